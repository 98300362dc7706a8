// The MPEG-1 video decoder through its interface, on small streams written here
// bit by bit: image description, display order, the ends of a stream, broken and
// foreign input, options and the output kinds.
#include "codecs/mpv_decoder.h"
#include "codecs/mpv_internal.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// ---- A writer of MPEG-1 video streams whose pictures are uniform colours ----

class BitWriter {
public:
    void put(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; i--) bit((value >> i) & 1);
    }
    void put(const char *bits)
    {
        for (; *bits; bits++) bit(*bits == '1');
    }
    void align()
    {
        while (used) bit(0);
    }
    void start_code(uint32_t code)
    {
        align();
        put(code, 32);
    }
    void raw(const std::string &bytes)
    {
        align();
        data += bytes;
    }
    std::string bytes()
    {
        align();
        return data;
    }

private:
    void bit(int b)
    {
        current = static_cast<uint8_t>(current << 1 | b);
        if (++used == 8) {
            data += static_cast<char>(current);
            used = 0;
            current = 0;
        }
    }
    std::string data;
    uint8_t current = 0;
    int used = 0;
};

const char *dc_luminance_code[9] = {"100", "00", "01", "101", "110", "1110", "11110", "111110", "1111110"};
const char *dc_chrominance_code[9] = {"00", "01", "10", "110", "1110", "11110", "111110", "1111110", "11111110"};

void put_dc(BitWriter &w, int difference, bool luminance)
{
    int size = 0;
    for (int m = difference < 0 ? -difference : difference; m; m >>= 1) size++;
    w.put(luminance ? dc_luminance_code[size] : dc_chrominance_code[size]);
    if (size) w.put(static_cast<uint32_t>(difference > 0 ? difference : difference + (1 << size) - 1), size);
}

struct Colour {
    int y = 128, cb = 128, cr = 128;
};

void sequence_header(BitWriter &w, int width, int height, int rate_code = 3, int bit_rate = 2875)
{
    w.start_code(mpeg_sequence_header_code);
    w.put(width, 12);
    w.put(height, 12);
    w.put(1, 4);  // pel_aspect_ratio
    w.put(rate_code, 4);
    w.put(bit_rate, 18);
    w.put(1, 1);   // marker
    w.put(20, 10); // vbv_buffer_size
    w.put(0, 1);   // constrained_parameters_flag
    w.put(0, 1);   // no intra matrix
    w.put(0, 1);   // no non-intra matrix
}

void gop_header(BitWriter &w)
{
    w.start_code(mpeg_group_start_code);
    w.put(0, 25);  // time code
    w.put(1, 1);   // closed_gop
    w.put(0, 1);   // broken_link
}

void picture_header(BitWriter &w, int type, int temporal_reference, int f_code = 1)
{
    w.start_code(mpeg_picture_start_code);
    w.put(temporal_reference, 10);
    w.put(type, 3);
    w.put(0xFFFF, 16);  // vbv_delay
    if (type == mpeg_p_picture || type == mpeg_b_picture) {
        w.put(0, 1);
        w.put(f_code, 3);
    }
    if (type == mpeg_b_picture) {
        w.put(0, 1);
        w.put(f_code, 3);
    }
    w.put(0, 1);  // extra_bit_picture
}

// Every macroblock intra with DC values that make the whole picture one colour.
void intra_slices(BitWriter &w, int type, int mb_columns, int mb_rows, Colour c)
{
    for (int row = 0; row < mb_rows; row++) {
        w.start_code(mpeg_slice_first_code + row);
        w.put(8, 5);  // quantizer_scale
        w.put(0, 1);  // extra_bit_slice
        for (int column = 0; column < mb_columns; column++) {
            w.put("1");  // address increment 1
            w.put(type == mpeg_i_picture || type == mpeg_d_picture ? "1" : "00011");
            bool first = column == 0;
            for (int n = 0; n < 6; n++) {
                int difference = 0;
                if (first && n == 0) difference = c.y - 128;
                if (first && n == 4) difference = c.cb - 128;
                if (first && n == 5) difference = c.cr - 128;
                put_dc(w, difference, n < 4);
                if (type != mpeg_d_picture) w.put("10");  // end of block
            }
            if (type == mpeg_d_picture) w.put("1");  // end_of_macroblock
        }
    }
}

