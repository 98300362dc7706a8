// MPEG-1 video decoding to 32-bit pictures: this decoder against ffmpeg on the
// same streams, in one run. ffmpeg decodes and converts to rgb0 on one thread,
// once with its portable C code (-cpuflags 0) and once with its SIMD code; its
// start-up (measured on a one-picture run) is taken off its times. Times are CPU
// seconds, the best of three runs. Streams are made with ffmpeg in a temporary
// folder. A ratio above 1 means this decoder is faster.
#include "codecs/mpv_decoder.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

extern char **environ;

namespace {

double cpu_seconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Runs a program found through PATH and returns its user + system CPU seconds,
// or -1 when it fails.
double run(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
}

double best_of_three(const std::vector<std::string> &args)
{
    double best = 1e30;
    for (int i = 0; i < 3; i++) {
        double t = run(args);
        if (t < 0) return -1;
        best = std::min(best, t);
    }
    return best;
}

// Decodes the whole stream to 32-bit pictures; returns CPU seconds and the count.
double decode(const std::string &path, int *pictures)
{
    double best = 1e30;
    for (int i = 0; i < 3; i++) {
        FILE *f = std::fopen(path.c_str(), "rb");
        if (!f) return -1;
        double start = cpu_seconds();
        mpeg_set_option(mpeg_option_dither, mpeg_dither_full_colour);
        MpegImageInfo info;
        if (!mpeg_open(f, &info)) {
            std::fclose(f);
            return -1;
        }
        std::vector<uint8_t> frame(static_cast<size_t>(info.image_size));
        int n = 0;
        while (mpeg_get_frame(frame.data())) n++;
        mpeg_close();
        best = std::min(best, cpu_seconds() - start);
        std::fclose(f);
        *pictures = n;
    }
    return best;
}

struct Stream {
    const char *name;
    const char *size;
    const char *rate;
    int pictures;
    const char *filter;
};

}  // namespace

int main()
{
    if (run({"ffmpeg", "-version"}) < 0) {
        std::printf("mpv_decode: ffmpeg is not installed; nothing to compare with\n");
        return 0;
    }
    char folder[] = "/tmp/vek-bench-mpv-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const Stream streams[] = {
        {"352x240 1.15 Mbit/s", "352x240", "1150k", 1800, ""},
        {"720x480 5 Mbit/s", "720x480", "5000k", 600, ""},
        {"1280x720 10 Mbit/s", "1280x720", "10000k", 300, ""},
        {"352x240 noisy, 3 Mbit/s", "352x240", "3000k", 900, ",noise=alls=12:allf=t"},
    };
    std::printf("%-26s %8s %10s %10s %10s %9s %9s\n", "stream", "pictures", "ours fps", "ffmpeg C", "ffmpeg SIMD",
                "vs C", "vs SIMD");
    for (const Stream &s : streams) {
        std::string path = std::string(folder) + "/" + s.size + (s.filter[0] ? "n" : "") + ".m1v";
        std::string source = std::string("testsrc2=size=") + s.size + ":rate=30" + s.filter;
        if (run({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", source, "-frames:v", std::to_string(s.pictures),
                 "-c:v", "mpeg1video", "-b:v", s.rate, "-g", "15", "-bf", "2", "-f", "mpeg1video", path}) < 0) {
            std::printf("%-26s could not be made\n", s.name);
            continue;
        }
        int pictures = 0;
        double ours = decode(path, &pictures);
        auto ffmpeg_fps = [&](bool portable) {
            std::vector<std::string> a = {"ffmpeg", "-nostdin", "-threads", "1"};
            if (portable) a.insert(a.end(), {"-cpuflags", "0"});
            a.insert(a.end(), {"-i", path, "-pix_fmt", "rgb0", "-f", "rawvideo", "-y", "/dev/null"});
            std::vector<std::string> one = a;
            one.insert(one.end() - 1, {"-frames:v", "1"});
            double whole = best_of_three(a), start_up = best_of_three(one);
            if (whole < 0 || start_up < 0) return -1.0;
            return pictures / std::max(whole - start_up, 1e-6);
        };
        double c = ffmpeg_fps(true), simd = ffmpeg_fps(false);
        double fps = pictures / ours;
        std::printf("%-26s %8d %10.0f %10.0f %10.0f %9.2f %9.2f\n", s.name, pictures, fps, c, simd, fps / c, fps / simd);
        std::remove(path.c_str());
    }
    rmdir(folder);
    return 0;
}
