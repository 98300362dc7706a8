// The menu system without a display: definitions, the click rules, the
// hotspot kinds, value and folder lists, and whole modal passes driven by the
// scripted input layer.
#include "menus/menu_fixture.h"

#include "core/host_path.h"
#include "core/text.h"
#include "platform/input.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using menutest::add_spot;
using menutest::expect_in_order;
using menutest::has_colour;
using menutest::MenuTree;

namespace {

// Matches may overlap, because each search restarts one character after the last hit: "aa" is
// found twice in "aaa". The part must not be empty, since an empty one matches at every position
// and gives the text's length plus one.
int count_of(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}


// Builds the definition lines of hotspot i, with both x values before both y values as in
// add_spot. The numbers must run from 0 without gaps to match the "hotspots = n" line that the
// caller writes in front. Without a special text the g_i_special line is left out altogether, not
// written with an empty value.
std::string hotspot_lines(int i, int x_a, int x_b, int y_a, int y_b, int type, int id, const std::string &special = "")
{
    std::string n = std::to_string(i);
    std::string lines = "x_" + n + "_a = " + std::to_string(x_a) + "\nx_" + n + "_b = " + std::to_string(x_b) +
                        "\ny_" + n + "_a = " + std::to_string(y_a) + "\ny_" + n + "_b = " + std::to_string(y_b) +
                        "\ng_" + n + "_type = " + std::to_string(type) + "\ng_" + n + "_id = " + std::to_string(id) +
                        "\n";
    if (!special.empty())
        lines += "g_" + n + "_special = " + special + "\n";
    return lines;
}

// List rows lie in the same table as the defined hotspots, directly behind them, so the slots from
// defined_count up to hotspot_count are the rows of the latest redraw. A menu without rows has
// equal counts and gives an empty vector.
std::vector<std::string> row_texts(const Menu &menu)
{
    std::vector<std::string> rows;
    for (int i = menu.defined_count; i < menu.hotspot_count; i++)
        rows.push_back(menu.hotspots[i]->text());
    return rows;
}

}  // namespace

TEST(MenuDefinition, SizeScaleAndHotspotsComeFromTheCatalogue)
{
    MenuTree t;
    t.add_menu("sized", "width = 640\nheight = 400\n", 320, 240);
    t.add_menu("picture_size", "width = 640\n", 320, 240);  // one side 0: both from the picture
    // The factor 1.5 gives 10 -> 15, 7 -> 10.5 -> 10, -3 -> -4.5 -> -4 and 101 -> 151.5 -> 151.
    // The negative value is there to tell truncation from rounding down, which would give -5. The
    // menu's own size stays that of the picture, 320 x 240.
    t.add_menu("scaled",
               "hotspot_scale = 1.5\nhotspots = 2\nx_0_a = 10\nx_0_b = 7\ny_0_a = -3\ny_0_b = 101\n"
               "g_0_id = 14\ng_0_type = 3\ng_0_special = a saved game\n" +
                   hotspot_lines(1, 1, 2, 3, 4, 0, 5),
               320, 240);
    t.add_menu("unscaled", "hotspots = 1\nx_0_a = 10\nx_0_b = 7\ny_0_a = 3\ny_0_b = 101\n", 320, 240);

    // An x_a of -1 marks a menu that defines no hotspots; the other three coordinates of such a
    // row are not read.
    struct Case {
        const char *name;
        int width, height;
        int x_a, x_b, y_a, y_b;
    } cases[] = {
        {"sized", 640, 400, -1, 0, 0, 0},
        {"picture_size", 320, 240, -1, 0, 0, 0},
        {"scaled", 320, 240, 15, 10, -4, 151},  // truncated toward zero
        {"unscaled", 320, 240, 10, 7, 3, 101},
    };
    for (const Case &c : cases) {
        Menu menu;
        // The origin is the same for every case, so the "scaled" row also shows that hotspot_scale
        // leaves the origin alone.
        menu.enter(c.name, 5, 6, false);
        EXPECT_EQ(menu.width, c.width) << c.name;
        EXPECT_EQ(menu.height, c.height) << c.name;
        EXPECT_EQ(menu.origin_x, 5);
        EXPECT_EQ(menu.origin_y, 6);
        if (c.x_a < 0) {
            EXPECT_EQ(menu.defined_count, 0) << c.name;
            EXPECT_EQ(menu.hotspots[0], nullptr);
            continue;
        }
        Hotspot *h = menu.hotspots[0];
        // An assertion that stops the test, because the next lines read through the pointer.
        ASSERT_NE(h, nullptr) << c.name;
        EXPECT_EQ(h->x_a, c.x_a) << c.name;
        EXPECT_EQ(h->x_b, c.x_b) << c.name;
        EXPECT_EQ(h->y_a, c.y_a) << c.name;
        EXPECT_EQ(h->y_b, c.y_b) << c.name;
    }

    Menu menu;
    menu.enter("scaled", 0, 0, false);
    ASSERT_EQ(menu.defined_count, 2);
    EXPECT_EQ(menu.hotspot_count, 2);
    EXPECT_EQ(menu.hotspots[0]->command_id, 14);
    EXPECT_EQ(menu.hotspots[0]->type, hotspot_value_list);
    EXPECT_STREQ(menu.hotspots[0]->text(), "a saved game");
    EXPECT_STREQ(menu.hotspots[1]->text(), "");
    EXPECT_EQ(menu.hotspots[1]->command_id, 5);
    // The slot behind the last hotspot must be null, which shows that entering a menu fills no
    // more slots than it defines.
    EXPECT_EQ(menu.hotspots[2], nullptr);
    // The catalogue names the picture with backslashes, while the log shows the path with forward
    // slashes.
    expect_in_order(t.log(), {"Entered a menu 'scaled'\n", "Loaded menu picture data/menus/scaled.tga\n"});
}

