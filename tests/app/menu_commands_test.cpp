// Menu commands and the settings pages without a display: the demo menus'
// layout, the settings written and read back through the catalogue, the
// commands' state changes and file operations, and the guards around games
// that are missing or finished.
#include "menus/menu_fixture.h"

#include "core/catalogue.h"
#include "core/text.h"
#include "graphics/draw2d.h"
#include "menus/sfd.h"
#include "platform/input.h"
#include "world/records.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using menutest::add_spot;
using menutest::has_colour;
using menutest::MenuTree;

namespace {

// The settings the page tests start from. The values differ on purpose of checking: 255, 100 and
// 128 land on three slider positions, and cd_on is -1, neither on nor off.
const char *const demo_general =
    "display = 1146640206\nwidth = 800\nheight = 600\nframes_per_second = 30\ndebug_mode = 0\n"
    "disable_demo = 0\nwave_on = 1\nmidi_on = 0\nwave_volume = 255\nmidi_volume = 100\ncd_on = -1\n"
    "cd_volume = 128\n";

// Reads back through the catalogue, as the game does, so a save that left an old copy in the cache
// would show.
int setting(const char *key) { return cat_int("text", "general", key); }

// The type and command one hotspot must have, in the order of the page's hotspots.
struct Expected {
    int type;
    int command;
};

}  // namespace

// Enters each demo page and compares its size and its hotspots with the table, then looks at the
// picture to see that the buttons are drawn where the hotspots lie.
TEST(DemoMenus, EveryPageHasTheHotspotsItsCommandsNeed)
{
    MenuTree t;
    t.use_demo_menus();
    struct Case {
        const char *name;
        int width, height;
        std::vector<Expected> hotspots;
    } cases[] = {
        {"main", 800, 600, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 82}, {0, 98}, {0, 107}, {0, 18}}},
        {"save", 800, 600, {{3, 14}, {1, 0}, {0, 15}, {0, 5}, {0, 83}, {0, 84}}},
        {"load", 800, 600, {{3, 12}, {2, 0}, {0, 104}, {0, 5}, {0, 83}, {0, 84}}},
        {"help", 800, 600, {{2, 0}, {0, 105}, {0, 106}, {0, 5}}},
        {"mission", 800, 600, {{10, 0}, {0, 86}, {0, 85}, {0, 5}}},
        {"config1", 320, 200, {{6, 0}, {6, 0}, {1, 0}, {0, 87}, {0, 5}}},
        {"config2", 320, 200, {{6, 0}, {6, 0}, {6, 0}, {7, 0}, {7, 0}, {7, 0}, {0, 87}}},
        {"config3", 320, 200, {{1, 0}, {1, 0}, {8, 0}, {0, 87}}},
        {"config4", 320, 200, {{9, 0}, {0, 87}}},
        {"sfd", 800, 600,
         {{4, 0}, {0, 100}, {0, 99}, {0, 79}, {0, 102}, {0, 101}, {0, 20}, {0, 21}, {0, 23}, {0, 24}, {0, 5}}},
        {"klingon", 800, 600, {{11, 0}, {0, 5}}},
    };
    for (const Case &c : cases) {
        Menu menu;
        menu.enter(c.name, 0, 0, false);
        EXPECT_EQ(menu.width, c.width) << c.name;
        EXPECT_EQ(menu.height, c.height) << c.name;
        // Asserted, because the loop below uses the same index for the menu's hotspots and the
        // table's.
        ASSERT_EQ(menu.defined_count, static_cast<int>(c.hotspots.size())) << c.name;
        // The picture is loaded apart from the menu and belongs to this test, which destroys it at
        // the end of the pass.
        BITMAP *picture = load_bitmap32(cat_string("menus", "pics", c.name));
        ASSERT_NE(picture, nullptr) << c.name;
        EXPECT_EQ(picture->w, c.width) << c.name;
        for (int i = 0; i < menu.defined_count; i++) {
            const Hotspot &h = *menu.hotspots[i];
            EXPECT_EQ(h.type, c.hotspots[i].type) << c.name << " hotspot " << i;
            EXPECT_EQ(h.command_id, c.hotspots[i].command) << c.name << " hotspot " << i;
            // The second corner has to be strictly inside the page: its pixel is read below, and a
            // column equal to the width would lie outside the picture.
            EXPECT_TRUE(h.x_a >= 0 && h.x_a < h.x_b && h.x_b < c.width && h.y_a >= 0 && h.y_a < h.y_b &&
                        h.y_b < c.height)
                << c.name << " hotspot " << i << " lies inside the menu";
            // The picture shows each button where its hotspot is: its frame
            // runs along the hotspot's edges.
            if (h.type == hotspot_button) {
                // Two opposite corners must share the frame's colour. Two pixels further in lies
                // the button's face, and two pixels to the left the page, so a picture shifted
                // against its hotspot shows up as a wrong colour.
                int corner = getpixel(picture, h.x_a, h.y_a), opposite = getpixel(picture, h.x_b, h.y_b);
                int inside = getpixel(picture, h.x_a + 2, h.y_a + 2), outside = getpixel(picture, h.x_a - 2, h.y_a);
                EXPECT_EQ(corner, opposite) << c.name << " hotspot " << i;
                EXPECT_NE(corner, inside) << c.name << " hotspot " << i;
                EXPECT_NE(inside, outside) << c.name << " hotspot " << i;
            }
        }
        destroy_bitmap(picture);
    }
    // The settings pages' sliders are 100 pixels wide.
    Menu sound;
    sound.enter("config2", 0, 0, false);
    // The volumes in the next test are worked out from this width.
    for (int i = 3; i <= 5; i++)
        EXPECT_EQ(sound.hotspots[i]->x_b - sound.hotspots[i]->x_a, 100);
}

