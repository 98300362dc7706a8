// The MPEG-1 video decoder against ffmpeg's own decode of streams that ffmpeg
// makes here: picture counts and order equal, and every picture close to ffmpeg's
// in YUV. The floors are per picture type: this decoder keeps its own prediction
// arithmetic (truncating half-sample averages, a two-sample diagonal, whole-sample
// bidirectional prediction) and its own parity rule, so P and B pictures drift
// from a standard decoder's until the next I picture. (With standard rounding in
// prediction, P and B pictures of the first stream measured 52-55 dB, close to
// its I pictures.) ffmpeg repeats the sequence header before every group and
// writes no end code; the last stream gets one appended.
#include "codecs/mpv_decoder.h"
#include "codecs/mpv_internal.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The program's path through PATH (the child runner takes a path), or "".
std::string program(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    return "";
}

bool have_ffmpeg() { return !program("ffmpeg").empty() && !program("ffprobe").empty(); }

void ffmpeg(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {program("ffmpeg"), "-nostdin", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    vektest::ChildResult r = vektest::run_child(argv, "", {}, 240);
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

// Picture types in display order, as ffprobe reports them.
std::string picture_types(const std::string &path)
{
    vektest::ChildResult r = vektest::run_child(
        {program("ffprobe"), "-loglevel", "error", "-select_streams", "v", "-show_entries", "frame=pict_type", "-of", "csv=p=0", path},
        "", {}, 120);
    std::string types;
    for (char c : r.out)
        if (c == 'I' || c == 'P' || c == 'B') types += c;
    return types;
}

struct Floors {
    double i, p, b;
};

struct Case {
    const char *name;
    const char *source;  // lavfi graph
    int width, height;
    std::vector<std::string> options;
    Floors floors;  // dB over all three planes, the lowest picture of each type (measured less about 1 dB)
    bool end_code = false;
};

void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

double psnr(const uint8_t *a, const uint8_t *b, size_t n)
{
    double square = 0;
    for (size_t i = 0; i < n; i++) {
        double d = static_cast<double>(a[i]) - b[i];
        square += d * d;
    }
    if (square == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (square / static_cast<double>(n)));
}

class MpegAgainstFfmpeg : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(MpegAgainstFfmpeg, PicturesMatch)
{
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed: no reference decoder";
    const Case &c = GetParam();
    vektest::TempDir dir;
    std::string movie = dir / "movie.m1v", reference = dir / "reference.yuv";
    std::vector<std::string> make = {"-f", "lavfi", "-i", c.source, "-c:v", "mpeg1video"};
    make.insert(make.end(), c.options.begin(), c.options.end());
    make.insert(make.end(), {"-f", "mpeg1video", movie});
    ffmpeg(make);
    if (c.end_code) {
        FILE *f = std::fopen(movie.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fwrite("\0\0\1\xB7", 1, 4, f);
        std::fclose(f);
    }
    ffmpeg({"-i", movie, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", reference});
    std::string types = picture_types(movie);
    std::string ref = vektest::read_file(reference);
    const int cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
    const size_t picture_bytes = static_cast<size_t>(c.width) * c.height + 2 * static_cast<size_t>(cw) * ch;
    ASSERT_EQ(ref.size() % picture_bytes, 0u);
    const size_t ref_count = ref.size() / picture_bytes;
    ASSERT_EQ(types.size(), ref_count);

    FILE *f = std::fopen(movie.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    mpeg_set_option(mpeg_option_dither, mpeg_dither_full_colour);
    MpegImageInfo info{};
    testing::internal::CaptureStderr();
    ASSERT_EQ(mpeg_open(f, &info), 1);
    EXPECT_EQ(info.width, (c.width + 15) / 16 * 16);
    EXPECT_EQ(info.height, (c.height + 15) / 16 * 16);
    std::vector<uint8_t> frame(static_cast<size_t>(info.image_size)), ours(picture_bytes);
    std::map<char, double> lowest = {{'I', 99}, {'P', 99}, {'B', 99}};
    std::map<char, double> total;
    std::map<char, int> count;
    size_t n = 0;
    while (mpeg_get_frame(frame.data())) {
        const MpegPicture *p = mpeg_last_picture();
        const MpegVideoStream *s = mpeg_current_stream();
        ASSERT_EQ(s->horizontal_size, static_cast<uint32_t>(c.width));
        ASSERT_EQ(s->vertical_size, static_cast<uint32_t>(c.height));
        size_t stride = s->mb_columns * 16, at = 0;
        for (int y = 0; y < c.height; y++, at += static_cast<size_t>(c.width))
            std::memcpy(&ours[at], p->luminance + y * stride, static_cast<size_t>(c.width));
        for (const uint8_t *plane : {p->cb, p->cr})
            for (int y = 0; y < ch; y++, at += static_cast<size_t>(cw))
                std::memcpy(&ours[at], plane + y * stride / 2, static_cast<size_t>(cw));
        if (n < ref_count) {
            double db = psnr(ours.data(), reinterpret_cast<const uint8_t *>(ref.data()) + n * picture_bytes, picture_bytes);
            char type = types[n];
            lowest[type] = std::min(lowest[type], db);
            total[type] += db;
            count[type]++;
        }
        n++;
    }
    mpeg_close();
    std::fclose(f);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Error!!!!"), std::string::npos) << err;
    EXPECT_EQ(n, ref_count) << "picture count";
    std::ostringstream report;
    for (char t : {'I', 'P', 'B'})
        if (count[t]) report << t << " " << count[t] << " pictures, lowest " << lowest[t] << " dB, mean " << total[t] / count[t] << " dB; ";
    std::printf("%s: %s\n", c.name, report.str().c_str());
    EXPECT_GE(lowest['I'], c.floors.i) << report.str();
    EXPECT_GE(lowest['P'], c.floors.p) << report.str();
    EXPECT_GE(lowest['B'], c.floors.b) << report.str();
}

static std::string matrix_option()
{
    std::string m;
    for (int i = 0; i < 64; i++) m += (i ? "," : "") + std::to_string(8 + i);
    return m;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, MpegAgainstFfmpeg,
    ::testing::Values(
        Case{"ipb_352x240", "testsrc2=size=352x240:rate=30:duration=2", 352, 240,
             {"-b:v", "1150k", "-g", "15", "-bf", "2"}, {54.8, 42.5, 40.8}},
        Case{"intra_176x120", "testsrc2=size=176x120:rate=30:duration=1", 176, 120, {"-g", "1", "-b:v", "800k"}, {52.0, 99, 99}},
        Case{"ip_200x152", "mandelbrot=size=200x152:rate=25,trim=duration=1.6", 200, 152,
             {"-bf", "0", "-g", "10", "-b:v", "500k"}, {51.5, 36.8, 99}},
        Case{"ipb3_336x200_low_rate", "testsrc=size=336x200:rate=25:duration=2", 336, 200,
             {"-bf", "3", "-g", "30", "-b:v", "250k"}, {56.0, 47.5, 47.0}},
        Case{"noise_qscale1_escapes", "testsrc2=size=176x144:rate=25:duration=1,noise=alls=20:allf=t", 176, 144,
             {"-qscale:v", "1", "-g", "6", "-bf", "2"}, {47.8, 37.5, 31.0}},
        Case{"matrix_and_end_code", "testsrc2=size=240x160:rate=30:duration=1", 240, 160,
             {"-intra_matrix", matrix_option(), "-g", "9", "-bf", "1", "-b:v", "900k"}, {54.0, 42.0, 41.8}, true}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST(MpegFfmpegStreams, SystemStreamIsRefused)
{
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    vektest::TempDir dir;
    std::string movie = dir / "system.mpg";
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=0.4", "-c:v", "mpeg1video", "-f", "mpeg", movie});
    FILE *f = std::fopen(movie.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    MpegImageInfo info{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(mpeg_open(f, &info), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("This is not an MPEG stream."), std::string::npos);
    std::fclose(f);
}

TEST(MpegFfmpegStreams, DecodeToolWritesWhatFfmpegWrites)
{
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    vektest::TempDir dir;
    std::string movie = dir / "m.m1v";
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=176x120:rate=25:duration=0.8", "-c:v", "mpeg1video", "-g", "1", "-f",
            "mpeg1video", movie});
    std::string tool = vektest::tools_dir() + "/mpeg_decode";
    vektest::ChildResult yuv = vektest::run_child({tool, "--yuv", movie, dir / "o.yuv"}, "", {}, 60);
    ASSERT_EQ(yuv.exit_code, 0) << yuv.err;
    EXPECT_EQ(yuv.out, "20 pictures 176x120\n");
    EXPECT_EQ(vektest::read_file(dir / "o.yuv").size(), 20u * (176 * 120 * 3 / 2));
    vektest::ChildResult rgb = vektest::run_child({tool, movie, dir / "o.rgb"}, "", {}, 60);
    ASSERT_EQ(rgb.exit_code, 0) << rgb.err;
    EXPECT_EQ(rgb.out, "20 pictures 176x128\n");
    EXPECT_EQ(vektest::read_file(dir / "o.rgb").size(), 20u * 176 * 128 * 4);
    vektest::ChildResult bad = vektest::run_child({tool, "/dev/null", dir / "x"}, "", {}, 60);
    EXPECT_EQ(bad.exit_code, 1);
}
