// Damaged data and decoder-state properties: cut and garbled streams must decode
// or be refused without reading outside the bytes given (run under the
// sanitizers), and a state must behave the same wherever it lives.
#include "codecs/mpa_decoder.h"
#include "mpa_test_support.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>

using namespace mpatest;

namespace {

struct Streams {
    std::vector<uint8_t> mp3, mp3_lsf, mp2;
    bool ok = false;
};

// Three short streams made once per run: joint-stereo Layer III, MPEG-2 Layer III
// and Layer II.
const Streams &streams()
{
    static Streams s;
    static bool made = false;
    if (made)
        return s;
    made = true;
    if (!have_tool("ffmpeg") || !have_tool("lame"))
        return s;
    static vektest::TempDir dir;
    std::string wav = dir / "s.wav", lsf = dir / "l.wav";
    if (!run("ffmpeg -v error -y -f lavfi -i anoisesrc=c=pink:r=44100:a=0.3:d=2:seed=9 -ac 2 -af lowpass=f=14000 '" +
             wav + "'") ||
        !run("ffmpeg -v error -y -i '" + wav + "' -ar 22050 -af lowpass=f=9000 '" + lsf + "'") ||
        !run("lame --quiet -t -b 128 '" + wav + "' '" + dir / "a.mp3" + "'") ||
        !run("lame --quiet -t -b 64 '" + lsf + "' '" + dir / "b.mp3" + "'") ||
        !run("ffmpeg -v error -y -i '" + wav + "' -c:a mp2 -b:a 192k '" + dir / "c.mp2" + "'"))
        return s;
    s.mp3 = to_bytes(vektest::read_file(dir / "a.mp3"));
    s.mp3_lsf = to_bytes(vektest::read_file(dir / "b.mp3"));
    s.mp2 = to_bytes(vektest::read_file(dir / "c.mp2"));
    s.ok = !s.mp3.empty() && !s.mp3_lsf.empty() && !s.mp2.empty();
    return s;
}

#define NEED_STREAMS()                                                                                             \
    if (!streams().ok)                                                                                             \
    GTEST_SKIP() << "ffmpeg and lame are needed to make the test streams"

// A heap buffer of exactly the given bytes, so that a read past them is caught.
struct ExactBuffer {
    std::unique_ptr<uint8_t[]> bytes;
    int32_t length;
    ExactBuffer(const uint8_t *data, size_t n) : bytes(new uint8_t[n ? n : 1]), length(static_cast<int32_t>(n))
    {
        if (n)
            std::memcpy(bytes.get(), data, n);
    }
};

// Decodes from an exact buffer; returns the frames decoded.
int decode_exact(const std::vector<uint8_t> &data, size_t cut, int32_t convert = 0)
{
    ExactBuffer b(data.data(), cut);
    std::vector<uint8_t> copy(b.bytes.get(), b.bytes.get() + b.length);
    Decoded d = decode_image(copy, convert);
    // And frame by frame straight on the exact buffer.
    MpaFrameHeader h;
    int32_t bitrate, offset;
    int32_t fb = mpa_find_frame(b.bytes.get(), b.length, &h, &bitrate, &offset);
    if (fb <= 0)
        return d.frames;
    static MpaDecoder state;
    mpa_decoder_reset(&state, 1);
    if (mpa_decoder_configure(&state, &h, fb, 0, 0, convert, 24000)) {
        std::vector<uint8_t> out(state.output_bytes);
        int32_t position = offset;
        while (position < b.length) {
            MpaDecodeResult r = mpa_decode_frame(&state, b.bytes.get() + position, b.length - position, out.data());
            position += r.consumed > 0 ? r.consumed : 1;
        }
    }
    mpa_decoder_free(&state);
    return d.frames;
}

}  // namespace

TEST(MpaRobustness, StreamsCutAtEveryByteOfTheLastFrames)
{
    NEED_STREAMS();
    for (const std::vector<uint8_t> *s : {&streams().mp3, &streams().mp3_lsf, &streams().mp2}) {
        // The last dozen frames, from a frame start (no reservoir: they decode to
        // silence at first, which is fine here).
        MpaFrameHeader h;
        int32_t bitrate, offset;
        int32_t fb = mpa_parse_header(s->data(), 4, &h, &bitrate);
        ASSERT_GT(fb, 0);
        size_t from = s->size() - 12 * (fb + 1);
        ASSERT_GT(mpa_find_frame(s->data() + from, 2000, &h, &bitrate, &offset), 0);
        std::vector<uint8_t> tail(s->begin() + from + offset, s->end());
        int whole = decode_image(tail).frames;
        ASSERT_GE(whole, 10);
        size_t span = 3 * (fb + 1);
        for (size_t cut = tail.size() - span; cut <= tail.size(); cut++) {
            int frames = decode_exact(tail, cut);
            ASSERT_LE(frames, whole);
            ASSERT_GE(frames, whole - 4);
        }
        // Tiny buffers: a header alone, a few bytes, nothing.
        for (size_t cut : {0, 1, 3, 4, 5, 40})
            decode_exact(*s, cut);
    }
}

