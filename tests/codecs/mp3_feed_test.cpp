// Fed streams driven by polls: blocks of every size merged into what the track
// decodes from a whole image, tags between fed files, data that runs short, the
// drain at the end, and the offsets a seek asks to go on feeding from.
//
// The library's audio streams need a sound card and its timers a display, so this
// program stands in for them with functions of the same names: a stream always has
// a free buffer, and each buffer handed back is kept for the test.
#include "codecs/mp3_feed.h"
#include "mpa_test_support.h"
#include "support/support.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <memory>

using namespace mpatest;

namespace {

std::vector<std::vector<uint8_t>> handed;  // the buffers handed back since the last clear

struct FakeStream {
    AUDIOSTREAM stream;
    SAMPLE sample;
    std::vector<uint8_t> data;
};

}  // namespace

AUDIOSTREAM *play_audio_stream(int len, int bits, int stereo, int freq, int, int)
{
    FakeStream *s = new FakeStream();
    s->data.assign(static_cast<size_t>(len) * (stereo ? 2 : 1) * (bits / 8), 0);
    s->sample.bits = bits;
    s->sample.stereo = stereo;
    s->sample.freq = freq;
    s->sample.len = static_cast<unsigned long>(len);
    s->sample.data = s->data.data();
    s->stream.samp = &s->sample;
    s->stream.len = len;
    return &s->stream;
}

void stop_audio_stream(AUDIOSTREAM *stream) { delete reinterpret_cast<FakeStream *>(stream); }
void *get_audio_stream_buffer(AUDIOSTREAM *stream) { return stream->samp->data; }

void free_audio_stream_buffer(AUDIOSTREAM *stream)
{
    FakeStream *s = reinterpret_cast<FakeStream *>(stream);
    handed.push_back(s->data);
}

void adjust_sample(const SAMPLE *, int, int, int, int) {}

int install_param_int(void (*)(void *), void *, long) { return 0; }

void remove_param_int(void (*)(void *), void *) {}

namespace {

const TrackStreams &fixture()
{
    vektest::install_headless_allegro();
    return track_streams();
}

#define NEED_FIXTURE()                                                                                             \
    if (!fixture().ok)                                                                                             \
    GTEST_SKIP() << "ffmpeg and lame are needed to make the test streams"

struct FeedDeleter {
    void operator()(Mp3Feed *f) const { mp3_feed_destroy(f); }
};
using FeedPtr = std::unique_ptr<Mp3Feed, FeedDeleter>;

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The decoded bytes of a whole image as the track converts it: unsigned.
std::vector<uint8_t> track_sample(const std::vector<uint8_t> &image, int32_t reduction = 0, int32_t convert = 0)
{
    Mp3Track *t = mp3_track_create_ex(image.data(), static_cast<int32_t>(image.size()), reduction, convert);
    if (!t)
        return {};
    SAMPLE *s = mp3_track_to_sample(t);
    std::vector<uint8_t> v;
    if (s) {
        const uint8_t *data = static_cast<const uint8_t *>(s->data);
        v.assign(data, data + s->len * (s->bits / 8) * (s->stereo ? 2 : 1));
        destroy_sample(s);
    }
    mp3_track_destroy(t);
    return v;
}

// The direct decode of a run of frames, made unsigned as the stream gets it.
std::vector<uint8_t> direct_unsigned(const std::vector<uint8_t> &frames)
{
    std::vector<uint8_t> pcm = decode_image(frames).pcm;
    for (size_t i = 1; i < pcm.size(); i += 2)
        pcm[i] ^= 0x80;
    return pcm;
}

struct Fed {
    std::vector<int> results;              // of every poll
    std::vector<uint8_t> decoded;          // the decoded part of each buffer, one after the other
    std::vector<std::vector<uint8_t>> buffers;
    size_t fed = 0;                        // bytes of the image handed over
};

// Hands the image over in blocks whenever the feed asks for one (all of it, or up
// to stop_at bytes), polling in between until a poll returns other than 0.
void feed_and_poll(Mp3Feed *f, const std::vector<uint8_t> &image, Fed *out, size_t stop_at = SIZE_MAX)
{
    size_t n = static_cast<size_t>(f->block_length);
    for (int polls = 0; polls < 100000; polls++) {
        void *buffer;
        while (out->fed < stop_at && (buffer = mp3_feed_get_buffer(f)) != nullptr) {
            size_t k = std::min(n, image.size() - out->fed);
            std::memcpy(buffer, image.data() + out->fed, k);
            out->fed += k;
            mp3_feed_release_buffer(f, out->fed == image.size() ? static_cast<int32_t>(k) : -1);
        }
        handed.clear();
        int32_t frame = f->current_frame;
        int result = mp3_feed_poll(f);
        out->results.push_back(result);
        if (!handed.empty()) {
            const std::vector<uint8_t> &b = handed.back();
            out->buffers.push_back(b);
            size_t bytes = static_cast<size_t>(f->current_frame - frame) * f->out_bytes_per_frame;
            out->decoded.insert(out->decoded.end(), b.begin(), b.begin() + std::min(bytes, b.size()));
        }
        if (result != 0)
            return;
    }
}

Fed play_fed(const std::vector<uint8_t> &image, int32_t block, int32_t buffer_length, int32_t reduction = 0,
             int32_t convert = 0)
{
    Fed out;
    size_t n = std::min(static_cast<size_t>(block), image.size());
    FeedPtr f(mp3_feed_create(image.data(), static_cast<int32_t>(n), n == image.size() ? -1 : 0, reduction, convert));
    if (!f)
        return out;
    out.fed = n;
    if (mp3_feed_play(f.get(), buffer_length, 255, 128, 1000) != 0)
        return out;
    feed_and_poll(f.get(), image, &out);
    return out;
}

}  // namespace

