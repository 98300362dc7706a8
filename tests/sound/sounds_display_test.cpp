// Sounds played for real: the library's ALSA driver writes its mixed output to a
// file through an ALSA "file" device set up for the test alone.
#include "sound/sounds.h"

#include "codecs/mp3_track.h"
#include "core/engine.h"
#include "core/text.h"
#include "core/trace.h"
#include "support/data_tree.h"
#include "support/support.h"
#include "support/wave.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>
#include <string>
#include <vector>

namespace {

struct Span {
    double seconds = 0;  // from the first to the last sound above the noise floor
    // Counts 16-bit values, not stereo frames: a tone in both channels adds up to two per frame.
    // Unlike seconds, it leaves out the silence between two sounds.
    size_t loud = 0;
};

// The mixed output: unsigned 16-bit stereo at the mixer's rate.
Span sound_span(const std::string &path, int rate, size_t skip)
{
    std::string data = vektest::read_file(path);
    // Rounded down to a whole four-byte stereo frame, 4099 to 4096 for example, so that bytes and
    // channels stay paired.
    data.erase(0, skip & ~size_t(3));
    size_t n = data.size() / 2;
    long first = -1, last = -1;
    Span span;
    for (size_t i = 0; i < n; i++) {
        // Low byte first. The casts keep bytes from 0x80 up from turning negative; 0x00 0x80 gives
        // 0x8000, which is silence.
        int v = static_cast<unsigned char>(data[2 * i]) | (static_cast<unsigned char>(data[2 * i + 1]) << 8);
        if (std::abs(v - 0x8000) > 300) {
            if (first < 0)
                first = static_cast<long>(i);
            last = static_cast<long>(i);
            span.loud++;
        }
    }
    // Indexes run over both channels, hence the division by two: 44,100 values at 44,100 Hz are
    // half a second. With nothing heard the span stays zero.
    if (first >= 0)
        span.seconds = (last - first) / 2.0 / rate;
    return span;
}

// The library and the output file are shared by the whole process, while the data tree, the
// settings and the cached clips are set up and dropped for each test.
class RealSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *display = std::getenv("DISPLAY");
        if (!display || !display[0])
            GTEST_SKIP() << "no X display";
        // The library and its sound driver start once per process, writing to
        // one file; each test measures what it adds to it.
        static vektest::TempDir home;
        static std::string output_file = home / "mixed.raw";
        static bool started = false, have_sound = false;
        if (!started) {
            // The "null" slave discards the sound after the file plugin has written it. This file
            // and HOME must be in place before install_sound(), when ALSA reads its configuration.
            vektest::write_file(home / ".asoundrc", "pcm.!default { type file; slave.pcm \"null\"; file \"" +
                                                        output_file + "\"; format \"raw\" }\n");
            setenv("HOME", home.path().c_str(), 1);
            // Set before the assertion below, so a failed start is not tried again: later tests
            // find have_sound false and skip.
            started = true;
            // ALSA loads and unloads its plugins.
            vektest::stop_leak_checking();
            ASSERT_EQ(install_allegro(SYSTEM_AUTODETECT, &errno, atexit), 0);
            install_timer();
            // install_sound() can succeed with the silent driver, so the driver that was chosen is
            // checked too.
            have_sound = install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) == 0 && digi_driver &&
                         digi_driver->id != DIGI_NONE;
        }
        if (!have_sound)
            GTEST_SKIP() << "no digital sound driver";
        output = output_file;
        // The output file keeps growing across tests; its size now marks where this test's share
        // begins.
        skip_bytes = vektest::read_file(output).size();
        tree.reset(new vektest::DataTree(dir));
        digital_sound_driver = -1;
        mp3_buffer_size = 16384;
        mp3_refill_time = 20;
        cd_volume = -1;
    }
    void TearDown() override
    {
        // Also runs after a skipped SetUp, when tree is still null and reset() does nothing.
        // Freeing the clips keeps the next test from finding this one's in the cache.
        free_all_sounds();
        tree.reset();
        trace_close();
    }
    bool make_mp3(const std::string &path, double seconds)
    {
        vektest::make_folders(path.substr(0, path.rfind('/')));
        std::string command = "ffmpeg -v quiet -y -f lavfi -i sine=frequency=500:sample_rate=44100:duration=" +
                              std::to_string(seconds) + " -ac 2 -b:a 128k '" + path + "'";
        // False when ffmpeg is absent or fails, which the callers turn into a skip. The encoder
        // runs only if the first command finds it.
        return std::system("command -v ffmpeg >/dev/null 2>&1") == 0 && std::system(command.c_str()) == 0;
    }
    // What this test added to the mixed output.
    Span span() { return sound_span(output, get_mixer_frequency(), skip_bytes); }

    // Declared before tree, so the folder outlives the tree built on it.
    vektest::TempDir dir;
    std::unique_ptr<vektest::DataTree> tree;
    std::string output;
    size_t skip_bytes = 0;
};

}  // namespace

TEST_F(RealSound, WaveByCatalogueNameIsHeardForItsLength)
{
    vektest::write_wave(dir / "data/sounds/beep.wav", 22050, 0.5, 440);
    tree->append("data/sound.cat", "beep = data\\sounds\\beep.wav\n");
    EXPECT_GE(play_sound("beep"), 0);
    // rest() takes milliseconds; the wait must outlast the clip, since the output is read straight
    // afterwards.
    rest(1200);
    Span heard = span();
    EXPECT_GT(heard.loud, 10000u) << "the sound reached the device";
    EXPECT_NEAR(heard.seconds, 0.5, 0.02);
}

