// Streaming through the library's audio streams and timers: refills, drain,
// loop, lost synchronisation, re-initialisation, autopoll, and a fed stream fed
// while its timer refills. The library needs a display for its timers; its ALSA
// driver writes the mixed output to a file here.
#include "codecs/mp3_feed.h"
#include "codecs/mp3_track.h"
#include "mpa_test_support.h"
#include "support/support.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define IGNORE_LEAKS_BEGIN() __lsan_disable()
#define IGNORE_LEAKS_END() __lsan_enable()
#else
#define IGNORE_LEAKS_BEGIN()
#define IGNORE_LEAKS_END()
#endif

using namespace mpatest;

namespace {

vektest::TempDir *home = nullptr;
bool sound_ready = false;
std::vector<uint8_t> stream48;  // Layer III, 48 kHz, 128k: 384-byte frames without padding

class Mp3TrackStream : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (sound_ready || !have_tool("ffmpeg") || !have_tool("lame"))
            return;
        home = new vektest::TempDir;
        // ALSA's file plugin takes the library's output when the default device is routed to it.
        vektest::write_file(*home / ".asoundrc", "pcm.!default { type file; slave.pcm \"null\"; file \"" +
                                                     *home / "out.raw" + "\"; format \"raw\" }\n");
        setenv("HOME", home->path().c_str(), 1);
        if (!make_lame_stream(home->path(), *home / "a.mp3", 48000, 1, "-t -b 128"))
            return;
        stream48 = to_bytes(vektest::read_file(*home / "a.mp3"));
        // The sound driver module keeps a few bytes it never frees and is unloaded
        // before the leak check can name it.
        IGNORE_LEAKS_BEGIN();
        bool started =
            allegro_init() == 0 && install_timer() == 0 && install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) == 0;
        IGNORE_LEAKS_END();
        if (!started)
            return;
        sound_ready = true;
    }
    void SetUp() override
    {
        if (!sound_ready)
            GTEST_SKIP() << "needs a display, sound output, ffmpeg and lame";
    }
};

struct TrackDeleter {
    void operator()(Mp3Track *t) const { mp3_track_destroy(t); }
};
using TrackPtr = std::unique_ptr<Mp3Track, TrackDeleter>;

TrackPtr make_track(const std::vector<uint8_t> &image)
{
    return TrackPtr(mp3_track_create(image.data(), static_cast<int32_t>(image.size())));
}

// Waits until the stream has a free buffer; the next poll fills exactly that one.
uint8_t *wait_for_buffer(Mp3Track *t)
{
    for (int i = 0; i < 3000; i++) {
        AUDIOSTREAM *s = mp3_track_get_audio_stream(t);
        if (!s)
            return nullptr;
        void *b = get_audio_stream_buffer(s);
        if (b)
            return static_cast<uint8_t *>(b);
        rest(1);
    }
    return nullptr;
}

struct Refill {
    int result;
    std::vector<uint8_t> data;
};

// One poll, with the bytes it handed to the library.
Refill refill(Mp3Track *t)
{
    uint8_t *buffer = wait_for_buffer(t);
    Refill r;
    r.result = mp3_track_poll(t);
    // A poll that stopped the track has released the stream and its buffers with it.
    if (buffer && mp3_track_is_playing(t))
        r.data.assign(buffer, buffer + static_cast<size_t>(t->frames_per_buffer) * t->out_bytes_per_frame);
    return r;
}

std::vector<uint8_t> sample_bytes(Mp3Track *t)
{
    SAMPLE *s = mp3_track_to_sample(t);
    if (!s)
        return {};
    std::vector<uint8_t> v(static_cast<uint8_t *>(s->data),
                           static_cast<uint8_t *>(s->data) + s->len * 2 * (t->stereo ? 2 : 1));
    destroy_sample(s);
    return v;
}

// How many 16-bit samples of the mixed output that reached the sound device are
// loud; total gets the output's size in bytes.
size_t loud_output(size_t *total)
{
    std::string out = vektest::read_file(*home / "out.raw");
    *total = out.size();
    size_t loud = 0;
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
        int16_t v = static_cast<int16_t>(static_cast<uint8_t>(out[i]) | (static_cast<uint8_t>(out[i + 1]) << 8));
        loud += v > 500 || v < -500;
    }
    return loud;
}

}  // namespace