TEST(Mp3Feed, BlocksOfEverySizeDecodeAsTheWholeImage)
{
    NEED_FIXTURE();
    struct Case {
        const std::vector<uint8_t> *image;
        int32_t block, buffer_length, reduction, convert;
        const char *what;
    } cases[] = {
        {&fixture().cbr44, 7, 4608, 0, 0, "blocks of 7 bytes: many blocks to a frame"},
        {&fixture().cbr44, 100, 4608 * 4, 0, 0, "blocks smaller than a frame, four frames a buffer"},
        {&fixture().cbr44, 417, 4608 * 3 + 100, 0, 0, "blocks of about a frame"},
        {&fixture().cbr44, 4096, 4608 * 2, 0, 0, "blocks of several frames"},
        {&fixture().cbr44, 1 << 20, 4608 * 8, 0, 0, "the whole image as the first block"},
        {&fixture().cbr44, 1000, 1152 * 2, 1, 1, "half rate, downmix"},
        {&fixture().vbr_xing, 333, 4608 * 2, 0, 0, "VBR with its Xing frame"},
        {&fixture().vbr_xing, 5000, 4608 * 5, 0, 0, "VBR, large blocks"},
        {&fixture().layer2, 250, 4608 * 3, 0, 0, "Layer II"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.image->size() % static_cast<size_t>(c.block), 0u) << "the final block should be partial";
        std::vector<uint8_t> whole = track_sample(*c.image, c.reduction, c.convert);
        ASSERT_FALSE(whole.empty());
        Fed fed = play_fed(*c.image, c.block, c.buffer_length, c.reduction, c.convert);
        ASSERT_GE(fed.results.size(), 3u);
        ASSERT_EQ(fed.decoded.size(), whole.size());
        EXPECT_TRUE(fed.decoded == whole);
        // Every poll refilled (0) until the end of the data; then two silent buffers,
        // the second one with the result 1.
        for (size_t i = 0; i + 1 < fed.results.size(); i++)
            ASSERT_EQ(fed.results[i], 0) << "poll " << i;
        EXPECT_EQ(fed.results.back(), 1);
        ASSERT_EQ(fed.buffers.size(), fed.results.size());
        EXPECT_TRUE(unsigned_silence(fed.buffers[fed.buffers.size() - 1]));
        EXPECT_TRUE(unsigned_silence(fed.buffers[fed.buffers.size() - 2]));
        EXPECT_FALSE(unsigned_silence(fed.buffers[fed.buffers.size() - 3]));
    }
}

