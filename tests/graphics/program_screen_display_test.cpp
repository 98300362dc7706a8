// The program on a copy of the demo data, under Xvfb, in each renderer: the
// initialisation runs to its end, and the game mode opens its screen, pointer
// and crosshair; then the window's close button ends it.
#include "support/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The demo data's settings with another display code.
std::string demo_tree(const vektest::TempDir &dir, const std::string &display)
{
    // The temporary directory already exists, so cp puts the tree inside it as data. The settings
    // are then changed in the copy and the source stays as it was.
    vektest::ChildResult copied = vektest::run_child({"/bin/cp", "-r", vektest::source_dir() + "/data", dir.path()});
    EXPECT_EQ(copied.exit_code, 0) << copied.err;
    std::string settings = dir / "data/settings/general.txt";
    std::string text = vektest::read_file(settings);
    size_t at = text.find("display = ");
    EXPECT_NE(at, std::string::npos);
    // Replaces the value up to the line's end but keeps the newline, so the settings after it stay
    // on their own lines.
    text.replace(at, text.find('\n', at) - at, "display = " + display);
    vektest::write_file(settings, text);
    return dir.path();
}

vektest::ChildResult run_vekeng(const vektest::TempDir &dir, const std::string &windowed,
                                const std::vector<std::string> &arguments = {})
{
    std::vector<std::string> argv = {vektest::vekeng_binary(), "-path=" + dir.path()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The line waited for is the last one in initialisation. If the program's wording changes,
    // change it in both places, or the close may never be sent.
    vektest::write_file(dir / "close.script", "until Mouse pointer setup\nclose\n");
    // HOME points into the temporary directory too, so what the program keeps there does not reach
    // the user's own files.
    return vektest::run_child(argv, dir.path(),
                              {"VEK_WINDOWED=" + windowed, "VEK_NO_DIALOGS=1", "HOME=" + dir.path(),
                               "VEK_INPUT_SCRIPT=" + (dir / "close.script")},
                              60);
}

// Each line must come after the one before it.
void expect_in_order(const std::string &log, const std::vector<std::string> &lines, const std::string &what)
{
    // The search resumes behind each match, so other log lines may stand in between, and a line
    // listed twice must also occur twice.
    size_t at = 0;
    for (const std::string &line : lines) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << what << ": \"" << line << "\" missing or out of order in\n" << log;
        at = found + line.size();
    }
}

// The newline at the end of each entry makes the match run to the end of the log line, so a longer
// message that only begins the same way does not count.
const std::vector<std::string> initialisation = {
    "Running on: Linux\n",
    "Allegro: Keyboard initialised\n",
    "Allegro: timer initialised\n",
    "Game res width 800 (menu will be 800)\n",
    "Game res height 600 (menu will be 600)\n",
    "Allegro: mouse initialised\n",
    "Allegro: sound initialised [if turned on]\n",
    "Volume info loaded\n",
    "Installed large font\n",
    "< Finished generic initialisation >\n",
    // setup_game_mode
    "Resolution changed\n",
    "Mouse pointer setup\n",
};

}  // namespace

TEST(ProgramScreen, InitialisationRunsToItsEndInEveryRenderer)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    // The settings hold the four letters of a display code as one decimal number: OGLF is the
    // bytes 4F 47 4C 46, which make 1330072646.
    struct Case {
        const char *what;
        const char *display;
    } cases[] = {
        {"OpenGL (OGLF)", "1330072646"},
        {"software windowed (DXWN)", "1146640206"},
        {"accelerated full screen (DXAC)", "1146634563"},
        {"device (D3DF), drawn in software", "1144210502"},
        {"autodetect (-1)", "-1"},
    };
    for (const Case &c : cases) {
        // A new directory each round, so the log read below can only come from this renderer's
        // run.
        vektest::TempDir dir;
        demo_tree(dir, c.display);
        vektest::ChildResult result = run_vekeng(dir, "1");
        ASSERT_FALSE(result.timed_out) << c.what;
        // Closing the window ends the program with 1, and so does the refusal in the test below.
        // The exit code alone does not tell them apart, which is why the log is searched as well.
        EXPECT_EQ(result.exit_code, 1) << c.what << "\n" << result.err;
        std::string log = vektest::read_file(dir / "allegro.log");
        expect_in_order(log, initialisation, c.what);
        EXPECT_EQ(log.find("Gfx settings invalid"), std::string::npos) << c.what;
        if (std::string(c.display) == "1144210502") {
            EXPECT_NE(log.find("drawing with the software renderer\n"), std::string::npos) << log;
        }
    }
}

TEST(ProgramScreen, FullScreenOpenGLNeedsTheWindowedMapping)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    vektest::TempDir dir;
    demo_tree(dir, "1330072646");
    // The same display code as the first case above; only the windowed setting differs, so that
    // alone accounts for the refusal.
    vektest::ChildResult result = run_vekeng(dir, "0");
    EXPECT_EQ(result.exit_code, 1);
    std::string log = vektest::read_file(dir / "allegro.log");
    // The refusal comes after the generic initialisation has finished, when the game mode is being
    // set up.
    expect_in_order(log,
                    {"< Finished generic initialisation >\n", "Gfx settings invalid: see documentation\\gfx.txt\n",
                     "Allegro says... "},
                    "OGLF full screen on a virtual display");
}
