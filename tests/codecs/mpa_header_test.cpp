// Frame headers, frame sizes, the free-format search and configure.
#include "codecs/mpa_decoder.h"
#include "mpa_test_support.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// One header and what the parser must make of it. In the accepted rows, sync_kind is 1 where the
// second byte starts with 0xF and 2 where it starts with 0xE, the MPEG-2.5 sync. In refused rows
// sync_kind and bitrate are only placeholders and are not compared.
struct HeaderCase {
    uint8_t bytes[4];
    int32_t frame_bytes;  // 0: refused
    int32_t sync_kind;
    int32_t bitrate;
    const char *what;
};

}  // namespace

TEST(MpaHeader, FrameSizesAndRefusals)
{
    const HeaderCase cases[] = {
        {{0xFF, 0xFB, 0x90, 0x00}, 417, 1, 128000, "MPEG-1 Layer III 128k 44.1 kHz"},
        {{0xFF, 0xFB, 0x92, 0x00}, 417, 1, 128000, "padding is not counted"},
        {{0xFF, 0xFB, 0x94, 0x00}, 384, 1, 128000, "128k 48 kHz"},
        {{0xFF, 0xFB, 0xE0, 0x00}, 1044, 1, 320000, "320k 44.1 kHz"},
        {{0xFF, 0xF3, 0x80, 0x00}, 208, 1, 64000, "MPEG-2 Layer III 64k 22.05 kHz"},
        {{0xFF, 0xE3, 0x40, 0x00}, 208, 2, 32000, "MPEG-2.5 Layer III 32k 11.025 kHz"},
        {{0xFF, 0xFD, 0xA0, 0x00}, 626, 1, 192000, "MPEG-1 Layer II 192k 44.1 kHz"},
        {{0xFF, 0xFF, 0x40, 0x00}, 136, 1, 128000, "MPEG-1 Layer I 128k 44.1 kHz: whole 4-byte slots"},
        {{0xFF, 0xF5, 0x80, 0x00}, 417, 1, 64000, "MPEG-2 Layer II 64k 22.05 kHz"},
        {{0xFF, 0xE5, 0x80, 0x00}, 0, 0, 0, "MPEG-2.5 sync with Layer II"},
        {{0xFF, 0xE7, 0x80, 0x00}, 0, 0, 0, "MPEG-2.5 sync with Layer I"},
        {{0xFF, 0xD0, 0x90, 0x00}, 0, 0, 0, "no sync"},
        {{0xFE, 0xFB, 0x90, 0x00}, 0, 0, 0, "first byte not 0xFF"},
        {{0xFF, 0xF9, 0x90, 0x00}, 0, 0, 0, "reserved layer"},
        {{0xFF, 0xFB, 0x9C, 0x00}, 0, 0, 0, "sample-rate index 3"},
        {{0xFF, 0xFB, 0xF0, 0x00}, 0, 0, 0, "bit-rate index 15"},
    };
    for (const HeaderCase &c : cases) {
        MpaFrameHeader h;
        // No accepted row expects -1, so a parse that returns a size without writing the bit rate
        // fails the comparison below.
        int32_t bitrate = -1;
        int32_t size = mpa_parse_header(c.bytes, 4, &h, &bitrate);
        EXPECT_EQ(size, c.frame_bytes) << c.what;
        if (c.frame_bytes) {
            EXPECT_EQ(h.sync_kind, c.sync_kind) << c.what;
            EXPECT_EQ(bitrate, c.bitrate) << c.what;
        }
    }
    MpaFrameHeader h;
    int32_t bitrate;
    // The start of a good header, one byte short: all four bytes must be there before anything is
    // accepted.
    const uint8_t short_buffer[3] = {0xFF, 0xFB, 0x90};
    EXPECT_EQ(mpa_parse_header(short_buffer, 3, &h, &bitrate), 0);
    const uint8_t fields[4] = {0xFF, 0xFA, 0x96, 0x6D};
    ASSERT_GT(mpa_parse_header(fields, 4, &h, &bitrate), 0);
    EXPECT_EQ(h.version_bit, 1);
    EXPECT_EQ(h.layer_code, 1);
    EXPECT_EQ(h.protection_bit, 0);
    EXPECT_EQ(h.bitrate_index, 9);
    EXPECT_EQ(h.sample_rate_index, 1);
    EXPECT_EQ(h.padding_bit, 1);
    EXPECT_EQ(h.private_bit, 0);
    EXPECT_EQ(h.mode, 1);
    EXPECT_EQ(h.mode_extension, 2);
    EXPECT_EQ(h.copyright, 1);
    EXPECT_EQ(h.original, 1);
    EXPECT_EQ(h.emphasis, 1);
}