// Takes the pages in turn: enters one, checks what its hotspots hold, changes them, saves, and
// reads the settings back. The saves add up in one file, which is compared at the end.
TEST(SettingsPages, ValuesAreReadIntoThePagesAndWrittenBack)
{
    MenuTree t(demo_general);
    t.use_demo_menus();

    Menu game;
    game.enter("config1", 0, 0, false);
    EXPECT_EQ(game.hotspots[0]->specials.a, 1) << "the demo box is 1 - disable_demo";
    EXPECT_EQ(game.hotspots[1]->specials.a, 0);
    EXPECT_STREQ(game.hotspots[2]->text(), "30");
    struct FrameRate {
        const char *typed;
        // Rates below 1 are raised to 1. "fast" holds no number and ends up there too.
        int written;
    } rates[] = {{"45", 45}, {"0", 1}, {"-5", 1}, {"fast", 1}};
    for (const FrameRate &r : rates) {
        // An empty demo box must write disable_demo = 1, the reverse of what the box shows.
        game.hotspots[0]->specials.a = 0;
        game.hotspots[1]->specials.a = 1;
        game.hotspots[2]->set_text(r.typed);
        game.save_config_page();
        EXPECT_EQ(setting("frames_per_second"), r.written) << r.typed;
        EXPECT_EQ(setting("disable_demo"), 1);
        EXPECT_EQ(setting("debug_mode"), 1);
    }

    Menu sound;
    sound.enter("config2", 0, 0, false);
    // 255, 100 and 128 on sliders 100 pixels wide.
    EXPECT_EQ(sound.hotspots[3]->specials.a, 100);
    // Hotspot 5 is the MIDI slider and 4 the CD slider. 100 of 256 is 39.06 per cent, shown as 39,
    // and 128 of 256 is 50.
    EXPECT_EQ(sound.hotspots[5]->specials.a, 39);
    EXPECT_EQ(sound.hotspots[4]->specials.a, 50);
    EXPECT_EQ(sound.hotspots[0]->specials.a, 1);
    EXPECT_EQ(sound.hotspots[1]->specials.a, -1);
    // Saved untouched, to show what the trip through the page does to the values by itself.
    sound.save_config_page();
    EXPECT_EQ(setting("wave_volume"), 256) << "a full slider writes 256";
    // 39 * 256 / 100 is 99.84 and is cut to 99, so the setting of 100 loses one on the way through
    // the page. 50 gives back 128 exactly.
    EXPECT_EQ(setting("midi_volume"), 99);
    EXPECT_EQ(setting("cd_volume"), 128);
    EXPECT_EQ(setting("wave_on"), 1);
    EXPECT_EQ(setting("cd_on"), -1) << "an untouched box keeps the setting's -1";
    EXPECT_EQ(setting("midi_on"), 0);
    // Hotspot 2 is the MIDI box and hotspot 4 the CD slider, whose left end writes 0.
    sound.hotspots[2]->specials.a = 1;
    sound.hotspots[4]->specials.a = 0;
    sound.save_config_page();
    EXPECT_EQ(setting("midi_on"), 1);
    EXPECT_EQ(setting("cd_volume"), 0);

    Menu screen;
    screen.enter("config3", 0, 0, false);
    EXPECT_STREQ(screen.hotspots[0]->text(), "800");
    EXPECT_STREQ(screen.hotspots[1]->text(), "600");
    struct Size {
        const char *w, *h;
        // Width and height are raised to 640 and 480 separately: "479" is one short of its
        // minimum, and an empty field counts as too small.
        int width, height;
    } sizes[] = {{"320", "200", 640, 480}, {"1024", "768", 1024, 768}, {"", "479", 640, 480}};
    for (const Size &s : sizes) {
        screen.hotspots[0]->set_text(s.w);
        screen.hotspots[1]->set_text(s.h);
        screen.save_config_page();
        EXPECT_EQ(setting("width"), s.width) << s.w;
        EXPECT_EQ(setting("height"), s.height) << s.h;
    }

    Menu display;
    display.enter("config4", 0, 0, false);
    // Entering the page keeps the setting as a pending code; 1146640206 is these four letters
    // packed into one integer. It has no row yet.
    EXPECT_EQ(display_choice_pending, driver_code('D', 'X', 'W', 'N'));
    // Drawing looks the pending code up among the rows, so the row can be checked from here on.
    display.redraw();
    EXPECT_EQ(display.hotspots[0]->specials.a, 2);
    display.save_config_page();
    EXPECT_EQ(setting("display"), 1146640206);
    // Choosing another row by hand shows that the save writes that row's code and not the pending
    // one.
    display.hotspots[0]->specials.a = 0;
    display.save_config_page();
    EXPECT_EQ(setting("display"), 1330072646);

    // The file stays in the configuration writer's form, one key a line.
    std::string file = vektest::read_file(t.dir / "data/settings/general.txt");
    // These are the values of the last save of each page: the final frame rate was "fast", written
    // as 1, and the final size was an empty width with "479", written as 640 and 480.
    for (const char *line : {"display = 1330072646\n", "wave_volume = 256\n", "width = 640\n", "height = 480\n",
                             "frames_per_second = 1\n", "disable_demo = 1\n", "cd_on = -1\n"})
        EXPECT_NE(file.find(line), std::string::npos) << line << " in\n" << file;
}

