// The database browser and the dialog on a real screen under Xvfb, in both
// renderers: the program in its database mode driven by a script, the
// database opened from the main menu and over the game, and the demo dialog
// walked to its end.
#include "menus/menu_fixture.h"

#include "core/file_cache.h"
#include "core/text.h"
#include "menus/sfd.h"
#include "platform/input.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using menutest::demo_tree;
using menutest::expect_in_order;
using menutest::has_colour_in;
using menutest::pixel_is;
using menutest::run_with_script;
using vektest::Backend;

namespace {

const char *const software = "1146640206";
const char *const opengl = "1330072646";

class DatabaseRoads : public ::testing::TestWithParam<const char *> {};

std::string renderer_name(const ::testing::TestParamInfo<const char *> &info)
{
    return std::string(info.param) == opengl ? "OpenGL" : "software";
}

// The screenshots the program took in dir, in the order it took them.
std::vector<BITMAP *> screenshots(const vektest::TempDir &dir)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename().string().rfind("shot", 0) == 0)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end(),
              [](const fs::path &a, const fs::path &b) { return fs::last_write_time(a) < fs::last_write_time(b); });
    vektest::install_headless_allegro();
    std::vector<BITMAP *> shots;
    for (const fs::path &file : files) {
        PALETTE palette;
        shots.push_back(load_bitmap(file.c_str(), palette));
    }
    return shots;
}

// A screenshot of the next page drawn: PRTSCR is held while a key ends a pass.
const char *const shoot = "hold PRTSCR\nkey SPACE\nuntil SFD: Ready\nrelease PRTSCR\n";

}  // namespace

// The demo database in its own run mode: two links followed, a line of
// scrolling, back, the index, the star chart in picture-viewing mode, and
// the menu left.
TEST_P(DatabaseRoads, TheDatabaseModeBrowsesTheDemoDatabase)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    vektest::TempDir dir;
    demo_tree(dir, {{"display", GetParam()}, {"wave_on", "0"}});
    std::string script = std::string("until Menu shown: sfd\n") + shoot +
                         // The second link of the index, "Vek fighter".
                         "mouse 590 103\nclick\nuntil SFD: Ready\n" + shoot +
                         // Its first link, "Weapons", then back to the fighter.
                         "command 17\nuntil SFD: Ready\ncommand 79\nuntil SFD: Ready\n"
                         "command 21\nuntil SFD: Ready\n" +
                         shoot +
                         // The index, and its fifth link, the star chart.
                         "command 101\nuntil SFD: Ready\nmouse 590 127\nclick\nuntil SFD: Ready\n" + shoot +
                         "command 5\n";
    vektest::ChildResult result = run_with_script(dir, script, {"-mode=sfd"});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1) << result.err;
    std::string log = vektest::read_file(dir / "allegro.log");
    expect_in_order(log,
                    {"Resolution changed\n", "Mouse pointer setup\n", "Entered a menu 'sfd'\n", "Menu shown: sfd\n",
                     "SFD/Dialog: Following link\n", "Loaded SFD Picture\n", "SFD/Dialog: Following link\n",
                     "Loaded SFD Picture\n", "SFD: Going Root\n", "SFD/Dialog: Following link\n",
                     "Input script finished\n", "Closing menu\n", "Menu Loaded\n"},
                    "database mode");
    EXPECT_EQ(log.find("SFD: Could not open text file"), std::string::npos) << "every demo entry has its text";
    EXPECT_EQ(log.find("This build of the engine has no"), std::string::npos);

    std::vector<BITMAP *> shots = screenshots(dir);
    ASSERT_EQ(shots.size(), 4u);
    for (BITMAP *shot : shots)
        ASSERT_NE(shot, nullptr);
    BITMAP *index = shots[0], *fighter = shots[1], *scrolled = shots[2], *chart = shots[3];
    // The index: its title in the title band, six links of the seven (the
    // panel's max_links) in orange, its text on the page.
    EXPECT_TRUE(has_colour_in(index, 46, 62, 200, 69, 0, 0, 150));
    EXPECT_TRUE(has_colour_in(index, 588, 134, 700, 141, 250, 120, 0));
    EXPECT_FALSE(has_colour_in(index, 588, 142, 700, 145, 250, 120, 0));
    EXPECT_TRUE(has_colour_in(index, 44, 94, 300, 101, 250, 120, 0));
    // The fighter's picture at the page's right edge (555), its text beside it.
    EXPECT_TRUE(has_colour_in(fighter, 400, 150, 555, 200, 150, 170, 200));
    EXPECT_FALSE(has_colour_in(fighter, 44, 94, 300, 244, 150, 170, 200));
    EXPECT_TRUE(has_colour_in(fighter, 44, 94, 300, 101, 250, 120, 0));
    // Scrolled a line: the picture's nose (its row 10, x 96 of 200) moved up
    // eight pixels with the text.
    EXPECT_FALSE(pixel_is(fighter, 453, 103, 60, 80, 120));
    EXPECT_TRUE(pixel_is(fighter, 453, 104, 60, 80, 120));
    EXPECT_FALSE(pixel_is(scrolled, 453, 95, 60, 80, 120));
    EXPECT_TRUE(pixel_is(scrolled, 453, 96, 60, 80, 120));
    // The star chart from the page's corner: its sun, no links, its caption.
    EXPECT_TRUE(pixel_is(chart, 44 + 250, 94 + 195, 250, 220, 90));
    EXPECT_FALSE(has_colour_in(chart, 588, 94, 700, 141, 250, 120, 0));
    EXPECT_TRUE(has_colour_in(chart, 44, 94, 300, 101, 250, 120, 0));
    EXPECT_TRUE(has_colour_in(chart, 46, 62, 200, 69, 0, 0, 150)) << "Picture-viewing Mode";
    for (BITMAP *shot : shots)
        destroy_bitmap(shot);
}