namespace {

// A free-format stream: frames of `size` bytes (plus padding where flagged),
// each starting with the same two header bytes.
std::vector<uint8_t> free_format_stream(int size, int frames, int layer_byte = 0xFB, int padded_frame = -1)
{
    std::vector<uint8_t> data;
    for (int f = 0; f < frames; f++) {
        bool pad = f == padded_frame;
        // Padding is one slot: 4 bytes in Layer I, whose second byte here is 0xFF, and 1 byte in
        // the other layers.
        int bytes = size + (pad ? (layer_byte == 0xFF ? 4 : 1) : 0);
        size_t at = data.size();
        // The 0x55 filler holds no 0xFF, so the only sync words are the frame starts and those a
        // test plants itself.
        data.resize(at + bytes, 0x55);
        data[at] = 0xFF;
        data[at + 1] = static_cast<uint8_t>(layer_byte);
        // The upper four bits stay 0, which is bit-rate index 0, free format; the sample-rate
        // index is 0 too, 44.1 kHz. The value 2 sets the padding bit.
        data[at + 2] = static_cast<uint8_t>(0x00 | (pad ? 2 : 0));
        data[at + 3] = 0x00;
    }
    return data;
}

}  // namespace

TEST(MpaHeader, FreeFormatSearch)
{
    MpaFrameHeader h;
    int32_t bitrate;
    std::vector<uint8_t> s = free_format_stream(653, 6);
    EXPECT_EQ(mpa_parse_header(s.data(), static_cast<int32_t>(s.size()), &h, &bitrate), 653);
    // 882 * 1000 / 2880 is 44100 / 144 kept in integers, so 653 bytes give 199981 bit/s after the
    // fraction is dropped. The product is 575,946,000, which still fits 32 bits.
    EXPECT_EQ(bitrate, 653 * 882 * 1000 / 2880);  // worked back from the size

    // Frames with their own padding are stepped over by size + padding.
    s = free_format_stream(653, 6, 0xFB, 2);
    // The third frame is 654 bytes long, so the frames start at 0, 653, 1306 and 1960. The size
    // returned is still the one without padding.
    EXPECT_EQ(mpa_parse_header(s.data(), static_cast<int32_t>(s.size()), &h, &bitrate), 653);

    // The first candidate may lie anywhere in the 10,000 bytes searched: frames of
    // 2,000 bytes and more are found.
    for (int size : {1999, 2000, 2016, 9996}) {
        // 9996 is the upper edge: the second frame's four header bytes end exactly at 10,000. With
        // 9997, tried next, they would end at 10,001.
        s = free_format_stream(size, 5);
        EXPECT_EQ(mpa_parse_header(s.data(), static_cast<int32_t>(s.size()), &h, &bitrate), size) << size;
    }
    // The next frame start must lie inside the window.
    s = free_format_stream(9997, 2);
    EXPECT_EQ(mpa_parse_header(s.data(), static_cast<int32_t>(s.size()), &h, &bitrate), 0);
    // After a rejected candidate the search goes on only from below 2,000.
    struct {
        int false_repeat;
        // Both false repeats lie inside the first 2016-byte frame. After the one at 1998 is
        // rejected the search resumes at 1999 and reaches the true repeat at 2016; after the one
        // at 1999 it would resume at 2000, which is no longer below the limit, so nothing is
        // found.
        int32_t found;
    } after_rejection[] = {{1998, 2016}, {1999, 0}};
    for (const auto &c : after_rejection) {
        s = free_format_stream(2016, 5);
        // Only two bytes are planted and the filler follows them. That is enough to make a
        // candidate, as the row for 1999 shows by ending the search.
        s[c.false_repeat] = 0xFF, s[c.false_repeat + 1] = 0xFB;
        EXPECT_EQ(mpa_parse_header(s.data(), static_cast<int32_t>(s.size()), &h, &bitrate), c.found)
            << "a false repeat at " << c.false_repeat;
    }
    // One frame alone confirms nothing.
    s = free_format_stream(653, 1);
    EXPECT_EQ(mpa_parse_header(s.data(), static_cast<int32_t>(s.size()), &h, &bitrate), 0);
    // A false repeat inside the first frame is rejected when the next start disagrees.
    s = free_format_stream(900, 6);
    // Taken as a repeat, this gives a size of 300, but offset 600 holds filler and not a header.
    // The true size of 900 is confirmed by the start at 1800.
    s[300] = 0xFF, s[301] = 0xFB;
    EXPECT_EQ(mpa_parse_header(s.data(), static_cast<int32_t>(s.size()), &h, &bitrate), 900);
    // Layer I free format works back through 960.
    s = free_format_stream(400, 6, 0xFF);
    EXPECT_EQ(mpa_parse_header(s.data(), static_cast<int32_t>(s.size()), &h, &bitrate), 400);
    EXPECT_EQ(bitrate, 400 * 882 * 1000 / 960);
}

