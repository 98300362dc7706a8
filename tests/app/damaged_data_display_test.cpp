// The program itself on copies of the demo data with one damaged edit each,
// for the roads that need its screen, timers or whole start: every run ends
// within its time limit with exit code 1, no report of the sanitizers, and the
// trace lines that say what happened.
#include "support/demo_copy.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

using vektest::prepend;
using vektest::write_file;

std::string at(const std::string &root, const std::string &relative) { return root + "/" + relative; }

const char *const new_game_to_the_battle =
    "until Menu shown: main\n"
    "command 0\n"
    "until Menu shown: mission\n"
    "command 5\n";

// Opens with the same steps as the script above, then leaves the battle with ESC and goes on
// through the credits, so that the run reaches the save made at the exit.
const char *const battle_left_then_exit =
    "until Menu shown: main\n"
    "command 0\n"
    "until Menu shown: mission\n"
    "command 5\n"
    "until Game loop started\n"
    "frames 5\n"
    "key ESC\n"
    "until Game loop ended: left\n"
    "command 18\n"
    "until Credits shown\n"
    "wait 200\n"
    "key ESC\n";

// One run of the program: edit damages the fresh copy of the data before the start, and check
// looks at the folder after the end. Both are plain function pointers, so the lambdas given for
// them cannot capture anything.
struct ProgramCase {
    const char *name;
    void (*edit)(const std::string &root);
    const char *script;                 // "" runs without a script
    const char *mode;                   // "" the game; "-mode=test" is ended after a few frames
    std::vector<const char *> log;      // lines the trace log holds, in this order
    void (*check)(const std::string &root);
};

void no_check(const std::string &) {}

// The log entries are pieces of text, not whole lines. Each name becomes part of a test name, so
// it must be unique and hold only letters, digits and underscores.
const ProgramCase cases[] = {
    {"ResolutionOf100000Square",
     [](const std::string &r) {
         prepend(at(r, "data/settings/general.txt"), "width = 100000\nheight = 100000\ndisable_demo = 1\n");
     },
     new_game_to_the_battle, "", {"Game res width 100000", "cannot be made", "Infobar picture missing"}, no_check},
    {"TargetingPicturePcxOf65536Wide",
     [](const std::string &r) {
         // The header gives first and last positions, both included: 0 to 65535 is 65536 columns,
         // and 0 to 31 is 32 rows.
         write_file(at(r, "data/pictures/target.pcx"), vektest::pcx_header(0, 65535, 0, 31));
         prepend(at(r, "data/other.cat"), "target = data\\pictures\\target.pcx\n");
     },
     "", "", {"refused", "Targeting pic missing"}, no_check},
    {"IntroAnimationWhoseChunkClaimsTwoGigabytes",
     [](const std::string &r) { write_file(at(r, "data/movies/intro.fli"), vektest::fli_animation({24}, 0x7FFFFFFF)); },
     "", "", {"Loading scene data/movies/intro.fli", "refused", "Error opening fli file"}, no_check},
    {"FramesPerSecondOfAThousandth",
     [](const std::string &r) { prepend(at(r, "data/settings/general.txt"), "frames_per_second = 0.001\n"); },
     "", "-mode=test", {"is below 1: using 1", "Game loop started", "Game loop ended"}, no_check},
    {"EntityWithoutAModelAndNoScript",
     [](const std::string &r) { prepend(at(r, "data/maps/battle.map"), "sector_0_entity_2_link = nothing.xyz\n"); },
     "", "-mode=test", {"Prompt: Object format not understood", "Game loop started", "Game loop ended"}, no_check},
    {"FontWithANegativeRangeCount",
     [](const std::string &r) {
         write_file(at(r, "data/fonts/large.dat"), vektest::font_datafile(-1, {{32, 126}}));
         write_file(at(r, "data/fonts.cat"), "fonts = data\\fonts\\large.dat\n");
     },
     "", "-mode=test", {"refused", "Problem loading font file", "Large Font missing", "Game loop ended"}, no_check},
    {"SetupDatafileWithANegativeRangeCount",
     [](const std::string &r) {
         // The strings that contain zero bytes are built with an explicit length, since a plain
         // literal would end at the first zero.
         write_file(at(r, "data/config/setup.dat"),
                    vektest::datafile({{"BMP ", std::string("\x00\x08\x01\x40\x00\xC8", 6) + std::string(64000, '\0')},
                                       {"FONT", vektest::font_object(-2, {{32, 126}})},
                                       {"PAL ", std::string(768, '\0')},
                                       {"MIDI", std::string(2 + 32 * 4, '\0')},
                                       {"SAMP", std::string("\x00\x08\x56\x22\x00\x00\x00\x04\x80\x80\x80\x80", 12)}}));
     },
     "", "-mode=setup", {"Setup datafile", "refused: the font's range count is not positive"}, no_check},
    {"SoundWhoseDataClaimsMoreBytesThanTheFileHolds",
     [](const std::string &r) { write_file(at(r, "data/sounds/working.wav"), vektest::wave_file(0x80000000u)); },
     "", "-mode=test",
     {"Sound data/sounds/working.wav is cut short: its 8 bytes of samples are played", "Game loop ended"},
     no_check},
    {"SoundCatalogueThatIsANamedPipe",
     [](const std::string &r) {
         ::unlink(at(r, "data/sound.cat").c_str());
         // The catalogue has to be unlinked first, as mkfifo fails on a path that exists. A failed
         // ASSERT leaves only this lambda; the test body goes on, with the failure recorded.
         ASSERT_EQ(::mkfifo(at(r, "data/sound.cat").c_str(), 0644), 0);
     },
     "", "-mode=test", {"is not a regular file", "Game loop ended"}, no_check},
    {"ContinueSaveAtTheExitOntoAFullDisk",
     [](const std::string &r) {
         prepend(at(r, "data/settings/general.txt"), "disable_demo = 1\n");
         vektest::make_folders(at(r, "data/saves"));
         // On Linux each write to /dev/full fails with "no space left", so the link acts as a full
         // disk without filling one. The folder must exist before the link is made.
         ASSERT_EQ(::symlink("/dev/full", at(r, "data/saves/continue.sav").c_str()), 0);
     },
     battle_left_then_exit, "",
     {"Game loop ended: left", "Credits shown", "Saved game data/saves/continue.sav not written",
      "Prompt: Problem creating saved game: the game was not saved"},
     [](const std::string &r) {
         // A save that could not be written must not be listed in the catalogue of saves either.
         EXPECT_EQ(vektest::read_file(at(r, "data/saves.cat")).find("continue"), std::string::npos);
     }},
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of ProgramCase;
// without it a failing case would be printed as raw bytes.
void PrintTo(const ProgramCase &c, std::ostream *out) { *out << c.name; }

// An empty DISPLAY counts as none, the same as one that is not set.
bool have_display()
{
    const char *display = std::getenv("DISPLAY");
    return display && display[0];
}

class DamagedDataProgram : public ::testing::TestWithParam<ProgramCase> {};

}  // namespace

