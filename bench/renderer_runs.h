// What the drawing benchmarks share: each renderer runs in a process of its
// own (one program re-runs itself with the renderer's name), on an 800 x 600
// screen opened in a fresh temporary folder, timing frames for a while.
#pragma once

#include "core/engine.h"
#include "graphics/display.h"

#include <allegro.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace benchruns {

// The screen of one renderer's run; opened false when there is no display.
struct RendererRun {
    bool opened = false;
    bool opengl = false;
    std::string folder;

    RendererRun(const char *renderer, const char *tag)
    {
        opengl = std::strcmp(renderer, "opengl") == 0;
        std::string pattern = std::string("/tmp/bench-") + tag + "-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data()) || chdir(name.data()) != 0)
            return;
        folder = name.data();
        setenv("VEK_WINDOWED", "1", 1);
        if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0) {
            std::fprintf(stderr, "no X display: run under xvfb-run\n");
            return;
        }
        display_mode = opengl ? display_opengl : display_software;
        init_graphics();
        set_display_mode(800, 600);
        opened = true;
    }
    ~RendererRun()
    {
        if (opened) {
            shutdown_graphics();
            allegro_exit();
        }
        if (!folder.empty()) {
            std::string command = "rm -rf '" + folder + "'";
            if (std::system(command.c_str()) != 0) {
            }
        }
    }
    const char *name() const { return opengl ? "OpenGL" : "software"; }
};

// Runs frames (the frame's drawing, then the present) for about the given
// time, at least three; returns frames per second.
template <typename Frame> double frames_per_second(double seconds, Frame frame)
{
    using Clock = std::chrono::steady_clock;
    int frames = 0;
    Clock::time_point start = Clock::now();
    double elapsed = 0;
    while (elapsed < seconds || frames < 3) {
        frame();
        present_frame();
        frames++;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    return frames / elapsed;
}

// The program once per renderer, each in a child process given the
// renderer's name; non-zero when a run failed.
inline int run_each_renderer(char **argv)
{
    int failed = 0;
    for (const char *renderer : {"software", "opengl"}) {
        std::fflush(stdout);
        pid_t child = fork();
        if (child == 0) {
            execl("/proc/self/exe", argv[0], renderer, static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        failed |= !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    return failed;
}

}  // namespace benchruns