TEST(MpaHeader, FreeFormatFramesOfMoreThanTwoThousandBytesDecode)
{
    if (!mpatest::have_tool("ffmpeg") || !mpatest::have_tool("lame"))
        GTEST_SKIP() << "ffmpeg and lame are needed to make the stream";
    // 448 kbit/s at 32 kHz written as free format: frames of 2,016 bytes.
    vektest::TempDir dir;
    // At 32 kHz the size comes out whole, 144 * 448000 / 32000 = 2016, so no frame needs padding
    // and the file length divided by 2016 counts the frames. The -t option keeps lame from writing
    // its info frame, which would otherwise come first.
    ASSERT_TRUE(mpatest::run("ffmpeg -v error -y -f lavfi -i anoisesrc=c=pink:r=32000:a=0.3:d=2:seed=5 -ac 2 "
                             "-af lowpass=f=9600 '" + dir / "s.wav" + "' && lame --quiet -t --freeformat -b 448 '" +
                             dir / "s.wav" + "' '" + dir / "f.mp3" + "'"));
    std::vector<uint8_t> bits = mpatest::to_bytes(vektest::read_file(dir / "f.mp3"));
    MpaFrameHeader h;
    int32_t bitrate;
    ASSERT_EQ(mpa_parse_header(bits.data(), static_cast<int32_t>(bits.size()), &h, &bitrate), 2016);
    EXPECT_EQ(h.bitrate_index, 0);
    EXPECT_EQ(bitrate, 448000);
    mpatest::Decoded ours = mpatest::decode_image(bits);
    EXPECT_EQ(ours.frames, static_cast<int32_t>(bits.size() / 2016));
    if (!mpatest::have_tool("mpg123"))
        return;
    // With gapless trimming off, mpg123 keeps the encoder's delay and end padding, so both outputs
    // can be compared at lag 0 over the whole reference length.
    ASSERT_TRUE(mpatest::run("mpg123 -q --no-gapless -s '" + dir / "f.mp3" + "' > '" + dir / "ref.raw" + "'"));
    std::vector<double> expected = mpatest::from_s16(mpatest::to_bytes(vektest::read_file(dir / "ref.raw")));
    mpatest::Difference d = mpatest::compare(mpatest::from_s16(ours.pcm), expected, 0);
    EXPECT_EQ(d.compared, expected.size());
    EXPECT_LT(d.rms, mpatest::limited_accuracy_rms);
}