// No row stands for the setting 1, so the row is -1 both before and after drawing. Saving in that
// state must not overwrite the setting with a row's code.
TEST(SettingsPages, ADisplaySettingNoRowHasIsLeftAsItIs)
{
    MenuTree t("frames_per_second = 30\ndisplay = 1\n");
    t.use_demo_menus();
    Menu display;
    display.enter("config4", 0, 0, false);
    display.save_config_page();  // never drawn: no row chosen
    display.redraw();
    EXPECT_EQ(display.hotspots[0]->specials.a, -1);
    display.save_config_page();
    EXPECT_EQ(setting("display"), 1);
}

// Runs the pages from a script as a player would. Command 87 saves a page and opens the next;
// after the fourth page the game shows a warning, which the script's last ENTER closes.
TEST(SettingsPages, TheChainRunsThroughAllFourPagesAndWarnsInTheGame)
{
    MenuTree t(demo_general);
    t.use_demo_menus();
    // Type a frame rate into the field of the first page, then save each page.
    ASSERT_TRUE(input_load_script_text("until Menu shown: config1\nmouse 230 100\nclick\ntype 60\nkey ENTER\n"
                                       "command 87\ncommand 87\ncommand 87\ncommand 87\nkey ENTER\n"));
    open_menu("config1");
    EXPECT_TRUE(input_script_finished()) << "the warning waited for its ENTER";
    EXPECT_EQ(setting("frames_per_second"), 60);
    // The first page's edit does not touch this value: 255 became 256 because the second page was
    // saved on its way through.
    EXPECT_EQ(setting("wave_volume"), 256);
    EXPECT_EQ(setting("display"), 1146640206);
    std::string log = t.log();
    for (const char *page : {"config1", "config2", "config3", "config4"})
        EXPECT_NE(log.find(std::string("Entered a menu '") + page + "'\n"), std::string::npos) << page;
    size_t loaded = 0;
    // Counts the lines: four pages, each loaded once.
    for (size_t at = log.find("Menu Loaded\n"); at != std::string::npos; at = log.find("Menu Loaded\n", at + 1))
        loaded++;
    EXPECT_EQ(loaded, 4u);
    // The warning is a prompt box across the middle of the screen.
    EXPECT_TRUE(has_colour(0, 270, 10, 270, 0, 255, 0));

    // The settings mode itself gives no warning.
    run_mode = run_mode_config;
    // The wait at the end is a probe. A warning would keep the program waiting and let the script
    // run out; without one, open_menu returns while the wait is still unread.
    ASSERT_TRUE(input_load_script_text("command 87\ncommand 87\ncommand 87\ncommand 87\nwait 50\n"));
    open_menu("config1");
    EXPECT_FALSE(input_script_finished());
}

