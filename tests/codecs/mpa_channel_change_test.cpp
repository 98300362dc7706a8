// Streams whose channel count changes (files joined end to end) and damaged
// streams whose data holds false sync words: every frame is decoded into the
// first frame's layout, and nothing is ever decoded from inside a frame's data.
#include "codecs/mpa_decoder.h"
#include "mpa_test_support.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace mpatest;

namespace {

#define NEED_JOINED()                                                                                              \
    if (joined_streams().empty())                                                                                  \
    GTEST_SKIP() << "ffmpeg, lame, twolame and mpg123 are needed to make and decode the joined streams"

// (left + right) / 2 of interleaved stereo.
std::vector<double> mix_down(const std::vector<double> &stereo)
{
    std::vector<double> mono(stereo.size() / 2);
    for (size_t i = 0; i < mono.size(); i++)
        mono[i] = (stereo[2 * i] + stereo[2 * i + 1]) / 2;
    return mono;
}

// Zeros the given samples of each frame in both, so that a comparison leaves them out.
void leave_out(std::vector<double> &a, std::vector<double> &b, size_t from, size_t count)
{
    for (size_t i = from; i < from + count && i < a.size() && i < b.size(); i++)
        a[i] = b[i] = 0;
}

std::vector<double> peer_f32(const std::string &options, const std::string &path, const vektest::TempDir &dir)
{
    std::string out = dir / "peer.f32";
    if (!run("mpg123 -q --no-gapless " + options + " -e f32 -s '" + path + "' > '" + out + "'"))
        return {};
    return from_f32(to_bytes(vektest::read_file(out)), 1.0);
}

// Random Layer I frames at 44.1 kHz, 384 kbit/s (no encoder makes Layer I):
// allocations, scale factors and sample codes, never the forbidden all-ones code.
// Sub-band 31 stays empty, as this decoder leaves it out.
std::vector<uint8_t> layer1_frame(std::mt19937 &random, bool stereo)
{
    const uint8_t header[4] = {0xFF, 0xFF, 0xC0, static_cast<uint8_t>(stereo ? 0x00 : 0xC0)};
    MpaFrameHeader h;
    int32_t bitrate;
    size_t size = static_cast<size_t>(mpa_parse_header(header, 4, &h, &bitrate));
    std::vector<uint8_t> frame(header, header + 4);
    frame.resize(size, 0);
    size_t bit = 32;
    auto put = [&](uint32_t value, int n) {
        for (int i = n - 1; i >= 0; i--, bit++)
            if ((value >> i) & 1)
                frame[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    };
    int channels = stereo ? 2 : 1;
    int allocation[2][32];
    for (int sb = 0; sb < 32; sb++)
        for (int ch = 0; ch < channels; ch++) {
            allocation[ch][sb] = random() % 2 && sb < 31 ? static_cast<int>(random() % 6) : 0;
            put(static_cast<uint32_t>(allocation[ch][sb]), 4);
        }
    for (int sb = 0; sb < 32; sb++)
        for (int ch = 0; ch < channels; ch++)
            if (allocation[ch][sb])
                put(static_cast<uint32_t>(random() % 40 + 10), 6);
    for (int s = 0; s < 12; s++)
        for (int sb = 0; sb < 32; sb++)
            for (int ch = 0; ch < channels; ch++)
                if (int a = allocation[ch][sb])
                    put(static_cast<uint32_t>(random() % ((2u << a) - 1)), a + 1);
    return frame;
}

}  // namespace

TEST(MpaChannelChange, LayerOneFramesOfEitherChannelCount)
{
    if (!have_tool("mpg123"))
        GTEST_SKIP() << "mpg123 is needed as the reference";
    vektest::TempDir dir;
    for (bool mono_first : {true, false}) {
        SCOPED_TRACE(mono_first ? "mono, stereo, mono" : "stereo, mono, stereo");
        std::mt19937 random(mono_first ? 5 : 6);
        std::vector<uint8_t> stream;
        for (int f = 0; f < 60; f++) {
            std::vector<uint8_t> frame = layer1_frame(random, (f >= 20 && f < 40) == mono_first);
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
        std::string path = dir / "l1.bin";
        vektest::write_file(path, std::string(stream.begin(), stream.end()));
        Decoded ours = decode_image(stream, mpa_convert_float);
        EXPECT_EQ(ours.frames, 60);
        size_t channels = mono_first ? 1 : 2;
        std::vector<double> values = from_f32(ours.pcm, 1.0 / 32768.0);
        ASSERT_EQ(values.size(), 60 * 384 * channels);
        std::vector<double> reference = peer_f32("--stereo", path, dir);
        if (mono_first)
            reference = mix_down(reference);
        ASSERT_EQ(reference.size(), values.size());
        for (size_t change : {20, 40})
            leave_out(values, reference, change * 384 * channels, 512 * channels);
        Difference d = compare(values, reference, 0);
        EXPECT_LT(d.rms * 32768, 0.02) << "RMS in 16-bit steps";
        EXPECT_LT(d.peak * 32768, 0.25) << "peak in 16-bit steps";
    }
}

TEST(MpaChannelChange, JoinedFilesDecodeEveryFrameInTheFirstFramesLayout)
{
    NEED_JOINED();
    if (!have_tool("mpg123"))
        GTEST_SKIP() << "mpg123 is needed as the reference";
    vektest::TempDir dir;
    for (const JoinedStream &s : joined_streams()) {
        SCOPED_TRACE(s.what);
        std::string path = dir / "joined.bin";
        vektest::write_file(path, std::string(s.bytes.begin(), s.bytes.end()));
        Decoded ours = decode_image(s.bytes, mpa_convert_float);
        ASSERT_TRUE(ours.configured);
        int32_t channels = s.mono_first ? 1 : 2;
        EXPECT_EQ(ours.info.channels, channels);
        EXPECT_EQ(ours.frames, s.frames()) << "every frame of every part";
        std::vector<double> values = from_f32(ours.pcm, 1.0 / 32768.0);
        ASSERT_EQ(values.size(), static_cast<size_t>(s.frames()) * 1152 * channels);

        // mpg123 mixes Layer III down exactly; for Layer II its -m is not (L + R) / 2
        // (25 steps RMS off on a plain stereo file), so its stereo output is mixed here.
        std::vector<double> reference;
        if (!s.mono_first)
            reference = peer_f32("--stereo", path, dir);
        else if (!s.layer2)
            reference = peer_f32("-m", path, dir);
        else
            reference = mix_down(peer_f32("--stereo", path, dir));
        ASSERT_EQ(reference.size(), values.size());
        // mpg123 starts its synthesis filter afresh where the channel count changes,
        // so its first 512 samples there lack what went before; this decoder keeps
        // each channel's filter going. lame's files end and begin in silence, so only
        // twolame's show it.
        if (s.layer2)
            for (size_t change : {s.parts[0], s.parts[0] + s.parts[1]})
                leave_out(values, reference, change * 1152 * channels, 512 * static_cast<size_t>(channels));
        Difference d = compare(values, reference, 0);
        EXPECT_LT(d.rms * 32768, 0.02) << "RMS in 16-bit steps";
        EXPECT_LT(d.peak * 32768, 0.25) << "peak in 16-bit steps";

        // Mixed down on request, a stereo-first stream is the average of its channels.
        if (!s.mono_first) {
            Decoded down = decode_image(s.bytes, mpa_convert_float | mpa_convert_downmix);
            EXPECT_EQ(down.frames, s.frames());
            std::vector<double> both = mix_down(from_f32(ours.pcm, 1.0));
            Difference m = compare(from_f32(down.pcm, 1.0), both, 0);
            EXPECT_EQ(m.compared, both.size());
            EXPECT_LT(m.peak, 0.07) << "in 16-bit steps";
        }
    }
}

TEST(MpaChannelChange, FalseSyncWordsInsideADamagedFrameAreNeverDecoded)
{
    NEED_JOINED();
    for (const JoinedStream &s : joined_streams()) {
        if (s.mono_first)
            continue;  // its frames are too short to hold all the false headers
        SCOPED_TRACE(s.what);
        const std::vector<uint8_t> &clean = s.bytes;
        Decoded whole = decode_image(clean, mpa_convert_float);
        double loudest = 0;
        for (double v : from_f32(whole.pcm, 1.0 / 32768.0))
            loudest = std::max(loudest, std::fabs(v));
        std::vector<uint8_t> damaged = with_false_syncs(clean, 10);
        ASSERT_FALSE(damaged.empty());
        Decoded ours = decode_image(damaged, mpa_convert_float);
        EXPECT_EQ(ours.frames, whole.frames - 1) << "the damaged frame alone is lost";
        double worst = 0;
        for (double v : from_f32(ours.pcm, 1.0 / 32768.0))
            worst = std::max(worst, std::fabs(v));
        EXPECT_LE(worst, loudest * 1.01) << "a sample beyond the signal's range";
        EXPECT_LT(loudest, 1.0);
    }
}

TEST(MpaChannelChange, EachFrameMustMatchTheStreamsHeader)
{
    // A stream of MPEG-1 Layer III, 44.1 kHz, 128 kbit/s joint stereo.
    MpaFrameHeader stream;
    int32_t bitrate;
    const uint8_t first[4] = {0xFF, 0xFB, 0x90, 0x64};
    ASSERT_EQ(mpa_parse_header(first, 4, &stream, &bitrate), 417);
    struct Case {
        uint8_t b[4];
        int32_t bytes;
        const char *what;
    } cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, 417, "the same header"},
        {{0xFF, 0xFA, 0x92, 0xC4}, 417, "with a CRC, padding and one channel"},
        {{0xFF, 0xFB, 0x50, 0xC4}, 208, "another bit rate"},
        {{0xFF, 0xFB, 0x94, 0x64}, 0, "48 kHz"},
        {{0xFF, 0xFB, 0x9C, 0x64}, 0, "the reserved rate"},
        {{0xFF, 0xFD, 0x90, 0x64}, 0, "Layer II"},
        {{0xFF, 0xF3, 0x90, 0x64}, 0, "MPEG-2"},
        {{0xFF, 0xE3, 0x90, 0x64}, 0, "MPEG-2.5"},
        {{0xFF, 0xFB, 0x00, 0x64}, 0, "free format"},
        {{0xFF, 0xFB, 0xF0, 0x64}, 0, "bit-rate index 15"},
        {{0xFE, 0xFB, 0x90, 0x64}, 0, "no sync"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mpa_stream_frame_bytes(&stream, 417, c.b, 4), c.bytes) << c.what;
    // A free-format stream takes its own size and nothing else; MPEG-1 Layer II
    // refuses bit rates that its channel count does not allow.
    MpaFrameHeader free_stream = stream;
    free_stream.bitrate_index = 0;
    const uint8_t free_frame[4] = {0xFF, 0xFB, 0x00, 0x64};
    EXPECT_EQ(mpa_stream_frame_bytes(&free_stream, 650, free_frame, 4), 650);
    EXPECT_EQ(mpa_stream_frame_bytes(&free_stream, 650, first, 4), 0);
    const uint8_t layer2[4] = {0xFF, 0xFD, 0xA0, 0x04};
    ASSERT_EQ(mpa_parse_header(layer2, 4, &stream, &bitrate), 626);
    const uint8_t layer2_mono_224[4] = {0xFF, 0xFD, 0xB0, 0xC4}, layer2_stereo_32[4] = {0xFF, 0xFD, 0x10, 0x04};
    EXPECT_EQ(mpa_stream_frame_bytes(&stream, 626, layer2_mono_224, 4), 0);
    EXPECT_EQ(mpa_stream_frame_bytes(&stream, 626, layer2_stereo_32, 4), 0);
    EXPECT_EQ(mpa_stream_frame_bytes(&stream, 626, layer2, 3), 0) << "fewer than four bytes";
}
