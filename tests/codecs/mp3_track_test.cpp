// Track creation (tags, Xing), timing, seeks and the conversion to a sample; none
// of this needs the library's timers or audio streams.
#include "codecs/mp3_track.h"
#include "codecs/mp3_feed.h"
#include "mpa_test_support.h"
#include "support/support.h"

#include <allegro.h>
#include <gtest/gtest.h>

using namespace mpatest;

namespace {

// Each test checks ok through NEED_FIXTURE before it reads a stream from here. The streams are
// const, so tests build altered images from copies.
const TrackStreams &fixture() { return track_streams(); }

// Belongs directly in a TEST body, before any stream is used: GTEST_SKIP returns from the function
// it stands in, which a helper with a return value could not do.
#define NEED_FIXTURE()                                                                                             \
    if (!fixture().ok)                                                                                             \
    GTEST_SKIP() << "ffmpeg and lame are needed to make the test streams"

// The size field holds body in four groups of 7 bits and leaves out the header and footer: 1000 is
// stored as 0, 0, 7, 104 (7 x 128 + 104). The whole tag is then 1010 bytes, or 1020 with a footer.
// body must stay below 2^28.
std::vector<uint8_t> id3v2(int body, bool footer)
{
    std::vector<uint8_t> t = {'I', 'D', '3', 4, 0, static_cast<uint8_t>(footer ? 0x10 : 0),
                              static_cast<uint8_t>((body >> 21) & 0x7F), static_cast<uint8_t>((body >> 14) & 0x7F),
                              static_cast<uint8_t>((body >> 7) & 0x7F), static_cast<uint8_t>(body & 0x7F)};
    // The body and footer are zeros, so no byte in them can pass for a frame sync, and only the
    // 0x10 flag tells that a footer is there.
    t.resize(10 + body + (footer ? 10 : 0), 0);
    return t;
}

std::vector<uint8_t> id3v1()
{
    std::vector<uint8_t> t(128, ' ');
    t[0] = 'T', t[1] = 'A', t[2] = 'G';
    return t;
}

// Big-endian, as Xing fields are stored: 1234 becomes 0, 0, 4, 210. The vector must already reach
// at + 4 bytes, since nothing grows here.
void put32(std::vector<uint8_t> &v, size_t at, uint32_t x)
{
    v[at] = x >> 24, v[at + 1] = (x >> 16) & 255, v[at + 2] = (x >> 8) & 255, v[at + 3] = x & 255;
}

// A silent first frame holding a Xing header, in front of the given frames.
std::vector<uint8_t> with_xing(const std::vector<uint8_t> &frames, uint32_t flags, uint32_t count,
                               const uint8_t *toc = nullptr)
{
    MpaFrameHeader h;
    int32_t bitrate;
    int32_t size = mpa_parse_header(frames.data(), 4, &h, &bitrate);
    // Room for every field (the caller picks frames large enough to hold them).
    std::vector<uint8_t> first(static_cast<size_t>(std::max(size, 160)), 0);
    // The copied header gives the silent frame the version, layer, rate and channel mode of the
    // stream behind it, so both read as one stream.
    std::memcpy(first.data(), frames.data(), 4);
    // The size from mpa_parse_header leaves padding out. With the bit still set, the next frame
    // would be expected one byte after the place where it really begins.
    first[2] &= static_cast<uint8_t>(~2);  // no padding
    // The Xing header follows the 4 header bytes and the Layer III side information: 32 bytes for
    // MPEG-1 stereo, 17 for MPEG-1 mono or MPEG-2 stereo, 9 for MPEG-2 mono. Mode 3 is mono.
    int offset = h.version_bit ? (h.mode == 3 ? 21 : 36) : (h.mode == 3 ? 13 : 21);
    std::memcpy(first.data() + offset, "Xing", 4);
    put32(first, offset + 4, flags);
    // Fields are packed in flag order and an absent one takes no room, so at moves only past those
    // written. With all four flags at offset 36 they start at byte 44 and end at 156, within the
    // 160 bytes reserved.
    size_t at = offset + 8;
    if (flags & 1)
        put32(first, at, count), at += 4;
    if (flags & 2)
        put32(first, at, static_cast<uint32_t>(frames.size())), at += 4;
    if (flags & 4) {
        // Without a table from the caller the points rise evenly, as at a constant bitrate: entry
        // 50 is 128, half of 256, and entry 99 is 253. A given table must hold 100 entries.
        for (int i = 0; i < 100; i++)
            first[at + i] = toc ? toc[i] : static_cast<uint8_t>(i * 256 / 100);
        at += 100;
    }
    // An arbitrary value that the Xing test looks for again in vbr_scale.
    if (flags & 8)
        put32(first, at, 77);
    // Drops the spare room, so that the first real frame begins exactly where this one's header
    // says it ends.
    first.resize(static_cast<size_t>(size));
    first.insert(first.end(), frames.begin(), frames.end());
    return first;
}

// Takes a by value, so the fixture streams stay unchanged and calls can be nested to put tags at
// both ends.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Frees the track even when an ASSERT leaves the test early.
struct TrackDeleter {
    void operator()(Mp3Track *t) const { mp3_track_destroy(t); }
};
using TrackPtr = std::unique_ptr<Mp3Track, TrackDeleter>;

// The image must outlive the track, which points into it instead of copying it, so callers keep it
// in a named variable or a table. The result is null when no track can be made.
TrackPtr make_track(const std::vector<uint8_t> &image, int32_t reduction = 0, int32_t convert = 0)
{
    return TrackPtr(mp3_track_create_ex(image.data(), static_cast<int32_t>(image.size()), reduction, convert));
}

}  // namespace