namespace {

// A page with a list (0) and a text field (1).
struct Page {
    // Built by hand instead of from a menu file, so a command test depends on two hotspots in a
    // known place. The field has to be hotspot 1, where the commands look for it.
    Menu menu;
    explicit Page(const char *name = "page")
    {
        copy_text(menu.name, name, sizeof menu.name);
        add_spot(menu, 40, 400, 100, 300, hotspot_value_list, 14);
        add_spot(menu, 40, 400, 320, 340, hotspot_text_field);
    }
    // A list row with the text and value, and its index.
    int row(const char *text, int value = 0)
    {
        // Rows are added behind those already there, so the new one's index is the count less one.
        // Tests pass that index to do_command as the row that was clicked.
        Hotspot *r = add_spot(menu, 40, 100, 100, 120, hotspot_button, 14, text);
        r->specials.a = value;
        return menu.hotspot_count - 1;
    }
    const char *field() const { return menu.hotspots[1]->text(); }
};

}  // namespace

// Calls the commands directly, one group after another on the same page. Later groups start from
// the state the earlier ones left, so their order counts.
TEST(MenuCommands, ListsFoldersAndFieldsChangeThePageState)
{
    MenuTree t("frames_per_second = 30\n", "objects = data\\models\\\ncomponents = data\\parts\\\n");
    Page p;
    list_height = 300;
    struct Scroll {
        int command, from, to;
    } scrolls[] = {{83, 30, 0}, {83, 400, 140}, {84, 0, 260}, {84, 30, 290}};
    for (const Scroll &s : scrolls) {
        list_scroll = s.from;
        p.menu.do_command(s.command, 0);
        EXPECT_EQ(list_scroll, s.to) << s.command << " from " << s.from;
    }

    struct Folder {
        // A row that ends in a backslash is a folder and changes the path, while another name goes
        // into the field. "..\" drops the last part, after either kind of slash, and leaves "c:\"
        // as it is.
        const char *path, *row, *after, *field;
        // Changing the folder scrolls back to the top; choosing a file leaves the list where it
        // was.
        int scroll_after;
    } folders[] = {
        {"c:\\data\\objects\\", "..\\", "c:\\data\\", "", 0},
        {"c:\\", "..\\", "c:\\", "", 0},
        {"/tmp/models/", "..\\", "/tmp/", "", 0},
        {"c:\\data\\", "sub\\", "c:\\data\\sub\\", "", 0},
        {"c:\\data\\", "ship.v3d", "c:\\data\\", "ship.v3d", 60},
    };
    for (const Folder &f : folders) {
        copy_text(browser_path, f.path, sizeof browser_path);
        // Starts away from 0, so that a reset can be told from a position that was left alone.
        list_scroll = 60;
        p.menu.hotspots[1]->set_text("");
        p.menu.do_command(97, p.row(f.row));
        EXPECT_STREQ(browser_path, f.after) << f.row << " on " << f.path;
        EXPECT_STREQ(p.field(), f.field) << f.row;
        EXPECT_EQ(list_scroll, f.scroll_after) << f.row;
    }

    // Command 14 copies the clicked row into the field, and command 108 copies the field into
    // browser_path.
    p.menu.do_command(14, p.row("first_save"));
    EXPECT_STREQ(p.field(), "first_save");
    p.menu.do_command(108, 1);
    EXPECT_STREQ(browser_path, "first_save");

    list_scroll = 80;
    // Ends on "components", the second of the two folder keys in this test's catalogue, with the
    // list back at its top.
    p.menu.do_command(77, 0);
    EXPECT_STREQ(browser_key, "components");
    EXPECT_EQ(list_scroll, 0);
    p.menu.do_command(95, 0);
    char cwd[512];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The path is joined from the working folder, a backslash and the catalogue's folder, whose
    // own backslashes have become slashes. Hence the mixed separators.
    EXPECT_EQ(std::string(browser_path), std::string(cwd) + "\\data/parts/");

    // Longer than menu.text holds. The copy must be cut to the buffer's size less one, which
    // leaves room for the terminator.
    std::string long_row(600, 'r');
    p.menu.do_command(10, p.row(long_row.c_str()));
    EXPECT_EQ(std::strlen(p.menu.text), sizeof p.menu.text - 1);

    // Commands 86 and 85 switch the briefing page between its two texts, and command 88 marks the
    // map as lost and closes the page.
    p.menu.do_command(86, 0);
    EXPECT_EQ(briefing_shows_mission, 1);
    p.menu.do_command(85, 0);
    EXPECT_EQ(briefing_shows_mission, 0);
    p.menu.do_command(88, 0);
    EXPECT_EQ(map_lost, 1);
    EXPECT_EQ(p.menu.close, 1);
}