TEST(Mp3Feed, TagsInTheFedDataAreSkipped)
{
    NEED_FIXTURE();
    // A tag between two fed files whose text holds what looks like a frame header:
    // decoded, it would take the next file's first bytes with it.
    std::vector<uint8_t> tag(128, ' ');
    std::memcpy(tag.data(), "TAG", 3);
    const uint8_t header[4] = {0xFF, 0xFB, 0x90, 0x00};
    std::memcpy(tag.data() + 40, header, 4);
    const std::vector<uint8_t> &a = fixture().cbr44;
    struct Case {
        std::vector<uint8_t> image, frames;
        const char *what;
    } cases[] = {
        {concat(concat(a, tag), a), concat(a, a), "between two files"},
        {concat(a, tag), a, "at the end"},
    };
    for (const Case &c : cases) {
        for (int32_t block : {100, 4000}) {
            SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(block));
            Fed fed = play_fed(c.image, block, 4608 * 2);
            ASSERT_FALSE(fed.results.empty());
            EXPECT_EQ(fed.results.back(), 1);
            EXPECT_TRUE(fed.decoded == direct_unsigned(c.frames));
        }
    }
}

TEST(Mp3Feed, DataThatRunsShortStopsWithMinusThreeAndGoesOnWhenFed)
{
    NEED_FIXTURE();
    const std::vector<uint8_t> &image = fixture().cbr44;
    std::vector<uint8_t> whole = track_sample(image);
    for (int32_t block : {100, 3000}) {
        SCOPED_TRACE(block);
        FeedPtr f(mp3_feed_create(image.data(), block, 0, 0, 0));
        ASSERT_TRUE(f);
        ASSERT_EQ(mp3_feed_play(f.get(), 4608 * 2, 255, 128, 1000), 0);
        Fed fed;
        fed.fed = static_cast<size_t>(block);
        // The user stops feeding half way: the poll that runs out reports -3 and stops.
        feed_and_poll(f.get(), image, &fed, image.size() / 2);
        EXPECT_EQ(fed.results.back(), -3);
        EXPECT_EQ(mp3_feed_poll(f.get()), -1) << "stopped";
        size_t first_part = fed.decoded.size();
        EXPECT_GT(first_part, 0u);
        // Fed again and played again, it goes on from the frame that was not all there.
        ASSERT_EQ(mp3_feed_play(f.get(), 4608 * 2, 255, 128, 1000), 0);
        feed_and_poll(f.get(), image, &fed);
        EXPECT_EQ(fed.results.back(), 1);
        ASSERT_EQ(fed.decoded.size(), whole.size());
        EXPECT_TRUE(fed.decoded == whole);
    }
}

TEST(Mp3Feed, DamagedDataResynchronisesOrStops)
{
    NEED_FIXTURE();
    const std::vector<uint8_t> &frames = fixture().cbr48;
    auto with_garbage = [&](size_t bytes) {
        std::vector<uint8_t> v(frames.begin(), frames.begin() + 20 * 384);
        v.insert(v.begin() + 5 * 384, bytes, 0);
        return v;
    };
    struct Case {
        std::vector<uint8_t> image;
        int last_result;
        const char *what;
    } cases[] = {
        {with_garbage(4 * 384 - 1), 1, "garbage the search gets over"},
        {with_garbage(4 * 384), -2, "garbage longer than four frames"},
        {std::vector<uint8_t>(frames.begin(), frames.end() - 200), 1, "a cut last frame"},
    };
    for (const Case &c : cases) {
        for (int32_t block : {50, 2000}) {
            SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(block));
            Fed fed = play_fed(c.image, block, 4608);
            ASSERT_FALSE(fed.results.empty());
            EXPECT_EQ(fed.results.back(), c.last_result);
            if (c.last_result == 1)
                EXPECT_TRUE(fed.decoded == track_sample(c.image));
            else
                EXPECT_EQ(fed.decoded.size(), 5u * 4608) << "five frames, then the search fails";
        }
    }
}

