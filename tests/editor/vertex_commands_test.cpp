// Typed transformations, textures and the editor's setting prompts without a
// display: scaling, rotating, moving and setting the listed vertices about
// the origin or their centroid, centring with the hardpoints, texture
// assignment by file and through the texture browser, texture co-ordinate
// mode, and the prompts for move speed, far plane, line spacing,
// orthographic scale and the object's name.
#include "editor_fixture.h"

#include "graphics/display.h"
#include "objects/texture.h"

#include <cmath>

using editortest::answer_prompts;
using editortest::EditorTree;
using editortest::PromptLog;

namespace {

// Drives the editor through numbered commands and checks the vertices, polygons, settings and
// prompt texts they leave behind. A test opens a document from its own EditorTree, queues answers
// or an input script, and only then calls run_command, which takes them in the order it asks. A
// PromptLog gathers the prompts shown after it was made, and next() hands over those gathered
// since the last call, so a test that compares a whole list must first drain earlier prompts. Some
// results land in globals such as far_plane and list_scroll rather than in the document.
void put_vertices(EditorDocument &d, const std::vector<Vector3> &points)
{
    for (const Vector3 &p : points)
        d.add_vertex(p.x, p.y, p.z);
}

// The tolerance absorbs float rounding from rotations and centroid sums; the text tells which case
// of a loop or step failed.
void expect_at(const Vertex3D *v, float x, float y, float z, const std::string &what)
{
    EXPECT_NEAR(v->x, x, 1e-4) << what;
    EXPECT_NEAR(v->y, y, 1e-4) << what;
    EXPECT_NEAR(v->z, z, 1e-4) << what;
}

}  // namespace

TEST(VertexTransforms, ScaleAboutTheOriginOrTheCentroid)
{
    struct Case {
        int command;
        bool about_origin;
        Vector3 first, second;  // where (1, 2, 3) and (3, 4, 5) go with factor 2
    };
    // Commands 71, 72 and 73 scale x, y and z alone, 74 all three. About the centroid a
    // co-ordinate c goes to centre + (c - centre) * 2: for 71, x = 1 gives 2 - 2 = 0 and x = 3
    // gives 2 + 2 = 4.
    const Case cases[] = {
        {71, true, {2, 2, 3}, {6, 4, 5}},
        {71, false, {0, 2, 3}, {4, 4, 5}},  // centroid (2, 3, 4)
        {72, false, {1, 1, 3}, {3, 5, 5}},
        {73, true, {1, 2, 6}, {3, 4, 10}},
        {74, false, {0, 1, 2}, {4, 5, 6}},
    };
    for (const Case &c : cases) {
        EditorTree t;
        EditorDocument &d = t.open_editor();
        // The far third vertex is left out of the list "0,1". If it were counted in the centroid,
        // x would centre near 34.7 instead of 2 and the expected places would be missed.
        put_vertices(d, {{1, 2, 3}, {3, 4, 5}, {100, 100, 100}});
        d.about_origin = c.about_origin ? 1 : 0;
        PromptLog prompts{t};
        answer_prompts({"2", "0,1"});
        d.run_command(c.command);
        std::string what = "command " + std::to_string(c.command);
        expect_at(d.vertices[0], c.first.x, c.first.y, c.first.z, what);
        expect_at(d.vertices[1], c.second.x, c.second.y, c.second.z, what);
        expect_at(d.vertices[2], 100, 100, 100, what + ": not listed");
        std::vector<std::string> said = prompts.next();
        ASSERT_EQ(said.size(), 2u);
        EXPECT_EQ(said[0], "What would you like the scale factor to be?") << "the factor is asked first";
    }
}

