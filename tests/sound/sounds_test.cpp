/*
 * Checks how sound clips are found, loaded, shared and evicted, and which commands CD audio sends,
 * without listening to any output. The clip tests write small files into a temporary tree, ask for
 * a clip by catalogue name or by path, then inspect its fields, the shared cache and the trace
 * log. For CD audio a scripted handler stands in for the device, recording each command and giving
 * prepared answers, so that exact sequences can be compared. Cache, settings, handler and command
 * log are globals, so tests have to clear or restore what they use.
 */
#include "sound/sounds.h"

#include "core/engine.h"
#include "core/trace.h"
#include "platform/mci.h"
#include "sound/cd_audio.h"
#include "support/data_tree.h"
#include "support/support.h"
#include "support/wave.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class Sounds : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so a test may change these settings without
    // putting them back.
    Sounds() : tree(dir)
    {
        digital_sound_driver = -1;
        midi_sound_driver = -1;
        cd_volume = -1;
    }
    ~Sounds() override
    {
        // The destructor's body runs before the members go, so clips and log are released while
        // the folder still exists.
        free_all_sounds();
        trace_close();
    }
    // Writes an 80-sample file and returns its path relative to the tree, with the backslashes a
    // catalogue uses.
    std::string wave(const std::string &name)
    {
        vektest::write_wave(dir / ("data/sounds/" + name), 8000, 0.01, 440);
        return "data\\sounds\\" + name;
    }
    vektest::TempDir dir;
    vektest::DataTree tree;
};

// Relies on the cache being filled from the front without gaps, as counting stops at the first
// empty slot. The bound is tested first, so a full cache is not read past its end.
int clip_count()
{
    int n = 0;
    while (n < sound_cache_slots && sound_cache[n])
        n++;
    return n;
}

std::vector<std::string> mci_log;
// Searched in order, and the first matching prefix wins. The answers remain for later tests until
// replaced.
std::vector<std::pair<std::string, std::string>> mci_answers;  // command prefix -> answer

int scripted_device(const char *command, char *answer, int size)
{
    mci_log.push_back(command);
    // rfind() from position 0 is a "starts with" test: "status cdaudio length track 2" finds the
    // answer listed for "status cdaudio length track".
    for (const auto &entry : mci_answers)
        if (std::string(command).rfind(entry.first, 0) == 0) {
            std::snprintf(answer, size, "%s", entry.second.c_str());
            return 0;
        }
    // An unlisted command still succeeds, with an empty answer, so a test lists just the replies
    // it needs.
    std::snprintf(answer, size, "%s", "");
    return 0;
}

}  // namespace

TEST_F(Sounds, CatalogueNamesAndSharedClips)
{
    tree.append("data/sound.cat", "laser = " + wave("laser.wav") + "\nLaser2 = DATA\\SOUNDS\\LASER.WAV\n");
    SoundClip *clip = get_sound("laser");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->kind, sound_wave);
    ASSERT_NE(clip->sample, nullptr);
    // Backslashes have become slashes in the stored path.
    EXPECT_STREQ(clip->path, "data/sounds/laser.wav");
    EXPECT_EQ(clip->loop, 0);
    // The name's case is ignored as well: the entry is written "Laser2".
    EXPECT_EQ(get_sound("laser2"), clip) << "two spellings of one path share one clip";
    EXPECT_EQ(clip_count(), 1);

    // An unknown name yields 0, not an error code.
    EXPECT_EQ(play_sound("nothing"), 0);
    EXPECT_EQ(get_sound(""), nullptr);
    std::string log = vektest::read_file(dir / "allegro.log");
    // Laser is looked up here but never played, so this log line comes from get_sound().
    EXPECT_NE(log.find("Playing sound: data/sounds/laser.wav\n"), std::string::npos);
    EXPECT_NE(log.find("Sound \"\" doesn't exist\n"), std::string::npos) << "a name without an entry";
}