// Compares the page and the browser's state after each call with what was set up here, so a
// command that changed something in passing would be found.
TEST(MenuCommands, UnknownIdsAndMissingFieldsDoNothing)
{
    MenuTree t;
    Page p;
    copy_text(browser_path, "c:\\data\\", sizeof browser_path);
    copy_text(browser_key, "objects", sizeof browser_key);
    for (int id : {25, 50, 74, 80, 81, 110, -1, 1000}) {
        p.menu.do_command(id, 0);
        EXPECT_EQ(p.menu.close, 0) << id;
        EXPECT_STREQ(p.menu.text, "") << id;
        EXPECT_STREQ(browser_path, "c:\\data\\") << id;
        EXPECT_STREQ(browser_key, "objects") << id;
    }
    // A page without hotspot 1 has no field: the commands that read it do
    // nothing (no prompt waits: the script is empty).
    Menu bare;
    // The one hotspot has index 0, so hotspot 1 is absent.
    add_spot(bare, 0, 10, 0, 10, hotspot_button, 14, "row");
    for (int id : {14, 16, 90, 91, 92, 93, 103, 108}) {
        bare.do_command(id, 0);
        EXPECT_EQ(bare.close, 0) << id;
        EXPECT_STREQ(browser_path, "c:\\data\\") << id;
    }
    // A row index beyond the menu reads as an empty row.
    p.menu.do_command(14, 150);
    EXPECT_STREQ(p.field(), "");
}

