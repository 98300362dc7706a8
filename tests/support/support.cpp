/*
 * Gives tests fresh folders, whole-file reading and writing, child processes with captured output,
 * and a library start without a display. Both ways of starting a child, executing a program and
 * calling a function after a fork, make two pipes, redirect the child's output into them and hand
 * the read ends to one shared waiter, which enforces the time limit and fills the result. The
 * corpus folder and the engine binary can be set through environment variables, where an empty
 * value counts as unset.
 */
#include "support/support.h"

#include <allegro.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// The leak checker of sanitizer builds; absent otherwise.
extern "C" void __lsan_disable() __attribute__((weak));

namespace vektest {

void stop_leak_checking()
{
    // The weak symbol's address is null when no leak checker is linked in.
    if (__lsan_disable)
        __lsan_disable();
}

std::string source_dir() { return VEK_SOURCE_DIR; }

// Reference files that are not part of the tree; VEK_CORPUS points elsewhere
// when they are not beside the checkout.
std::string corpus_dir()
{
    const char *dir = std::getenv("VEK_CORPUS");
    return dir && dir[0] ? dir : source_dir() + "/../shared/corpus";
}

std::string tools_dir() { return VEK_TOOLS_DIR; }

std::string vekeng_binary()
{
    const char *binary = std::getenv("VEK_BINARY");
    return binary && binary[0] ? binary : VEK_PROGRAM_PATH;
}

TempDir::TempDir()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/vektest-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, null-ended copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        std::abort();
    root = buffer.data();
}

TempDir::~TempDir()
{
    std::string command = "rm -rf '" + root + "'";
    if (std::system(command.c_str()) != 0) {
    }
}

void make_folders(const std::string &path)
{
    // Starting at 1 skips a leading slash: "/a/b" makes "/a", then "/a/b". The result of mkdir is
    // ignored, so folders that already exist do no harm.
    for (size_t i = 1; i <= path.size(); i++)
        if (i == path.size() || path[i] == '/')
            ::mkdir(path.substr(0, i).c_str(), 0755);
}

void write_file(const std::string &path, const std::string &contents)
{
    size_t cut = path.rfind('/');
    if (cut != std::string::npos && cut > 0)
        make_folders(path.substr(0, cut));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

std::string read_file(const std::string &path)
{
    // A file that cannot be opened yields an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

bool file_exists(const std::string &path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

namespace {

std::string drain(int fd)
{
    std::string text;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(got));
    return text;
}

ChildResult wait_for(pid_t pid, int out_fd, int err_fd, int timeout_seconds)
{
    ChildResult result;
    // Read both pipes on threads so a chatty child never blocks on a full pipe.
    std::thread out_reader([&] { result.out = drain(out_fd); });
    std::thread err_reader([&] { result.err = drain(err_fd); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    int status = 0;
    while (true) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        // The negative pid kills the whole process group that run_child's child sets up;
        // run_forked makes no group, so there the second kill does the work. The blocking waitpid
        // then reaps the child and fills status.
        if (std::chrono::steady_clock::now() > deadline) {
            result.timed_out = true;
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The readers stop at end of file; out and err are complete only after both joins.
    out_reader.join();
    err_reader.join();
    ::close(out_fd);
    ::close(err_fd);
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

}  // namespace

ChildResult run_child(const std::vector<std::string> &argv, const std::string &working_directory,
                      const std::vector<std::string> &environment, int timeout_seconds)
{
    int out_pipe[2], err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0)
        std::abort();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        ::close(out_pipe[1]);
        ::close(err_pipe[1]);
        // A program that reads standard input gets end of file at once instead of waiting on the
        // terminal.
        int null_in = ::open("/dev/null", O_RDONLY);
        ::dup2(null_in, 0);
        if (!working_directory.empty() && ::chdir(working_directory.c_str()) != 0)
            _exit(126);
        // The split is at the first equals sign, so "NAME=a=b" sets NAME to "a=b"; an entry
        // without one removes that variable.
        for (const std::string &entry : environment) {
            size_t split = entry.find('=');
            if (split == std::string::npos)
                ::unsetenv(entry.c_str());
            else
                ::setenv(entry.substr(0, split).c_str(), entry.substr(split + 1).c_str(), 1);
        }
        std::vector<char *> args;
        for (const std::string &arg : argv)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        // Reached only when execv fails, so 127 tells a failed start from the 126 of a failed
        // chdir.
        _exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // The parent's write ends had to be closed first, or the readers would never see end of file.
    return wait_for(pid, out_pipe[0], err_pipe[0], timeout_seconds);
}

ChildResult run_forked(const std::string &dir, void (*fn)(), int timeout_seconds)
{
    int out_pipe[2], err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0)
        std::abort();
    // Text still buffered at the fork would be copied into the child and written a second time by
    // its own flush.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        if (!dir.empty() && ::chdir(dir.c_str()) != 0)
            _exit(126);
        fn();
        // _exit skips the stdio flush, so output that fn left buffered would be lost without this.
        std::fflush(nullptr);
        _exit(0);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    return wait_for(pid, out_pipe[0], err_pipe[0], timeout_seconds);
}

void install_headless_allegro()
{
    static bool installed = false;
    // A test that opened a real screen has the library running already.
    if (installed || system_driver)
        return;
    // A failed start leaves installed false, so a later call tries again.
    installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    if (installed)
        set_color_depth(32);
}

}  // namespace vektest
