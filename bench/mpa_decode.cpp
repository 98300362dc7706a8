// MPEG audio decoding: this decoder (the mpa_decode tool, and in process) against
// mpg123 (its default decoder and its generic one) and ffmpeg's float decoders on
// one thread, on the same two streams made at run time from 10 minutes of
// synthesised 44.1 kHz stereo: a 128 kbit/s joint-stereo LAME MP3 and a 192 kbit/s
// twolame Layer II file. Every program writes its 16-bit output to /dev/null.
// Times are user + system CPU seconds, the best of five runs taken in turns; the
// ratios are this decoder's time over the peer's, so below 1 means faster.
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
    const double seconds = 600;
    const std::string length = "600";
    // Noise, tones and a tremolo give the encoders transients and stereo to work on.
    if (!shell("ffmpeg -v error -y -f lavfi -i anoisesrc=c=pink:r=44100:a=0.2:d=" + length + ":seed=7 -f lavfi -i "
               "sine=f=440:r=44100:d=" + length + " -f lavfi -i sine=f=1250:r=44100:d=" + length +
               " -filter_complex "
               "'[0][1][2]amerge=inputs=3,pan=stereo|c0=c0+0.6*c1|c1=0.4*c0+0.6*c2,tremolo=f=3:d=0.8' '" +
               wav + "'") ||
        !shell("lame --quiet -m j -b 128 '" + wav + "' '" + mp3 + "'") ||
        !shell("twolame --quiet -m j -b 192 '" + wav + "' '" + mp2 + "'")) {
        std::fprintf(stderr, "ffmpeg, lame and twolame are needed to make the streams\n");
        shell("rm -rf '" + dir + "'");
        return 1;
    }
    std::remove(wav.c_str());
    std::string tool;
#ifdef MPA_DECODE_TOOL
    tool = MPA_DECODE_TOOL;
#endif
    struct Stream {
        const char *name;
        std::string path;
        const char *ffmpeg_decoder;
    } streams[] = {{"MP3 128k joint stereo (lame)", mp3, "mp3float"}, {"Layer II 192k joint stereo (twolame)", mp2, "mp2float"}};

    std::printf("MPEG audio decoding, %.0f s of 44.1 kHz stereo; CPU seconds (user + system), best of 5\n", seconds);
    for (const Stream &s : streams) {
        struct Peer {
            const char *name;
            std::vector<std::string> command;
            double best;
        };
        std::vector<Peer> peers = {
            {"mpg123", {"mpg123", "-q", "-s", s.path}, 1e30},
            {"mpg123 generic", {"mpg123", "-q", "--cpu", "generic", "-s", s.path}, 1e30},
            {"ffmpeg", {"ffmpeg", "-v", "error", "-threads", "1", "-c:a", s.ffmpeg_decoder, "-i", s.path, "-f", "s16le",
                        "-y", "/dev/null"}, 1e30},
        };
        if (!tool.empty())
            peers.insert(peers.begin(), {"mpa_decode", {tool, s.path, "/dev/null"}, 1e30});
        double in_process = 1e30;
        std::vector<uint8_t> data = read_all(s.path);
        for (int round = 0; round < 5; round++) {
            for (Peer &p : peers) {
                double t = child_cpu(p.command);
                if (t >= 0)
                    p.best = std::min(p.best, t);
            }
            double t = decode_in_process(data);
            if (t >= 0)
                in_process = std::min(in_process, t);
        }
        std::printf("\n%s\n", s.name);
        for (const Peer &p : peers) {
            if (p.best >= 1e30)
                std::printf("  %-15s did not run\n", p.name);
            else
                std::printf("  %-15s %7.3f s  %6.0fx realtime\n", p.name, p.best, seconds / p.best);
        }
        std::printf("  %-15s %7.3f s  %6.0fx realtime (decoding alone)\n", "in process", in_process,
                    seconds / in_process);
        const Peer &ours = peers[0];
        if (!tool.empty())
            for (size_t i = 1; i < peers.size(); i++)
                if (peers[i].best < 1e30 && ours.best < 1e30)
                    std::printf("  time of mpa_decode / %s: %.2f\n", peers[i].name, ours.best / peers[i].best);
    }
    shell("rm -rf '" + dir + "'");
    return 0;
}