// Copies the demo data to a temporary folder, damages it, runs the program there as a child
// process and judges it by its exit code, its error output and its trace log. Without a display
// the case is skipped, not failed.
TEST_P(DamagedDataProgram, EndsAndSaysWhy)
{
    if (!have_display())
        GTEST_SKIP() << "no X display";
    const ProgramCase &c = GetParam();
    vektest::TempDir dir;
    vektest::copy_demo_data(dir.path());
    c.edit(dir.path());
    std::vector<std::string> argv = {vektest::vekeng_binary(), "-path=" + dir.path()};
    std::vector<std::string> environment = {"HOME=" + dir.path()};
    if (c.mode[0])
        argv.push_back(c.mode);
    // The conversion to std::string makes this compare the text; two char pointers would compare
    // addresses. The limit of 3 frames is what lets a run without a script come to an end.
    if (std::string(c.mode) == "-mode=test")
        environment.push_back("VEK_FRAME_LIMIT=3");
    if (c.script[0]) {
        write_file(dir / "script.txt", c.script);
        environment.push_back("VEK_INPUT_SCRIPT=" + (dir / "script.txt"));
    }
    vektest::ChildResult result = vektest::run_child(argv, dir.path(), environment, 120);
    std::string log = vektest::read_file(dir / "allegro.log");
    // A run that hung stops the test here, since its exit code and unfinished log would only add
    // misleading failures.
    ASSERT_FALSE(result.timed_out) << log;
    // "runtime error" is how UndefinedBehaviorSanitizer words its reports; the names of the other
    // sanitizers contain "Sanitizer".
    EXPECT_EQ(result.err.find("runtime error"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
    EXPECT_EQ(result.exit_code, 1) << result.err << log;
    // The search goes on from the start of the last match, not its end, so two entries may be
    // found in one line, such as "Setup datafile" and the refusal after it. An entry that is
    // missing leaves the position alone, and the later ones are still looked for.
    size_t from = 0;
    for (const char *line : c.log) {
        size_t found = log.find(line, from);
        EXPECT_NE(found, std::string::npos) << "no line with: " << line << " (in this order)\n" << log;
        if (found != std::string::npos)
            from = found;
    }
    c.check(dir.path());
}

// Names each test after its case instead of a number, so one can be picked with a filter, as in
// OneEditEach/DamagedDataProgram.EndsAndSaysWhy/ResolutionOf100000Square.
INSTANTIATE_TEST_SUITE_P(OneEditEach, DamagedDataProgram, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<ProgramCase> &info) { return std::string(info.param.name); });
