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
    // getenv returns null when PATH is unset, and a string stream must not be built from null, so
    // the two usual system directories stand in for it.
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    // Directories are tried in PATH order and the first executable hit wins, as in a shell. Empty
    // entries, which a shell reads as the current directory, are skipped here.
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    return "";
}

// ffmpeg makes the streams and the reference pictures, ffprobe names the picture types. With
// either one absent the tests skip instead of failing.
bool have_ffmpeg() { return !program("ffmpeg").empty() && !program("ffprobe").empty(); }

// Returns void because ASSERT_EQ needs that in a helper. A failed run ends this helper but not the
// test that called it, which goes on with whatever file is or is not there.
void ffmpeg(const std::vector<std::string> &args)
{
    // -y lets a later run write over a file of the same name, which make_stream relies on when it
    // is called repeatedly in one directory. -nostdin keeps ffmpeg from waiting for a terminal.
    std::vector<std::string> argv = {program("ffmpeg"), "-nostdin", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    vektest::ChildResult r = vektest::run_child(argv, "", {}, 240);
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

// Picture types in display order, as ffprobe reports them.
std::string picture_types(const std::string &path)
{
    // ffprobe prints one line of text per frame. Keeping just the letters I, P and B drops line
    // ends and separators, so the position in the returned string is the picture's number in
    // display order.
    vektest::ChildResult r = vektest::run_child(
        {program("ffprobe"), "-loglevel", "error", "-select_streams", "v", "-show_entries", "frame=pict_type", "-of", "csv=p=0", path},
        "", {}, 120);
    std::string types;
    for (char c : r.out)
        if (c == 'I' || c == 'P' || c == 'B') types += c;
    return types;
}

// The least acceptable PSNR per picture type, in dB. A type that the stream does not contain gets
// 99, the value its running minimum starts with in PicturesMatch, so its check still holds.
struct Floors {
    double i, p, b;
};

// One stream to make and the quality asked of it. The options go to ffmpeg behind the codec name,
// so they steer the encoder and not the source.
struct Case {
    const char *name;
    const char *source;  // lavfi graph
    int width, height;
    std::vector<std::string> options;
    Floors floors;  // dB over all three planes, the lowest picture of each type (measured less about 1 dB)
    bool end_code = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the parameter as its name; without
// it a failure would show the raw bytes of the struct.
void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

// Peak signal-to-noise ratio over n samples of 8 bits. If each sample is off by one, the mean
// square is 1 and the result is 10 log10(65025), about 48.1 dB.
double psnr(const uint8_t *a, const uint8_t *b, size_t n)
{
    double square = 0;
    for (size_t i = 0; i < n; i++) {
        double d = static_cast<double>(a[i]) - b[i];
        square += d * d;
    }
    // Equal data would divide by zero below, so 99 serves as the ceiling. With n equal to 0 the
    // sum is 0 as well, and empty input also reports 99.
    if (square == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (square / static_cast<double>(n)));
}

class MpegAgainstFfmpeg : public ::testing::TestWithParam<Case> {};

// Every picture of the stream at path in display order as planar YUV 4:2:0 at the
// coded size (what ffmpeg writes for -pix_fmt yuv420p); standard error lands in *err.
std::vector<std::string> decode_yuv(const std::string &path, std::string *err, int *width = nullptr, int *height = nullptr)
{
    std::vector<std::string> pictures;
    FILE *f = std::fopen(path.c_str(), "rb");
    // This return comes before the capture starts and leaves *err, *width and *height as the
    // caller set them.
    if (!f) return pictures;
    mpeg_set_option(mpeg_option_dither, mpeg_dither_full_colour);
    MpegImageInfo info{};
    // The capture begins before mpeg_open and is read after mpeg_close, so messages from opening,
    // decoding and closing all end up in *err. Each CaptureStderr needs its GetCapturedStderr
    // before another capture may begin.
    testing::internal::CaptureStderr();
    if (mpeg_open(f, &info)) {
        // The converted colour picture has to go somewhere, but its content is not looked at. The
        // comparison takes the planes of mpeg_last_picture, ahead of any colour conversion.
        std::vector<uint8_t> frame(static_cast<size_t>(info.image_size));
        while (mpeg_get_frame(frame.data())) {
            const MpegPicture *p = mpeg_last_picture();
            const MpegVideoStream *s = mpeg_current_stream();
            // Chrominance sizes round up: a 17x9 picture has 9x5 chrominance samples, and a 1x1
            // picture still has one of each.
            const size_t w = s->horizontal_size, h = s->vertical_size, cw = (w + 1) / 2, ch = (h + 1) / 2;
            // Planes are stored in whole macroblocks, so a row may be longer than the picture is
            // wide. With 2 columns the luminance stride is 32 and a width of 17 takes the first 17
            // bytes of each row.
            const size_t stride = s->mb_columns * 16;
            if (width) *width = static_cast<int>(w);
            if (height) *height = static_cast<int>(h);
            std::string yuv;
            // The rows are packed without the padding, and Y is followed by Cb and then Cr. This
            // is the layout of ffmpeg's yuv420p output, so the two strings can be compared byte by
            // byte.
            for (size_t y = 0; y < h; y++) yuv.append(reinterpret_cast<const char *>(p->luminance + y * stride), w);
            // A chrominance row is half a luminance stride long. The product is formed before the
            // division: row 3 at stride 32 starts at 96 / 2 = 48.
            for (const uint8_t *plane : {p->cb, p->cr})
                for (size_t y = 0; y < ch; y++) yuv.append(reinterpret_cast<const char *>(plane + y * stride / 2), cw);
            pictures.push_back(yuv);
        }
    }
    mpeg_close();
    std::fclose(f);
    *err = testing::internal::GetCapturedStderr();
    return pictures;
}

// Compares the common length, so a size difference does not show in the result. PicturesMatch of
// the first suite therefore checks the picture size before it calls this.
double psnr(const std::string &a, const std::string &b)
{
    return psnr(reinterpret_cast<const uint8_t *>(a.data()), reinterpret_cast<const uint8_t *>(b.data()), std::min(a.size(), b.size()));
}

}  // namespace

// Makes a stream, has ffmpeg decode it to raw YUV, decodes it again with decode_yuv and compares
// picture by picture. The types from ffprobe assign each result to the floor of its picture type.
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
        // The literal begins with zero bytes, so its length is given as 4 and not measured as a C
        // string.
        std::fwrite("\0\0\1\xB7", 1, 4, f);
        std::fclose(f);
    }
    // passthrough writes each decoded picture once. Otherwise ffmpeg could repeat or drop pictures
    // to hold a constant rate, and the counts and the pairing would no longer fit.
    ffmpeg({"-i", movie, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", reference});
    std::string types = picture_types(movie);
    std::string ref = vektest::read_file(reference);
    const int cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
    // For 176x120 this is 21120 luminance bytes plus 2 x 88 x 60 chrominance bytes, 31680 in all.
    const size_t picture_bytes = static_cast<size_t>(c.width) * c.height + 2 * static_cast<size_t>(cw) * ch;
    // A remainder would mean that ffmpeg wrote pictures of another size, and each later offset
    // into ref would then be wrong.
    ASSERT_EQ(ref.size() % picture_bytes, 0u);
    const size_t ref_count = ref.size() / picture_bytes;
    // types[n] is read below for each reference picture, so the loop depends on the two counts
    // being equal. Hence an assertion that stops the test.
    ASSERT_EQ(types.size(), ref_count);

    std::string err;
    int width = 0, height = 0;
    std::vector<std::string> ours = decode_yuv(movie, &err, &width, &height);
    // Both stay 0 when no picture was decoded, so these checks also catch an empty result.
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    std::map<char, double> lowest = {{'I', 99}, {'P', 99}, {'B', 99}};
    std::map<char, double> total;
    std::map<char, int> count;
    // Bounded by the shorter of the two lists. A differing count is reported after the loop, so
    // the qualities of the pictures that do exist are still computed and printed.
    for (size_t n = 0; n < ours.size() && n < ref_count; n++) {
        ASSERT_EQ(ours[n].size(), picture_bytes);
        double db = psnr(ours[n], ref.substr(n * picture_bytes, picture_bytes));
        char type = types[n];
        lowest[type] = std::min(lowest[type], db);
        total[type] += db;
        count[type]++;
    }
    // Looks for the decoder's own error text: a stream may decode to the right number of pictures
    // and still have produced complaints on the way.
    EXPECT_EQ(err.find("Error!!!!"), std::string::npos) << err;
    EXPECT_EQ(ours.size(), ref_count) << "picture count";
    std::ostringstream report;
    // count[t] is 0 for a type that never came up, and the test on it keeps the mean from dividing
    // by zero.
    for (char t : {'I', 'P', 'B'})
        if (count[t]) report << t << " " << count[t] << " pictures, lowest " << lowest[t] << " dB, mean " << total[t] / count[t] << " dB; ";
    std::printf("%s: %s\n", c.name, report.str().c_str());
    EXPECT_GE(lowest['I'], c.floors.i) << report.str();
    EXPECT_GE(lowest['P'], c.floors.p) << report.str();
    EXPECT_GE(lowest['B'], c.floors.b) << report.str();
}

// Builds the 64 comma-separated values "8,9,...,71" for ffmpeg's -intra_matrix. No two entries are
// equal, so a matrix read in the wrong order gives a visibly different picture.
static std::string matrix_option()
{
    std::string m;
    for (int i = 0; i < 64; i++) m += (i ? "," : "") + std::to_string(8 + i);
    return m;
}

// The name of a case becomes part of the test's name, where GoogleTest accepts letters, digits and
// underscores.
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

// The same video codec, but -f mpeg wraps it in a system stream with packs and packets. The
// decoder reads bare video streams, so mpeg_open has to return 0 and say why.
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
    // 0.8 seconds at 25 pictures a second are 20 pictures. YUV output has the coded height of 120.
    EXPECT_EQ(yuv.out, "20 pictures 176x120\n");
    EXPECT_EQ(vektest::read_file(dir / "o.yuv").size(), 20u * (176 * 120 * 3 / 2));
    vektest::ChildResult rgb = vektest::run_child({tool, movie, dir / "o.rgb"}, "", {}, 60);
    ASSERT_EQ(rgb.exit_code, 0) << rgb.err;
    // Colour output covers whole macroblocks: 120 lines need 8 rows of 16, hence 128. Each pixel
    // takes 4 bytes, so the file holds 20 x 176 x 128 x 4 = 1802240 bytes.
    EXPECT_EQ(rgb.out, "20 pictures 176x128\n");
    EXPECT_EQ(vektest::read_file(dir / "o.rgb").size(), 20u * 176 * 128 * 4);
    // /dev/null opens but is empty, so this is the tool's failure path for input that holds no
    // stream.
    vektest::ChildResult bad = vektest::run_child({tool, "/dev/null", dir / "x"}, "", {}, 60);
    EXPECT_EQ(bad.exit_code, 1);
}

// ---- Streams as they occur: odd sizes, every group structure, edited streams ----

namespace {

// Returns the offset of the first zero of the prefix 00 00 01, with the code byte 3 behind it, or
// npos. The length 3 is explicit because the literal starts with a zero byte and would otherwise
// give an empty string.
size_t find_code(const std::string &s, uint8_t code, size_t from = 0)
{
    return s.find(std::string("\0\0\1", 3) + static_cast<char>(code), from);
}

// Bytes with no start code prefix in them (no zero byte, no 0x01).
std::string junk(size_t n)
{
    // A fixed seed gives the same bytes on each run. The remainder is 0 to 253, so the values run
    // from 2 to 255, and neither a 0 nor a 1 can help to form a start code.
    std::string j;
    uint32_t x = 12345;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245 + 12345;
        j += static_cast<char>(2 + (x >> 16) % 254);
    }
    return j;
}

// Copies s and puts insert ahead of each start code with this code byte. With at = 0 and a hit at
// 10, bytes 0 to 13 are taken and the text goes in at 10; the search resumes at 14. Inserted text
// is not searched, and a stream without the code comes back unchanged.
std::string before_each(const std::string &s, uint8_t code, const std::string &insert)
{
    std::string out;
    size_t at = 0;
    for (size_t p; (p = find_code(s, code, at)) != std::string::npos; at = p + 4) out += s.substr(at, p + 4 - at).insert(p - at, insert);
    return out + s.substr(at);
}

std::string no_edit(const std::string &s) { return s; }
std::string user_data(const std::string &s)
{
    // Behind every sequence, group and picture header: user data, then an extension.
    std::string extra = std::string("\0\0\1\xB2user data", 13) + std::string("\0\0\1\xB5\x2F\x00\x07", 7);
    // Ahead of the first slice (0x01) means behind the picture header, ahead of a picture (0x00)
    // behind a group header or the last slice, ahead of a group (0xB8) behind the sequence header.
    // The extra bytes hold none of these three codes, so the nested passes do not match inside
    // what an earlier one inserted.
    return before_each(before_each(before_each(s, 0x01, extra), 0x00, extra), 0xB8, extra);
}
// Zero bytes ahead of a start code are legal stuffing, so ffmpeg can decode the edited stream
// itself for reference.
std::string zero_runs(const std::string &s) { return before_each(s, 0x00, std::string(300, '\0')); }
std::string garbage_between(const std::string &s) { return before_each(s, 0x00, junk(200)); }
std::string garbage_ahead(const std::string &s) { return junk(500) + s; }
std::string end_code(const std::string &s) { return s + std::string("\0\0\1\xB7", 4); }
// The search from offset 4 steps over the sequence header at the start and finds the one before
// the second group. The stream must have two such headers, since substr throws when given npos.
std::string from_second_group(const std::string &s) { return s.substr(find_code(s, 0xB3, 4)); }
std::string broken_link(const std::string &s)
{
    std::string out = from_second_group(s);
    // Behind the 4 bytes of start code come 25 bits of time code, filling bytes 4 to 6 and the top
    // bit of byte 7. The next bit, 0x40, marks a closed group and 0x20 a broken link. Just the
    // first remaining group is changed.
    out[find_code(out, 0xB8) + 7] |= 0x20;
    return out;
}
std::string end_code_inside(const std::string &s)
{
    size_t second = find_code(s, 0xB3, 4);
    return s.substr(0, second) + std::string("\0\0\1\xB7", 4) + s.substr(second);
}
// Cut in the middle of the second picture's slices, and right behind the fifth
// picture's header (so that picture has no slice).
std::string cut_in_slice(const std::string &s)
{
    // The inner search finds the first picture and the outer one starts behind it. The cut falls
    // halfway between the second and the third picture code.
    size_t second = find_code(s, 0x00, find_code(s, 0x00) + 4);
    return s.substr(0, second + (find_code(s, 0x00, second + 4) - second) / 2);
}
std::string cut_behind_header(const std::string &s)
{
    size_t p = 0;
    // After the loop p is just behind the fifth picture's start code; the return keeps four more
    // bytes, which belong to that picture's header.
    for (int i = 0; i < 5; i++) p = find_code(s, 0x00, p) + 4;
    return s.substr(0, p + 4);
}

// Which stream ffmpeg decodes for comparison. The clean one serves where the edited stream would
// not give the pictures wanted here, as with garbage between pictures or a second stream appended.
enum Reference { ffmpeg_of_edited, ffmpeg_of_clean };

struct WildCase {
    const char *name;
    int width, height;  // as made; coded_width and coded_height, when set, are written into every sequence header
    std::vector<std::string> options;
    // Applied after set_size and before anything is appended, so an edit sees one complete stream
    // with its final size.
    std::string (*edit)(const std::string &) = no_edit;
    double floor = 40;              // dB, the lowest picture compared
    const char *source = nullptr;   // lavfi graph; testsrc2 at the size for 0.4 s by default
    int coded_width = 0, coded_height = 0;
    Reference reference = ffmpeg_of_edited;
    int pictures = -1;              // -1: as many as ffmpeg decodes
    int compared = -1;              // -1: every picture; else the first ones (the last is cut short)
    const char *appended = nullptr; // a second stream of another size, appended
};

void PrintTo(const WildCase &c, std::ostream *out) { *out << c.name; }

// Overwrites the 12-bit width and 12-bit height behind each sequence start code. 4095x16 becomes
// FF F0 10. The slices stay as they were coded, so the new size must need the same number of
// macroblocks: 17x9 and 18x10 both need 2x1.
void set_size(std::string *s, int w, int h)
{
    for (size_t p = 0; (p = find_code(*s, 0xB3, p)) != std::string::npos; p += 4) {
        (*s)[p + 4] = static_cast<char>(w >> 4);
        (*s)[p + 5] = static_cast<char>((w & 15) << 4 | h >> 8);
        (*s)[p + 6] = static_cast<char>(h & 255);
    }
}

// Each call writes the same file in dir. The bytes are returned, so a second call for an appended
// stream does not disturb the first one's result.
std::string make_stream(const vektest::TempDir &dir, const std::string &source, const std::vector<std::string> &options)
{
    std::string path = dir / "made.m1v";
    std::vector<std::string> args = {"-f", "lavfi", "-i", source, "-c:v", "mpeg1video"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-f", "mpeg1video", path});
    ffmpeg(args);
    return vektest::read_file(path);
}

// w and h must be the size ffmpeg writes, as raw video carries no size of its own and is cut here
// by byte count. A last part shorter than a picture is dropped.
std::vector<std::string> ffmpeg_pictures(const vektest::TempDir &dir, const std::string &stream, int w, int h)
{
    std::string in = dir / "in.m1v", out = dir / "ref.yuv";
    vektest::write_file(in, stream);
    ffmpeg({"-i", in, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", out});
    std::string yuv = vektest::read_file(out);
    const size_t bytes = static_cast<size_t>(w) * h + 2 * static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
    std::vector<std::string> pictures;
    for (size_t at = 0; at + bytes <= yuv.size(); at += bytes) pictures.push_back(yuv.substr(at, bytes));
    return pictures;
}

class MpegWildStreams : public ::testing::TestWithParam<WildCase> {};

}  // namespace

TEST_P(MpegWildStreams, PicturesMatch)
{
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed: no reference decoder";
    const WildCase &c = GetParam();
    vektest::TempDir dir;
    std::string made = c.source ? c.source
                                : "testsrc2=size=" + std::to_string(c.width) + "x" + std::to_string(c.height) + ":rate=25:duration=0.4";
    std::string clean = make_stream(dir, made, c.options);
    int w = c.width, h = c.height;
    // coded_width alone decides, so a case sets both coded values or neither. ffmpeg_pictures then
    // has to cut by the new size, hence w and h change too.
    if (c.coded_width) {
        w = c.coded_width;
        h = c.coded_height;
        set_size(&clean, w, h);
    }
    std::string stream = c.edit(clean);
    if (c.appended) stream += make_stream(dir, c.appended, c.options);
    std::vector<std::string> reference = ffmpeg_pictures(dir, c.reference == ffmpeg_of_clean ? clean : stream, w, h);
    std::string path = dir / "movie.m1v", err;
    vektest::write_file(path, stream);
    std::vector<std::string> ours = decode_yuv(path, &err);
    size_t expected = c.pictures < 0 ? reference.size() : static_cast<size_t>(c.pictures);
    // Two empty lists would agree in count and reach the ceiling of 99 dB, so at least one picture
    // has to be expected.
    ASSERT_GT(expected, 0u);
    EXPECT_EQ(ours.size(), expected) << err;
    // Limits the comparison to the pictures both sides have. For cut_in_slice it is 1, since the
    // second picture ends in the middle of its slices.
    size_t compared = std::min(c.compared < 0 ? ours.size() : static_cast<size_t>(c.compared), reference.size());
    double lowest = 99;
    for (size_t n = 0; n < compared && n < ours.size(); n++) lowest = std::min(lowest, psnr(ours[n], reference[n]));
    std::printf("%s: %zu pictures, lowest %.1f dB\n", c.name, ours.size(), lowest);
    EXPECT_GE(lowest, c.floor);
}

// Fields are given by position, so rows that set a later field write out nullptr, 0, 0 for the
// default source and for no change of coded size.
INSTANTIATE_TEST_SUITE_P(
    Streams, MpegWildStreams,
    ::testing::Values(
        // Sizes that are no multiple of 16, down to one sample and up to the largest MPEG-1 width.
        WildCase{"size_1x1", 16, 16, {"-g", "3", "-bf", "1"}, no_edit, 44, nullptr, 1, 1},
        WildCase{"size_17x9", 18, 10, {"-g", "4", "-bf", "2"}, no_edit, 45, nullptr, 17, 9},
        WildCase{"size_33x31", 34, 32, {"-g", "5"}, no_edit, 44, nullptr, 33, 31},
        WildCase{"size_100x74", 100, 74, {"-g", "6", "-bf", "2"}, no_edit, 42},
        WildCase{"size_4095x16", 4094, 16, {"-g", "3", "-frames:v", "3"}, no_edit, 60, nullptr, 4095, 16},
        // Group structures.
        WildCase{"intra_only", 64, 48, {"-g", "1"}, no_edit, 49},
        WildCase{"ip_only", 64, 48, {"-bf", "0", "-g", "12"}, no_edit, 45},
        WildCase{"ipb_1", 64, 48, {"-bf", "1", "-g", "12"}, no_edit, 45, "testsrc2=size=64x48:rate=25:duration=1"},
        WildCase{"ipbb", 64, 48, {"-bf", "2", "-g", "12"}, no_edit, 45, "testsrc2=size=64x48:rate=25:duration=1"},
        WildCase{"ipbbb", 64, 48, {"-bf", "3", "-g", "12"}, no_edit, 46, "testsrc2=size=64x48:rate=25:duration=1"},
        WildCase{"long_group", 64, 48, {"-bf", "2", "-g", "300"}, no_edit, 40, "testsrc2=size=64x48:rate=25:duration=4"},
        WildCase{"closed_groups", 64, 48, {"-bf", "2", "-g", "6", "-flags", "+cgop", "-sc_threshold", "1000000000"}, no_edit, 46,
                 "testsrc2=size=64x48:rate=25:duration=1"},
        WildCase{"open_group_first", 64, 48, {"-bf", "2", "-g", "6"}, from_second_group, 46, "testsrc2=size=64x48:rate=25:duration=1"},
        WildCase{"broken_link", 64, 48, {"-bf", "2", "-g", "6"}, broken_link, 46, "testsrc2=size=64x48:rate=25:duration=1"},
        // Quantisers, rates, matrices, slices, skipped macroblocks.
        WildCase{"qscale_1", 64, 48, {"-qscale:v", "1", "-g", "6", "-bf", "2"}, no_edit, 30,
                 "testsrc2=size=64x48:rate=25:duration=0.5,noise=alls=30:allf=t"},
        WildCase{"qscale_31", 64, 48, {"-qscale:v", "31", "-g", "6", "-bf", "2"}, no_edit, 43},
        WildCase{"rate_20k", 96, 64, {"-b:v", "20k", "-g", "12", "-bf", "2"}, no_edit, 39, "testsrc2=size=96x64:rate=25:duration=1"},
        WildCase{"custom_matrices", 64, 48,
                 {"-intra_matrix", "8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,"
                                   "40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63,64,65,66,67,68,69,70,71",
                  "-inter_matrix", "16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,"
                                   "48,49,50,51,52,53,54,55,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39",
                  "-g", "6", "-bf", "2"},
                 no_edit, 48},
        WildCase{"four_slices", 96, 64, {"-slices", "4", "-g", "6", "-bf", "2"}, no_edit, 43},
        WildCase{"still_picture_skips", 96, 64, {"-g", "30", "-bf", "2"}, no_edit, 60, "color=c=blue:size=96x64:rate=25:duration=1"},
        WildCase{"zero_motion", 96, 64, {"-g", "12", "-bf", "2", "-motion_est", "zero"}, no_edit, 43,
                 "testsrc2=size=96x64:rate=25:duration=1"},
        // Edited streams.
        WildCase{"user_data_and_extensions", 64, 48, {"-g", "6", "-bf", "2"}, user_data, 47},
        WildCase{"zero_runs_between_pictures", 64, 48, {"-g", "6", "-bf", "2"}, zero_runs, 47},
        WildCase{"garbage_between_pictures", 64, 48, {"-g", "6", "-bf", "2"}, garbage_between, 47, nullptr, 0, 0, ffmpeg_of_clean},
        WildCase{"garbage_ahead", 64, 48, {"-g", "6", "-bf", "2"}, garbage_ahead, 47},
        WildCase{"end_code", 64, 48, {"-g", "6", "-bf", "2"}, end_code, 47},
        // The end code ends the stream, even with more behind it (ffmpeg goes on): the
        // first group's I0 P3 B1 B2 are shown.
        WildCase{"end_code_inside", 64, 48, {"-g", "6", "-bf", "2"}, end_code_inside, 47, nullptr, 0, 0, ffmpeg_of_edited, 4},
        WildCase{"cut_in_slice", 64, 48, {"-g", "6", "-bf", "2"}, cut_in_slice, 47, nullptr, 0, 0, ffmpeg_of_edited, -1, 1},
        WildCase{"cut_behind_picture_header", 64, 48, {"-g", "6", "-bf", "2"}, cut_behind_header, 47},
        // A later header with another size ends the stream there (ffmpeg starts anew
        // at the new size): the ten pictures of the first part are shown.
        WildCase{"size_changes", 64, 48, {"-g", "5"}, no_edit, 46, nullptr, 0, 0, ffmpeg_of_clean, 10, -1,
                 "testsrc2=size=96x64:rate=25:duration=0.4"}),
    [](const testing::TestParamInfo<WildCase> &info) { return std::string(info.param.name); });

TEST(MpegWildStreams, EveryPictureRateCodeIsReported)
{
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    vektest::TempDir dir;
    // The order is that of the MPEG-1 picture rate codes, which count from 1: rates[0] is code 1
    // and rates[7] is code 8.
    const char *rates[] = {"24000/1001", "24", "25", "30000/1001", "30", "50", "60000/1001", "60"};
    for (int code = 1; code <= 8; code++) {
        std::string stream = make_stream(dir, std::string("color=size=16x16:duration=0.2:rate=") + rates[code - 1], {"-g", "2"});
        {
            std::string path = dir / "rate.m1v";
            vektest::write_file(path, stream);
            FILE *f = std::fopen(path.c_str(), "rb");
            ASSERT_NE(f, nullptr);
            MpegImageInfo info{};
            ASSERT_EQ(mpeg_open(f, &info), 1);
            EXPECT_EQ(info.picture_rate_code, code) << rates[code - 1];
            mpeg_close();
            std::fclose(f);
        }
    }
}

TEST(MpegWildStreams, OtherMpegStreamsAreRefused)
{
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    vektest::TempDir dir;
    struct Refused {
        const char *codec, *format, *message;
    } table[] = {
        {"mpeg2video", "mpeg2video", "This is an MPEG-2 video stream; only MPEG-1 video is played."},
        {"mpeg1video", "mpeg", "This is not an MPEG stream."},  // a system stream with its packs
    };
    for (const Refused &r : table) {
        std::string path = dir / "other.mpg";
        ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=0.4", "-c:v", r.codec, "-f", r.format, path});
        FILE *f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        MpegImageInfo info{};
        testing::internal::CaptureStderr();
        EXPECT_EQ(mpeg_open(f, &info), 0) << r.codec;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(r.message), std::string::npos) << err;
        // A refusal has to give its own reason and not a general read error on top of it.
        EXPECT_EQ(err.find("Error reading video stream"), std::string::npos) << err;
        // Called although the open was refused, so the next row of the table starts from a closed
        // decoder.
        mpeg_close();
        std::fclose(f);
    }
}