TEST(VertexTransforms, RotateMoveAndSet)
{
    EditorTree t;
    EditorDocument &d = t.open_editor();
    put_vertices(d, {{1, 0, 0}, {-1, 0, 0}, {5, 5, 5}});
    d.about_origin = 0;
    // With a selection in place the command asks for the angle alone, so a single answer is
    // queued; the next rotation has no selection and needs a vertex list as well.
    d.vertices[0]->selection_order = 0;
    d.vertices[1]->selection_order = 1;
    answer_prompts({"90"});
    d.run_command(69);
    // The centroid of the two is the origin; the sense is rotate_point's.
    float x = 1, y = 0, z = 0;
    // The expected place comes from the engine's own rotation, which works in place on x, y and z.
    // The fabs check below it proves that a quarter turn really happened, whichever way it went.
    rotate_point(x, y, z, 0, 0, 90);
    expect_at(d.vertices[0], x, y, z, "about z");
    expect_at(d.vertices[1], -x, -y, -z, "about z");
    EXPECT_NEAR(std::fabs(d.vertices[0]->y), 1, 1e-4);
    EXPECT_NEAR(d.vertices[0]->x, 0, 1e-4);

    // About the list's own centroid: the pair (4, 0, 0), (6, 0, 0) turns about (5, 0, 0).
    EXPECT_NEAR(d.vertices[0]->z, 0, 1e-4);
    // Clearing the selection makes the command ask for its vertices. Half a turn about x = 5 swaps
    // the pair, 4 to 6 and 6 to 4; about the origin they would land on -4 and -6.
    d.deselect_all_vertices();
    d.vertices[0]->set(4, 0, 0);
    d.vertices[1]->set(6, 0, 0);
    answer_prompts({"0,1", "180"});
    d.run_command(68);
    expect_at(d.vertices[0], 6, 0, 0, "about y");
    expect_at(d.vertices[1], 4, 0, 0, "about y");

    PromptLog prompts{t};
    answer_prompts({"2.5", "2"});
    d.run_command(77);
    expect_at(d.vertices[2], 5, 7.5f, 5, "moved along y");
    answer_prompts({"1,2", "-3"});
    d.run_command(81);
    // Exact comparison holds here because the value is stored as typed, not computed.
    EXPECT_EQ(d.vertices[1]->z, -3);
    EXPECT_EQ(d.vertices[2]->z, -3);
    EXPECT_NEAR(d.vertices[0]->z, 0, 1e-4);
    std::vector<std::string> said = prompts.next();
    ASSERT_EQ(said.size(), 4u);
    EXPECT_EQ(said[0], "What would you like the translate amount to be?");
    EXPECT_EQ(said[3], "What would you like to move them to?") << "the list comes first for a set";
}

TEST(VertexTransforms, CentringMovesEveryVertexAndHardpoint)
{
    EditorTree t;
    EditorDocument &d = t.open_editor();
    // The three selected vertices average to (4, 2, 2), and that is subtracted from everything:
    // 50, 50, 50 becomes 46, 48, 48. Counting the fourth vertex would give a centre of (15.5, 14,
    // 14). The hardpoint sits on the centre, so it must end at the origin.
    put_vertices(d, {{2, 0, 0}, {4, 2, 0}, {6, 4, 6}, {50, 50, 50}});
    for (int i = 0; i < 3; i++)
        d.vertices[i]->selection_order = i;
    Hardpoint *gun = editortest::add_hardpoint("gun", 4, 2, 2);
    d.run_command(25);
    expect_at(d.vertices[0], -2, -2, -2, "a selected vertex");
    expect_at(d.vertices[3], 46, 48, 48, "an unselected vertex moves too");
    EXPECT_FLOAT_EQ(gun->x, 0);
    EXPECT_FLOAT_EQ(gun->z, 0);
    EXPECT_EQ(d.about_origin, 1) << "the flag is given back";
}