// The definition asks for 250 hotspots and the table takes 200. The slot at index
// menu_hotspot_limit can itself be read and must stay null, so the table needs one slot more than
// the limit.
TEST(MenuDefinition, MoreThanTwoHundredHotspotsAreCutToTheTable)
{
    MenuTree t;
    std::string lines = "hotspots = 250\n";
    for (int i = 0; i < 250; i++)
        lines += hotspot_lines(i, i, i + 1, 0, 1, 0, 5);
    t.add_menu("crowded", lines, 320, 240);
    Menu menu;
    menu.enter("crowded", 0, 0, false);
    EXPECT_EQ(menu.defined_count, menu_hotspot_limit);
    EXPECT_EQ(menu.hotspot_count, menu_hotspot_limit);
    EXPECT_NE(menu.hotspots[menu_hotspot_limit - 1], nullptr);
    EXPECT_EQ(menu.hotspots[menu_hotspot_limit], nullptr);
    // No room is left for list rows either.
    EXPECT_EQ(menu.add_list_row("row", 0, 100, 5, 0, 0, 0, 1000), nullptr);
    EXPECT_NE(t.log().find("Menu 'crowded' defines 250 hotspots: only 200 are kept\n"), std::string::npos);
}

namespace {

// Runs in a child process, because a picture that cannot be loaded ends the program. It takes no
// arguments and so relies on the tree that the calling test has already set up.
void enter_menu_without_picture()
{
    Menu menu;
    menu.enter("nopicture", 0, 0, false);
}

}  // namespace

// The two catalogues name files that are never written. The child writes its trace into the test's
// own tree, so the parent can read the reason for the exit from t.log() once the child has ended.
TEST(MenuDefinition, MissingPictureIsFatal)
{
    MenuTree t;
    t.tree.append("data/menus/defs.cat", "nopicture = data\\menus\\nopicture.txt\n");
    t.tree.append("data/menus/pics.cat", "nopicture = data\\menus\\nopicture.tga\n");
    vektest::ChildResult result = vektest::run_forked(t.dir.path(), enter_menu_without_picture);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(t.log().find("Could not load LCARS bitmap\n"), std::string::npos) << t.log();
}

namespace {

// A menu of the click table at origin (100, 50), 400 x 300. Buttons 76, 77
// and 78 leave their mark in browser_key.
struct ClickMenu {
    // Built in code and never entered, so it needs no definition file or picture. The coordinates
    // below are relative to the origin: button 76 covers (110, 60) to (160, 90) on the screen.
    // Hotspots 0 and 1 share x 50 to 60 and y 20 to 40, and button 78 lies wholly within the list
    // that carries the same command.
    Menu menu;
    ClickMenu()
    {
        menu.origin_x = 100, menu.origin_y = 50;
        menu.width = 400, menu.height = 300;
        add_spot(menu, 10, 60, 10, 40, hotspot_button, 76);           // 0
        add_spot(menu, 50, 120, 20, 60, hotspot_button, 77);          // 1, overlaps 0
        add_spot(menu, 200, 300, 100, 200, hotspot_value_list, 78);   // 2, does not react
        add_spot(menu, 210, 290, 110, 130, hotspot_button, 78);       // 3, behind the list
        add_spot(menu, 10, 22, 100, 112, hotspot_check_box);          // 4
        add_spot(menu, 100, 200, 150, 160, hotspot_slider);           // 5
        add_spot(menu, 10, 100, 200, 251, hotspot_driver_list);       // 6
        // Ends at (399, 299), one pixel short of the menu's own corner, so that a click exactly on
        // the corner can be tested without hitting the close button.
        add_spot(menu, 350, 399, 250, 299, hotspot_button, 5);        // 7
    }

    // The mark of a click at (x, y) on the screen: the browser key it set,
    // "closed", or "" for nothing.
    std::string click(int x, int y, bool down = true, int pending = -1)
    {
        browser_key[0] = '\0';
        menu.close = 0;
        pass_mouse_x = x, pass_mouse_y = y, pass_mouse_down = down;
        pending_menu_command = pending;
        menu.handle_click();
        EXPECT_EQ(pending_menu_command, -1);
        return menu.close ? "closed" : browser_key;
    }
};

}  // namespace