TEST(MpaHeader, FindFrameSkipsLeadingBytes)
{
    std::vector<uint8_t> data(100, 0);
    const uint8_t header[4] = {0xFF, 0xFB, 0x90, 0x00};
    // The frame would run to 37 + 417 = 454, far past the 100 bytes given: a header with a fixed
    // bit rate is found without the rest of its frame or a second header.
    std::memcpy(data.data() + 37, header, 4);
    MpaFrameHeader h;
    int32_t bitrate, offset = -1;
    EXPECT_EQ(mpa_find_frame(data.data(), 100, &h, &bitrate, &offset), 417);
    EXPECT_EQ(offset, 37);
    std::vector<uint8_t> none(100, 0);
    EXPECT_EQ(mpa_find_frame(none.data(), 100, &h, &bitrate, &offset), 0);
}

namespace {

// Builds a header from its last three bytes through the real parser. The returned size is dropped,
// so pass only bytes that the parser accepts; a header it refuses has to be made by editing the
// fields of a good one.
MpaFrameHeader header_of(uint8_t b1, uint8_t b2, uint8_t b3)
{
    const uint8_t bytes[4] = {0xFF, b1, b2, b3};
    MpaFrameHeader h;
    int32_t bitrate;
    mpa_parse_header(bytes, 4, &h, &bitrate);
    return h;
}

}  // namespace