TEST(EditorPrompts, SettingsAskedWithTheirCurrentValues)
{
    // Each setting differs from the answers typed below, so a value that came from the
    // configuration can't be mistaken for a typed one.
    EditorTree t("editor_moveamount = 7\neditor_farplane = 5000\neditor_line_spacing = 4\n"
                 "editor_orthconstant = 2.5\n");
    EditorDocument &d = t.open_editor();
    PromptLog prompts{t};

    // The fraction shows that the prompt prints the speed as a whole number: 2.5 reads as 2.
    d.move_amount = 2.5f;
    answer_prompts({"9"});
    d.run_command(14);
    EXPECT_EQ(prompts.next(), std::vector<std::string>{
                                  "What would you like the move speed to be? (enter for default, currently 2)"});
    EXPECT_EQ(d.move_amount, 9);
    answer_prompts({"-4"});
    d.run_command(14);
    EXPECT_EQ(d.move_amount, 9) << "a negative answer changes nothing";
    answer_prompts({""});
    d.run_command(14);
    EXPECT_EQ(d.move_amount, 7) << "Enter: the setting's value";

    // An empty answer counts as 0 here, unlike for the move speed, where it brings back the
    // setting; only -1 does that for the far plane.
    answer_prompts({""});
    d.run_command(47);
    EXPECT_EQ(far_plane, 0) << "Enter gives 0";
    EXPECT_EQ(prompts.next().back(),
              "Where would you like the farplane to be? (-1 for default, currently:5000.000000)");
    answer_prompts({"-1"});
    d.run_command(47);
    EXPECT_EQ(far_plane, 5000);

    answer_prompts({"3"});
    d.run_command(83);
    EXPECT_EQ(d.line_spacing, 3);
    // For line spacing 0 is enough to bring back the configured 4.
    answer_prompts({"0"});
    d.run_command(83);
    EXPECT_EQ(d.line_spacing, 4);

    d.current_view = &d.views[1];
    answer_prompts({"6"});
    d.run_command(66);
    EXPECT_EQ(d.views[1].orthographic_scale, 6);
    EXPECT_EQ(d.views[0].orthographic_scale, 2.5f) << "the current view only";
    EXPECT_EQ(prompts.next().back(),
              "Where would you like the othographic scaling constant to be? (-1 for default, currently:2.500000)");
    answer_prompts({"-2"});
    d.run_command(66);
    EXPECT_EQ(d.views[1].orthographic_scale, 2.5f);
    // Drops the prompt of the last scale change, since the name check below compares the whole
    // list.
    prompts.next();

    // A long name: the prompt is built to any length; an empty answer keeps it.
    std::string long_name(300, 'n');
    d.set_name(long_name.c_str());
    answer_prompts({""});
    d.run_command(27);
    EXPECT_EQ(prompts.next(), std::vector<std::string>{"Enter new identifier (currently " + long_name + ")"});
    EXPECT_EQ(d.get_name(), long_name);
    answer_prompts({"Cruiser"});
    d.run_command(27);
    EXPECT_STREQ(d.get_name(), "Cruiser");
}