TEST(MenuClicks, EdgesOverlapsAndKindsThatDoNotReact)
{
    MenuTree t;
    ClickMenu m;
    // Positions are on the screen; subtract (100, 50) to compare them with the hotspots. For
    // example (161, 91) is (61, 41) in the menu, one pixel past button 76 in both directions but
    // inside button 77. The corner (500, 350) is (400, 300), which equals width and height and
    // still counts as inside.
    struct Case {
        int x, y;
        bool down;
        const char *mark;
        const char *why;
    } cases[] = {
        {110, 60, true, "objects", "a hotspot's top-left corner is inside it"},
        {160, 90, true, "objects", "its bottom-right corner too; the overlap goes to the lower index"},
        {155, 75, true, "objects", "inside both buttons: the lower index wins"},
        {161, 91, true, "components", "only inside the second button"},
        {350, 160, true, "geometrics", "a list does not react: the button behind it does"},
        {350, 200, true, "", "inside the list only"},
        {160, 90, false, "", "no button down and no pending command"},
        {99, 60, true, "closed", "left of the menu area"},
        {110, 49, true, "closed", "above it"},
        {500, 350, true, "", "the area's right and bottom edges are inside"},
        {501, 350, true, "closed", "right of the menu area"},
        {500, 351, true, "closed", "below it"},
        {460, 310, true, "closed", "the close button"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(m.click(c.x, c.y, c.down), c.mark) << c.why;
    // Closing is logged while the click is still being handled. Only the order is checked, so
    // lines of other clicks from the table may stand between these.
    expect_in_order(t.log(), {"Button Clicked: Handling\n", "Closing menu\n", "Button Handled\n"});
}

// A pending command is turned into a click at the top-left corner of the first hotspot that
// carries it, and that click then follows the ordinary rules. So the hotspot that reacts need not
// be the one that carries the command. Mouse position and button are ignored meanwhile: (0, 0)
// lies outside the menu and would close it.
TEST(MenuClicks, PendingCommandsClickTheCornerOfTheirFirstCarrier)
{
    MenuTree t;
    ClickMenu m;
    EXPECT_EQ(m.click(0, 0, false, 5), "closed");
    // The corner of the list that carries 78 is inside no reacting hotspot.
    EXPECT_EQ(m.click(0, 0, false, 78), "");
    // The corner of button 77 lies inside button 76, which takes the click.
    EXPECT_EQ(m.click(0, 0, false, 77), "objects");
    // A command no hotspot carries is dropped, whatever the mouse does.
    EXPECT_EQ(m.click(161, 91, true, 99), "");
}

// F1 stands for hotspot 0, F4 for hotspot 3 and so on. The mouse stays at (161, 91), where a click
// by itself gives "components", so each mark tells whether the key or the mouse decided.
TEST(MenuClicks, FunctionKeysClickHotspotCornersInDebugMode)
{
    MenuTree t;
    ClickMenu m;
    struct Case {
        const char *script;
        uint8_t debug;
        bool down;
        const char *mark;
        const char *why;
    } cases[] = {
        {"hold F4\n", 1, false, "geometrics", "F4 is the corner of hotspot 3"},
        {"hold F4\nhold F1\n", 1, false, "objects", "F1 is tested first"},
        {"hold F8\n", 1, true, "closed", "F8 clicks the close button whatever the mouse does"},
        {"hold F4\n", 0, false, "", "function keys need debug mode"},
        {"hold F4\n", 0, true, "components", "without debug mode the mouse decides"},
        {"hold F12\n", 1, false, "", "a key for a hotspot the menu lacks clicks nothing"},
        {"hold F12\n", 1, true, "components", "and leaves the mouse click alone"},
    };
    for (const Case &c : cases) {
        // Each script replaces the one before, held keys included: if F1 were still held from the
        // second case, it would win over F8 in the third.
        ASSERT_TRUE(input_load_script_text(c.script));
        debug_mode = c.debug;
        EXPECT_EQ(m.click(161, 91, c.down), c.mark) << c.why;
    }
    debug_mode = 0;
}

// Values land in specials.a of the clicked hotspot. The references stay valid throughout because
// handling a click changes the hotspots in place.
TEST(MenuClicks, BoxesSlidersAndDriverRowsTakeTheirValues)
{
    MenuTree t;
    ClickMenu m;
    Hotspot &box = *m.menu.hotspots[4], &slider = *m.menu.hotspots[5], &drivers = *m.menu.hotspots[6];
    m.click(111, 151);
    EXPECT_EQ(box.specials.a, 1);
    // This is the box's bottom-right corner, (22, 112) in the menu, so the edge counts as inside
    // here too.
    m.click(122, 162);
    EXPECT_EQ(box.specials.a, 0);
    // Only 1 counts as ticked. Plain negation would turn -1 into 0 and leave the box unticked
    // after the click.
    box.specials.a = -1;  // a setting of -1 reads as unticked
    m.click(111, 151);
    EXPECT_EQ(box.specials.a, 1);

    // The value is the distance from the slider's left edge: 300 - 100 - 100 = 100 here, and 200 -
    // 100 - 100 = 0 for the next click.
    m.click(300, 205);
    EXPECT_EQ(slider.specials.a, 100) << "the right edge gives x_b - x_a";
    m.click(200, 205);
    EXPECT_EQ(slider.specials.a, 0);

    driver_row_count = 4;
    struct Case {
        // Rows are 13 pixels high and the list's top is at 250 on the screen. So 262 gives 12 / 13
        // = 0, 263 gives 13 / 13 = 1 and 301 gives 51 / 13 = 3. With only two rows that last value
        // is held to 1, the index of the last row.
        int y, rows, value;
    } rows[] = {{250, 4, 0}, {262, 4, 0}, {263, 4, 1}, {301, 4, 3}, {301, 2, 1}};
    for (const auto &c : rows) {
        driver_row_count = c.rows;
        m.click(120, c.y);
        EXPECT_EQ(drivers.specials.a, c.value) << "y " << c.y << ", " << c.rows << " rows";
    }
}

namespace {

// A menu with one list hotspot over (40, 100) to (400, 300).
void add_list_menu(const MenuTree &t, const std::string &name, int type = hotspot_value_list, int bottom = 300)
{
    t.add_menu(name, "hotspots = 1\n" + hotspot_lines(0, 40, 400, 100, bottom, type, 14), 800, 600, 0, 0, 0);
}

}  // namespace

TEST(ValueLists, RowsComeFromNameValueLines)
{
    MenuTree t;
    // Of the five lines only "a = 1" and "b_c = 2" qualify. "last = 3" has the right form but no
    // line break after it, and that alone keeps it out.
    vektest::write_file(t.dir / "data/saves.cat", "a = 1\nx\nb_c = 2\na comment without a value\nlast = 3");
    add_list_menu(t, "save");
    Menu menu;
    menu.enter("save", 0, 0, false);
    menu.redraw();
    // One defined hotspot and two rows. The assertion stops the test before the rows are read
    // through their pointers.
    ASSERT_EQ(menu.hotspot_count, 3) << "short lines and lines without \"=\" give no row; nor does an unended last line";
    Hotspot &a = *menu.hotspots[1], &bc = *menu.hotspots[2];
    EXPECT_STREQ(a.text(), "a");
    EXPECT_EQ(a.specials.a, 1);
    EXPECT_STREQ(bc.text(), "b_c") << "the row keeps its underscores; only the drawing shows blanks";
    EXPECT_EQ(bc.specials.a, 2);
    EXPECT_EQ(a.command_id, 14);
    EXPECT_EQ(a.type, hotspot_button);
    // Rows 20 pixels apart from the list's top; text at (left + 10, top + 20 n).
    EXPECT_EQ(a.x_a, 40);
    EXPECT_EQ(a.x_b, 40 + text_length(font, "a") + 30);
    // Each box is 20 pixels high with both edges included: 94 to 113, and the next one starts at
    // 114. Neighbouring rows therefore neither overlap nor leave a gap between them.
    EXPECT_EQ(a.y_a, 94);
    EXPECT_EQ(a.y_b, 113);
    EXPECT_EQ(bc.y_a, 114);
    EXPECT_EQ(list_height, 200);
    EXPECT_TRUE(has_colour(50, 100, 60, 107, 0, 0, 255));
    EXPECT_TRUE(has_colour(50, 120, 80, 127, 0, 0, 255));

    menu.redraw();
    EXPECT_EQ(menu.hotspot_count, 3) << "each pass rebuilds the rows";

    // One row's height scrolls the first row out. The next row moves up into its place at y 94,
    // and no hotspot remains for the hidden one.
    list_scroll = 20;
    menu.redraw();
    ASSERT_EQ(row_texts(menu), std::vector<std::string>{"b_c"});
    EXPECT_EQ(menu.hotspots[1]->y_a, 94);
}

TEST(ValueLists, TheMenuNameChoosesTheFileAndTheColour)
{
    MenuTree t;
    vektest::write_file(t.dir / "data/saves.cat", "first = data\\saves\\first.sav\n");
    vektest::write_file(t.dir / "data/settings/pulldown.txt", "Move_it = 40\n");
    // The second entry is in the catalogue but its file does not exist, unlike pulldown_select,
    // which has no entry at all. Both must end in an empty list and not in a failure.
    t.tree.append("data/text.cat", "pulldown_general = data\\settings\\pulldown.txt\n"
                                   "pulldown_object = data\\settings\\no such file.txt\n");
    struct Case {
        const char *menu;
        const char *row;  // "" for no rows
        int r, g, b;
    } cases[] = {
        {"save", "first", 0, 0, 255},
        {"load", "first", 0, 0, 255},
        {"tbrowse", "default", 255, 0, 0},       // the texture pictures file
        {"pulldown_general", "Move_it", 0, 255, 0},
        {"pulldown_object", "", 0, 0, 0},        // a list file that cannot be opened
        {"pulldown_select", "", 0, 0, 0},        // no catalogue entry
        {"main", "", 0, 0, 0},                   // a menu whose name names no list
    };
    for (const Case &c : cases) {
        add_list_menu(t, c.menu);
        Menu menu;
        menu.enter(c.menu, 0, 0, false);
        menu.redraw();
        std::vector<std::string> expected;
        if (c.row[0])
            expected.push_back(c.row);
        EXPECT_EQ(row_texts(menu), expected) << c.menu;
        if (c.row[0]) {
            EXPECT_TRUE(has_colour(50, 100, 150, 107, c.r, c.g, c.b)) << c.menu;
        }
    }
}

// The table's last slot is 199. Slot 0 holds the list itself and slot 1 the row of the long line,
// so row_0 to row_197 fill slots 2 to 199. The list is 99900 pixels high, so it is the table and
// not the height that ends it.
TEST(ValueLists, RowsStopAtTheHotspotLimitAndLongLinesStayBounded)
{
    MenuTree t;
    std::string lines(1500, 'z');
    lines += " = 7\n";
    for (int i = 0; i < 250; i++)
        lines += "row_" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    vektest::write_file(t.dir / "data/saves.cat", lines);
    add_list_menu(t, "save", hotspot_value_list, 100000);
    Menu menu;
    menu.enter("save", 0, 0, false);
    menu.redraw();
    EXPECT_EQ(menu.hotspot_count, menu_hotspot_limit);
    EXPECT_EQ(menu.hotspots[menu_hotspot_limit], nullptr);
    for (int i = 1; i < menu.hotspot_count; i++)
        EXPECT_LE(std::strlen(menu.hotspots[i]->text()), 561u);
    EXPECT_STREQ(menu.hotspots[menu.hotspot_count - 1]->text(), "row_197");
}

namespace {

// Names differ in case, one is hidden, one matches no model pattern and one is a folder. The
// content does not matter, because the tests look only at the names.
void make_model_folder(const MenuTree &t)
{
    for (const char *name : {"Ship.V3D", "x.sod", ".hid.v3d", "notes.txt", "B.obj"})
        vektest::write_file(t.dir / (std::string("models/") + name), "x");
    vektest::make_folders(t.dir / "models/sub");
}

}  // namespace

TEST(FolderLists, PatternsMatchWithoutRegardToCase)
{
    // The "objects" entry ties the browser key of the same name to the models folder.
    MenuTree t("frames_per_second = 30\n", "objects = models\\\n");
    make_model_folder(t);
    struct Case {
        const char *menu;
        int type;
        std::vector<std::string> rows;
    } cases[] = {
        // The object page lists the whole folder first ("*.dir"), then each pattern.
        {"object", hotspot_folder_list,
         {"..\\", ".hid.v3d", "B.obj", "notes.txt", "Ship.V3D", "sub\\", "x.sod", ".hid.v3d", "Ship.V3D", "x.sod",
          "B.obj"}},
        {"obload", hotspot_object_browser, {".hid.v3d", "Ship.V3D", "x.sod", "B.obj"}},
        {"insert", hotspot_object_browser, {".hid.v3d", "Ship.V3D", "x.sod", "B.obj"}},
        {"edit", hotspot_object_browser, {}},  // an object browser elsewhere has no folder
    };
    for (const Case &c : cases) {
        add_list_menu(t, c.menu, c.type, 500);
        Menu menu;
        menu.enter(c.menu, 0, 0, false);
        // The key and path must be in place before redraw, since that is where the rows are built.
        copy_text(browser_key, "objects", sizeof browser_key);
        copy_text(browser_path, (t.dir.path() + "/models/").c_str(), sizeof browser_path);
        menu.redraw();
        EXPECT_EQ(row_texts(menu), c.rows) << c.menu;
    }
}

// The list runs from x 40 to 400. Columns start at 40 and 185; a third would cover 330 to 475,
// beyond the right edge, so the third entry goes back to 40, one line lower.
TEST(FolderLists, RowsRunInColumnsFromTheScrollPosition)
{
    MenuTree t("frames_per_second = 30\n", "objects = models\\\n");
    make_model_folder(t);
    add_list_menu(t, "obload", hotspot_object_browser, 500);
    Menu menu;
    menu.enter("obload", 0, 0, false);
    copy_text(browser_key, "objects", sizeof browser_key);
    menu.redraw();
    ASSERT_EQ(menu.hotspot_count, 5);
    // Columns 145 pixels wide from left - 10; a row that would reach the
    // right edge starts the next line.
    EXPECT_EQ(menu.hotspots[1]->x_a, 40);
    EXPECT_EQ(menu.hotspots[2]->x_a, 185);
    EXPECT_EQ(menu.hotspots[3]->x_a, 40);
    EXPECT_EQ(menu.hotspots[3]->y_a, menu.hotspots[1]->y_a + 20);
    EXPECT_TRUE(has_colour(50, 110, 100, 117, 255, 0, 0));

    // 40 / 20 = 2 entries are skipped, here both .v3d files, although they share one line on the
    // screen. If the count began anew for each pattern, x.sod and B.obj would be skipped as well.
    list_scroll = 40;  // 20 pixels an entry, counted across the patterns
    menu.redraw();
    EXPECT_EQ(row_texts(menu), (std::vector<std::string>{"x.sod", "B.obj"}));
}

TEST(FolderLists, LongNamesEndInAnEllipsisAndRowsStopAtTheLimit)
{
    MenuTree t("frames_per_second = 30\n", "objects = models\\\n");
    std::string long_name = "a_very_long_model_name_for_the_browser.v3d";
    vektest::write_file(t.dir / ("models/" + long_name), "x");
    add_list_menu(t, "obload", hotspot_object_browser, 500);
    Menu menu;
    menu.enter("obload", 0, 0, false);
    copy_text(browser_key, "objects", sizeof browser_key);
    menu.redraw();
    ASSERT_EQ(menu.hotspot_count, 2);
    Hotspot &row = *menu.hotspots[1];
    // Only the drawn text is shortened. The row keeps the full file name, so whatever uses the
    // row's text still gets a name that exists on disk.
    EXPECT_EQ(row.text(), long_name);
    EXPECT_EQ(row.x_b - row.x_a, 145);
    // The shown text fits its column: nothing red beyond 115 pixels of it.
    EXPECT_TRUE(has_colour(50, 110, 164, 117, 255, 0, 0));
    EXPECT_FALSE(has_colour(165, 110, 400, 117, 255, 0, 0));

    for (int i = 0; i < 250; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "models/m%03d.v3d", i);
        vektest::write_file(t.dir / name, "x");
    }
    // The folder was already listed for the first menu. Without this call the second one could
    // work from a listing taken before the 250 files were written.
    host_path_forget_listings();
    // The same name again: the definition file is overwritten with the larger bottom edge, and the
    // repeated catalogue lines name the same files as before.
    add_list_menu(t, "obload", hotspot_object_browser, 100000);
    Menu crowded;
    crowded.enter("obload", 0, 0, false);
    copy_text(browser_key, "objects", sizeof browser_key);
    crowded.redraw();
    EXPECT_EQ(crowded.hotspot_count, menu_hotspot_limit);
    EXPECT_EQ(crowded.hotspots[menu_hotspot_limit], nullptr);
}

// A pending display choice is a driver's code, not a row number. The first redraw looks it up
// among the rows, stores the index in the list's specials.a and resets the choice to -1, so later
// redraws leave the user's selection alone.
TEST(DriverList, TheSettingChoosesItsRowOnceDrawn)
{
    MenuTree t;
    // Both hotspots are driver lists, but only the one with command 0 is filled; the second is
    // there to show that it adds no rows.
    t.add_menu("drivers", "hotspots = 2\n" + hotspot_lines(0, 20, 299, 48, 100, hotspot_driver_list, 0) +
                              hotspot_lines(1, 20, 299, 120, 170, hotspot_driver_list, 3),
               320, 200, 0, 0, 0);
    struct Case {
        int32_t pending;
        int value_before;
        int value_after;
    } cases[] = {
        {driver_code('D', 'X', 'W', 'N'), 0, 2},
        {driver_code('O', 'G', 'L', 'F'), 3, 0},
        {12345, 1, -1},  // a setting no row has chooses none
        {-1, 1, 1},
    };
    for (const Case &c : cases) {
        Menu menu;
        menu.enter("drivers", 0, 0, false);
        // Set after entering and different from the expected result in the first three cases, so
        // that a redraw which ignores the pending code would be noticed.
        menu.hotspots[0]->specials.a = c.value_before;
        display_choice_pending = c.pending;
        menu.redraw();
        EXPECT_EQ(display_choice_pending, -1);
        EXPECT_EQ(menu.hotspots[0]->specials.a, c.value_after);
        EXPECT_EQ(driver_row_count, 4) << "the list with command 0 only";
        EXPECT_EQ(driver_list_hotspot, 0);
        for (int row = 0; row < 4; row++) {
            EXPECT_EQ(driver_row_codes[row], driver_row_table[row].code);
            int top = 48 + 13 * row;
            // Only the chosen row is drawn in this colour. Row 2, for example, is looked for at y
            // 48 + 26 = 74 to 81. With a value of -1 the comparison fails for every row, so none
            // may be highlighted.
            EXPECT_EQ(has_colour(20, top, 60, top + 7, 250, 120, 0), row == c.value_after) << "row " << row;
        }
    }
    // Written as plain numbers so that the check does not depend on driver_code. That function
    // puts the first letter in the highest byte: O, G, L, F are 0x4F, 0x47, 0x4C, 0x46, together
    // 0x4F474C46 = 1330072646.
    EXPECT_EQ(driver_row_table[0].code, 1330072646);
    EXPECT_EQ(driver_row_table[1].code, 1146634563);
    EXPECT_EQ(driver_row_table[2].code, 1146640206);
    EXPECT_EQ(driver_row_table[3].code, 1146638166);
}

// The briefing file holds two texts, each with its own line count and numbered lines, and
// briefing_shows_mission selects between them. Line n is drawn at the hotspot's top plus n times
// the font height.
TEST(Briefing, ShowsTheChosenTextInLines)
{
    MenuTree t;
    vektest::write_file(t.dir / "data/scenes/brief.brf",
                        "lines_background = 2\nline_0_background = FIRST\nline_1_background = SECOND\n"
                        "lines_mission = 1\nline_0_mission = GO\n");
    t.add_menu("mission", "hotspots = 1\n" + hotspot_lines(0, 40, 760, 100, 480, hotspot_briefing, 0), 800, 600, 0,
               0, 0);
    copy_text(briefing_path, "data\\scenes\\brief.brf", sizeof briefing_path);
    // Starts at 1 on purpose, so that the check after entering shows a real change.
    briefing_shows_mission = 1;
    Menu menu;
    menu.enter("mission", 0, 0, false);
    EXPECT_EQ(briefing_shows_mission, 0) << "entering the briefing shows the background first";
    menu.redraw();
    EXPECT_EQ(briefing_music_started, 1);
    int h = text_height(font);
    EXPECT_TRUE(has_colour(40, 100, 120, 100 + h - 1, 250, 120, 0));
    EXPECT_TRUE(has_colour(40, 100 + h, 120, 100 + 2 * h - 1, 250, 120, 0));
    EXPECT_FALSE(has_colour(40, 100 + 2 * h, 120, 140, 250, 120, 0));

    briefing_shows_mission = 1;
    menu.redraw();
    EXPECT_TRUE(has_colour(40, 100, 120, 100 + h - 1, 250, 120, 0));
    // The background had a second line at this height. Its absence shows that a redraw paints over
    // the earlier text before it draws the new one.
    EXPECT_FALSE(has_colour(40, 100 + h, 120, 140, 250, 120, 0));
}

// The picture's name comes from menu.text and is read again at each redraw. A file path and a
// texture name both work, an empty text draws nothing, and an unknown name is logged without
// ending the program.
TEST(SpecialPicture, AFileOrATextureNameStretchedIntoTheHotspot)
{
    MenuTree t;
    t.tree.write_picture("data/pics/green.tga", 32, 16, 0, 255, 0);
    t.tree.add_texture("hull", 8, 8, 0, 0, 255);
    t.add_menu("pictures", "hotspots = 1\n" + hotspot_lines(0, 40, 200, 100, 200, hotspot_special_picture, 0), 800,
               600, 0, 0, 0);
    Menu menu;
    menu.enter("pictures", 0, 0, false);
    menu.redraw();
    EXPECT_FALSE(has_colour(40, 100, 199, 199, 0, 255, 0)) << "no picture while the menu's text is empty";

    copy_text(menu.text, "data\\pics\\green.tga", sizeof menu.text);
    menu.redraw();
    EXPECT_TRUE(has_colour(40, 100, 40, 100, 0, 255, 0));
    // The 32 x 16 picture is stretched to 160 x 100, so it fills x 40 to 199 and y 100 to 199.
    // Unlike in the click rules, the right and bottom edges do not belong to the drawn area.
    EXPECT_TRUE(has_colour(199, 199, 199, 199, 0, 255, 0));
    EXPECT_FALSE(has_colour(200, 150, 205, 150, 0, 255, 0));

    copy_text(menu.text, "hull", sizeof menu.text);
    menu.redraw();
    EXPECT_TRUE(has_colour(120, 150, 120, 150, 0, 0, 255));

    copy_text(menu.text, "nothing here", sizeof menu.text);
    menu.redraw();
    EXPECT_NE(t.log().find("Could not load menus special picture\n"), std::string::npos);
}

// The two text fields hold 800 and 600: 800 * 600 * 8 = 3840000 bytes, and divided by 1024 that is
// 3750 KB. The menu without such fields must show 0 KB.
TEST(MemoryEstimate, WidthTimesHeightTimesEightInKilobytes)
{
    MenuTree t;
    t.add_menu("memory", "hotspots = 3\n" + hotspot_lines(0, 0, 50, 0, 20, hotspot_text_field, 0, "800") +
                             hotspot_lines(1, 0, 50, 30, 50, hotspot_text_field, 0, "600") +
                             hotspot_lines(2, 100, 300, 100, 120, hotspot_memory_estimate, 0),
               320, 200, 0, 0, 0);
    t.add_menu("alone", "hotspots = 1\n" + hotspot_lines(0, 100, 300, 100, 120, hotspot_memory_estimate, 0), 320, 200,
               0, 0, 0);
    for (const char *name : {"memory", "alone"}) {
        Menu menu;
        menu.enter(name, 0, 0, false);
        menu.redraw();
        // "3750 KB" is seven characters wide, "0 KB" four.
        int width = text_length(font, std::string(name) == "memory" ? "3750 KB" : "0 KB");
        EXPECT_TRUE(has_colour(100, 100, 100 + width - 1, 107, 255, 255, 255)) << name;
        EXPECT_FALSE(has_colour(100 + width, 100, 300, 107, 255, 255, 255)) << name;
    }
}

// open_menu returns only when the menu has closed, so the script must hold the closing command
// before the call. "Menu Loaded" is logged at the very end, after the click has been handled.
TEST(MenuPass, APendingCommandEndsTheWaitAndCloses)
{
    MenuTree t;
    t.add_menu("plain", "hotspots = 1\n" + hotspot_lines(0, 10, 40, 10, 40, hotspot_button, 5), 100, 80, 0, 200, 0);
    ASSERT_TRUE(input_load_script_text("command 5\n"));
    open_menu("plain", 10, 20);
    expect_in_order(t.log(), {"Entered a menu 'plain'\n", "Loaded menu picture data/menus/plain.tga\n",
                              "Menu shown: plain\n", "Button Clicked: Handling\n", "Closing menu\n",
                              "Button Handled\n", "Menu Loaded\n"});
    // The frame shown: the white outline around the picture at the origin.
    auto shown = [](int x, int y, int r, int g, int b) {
        int c = getpixel(present_target, x, y);
        return getr32(c) == r && getg32(c) == g && getb32(c) == b;
    };
    // The picture of 100 x 80 at (10, 20) covers x 10 to 109 and y 20 to 99. The outline lies one
    // pixel outside it, with its corners at (9, 19) and (110, 100).
    EXPECT_TRUE(shown(9, 19, 255, 255, 255));
    EXPECT_TRUE(shown(110, 100, 255, 255, 255));
    EXPECT_TRUE(shown(10, 20, 0, 200, 0));
    EXPECT_TRUE(shown(109, 99, 0, 200, 0));
    EXPECT_FALSE(shown(111, 101, 0, 200, 0));
}

TEST(MenuPass, ClicksLandWhereThePointerWasAndKeysRedraw)
{
    MenuTree t;
    // Names a picture that does not exist. Each redraw that tries to show it logs a failure, which
    // lets the test count redraws.
    t.tree.append("data/other.cat", "help_commands = data\\pics\\not there.tga\n");
    t.add_menu("clicks",
               "hotspots = 4\n" + hotspot_lines(0, 20, 40, 20, 40, hotspot_button, 76) +
                   hotspot_lines(1, 60, 80, 20, 40, hotspot_button, 5) +
                   hotspot_lines(2, 100, 120, 20, 40, hotspot_button, 105) +
                   hotspot_lines(3, 200, 300, 100, 200, hotspot_special_picture, 0),
               400, 300);
    // The second move comes right after the first click: the click still
    // lands where the pointer was.
    ASSERT_TRUE(input_load_script_text("mouse 25 25\nclick\nmouse 65 25\nclick\n"));
    open_menu("clicks");
    EXPECT_STREQ(browser_key, "objects");

    // A key ends a pass and the menu is drawn again; nothing else happens.
    ASSERT_TRUE(input_load_script_text("command 105\nkey X\ncommand 5\n"));
    open_menu("clicks");
    // The first drawing has no special picture yet and logs nothing. Command 105 leads to the
    // second drawing and the key to the third, each with one failed load. The earlier open_menu
    // call never used command 105 and adds none.
    EXPECT_EQ(count_of(t.log(), "Could not load menus special picture\n"), 2);
}

// Command 2 opens the save menu from within the handling of main's click. The first command 5
// therefore closes the inner menu, though main has a button with that command too. Main's own
// "Button Handled" comes only after the inner "Menu Loaded", and the second command 5 then closes
// main.
TEST(MenuPass, InnerMenusNestAndTheOuterOneGoesOn)
{
    MenuTree t;
    t.add_menu("main", "hotspots = 2\n" + hotspot_lines(0, 10, 40, 10, 40, hotspot_button, 2) +
                           hotspot_lines(1, 50, 80, 10, 40, hotspot_button, 5));
    t.add_menu("save", "hotspots = 1\n" + hotspot_lines(0, 10, 40, 10, 40, hotspot_button, 5), 400, 300);
    ASSERT_TRUE(input_load_script_text("command 2\ncommand 5\ncommand 5\n"));
    open_menu("main");
    expect_in_order(t.log(), {"Entered a menu 'main'\n", "Menu shown: main\n", "Entered a menu 'save'\n",
                              "Menu shown: save\n", "Closing menu\n", "Menu Loaded\n", "Button Handled\n",
                              "Closing menu\n", "Menu Loaded\n"});
}

namespace {

// The script waits until the trace says that the menu is shown and only then closes the window, so
// the close request arrives while the menu is waiting for input. It needs a child process because
// the program ends inside open_menu.
void close_the_window_in_a_menu()
{
    input_load_script_text("until Menu shown\nclose\n");
    open_menu("plain");
}

}  // namespace

TEST(MenuPass, TheWindowsCloseButtonEndsTheProgramQuietly)
{
    MenuTree t;
    t.add_menu("plain", "hotspots = 1\n" + hotspot_lines(0, 10, 40, 10, 40, hotspot_button, 5), 100, 80);
    vektest::ChildResult result = vektest::run_forked(t.dir.path(), close_the_window_in_a_menu);
    EXPECT_EQ(result.exit_code, 1);
    std::string log = t.log();
    EXPECT_NE(log.find("Menu shown: plain\n"), std::string::npos) << log;
    // "Menu Loaded" is logged when a menu has closed in the normal way, so its absence shows that
    // the program ended from inside the wait.
    EXPECT_EQ(log.find("Menu Loaded"), std::string::npos) << log;
}