TEST_F(Sounds, CapitalFirstLetterLoopsAndTheFileStillOpens)
{
    // On a case-sensitive file system the lowered letter would name another file.
    vektest::write_wave(dir / "Music/Loops/engine.wav", 8000, 0.01, 220);
    // Takes a path directly, without going through the catalogue.
    SoundClip *clip = find_or_load_sound("Music\\Loops\\engine.wav");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->loop, 1);
    EXPECT_STREQ(clip->path, "music/Loops/engine.wav") << "stored lowered, for comparisons";
    EXPECT_NE(clip->sample, nullptr) << "opened as named";
    // The shared clip keeps the loop flag of its first loading, although this spelling starts with
    // a small letter.
    EXPECT_EQ(find_or_load_sound("music/loops/ENGINE.wav"), clip);
}

TEST_F(Sounds, KindsByExtension)
{
    // Zero means no driver, unlike the -1 set by the fixture.
    midi_sound_driver = 0;
    vektest::write_file(dir / "data/sounds/tune.mid", "MThd");
    vektest::write_file(dir / "data/sounds/other.ogg", "OggS");
    SoundClip *tune = find_or_load_sound("data/sounds/tune.mid");
    ASSERT_NE(tune, nullptr);
    EXPECT_EQ(tune->kind, sound_kind_none) << "no MIDI driver: silent";
    // An extension without a player still gives a clip, and playing it returns 0.
    SoundClip *other = find_or_load_sound("data/sounds/other.ogg");
    EXPECT_EQ(other->kind, sound_kind_none);
    EXPECT_EQ(other->play(), 0);

    digital_sound_driver = 0;
    // The WAV file itself is sound, so only the driver setting keeps the sample from being loaded.
    SoundClip *quiet = find_or_load_sound(wave("quiet.wav").c_str());
    EXPECT_EQ(quiet->sample, nullptr) << "no digital driver: the clip stays silent";
    EXPECT_EQ(quiet->play(), 0);
}

// A WAV file whose data chunk claims more than the file holds (a recording cut
// short, or a stream whose writer never set the length) plays the samples that
// are there: the same ones the whole file starts with.
TEST_F(Sounds, WavesCutShortPlayWhatTheyHold)
{
    vektest::make_folders(dir / "data/sounds");
    std::string whole = dir / "data/sounds/whole.wav";
    std::string make = "ffmpeg -v quiet -y -f lavfi -i sine=frequency=300:sample_rate=22050:duration=0.5 -ac 2 "
                       "-c:a pcm_s16le '" + whole + "'";
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0 || std::system(make.c_str()) != 0)
        GTEST_SKIP() << "ffmpeg is needed to write the test's WAV file";
    std::string bytes = vektest::read_file(whole);
    // The chunk is searched for, not assumed at a fixed offset. Its length field starts 4 bytes
    // after the name and the samples 8 bytes after.
    size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    SoundClip *reference = find_or_load_sound("data/sounds/whole.wav");
    ASSERT_NE(reference->sample, nullptr);
    // 22,050 * 0.5 = 11,025: len counts stereo frames, not single values.
    ASSERT_EQ(reference->sample->len, 11025u);

    // Stores the length low byte first, as WAV files do.
    auto set_length = [](std::string &file, size_t at, uint32_t length) {
        for (int i = 0; i < 4; i++)
            file[at + i] = static_cast<char>(length >> (8 * i));
    };
    struct Case {
        const char *name;
        // For cut.wav 4,003 bytes of samples remain: 1,000 frames of four bytes, with the last 3
        // bytes dropped.
        size_t keep;              // bytes of the file kept
        uint32_t length;          // the data chunk's length field, 0 as written
        unsigned frames;          // stereo frames read back
    } cases[] = {
        {"cut.wav", data + 8 + 4000 + 3, 0, 1000},       // cut inside a frame
        {"streamed.wav", bytes.size(), 0xFFFFFFFF, 11025},  // a length never filled in
        {"negative.wav", data + 8 + 400, 0x80000000, 100},
        {"no_samples.wav", data + 8, 0, 0},
    };
    for (const Case &c : cases) {
        std::string file = bytes.substr(0, c.keep);
        // With 0 the original length of 11,025 * 4 = 44,100 bytes stays, so cut.wav and
        // no_samples.wav claim more than they hold.
        if (c.length)
            set_length(file, data + 4, c.length);
        // Each case has its own file name, since a repeated path would return the clip already
        // cached.
        vektest::write_file(dir / ("data/sounds/" + std::string(c.name)), file);
        SoundClip *clip = find_or_load_sound(("data/sounds/" + std::string(c.name)).c_str());
        ASSERT_NE(clip, nullptr) << c.name;
        if (c.frames == 0) {
            EXPECT_TRUE(!clip->sample || clip->sample->len == 0) << c.name;
            continue;
        }
        ASSERT_NE(clip->sample, nullptr) << c.name;
        // Must stop the test on a mismatch: the comparison below reads c.frames * 4 bytes from the
        // sample.
        ASSERT_EQ(clip->sample->len, c.frames) << c.name;
        EXPECT_EQ(std::memcmp(clip->sample->data, reference->sample->data, c.frames * 4), 0) << c.name;
    }
    EXPECT_NE(vektest::read_file(dir / "allegro.log").find("Sound data/sounds/cut.wav is cut short: its 4000 bytes of samples are played\n"),
              std::string::npos);
}