TEST_F(Mp3TrackStream, PlayChecksTheBufferAndIgnoresASecondPlay)
{
    TrackPtr t = make_track(stream48);
    ASSERT_TRUE(t);
    EXPECT_EQ(mp3_track_poll(t.get()), -1) << "poll on a stopped track";
    EXPECT_EQ(mp3_track_play(t.get(), 4607, 128, 128, 1000, 0), -1) << "shorter than one frame's output";
    EXPECT_EQ(mp3_track_is_playing(t.get()), 0);
    ASSERT_EQ(mp3_track_play(t.get(), 4608, 128, 128, 1000, 0), 0);
    EXPECT_EQ(t->frames_per_buffer, 1);
    EXPECT_EQ(mp3_track_is_playing(t.get()), -1);
    AUDIOSTREAM *stream = mp3_track_get_audio_stream(t.get());
    ASSERT_NE(stream, nullptr);
    int32_t size = 0;
    EXPECT_EQ(mp3_track_get_output_buffer(t.get(), &size), stream->samp->data);
    EXPECT_EQ(size, 4608);
    EXPECT_EQ(mp3_track_play(t.get(), 9216, 10, 10, 2000, 1), 0);
    EXPECT_EQ(mp3_track_get_audio_stream(t.get()), stream) << "playing again changes nothing";
    EXPECT_EQ(t->frames_per_buffer, 1);
    EXPECT_EQ(mp3_track_is_looping(t.get()), 0);
    mp3_track_set_loop(t.get(), -1);
    EXPECT_EQ(mp3_track_is_looping(t.get()), -1);
    mp3_track_adjust(t.get(), 100, 128, 1000, 0);
    EXPECT_EQ(mp3_track_is_looping(t.get()), 0);
    ASSERT_EQ(refill(t.get()).result, 0);
    ASSERT_EQ(refill(t.get()).result, 0);
    EXPECT_EQ(mp3_track_get_frame(t.get()), 2);
    mp3_track_stop(t.get());
    EXPECT_EQ(mp3_track_is_playing(t.get()), 0);
    EXPECT_EQ(mp3_track_get_frame(t.get()), 2) << "stop keeps the read position";
    mp3_track_stop(t.get());
    ASSERT_EQ(mp3_track_play_normal(t.get(), 4608, 128, 128), 0);
    ASSERT_EQ(refill(t.get()).result, 0);
    EXPECT_EQ(mp3_track_get_frame(t.get()), 3) << "play after stop resumes";
}

TEST_F(Mp3TrackStream, StreamedBuffersEqualTheSampleThenTwoSilentBuffers)
{
    TrackPtr t = make_track(stream48);
    ASSERT_TRUE(t);
    std::vector<uint8_t> whole = sample_bytes(t.get());
    ASSERT_FALSE(whole.empty());
    ASSERT_EQ(mp3_track_play(t.get(), 4608 * 4, 255, 128, 1000, 0), 0);
    std::vector<Refill> refills;
    for (int i = 0; i < 200; i++) {
        refills.push_back(refill(t.get()));
        if (refills.back().result != 0)
            break;
    }
    ASSERT_GE(refills.size(), 3u);
    EXPECT_EQ(refills.back().result, 1);
    EXPECT_EQ(mp3_track_is_playing(t.get()), 0);
    EXPECT_EQ(mp3_track_get_frame(t.get()), 0) << "the end rewinds";
    // The last two buffers are the drain: silent (the very last one is gone with the
    // stream once the track has stopped).
    EXPECT_TRUE(refills[refills.size() - 1].data.empty());
    ASSERT_FALSE(refills[refills.size() - 2].data.empty());
    ASSERT_TRUE(unsigned_silence(refills[refills.size() - 2].data));
    ASSERT_FALSE(unsigned_silence(refills[refills.size() - 3].data));
    std::vector<uint8_t> streamed;
    for (size_t i = 0; i + 2 < refills.size(); i++)
        streamed.insert(streamed.end(), refills[i].data.begin(), refills[i].data.end());
    ASSERT_GE(streamed.size(), whole.size());
    size_t first_difference = 0;
    while (first_difference < whole.size() && whole[first_difference] == streamed[first_difference])
        first_difference++;
    EXPECT_EQ(first_difference, whole.size()) << "of " << whole.size() << " bytes";
    EXPECT_TRUE(unsigned_silence(std::vector<uint8_t>(streamed.begin() + whole.size(), streamed.end())))
        << "the rest of the last data buffer stays silent";
}

TEST_F(Mp3TrackStream, LoopingPlaysOneSilentBufferThenStartsAgain)
{
    // Ten frames, one per buffer.
    std::vector<uint8_t> short_track(stream48.begin(), stream48.begin() + 10 * 384);
    TrackPtr t = make_track(short_track);
    ASSERT_TRUE(t);
    ASSERT_EQ(mp3_track_play(t.get(), 4608, 128, 128, 1000, -1), 0);
    std::vector<Refill> r;
    for (int i = 0; i < 23; i++)
        r.push_back(refill(t.get()));
    for (const Refill &x : r)
        ASSERT_EQ(x.result, 0);
    EXPECT_TRUE(unsigned_silence(r[10].data));
    EXPECT_FALSE(unsigned_silence(r[11].data));
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(r[11 + i].data, r[i].data) << "frame " << i << " of the second pass";
    EXPECT_EQ(mp3_track_is_playing(t.get()), -1);
}

