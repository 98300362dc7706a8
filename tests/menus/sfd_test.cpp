// The database browser and the dialog pages without a display: text wrapping
// and its limits, picture-viewing mode, link paging, scrolling, the history,
// the stand-ins for missing texts and pictures, and dialog replies.
#include "menus/menu_fixture.h"

#include "core/catalogue.h"
#include "core/file_cache.h"
#include "core/numbers.h"
#include "core/text.h"
#include "graphics/draw2d.h"
#include "menus/sfd.h"
#include "platform/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using menutest::add_spot;
using menutest::expect_in_order;
using menutest::has_colour;
using menutest::MenuTree;

namespace {

// Settings name these directories with backslashes, while the tests write the same files with
// forward slashes. A text named root.txt in an entry is read from data/sfd/text, and one named in
// the dialog captain from data/talk/captain/text.
const char *const tech = "sfd_dir = data\\sfd\\\ndialogs_dir = data\\talk\\\n";

// The test's own database and dialogs beside the menu tree.
struct SfdTree : MenuTree {
    // The co-ordinates expected further down rest on these defaults: the title at (20, 10), links
    // from (600, 40) downwards, five links shown at once, scroll pages of three lines and 100 rows
    // of a picture in picture-viewing mode. Changing one moves those numbers.
    explicit SfdTree(const std::string &config = "max_links = 5\nscroll_lines = 3\nmax_height = 100\n"
                                                 "title_x = 20\ntitle_y = 10\nsfd_offset_x = 600\n"
                                                 "sfd_offset_y = 40\n")
        : MenuTree("frames_per_second = 30\n", tech)
    {
        tree.append("data/default.cat", "sfd = data\\sfd\\sfd.cat\r\ndialogs = data\\talk\\talk.cat\r\n");
        vektest::write_file(dir / "data/sfd/sfd.cat", "config = data\\sfd\\config.txt\n");
        vektest::write_file(dir / "data/sfd/config.txt", config);
        vektest::write_file(dir / "data/talk/talk.cat", "# dialogs\n");
        // Must come after the writes above: a copy of default.cat cached before its two new lines
        // were appended would hide both catalogues.
        file_cache_free_all();
        // The sfd_ variables are globals and outlive a test. Entering the database sets the entry,
        // the history, the scroll and the first link back to the root's state; the line count and
        // picture size are cleared by hand below.
        sfd_enter_database();
        sfd_line_count = 0;
        sfd_picture_width = sfd_picture_height = 0;
    }