TEST_F(Sounds, FullCacheEvictsOneClip)
{
    for (int i = 0; i < sound_cache_slots; i++)
        ASSERT_NE(find_or_load_sound(wave("s" + std::to_string(i) + ".wav").c_str()), nullptr);
    EXPECT_EQ(clip_count(), sound_cache_slots);
    // The paths are copied as text, because the evicted clip's own path cannot be relied on after
    // the next load.
    std::vector<std::string> before;
    // Every slot is dereferenced, which needs the full cache asserted above.
    for (SoundClip *clip : sound_cache)
        before.push_back(clip->path);
    SoundClip *extra = find_or_load_sound(wave("extra.wav").c_str());
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(clip_count(), sound_cache_slots);
    int replaced = 0;
    for (int i = 0; i < sound_cache_slots; i++)
        replaced += before[i] != sound_cache[i]->path;
    // Which slot goes is left open; the test fixes only the number.
    EXPECT_EQ(replaced, 1) << "exactly one slot is reused";
    free_all_sounds();
    EXPECT_EQ(clip_count(), 0);
}

TEST(CdAudio, DefaultDeviceFailsEverywhere)
{
    // A null handler selects the default device, which refuses every command.
    mci_set_handler(nullptr);
    EXPECT_EQ(cdaudio_open(), -1);
    EXPECT_EQ(cdaudio_close(), -1);
    EXPECT_EQ(cdaudio_stop(), -1);
    EXPECT_EQ(cdaudio_play_track(3), -1);
    EXPECT_EQ(cdaudio_play_from(3), -1);
    // Here failure reads as track 0, not -1.
    EXPECT_EQ(cdaudio_current_track(), 0);
    EXPECT_EQ(cdaudio_is_audio_track(1), -1);
    int first = 0, last = 0;
    EXPECT_EQ(cdaudio_track_count(&first, &last), -1);
    EXPECT_EQ(cdaudio_open_door(), -1);
    EXPECT_STREQ(cdaudio_last_error(), "There is no CD audio device on this machine.");
}