TEST(MpaConfigure, OutputVariants)
{
    struct Case {
        MpaFrameHeader header;
        // The low values of convert choose the channels (1 mixes down, 2 takes the left, 3 the
        // right), and 8 is added for 8-bit output, so 3 | 8 is the right channel in 8 bits.
        int32_t reduction, convert;
        int ok;
        // Here values counts all channels together: 1152 per channel in stereo is 2304, and each
        // reduction step halves both it and the rate. A row with ok 0 has zeros that are not
        // compared.
        int32_t channels, values, rate, bits;
        const char *what;
    };
    const MpaFrameHeader l3_stereo = header_of(0xFB, 0x90, 0x00);
    const MpaFrameHeader l3_mono = header_of(0xFB, 0x90, 0xC0);
    const MpaFrameHeader l2_stereo = header_of(0xFD, 0xA0, 0x00);
    const MpaFrameHeader l1_stereo = header_of(0xFF, 0x90, 0x00);
    const MpaFrameHeader lsf_stereo = header_of(0xF3, 0x80, 0x00);
    const MpaFrameHeader mpeg25 = header_of(0xE3, 0x40, 0x00);
    const Case cases[] = {
        {l3_stereo, 0, 0, 1, 2, 2304, 44100, 16, "Layer III stereo"},
        {l3_stereo, 1, 0, 1, 2, 1152, 22050, 16, "half rate"},
        {l3_stereo, 2, 0, 1, 2, 576, 11025, 16, "quarter rate"},
        {l3_stereo, 7, 0, 1, 2, 576, 11025, 16, "reduction above 2 is 2"},
        {l3_stereo, -3, 0, 1, 2, 2304, 44100, 16, "reduction below 0 is 0"},
        {l3_stereo, 0, 1, 1, 1, 1152, 44100, 16, "downmix"},
        {l3_stereo, 0, 2, 1, 1, 1152, 44100, 16, "left"},
        {l3_stereo, 0, 3 | 8, 1, 1, 1152, 44100, 8, "right, 8-bit"},
        {l3_mono, 0, 1, 1, 1, 1152, 44100, 16, "convert changes nothing on mono"},
        {l2_stereo, 1, 0, 1, 2, 1152, 22050, 16, "Layer II half rate: 576 per channel"},
        {l1_stereo, 0, 8, 1, 2, 768, 44100, 8, "Layer I 8-bit"},
        {lsf_stereo, 0, 0, 1, 2, 1152, 22050, 16, "MPEG-2 Layer III: one granule"},
        {mpeg25, 0, 0, 1, 2, 1152, 11025, 16, "MPEG-2.5"},
        {header_of(0xFD, 0x10, 0x00), 0, 0, 0, 0, 0, 0, 0, "Layer II 32k stereo is not allowed"},
        {header_of(0xFD, 0xE0, 0xC0), 0, 0, 0, 0, 0, 0, 0, "Layer II 384k mono is not allowed"},
    };
    for (const Case &c : cases) {
        // One object serves every row, so each pass must reset it before configuring and free it
        // afterwards, or a row would start from its predecessor's state.
        static MpaDecoder state;
        mpa_decoder_reset(&state, 1);
        // Each row passes 417 whatever its header says, and the info must hand that number back:
        // configure takes the frame size from its caller.
        int ok = mpa_decoder_configure(&state, &c.header, 417, c.reduction, 0, c.convert, 24000);
        EXPECT_EQ(ok, c.ok) << c.what;
        if (ok) {
            MpaOutputInfo info;
            mpa_decoder_output_info(&state, &info);
            EXPECT_EQ(info.channels, c.channels) << c.what;
            EXPECT_EQ(info.values_per_frame, c.values) << c.what;
            EXPECT_EQ(info.sample_rate, c.rate) << c.what;
            EXPECT_EQ(info.bits, c.bits) << c.what;
            EXPECT_EQ(info.frame_bytes, 417) << c.what;
            EXPECT_EQ(info.type, 0) << c.what;
        }
        mpa_decoder_free(&state);
    }
    // A reserved layer code is refused.
    MpaFrameHeader reserved = l3_stereo;
    // Set by hand because the parser already refuses this layer code, so configure's own check
    // could not be reached through header_of.
    reserved.layer_code = 0;
    static MpaDecoder state;
    mpa_decoder_reset(&state, 0);
    EXPECT_EQ(mpa_decoder_configure(&state, &reserved, 417, 0, 0, 0, 24000), 0);
    // The frequency limit: 500 is taken as 1000, so Layer I keeps one sub-band at 32 kHz.
    MpaFrameHeader l1_32k = header_of(0xFF, 0x98, 0x00);
    ASSERT_EQ(mpa_decoder_configure(&state, &l1_32k, 384, 0, 0, 0, 500), 1);
    // Saved because the next configure overwrites the state. A sub-band spans 16000 / 32 = 500 Hz
    // at 32 kHz, so a limit of 1000 Hz covers the 2 expected below.
    int32_t limit_500 = state.sub_band_limit;
    ASSERT_EQ(mpa_decoder_configure(&state, &l1_32k, 384, 0, 0, 0, 1000), 1);
    EXPECT_EQ(limit_500, state.sub_band_limit);
    EXPECT_EQ(state.sub_band_limit, 2);
    // At full rate sub-band 31 is never decoded; 15 and 8 at the reduced rates.
    ASSERT_EQ(mpa_decoder_configure(&state, &l1_stereo, 416, 0, 0, 0, 24000), 1);
    // The requested 24000 Hz lies above half of 44.1 kHz, so the result here comes from the
    // decoder's own cap and not from the frequency asked for.
    EXPECT_EQ(state.sub_band_limit, 31);
    ASSERT_EQ(mpa_decoder_configure(&state, &l1_stereo, 416, 1, 0, 0, 24000), 1);
    EXPECT_EQ(state.sub_band_limit, 15);
    ASSERT_EQ(mpa_decoder_configure(&state, &l1_stereo, 416, 2, 0, 0, 24000), 1);
    EXPECT_EQ(state.sub_band_limit, 8);
    // Layer III band limits: 558 lines at 44.1 kHz, 530 (long 522) at 22.05 kHz.
    ASSERT_EQ(mpa_decoder_configure(&state, &l3_stereo, 417, 0, 0, 0, 24000), 1);
    // 558 lines are 31 sub-bands of 18 lines, which agrees with the 31 transformed sub-bands and
    // again leaves out the top one.
    EXPECT_EQ(state.layer3.line_limit, 558);
    EXPECT_EQ(state.layer3.sub_bands_transformed, 31);
    ASSERT_EQ(mpa_decoder_configure(&state, &lsf_stereo, 208, 0, 0, 0, 24000), 1);
    EXPECT_EQ(state.layer3.line_limit, 530);
    EXPECT_EQ(state.layer3.long_limit, 522);
    EXPECT_EQ(state.layer3.short_limit, 522);
    mpa_decoder_free(&state);
}