void picture(BitWriter &w, int type, int temporal_reference, int mb_columns, int mb_rows, Colour c)
{
    picture_header(w, type, temporal_reference);
    intra_slices(w, type, mb_columns, mb_rows, c);
}

Colour grey(int y) { return Colour{y, 128, 128}; }

struct StreamFile {
    std::string path;
    FILE *file = nullptr;
    StreamFile(const vektest::TempDir &dir, const std::string &bytes, const std::string &name = "movie.mpg")
        : path(dir / name)
    {
        vektest::write_file(path, bytes);
        file = std::fopen(path.c_str(), "rb");
    }
    ~StreamFile()
    {
        if (file) std::fclose(file);
    }
};

// A stream of pictures (coded order) given as (type, display number) with the
// picture's luminance 20 + 20 x display number.
std::string labelled_stream(const std::vector<std::pair<int, int>> &pictures, bool end_code = true, int width = 32,
                            int height = 32)
{
    BitWriter w;
    sequence_header(w, width, height);
    gop_header(w);
    for (auto [type, number] : pictures) picture(w, type, number, (width + 15) / 16, (height + 15) / 16, grey(20 + 20 * number));
    if (end_code) w.start_code(mpeg_sequence_end_code);
    return w.bytes();
}

class MpegStream : public ::testing::Test {
protected:
    void SetUp() override { reset_options(); }
    void TearDown() override
    {
        mpeg_close();
        reset_options();
    }
    static void reset_options()
    {
        mpeg_set_option(mpeg_option_dither, mpeg_dither_full_colour);
        mpeg_set_option(mpeg_option_luminance_levels, 8);
        mpeg_set_option(mpeg_option_cb_levels, 4);
        mpeg_set_option(mpeg_option_cr_levels, 4);
    }
    // Opens the bytes and collects every frame; -1 when the open fails.
    int decode_all(const std::string &bytes, std::vector<std::vector<uint8_t>> *frames = nullptr,
                   MpegImageInfo *info_out = nullptr)
    {
        StreamFile f(dir, bytes);
        MpegImageInfo info{};
        if (!mpeg_open(f.file, &info)) return -1;
        if (info_out) *info_out = info;
        std::vector<uint8_t> frame(static_cast<size_t>(info.image_size));
        int count = 0;
        while (mpeg_get_frame(frame.data())) {
            count++;
            if (frames) frames->push_back(frame);
            if (count > 10000) break;
        }
        EXPECT_EQ(mpeg_get_frame(frame.data()), 0) << "a finished stream stays finished";
        mpeg_close();
        return count;
    }
    // The luminance labels of full-colour frames of grey pictures (red byte of the first pixel).
    std::vector<int> labels(const std::string &bytes)
    {
        std::vector<std::vector<uint8_t>> frames;
        decode_all(bytes, &frames);
        std::vector<int> out;
        for (auto &f : frames) out.push_back((f[0] - 20) / 20);
        return out;
    }
    vektest::TempDir dir;
};

}  // namespace

TEST_F(MpegStream, ImageDescriptionForFullColour)
{
    BitWriter w;
    sequence_header(w, 160, 120, 5, 1234);
    picture(w, mpeg_i_picture, 0, 10, 8, Colour{});
    w.start_code(mpeg_sequence_end_code);
    MpegImageInfo info{};
    ASSERT_EQ(decode_all(w.bytes(), nullptr, &info), 1);
    EXPECT_EQ(info.width, 160);
    EXPECT_EQ(info.height, 128) << "heights are whole macroblocks";
    EXPECT_EQ(info.depth, 24);
    EXPECT_EQ(info.pixel_bits, 32);
    EXPECT_EQ(info.image_size, 81920);
    EXPECT_EQ(info.pad_unit, 32);
    EXPECT_EQ(info.picture_rate_code, 5);
    EXPECT_EQ(info.bit_rate, 1234);
    EXPECT_EQ(info.colour_map_size, -1);
    EXPECT_EQ(info.colour_map, nullptr);
}