TEST(CdAudio, CommandStringsInOrder)
{
    mci_log.clear();
    mci_answers = {{"status cdaudio length track", "04:31:00"}, {"status cdaudio position", "02:01:15:00"},
                   {"status cdaudio number of tracks", "9"},   {"status cdaudio type track 2", "audio"},
                   {"status cdaudio mode", "stopped"}};
    mci_set_handler(scripted_device);
    EXPECT_EQ(cdaudio_open(), 0);
    // The end is made from the track and its reported length: 2 and 04:31:00 give "2:04:31:00".
    EXPECT_EQ(cdaudio_play_track(2), 0);
    cdaudio_pause();
    // The pause state is remembered, not asked of the device: no status command for it appears in
    // the expected list.
    EXPECT_EQ(cdaudio_is_paused(), 1);
    cdaudio_resume();
    EXPECT_EQ(cdaudio_is_paused(), 0);
    // Only the low byte is used as the track: 0x105 is sent as 5. This play has no end, so
    // resuming it sends no "to" part either.
    cdaudio_play_from(0x105);
    cdaudio_pause();
    cdaudio_resume();
    int first = 0, last = 0;
    EXPECT_EQ(cdaudio_track_count(&first, &last), 0);
    EXPECT_EQ(last, 9);
    EXPECT_EQ(cdaudio_is_audio_track(2), 1);
    // Track 3 has no scripted answer, and the empty reply counts as not audio.
    EXPECT_EQ(cdaudio_is_audio_track(3), 0);
    cdaudio_open_door();
    cdaudio_close_door();
    cdaudio_close();
    // Nothing plays: the replay tick starts the current track again.
    cd_current_track = 2;
    // Splits the log, so that the tick's commands are compared apart from the earlier ones.
    size_t before_tick = mci_log.size();
    cd_replay_tick();
    std::vector<std::string> tick(mci_log.begin() + before_tick, mci_log.end());
    mci_set_handler(nullptr);

    std::vector<std::string> expected = {
        "open cdaudio wait", "set cdaudio time format tmsf",
        "stop cdaudio wait", "status cdaudio length track 2", "play cdaudio from 2 to 2:04:31:00",
        "status cdaudio position", "pause cdaudio", "play cdaudio from 02:01:15:00 to 2:04:31:00",
        "stop cdaudio wait", "play cdaudio from 5",
        "status cdaudio position", "pause cdaudio", "play cdaudio from 02:01:15:00",
        "status cdaudio number of tracks", "status cdaudio type track 2", "status cdaudio type track 3",
        "set cdaudio door open", "set cdaudio door closed", "close cdaudio",
    };
    EXPECT_EQ(std::vector<std::string>(mci_log.begin(), mci_log.begin() + before_tick), expected);
    // The tick asks for the mode first; "stopped" then leads to the same three commands as
    // cdaudio_play_track(2).
    EXPECT_EQ(tick, (std::vector<std::string>{"status cdaudio mode", "stop cdaudio wait",
                                              "status cdaudio length track 2", "play cdaudio from 2 to 2:04:31:00"}));
}

TEST_F(Sounds, CdTrackClipsNeedCdAudio)
{
    mci_log.clear();
    mci_set_handler(scripted_device);
    // The file is empty, so the track number 5 can come only from its name.
    vektest::write_file(dir / "data/cd/05.cda", "");
    SoundClip *off = find_or_load_sound("data/cd/05.cda");
    EXPECT_EQ(off->kind, sound_kind_none) << "cd_on -1: silent";
    EXPECT_TRUE(mci_log.empty()) << "and no command is sent";
    // Without this the next lookup of the same path would return the silent clip from the cache.
    free_all_sounds();

    cd_volume = 100;
    SoundClip *track = find_or_load_sound("data/cd/05.cda");
    EXPECT_EQ(track->kind, sound_cd_track);
    EXPECT_EQ(track->cd_track, 5);
    EXPECT_EQ(cd_current_track, 5);
    // Loading opens the device and sets its time format but does not start the track.
    EXPECT_EQ(mci_log, (std::vector<std::string>{"open cdaudio wait", "set cdaudio time format tmsf"}));
    free_all_sounds();
    mci_set_handler(nullptr);
}