TEST_F(RealSound, Mp3StreamsLoopsAndPlaysAgainAfterAStop)
{
    if (!make_mp3(dir / "data/sounds/tune.mp3", 0.6))
        GTEST_SKIP() << "ffmpeg is needed to make the test's mp3";
    tree->append("data/sound.cat", "tune = data\\sounds\\tune.mp3\n");
    // Loads the clip without playing it, so its kind and refill flag can be checked before any
    // sound is made.
    SoundClip *clip = get_sound("tune");
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->kind, sound_mp3_stream);
    EXPECT_TRUE(clip->mp3->autopoll.load()) << "a streamed clip is refilled by its timer";
    EXPECT_EQ(play_sound("tune"), 0);
    rest(1500);
    Span first = span();
    EXPECT_NEAR(first.seconds, 0.6, 0.1) << "the whole track was heard";

    stop_sound("tune");
    EXPECT_FALSE(clip->mp3->autopoll.load()) << "stopping turns the refills off first";
    EXPECT_EQ(play_sound("tune"), 0);
    EXPECT_TRUE(clip->mp3->autopoll.load()) << "and playing again turns them back on";
    rest(1500);
    Span both = span();
    // Loudness is compared because the span would also count the pause between the plays: even a
    // short blip at the second start would lengthen it. Two full plays give about twice the first
    // count, and half a play more is the least accepted.
    EXPECT_GT(both.loud, first.loud * 3 / 2) << "the second play was heard to its end too";
}

TEST_F(RealSound, Mp3WithACapitalFirstLetterLoops)
{
    if (!make_mp3(dir / "data/sounds/hum.mp3", 0.4))
        GTEST_SKIP() << "ffmpeg is needed to make the test's mp3";
    // The capital D asks for looping, though the folder on disk is "data".
    tree->append("data/sound.cat", "hum = Data\\sounds\\hum.mp3\n");
    SoundClip *clip = get_sound("hum");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->loop, 1);
    ASSERT_EQ(clip->kind, sound_mp3_stream);
    play_sound("hum");
    rest(2000);
    stop_sound("hum");
    // Played once, the track would span about 0.4 seconds; only repeats can take it past one
    // second.
    EXPECT_GT(span().seconds, 1.0) << "the 0.4 s track was heard over and over";
}

TEST_F(RealSound, CapitalMp3IsDecodedIntoASample)
{
    if (!make_mp3(dir / "data/sounds/shot.mp3", 0.3))
        GTEST_SKIP() << "ffmpeg is needed to make the test's mp3";
    // The capital extension is what selects decoding into a sample, so the file is renamed to
    // match the catalogue entry.
    std::rename((dir / "data/sounds/shot.mp3").c_str(), (dir / "data/sounds/shot.MP3").c_str());
    tree->append("data/sound.cat", "shot = data\\sounds\\shot.MP3\nlooped = Data\\sounds\\shot.mp3\n");
    SoundClip *clip = get_sound("shot");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->kind, sound_wave);
    ASSERT_NE(clip->sample, nullptr);
    EXPECT_EQ(clip->mp3, nullptr);
    EXPECT_EQ(clip->mp3_image, nullptr) << "the image goes with the track";
    // Whole frames of 1,152 samples, with the encoder's silent lead-in and padding.
    double length = static_cast<double>(clip->sample->len) / clip->sample->freq;
    EXPECT_GE(length, 0.3);
    // Three frames are 3 * 1152 / 44100, about 0.078 seconds, so the sample may last up to about
    // 0.378.
    EXPECT_LE(length, 0.3 + 3 * 1152.0 / 44100);
    play_sound("shot");
    rest(800);
    EXPECT_NEAR(span().seconds, 0.3, 0.06);
    std::string log = vektest::read_file(dir / "allegro.log");
    EXPECT_NE(log.find("Loading mp3: data/sounds/shot.MP3\nConverting to wave\n"), std::string::npos) << log;
}

TEST_F(RealSound, DemoMusicStreamsAndLoops)
{
    // The demo game's own sound catalogue; the trace log stays in the test's folder.
    trace("Playing the demo music\n");
    // The test's own tree is dropped before moving to the demo's files. The folder current at that
    // point is saved and restored at the end.
    tree.reset();
    char previous[1024];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(vektest::source_dir().c_str()), 0);
    copy_text(current_catalogue, "data\\default.cat", sizeof current_catalogue);
    SoundClip *theme = get_sound("theme");
    SoundClip *laser = get_sound("laser");
    ASSERT_NE(theme, nullptr);
    ASSERT_NE(laser, nullptr);
    EXPECT_EQ(theme->kind, sound_mp3_stream);
    EXPECT_EQ(theme->loop, 1) << "music plays until it is stopped";
    EXPECT_EQ(laser->kind, sound_wave);
    play_sound("theme");
    rest(600);
    stop_sound("theme");
    EXPECT_GT(span().seconds, 0.3);
    free_all_sounds();
    ASSERT_EQ(chdir(previous), 0);
}