TEST_F(MpegStream, OneUniformPictureThenTheEnd)
{
    struct Case {
        Colour c;
        uint8_t r, g, b;
    } cases[] = {
        {{128, 128, 128}, 128, 128, 128},
        {{100, 127, 129}, 101, 99, 98},
        {{81, 90, 240}, 238, 13, 13},
    };
    for (const Case &k : cases) {
        BitWriter w;
        sequence_header(w, 16, 16);
        picture(w, mpeg_i_picture, 0, 1, 1, k.c);
        w.start_code(mpeg_sequence_end_code);
        std::vector<std::vector<uint8_t>> frames;
        ASSERT_EQ(decode_all(w.bytes(), &frames), 1);
        ASSERT_EQ(frames[0].size(), 1024u);
        for (size_t i = 0; i < 1024; i += 4) {
            ASSERT_EQ(frames[0][i], k.r) << "pixel " << i / 4;
            ASSERT_EQ(frames[0][i + 1], k.g);
            ASSERT_EQ(frames[0][i + 2], k.b);
            ASSERT_EQ(frames[0][i + 3], 0);
        }
    }
}

TEST_F(MpegStream, DisplayOrder)
{
    using P = std::vector<std::pair<int, int>>;
    const int I = mpeg_i_picture, Pp = mpeg_p_picture, B = mpeg_b_picture;
    // Coded I0 P3 B1 B2 P6 B4 B5: shown I0 B1 B2 P3 B4 B5 P6.
    EXPECT_EQ(labels(labelled_stream(P{{I, 0}, {Pp, 3}, {B, 1}, {B, 2}, {Pp, 6}, {B, 4}, {B, 5}})),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    // An open group: B pictures before two references exist are skipped.
    EXPECT_EQ(labels(labelled_stream(P{{I, 2}, {B, 0}, {B, 1}, {Pp, 5}, {B, 3}, {B, 4}})),
              (std::vector<int>{2, 3, 4, 5}));
    // Without an end code (as ffmpeg writes streams) the last reference still comes out.
    EXPECT_EQ(labels(labelled_stream(P{{I, 0}, {Pp, 3}, {B, 1}, {B, 2}}, false)), (std::vector<int>{0, 1, 2, 3}));
    // P before any reference, and the reserved picture types, are not decoded.
    EXPECT_EQ(labels(labelled_stream(P{{Pp, 0}, {I, 1}, {5, 2}, {7, 4}, {Pp, 3}})), (std::vector<int>{1, 3}));
    // D pictures (DC coefficients only) stand alone and are shown as they come.
    const int D = mpeg_d_picture;
    EXPECT_EQ(labels(labelled_stream(P{{D, 0}, {D, 1}, {D, 2}})), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(labels(labelled_stream(P{{D, 3}, {D, 1}}, false, 48, 17)), (std::vector<int>{3, 1}));
}

TEST_F(MpegStream, SkipSwitches)
{
    using P = std::vector<std::pair<int, int>>;
    const int I = mpeg_i_picture, Pp = mpeg_p_picture, B = mpeg_b_picture;
    std::string s = labelled_stream(P{{I, 0}, {Pp, 3}, {B, 1}, {B, 2}, {Pp, 6}, {B, 4}, {B, 5}});
    mpeg_toggle_b_skip();
    EXPECT_EQ(labels(s), (std::vector<int>{0, 3, 6}));
    mpeg_toggle_b_skip();
    mpeg_toggle_p_skip();
    EXPECT_EQ(labels(s), (std::vector<int>{0})) << "without P pictures B pictures lack their references";
    mpeg_toggle_p_skip();
    EXPECT_EQ(labels(s).size(), 7u);
}

TEST_F(MpegStream, SkippedMacroblocksOfAPictureComeFromTheReference)
{
    // 3 x 1 macroblocks; the P picture codes its first macroblock intra and its last
    // as forward with vector 0 and no coefficients; the middle one is skipped.
    BitWriter w;
    sequence_header(w, 48, 16);
    picture(w, mpeg_i_picture, 0, 3, 1, grey(60));
    picture_header(w, mpeg_p_picture, 1);
    w.start_code(mpeg_slice_first_code);
    w.put(8, 5);
    w.put(0, 1);
    w.put("1");
    w.put("00011");  // intra
    for (int n = 0; n < 6; n++) {
        put_dc(w, n == 0 ? 200 - 128 : 0, n < 4);
        w.put("10");
    }
    w.put("011");  // increment 2: the middle macroblock is skipped
    w.put("001");  // forward motion only
    w.put("1");
    w.put("1");    // motion codes 0, 0
    w.start_code(mpeg_sequence_end_code);
    std::vector<std::vector<uint8_t>> frames;
    ASSERT_EQ(decode_all(w.bytes(), &frames), 2);
    const std::vector<uint8_t> &p = frames[1];
    EXPECT_EQ(p[0], 200) << "intra macroblock";
    EXPECT_EQ(p[4 * 20], 60) << "skipped macroblock copied from the I picture";
    EXPECT_EQ(p[4 * 40], 60) << "forward prediction with vector 0";
}

TEST_F(MpegStream, ForeignAndEmptyInputFailToOpen)
{
    struct Case {
        const char *name;
        std::string bytes;
        const char *message;
    } cases[] = {
        {"empty", "", "Error reading video stream, or stream empty"},
        {"text", "This is a text file, not a movie.\n", "Improper or missing sequence end code"},
        {"system stream", std::string("\0\0\1\xBA\x44\0\4\0\4\1\0\0\3\xF8", 14), "This is not an MPEG stream."},
        {"picture first", std::string("\0\0\1\0\0\0\0\0", 8), "This is not an MPEG stream."},
        {"three bytes", std::string("\0\0\1", 3), "This is not an MPEG stream."},
        {"zero size", std::string("\0\0\1\xB3\0\0\0\x13\xFF\xFF\xE0\x18", 12) + std::string(8, '\0'),
         "Error reading video stream, or stream empty"},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(decode_all(c.bytes), -1) << c.name;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
    }
    // Also the second open of a run, and after a rewind.
    StreamFile f(dir, "RIFF0000WAVEfmt ");
    MpegImageInfo info{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(mpeg_open(f.file, &info), 0);
    EXPECT_EQ(mpeg_rewind(f.file, &info), 0);
    testing::internal::GetCapturedStderr();
    std::vector<uint8_t> frame(16);
    EXPECT_EQ(mpeg_get_frame(frame.data()), 0);
}

TEST_F(MpegStream, JunkBeforeTheSequenceHeaderIsSkipped)
{
    std::string s = labelled_stream({{mpeg_i_picture, 0}});
    EXPECT_EQ(decode_all(std::string("\xFF\x12\0\0\x33", 5) + s), 1);
}

TEST_F(MpegStream, LastWordCompletedWithZeros)
{
    // A length that is not a multiple of 4 with the end code in its last bytes.
    std::string s = labelled_stream({{mpeg_i_picture, 0}}, false);
    for (int pad = 0; pad < 4; pad++) {
        std::string t = s + std::string(static_cast<size_t>(pad), '\0') + std::string("\0\0\1\xB7", 4);
        testing::internal::CaptureStderr();
        EXPECT_EQ(decode_all(t), 1) << pad;
        EXPECT_EQ(testing::internal::GetCapturedStderr().find("Improper"), std::string::npos) << pad;
    }
}

TEST_F(MpegStream, EveryTruncationEndsCleanly)
{
    using P = std::vector<std::pair<int, int>>;
    std::string s = labelled_stream(P{{mpeg_i_picture, 0}, {mpeg_p_picture, 3}, {mpeg_b_picture, 1},
                                      {mpeg_b_picture, 2}}, true, 48, 32);
    testing::internal::CaptureStderr();
    for (size_t n = 0; n <= s.size(); n++) {
        int count = decode_all(s.substr(0, n));
        EXPECT_LE(count, 4) << n;
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(decode_all(s), 4);
}

TEST_F(MpegStream, BrokenStreamsEndCleanly)
{
    std::string good = labelled_stream({{mpeg_i_picture, 0}, {mpeg_p_picture, 1}}, true, 48, 48);
    std::vector<std::pair<const char *, std::string>> cases;
    {
        // A later sequence header with another size: the stream ends there.
        BitWriter w;
        sequence_header(w, 32, 32);
        picture(w, mpeg_i_picture, 0, 2, 2, grey(50));
        sequence_header(w, 64, 48);
        picture(w, mpeg_i_picture, 1, 4, 3, grey(90));
        picture(w, mpeg_i_picture, 2, 4, 3, grey(90));
        cases.push_back({"size change", w.bytes()});
    }
    {
        // Forbidden f_code 0: the P picture is not decoded.
        BitWriter w;
        sequence_header(w, 32, 32);
        picture(w, mpeg_i_picture, 0, 2, 2, grey(50));
        picture_header(w, mpeg_p_picture, 1, 0);
        intra_slices(w, mpeg_p_picture, 2, 2, grey(90));
        cases.push_back({"f_code 0", w.bytes()});
    }
    {
        // A million macroblock stuffing codes inside a slice.
        BitWriter w;
        sequence_header(w, 32, 32);
        picture_header(w, mpeg_i_picture, 0);
        w.start_code(mpeg_slice_first_code);
        w.put(8, 5);
        w.put(0, 1);
        for (int i = 0; i < 1000000; i++) w.put("00000001111");
        w.put("1");
        cases.push_back({"stuffing flood", w.bytes()});
    }
    {
        // Escapes that carry the address past the picture, runs past the block's
        // end, vectors far outside the picture.
        BitWriter w;
        sequence_header(w, 32, 32);
        picture(w, mpeg_i_picture, 0, 2, 2, grey(50));
        picture_header(w, mpeg_p_picture, 1, 7);
        w.start_code(mpeg_slice_first_code);
        w.put(31, 5);
        w.put(0, 1);
        w.put("1");
        w.put("001");            // forward motion only
        w.put("00000011001");    // motion code -16
        w.put(63, 6);
        w.put("00000011001");
        w.put(63, 6);
        w.put("1");
        w.put("1");              // forward and pattern
        w.put("00000011001");
        w.put(0, 6);
        w.put("00000011001");
        w.put(0, 6);
        w.put("111");            // pattern 60 (blocks 0-3)
        w.put("000001");         // escape run 63 level 255, then more: past the end
        w.put(63, 6);
        w.put(0, 8);
        w.put(255, 8);
        w.put("000001");
        w.put(63, 6);
        w.put(0, 8);
        w.put(255, 8);
        w.start_code(mpeg_slice_first_code + 1);
        w.put(8, 5);
        w.put(0, 1);
        for (int i = 0; i < 3; i++) w.put("00000001000");  // escapes past the picture
        w.put("1");
        w.put("00011");
        cases.push_back({"broken macroblocks", w.bytes()});
    }
    {
        // Random bytes after a good header, and a copy with every 7th byte flipped.
        std::string r = good.substr(0, 12);
        uint32_t x = 12345;
        for (int i = 0; i < 20000; i++) {
            x = x * 1103515245 + 12345;
            r += static_cast<char>(x >> 24);
        }
        cases.push_back({"garbage", r});
        std::string f = good;
        for (size_t i = 12; i < f.size(); i += 7) f[i] = static_cast<char>(f[i] ^ 0x5A);
        cases.push_back({"bit flips", f});
    }
    testing::internal::CaptureStderr();
    std::map<std::string, int> counts;
    for (auto &c : cases) counts[c.first] = decode_all(c.second);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(counts["size change"], 1) << "the first picture, then the end";
    EXPECT_NE(err.find("changes its picture size"), std::string::npos);
    EXPECT_EQ(counts["f_code 0"], 1);
    EXPECT_EQ(counts["stuffing flood"], 1) << "the picture in progress is shown where the data ends";
    EXPECT_GE(counts["broken macroblocks"], 1);
    EXPECT_NE(err.find("Error!!!!"), std::string::npos);
}

TEST_F(MpegStream, BrokenFilesEndWithinATimeLimit)
{
    // The decode tool in a child process: each file ends in time, by a return.
    std::string good = labelled_stream({{mpeg_i_picture, 0}, {mpeg_p_picture, 2}, {mpeg_b_picture, 1}}, false, 64, 48);
    std::string flipped = good;
    for (size_t i = 20; i < flipped.size(); i += 5) flipped[i] = static_cast<char>(flipped[i] ^ 0x24);
    std::string looping = good.substr(0, 12);
    for (int i = 0; i < 200000; i++) looping += std::string("\0\0\1\xB4", 4);  // codes with no meaning, back to back
    struct Case {
        const char *name;
        std::string bytes;
        int exit_code;
    } cases[] = {
        {"empty", "", 1},
        {"not MPEG", std::string(5000, 'x'), 1},
        {"system stream", std::string("\0\0\1\xBA", 4) + good, 1},
        {"truncated", good.substr(0, good.size() / 2), 0},
        {"no end code", good, 0},
        {"bit flips", flipped, 0},
        {"unknown codes", looping, 0},
    };
    for (const Case &c : cases) {
        std::string in = dir / "in.mpg", out = dir / "out.rgb";
        vektest::write_file(in, c.bytes);
        vektest::ChildResult r = vektest::run_child({vektest::tools_dir() + "/mpeg_decode", in, out}, "", {}, 60);
        EXPECT_FALSE(r.timed_out) << c.name;
        EXPECT_EQ(r.signal, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name << ": " << r.err;
    }
}

TEST_F(MpegStream, StartCodesWithoutMeaningArePassedOver)
{
    BitWriter w;
    sequence_header(w, 32, 32);
    w.start_code(mpeg_extension_start_code);
    w.put(0x12345678, 32);
    w.start_code(mpeg_user_data_code);
    w.put(0x00000101, 32);  // a slice code inside user data, with no picture open
    gop_header(w);
    picture(w, mpeg_i_picture, 0, 2, 2, grey(40));
    for (uint32_t code : {0x1B0u, 0x1B1u, 0x1B4u, 0x1B6u, 0x1BAu, 0x1E0u, 0x1FFu}) w.start_code(code);
    picture(w, mpeg_p_picture, 1, 2, 2, grey(60));
    w.start_code(0x1B4);
    w.start_code(mpeg_sequence_end_code);
    EXPECT_EQ(labels(w.bytes()), (std::vector<int>{1, 2}));
}

TEST_F(MpegStream, OptionsAndStreamLifecycle)
{
    std::string a = labelled_stream({{mpeg_i_picture, 0}, {mpeg_p_picture, 1}, {mpeg_p_picture, 2}});
    std::string b = labelled_stream({{mpeg_i_picture, 5}});
    // Close in the middle, then another stream decodes from its start.
    {
        StreamFile f(dir, a, "a.mpg");
        MpegImageInfo info{};
        ASSERT_EQ(mpeg_open(f.file, &info), 1);
        std::vector<uint8_t> frame(static_cast<size_t>(info.image_size));
        ASSERT_EQ(mpeg_get_frame(frame.data()), 1);
        mpeg_close();
    }
    EXPECT_EQ(labels(b), (std::vector<int>{5}));
    // Rewind starts again.
    {
        StreamFile f(dir, a, "a.mpg");
        MpegImageInfo info{};
        ASSERT_EQ(mpeg_open(f.file, &info), 1);
        std::vector<uint8_t> frame(static_cast<size_t>(info.image_size));
        while (mpeg_get_frame(frame.data())) {
        }
        ASSERT_EQ(mpeg_rewind(f.file, &info), 1);
        ASSERT_EQ(mpeg_get_frame(frame.data()), 1);
        EXPECT_EQ(frame[0], 20);
    }
    mpeg_close();
    // Codes 1 and 9 are ignored; option 5 before open has no effect; options persist.
    mpeg_set_option(1, 3);
    mpeg_set_option(9, 3);
    EXPECT_EQ(labels(b), (std::vector<int>{5}));
    uint8_t values[256];
    for (int i = 0; i < 256; i++) values[i] = static_cast<uint8_t>(255 - i);
    mpeg_set_option(mpeg_option_dither, mpeg_dither_grey);
    mpeg_set_option(mpeg_option_pixel_values, reinterpret_cast<intptr_t>(values));
    std::vector<std::vector<uint8_t>> frames;
    MpegImageInfo info{};
    ASSERT_EQ(decode_all(b, &frames, &info), 1);
    EXPECT_EQ(frames[0][0], 120) << "the open reset the pixel values to the identity";
    ASSERT_EQ(decode_all(b, &frames, &info), 1) << "the output kind stays grey for the next stream";
    EXPECT_EQ(info.image_size, 32 * 32);
    // Option 5 while open maps the grey levels.
    StreamFile f(dir, b, "b.mpg");
    ASSERT_EQ(mpeg_open(f.file, &info), 1);
    mpeg_set_option(mpeg_option_pixel_values, reinterpret_cast<intptr_t>(values));
    // The open stream's pictures are sized for its kind: a new kind waits for
    // the next open instead of overrunning them.
    mpeg_set_option(mpeg_option_dither, mpeg_dither_full_colour);
    std::vector<uint8_t> frame(static_cast<size_t>(info.image_size));
    ASSERT_EQ(mpeg_get_frame(frame.data()), 1);
    EXPECT_EQ(frame[0], 255 - 120);
    mpeg_close();
    mpeg_set_option(mpeg_option_dither, mpeg_dither_full_colour);
    ASSERT_EQ(decode_all(b, &frames, &info), 1);
    EXPECT_EQ(info.image_size, 32 * 32 * 4);
}

TEST_F(MpegStream, FramesRowByRow)
{
    std::string s = labelled_stream({{mpeg_i_picture, 0}, {mpeg_p_picture, 1}}, true, 48, 32);
    std::vector<std::vector<uint8_t>> whole;
    ASSERT_EQ(decode_all(s, &whole), 2);
    StreamFile f(dir, s);
    MpegImageInfo info{};
    ASSERT_EQ(mpeg_open(f.file, &info), 1);
    // Rows far apart, in reverse order in memory.
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(info.height), std::vector<uint8_t>(48 * 4 + 64, 0xEE));
    std::vector<uint8_t *> table;
    for (int y = 0; y < info.height; y++) table.push_back(rows[static_cast<size_t>(info.height - 1 - y)].data());
    for (int k = 0; k < 2; k++) {
        ASSERT_EQ(mpeg_get_frame_rows(table.data()), 1);
        for (int y = 0; y < info.height; y++) {
            ASSERT_EQ(0, std::memcmp(table[static_cast<size_t>(y)], whole[static_cast<size_t>(k)].data() + y * 48 * 4, 48 * 4));
            ASSERT_EQ(table[static_cast<size_t>(y)][48 * 4], 0xEE) << "nothing past the row";
        }
    }
    EXPECT_EQ(mpeg_get_frame_rows(table.data()), 0);
}

TEST_F(MpegStream, OutputKinds)
{
    // A uniform picture on exact level values: luminance level 1 of 8 (48), Cb level 1
    // of 4 (96), Cr level 2 of 4 (160): every map kind gives index (1 x 4 + 1) x 4 + 2.
    auto stream_of = [](Colour c) {
        BitWriter w;
        sequence_header(w, 32, 32);
        picture(w, mpeg_i_picture, 0, 2, 2, c);
        w.start_code(mpeg_sequence_end_code);
        return w.bytes();
    };
    std::string exact = stream_of(Colour{48, 96, 160});
    for (int kind : {0, 1, 2, 3, 4, 5, 9, 12, 13}) {
        mpeg_set_option(mpeg_option_dither, kind);
        std::vector<std::vector<uint8_t>> frames;
        MpegImageInfo info{};
        ASSERT_EQ(decode_all(exact, &frames, &info), 1) << kind;
        int scale = kind == mpeg_dither_double_size ? 2 : 1;
        EXPECT_EQ(info.width, 32 * scale) << kind;
        EXPECT_EQ(info.height, 32 * scale) << kind;
        EXPECT_EQ(info.depth, 8);
        EXPECT_EQ(info.image_size, 32 * 32 * scale * scale) << kind;
        EXPECT_EQ(info.colour_map_size, 128) << kind;
        for (uint8_t v : frames[0]) ASSERT_EQ(v, 22) << "kind " << kind;
    }
    // Dithered kinds on values between levels stay within the map, and mix levels.
    std::string between = stream_of(Colour{70, 110, 140});
    for (int kind : {0, 1, 2, 3, 4, 5, 9, 12, 13}) {
        mpeg_set_option(mpeg_option_dither, kind);
        std::vector<std::vector<uint8_t>> frames;
        ASSERT_EQ(decode_all(between, &frames), 1) << kind;
        std::map<int, int> seen;
        for (uint8_t v : frames[0]) {
            ASSERT_LT(v, 128) << "kind " << kind;
            seen[v]++;
        }
        EXPECT_GE(seen.size(), 2u) << "kind " << kind << " mixes neighbouring levels";
    }
    // The colour map with the default levels.
    mpeg_set_option(mpeg_option_dither, mpeg_dither_ordered);
    {
        StreamFile f(dir, exact);
        MpegImageInfo info{};
        ASSERT_EQ(mpeg_open(f.file, &info), 1);
        ASSERT_EQ(info.colour_map_size, 128);
        const MpegColourEntry &first = info.colour_map[0], &last = info.colour_map[127];
        EXPECT_EQ(first.red, 0);
        EXPECT_EQ(first.green, 117);
        EXPECT_EQ(first.blue, 0);
        EXPECT_EQ(last.red, 255);
        EXPECT_EQ(last.green, 138);
        EXPECT_EQ(last.blue, 255);
        mpeg_close();
    }
    // More levels than a byte can index are refused.
    mpeg_set_option(mpeg_option_luminance_levels, 32);
    testing::internal::CaptureStderr();
    EXPECT_EQ(decode_all(exact), -1);
    testing::internal::GetCapturedStderr();
    mpeg_set_option(mpeg_option_luminance_levels, 8);

    // Grey, the 1-bit kinds and none.
    struct Mono {
        int kind, y;
        uint8_t expected;
    } mono[] = {{11, 129, 0xFF}, {11, 128, 0x00}, {10, 255, 0xFF}, {10, 0, 0x00}, {6, 77, 77}};
    for (const Mono &m : mono) {
        mpeg_set_option(mpeg_option_dither, m.kind);
        std::vector<std::vector<uint8_t>> frames;
        MpegImageInfo info{};
        ASSERT_EQ(decode_all(stream_of(Colour{m.y, 200, 30}), &frames, &info), 1);
        EXPECT_EQ(info.image_size, m.kind == 6 ? 1024 : 128);
        EXPECT_EQ(info.pixel_bits, m.kind == 6 ? 8 : 1);
        EXPECT_EQ(info.colour_map_size, m.kind == 6 ? 256 : 0);
        for (uint8_t v : frames[0]) ASSERT_EQ(v, m.expected) << "kind " << m.kind << " Y " << m.y;
    }
    // Kind 10 on a mid grey sets about half of the bits.
    mpeg_set_option(mpeg_option_dither, mpeg_dither_mono);
    std::vector<std::vector<uint8_t>> frames;
    ASSERT_EQ(decode_all(stream_of(Colour{128, 128, 128}), &frames), 1);
    int ones = 0;
    for (uint8_t v : frames[0])
        for (int b = 0; b < 8; b++) ones += (v >> b) & 1;
    EXPECT_NEAR(ones, 512, 16);
    // Grey never writes the chrominance planes.
    mpeg_set_option(mpeg_option_dither, mpeg_dither_grey);
    {
        StreamFile f(dir, stream_of(Colour{90, 200, 30}));
        MpegImageInfo info{};
        ASSERT_EQ(mpeg_open(f.file, &info), 1);
        std::vector<uint8_t> frame(static_cast<size_t>(info.image_size));
        ASSERT_EQ(mpeg_get_frame(frame.data()), 1);
        const MpegPicture *p = mpeg_last_picture();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->luminance[0], 90);
        for (int i = 0; i < 256; i++) ASSERT_EQ(p->cb[i] | p->cr[i], 0);
        mpeg_close();
    }
    // None: the first call decodes everything and delivers nothing.
    mpeg_set_option(mpeg_option_dither, mpeg_dither_none);
    EXPECT_EQ(decode_all(labelled_stream({{mpeg_i_picture, 0}, {mpeg_p_picture, 1}})), 0);
}
