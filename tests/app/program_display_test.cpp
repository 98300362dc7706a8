// The program through its initialisation, on a small data tree of the test's own.
#include "support/support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A data tree whose general settings are the given lines, with the demo's
// mouse pointer (the runners need one) and no menus.
void make_tree(const vektest::TempDir &dir, const std::string &general)
{
    // Catalogue lines pair a key with a backslash path under the data folder, so the chain runs
    // default.cat, then text.cat and other.cat, then the files those name.
    vektest::write_file(dir / "data/default.cat", "text = data\\text.cat\r\nother = data\\other.cat\r\n");
    vektest::write_file(dir / "data/other.cat", "gamecursor = data\\gamecursor.tga\r\n");
    vektest::write_file(dir / "data/gamecursor.tga",
                        vektest::read_file(vektest::source_dir() + "/data/pictures/gamecursor.tga"));
    // The catalogue writes "Settings\\General.txt" while the file below is settings/general.txt.
    // The width read in the first test therefore also proves that lookup accepts backslashes and a
    // different case.
    vektest::write_file(dir / "data/text.cat", "general = data\\Settings\\General.txt\r\ntech = data\\settings\\tech.txt\r\n");
    vektest::write_file(dir / "data/settings/general.txt", general);
    vektest::write_file(dir / "data/settings/tech.txt", "mp3_buffer_size = 8192\n");
    vektest::make_folders(dir / "data/config");
}

// Runs the program with the tree as data path, working folder and HOME, which is why the tests
// look for allegro.log in the tree. Extra arguments follow -path=; each must begin with "-", or it
// would be joined to the path.
vektest::ChildResult run_program(const vektest::TempDir &dir, const std::vector<std::string> &arguments = {})
{
    std::vector<std::string> argv = {vektest::vekeng_binary(), "-path=" + dir.path()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return vektest::run_child(argv, dir.path(), {"HOME=" + dir.path()}, 60);
}

}  // namespace

// The settings leave out frames_per_second, and the run must carry on with 30 instead of stopping
// there. The exit code is 1 even so, so the log lines are what show the fallback and the finished
// initialisation.
TEST(ProgramStart, MissingFrameRateFallsBackToThirty)
{
    vektest::TempDir dir;
    make_tree(dir, "width = 640\nheight = 480\n");
    vektest::ChildResult result = run_program(dir);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1);
    std::string log = vektest::read_file(dir / "allegro.log");
    EXPECT_NE(log.find("frames_per_second is missing or not positive: using 30\n"), std::string::npos) << log;
    // Both lines are sought as one string, so they must be adjacent and in this order.
    EXPECT_NE(log.find("Game res width 640 (menu will be 800)\nGame res height 480 (menu will be 600)\n"),
              std::string::npos);
    EXPECT_NE(log.find("< Finished generic initialisation >\n"), std::string::npos);
}

// Every case exits with 1, so only the message logged at the stop tells which runner was started:
// lock 2 leads to the editor, lock 6 to sfd.
TEST(ProgramStart, GameModeLockChoosesTheRunMode)
{
    struct Case {
        const char *lock;
        std::vector<std::string> arguments;
        const char *ends_with;  // what stops each runner in this small tree
    } cases[] = {
        // The editor's runner finds its pointer and stops at the textures the tree lacks.
        {"game_mode_lock = 2\n", {}, "The default texture's picture is missing"},
        {"game_mode_lock = 6\n", {}, "Entered a menu 'sfd'"},
        {"game_mode_lock = 2\n", {"-mode=sfd"}, "Entered a menu 'sfd'"},  // a named mode ignores the lock
        {"game_mode_lock = 0\n", {"-mode=edit"}, "The default texture's picture is missing"},
    };
    for (const Case &c : cases) {
        // A fresh tree for each case keeps one run's log from satisfying the next search.
        vektest::TempDir dir;
        make_tree(dir, std::string("frames_per_second = 25\n") + c.lock);
        vektest::write_file(dir / "data/default.cat", "text = data\\text.cat\r\nother = data\\other.cat\r\n");
        // Replaces the list from make_tree, so it has to come after that call. Both pointer keys
        // share one picture here, because the editor's runner has to get past its pointer before
        // it reaches the textures.
        vektest::write_file(dir / "data/other.cat", "cursor = data\\cursor.tga\r\ngamecursor = data\\cursor.tga\r\n");
        vektest::write_file(dir / "data/cursor.tga",
                            vektest::read_file(vektest::source_dir() + "/data/pictures/cursor.tga"));
        vektest::ChildResult result = run_program(dir, c.arguments);
        EXPECT_EQ(result.exit_code, 1);
        std::string log = vektest::read_file(dir / "allegro.log");
        EXPECT_NE(log.find(c.ends_with), std::string::npos) << c.lock << log;
    }
}

// Lock 9 selects a mode that nothing runs. Exit code 0 sets this quiet return apart from the stops
// above, which give 1.
TEST(ProgramStart, LockToAModeWithoutRunnerReturns)
{
    vektest::TempDir dir;
    make_tree(dir, "frames_per_second = 25\ngame_mode_lock = 9\n");
    vektest::ChildResult result = run_program(dir);
    EXPECT_EQ(result.exit_code, 0) << "main returns when the run mode has no runner";
}