TEST(MpaRobustness, GarbageAndBitFlipsDecodeOrAreRefused)
{
    NEED_STREAMS();
    std::mt19937 random(1234);
    for (const std::vector<uint8_t> *s : {&streams().mp3, &streams().mp3_lsf, &streams().mp2}) {
        int whole = decode_image(*s).frames;
        // Zeros and random bytes in the middle: decoding resumes after them.
        std::vector<uint8_t> zeros = *s, noise = *s;
        zeros.insert(zeros.begin() + zeros.size() / 2, 3000, 0);
        std::vector<uint8_t> junk(3000);
        for (uint8_t &b : junk)
            b = static_cast<uint8_t>(random());
        noise.insert(noise.begin() + noise.size() / 2, junk.begin(), junk.end());
        EXPECT_GE(decode_exact(zeros, zeros.size()), whole - 2);
        EXPECT_GE(decode_exact(noise, noise.size()), whole / 2);
        // Every bit of the first 48 bytes of a frame in the middle flipped in turn
        // (header, side information and the start of the main data).
        size_t frame_start = 0;
        MpaFrameHeader h;
        int32_t bitrate, offset;
        mpa_find_frame(s->data() + s->size() / 2, 2000, &h, &bitrate, &offset);
        frame_start = s->size() / 2 + offset;
        for (int bit = 0; bit < 48 * 8; bit++) {
            std::vector<uint8_t> flipped = *s;
            flipped[frame_start + bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
            decode_exact(flipped, flipped.size(), bit % 3 == 0 ? mpa_convert_8bit : 0);
        }
        // Whole files of random bytes.
        for (int n = 0; n < 20; n++) {
            std::vector<uint8_t> r(5000);
            for (uint8_t &b : r)
                b = static_cast<uint8_t>(random());
            r[0] = 0xFF, r[1] = (*s)[1], r[2] = (*s)[2], r[3] = static_cast<uint8_t>(random());
            decode_exact(r, r.size());
        }
    }
}

TEST(MpaRobustness, BigValuesAbove288RefuseTheFrame)
{
    NEED_STREAMS();
    // MPEG-1 stereo without CRC: big_values of granule 0, channel 0 sits at bits
    // 64-72 of the frame (after the header, main_data_begin, private bits, scfsi and
    // part2_3_length).
    std::vector<uint8_t> s = streams().mp3;
    static MpaDecoder state;
    MpaFrameHeader h;
    int32_t bitrate;
    int32_t fb = mpa_parse_header(s.data(), static_cast<int32_t>(s.size()), &h, &bitrate);
    ASSERT_GT(fb, 0);
    mpa_decoder_reset(&state, 1);
    ASSERT_EQ(mpa_decoder_configure(&state, &h, fb, 0, 0, 0, 24000), 1);
    uint32_t value = 289;
    for (int i = 0; i < 9; i++) {
        int bit = 64 + i;
        uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
        if ((value >> (8 - i)) & 1)
            s[bit / 8] |= mask;
        else
            s[bit / 8] &= static_cast<uint8_t>(~mask);
    }
    std::vector<uint8_t> out(state.output_bytes);
    MpaDecodeResult r = mpa_decode_frame(&state, s.data(), static_cast<int32_t>(s.size()), out.data());
    EXPECT_EQ(r.consumed, 0);
    EXPECT_EQ(r.produced, 0);
    mpa_decoder_free(&state);
}

TEST(MpaRobustness, StatesCopyByteForByteAndKeepTheirOwnHistory)
{
    NEED_STREAMS();
    for (const std::vector<uint8_t> *s : {&streams().mp3, &streams().mp3_lsf, &streams().mp2}) {
        MpaFrameHeader h;
        int32_t bitrate;
        int32_t fb = mpa_parse_header(s->data(), static_cast<int32_t>(s->size()), &h, &bitrate);
        static MpaDecoder a, b;
        mpa_decoder_reset(&a, 1);
        ASSERT_EQ(mpa_decoder_configure(&a, &h, fb, 0, 0, 0, 24000), 1);
        // A configured state copied into fresh heap memory decodes the same.
        std::unique_ptr<MpaDecoder> copy(new MpaDecoder);
        std::memcpy(copy.get(), &a, sizeof a);
        std::memcpy(&b, &a, sizeof a);
        std::vector<uint8_t> pa, pc, pb, out(a.output_bytes);
        // Two states decoding the same stream alternately, frame by frame, each as if alone.
        size_t position = 0;
        while (position + 4 <= s->size()) {
            int32_t remaining = static_cast<int32_t>(s->size() - position);
            MpaDecodeResult r = mpa_decode_frame(&a, s->data() + position, remaining, out.data());
            if (r.consumed <= 0 || r.consumed > remaining)
                break;
            pa.insert(pa.end(), out.begin(), out.begin() + r.produced);
            r = mpa_decode_frame(copy.get(), s->data() + position, remaining, out.data());
            pc.insert(pc.end(), out.begin(), out.begin() + r.produced);
            position += r.consumed;
        }
        position = 0;
        while (position + 4 <= s->size()) {
            int32_t remaining = static_cast<int32_t>(s->size() - position);
            MpaDecodeResult r = mpa_decode_frame(&b, s->data() + position, remaining, out.data());
            if (r.consumed <= 0 || r.consumed > remaining)
                break;
            pb.insert(pb.end(), out.begin(), out.begin() + r.produced);
            position += r.consumed;
        }
        EXPECT_EQ(pa, pc);
        EXPECT_EQ(pa, pb);
        EXPECT_EQ(pa, decode_image(*s).pcm);
        mpa_decoder_free(&a);
    }
}

TEST(MpaRobustness, FramesAfterASeekThatReachIntoTheReservoirAreSilent)
{
    NEED_STREAMS();
    const std::vector<uint8_t> &s = streams().mp3;
    // Start at a frame in the middle, as after a seek: its main data begins in
    // earlier frames that this state never saw.
    size_t start = 0;
    int frames = 0;
    while (frames < 40) {
        MpaFrameHeader h;
        int32_t bitrate;
        int32_t fb = mpa_parse_header(s.data() + start, 4, &h, &bitrate);
        ASSERT_GT(fb, 0);
        start += fb + h.padding_bit;
        frames++;
    }
    for (int32_t convert : {0, static_cast<int>(mpa_convert_8bit)}) {
        std::vector<uint8_t> tail(s.begin() + start, s.end());
        MpaFrameHeader h;
        int32_t bitrate;
        int32_t fb = mpa_parse_header(tail.data(), 4, &h, &bitrate);
        static MpaDecoder state;
        mpa_decoder_reset(&state, 1);
        ASSERT_EQ(mpa_decoder_configure(&state, &h, fb, 0, 0, convert, 24000), 1);
        ASSERT_GT(tail[4] << 1 | tail[5] >> 7, 0) << "the chosen frame should use the reservoir";
        std::vector<uint8_t> out(state.output_bytes, 0x55);
        MpaDecodeResult r = mpa_decode_frame(&state, tail.data(), static_cast<int32_t>(tail.size()), out.data());
        ASSERT_EQ(r.produced, state.output_bytes);
        EXPECT_EQ(r.consumed, fb + h.padding_bit);
        uint8_t fill = convert ? 128 : 0;
        for (uint8_t v : out)
            ASSERT_EQ(v, fill);
        // Later frames decode to sound again.
        r = mpa_decode_frame(&state, tail.data() + r.consumed, static_cast<int32_t>(tail.size() - r.consumed),
                             out.data());
        ASSERT_GT(r.consumed, 0);
        mpa_decoder_free(&state);
    }
}

TEST(MpaRobustness, DownmixIsTheAverageOfBothChannels)
{
    NEED_STREAMS();
    for (const std::vector<uint8_t> *s : {&streams().mp3, &streams().mp2}) {
        std::vector<double> both = from_f32(decode_image(*s, mpa_convert_float).pcm, 1.0);
        std::vector<double> down = from_f32(decode_image(*s, mpa_convert_float | mpa_convert_downmix).pcm, 1.0);
        ASSERT_EQ(both.size(), 2 * down.size());
        double worst = 0;
        for (size_t i = 0; i < down.size(); i++)
            worst = std::max(worst, std::fabs(down[i] - (both[2 * i] + both[2 * i + 1]) / 2));
        EXPECT_LT(worst, 0.07) << "in 16-bit steps";
    }
}

TEST(MpaRobustness, LayerOneFramesWithPaddingConsumeFourMoreBytes)
{
    std::string corpus = vektest::corpus_dir() + "/mpeg-audio/l1-fl2.bit";
    if (!vektest::file_exists(corpus))
        GTEST_SKIP() << "the compliance corpus is not at " << corpus;
    std::vector<uint8_t> s = to_bytes(vektest::read_file(corpus));
    MpaFrameHeader h;
    int32_t bitrate;
    int32_t fb = mpa_parse_header(s.data(), 4, &h, &bitrate);
    static MpaDecoder state;
    mpa_decoder_reset(&state, 1);
    ASSERT_EQ(mpa_decoder_configure(&state, &h, fb, 0, 0, 0, 24000), 1);
    std::vector<uint8_t> out(state.output_bytes);
    size_t position = 0;
    int padded = 0;
    while (position + 4 <= s.size()) {
        bool pad = (s[position + 2] & 2) != 0;
        MpaDecodeResult r =
            mpa_decode_frame(&state, s.data() + position, static_cast<int32_t>(s.size() - position), out.data());
        ASSERT_GT(r.consumed, 0);
        ASSERT_EQ(r.consumed, fb + (pad ? 4 : 0));
        padded += pad;
        position += r.consumed;
    }
    EXPECT_GT(padded, 0);
    EXPECT_EQ(position, s.size());
    mpa_decoder_free(&state);
}