TEST(Mp3Track, TagsAreSkippedAndCheckedAgainstTheImage)
{
    NEED_FIXTURE();
    const std::vector<uint8_t> &frames = fixture().cbr48;
    // One expected data_length serves all created cases: whatever surrounds the frames must be cut
    // away, leaving the same n bytes.
    int32_t n = static_cast<int32_t>(frames.size());
    // v2 counts everything skipped at the front, junk included: 300 + 10 tag bytes and 40 sync
    // bytes make 350. v1 is the tag cut from the end. Both are ignored where created is false.
    struct Case {
        std::vector<uint8_t> image;
        bool created;
        int32_t v2, v1;
        const char *what;
    } cases[] = {
        {frames, true, 0, 0, "bare frames"},
        {concat(id3v2(1000, false), frames), true, 1010, 0, "ID3v2: size + 10"},
        {concat(id3v2(1000, true), frames), true, 1020, 0, "ID3v2 with footer: size + 20"},
        {concat(frames, id3v1()), true, 0, 128, "ID3v1 at the end"},
        {concat(concat(id3v2(300, false), frames), id3v1()), true, 310, 128, "both"},
        {concat(std::vector<uint8_t>(5, 0), frames), true, 5, 0, "junk before the first frame: skipped with the front"},
        {concat(concat(id3v2(300, false), std::vector<uint8_t>(40, 0xFF)), frames), true, 350, 0,
         "sync bytes after the tag: skipped with it"},
        {std::vector<uint8_t>(3000, 0xFF), false, 0, 0, "sync bytes and no frame"},
        {id3v2(1000, false), false, 0, 0, "a tag and nothing else"},
        {std::vector<uint8_t>{'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF, 0xFB, 0x94, 0},
         false, 0, 0, "an ID3v2 size beyond the image"},
        {std::vector<uint8_t>(frames.begin(), frames.begin() + 3), false, 0, 0, "three bytes"},
    };
    for (const Case &c : cases) {
        TrackPtr t = make_track(c.image);
        EXPECT_EQ(t != nullptr, c.created) << c.what;
        // A refused image has no fields to check.
        if (!t)
            continue;
        EXPECT_EQ(t->id3v2_size, c.v2) << c.what;
        EXPECT_EQ(t->id3v1_size, c.v1) << c.what;
        EXPECT_EQ(t->data_length, n) << c.what;
        EXPECT_EQ(mp3_track_get_file_size(t.get()), static_cast<int32_t>(c.image.size())) << c.what;
        // Compares addresses, not contents: the data must lie inside the caller's image.
        EXPECT_EQ(t->data_start, c.image.data() + c.v2) << c.what;
    }
    EXPECT_EQ(mp3_track_create(nullptr, 100), nullptr);
    mp3_track_destroy(nullptr);
}

TEST(Mp3Track, FieldsAndTiming)
{
    NEED_FIXTURE();
    TrackPtr t = make_track(fixture().cbr44);
    ASSERT_TRUE(t);
    EXPECT_EQ(mp3_track_get_layer(t.get()), 3);
    EXPECT_EQ(mp3_track_get_bitrate(t.get()), 128000);
    EXPECT_EQ(mp3_track_get_frequency(t.get()), 44100);
    EXPECT_EQ(mp3_track_get_bits(t.get()), 16);
    EXPECT_EQ(mp3_track_is_stereo(t.get()), -1);
    // 144 x 128000 / 44100 is 417.96, cut to 417. The byte and frame expectations below build on
    // this unpadded size.
    EXPECT_EQ(t->frame_bytes, 417);
    // 1152 samples x 2 channels x 2 bytes.
    EXPECT_EQ(t->out_bytes_per_frame, 4608);
    EXPECT_EQ(mp3_track_get_bytes_per_sec(t.get()), 176400);
    EXPECT_EQ(mp3_track_get_ms_per_frame(t.get()), 26);  // 26.12 cut to a whole number
    EXPECT_EQ(mp3_track_get_frame_count(t.get()), t->data_length / 417);
    // Lengths add up the whole 26 ms, not 26.12, so 100 frames count as 2600 ms.
    EXPECT_EQ(mp3_track_get_length_ms(t.get()), 26 * mp3_track_get_frame_count(t.get()));
    EXPECT_EQ(mp3_track_get_length_secs(t.get()), 26 * mp3_track_get_frame_count(t.get()) / 1000);
    EXPECT_EQ(mp3_track_is_playing(t.get()), 0);
    EXPECT_EQ(mp3_track_is_looping(t.get()), 0);
    EXPECT_EQ(mp3_track_get_audio_stream(t.get()), nullptr);
    EXPECT_EQ(mp3_track_get_output_buffer(t.get(), nullptr), nullptr);

    mp3_track_seek_ms(t.get(), 1000);  // frame 1000 / 26 = 38
    EXPECT_EQ(mp3_track_get_frame(t.get()), 38);
    EXPECT_EQ(mp3_track_get_byte_pos(t.get()), 38 * 417);
    // The position uses the exact frame time, unlike the seek: frame 38 lies at 992 ms although
    // 1000 ms was asked for.
    EXPECT_EQ(mp3_track_get_pos_ms(t.get()), static_cast<int32_t>(38 * 1152 / 44100.0 * 1000));
    // A seek leaves the decoder to be restarted before it decodes from the new place.
    EXPECT_EQ(t->needs_reinit, -1);
    mp3_track_seek_secs(t.get(), 1);
    EXPECT_EQ(mp3_track_get_frame(t.get()), 38);
    mp3_track_skip_frames(t.get(), 2);
    EXPECT_EQ(mp3_track_get_frame(t.get()), 40);
    EXPECT_EQ(mp3_track_get_byte_pos(t.get()), 40 * 417);
    mp3_track_skip_frames(t.get(), -1000);  // outside the track: ignored
    EXPECT_EQ(mp3_track_get_frame(t.get()), 40);
    // The frame count is one past the last valid frame number.
    mp3_track_seek_frame(t.get(), mp3_track_get_frame_count(t.get()));  // ignored
    EXPECT_EQ(mp3_track_get_frame(t.get()), 40);
    // 4170 / 417 gives frame 10, so a byte seek moves the frame number as well.
    mp3_track_seek_byte(t.get(), 4170);
    EXPECT_EQ(mp3_track_get_frame(t.get()), 10);
    mp3_track_skip_bytes(t.get(), 417);
    EXPECT_EQ(mp3_track_get_byte_pos(t.get()), 4587);
    mp3_track_seek_byte(t.get(), t->data_length);  // ignored
    EXPECT_EQ(mp3_track_get_byte_pos(t.get()), 4587);
    mp3_track_rewind(t.get());
    EXPECT_EQ(mp3_track_get_frame(t.get()), 0);
    EXPECT_EQ(mp3_track_get_byte_pos(t.get()), 0);
    EXPECT_EQ(mp3_track_reinit(t.get()), 0);

    TrackPtr mono = make_track(fixture().mono);
    ASSERT_TRUE(mono);
    EXPECT_EQ(mp3_track_is_stereo(mono.get()), 0);
    TrackPtr down = make_track(fixture().cbr44, 1, 5);  // any non-zero convert is the downmix
    ASSERT_TRUE(down);
    EXPECT_EQ(down->convert, 1);
    EXPECT_EQ(mp3_track_is_stereo(down.get()), 0);
    EXPECT_EQ(mp3_track_get_frequency(down.get()), 22050);
    // Half rate leaves 576 samples per frame, in one channel of 2 bytes each: 1152.
    EXPECT_EQ(down->out_bytes_per_frame, 1152);
}

TEST(Mp3Track, XingHeaderAtEachOffsetAndTableOfContentsSeeks)
{
    NEED_FIXTURE();
    vektest::TempDir dir;
    std::string d = dir.path();
    // With -t LAME writes no Xing or Info frame of its own, so the one from with_xing is the only
    // one.
    ASSERT_TRUE(make_lame_stream(d, d + "/m1.mp3", 44100, 1, "-t -m m -b 64"));
    ASSERT_TRUE(make_lame_stream(d, d + "/m2s.mp3", 22050, 1, "-t -b 64"));
    ASSERT_TRUE(make_lame_stream(d, d + "/m2m.mp3", 22050, 1, "-t -m m -b 64"));
    // One stream for each case of the offset choice in with_xing: MPEG-1 stereo and mono, then
    // MPEG-2 stereo and mono.
    const std::vector<uint8_t> kinds[] = {fixture().cbr48, to_bytes(vektest::read_file(d + "/m1.mp3")),
                                          to_bytes(vektest::read_file(d + "/m2s.mp3")),
                                          to_bytes(vektest::read_file(d + "/m2m.mp3"))};
    for (const std::vector<uint8_t> &frames : kinds) {
        std::vector<uint8_t> image = with_xing(frames, 1 | 2 | 4 | 8, 1234);
        TrackPtr t = make_track(image);
        ASSERT_TRUE(t);
        ASSERT_NE(t->xing, nullptr);
        EXPECT_EQ(t->xing->flags, 15);
        EXPECT_EQ(t->xing->frame_count, 1234);
        EXPECT_EQ(t->xing->vbr_scale, 77);
        EXPECT_EQ(mp3_track_get_frame_count(t.get()), 1234);
        // Without flag 1 the count is the estimate from the first frame.
        std::vector<uint8_t> uncounted = with_xing(frames, 2, 0);
        TrackPtr u = make_track(uncounted);
        ASSERT_TRUE(u);
        ASSERT_NE(u->xing, nullptr);
        EXPECT_EQ(u->xing->vbr_scale, -1);
        EXPECT_EQ(mp3_track_get_frame_count(u.get()), u->data_length / u->frame_bytes);
        // A Xing header without a table gives no offset, whatever the frame.
        EXPECT_EQ(xing_toc_byte_offset(u.get(), 5), -1);
    }
    // Table-of-contents seeks: point i is frame F x toc[i] / 256 at byte i x L / 100,
    // interpolated from the first point at or after the frame.
    uint8_t toc[100];
    for (int i = 0; i < 100; i++)
        toc[i] = static_cast<uint8_t>(i * 2);  // points at frames 0, 7, 15, ... of 1000
    std::vector<uint8_t> image = with_xing(fixture().cbr48, 1 | 4, 1000, toc);
    TrackPtr t = make_track(image);
    ASSERT_TRUE(t);
    // 64 bits wide, so that the products with L below cannot overflow. L includes the Xing frame.
    int64_t L = t->data_length;
    EXPECT_EQ(xing_toc_byte_offset(t.get(), 0), 0);
    // Only frames 0 to 999 of the announced 1000 have an offset.
    EXPECT_EQ(xing_toc_byte_offset(t.get(), -1), -1);
    EXPECT_EQ(xing_toc_byte_offset(t.get(), 1000), -1);
    // Frame 7 is point 1 exactly (1000 x 2 / 256 = 7).
    EXPECT_EQ(xing_toc_byte_offset(t.get(), 7), static_cast<int32_t>(L / 100));
    // Frame 10: first point at or after is 2 (frame 15), next is 3 (frame 23).
    int64_t b2 = 2 * L / 100, b3 = 3 * L / 100;
    // The line through points 2 and 3 is followed backwards: frame 10 lies 5/8 of their distance
    // before point 2. Multiplying before dividing keeps the fraction, which integer division would
    // cut to 0.
    EXPECT_EQ(xing_toc_byte_offset(t.get(), 10), static_cast<int32_t>(b2 + (b3 - b2) * (10 - 15) / (23 - 15)));
    // Past the last point (frame 773): the end of the data.
    EXPECT_EQ(xing_toc_byte_offset(t.get(), 900), static_cast<int32_t>(L));
    mp3_track_seek_frame(t.get(), 7);
    // The seek goes by the table, not by 7 times the frame size.
    EXPECT_EQ(mp3_track_get_byte_pos(t.get()), static_cast<int32_t>(L / 100));
    // A Xing count no file could hold is not used to size a sample.
    std::vector<uint8_t> wild_image = with_xing(fixture().cbr48, 1, 0x7FFFFFFF);  // the track keeps pointers into it
    TrackPtr wild = make_track(wild_image);
    ASSERT_TRUE(wild);
    vektest::install_headless_allegro();
    SAMPLE *s = mp3_track_to_sample(wild.get());
    ASSERT_NE(s, nullptr);
    // Dividing by 4 turns bytes of 16-bit stereo into samples, and 1152 more come from the silent
    // Xing frame.
    EXPECT_EQ(s->len, static_cast<unsigned long>(decode_image(fixture().cbr48).pcm.size() / 4 + 1152));
    destroy_sample(s);
}

TEST(Mp3Track, ToSampleEqualsTheDirectDecodeMadeUnsigned)
{
    NEED_FIXTURE();
    vektest::install_headless_allegro();
    struct Case {
        std::vector<uint8_t> image;
        int32_t reduction, convert;
        const char *what;
    } cases[] = {
        {fixture().cbr44, 0, 0, "CBR"},
        {fixture().vbr, 0, 0, "VBR without a frame count: every frame is converted"},
        {fixture().vbr_xing, 0, 0, "VBR with a Xing frame: its count leaves that frame out, the sample does not"},
        {concat(concat(id3v2(50, false), fixture().cbr48), id3v1()), 0, 0, "tags"},
        {fixture().cbr44, 1, 1, "half rate, downmix"},
        {fixture().mono, 2, 0, "quarter rate mono"},
        {std::vector<uint8_t>(fixture().cbr44.begin(), fixture().cbr44.end() - 200), 0, 0, "a cut last frame"},
    };
    for (const Case &c : cases) {
        TrackPtr t = make_track(c.image, c.reduction, c.convert);
        ASSERT_TRUE(t) << c.what;
        SAMPLE *sample = mp3_track_to_sample(t.get());
        ASSERT_NE(sample, nullptr) << c.what;
        // The direct decode of the same bytes without the ID3v1 tag.
        std::vector<uint8_t> data(c.image.begin() + t->id3v2_size, c.image.end() - t->id3v1_size);
        // The order differs from make_track: here the downmix comes before the reduction.
        Decoded direct = decode_image(data, c.convert ? 1 : 0, c.reduction);
        int channels = t->stereo ? 2 : 1;
        // len counts samples per channel, so it is multiplied by 2 bytes and the channels to
        // compare with pcm.
        ASSERT_EQ(sample->len * 2 * channels, direct.pcm.size()) << c.what;
        std::vector<uint8_t> expect = direct.pcm;
        // Allegro's 16-bit samples are unsigned. Flipping the top bit of each high byte, the odd
        // ones in little-endian order, adds 0x8000: 0 becomes 0x8000 and -1 becomes 0x7FFF.
        for (size_t i = 1; i < expect.size(); i += 2)
            expect[i] ^= 0x80;
        EXPECT_EQ(std::memcmp(sample->data, expect.data(), expect.size()), 0) << c.what;
        EXPECT_EQ(sample->bits, 16);
        EXPECT_EQ(sample->stereo, channels == 2 ? TRUE : FALSE);
        EXPECT_EQ(static_cast<int32_t>(sample->freq), t->frequency);
        EXPECT_EQ(mp3_track_get_frame(t.get()), 0) << "the track stays rewound";
        destroy_sample(sample);
    }
    // The Xing frame of a LAME VBR file counts the frames after it; it decodes as
    // one silent frame of its own, and the last frame is converted too.
    TrackPtr xing = make_track(fixture().vbr_xing);
    ASSERT_TRUE(xing);
    ASSERT_NE(xing->xing, nullptr);
    Decoded direct = decode_image(fixture().vbr_xing);
    // The header's count leaves its own frame out, while the direct decode counts it.
    EXPECT_EQ(mp3_track_get_frame_count(xing.get()) + 1, direct.frames);
    SAMPLE *whole = mp3_track_to_sample(xing.get());
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->len, static_cast<unsigned long>(direct.frames) * 1152);
    destroy_sample(whole);
    // Silence converts to 0x8000: a track of one silent (Xing) frame and nothing else.
    std::vector<uint8_t> silent = with_xing(fixture().cbr48, 1, 1);
    MpaFrameHeader h;
    int32_t bitrate;
    // Cuts the image down to the Xing frame alone.
    silent.resize(static_cast<size_t>(mpa_parse_header(silent.data(), 4, &h, &bitrate)));
    TrackPtr t = make_track(silent);
    ASSERT_TRUE(t);
    SAMPLE *sample = mp3_track_to_sample(t.get());
    ASSERT_NE(sample, nullptr);
    ASSERT_EQ(sample->len, 1152u);
    const uint16_t *v = static_cast<const uint16_t *>(sample->data);
    // 1152 samples x 2 channels.
    for (int i = 0; i < 2304; i++)
        ASSERT_EQ(v[i], 0x8000);
    destroy_sample(sample);
}