    // An entry's file with its lines, named in the database catalogue.
    void add_entry(const std::string &key, const std::string &lines) const
    {
        // A key may be added again: its file gets the new lines and the catalogue a second line
        // naming the same path, as happens when one test gives root five picture names in turn.
        vektest::write_file(dir / ("data/sfd/entries/" + key + ".txt"), lines);
        tree.append("data/sfd/sfd.cat", key + " = data\\sfd\\entries\\" + key + ".txt\n");
    }
    void add_text(const std::string &name, const std::string &text) const
    {
        vektest::write_file(dir / ("data/sfd/text/" + name), text);
        // Without this a text changed in the middle of a test could still come from the cache. It
        // also means that lines which stay the same after a change were kept by sfd_text_loaded,
        // not by a cached file.
        file_cache_free_all();
    }
};

// A menu picture 800 wide with a database page from (20, 40) to (520, 440).
struct PageMenu {
    Menu menu;
    explicit PageMenu(int type = hotspot_database_page, const char *special = "")
    {
        menu.picture = create_bitmap_ex(32, 800, 600);
        clear_to_color(menu.picture, makecol32(0, 0, 40));
        // The page is hotspot 0 and the one defined hotspot, so links made by a draw start at
        // index 1: hotspots[2] in the checks is the second link.
        add_spot(menu, 20, 520, 40, 440, type, 0, special);
    }
    // One pass's drawing: the picture, then the hotspots with their links.
    void draw() { menu.redraw(); }
    // Hotspots from defined_count up are those a pass made for links. text() gives the key a link
    // leads to, such as e0, not the label drawn for it, Link 0.
    std::vector<std::string> link_targets() const
    {
        std::vector<std::string> targets;
        for (int i = menu.defined_count; i < menu.hotspot_count; i++)
            targets.push_back(menu.hotspots[i]->text());
        return targets;
    }
};

// Returns a copy, because the next text loaded fills sfd_lines again.
std::vector<std::string> page_lines()
{
    return std::vector<std::string>(sfd_lines, sfd_lines + sfd_line_count);
}

// The hotspot_ numbers start at 0 whatever first is; first shifts the label and the target.
// links_lines(2, 5) gives hotspot_0 and hotspot_1 leading to e5 and e6.
std::string links_lines(int count, int first = 0)
{
    std::string lines = "hotspots = " + std::to_string(count) + "\n";
    for (int i = 0; i < count; i++) {
        std::string n = std::to_string(i);
        lines += "hotspot_" + n + "_text = Link " + std::to_string(first + i) + "\nhotspot_" + n +
                 "_id = 17\nhotspot_" + n + "_special = e" + std::to_string(first + i) + "\n";
    }
    return lines;
}

// Wraps text as a page whose lines hold width - 1 characters; picture_width
// and picture_height give the picture beside the first lines.
std::vector<std::string> wrap(const SfdTree &t, const std::string &text, int width, int picture_width = 0,
                              int picture_height = 0)
{
    t.add_text("wrap.txt", text);
    Menu menu;
    menu.width = 800;
    sfd_left = 0;
    // For a width of 12 the margin is 800 - 106 = 694, which leaves a page of 106 pixels: (106 -
    // 10) / 8 = 12, and a line then holds 11 characters.
    sfd_right_margin = 800 - (width * 8 + 10);
    // The picture's size has to be set before the load, since the lines are wrapped while the text
    // is read.
    sfd_picture_width = picture_width;
    sfd_picture_height = picture_height;
    sfd_scroll = 0;
    // Cleared so that the check after the load proves load_page_text set it; a text that cannot be
    // opened leaves it at 0.
    sfd_text_loaded = 0;
    menu.load_page_text("data\\sfd\\text\\wrap.txt");
    EXPECT_EQ(sfd_text_loaded, 1);
    return page_lines();
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(PageText, LinesWrapAtTheirLastBlankAndNothingIsLost)
{
    SfdTree t;
    // Lines hold 11 characters here. "the quick b" is cut back to its last blank, and that blank
    // stays at the end of the line, so "the quick " is expected with it. A run without a blank is
    // cut after 11. A newline right after a full line adds no empty line.
    struct Case {
        const char *what, *text;
        Lines lines;
    } cases[] = {
        {"continued from the last blank", "the quick brown fox jumps\n", {"the quick ", "brown fox ", "jumps"}},
        {"a word longer than the line", "abcdefghijklmnopqrstuvwxyz\n", {"abcdefghijk", "lmnopqrstuv", "wxyz"}},
        {"a word as long as the line", "abcdefghijk\nnext\n", {"abcdefghijk", "next"}},
        {"the last line without a newline", "one two\nlast words here", {"one two", "last words ", "here"}},
        {"a short last line without a newline", "a\nb c", {"a", "b c"}},
        {"empty lines", "a\n\nb\n", {"a", "", "b"}},
        {"Windows line ends", "a b\r\nc\r\n", {"a b", "c"}},
        {"an empty file", "", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wrap(t, c.text, 12), c.lines) << c.what;
}

TEST(PageText, LinesBesideThePictureAreNarrower)
{
    SfdTree t;
    // Twelve characters less six for a 48-pixel picture, for the lines that
    // start above its shown height of 16 pixels (line q while (q - 1) x 8 < 16).
    EXPECT_EQ(wrap(t, "aaaa bbbb cccc dddd eeee ffff gggg\n", 12, 48, 16),
              (Lines{"aaaa ", "bbbb ", "cccc ", "dddd eeee ", "ffff gggg"}));
    // A picture wider than the page still leaves one character a line.
    EXPECT_EQ(wrap(t, "abc de\n", 12, 400, 100), (Lines{"a", "b", "c", " ", "d", "e"}));
    // A page narrower than two characters holds one.
    EXPECT_EQ(wrap(t, "xyz\n", 1), (Lines{"x", "y", "z"}));
}

namespace {

// run_forked is handed a plain function without arguments, so the file and width travel in these
// two variables, set before the fork and seen in the child's copy.
std::string fatal_text_path;
int fatal_width = 0;

// Runs in a child process, because a fatal error ends the process with exit code 1 and would take
// the whole test run with it.
void load_fatal_text()
{
    Menu menu;
    menu.width = fatal_width;
    // With both margins at 0 the page is as wide as the menu, so fatal_width alone sets the
    // characters a line.
    sfd_left = sfd_right_margin = 0;
    sfd_picture_width = sfd_picture_height = sfd_scroll = 0;
    menu.load_page_text(fatal_text_path.c_str());
}

}  // namespace

TEST(PageText, TooWideAPageOrTooManyLinesAreFatal)
{
    SfdTree t;
    std::string lines;
    for (int i = 0; i < sfd_line_limit; i++)
        lines += "x\n";
    t.add_text("full.txt", lines);
    t.add_text("over.txt", lines + "x\n");
    // 500 lines fill the table exactly.
    EXPECT_EQ(wrap(t, lines, 12).size(), static_cast<size_t>(sfd_line_limit));

    struct Case {
        const char *file;
        int width;  // pixels: (width - 10) / 8 characters a line
        const char *message;
    } cases[] = {
        {"over.txt", 800, "overflow error (too many sfd/dialog lines)"},
        {"full.txt", 1610, "overflow error (sfd/dialog line too long)"},
    };
    // The first case fails on its 501st line. The second fails on the page's width alone: (1610 -
    // 10) / 8 = 200 is too many, although the lines of full.txt hold a single x.
    for (const Case &c : cases) {
        fatal_text_path = std::string("data\\sfd\\text\\") + c.file;
        fatal_width = c.width;
        vektest::ChildResult result = vektest::run_forked(t.dir.path(), load_fatal_text);
        EXPECT_EQ(result.exit_code, 1) << c.message;
        EXPECT_NE(t.log().find(std::string(c.message) + "\n"), std::string::npos) << c.message << "\n"
                                                                                   << result.err;
    }
    // 199 characters a line are allowed.
    fatal_width = 1602;
    // (1602 - 10) / 8 = 199, one below the width refused above. Exit code 0 shows that the load
    // returned with the line table full as well.
    fatal_text_path = "data\\sfd\\text\\full.txt";
    EXPECT_EQ(vektest::run_forked(t.dir.path(), load_fatal_text).exit_code, 0);
}

TEST(PageText, ScrollingStopsAtTheEndAndNeverGoesAboveTheTop)
{
    SfdTree t;
    EXPECT_EQ(wrap(t, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", 12).size(), 10u);
    // A new menu will do: draw_page_text takes the ten lines from the globals that wrap filled.
    Menu menu;
    sfd_top = 0;
    // Ten lines of 8 pixels give a limit of 80, so 81 and 5000 come down to 80 while 0, 24 and 80
    // stay. The draw applies this upper limit; the scroll functions tested next stop at 0 but do
    // not look at the line count.
    for (int scroll : {0, 24, 80, 81, 5000}) {
        sfd_scroll = scroll;
        menu.draw_page_text(400);
        EXPECT_EQ(sfd_scroll, std::min(scroll, 80)) << "lowered to 8 x the line count";
    }
    // A line is 8 pixels and a page 3 x 8 = 24: 20 - 8 = 12, 30 - 24 = 6 and 8 + 24 = 32, while 5
    // - 8 and 23 - 24 fall below zero and become 0. Links move by one, not by a screenful.
    struct Move {
        void (*move)(int);
        int by, from, to;
    } moves[] = {
        {sfd_scroll_text, -1, 20, 12}, {sfd_scroll_text, -1, 5, 0},  {sfd_scroll_text, 1, 0, 8},
        {sfd_scroll_text_pages, -1, 30, 6}, {sfd_scroll_text_pages, -1, 23, 0},  // 3 lines a page
        {sfd_scroll_text_pages, 1, 8, 32}, {sfd_page_links, -1, 0, 0}, {sfd_page_links, 1, 0, 1},
    };
    for (const Move &m : moves) {
        // sfd_page_links changes the first link shown and the other two change the scroll; the
        // reference lets one loop set and check either.
        int32_t &value = m.move == sfd_page_links ? sfd_first_link : sfd_scroll;
        value = m.from;
        m.move(m.by);
        EXPECT_EQ(value, m.to) << m.by << " from " << m.from;
    }
    // However large the data's page, the scroll stays a number.
    vektest::write_file(t.dir / "data/sfd/config.txt", "scroll_lines = 2000000000\n");
    file_cache_free_all();
    sfd_scroll = 0;
    // One page is 2000000000 x 8 = 16000000000 pixels, already past INT32_MAX. The second call
    // starts from the limit and has to stay there.
    sfd_scroll_text_pages(1);
    sfd_scroll_text_pages(1);
    EXPECT_EQ(sfd_scroll, INT32_MAX);
}

TEST(DatabasePage, TheFourthCharacterFromTheEndChoosesPictureViewing)
{
    // In chart.tga the dot is fourth from the end, in chart.tgax it is fifth. A key also needs
    // something before the dot, which is why .tga is refused, and keys shorter than four
    // characters have no such place to look at.
    struct Case {
        const char *key;
        bool picture;
    } cases[] = {{"chart.tga", true}, {"x.png", true}, {".tga", false}, {"abc", false},
                 {"a.b", false},      {"root", false}, {"chart.tgax", false}, {"", false}};
    for (const Case &c : cases)
        EXPECT_EQ(sfd_is_picture_key(c.key), c.picture) << c.key;
}

TEST(DatabasePage, TitleLinksPictureAndTextOfAnEntry)
{
    SfdTree t;
    t.add_entry("root", "title = Index\ntext = root.txt\npicture = ship.tga\n" + links_lines(2));
    // Sixty letters without a blank fill one full-width line exactly, so any split comes from the
    // picture beside them.
    t.add_text("root.txt", std::string(60, 'a') + "\n");
    t.tree.write_picture("data/sfd/pics/ship.tga", 80, 24, 0, 200, 0);
    PageMenu p;
    p.draw();
    EXPECT_EQ(p.link_targets(), (Lines{"e0", "e1"}));
    const Hotspot &link = *p.menu.hotspots[2];
    EXPECT_EQ(link.command_id, 17);
    EXPECT_EQ(link.type, hotspot_button);
    EXPECT_EQ(link.x_a, 600);
    EXPECT_EQ(link.y_a, 48) << "one large-font line below the first";
    EXPECT_EQ(link.x_b, 600 + text_length(font, "Link 1"));
    EXPECT_EQ(link.y_b, 56);
    // The picture's right edge at the page's, its top at the page's top.
    EXPECT_EQ(sfd_picture_width, 80);
    EXPECT_EQ(sfd_picture_height, 24);
    // Equal corners test a single pixel. The page ends at x 520, so an 80-pixel picture covers
    // columns 440 to 519, and its 24 rows from the page's top are 40 to 63.
    EXPECT_TRUE(has_colour(440, 40, 440, 40, 0, 200, 0));
    EXPECT_TRUE(has_colour(519, 63, 519, 63, 0, 200, 0));
    EXPECT_FALSE(has_colour(439, 40, 439, 63, 0, 200, 0));
    // Beside the picture (80 / 8 = 10 characters less) the first lines hold
    // 50 of the 60 characters a page line of 490 pixels allows.
    EXPECT_EQ(page_lines(), (Lines{std::string(50, 'a'), std::string(10, 'a')}));
    EXPECT_TRUE(has_colour(20, 10, 100, 17, 0, 0, 150)) << "the title";
    EXPECT_TRUE(has_colour(20, 40, 100, 47, 250, 120, 0)) << "the text";
    EXPECT_TRUE(has_colour(600, 40, 640, 47, 250, 120, 0)) << "the first link";
    // The picture has to be loaded before the text, because its width and height decide where the
    // first lines wrap.
    expect_in_order(t.log(), {"Detected SFD Hotspot\n", "SFD: Loaded initial config\n", "Trying to load SFD Picture\n",
                              "Loaded SFD Picture\n", "SFD/Dialog: Loading text\n", "SFD/Dialog: Loaded text\n",
                              "SFD/Dialog: Displaying text\n", "SFD/Dialog: Displayed text\n", "SFD: Ready\n"});

    // The text is read once per entry; the links are made again each pass.
    t.add_text("root.txt", "changed\n");
    p.draw();
    // The new text would give one line; two remain because sfd_text_loaded is still set and the
    // file is not read again.
    EXPECT_EQ(page_lines().size(), 2u);
    // The page and two links. Links of the last pass left in place would make it five.
    EXPECT_EQ(p.menu.hotspot_count, 3);
}

TEST(DatabasePage, PictureNamesWithoutAnExtensionShowNone)
{
    SfdTree t;
    for (const char *name : {"", "ship", "a.b", "tga", "pic.tgax"}) {
        t.add_entry("root", std::string("text = root.txt\npicture = ") + name + "\n");
        t.add_text("root.txt", std::string(60, 'b') + "\n");
        // Nonzero values, so that the zeros checked below must come from the draw.
        sfd_picture_width = sfd_picture_height = 99;
        // Makes the draw wrap the text again; otherwise the lines of the previous name would be
        // compared.
        sfd_text_loaded = 0;
        PageMenu p;
        p.draw();
        EXPECT_EQ(sfd_picture_width, 0) << name;
        EXPECT_EQ(sfd_picture_height, 0) << name;
        EXPECT_EQ(page_lines(), (Lines{std::string(60, 'b')})) << name << ": full-width lines";
    }
}

TEST(DatabasePage, MissingTextAndPictureHaveStandIns)
{
    SfdTree t;
    t.add_entry("root", "title = Index\ntext = later.txt\npicture = gone.tga\n");
    PageMenu p;
    p.draw();
    EXPECT_EQ(page_lines(), (Lines{"Resource Unavailable"}));
    // Staying at 0 is what makes the next pass look for the file again.
    EXPECT_EQ(sfd_text_loaded, 0);
    EXPECT_NE(t.log().find("SFD: Could not open text file\n"), std::string::npos);
    // The stand-in picture: 300 x 50 black, its words in green, at the right edge.
    EXPECT_EQ(sfd_picture_width, 300);
    EXPECT_EQ(sfd_picture_height, 50);
    EXPECT_TRUE(has_colour(230, 50, 400, 57, 0, 255, 0));
    EXPECT_TRUE(has_colour(519, 89, 519, 89, 0, 0, 0));
    EXPECT_FALSE(has_colour(519, 90, 519, 90, 0, 0, 0));

    // The text is tried again at the next pass.
    t.add_text("later.txt", "here now\n");
    p.draw();
    EXPECT_EQ(page_lines(), (Lines{"here now"}));
    EXPECT_EQ(sfd_text_loaded, 1);

    // An entry that names no text has none to show either.
    t.add_entry("notext", "title = Nothing\n");
    // Following a link clears sfd_text_loaded, without which the page would go on showing "here
    // now".
    sfd_follow_link("notext");
    p.draw();
    EXPECT_EQ(page_lines(), (Lines{"Resource Unavailable"}));
}

TEST(DatabasePage, PictureViewingShowsThePictureAndNoLinks)
{
    SfdTree t;
    // The entry has links and a title of its own, so the checks show that picture-viewing mode
    // passes over both.
    t.add_entry("chart.tga", links_lines(3) + "title = Not shown\n");
    // Pictures for this mode are read from pics/extra, not from pics, where the pictures beside a
    // text are.
    t.tree.write_picture("data/sfd/pics/extra/chart.tga", 200, 300, 200, 0, 0);
    PageMenu p;
    sfd_follow_link("chart.tga");
    p.draw();
    EXPECT_EQ(p.menu.hotspot_count, p.menu.defined_count) << "no links";
    // Drawn at the page's corner, at most max_height (100) rows; the page's
    // text ("Resource Unavailable": the entry names none) lies over its top.
    EXPECT_TRUE(has_colour(20, 48, 20, 48, 200, 0, 0));
    EXPECT_TRUE(has_colour(219, 139, 219, 139, 200, 0, 0));
    EXPECT_FALSE(has_colour(20, 140, 219, 140, 200, 0, 0));
    EXPECT_FALSE(has_colour(220, 40, 220, 139, 200, 0, 0));
    // The title in its place, and the stand-in for a missing picture.
    EXPECT_TRUE(has_colour(20, 10, 20 + text_length(font, "Picture-viewing Mode") - 1, 17, 0, 0, 150));
    sfd_follow_link("lost.png");
    p.draw();
    EXPECT_TRUE(has_colour(30, 50, 200, 57, 0, 255, 0));
}

TEST(DatabasePage, LinksArePagedByMaxLinks)
{
    SfdTree t;
    t.add_entry("root", links_lines(12));
    PageMenu p;
    p.draw();
    EXPECT_EQ(p.link_targets(), (Lines{"e0", "e1", "e2", "e3", "e4"}));
    // Nine steps of one link make e9 the first, and three of the twelve are left to show.
    for (int i = 0; i < 9; i++)
        sfd_page_links(1);
    p.draw();
    EXPECT_EQ(p.link_targets(), (Lines{"e9", "e10", "e11"}));
    EXPECT_EQ(p.menu.hotspots[p.menu.defined_count]->y_a, 40) << "the first shown link at the top";
    for (int i = 0; i < 5; i++)
        sfd_page_links(1);
    p.draw();
    // The steps brought the value to 9 + 5 = 14, and the draw lowered it to the count. Because the
    // lowered value is stored, a single step back already shows e11; from 14 it would take three.
    EXPECT_EQ(sfd_first_link, 12) << "never past the link count";
    EXPECT_TRUE(p.link_targets().empty());
    sfd_page_links(-1);
    p.draw();
    EXPECT_EQ(p.link_targets(), (Lines{"e11"}));
}

TEST(DatabasePage, LinksStopAtTheHotspotTable)
{
    // Without max_links, or with none to show, every link is shown, up to the
    // table's 200 hotspots.
    for (const char *config : {"sfd_offset_x = 600\n", "sfd_offset_x = 600\nmax_links = -2147483648\n"}) {
        SfdTree t(config);
        t.add_entry("root", links_lines(250));
        PageMenu p;
        p.draw();
        EXPECT_EQ(p.menu.hotspot_count, menu_hotspot_limit) << config;
        // The page takes one of the 200 places, which leaves 199 for links, e0 to e198.
        EXPECT_EQ(p.link_targets().back(), "e198") << config;
        // The slot after the last hotspot must stay null even when the table is full.
        EXPECT_EQ(p.menu.hotspots[menu_hotspot_limit], nullptr);
        p.draw();
        EXPECT_EQ(p.menu.hotspot_count, menu_hotspot_limit) << "the links of the last pass were deleted";
    }
}

TEST(DatabasePage, PositionsAtTheEndsOfTheirRangeStayOnTheScreensScale)
{
    // Title and links as far out as the settings' numbers go: drawn and linked
    // at the largest co-ordinate a menu takes, one line apart, never wrapped.
    for (const char *end : {"2147483647", "-2147483648"}) {
        std::string config = "max_links = 5\n";
        for (const char *key : {"title_x", "title_y", "sfd_offset_x", "sfd_offset_y"})
            config += std::string(key) + " = " + end + "\n";
        SfdTree t(config);
        t.add_entry("root", "title = Index\ntext = root.txt\n" + links_lines(3));
        t.add_text("root.txt", "one\n");
        PageMenu p;
        p.draw();
        ASSERT_EQ(p.link_targets().size(), 3u) << end;
        // The offset is limited first and the line steps are added after, so the third link lies
        // at edge + 16, beyond the limit itself.
        int32_t edge = end[0] == '-' ? -coordinate_limit : coordinate_limit;
        for (int i = 0; i < 3; i++) {
            const Hotspot &link = *p.menu.hotspots[p.menu.defined_count + i];
            EXPECT_EQ(link.x_a, edge) << end;
            EXPECT_EQ(link.y_a, edge + 8 * i) << end;
            EXPECT_EQ(link.y_b, link.y_a + 8) << end;
        }
        EXPECT_EQ(page_lines(), (Lines{"one"}));
    }

    // A page whose bottom lies above its top shows no rows of its picture,
    // however far the text was scrolled.
    SfdTree t("scroll_lines = 2000000000\n");
    t.add_entry("root", "text = root.txt\npicture = ship.tga\n");
    t.add_text("root.txt", "one\n");
    t.tree.write_picture("data/sfd/pics/ship.tga", 80, 24, 0, 200, 0);
    Menu menu;
    menu.picture = create_bitmap_ex(32, 800, 600);
    add_spot(menu, 20, 520, 440, 40, hotspot_database_page);
    // Brings the scroll to INT32_MAX. The page's height is 40 - 440 = -400, and plainly taking
    // that scroll from it would leave the 32-bit range and could come out as a positive height.
    sfd_scroll_text_pages(1);
    menu.redraw();
    EXPECT_LE(sfd_picture_height, 0);
}

TEST(DatabaseMoves, HistoryBackRootAndPrevious)
{
    SfdTree t;
    sfd_follow_link("first");
    sfd_follow_link("second");
    // The count is the index of the current entry, not the number of slots used: history[0] holds
    // the root, [1] first and [2] second.
    EXPECT_EQ(sfd_history_count, 2);
    EXPECT_STREQ(sfd_previous_entry, "first");
    // Values other than zero, so that the resets made by going back can be seen.
    sfd_scroll = 40, sfd_first_link = 3, sfd_text_loaded = 1;
    sfd_back();
    EXPECT_STREQ(sfd_entry, "first");
    EXPECT_EQ(sfd_scroll, 0);
    EXPECT_EQ(sfd_first_link, 0);
    EXPECT_EQ(sfd_text_loaded, 0);
    sfd_back();
    EXPECT_STREQ(sfd_entry, "root");
    sfd_text_loaded = 1;
    sfd_back();
    EXPECT_STREQ(sfd_entry, "root");
    EXPECT_EQ(sfd_history_count, 0);
    EXPECT_EQ(sfd_text_loaded, 1) << "back at the root does nothing";

    // Previous swaps the entry with the one before and records the step.
    sfd_follow_link("ships");
    // Unlike sfd_back this lengthens the history: ships was step 1, and the root becomes step 2. A
    // second call swaps the two entries again.
    sfd_previous();
    EXPECT_STREQ(sfd_entry, "root");
    EXPECT_STREQ(sfd_previous_entry, "ships");
    EXPECT_EQ(sfd_history_count, 2);
    EXPECT_STREQ(sfd_history[2], "root");
    sfd_previous();
    EXPECT_STREQ(sfd_entry, "ships");

    sfd_root();
    EXPECT_STREQ(sfd_entry, "root");
    // Going to the root keeps the entry just left as the previous one, although the history is
    // emptied.
    EXPECT_STREQ(sfd_previous_entry, "ships");
    EXPECT_EQ(sfd_history_count, 0);
    EXPECT_STREQ(sfd_history[0], "root");
}

TEST(DatabaseMoves, AFullHistoryDropsItsOldestStepAfterTheRoot)
{
    SfdTree t;
    for (int i = 1; i <= 40; i++)
        sfd_follow_link(("entry" + std::to_string(i)).c_str());
    // Slot 0 is kept for the root, so 29 steps fit. The 11 steps after entry29 drop entry1 to
    // entry11 one by one, which leaves entry12 in slot 1 and entry40 in the last.
    EXPECT_EQ(sfd_history_count, sfd_history_slots - 1);
    EXPECT_STREQ(sfd_history[0], "root");
    EXPECT_STREQ(sfd_history[1], "entry12");
    EXPECT_STREQ(sfd_history[sfd_history_slots - 1], "entry40");
    // Back through the 28 steps kept, then the root.
    for (int i = 39; i >= 12; i--) {
        sfd_back();
        EXPECT_STREQ(sfd_entry, ("entry" + std::to_string(i)).c_str());
    }
    sfd_back();
    EXPECT_STREQ(sfd_entry, "root");
    EXPECT_EQ(sfd_history_count, 0);
}

TEST(DatabaseMoves, LongKeysAreCutToTheEntrysSize)
{
    SfdTree t;
    std::string key(600, 'k');
    sfd_follow_link(key.c_str());
    EXPECT_EQ(std::string(sfd_entry), std::string(sfd_entry_size - 1, 'k'));
    EXPECT_EQ(std::string(sfd_history[1]), std::string(sfd_entry_size - 1, 'k'));
    EXPECT_NE(t.log().find("is longer than 27 characters: cut\n"), std::string::npos);
    // A picture name longer than 31 characters is cut too and names no picture.
    t.add_entry("root", "picture = " + std::string(40, 'p') + ".tga\n");
    sfd_root();
    PageMenu p;
    p.draw();
    EXPECT_EQ(sfd_picture_width, 0);
}

TEST(DatabaseMenus, EnteringSfdGoesToTheRootAndKlingonToTheStart)
{
    SfdTree t;
    t.add_menu("sfd", "hotspots = 0\n");
    t.add_menu("klingon", "hotspots = 0\n");
    sfd_follow_link("elsewhere");
    sfd_scroll = 16, sfd_first_link = 2, sfd_text_loaded = 1;
    Menu database;
    // enter picks the starting entry by the menu's name: sfd gives root, klingon gives start.
    database.enter("sfd", 0, 0, false);
    EXPECT_STREQ(sfd_entry, "root");
    EXPECT_STREQ(sfd_previous_entry, "root");
    EXPECT_STREQ(sfd_history[0], "root");
    EXPECT_EQ(sfd_history_count, 0);
    // None of the three is ever below zero here, so a sum of 0 means that all were reset.
    EXPECT_EQ(sfd_scroll + sfd_first_link + sfd_text_loaded, 0);
    sfd_text_loaded = 1;
    Menu dialog;
    dialog.enter("klingon", 0, 0, false);
    EXPECT_STREQ(sfd_entry, "start");
    EXPECT_EQ(sfd_text_loaded, 0);
}

namespace {

// A dialog "captain" whose node has n replies.
void add_dialog(const SfdTree &t, int replies)
{
    // Dialogs are found in two steps: talk.cat names the dialog's own catalogue, and that one
    // names its config and its nodes by key, start being the node a conversation opens with.
    t.tree.append("data/talk/talk.cat", "captain = data\\talk\\captain\\captain.cat\n");
    vektest::write_file(t.dir / "data/talk/captain/captain.cat",
                        "config = data\\talk\\captain\\config.txt\nstart = data\\talk\\captain\\start.txt\n");
    vektest::write_file(t.dir / "data/talk/captain/config.txt", "link_top = 300\nmax_height = 16\n");
    std::string node = "text = start.txt\nhotspots = " + std::to_string(replies) + "\n";
    for (int i = 0; i < replies; i++)
        node += "hotspot_" + std::to_string(i) + "_text = Reply " + std::to_string(i) + "\nhotspot_" +
                std::to_string(i) + "_id = 17\nhotspot_" + std::to_string(i) + "_special = node" +
                std::to_string(i) + "\n";
    vektest::write_file(t.dir / "data/talk/captain/start.txt", node);
    vektest::write_file(t.dir / "data/talk/captain/text/start.txt", "one\ntwo\nthree\nfour\n");
    file_cache_free_all();
}

}  // namespace

TEST(DialogPage, RepliesTextAndAResetScroll)
{
    SfdTree t;
    add_dialog(t, 3);
    sfd_enter_dialog();
    PageMenu p(hotspot_dialog_page, "captain");
    // The dialog page shares these variables with the database. A scroll or picture width left
    // over from there would shift or narrow its text, so the draw must clear both.
    sfd_scroll = 16;
    sfd_picture_width = 200;
    p.draw();
    EXPECT_EQ(p.link_targets(), (Lines{"node0", "node1", "node2"}));
    const Hotspot &second = *p.menu.hotspots[2];
    EXPECT_EQ(second.x_a, 20);
    // link_top is a screen row, not a distance from the page's top at 40: 300 + 16 = 316. The left
    // edge does come from the page.
    EXPECT_EQ(second.y_a, 316) << "two library-font lines apart from link_top";
    EXPECT_EQ(second.x_b, 20 + text_length(font, "Reply 1"));
    EXPECT_EQ(second.y_b, 324);
    EXPECT_EQ(second.command_id, 17);
    EXPECT_EQ(sfd_scroll, 0);
    EXPECT_EQ(sfd_picture_width, 0);
    // Lines while i x 8 <= max_height (16): three of the four.
    EXPECT_EQ(page_lines().size(), 4u);
    // Line i starts at 40 + 8 x i, so the third fills rows 56 to 63 and the fourth, loaded but not
    // drawn, would start at 64.
    EXPECT_TRUE(has_colour(20, 56, 60, 63, 250, 120, 0));
    EXPECT_FALSE(has_colour(20, 64, 60, 71, 250, 120, 0));
    EXPECT_TRUE(has_colour(20, 316, 60, 323, 250, 120, 0)) << "a reply";
    EXPECT_NE(t.log().find("node2\n"), std::string::npos) << "each reply's target is traced";

    // Following a reply reads the next node's text.
    sfd_follow_link("node1");
    p.draw();
    EXPECT_EQ(page_lines(), (Lines{"Resource Unavailable"}));
    EXPECT_TRUE(p.link_targets().empty());
}

TEST(DialogPage, RepliesStopAtTheHotspotTable)
{
    SfdTree t;
    add_dialog(t, 230);
    sfd_enter_dialog();
    PageMenu p(hotspot_dialog_page, "captain");
    p.draw();
    EXPECT_EQ(p.menu.hotspot_count, menu_hotspot_limit);
    EXPECT_EQ(p.link_targets().back(), "node198");
}

TEST(DialogPage, RepliesFarDownStayOnTheScreensScale)
{
    SfdTree t;
    add_dialog(t, 2);
    vektest::write_file(t.dir / "data/talk/captain/config.txt", "link_top = 2147483647\nmax_height = 16\n");
    // add_dialog has just written another config.txt at this path; a cached copy would bring back
    // link_top = 300.
    file_cache_free_all();
    sfd_enter_dialog();
    PageMenu p(hotspot_dialog_page, "captain");
    p.draw();
    ASSERT_EQ(p.link_targets(), (Lines{"node0", "node1"}));
    const Hotspot &second = *p.menu.hotspots[2];
    // As with database links, link_top is limited first and the 16 pixels to the second reply are
    // added after.
    EXPECT_EQ(second.y_a, coordinate_limit + 16);
    EXPECT_EQ(second.y_b, second.y_a + 8);
}

TEST(DialogPage, ADialogWithoutANameHasNoReplies)
{
    SfdTree t;
    add_dialog(t, 2);
    sfd_enter_dialog();
    PageMenu p(hotspot_dialog_page, "");
    p.draw();
    EXPECT_TRUE(p.link_targets().empty());
    EXPECT_EQ(page_lines(), (Lines{"Resource Unavailable"}));
}

TEST(DatabaseMenus, AScriptedPassFollowsALinkClicked)
{
    SfdTree t;
    t.add_entry("root", "title = Index\ntext = root.txt\n" + links_lines(2));
    t.add_entry("e1", "title = Second\ntext = e1.txt\n");
    t.add_text("root.txt", "index\n");
    t.add_text("e1.txt", "second entry\n");
    t.add_menu("sfd", "hotspots = 1\nx_0_a = 20\nx_0_b = 520\ny_0_a = 40\ny_0_b = 440\ng_0_type = 4\n");
    // The second link is at (600, 48); a click outside the menu's 800 x 600
    // area would close it, so the road closes it that way.
    ASSERT_TRUE(input_load_script_text("until Menu shown: sfd\nmouse 601 49\nclick\nuntil SFD: Ready\n"
                                       "mouse 900 700\nclick\n"));
    // Returns once the script's last click has closed the menu, so the script must be loaded
    // before it, and the checks below see the state the road left behind.
    open_menu("sfd");
    EXPECT_STREQ(sfd_entry, "e1");
    EXPECT_EQ(page_lines(), (Lines{"second entry"}));
    // One link followed from the root, which itself is step 0.
    EXPECT_EQ(sfd_history_count, 1);
}