TEST(PolygonTextures, ByFileByBrowserAndFlip)
{
    EditorTree t;
    editortest::write_cube("box.v3d", 1);
    EditorDocument &d = t.open_editor();
    d.load_object("data\\models\\box.v3d", "");
    t.tree.write_picture("data/models/paint.tga", 16, 16, 10, 200, 30);
    t.tree.add_texture("metal", 8, 8, 90, 90, 90);
    d.deselect_all_vertices();
    d.polygons[1]->selection_order = 0;
    d.polygons[4]->selection_order = 1;
    Texture *before = d.polygons[1]->texture;

    PromptLog prompts{t};
    // "1" picks assignment by file name, and the second answer is that name. A failed lookup must
    // leave the old texture in place.
    answer_prompts({"1", "nowhere.tga"});
    d.run_command(36);
    EXPECT_EQ(prompts.next().back(), "Not found");
    EXPECT_EQ(d.polygons[1]->texture, before);

    answer_prompts({"1", "paint.tga"});
    d.run_command(36);
    Texture *paint = d.polygons[1]->texture;
    ASSERT_NE(paint, before);
    EXPECT_EQ(d.polygons[4]->texture, paint);
    EXPECT_EQ(d.polygons[0]->texture, before) << "only the listed polygons";
    ASSERT_NE(paint->frames[0], nullptr) << "the file was registered and its picture loaded";
    // Read after the assignment, so that it already holds the new paint line; the row count below
    // depends on that.
    std::string pictures = vektest::read_file("data/textures/pics.txt");
    EXPECT_NE(pictures.find("paint"), std::string::npos);

    // The browser lists the registered textures; a click on one and Close.
    t.tree.append("data/default.cat", "menus = data\\menus.cat\r\n");
    ASSERT_EQ(std::system(("cp -r '" + vektest::source_dir() + "/data/menus' '" + vektest::source_dir() +
                           "/data/menus.cat' data/")
                              .c_str()),
              0);
    // The catalogue was just extended on disk, so cached files are dropped to have it read again.
    // The scroll is a global and must be 0 for row 0 to be at the top.
    file_cache_free_all();
    list_scroll = 0;
    // Rows are the named lines of the pictures file (the configuration
    // writer puts new keys first), 20 pixels apart from y = 98.
    int row = 0;
    for (size_t at = 0, end; at < pictures.size(); at = end + 1) {
        end = pictures.find('\n', at);
        std::string line = pictures.substr(at, end - at);
        if (line.rfind("metal =", 0) == 0)
            break;
        row += line.size() >= 3 && line.find('=') != std::string::npos;
    }
    // ENTER alone gives the empty answer that opens the browser. The click falls 7 pixels into the
    // row: row 2 starts at y = 138 and is clicked at 145.
    input_load_script_text(("key ENTER\nmouse 60 " + std::to_string(105 + 20 * row) +
                            "\nclick\nmouse 500 480\nclick\n")
                               .c_str());
    d.run_command(36);
    EXPECT_STREQ(d.polygons[1]->texture->get_key(), "metal") << t.log();
    EXPECT_STREQ(d.polygons[4]->texture->get_key(), "metal");

    // The polygons are still selected, so the flip needs no answers; a changed corner 0 shows that
    // the corner order was altered.
    Vertex3D *first = d.polygons[4]->corners[0];
    d.run_command(38);
    EXPECT_NE(d.polygons[4]->corners[0], first) << "flipped";
}

TEST(TextureCoordinateMode, DigitsPlaceCornersWhereTheMouseIs)
{
    EditorTree t;
    EditorDocument &d = t.open_editor();
    d.add_vertex(0, 0, 0), d.add_vertex(1, 0, 0), d.add_vertex(0, 1, 0);
    Vertex3D *corners[3] = {d.vertices[0], d.vertices[1], d.vertices[2]};
    d.add_polygon(3, corners);
    d.add_polygon(3, corners);
    // A texture with no picture of its own at all: the ground stays purple.
    Texture *bare = new Texture;
    bare->set_key("bare");
    bare->set_name("bare");
    d.polygons[1]->texture = bare;

    // W - 40 = 760, H - 40 = 560: the mouse at (380, 140) is (0.5, 0.25).
    answer_prompts({"7"});
    d.run_command(37);
    EXPECT_NE(t.log().find("Prompt: Out of range\n"), std::string::npos);

    // Polygon 1 is chosen, then a keypad digit and a top-row digit each place a corner. The second
    // spot, (190, 560), is 190 / 760 = 0.25 and 560 / 560 = 1. The waits leave time for a key to
    // be handled before the mouse moves on.
    input_load_script_text("type 1\nkey ENTER\nmouse 380 140\nkey 3_PAD\nwait 100\nmouse 190 560\nkey 7\nwait 100\n"
                           "key Q\nclick\n");
    d.run_command(37);
    const Polygon3D &p = *d.polygons[1];
    EXPECT_FLOAT_EQ(p.u[3], 0.5f);
    EXPECT_FLOAT_EQ(p.v[3], 0.25f);
    EXPECT_FLOAT_EQ(p.u[7], 0.25f) << "slot 7 of a triangle is set too";
    EXPECT_FLOAT_EQ(p.v[7], 1.0f);
    EXPECT_FLOAT_EQ(p.u[0], 0) << "corner 0 kept";
    // The point (600, 400) lies inside the 760 by 560 picture area.
    int pixel = getpixel(back_buffer, 600, 400);
    EXPECT_EQ(getr32(pixel), 128);
    EXPECT_EQ(getg32(pixel), 0);
    EXPECT_EQ(getb32(pixel), 128) << "purple where no picture is drawn";
    delete bare;
}