// The main menu's DATABASE button and the game's C key (in debug mode) open
// the database; each time it is left the road goes on where it was.
TEST_P(DatabaseRoads, TheMainMenuAndTheGameOpenTheDatabase)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    vektest::TempDir dir;
    demo_tree(dir, {{"display", GetParam()}, {"disable_demo", "1"}, {"debug_mode", "1"}, {"wave_on", "0"}});
    vektest::ChildResult result =
        run_with_script(dir,
                        "until Menu shown: main\ncommand 98\nuntil Menu shown: sfd\ncommand 17\nuntil SFD: Ready\n"
                        "command 5\nuntil Back to main menu code now\n"
                        "command 0\nuntil Menu shown: mission\ncommand 5\nuntil Game loop started\nframes 5\n"
                        "key C\nuntil Menu shown: sfd\ncommand 17\nuntil SFD: Ready\ncommand 5\nuntil Menu Loaded\n"
                        "frames 5\nkey ESC\nuntil Game loop ended: left\nclose\n");
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1) << result.err;
    std::string log = vektest::read_file(dir / "allegro.log");
    expect_in_order(log,
                    {"Menu shown: main\n", "Trying to load SFD\n", "Entered a menu 'sfd'\n", "SFD: Ready\n",
                     "SFD/Dialog: Following link\n", "Closing menu\n", "Menu Loaded\n", "Back to main menu code now\n",
                     "Game loop started\n", "Entered a menu 'sfd'\n", "SFD/Dialog: Following link\n",
                     "Closing menu\n", "Menu Loaded\n", "Game loop ended: left\n", "Input script finished\n"},
                    "main menu and game");
}

INSTANTIATE_TEST_SUITE_P(Renderers, DatabaseRoads, ::testing::Values(software, opengl), renderer_name);

namespace {

class DialogOnScreen : public ::testing::TestWithParam<Backend> {};

}  // namespace

// The demo dialog on the "klingon" menu, walked from its start through two
// replies to the one that ends the conversation.
TEST_P(DialogOnScreen, TheDemoDialogIsWalkedToItsEnd)
{
    if (!vektest::open_display(GetParam(), 800, 600))
        GTEST_SKIP() << "no X display for the " << vektest::backend_name(GetParam()) << " renderer";
    menutest::MenuTree t("frames_per_second = 30\n", "dialogs_dir = data\\dialogs\\\n", false);
    t.use_demo_menus();
    ASSERT_EQ(vektest::run_child({"/bin/cp", "-r", vektest::source_dir() + "/data/dialogs", t.dir / "data/"}).exit_code,
              0);
    t.tree.append("data/default.cat", "dialogs = data\\dialogs\\dialogs.cat\r\n");

    // Replies start at (260, 320), 16 pixels apart: the second one twice,
    // then the first, which closes the channel.
    ASSERT_TRUE(input_load_script_text("until Menu shown: klingon\nmouse 262 337\nclick\nuntil SFD/Dialog: Displayed text\n"
                                       "mouse 262 337\nclick\nuntil SFD/Dialog: Displayed text\n"
                                       "mouse 262 321\nclick\n"));
    open_menu("klingon");
    EXPECT_TRUE(input_script_finished());
    EXPECT_STREQ(sfd_entry, "farewell");
    ASSERT_GE(sfd_line_count, 2);
    EXPECT_EQ(std::string(sfd_lines[0]).rfind("\"We will wait for your answer", 0), 0u) << sfd_lines[0];
    expect_in_order(t.log(),
                    {"Entered a menu 'klingon'\n", "warn\ntalk\n", "Menu shown: klingon\n",
                     "SFD/Dialog: Following link\n", "fight\nfarewell\n", "SFD/Dialog: Following link\n",
                     "Closing menu\n", "Menu Loaded\n"},
                    "dialog");
    EXPECT_EQ(t.log().find("SFD: Could not open text file"), std::string::npos);

    // The last node drawn: its text in the text well, its one reply.
    BITMAP *frame = vektest::read_back_buffer();
    EXPECT_TRUE(has_colour_in(frame, 260, 84, 500, 91, 250, 120, 0)) << "the node's text";
    EXPECT_TRUE(has_colour_in(frame, 260, 320, 380, 327, 250, 120, 0)) << "its reply";
    EXPECT_FALSE(has_colour_in(frame, 260, 336, 500, 343, 250, 120, 0)) << "and no second one";
    destroy_bitmap(frame);
}

INSTANTIATE_TEST_SUITE_P(Renderers, DialogOnScreen, ::testing::Values(Backend::software, Backend::opengl),
                         [](const ::testing::TestParamInfo<Backend> &info) {
                             return std::string(vektest::backend_name(info.param)) == "OpenGL" ? "OpenGL"
                                                                                              : "Software";
                         });
