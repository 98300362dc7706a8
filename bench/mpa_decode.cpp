// MPEG audio decoding: this decoder (the mpa_decode tool, and in process) against
// mpg123 and ffmpeg's float decoders on one thread, on the same two streams made
// at run time: 2 minutes of 44.1 kHz stereo as a 128 kbit/s LAME MP3 and as a
// 192 kbit/s Layer II file. Times are user + system CPU seconds, the best of five
// runs taken in turns; a ratio above 1 means this decoder is faster.
#include "codecs/mpa_decoder.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Child CPU seconds of one command run with its output thrown away; -1 on failure.
double child_cpu(const std::vector<std::string> &args)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        FILE *null_out = std::fopen("/dev/null", "w");
        if (null_out) {
            dup2(fileno(null_out), 1);
            dup2(fileno(null_out), 2);
        }
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double process_cpu()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

std::vector<uint8_t> read_all(const std::string &path)
{
    std::vector<uint8_t> data;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return data;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    std::fclose(f);
    return data;
}

// Decodes the whole stream in memory, output discarded; CPU seconds.
double decode_in_process(const std::vector<uint8_t> &data)
{
    static MpaDecoder state;
    MpaFrameHeader header;
    int32_t bitrate, offset;
    int32_t size = static_cast<int32_t>(data.size());
    int32_t frame_bytes = mpa_find_frame(data.data(), size, &header, &bitrate, &offset);
    mpa_decoder_reset(&state, 1);
    if (frame_bytes <= 0 || !mpa_decoder_configure(&state, &header, frame_bytes, 0, 0, 0, 24000))
        return -1;
    static uint8_t out[1152 * 2 * 2];
    double start = process_cpu();
    int32_t position = offset;
    while (position + 4 <= size) {
        MpaDecodeResult r = mpa_decode_frame(&state, data.data() + position, size - position, out);
        if (r.consumed > size - position)
            break;
        position += r.consumed > 0 ? r.consumed : 1;
    }
    double spent = process_cpu() - start;
    mpa_decoder_free(&state);
    return spent;
}

bool shell(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

int main()
{
    char folder[] = "/tmp/bench-mpa-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string dir = folder, wav = dir + "/source.wav", mp3 = dir + "/music.mp3", mp2 = dir + "/music.mp2";
    const double seconds = 120;
    // Noise, tones and a tremolo give the encoders transients and stereo to work on.
    if (!shell("ffmpeg -v error -y -f lavfi -i anoisesrc=c=pink:r=44100:a=0.2:d=120:seed=7 -f lavfi -i "
               "sine=f=440:r=44100:d=120 -f lavfi -i sine=f=1250:r=44100:d=120 -filter_complex "
               "'[0][1][2]amerge=inputs=3,pan=stereo|c0=c0+0.6*c1|c1=0.4*c0+0.6*c2,tremolo=f=3:d=0.8' '" +
               wav + "'") ||
        !shell("lame --quiet -b 128 '" + wav + "' '" + mp3 + "'") ||
        !shell("ffmpeg -v error -y -i '" + wav + "' -c:a mp2 -b:a 192k '" + mp2 + "'")) {
        std::fprintf(stderr, "ffmpeg and lame are needed to make the streams\n");
        return 1;
    }
    std::string tool;
#ifdef MPA_DECODE_TOOL
    tool = MPA_DECODE_TOOL;
#endif
    struct Stream {
        const char *name;
        std::string path;
        const char *ffmpeg_decoder;
    } streams[] = {{"MP3 128k stereo", mp3, "mp3float"}, {"Layer II 192k stereo", mp2, "mp2float"}};

    std::printf("MPEG audio decoding, %.0f s of 44.1 kHz stereo; CPU seconds, best of 5\n", seconds);
    for (const Stream &s : streams) {
        std::vector<std::vector<std::string>> commands = {
            {"mpg123", "-q", "-s", s.path},
            {"ffmpeg", "-v", "error", "-threads", "1", "-c:a", s.ffmpeg_decoder, "-i", s.path, "-f", "s16le", "-y",
             "/dev/null"},
        };
        if (!tool.empty())
            commands.insert(commands.begin(), {tool, s.path, "/dev/null"});
        std::vector<double> best(commands.size(), 1e30);
        double in_process = 1e30;
        std::vector<uint8_t> data = read_all(s.path);
        for (int round = 0; round < 5; round++) {
            for (size_t c = 0; c < commands.size(); c++) {
                double t = child_cpu(commands[c]);
                if (t >= 0)
                    best[c] = std::min(best[c], t);
            }
            double t = decode_in_process(data);
            if (t >= 0)
                in_process = std::min(in_process, t);
        }
        size_t peers = tool.empty() ? 0 : 1;
        double mpg123 = best[peers], ffmpeg = best[peers + 1];
        std::printf("\n%s\n", s.name);
        if (!tool.empty())
            std::printf("  mpa_decode   %7.3f s  %6.0fx realtime\n", best[0], seconds / best[0]);
        std::printf("  in process   %7.3f s  %6.0fx realtime\n", in_process, seconds / in_process);
        std::printf("  mpg123       %7.3f s  %6.0fx realtime\n", mpg123, seconds / mpg123);
        std::printf("  ffmpeg       %7.3f s  %6.0fx realtime (-threads 1, %s)\n", ffmpeg, seconds / ffmpeg,
                    s.ffmpeg_decoder);
        if (!tool.empty())
            std::printf("  ratio mpa_decode: vs mpg123 %.2f, vs ffmpeg %.2f\n", mpg123 / best[0], ffmpeg / best[0]);
        std::printf("  ratio in process: vs mpg123 %.2f, vs ffmpeg %.2f\n", mpg123 / in_process, ffmpeg / in_process);
    }
    shell("rm -rf '" + dir + "'");
    return 0;
}