// Follows the database's history step by step. A move puts the entry it leaves on the history;
// command 79 takes one off again, and command 101 empties it.
TEST(MenuCommands, DatabaseMovesTraceTheirSteps)
{
    MenuTree t;
    Page p;
    sfd_enter_database();
    p.menu.do_command(17, p.row("ships"));
    p.menu.do_command(17, p.row("engines"));
    EXPECT_STREQ(sfd_entry, "engines");
    // The history now holds root and ships, the two entries that were left.
    EXPECT_EQ(sfd_history_count, 2);
    // Goes to ships and puts engines on the history. The second call goes back to engines and puts
    // ships on it, which makes root, ships, engines, ships.
    p.menu.do_command(102, 0);
    EXPECT_STREQ(sfd_entry, "ships") << "previous: the entry before the last move";
    p.menu.do_command(102, 0);
    EXPECT_STREQ(sfd_entry, "engines");
    EXPECT_EQ(sfd_history_count, 4) << "each previous is a step of the history";
    // Takes the last entry, ships, off the history, unlike command 102, which would add one.
    p.menu.do_command(79, 0);
    EXPECT_STREQ(sfd_entry, "ships");
    p.menu.do_command(101, 0);
    EXPECT_STREQ(sfd_entry, "root");
    EXPECT_EQ(sfd_history_count, 0);
    p.menu.do_command(79, 0);
    EXPECT_STREQ(sfd_entry, "root") << "back at the root does nothing";
    std::string log = t.log();
    for (const char *line : {"SFD/Dialog: Following link\n", "SFD: Going Root\n", "SFD: going back\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;

    // Scrolling by lines (8 pixels) and pages (scroll_lines absent: 0 lines),
    // and link paging, never below 0.
    struct Step {
        int command, from, to;
        // Points at the variable the command moves, so one loop can set and check both. Command 20
        // takes 20 to 12 and stops at 0 from 4.
        int32_t *value;
    } steps[] = {{20, 4, 0, &sfd_scroll},      {20, 20, 12, &sfd_scroll},     {21, 0, 8, &sfd_scroll},
                 {23, 5, 5, &sfd_scroll},      {24, 5, 5, &sfd_scroll},       {99, 0, 1, &sfd_first_link},
                 {100, 0, 0, &sfd_first_link}, {100, 3, 2, &sfd_first_link}};
    for (const Step &s : steps) {
        *s.value = s.from;
        p.menu.do_command(s.command, 0);
        EXPECT_EQ(*s.value, s.to) << s.command << " from " << s.from;
    }
}

// Works on real files in a temporary folder. Delete and rename join browser_path and the field
// into the file's path, and the script types the answers to their prompts.
TEST(MenuCommands, DeleteNeedsExactlyYesAndRenameKeepsTheFolder)
{
    MenuTree t;
    std::string folder = t.dir / "models/";
    vektest::write_file(folder + "a.v3d", "a");
    vektest::write_file(folder + "locked.v3d", "l");
    // Read-only from the start, so the rename and the later delete both have to cope with that.
    chmod((folder + "locked.v3d").c_str(), 0444);
    Page p;
    copy_text(browser_path, folder.c_str(), sizeof browser_path);

    p.menu.hotspots[1]->set_text("a.v3d");
    ASSERT_TRUE(input_load_script_text("type YES\nkey ENTER\n"));
    p.menu.do_command(93, 0);
    EXPECT_TRUE(vektest::file_exists(folder + "a.v3d")) << "only \"yes\" in lower case deletes";
    ASSERT_TRUE(input_load_script_text("type yes\nkey ENTER\n"));
    p.menu.do_command(93, 0);
    EXPECT_FALSE(vektest::file_exists(folder + "a.v3d"));
    p.menu.do_command(93, 0);  // a file that is gone asks nothing

    p.menu.hotspots[1]->set_text("locked.v3d");
    char before[512];
    // Remembered because a rename may work inside the browser's folder, and relative paths such as
    // the data folder's depend on the working folder.
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_TRUE(input_load_script_text("type renamed.v3d\nkey ENTER\n"));
    p.menu.do_command(92, 0);
    EXPECT_TRUE(vektest::file_exists(folder + "renamed.v3d"));
    EXPECT_FALSE(vektest::file_exists(folder + "locked.v3d"));
    char after[512];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(after, before) << "the working folder comes back";

    p.menu.hotspots[1]->set_text("renamed.v3d");
    // The folder in the new name does not exist, so the rename fails. The first ENTER ends the
    // typing and the second closes the message about the failure.
    ASSERT_TRUE(input_load_script_text("type no/such/folder/x.v3d\nkey ENTER\nkey ENTER\n"));
    p.menu.do_command(92, 0);
    EXPECT_TRUE(input_script_finished()) << "a failed rename says so and waits for ENTER";
    EXPECT_TRUE(vektest::file_exists(folder + "renamed.v3d"));

    ASSERT_TRUE(input_load_script_text("type yes\nkey ENTER\n"));
    p.menu.do_command(93, 0);
    EXPECT_FALSE(vektest::file_exists(folder + "renamed.v3d")) << "a read-only file is made writable first";

    // Loading a model shows its message even with an empty field.
    p.menu.hotspots[1]->set_text("");
    ASSERT_TRUE(input_load_script_text("key ENTER\n"));
    p.menu.do_command(90, 0);
    EXPECT_TRUE(input_script_finished());
}

// The files hold one letter and are no pictures, which is enough because the command looks for a
// file's presence and sets its path.
TEST(SavedGames, PreviewTriesPngThenTga)
{
    MenuTree t("frames_per_second = 30\n", "save_dir = data\\saves\\\n");
    vektest::write_file(t.dir / "data/saves/both.png", "x");
    vektest::write_file(t.dir / "data/saves/both.tga", "x");
    vektest::write_file(t.dir / "data/saves/written.tga", "x");
    Page p("load");
    struct Case {
        const char *row, *preview;
    } cases[] = {
        {"both", "data/saves/both.png"},
        {"written", "data/saves/written.tga"},
        {"none", "data/saves/none.png"},
    };
    // A PNG wins over a TGA of the same name. With neither there, the PNG's path is kept, and
    // drawing the page deals with the missing file.
    for (const Case &c : cases) {
        p.menu.do_command(12, p.row(c.row));
        EXPECT_STREQ(save_name, c.row);
        EXPECT_STREQ(p.menu.text, c.preview);
    }
}

// Tries to continue (command 1) or load (command 104) a game that is not there. A prompt has to
// say so, the page stays open, and no game counts as running afterwards.
TEST(SavedGames, MissingSavesAreReportedAndNoGameStarts)
{
    MenuTree t("frames_per_second = 30\n", "save_dir = data\\saves\\\n");
    Page p("load");
    // The game side is not called at all: its loader would end the program here.
    struct Case {
        const char *saves;  // the saves catalogue
        bool in_progress;
        int command;
        const char *chosen;
    } cases[] = {
        {"", false, 1, ""},                                        // no "continue" save
        {"continue = data\\saves\\continue.sav\n", false, 1, ""},  // registered, file gone
        {"", true, 1, ""},                                         // a finished chain left no camera
        {"gone = data\\saves\\gone.sav\n", false, 104, "gone"},
    };
    for (const Case &c : cases) {
        vektest::write_file(t.dir / "data/saves.cat", std::string("# saved games\n") + c.saves);
        // The catalogue was rewritten behind the cache's back, so the cached copy has to go before
        // the next lookup.
        file_cache_free_all();
        game_in_progress = c.in_progress;
        // Without a camera there is no world to return to, even where the case says that a game is
        // in progress.
        camera_entity = nullptr;
        copy_text(save_name, c.chosen, sizeof save_name);
        p.menu.close = 0;
        ASSERT_TRUE(input_load_script_text("key ENTER\n"));
        p.menu.do_command(c.command, 0);
        EXPECT_TRUE(input_script_finished()) << c.command << ": a prompt said why";
        // In the third case this was true before the command, so the command itself has to clear
        // it.
        EXPECT_FALSE(game_in_progress) << c.command;
        EXPECT_EQ(p.menu.close, 0) << c.command;
    }
    // Loading with no saved game chosen does nothing.
    save_name[0] = '\0';
    // The wait acts as a probe: a prompt would have used up the script, so an unfinished script
    // means that nothing was asked.
    ASSERT_TRUE(input_load_script_text("wait 10\n"));
    p.menu.do_command(104, 0);
    EXPECT_FALSE(input_script_finished());
}

// A save needs a game in progress and a camera. Without them a prompt explains the refusal; with
// them and an empty name the command is silent.
TEST(SavedGames, SavingNeedsARunningGameAndAName)
{
    MenuTree t;
    Page p("save");
    struct Case {
        bool in_progress, camera;
        const char *name;
        bool prompt;
    } cases[] = {
        {false, false, "mine", true},
        {true, false, "mine", true},   // the chain has finished: nothing to save
        {true, true, "", false},       // no name: nothing saved, the page closes
    };
    // The commands need a camera that is not null, and an empty entity serves, because no case
    // here gets as far as writing a game.
    Entity camera;
    for (const Case &c : cases) {
        game_in_progress = c.in_progress;
        camera_entity = c.camera ? &camera : nullptr;
        p.menu.hotspots[1]->set_text(c.name);
        p.menu.close = 0;
        // With no prompt expected, the script holds a wait that must stay unread.
        ASSERT_TRUE(input_load_script_text(c.prompt ? "key ENTER\n" : "wait 10\n"));
        p.menu.do_command(15, 0);
        EXPECT_EQ(input_script_finished(), c.prompt) << c.name;
        EXPECT_EQ(p.menu.close, 1) << "the page closes in every case";
    }
    // The entity lives on this test's stack, so the global pointer is cleared before it goes.
    camera_entity = nullptr;
}

namespace {

// Exit (18) after a game was started and its chain has ended: the world is gone.
void exit_after_a_finished_chain()
{
    game_in_progress = true;
    camera_entity = nullptr;
    // The exit shows the credits, and this key ends them.
    input_load_script_text("key ESC\n");
    Menu menu;
    add_spot(menu, 0, 10, 0, 10, hotspot_button, 18);
    menu.do_command(18, 0);
}

// Quick exit (19) in the middle of a game.
void quick_exit_during_a_game()
{
    static Entity camera;
    game_in_progress = true;
    camera_entity = &camera;
    Menu menu;
    add_spot(menu, 0, 10, 0, 10, hotspot_button, 19);
    menu.do_command(19, 0);
}

}  // namespace

// Both exits end the process, so each runs in a child, and the files it leaves show whether a game
// was saved.
TEST(SavedGames, ExitsThatSaveNothing)
{
    struct Case {
        const char *what;
        void (*run)();
        bool credits;
    } cases[] = {
        {"exit after a finished chain", exit_after_a_finished_chain, true},
        {"quick exit during a game", quick_exit_during_a_game, false},
    };
    for (const Case &c : cases) {
        // A new tree for each case, so a log or a save from the first cannot be taken for the
        // second's.
        MenuTree t("frames_per_second = 30\n", "save_dir = data\\saves\\\n");
        // A plain grey picture registered as the credits, so that the exit which shows them has
        // something to load.
        t.tree.write_picture("data/pics/credits.tga", 64, 64, 200, 200, 200);
        t.tree.append("data/other.cat", "credits = data\\pics\\credits.tga\n");
        vektest::ChildResult result = vektest::run_forked(t.dir.path(), c.run);
        std::string log = t.log();
        // An ordinary end of the program gives 1, just as a fatal error does. The error output
        // checked next is what tells them apart.
        EXPECT_EQ(result.exit_code, 1) << c.what << "\n" << result.err;
        EXPECT_EQ(result.err.find("Error (see allegro.log)"), std::string::npos)
            << c.what << ": an ordinary end, not a fault\n" << log;
        // Command 18 shows the credits before it ends, and command 19 leaves without them.
        EXPECT_EQ(log.find("Credits shown") != std::string::npos, c.credits) << c.what << "\n" << log;
        EXPECT_FALSE(vektest::file_exists(t.dir / "data/saves/continue.sav")) << c.what;
    }
}