TEST(Mp3Feed, CreationFindsTheFirstFrameAnywhereInTheBlock)
{
    NEED_FIXTURE();
    std::vector<uint8_t> junk_first = concat(std::vector<uint8_t>(37, 0), fixture().cbr44);
    FeedPtr f(mp3_feed_create(junk_first.data(), 2000, 0, 0, 0));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->first_frame_offset, 37);
    EXPECT_EQ(f->frame_count, -1) << "no Xing header: the length is not known";
    EXPECT_EQ(f->frame_bytes, 417);
    EXPECT_NE(mp3_feed_get_buffer(f.get()), nullptr) << "a second block is wanted";
    Fed fed;
    fed.fed = 2000;
    ASSERT_EQ(mp3_feed_play(f.get(), 4608, 255, 128, 1000), 0);
    feed_and_poll(f.get(), junk_first, &fed);
    EXPECT_EQ(fed.results.back(), 1);
    EXPECT_TRUE(fed.decoded == track_sample(fixture().cbr44));

    // One block that is all the data: nothing more is asked for, and a block handed
    // back anyway changes nothing.
    FeedPtr all(mp3_feed_create(fixture().cbr44.data(), static_cast<int32_t>(fixture().cbr44.size()), -1, 0, 0));
    ASSERT_TRUE(all);
    EXPECT_EQ(mp3_feed_get_buffer(all.get()), nullptr);
    int32_t held = all->held;
    mp3_feed_release_buffer(all.get(), -1);
    EXPECT_EQ(all->held, held);

    std::vector<uint8_t> no_frame(5000, 0x55);
    EXPECT_EQ(mp3_feed_create(no_frame.data(), 5000, 0, 0, 0), nullptr);
    EXPECT_EQ(mp3_feed_create(nullptr, 5000, 0, 0, 0), nullptr);
    EXPECT_EQ(mp3_feed_create(fixture().cbr44.data(), 0, 0, 0, 0), nullptr);
    mp3_feed_destroy(nullptr);
    // A buffer shorter than one frame's output does not play.
    EXPECT_EQ(mp3_feed_play(all.get(), 4607, 255, 128, 1000), -1);
}