TEST_F(Mp3TrackStream, GarbageLongerThanFourFramesLosesSynchronisation)
{
    for (int garbage : {4 * 384 - 1, 4 * 384}) {
        SCOPED_TRACE(garbage);
        std::vector<uint8_t> image(stream48.begin(), stream48.begin() + 20 * 384);
        image.insert(image.begin() + 5 * 384, static_cast<size_t>(garbage), 0);
        TrackPtr t = make_track(image);
        ASSERT_TRUE(t);
        ASSERT_EQ(mp3_track_play(t.get(), 4608, 128, 128, 1000, 0), 0);
        int last = 0, polls = 0;
        while (polls++ < 60) {
            last = refill(t.get()).result;
            if (last != 0)
                break;
        }
        if (garbage == 4 * 384 - 1) {
            EXPECT_EQ(last, 1) << "the stream resynchronises and plays to its end";
        } else {
            EXPECT_EQ(last, -2);
            EXPECT_EQ(polls, 6) << "five frames, then the search fails";
            EXPECT_EQ(mp3_track_is_playing(t.get()), 0);
            EXPECT_EQ(mp3_track_get_frame(t.get()), 0) << "rewound";
        }
    }
}

TEST_F(Mp3TrackStream, RefusedReinitialisationStopsTheTrack)
{
    TrackPtr t = make_track(stream48);
    ASSERT_TRUE(t);
    ASSERT_EQ(mp3_track_play(t.get(), 4608, 128, 128, 1000, 0), 0);
    ASSERT_EQ(refill(t.get()).result, 0);
    mp3_track_seek_frame(t.get(), 10);
    t->first_header.layer_code = 0;  // the header the decoder is re-initialised from is refused
    EXPECT_EQ(refill(t.get()).result, -4);
    EXPECT_EQ(mp3_track_is_playing(t.get()), 0);
    EXPECT_EQ(mp3_track_get_frame(t.get()), 0);
    EXPECT_EQ(mp3_track_to_sample(t.get()), nullptr);
}

TEST_F(Mp3TrackStream, AutopollPlaysToTheEndOnTheTimerThread)
{
    std::vector<uint8_t> short_track(stream48.begin(), stream48.begin() + 40 * 384);
    for (bool before : {true, false}) {
        SCOPED_TRACE(before ? "autopoll before play" : "autopoll while playing");
        TrackPtr t = make_track(short_track);
        ASSERT_TRUE(t);
        if (before)
            mp3_track_start_autopoll(t.get(), 5);
        ASSERT_EQ(mp3_track_play(t.get(), 4608 * 2, 255, 128, 1000, 0), 0);
        if (!before)
            mp3_track_start_autopoll(t.get(), 5);
        // The timer refills and, at the end, stops the track from inside its own callback.
        for (int i = 0; i < 5000 && mp3_track_is_playing(t.get()); i++)
            rest(1);
        EXPECT_EQ(mp3_track_is_playing(t.get()), 0);
        EXPECT_EQ(mp3_track_get_frame(t.get()), 0);
        mp3_track_stop_autopoll(t.get());
        // Stopping while the timer runs: autopoll first, then stop.
        mp3_track_start_autopoll(t.get(), 5);
        ASSERT_EQ(mp3_track_play(t.get(), 4608 * 2, 255, 128, 1000, -1), 0);
        rest(50);
        mp3_track_stop_autopoll(t.get());
        mp3_track_stop(t.get());
        EXPECT_EQ(mp3_track_is_playing(t.get()), 0);
    }
    // The mixed output reached the sound device.
    size_t total = 0;
    EXPECT_GT(loud_output(&total), 1000u);
    EXPECT_GT(total, 10000u);
}

TEST_F(Mp3TrackStream, FedStreamPlaysOnTheTimerWhileThisThreadFeedsIt)
{
    // Blocks smaller than a frame, handed over here while the timer refills.
    const std::vector<uint8_t> &image = stream48;
    const size_t block = 300;
    Mp3Feed *f = mp3_feed_create(image.data(), static_cast<int32_t>(block), 0, 0, 0);
    ASSERT_NE(f, nullptr);
    mp3_feed_start_autopoll(f, 5);
    ASSERT_EQ(mp3_feed_play(f, 4608 * 2, 255, 128, 1000), 0);
    size_t fed = block;
    for (int i = 0; i < 20000 && f->audio_stream.load(); i++) {
        void *buffer = mp3_feed_get_buffer(f);
        if (!buffer) {
            rest(1);
            continue;
        }
        size_t k = std::min(block, image.size() - fed);
        std::memcpy(buffer, image.data() + fed, k);
        fed += k;
        mp3_feed_release_buffer(f, fed == image.size() ? static_cast<int32_t>(k) : -1);
    }
    // The timer played it to its end and stopped it: every frame decoded, none short.
    EXPECT_EQ(f->audio_stream.load(), nullptr);
    mp3_feed_stop_autopoll(f);  // waits for a refill still running
    EXPECT_EQ(fed, image.size());
    EXPECT_EQ(f->read_offset, f->held);
    EXPECT_EQ(f->current_frame, decode_image(image).frames);
    mp3_feed_destroy(f);
    size_t total = 0;
    EXPECT_GT(loud_output(&total), 1000u);
}