TEST(Mp3Track, PlayWithoutAnAudioStreamFails)
{
    NEED_FIXTURE();
    // Without sound the library still lends its 256 virtual voices to streams:
    // every one is taken first, so no audio stream can be made.
    vektest::install_headless_allegro();
    SAMPLE *held = create_sample(16, TRUE, 44100, 64);
    ASSERT_NE(held, nullptr);
    std::vector<int> voices;
    // allocate_voice returns a negative number once none is left. The limit of 1024 is tested
    // first, so the loop ends in any case and no voice is taken without being recorded.
    for (int voice; voices.size() < 1024 && (voice = allocate_voice(held)) >= 0;)
        voices.push_back(voice);
    // Proves that the voices ran out; otherwise the failures expected below would show nothing.
    ASSERT_LT(voices.size(), 1024u);
    TrackPtr t = make_track(fixture().cbr44);
    ASSERT_TRUE(t);
    // With autopoll on a started track would install its timer, which cannot run here.
    mp3_track_start_autopoll(t.get(), 10);
    EXPECT_EQ(mp3_track_play(t.get(), 4608 * 4, 128, 128, 1000, 0), -1);
    EXPECT_EQ(mp3_track_play_normal(t.get(), 4608 * 4, 128, 128), -1);
    EXPECT_EQ(mp3_track_is_playing(t.get()), 0);
    // Polling a track that never started reports failure as well.
    EXPECT_EQ(mp3_track_poll(t.get()), -1);
    mp3_track_stop_autopoll(t.get());
    const std::vector<uint8_t> &image = fixture().cbr44;
    // A feed needs an audio stream just as a track does, so its play and poll must fail in the
    // same way.
    Mp3Feed *feed = mp3_feed_create(image.data(), 4096, 0, 0, 0);
    ASSERT_NE(feed, nullptr);
    EXPECT_EQ(mp3_feed_play(feed, 4608 * 4, 128, 128, 1000), -1);
    EXPECT_EQ(mp3_feed_poll(feed), -1);
    mp3_feed_destroy(feed);
    // The voices go back before the sample they were allocated with is destroyed, and later tests
    // find them free.
    for (int voice : voices)
        deallocate_voice(voice);
    destroy_sample(held);
}