TEST(Mp3Feed, SeeksNameWhereToGoOnFeeding)
{
    NEED_FIXTURE();
    // Without a Xing header: frame x frame bytes, from where the first frame stood.
    std::vector<uint8_t> junk_first = concat(std::vector<uint8_t>(37, 0), fixture().cbr44);
    int32_t total = static_cast<int32_t>(junk_first.size());
    FeedPtr f(mp3_feed_create(junk_first.data(), 4096, 0, 0, 0));
    ASSERT_TRUE(f);
    int32_t frames = (total - 37) / 417;
    EXPECT_EQ(mp3_feed_seek_frame(f.get(), 0, total), 37);
    EXPECT_EQ(mp3_feed_seek_frame(f.get(), 10, total), 37 + 10 * 417);
    EXPECT_EQ(mp3_feed_seek_frame(f.get(), frames - 1, total), 37 + (frames - 1) * 417);
    EXPECT_EQ(mp3_feed_seek_frame(f.get(), frames, total), -1);
    EXPECT_EQ(mp3_feed_seek_frame(f.get(), -1, total), -1);
    EXPECT_EQ(mp3_feed_seek_ms(f.get(), 1000, total), 37 + 38 * 417);  // 26 ms a frame
    EXPECT_EQ(mp3_feed_seek_secs(f.get(), 1, total), 37 + 38 * 417);
    EXPECT_EQ(f->read_offset, 37) << "nothing moved";

    // With a Xing table of contents: the track's lookup over the same data.
    const std::vector<uint8_t> &vbr = fixture().vbr_xing;
    FeedPtr v(mp3_feed_create(vbr.data(), 4096, 0, 0, 0));
    ASSERT_TRUE(v);
    Mp3Track *t = mp3_track_create(vbr.data(), static_cast<int32_t>(vbr.size()));
    ASSERT_NE(t, nullptr);
    ASSERT_NE(v->xing, nullptr);
    ASSERT_EQ(v->xing->flags & 5, 5);
    EXPECT_EQ(v->frame_count, t->frame_count);
    int32_t length = static_cast<int32_t>(vbr.size());
    int32_t previous = -1;
    for (int32_t frame = 0; frame < v->frame_count; frame += 7) {
        int32_t at = mp3_feed_seek_frame(v.get(), frame, length);
        EXPECT_EQ(at, xing_toc_byte_offset(t, frame)) << frame;
        EXPECT_GE(at, previous);
        EXPECT_LE(at, length);
        previous = at;
    }
    EXPECT_GT(previous, length / 2);
    EXPECT_EQ(mp3_feed_seek_frame(v.get(), v->frame_count, length), -1);
    mp3_track_destroy(t);
}

TEST(Mp3Feed, JoinedAndDamagedStreamsPlayThroughAsTrackAndFeed)
{
    NEED_FIXTURE();
    if (joined_streams().empty())
        GTEST_SKIP() << "twolame is needed to make the joined streams";
    struct Case {
        std::string what;
        std::vector<uint8_t> image;
        int32_t frames;
    };
    std::vector<Case> cases;
    for (const JoinedStream &s : joined_streams()) {
        cases.push_back({s.what, s.bytes, s.frames()});
        if (!s.mono_first)
            cases.push_back({std::string(s.what) + ", a frame damaged", with_false_syncs(s.bytes, 10), s.frames() - 1});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Mp3Track *t = mp3_track_create(c.image.data(), static_cast<int32_t>(c.image.size()));
        ASSERT_NE(t, nullptr);
        int32_t out_bytes = t->out_bytes_per_frame;
        // Converted whole: every frame in the first frame's layout, as decoded directly.
        std::vector<uint8_t> whole = track_sample(c.image);
        EXPECT_EQ(whole.size(), static_cast<size_t>(c.frames) * out_bytes);
        EXPECT_TRUE(whole == direct_unsigned(c.image));
        // Streamed, four frames a buffer, to the end of the data: the buffers hold it
        // all, then silence.
        ASSERT_EQ(mp3_track_play(t, 4 * out_bytes, 255, 128, 1000, 0), 0);
        handed.clear();
        int result = 0;
        for (int polls = 0; polls < 10000 && result == 0; polls++)
            result = mp3_track_poll(t);
        EXPECT_EQ(result, 1);
        std::vector<uint8_t> streamed;
        for (const std::vector<uint8_t> &b : handed)
            streamed.insert(streamed.end(), b.begin(), b.end());
        ASSERT_GE(streamed.size(), whole.size());
        EXPECT_TRUE(std::equal(whole.begin(), whole.end(), streamed.begin()));
        EXPECT_TRUE(unsigned_silence(std::vector<uint8_t>(streamed.begin() + whole.size(), streamed.end())));
        mp3_track_destroy(t);
        // Fed in blocks smaller than a frame and larger than several.
        for (int32_t block : {300, 5000}) {
            Fed fed = play_fed(c.image, block, 4 * out_bytes);
            ASSERT_FALSE(fed.results.empty());
            EXPECT_EQ(fed.results.back(), 1);
            EXPECT_TRUE(fed.decoded == whole) << "blocks of " << block;
        }
    }
}
