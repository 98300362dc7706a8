// The menus on a real screen under Xvfb, in both renderers: the demo menus
// drawn and driven by scripted input in this process, and the program's own
// roads through the settings mode and the main menu.
#include "menus/menu_fixture.h"

#include "core/catalogue.h"
#include "platform/input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using menutest::demo_tree;
using menutest::expect_in_order;
using menutest::has_colour_in;
using menutest::pixel_is;
using menutest::run_with_script;
using vektest::Backend;

namespace {

// Drives the menus with scripted input in two ways. The MenusOnScreen tests open the screen in
// this process once per renderer, set up a demo tree, load a script and call open_menu, then
// examine the settings and the pixels left on the back buffer. The MenuRoads tests run the program
// on a demo folder through run_with_script and judge it by its exit code, its log and the settings
// file it writes. In the scripts, an until line holds back what follows until the named text has
// been logged.
const char *const demo_general =
    "display = 1146640206\nwidth = 800\nheight = 600\nframes_per_second = 30\ndebug_mode = 0\n"
    "disable_demo = 1\nwave_on = 0\nmidi_on = 0\nwave_volume = 255\nmidi_volume = 100\ncd_on = -1\n"
    "cd_volume = 128\n";

class MenusOnScreen : public ::testing::TestWithParam<Backend> {
protected:
    void open(int width, int height)
    {
        if (!vektest::open_display(GetParam(), width, height))
            GTEST_SKIP() << "no X display for the " << vektest::backend_name(GetParam()) << " renderer";
    }
};

}  // namespace

TEST_P(MenusOnScreen, TheHelpPageShowsItsPictureAndItsChoice)
{
    open(800, 600);
    // GTEST_SKIP inside open returns from open alone, so the test has to leave by itself; it would
    // otherwise go on without a screen.
    if (IsSkipped())
        return;
    menutest::MenuTree t(demo_general, "", false);
    t.use_demo_menus();
    t.tree.append("data/other.cat", "help_commands = data\\menus\\help_commands.png\n");
    // The script has to be loaded before open_menu, which returns only once the menu is left.
    // Command 105 makes the choice on the help page and command 5 closes it.
    ASSERT_TRUE(input_load_script_text("until Menu shown: help\ncommand 105\ncommand 5\n"));
    open_menu("help");
    EXPECT_NE(t.log().find("Closing menu\n"), std::string::npos);

    BITMAP *frame = vektest::read_back_buffer();
    // The BACK button (620, 414)-(779, 453): its frame, its face, its label.
    EXPECT_TRUE(pixel_is(frame, 620, 414, 150, 190, 255));
    // Four pixels in from the button's corner, past its frame.
    EXPECT_TRUE(pixel_is(frame, 624, 418, 36, 62, 120));
    // The label is searched for in an area, since the exact pixels depend on the font.
    EXPECT_TRUE(has_colour_in(frame, 660, 425, 740, 445, 240, 232, 205));
    // The controls picture fills the picture hotspot: its title at (60, 120).
    EXPECT_TRUE(has_colour_in(frame, 60, 120, 200, 141, 250, 190, 60));
    EXPECT_TRUE(pixel_is(frame, 45, 110, 4, 6, 20));
    // The white outline just outside the 800 x 600 area is off the screen;
    // the screen's corner is the menu's own frame.
    EXPECT_TRUE(pixel_is(frame, 0, 0, 70, 110, 190));
    destroy_bitmap(frame);
}

TEST_P(MenusOnScreen, SettingsPagesAt320x200TakeClicksAndTypedText)
{
    open(320, 200);
    if (IsSkipped())
        return;
    menutest::MenuTree t(demo_general, "", false);
    t.use_demo_menus();
    run_mode = run_mode_config;
    // Page 1: tick debug mode, type a frame rate; page 2: the wave slider at
    // half; pages 3 and 4 as they are.
    ASSERT_TRUE(input_load_script_text("until Menu shown: config1\nmouse 286 78\nclick\nmouse 230 100\nclick\n"
                                       "type 60\nkey ENTER\ncommand 87\nuntil Menu shown: config2\n"
                                       "mouse 200 78\nclick\ncommand 87\ncommand 87\ncommand 87\n"));
    open_menu("config1");
    // Shows that all of the script was used. The four commands 87 leave one page each, so a menu
    // that closed too soon would leave some of them unread.
    EXPECT_TRUE(input_script_finished());
    // The demo settings start with debug_mode 0, frames_per_second 30 and wave_volume 255, so
    // these three values can only come from the script's clicks and typing.
    EXPECT_EQ(cat_int("text", "general", "debug_mode"), 1);
    EXPECT_EQ(cat_int("text", "general", "frames_per_second"), 60);
    EXPECT_EQ(cat_int("text", "general", "wave_volume"), 128);
    // The driver page was passed without a click, so its setting must be the one it started with.
    EXPECT_EQ(cat_int("text", "general", "display"), 1146640206);

    // The last page drawn: the driver list with the setting's row in orange.
    BITMAP *frame = vektest::read_back_buffer();
    EXPECT_TRUE(has_colour_in(frame, 20, 74, 100, 81, 250, 120, 0));
    // Another row of the same list must be white and not orange, which shows that the colour marks
    // the chosen row alone.
    EXPECT_FALSE(has_colour_in(frame, 20, 48, 100, 55, 250, 120, 0));
    EXPECT_TRUE(has_colour_in(frame, 20, 48, 100, 55, 255, 255, 255));
    destroy_bitmap(frame);
}

