// Helpers shared by the tests: folders, files, child processes and the
// headless library.
#pragma once

#include <string>
#include <vector>

namespace vektest {

// The project's root folder, and the reference corpus beside it (may be absent).
std::string source_dir();
std::string corpus_dir();
std::string tools_dir();
// The vekeng program built with these tests (VEK_BINARY overrides it).
std::string vekeng_binary();

// A fresh folder under the system's temporary folder, removed with its contents
// when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return root; }
    std::string operator/(const std::string &name) const { return root + "/" + name; }

private:
    std::string root;
};

void write_file(const std::string &path, const std::string &contents);
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);
void make_folders(const std::string &path);  // every folder of path, as mkdir -p

struct ChildResult {
    int exit_code = -1;  // -1 when the child did not exit normally
    int signal = 0;
    bool timed_out = false;
    std::string out, err;
};

// Runs a program (no shell) in a folder with extra environment entries
// ("NAME=value"), waits at most timeout_seconds, and collects its output.
ChildResult run_child(const std::vector<std::string> &argv, const std::string &working_directory = "",
                      const std::vector<std::string> &environment = {}, int timeout_seconds = 60);

// Installs the library without a display (memory bitmaps, config files, file
// helpers) once per test program. Timers, keyboard and mouse must not be used.
void install_headless_allegro();

// Libraries that load and unload modules of their own (the GL driver, ALSA's
// plugins) leave allocations that show at exit as leaks of no known module,
// which suppressions cannot name: from this call on, the calling thread's
// allocations are not leak-checked. Does nothing outside sanitizer builds.
void stop_leak_checking();

// Runs fn in a forked child whose working folder is dir; returns its exit code
// and what it wrote to standard error. For fatal roads. A child still running
// after timeout_seconds is killed.
ChildResult run_forked(const std::string &dir, void (*fn)(), int timeout_seconds = 60);

}  // namespace vektest