INSTANTIATE_TEST_SUITE_P(Renderers, MenusOnScreen, ::testing::Values(Backend::software, Backend::opengl),
                         [](const ::testing::TestParamInfo<Backend> &info) {
                             // gtest accepts only letters, digits and underscores in these names,
                             // so they are spelled out here and not taken straight from
                             // backend_name.
                             return std::string(vektest::backend_name(info.param)) == "OpenGL" ? "OpenGL"
                                                                                              : "Software";
                         });


TEST(MenuRoads, TheSettingsModeWritesThePagesAndEndsQuietly)
{
    // The screen is opened by the program that run_with_script starts, so this process can only
    // check that a display is named.
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    vektest::TempDir dir;
    demo_tree(dir, {{"debug_mode", "0"}, {"width", "320"}, {"wave_volume", "255"}});
    vektest::ChildResult result =
        run_with_script(dir,
                        "until Menu shown: config1\nmouse 286 78\nclick\ncommand 87\ncommand 87\n"
                        "until Menu shown: config3\ncommand 87\ncommand 87\n",
                        {"-mode=config"});
    ASSERT_FALSE(result.timed_out);
    // Code 1 is how the program ends on this road, even when all went well.
    EXPECT_EQ(result.exit_code, 1) << result.err;
    std::string log = vektest::read_file(dir / "allegro.log");
    // The four "Menu Loaded" lines are expected together at the end, after all four pages were
    // entered: the pages lie inside each other and are left in one go.
    expect_in_order(log,
                    {"< Finished generic initialisation >\n", "Resolution changed\n", "Mouse pointer setup\n",
                     "Entered a menu 'config1'\n", "Menu shown: config1\n", "Entered a menu 'config2'\n",
                     "Entered a menu 'config3'\n", "Entered a menu 'config4'\n", "Menu Loaded\n", "Menu Loaded\n",
                     "Menu Loaded\n", "Menu Loaded\n"},
                    "settings mode");
    EXPECT_EQ(log.find("This build of the engine has no"), std::string::npos) << log;
    std::string settings = vektest::read_file(dir / "data/settings/general.txt");
    // The script clicks only debug_mode, yet width goes from 320 to 640 and wave_volume from 255
    // to 256: passing through a page writes back the value its control holds.
    for (const char *line : {"debug_mode = 1\n", "width = 640\n", "wave_volume = 256\n", "display = 1146640206\n"})
        EXPECT_NE(settings.find(line), std::string::npos) << line << " in\n" << settings;
}

TEST(MenuRoads, TheGameReachesTheMainMenuInEveryRenderer)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    // Through the settings, help, save and load pages and back, then the
    // window's close button.
    const std::string road =
        "until Menu shown: main\ncommand 82\nuntil Menu shown: config1\ncommand 5\n"
        "command 4\nuntil Menu shown: help\ncommand 105\ncommand 106\ncommand 5\n"
        "command 2\nuntil Menu shown: save\ncommand 15\nkey ENTER\n"
        "command 3\nuntil Menu shown: load\ncommand 5\nclose\n";
    struct Case {
        const char *what, *display;
    } cases[] = {{"OpenGL", "1330072646"}, {"software", "1146640206"}};
    for (const Case &c : cases) {
        // A new folder for each renderer, so that neither the log nor saved files of one run reach
        // the other.
        vektest::TempDir dir;
        demo_tree(dir, {{"display", c.display}, {"disable_demo", "1"}, {"wave_on", "0"}});
        vektest::ChildResult result = run_with_script(dir, road);
        // Checked first, because after a timeout the exit code and the log say little about the
        // menus.
        ASSERT_FALSE(result.timed_out) << c.what;
        EXPECT_EQ(result.exit_code, 1) << c.what << "\n" << result.err;
        std::string log = vektest::read_file(dir / "allegro.log");
        // Here each page is left before the next is entered, so a "Menu Loaded" stands between
        // them, unlike in the settings mode.
        expect_in_order(log,
                        {"Mouse pointer setup\n", "Entered a menu 'main'\n", "Loaded menu picture", "Menu shown: main\n",
                         "Entered a menu 'config1'\n", "Closing menu\n", "Menu Loaded\n", "Entered a menu 'help'\n",
                         "Menu Loaded\n", "Entered a menu 'save'\n", "Menu Loaded\n", "Entered a menu 'load'\n",
                         "Closing menu\n", "Menu Loaded\n"},
                        c.what);
        EXPECT_EQ(log.find("This build of the engine has no"), std::string::npos) << c.what << "\n" << log;
        EXPECT_EQ(log.find("Could not load menus special picture"), std::string::npos)
            << c.what << ": the help pictures are in the demo data";
    }
}
