// The editor document without a display: its fresh state from the settings,
// the views' cameras, file names, centroids, loading with cleaning and
// centring, the hardpoint side file, and the stored sets kept valid.
#include "editor_fixture.h"

#include "core/text.h"
#include "objects/model_builder.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <set>

using editortest::EditorTree;

namespace {

// Each number differs from the others and from zero, so a setting stored in the wrong field shows
// up. The 5 and the 2 are there because a flag has to come out as 1 for values other than 1.
const char *const all_settings =
    "objects = data\\models\\\n"
    "editor_farplane = 5000\n"
    "editor_orthconstant = 2.5\n"
    "editor_line_spacing = 4\n"
    "editor_vertex_size = 3\n"
    "editor_moveamount = 7\n"
    "editor_hardpoint_axis_size = 12\n"
    "editor_showgrid = 5\n"
    "editor_showorigin = 1\n"
    "editor_showtooltips = 1\n"
    "editor_frames = 2\n"
    "editor_showverts = 1\n";

// Compares with a tolerance of 1e-4, because rotated and averaged coordinates are rounded floats;
// what names the vector in a failure.
void expect_vector(const Vector3 &v, float x, float y, float z, const char *what)
{
    EXPECT_NEAR(v.x, x, 1e-4) << what;
    EXPECT_NEAR(v.y, y, 1e-4) << what;
    EXPECT_NEAR(v.z, z, 1e-4) << what;
}

// Sets only the count and the first entries; whatever an earlier, longer list left behind stays in
// the array, so code reading the list has to stop at count. No bound is checked here.
void select_list(EditorDocument &document, std::vector<int> entries)
{
    document.selection_list.count = static_cast<int>(entries.size());
    for (size_t i = 0; i < entries.size(); i++)
        document.selection_list.entries[i] = entries[i];
}

// Every item of every stored set is still in the document's tables.
void expect_sets_hold_live_items(const EditorDocument &document)
{
    // Items are compared by address alone and never dereferenced, so a set that still points at a
    // deleted item fails the test instead of reading freed memory. Both tables are walked up to
    // their first null, so they must have no gaps.
    std::set<const void *> live;
    for (int i = 0; document.vertices[i]; i++)
        live.insert(document.vertices[i]);
    for (int i = 0; document.polygons[i]; i++)
        live.insert(document.polygons[i]);
    for (const PolygonSet &set : document.polygon_sets)
        for (int i = 0; i < set.count(); i++)
            EXPECT_TRUE(live.count(set.items[i])) << "a polygon set kept a deleted polygon";
    for (const VertexSet &set : document.vertex_sets)
        for (int i = 0; i < set.count(); i++)
            EXPECT_TRUE(live.count(set.items[i])) << "a vertex set kept a deleted vertex";
}

}  // namespace

TEST(EditorSettings, EverythingAbsentGivesZerosAndThreeFixedFlags)
{
    EditorTree t("objects = data\\models\\\n");
    // These two are globals that outlive a document. Values other than zero are put in first, so
    // that the zeros below prove that opening the editor writes them even when their settings are
    // absent.
    far_plane = 123;
    hardpoint_axis_size = 9;
    EditorDocument &d = t.open_editor();
    EXPECT_EQ(far_plane, 0);
    EXPECT_EQ(hardpoint_axis_size, 0);
    EXPECT_EQ(d.move_amount, 0);
    EXPECT_EQ(d.line_spacing, 0);
    EXPECT_EQ(d.vertex_size, 0);
    EXPECT_EQ(d.show_grid, 0);
    EXPECT_EQ(d.show_origin, 0);
    EXPECT_EQ(d.tooltips, 0);
    EXPECT_EQ(d.four_views, 0);
    EXPECT_EQ(d.about_origin, 1);
    EXPECT_EQ(d.auto_select, 1);
    EXPECT_EQ(d.coordinate_entry, 0);
    EXPECT_EQ(d.transform_mode, transform_none);
    // With four_views at 0, view 3 is the one on the screen, so it has to be the current one as
    // well.
    EXPECT_EQ(d.current_view, &d.views[3]);
    EXPECT_STREQ(d.get_file_name(), "?");
    EXPECT_STREQ(d.get_name(), "?");
    // The hook flag in each view is the third flag that starts at 1 without any setting;
    // about_origin and auto_select are the other two.
    for (const EditorViewport &view : d.views) {
        EXPECT_EQ(view.orthographic_scale, 0);
        EXPECT_EQ(view.working_depth, 0);
        EXPECT_EQ(view.show_vertex_numbers, 0);
        EXPECT_EQ(view.hook_flag, 1);
        EXPECT_EQ(view.culling_off, 0);
        EXPECT_EQ(view.camera.collision, 0);
    }
}

TEST(EditorSettings, EverySettingIsReadAndFlagsBecomeOne)
{
    EditorTree t(all_settings);
    EditorDocument &d = t.open_editor();
    EXPECT_EQ(far_plane, 5000);
    EXPECT_EQ(hardpoint_axis_size, 12);
    EXPECT_EQ(d.move_amount, 7);
    EXPECT_EQ(d.line_spacing, 4);
    EXPECT_EQ(d.vertex_size, 3);
    EXPECT_EQ(d.show_grid, 1) << "5 reads as on";
    EXPECT_EQ(d.show_origin, 1);
    EXPECT_EQ(d.tooltips, 1);
    EXPECT_EQ(d.four_views, 1);
    for (int v = 0; v < editor_view_count; v++) {
        EXPECT_FLOAT_EQ(d.views[v].orthographic_scale, 2.5f);
        // The depth is derived from the line spacing: 4 * 20 = 80. It has no setting of its own.
        EXPECT_FLOAT_EQ(d.views[v].working_depth, 80) << "twenty line spacings";
        EXPECT_EQ(d.views[v].show_vertex_numbers, 1);
        // Views 0 to 2 are wireframe without perspective; view 3 is the only solid one in
        // perspective.
        EXPECT_EQ(d.views[v].wireframe, v < 3 ? 1 : 0);
        EXPECT_EQ(d.views[v].perspective, v < 3 ? 0 : 1);
    }
}

TEST(EditorViews, CamerasStartAtTheirPlacesAndGoToTheOriginOnHome)
{
    EditorTree t;
    EditorDocument &d = t.open_editor();
    struct Expected {
        Vector3 position, right, up, front;
    };
    // Each camera stands 1,000 units back along its own front axis: view 0 looks along +y with z
    // up, view 1 along +x with z to the right, and views 2 and 3 share one place looking along +z.
    const Expected table[4] = {
        {{0, -1000, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{-1000, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
        {{0, 0, -1000}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 0, -1000}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    auto check = [&](bool at_origin) {
        for (int v = 0; v < 4; v++) {
            const Entity &camera = d.views[v].camera;
            const Expected &e = table[v];
            if (at_origin)
                expect_vector(camera.position, 0, 0, 0, "position after Home");
            else
                expect_vector(camera.position, e.position.x, e.position.y, e.position.z, "position");
            expect_vector(camera.orientation.right, e.right.x, e.right.y, e.right.z, "right");
            expect_vector(camera.orientation.up, e.up.x, e.up.y, e.up.z, "up");
            expect_vector(camera.orientation.front, e.front.x, e.front.y, e.front.z, "front");
        }
    };
    // Nothing has been called on the document yet, so this holds for what its construction alone
    // sets up.
    check(false);
    // Only view 1 is disturbed, in both angle and place. Command 13 must therefore restore the
    // axes too, and must move all four cameras to the origin, not just the current one.
    d.views[1].camera.orientation.rotate_about_up(30);
    d.views[1].camera.position = Vector3(5, 5, 5);
    d.run_command(13);
    check(true);
    // A second init on a live document puts the cameras back at their distant starting places,
    // which differ from the origin that command 13 leaves.
    d.init();
    check(false);
}

TEST(EditorDocumentNames, BaseNameAfterEitherSeparator)
{
    EditorTree t;
    EditorDocument &d = t.open_editor();
    // The last name mixes both separators: the base name starts after whichever comes last, here
    // the slash.
    for (const char *name : {"data\\objects\\ship.mod", "data/objects/ship.mod", "ship.mod", "data\\x/ship.mod"}) {
        d.set_file_name(name);
        EXPECT_STREQ(d.file_base_name(), "ship.mod") << name;
        EXPECT_STREQ(d.file_extension(), "mod") << name;
    }
    d.set_file_name("data/objects.old/ship");
    EXPECT_STREQ(d.file_extension(), "") << "a dot in a folder is no extension";
    // After release there is no name at all, and the base name is null rather than an empty text.
    // Callers must expect that until init has run again and set the name to "?".
    d.release();
    EXPECT_EQ(d.file_base_name(), nullptr);
    d.init();
    EXPECT_STREQ(d.file_base_name(), "?");
}

TEST(EditorCentroids, AboutTheOriginNoneSelectedAndAList)
{
    EditorTree t;
    EditorDocument &d = t.open_editor();
    d.add_vertex(0, 0, 0);
    d.add_vertex(3, 0, 0);
    d.add_vertex(0, 6, 0);
    // This vertex lies far from the others, so counting it by mistake would show at once: the
    // listed three average x = 3 / 3 = 1, while all four would give 33 / 4 = 8.25.
    d.add_vertex(30, 30, 30);
    select_list(d, {0, 1, 2});

    d.about_origin = 1;
    // Everything is selected, yet the flag outranks both the selection and the list: the centroid
    // stays at the origin.
    d.select_all_vertices();
    d.selection_centroid();
    expect_vector(d.centroid, 0, 0, 0, "about the origin");
    d.list_centroid();
    expect_vector(d.centroid, 0, 0, 0, "about the origin, list");

    d.about_origin = 0;
    d.list_centroid();
    expect_vector(d.centroid, 1, 2, 0, "the listed three");
    // An order of -1 means not selected; 0 and up is a place in the selection. Both centroid calls
    // must cope with no vertices, since a division by a count of 0 would not give the zeros
    // expected here.
    for (int i = 0; i < 4; i++)
        d.vertices[i]->selection_order = -1;
    d.selection_centroid();
    expect_vector(d.centroid, 0, 0, 0, "nothing selected");
    // Vertices 1 and 3 average to x = (3 + 30) / 2 = 16.5 and y = z = (0 + 30) / 2 = 15. The list
    // still names 0, 1 and 2, so it plays no part in this call.
    d.vertices[1]->selection_order = 0;
    d.vertices[3]->selection_order = 1;
    d.selection_centroid();
    expect_vector(d.centroid, 16.5f, 15, 15, "the selected two");
    // The old entries 0, 1 and 2 are still in the array; the count of 0 alone makes the list
    // empty.
    select_list(d, {});
    d.list_centroid();
    expect_vector(d.centroid, 0, 0, 0, "an empty list");
}

TEST(EditorLoad, CleanAndCentreLeaveEveryVertexSelectedByIndex)
{
    EditorTree t(std::string(editortest::demo_tech) + "editor_clean_on_load = 1\neditor_centre_on_load = 1\n");
    // A cube around (5, -2, 1) and, at index 3, a vertex no polygon uses.
    std::vector<Vector3> points;
    const float p[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                           {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    for (const auto &q : p)
        points.push_back(Vector3(q[0] * 2 + 5, q[1] * 2 - 2, q[2] * 2 + 1));
    // The insertion shifts the cube's corners 3 to 7 up to 4 to 8, which is why the faces below
    // never name index 3.
    points.insert(points.begin() + 3, Vector3(900, 900, 900));
    editortest::write_model("loose.v3d", points,
                            {{0, 4, 2, 1}, {5, 6, 7, 8}, {0, 1, 6, 5}, {2, 4, 8, 7}, {0, 5, 8, 4}, {1, 2, 7, 6}});

    EditorDocument &d = t.open_editor();
    // Cleaning has to come before centring. With the stray vertex counted, the mean x would be (8
    // * 5 + 900) / 9 = 104.4, and the cube would end up around -99.4 instead of 0.
    d.load_object("data\\models\\loose.v3d", "");
    ASSERT_EQ(d.vertex_count(), 8) << "the unused vertex is cleaned away";
    ASSERT_EQ(d.polygon_count(), 6);
    double x = 0, y = 0, z = 0;
    for (int i = 0; i < 8; i++) {
        // The orders must match the final places 0 to 7, after the cleaning has filled the gap at
        // index 3.
        EXPECT_EQ(d.vertices[i]->selection_order, i);
        x += d.vertices[i]->x, y += d.vertices[i]->y, z += d.vertices[i]->z;
    }
    EXPECT_NEAR(x / 8, 0, 1e-4);
    EXPECT_NEAR(y / 8, 0, 1e-4);
    EXPECT_NEAR(z / 8, 0, 1e-4);
    EXPECT_STREQ(d.file_base_name(), "loose.v3d");
    EXPECT_EQ(hardpoint_count(), 0) << "no hardpoint file, no hardpoints";
    // The side file's name is the model's whole name with .pnt added, so the model's extension
    // stays in it.
    EXPECT_FALSE(vektest::file_exists("data/models/loose.v3d.pnt")) << "nothing to write";
}

TEST(EditorLoad, WithoutTheSettingsNothingIsCleanedOrMoved)
{
    EditorTree t;
    editortest::write_model("loose.v3d", {{1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {50, 0, 0}}, {{0, 1, 2}});
    EditorDocument &d = t.open_editor();
    d.load_object("data\\models\\loose.v3d", "");
    // The count is asserted, not just expected, because the lines below index the table and would
    // follow a null if vertices were missing.
    ASSERT_EQ(d.vertex_count(), 4);
    EXPECT_FLOAT_EQ(d.vertices[3]->x, 50);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(d.vertices[i]->selection_order, i);
}

TEST(EditorLoad, CentringMovesTheHardpointsToo)
{
    EditorTree t;
    editortest::write_model("m.v3d", {{2, 0, 0}, {4, 0, 0}, {3, 3, 0}}, {{0, 1, 2}});
    EditorDocument &d = t.open_editor();
    // A load leaves every vertex selected, so the centroid is that of the whole triangle: x = (2 +
    // 4 + 3) / 3 = 3 and y = 3 / 3 = 1. The hardpoint is placed exactly there and should land on
    // the origin.
    d.load_object("data\\models\\m.v3d", "");
    editortest::add_hardpoint("gun", 3, 1, 0);
    // The flag about_origin is 1 here, which would make the centroid the origin and the shift
    // nothing. The centring has to work from the real centroid in spite of it and still leave the
    // flag at 1 afterwards.
    d.centre_on_selection();
    EXPECT_EQ(d.about_origin, 1) << "the flag is kept";
    expect_vector(Vector3(d.vertices[0]->x, d.vertices[0]->y, d.vertices[0]->z), -1, -1, 0, "vertex 0");
    expect_vector(Vector3(hardpoint_list[0]->x, hardpoint_list[0]->y, hardpoint_list[0]->z), 0, 0, 0, "gun");
    for (int i = 0; i < 3; i++)
        d.vertices[i]->selection_order = -1;
    d.centre_on_selection();
    expect_vector(Vector3(d.vertices[0]->x, d.vertices[0]->y, d.vertices[0]->z), -1, -1, 0,
                  "nothing selected: nothing moves");
}

TEST(HardpointFiles, WrittenWithSixDecimalsAndReadBack)
{
    EditorTree t;
    editortest::write_cube("cube.v3d", 10);
    EditorDocument &d = t.open_editor();
    d.load_object("data\\models\\cube.v3d", "");
    // The new hardpoint starts with the unit axes. Only right and front are replaced below, so up
    // is written as 0, 1, 0.
    Hardpoint *gun = editortest::add_hardpoint("gun", 1.5f, -2, 3);
    gun->orientation.right = Vector3(0, 0, 1);
    gun->orientation.front = Vector3(-1, 0, 0);
    editortest::add_hardpoint("engine", 0, 0, -10, "gun");
    // Loading the cube made no side file, as it had no hardpoints, so even an unforced write
    // creates it here.
    d.write_hardpoint_file(false);

    // Entries are numbered in list order and name their parent by text, not by number. The radius
    // is the distance of a cube corner from the origin, and the count comes last, written as a
    // float like the other numbers.
    std::string expected = "radius = 17.320509\n"  // sqrt(300) as a float
                           "hardpoint_0_id = gun\nhardpoint_0_parent = hardpoints\n"
                           "hardpoint_0_x = 1.500000\nhardpoint_0_y = -2.000000\nhardpoint_0_z = 3.000000\n"
                           "hardpoint_0_right_x = 0.000000\nhardpoint_0_right_y = 0.000000\nhardpoint_0_right_z = 1.000000\n"
                           "hardpoint_0_up_x = 0.000000\nhardpoint_0_up_y = 1.000000\nhardpoint_0_up_z = 0.000000\n"
                           "hardpoint_0_front_x = -1.000000\nhardpoint_0_front_y = 0.000000\nhardpoint_0_front_z = 0.000000\n"
                           "hardpoint_1_id = engine\nhardpoint_1_parent = gun\n"
                           "hardpoint_1_x = 0.000000\nhardpoint_1_y = 0.000000\nhardpoint_1_z = -10.000000\n"
                           "hardpoint_1_right_x = 1.000000\nhardpoint_1_right_y = 0.000000\nhardpoint_1_right_z = 0.000000\n"
                           "hardpoint_1_up_x = 0.000000\nhardpoint_1_up_y = 1.000000\nhardpoint_1_up_z = 0.000000\n"
                           "hardpoint_1_front_x = 0.000000\nhardpoint_1_front_y = 0.000000\nhardpoint_1_front_z = 1.000000\n"
                           "no_hardpoints = 2.000000\n";
    EXPECT_EQ(vektest::read_file("data/models/cube.v3d.pnt"), expected);

    std::strcpy(hardpoint_filter, "en");
    // The read replaces the whole list, so a current hardpoint from the old list must not survive
    // it. For the same reason the test no longer uses gun after the read.
    current_hardpoint = gun;
    d.read_hardpoint_file();
    EXPECT_EQ(current_hardpoint, nullptr);
    EXPECT_STREQ(hardpoint_filter, "") << "a read empties the filter";
    ASSERT_EQ(hardpoint_count(), 2);
    EXPECT_STREQ(hardpoint_list[0]->name, "gun");
    EXPECT_STREQ(hardpoint_list[1]->parent_name, "gun");
    EXPECT_FLOAT_EQ(hardpoint_list[0]->x, 1.5f);
    EXPECT_FLOAT_EQ(hardpoint_list[0]->orientation.front.x, -1);
    EXPECT_FLOAT_EQ(hardpoint_list[1]->z, -10);

    // Unforced, an existing file stays; forced, it is replaced, and the next
    // read sees the new values though the file was cached by the last one.
    hardpoint_list[0]->x = 99;
    d.write_hardpoint_file(false);
    EXPECT_EQ(vektest::read_file("data/models/cube.v3d.pnt"), expected);
    d.write_hardpoint_file(true);
    d.read_hardpoint_file();
    EXPECT_FLOAT_EQ(hardpoint_list[0]->x, 99);

    // At the next load the file wins, and keys are found in any case.
    std::string upper = vektest::read_file("data/models/cube.v3d.pnt");
    // This raises the values along with the keys. A key is matched in any case, but a value is
    // kept as written, so the name comes back as GUN.
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    vektest::write_file("data/models/cube.v3d.pnt", upper);
    // The test wrote this file itself, past the editor's own writer, so the cached copy has to be
    // dropped or the load could see the old text.
    file_cache_free_all();
    d.load_object("data\\models\\cube.v3d", "");
    ASSERT_EQ(hardpoint_count(), 2);
    EXPECT_STREQ(hardpoint_list[0]->name, "GUN");
}

TEST(HardpointFiles, MissingFileGivesNoneAndAFileCannotOverfillTheList)
{
    EditorTree t;
    editortest::write_cube("cube.v3d", 10);
    EditorDocument &d = t.open_editor();
    d.load_object("data\\models\\cube.v3d", "");
    editortest::add_hardpoint("kept", 0, 0, 0);
    // The load wrote no side file and the hardpoint was added only in memory, so the read finds
    // nothing. It still empties the list: a missing file means no hardpoints, not that the old
    // ones stay.
    d.read_hardpoint_file();
    EXPECT_EQ(hardpoint_count(), 0);

    // The count claims 1,000 entries while only entry 0 has a key, and its name is 200 characters
    // long. The count read from the file must be limited by the list, and the name by its array.
    std::string text = "hardpoint_0_id = " + std::string(200, 'n') + "\nno_hardpoints = 1000.000000\n";
    vektest::write_file("data/models/cube.v3d.pnt", text);
    file_cache_free_all();
    d.read_hardpoint_file();
    // One slot fewer than the array has is filled.
    EXPECT_EQ(hardpoint_count(), hardpoint_list_slots - 1) << "the list holds 299";
    EXPECT_EQ(std::strlen(hardpoint_list[0]->name), sizeof hardpoint_list[0]->name - 1) << "a long name is cut";
    EXPECT_STREQ(hardpoint_list[1]->name, "") << "a missing key reads as empty";
}

TEST(HardpointFiles, AHandMadeFileIsReadByTheCatalogueRules)
{
    EditorTree t;
    editortest::write_cube("cube.v3d", 10);
    EditorDocument &d = t.open_editor();
    d.load_object("data\\models\\cube.v3d", "");
    // Keys in any order and case; the first line of a key with a value wins;
    // a key must be followed by a blank or "=".
    vektest::write_file("data/models/cube.v3d.pnt",
                        "NO_HARDPOINTS = 2\n"
                        "hardpoint_1_id = second\n"
                        "hardpoint_0_x = 4\n"
                        "hardpoint_0_x = 5\n"
                        "hardpoint_0_id = \n"
                        "hardpoint_0_idx = wrong\n"
                        "Hardpoint_0_Id = first\n"
                        "hardpoint_1_x=7\n"
                        "hardpoint_1_y\n"
                        "hardpoint_1_y = 8\r\n");
    file_cache_free_all();
    d.read_hardpoint_file();
    ASSERT_EQ(hardpoint_count(), 2);
    // Three lines come near the key: the one with an empty value is passed over, hardpoint_0_idx
    // fails because an x follows the key, and the third, in mixed case, is taken.
    EXPECT_STREQ(hardpoint_list[0]->name, "first");
    EXPECT_FLOAT_EQ(hardpoint_list[0]->x, 4);
    EXPECT_STREQ(hardpoint_list[1]->name, "second");
    EXPECT_FLOAT_EQ(hardpoint_list[1]->x, 7);
    // The bare hardpoint_1_y line has no value, so the search goes on to the next one.
    EXPECT_FLOAT_EQ(hardpoint_list[1]->y, 8);
    // A parent that the file leaves out stays empty; no default parent is filled in by the read.
    EXPECT_STREQ(hardpoint_list[1]->parent_name, "");
}

TEST(HardpointFiles, AModelKeepsItsOwnHardpointsWhenTheirFileCannotBeMade)
{
    EditorTree t;
    modelfile::Model model = modelfile::sample_model();
    vektest::make_folders("data/models");
    vektest::write_file("data/models/ship.sod", modelfile::write_sod(model, 1.8f, modelfile::sod_exporter_nodes(model)));
    // The side file's place leads into a folder that does not exist.
    ASSERT_EQ(symlink("missing/ship.sod.pnt", "data/models/ship.sod.pnt"), 0);
    file_cache_free_all();
    EditorDocument &d = t.open_editor();
    std::strcpy(hardpoint_filter, "en");
    d.load_object("data\\models\\ship.sod", "");
    EXPECT_FALSE(vektest::file_exists("data/models/missing/ship.sod.pnt"));
    // The load must not clear the list in favour of a side file it could not make.
    ASSERT_EQ(hardpoint_count(), 11) << "the eleven nodes the model file gave";
    EXPECT_STREQ(hardpoint_list[1]->name, "hardpoints");
    EXPECT_STREQ(hardpoint_filter, "") << "a load empties the filter all the same";
}

TEST(EditorSets, DeletionsLeaveNoDeletedItemInAnySet)
{
    EditorTree t;
    editortest::write_cube("cube.v3d", 10);
    EditorDocument &d = t.open_editor();
    d.load_object("data\\models\\cube.v3d", "");
    ASSERT_EQ(d.polygon_count(), 6);
    select_list(d, {0, 1, 2, 3, 4, 5, 6, 7});
    ASSERT_TRUE(d.store_vertex_set(0, d.selection_list));
    // Sets 0 and 19 are the first and last, so an update that stops short of either end is caught.
    ASSERT_TRUE(d.store_vertex_set(19, d.selection_list));
    select_list(d, {5, 0, 3});
    ASSERT_TRUE(d.store_polygon_set(2, d.selection_list));
    // Both pointers are taken before the deletion, because afterwards the same items may sit at
    // other indices.
    Polygon3D *kept = d.polygons[3];
    Vertex3D *last = d.vertices[7];

    // Vertex 0 is a corner of faces 0, 2 and 4: they go, and it goes.
    d.delete_vertex(0);
    EXPECT_EQ(d.vertex_count(), 7);
    EXPECT_EQ(d.vertices[0], last) << "the last vertex moves into the gap";
    EXPECT_EQ(d.polygon_count(), 3);
    expect_sets_hold_live_items(d);
    EXPECT_EQ(d.vertex_sets[0].count(), 7);
    EXPECT_EQ(d.vertex_sets[19].count(), 7);
    // The set held faces 5, 0 and 3 in that order. Face 0 goes with vertex 0, the later items
    // close up, and face 3 moves from place 2 to place 1.
    ASSERT_EQ(d.polygon_sets[2].count(), 2);
    EXPECT_EQ(d.polygon_sets[2].items[1], kept) << "the rest keeps its order";

    // Which of the faces 1, 3 and 5 is now at index 0 depends on how the gaps were filled, so no
    // count is expected, only that no set keeps the deleted one.
    d.delete_polygon(0);
    expect_sets_hold_live_items(d);

    // A load or a new document empties every set.
    d.load_object("data\\models\\cube.v3d", "");
    for (const PolygonSet &set : d.polygon_sets)
        EXPECT_TRUE(set.empty());
    for (const VertexSet &set : d.vertex_sets)
        EXPECT_TRUE(set.empty());
    select_list(d, {1});
    d.store_polygon_set(4, d.selection_list);
    // Command 21 starts a new document. A polygon was stored in set 4 just before, so the empty
    // set is a result of the command and not of the load above.
    d.run_command(21);
    EXPECT_TRUE(d.polygon_sets[4].empty());
    EXPECT_EQ(d.polygon_count(), 0);
    EXPECT_STREQ(d.get_file_name(), "?");
}

TEST(EditorSets, APolygonSetHoldsAtMost29999)
{
    EditorTree t;
    EditorDocument &d = t.open_editor();
    Vertex3D *a = d.vertices[d.add_vertex(0, 0, 0)];
    Vertex3D *b = d.vertices[d.add_vertex(1, 0, 0)];
    Vertex3D *c = d.vertices[d.add_vertex(0, 1, 0)];
    // Every index the list will name gets a real polygon, so the cut below comes from the set's
    // room and not from entries that are passed over. They all share the same three corners.
    for (int i = 0; i < max_object_polygons; i++) {
        d.polygons[i] = new Polygon3D;
        d.polygons[i]->corners[0] = a, d.polygons[i]->corners[1] = b, d.polygons[i]->corners[2] = c;
    }
    // The list is filled by hand, since the entries are simply the indices from 0 upwards.
    select_list(d, {});
    for (int i = 0; i < max_object_polygons; i++)
        d.selection_list.entries[i] = i;
    d.selection_list.count = max_object_polygons;
    // A false result does not mean that nothing was stored: the set holds as many as fit. One
    // place is kept for the null that ends it.
    EXPECT_FALSE(d.store_polygon_set(7, d.selection_list)) << "the list was cut";
    EXPECT_EQ(d.polygon_sets[7].count(), max_object_polygons - 1);
    EXPECT_EQ(d.polygon_sets[7].items[max_object_polygons - 1], nullptr) << "the set still ends in a null";
    select_list(d, {2, 40000, -1, 1});
    // Skipping 40000 and -1 is not a cut, so the result is still true.
    EXPECT_TRUE(d.store_polygon_set(0, d.selection_list));
    EXPECT_EQ(d.polygon_sets[0].count(), 2) << "entries naming no polygon are passed over";
    EXPECT_FALSE(d.store_polygon_set(20, d.selection_list)) << "sets are numbered 0 to 19";
}

TEST(EditorMesh, UnusedVerticesGoAndTheLastFillsEachGap)
{
    EditorTree t;
    EditorDocument &d = t.open_editor();
    for (int i = 0; i < 10; i++)
        d.add_vertex(static_cast<float>(i), 0, 0);
    Polygon3D *p = new Polygon3D;
    // Corners are pointers, not indices, so the polygon stays right while its vertices change
    // slots.
    p->corners[0] = d.vertices[9], p->corners[1] = d.vertices[2], p->corners[2] = d.vertices[5];
    d.polygons[0] = p;
    select_list(d, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    d.store_vertex_set(3, d.selection_list);
    // A slot must be tested again after it is filled. Slot 1 receives 8, 7 and 6 in turn, all
    // unused, before 5 stays; slot 2 keeps 2, then 4 and 3 go. That leaves 9, 5, 2.
    d.remove_unused_vertices();
    ASSERT_EQ(d.vertex_count(), 3);
    // 0 goes and 9 takes its slot; 1 goes and 8 (unused) comes, then 7 ...
    EXPECT_FLOAT_EQ(d.vertices[0]->x, 9);
    EXPECT_FLOAT_EQ(d.vertices[1]->x, 5);
    EXPECT_FLOAT_EQ(d.vertices[2]->x, 2);
    EXPECT_EQ(d.vertex_sets[3].count(), 3);
    expect_sets_hold_live_items(d);
    // The new vertex takes the first free slot after the three that are left, and its index is
    // returned.
    EXPECT_EQ(d.add_vertex(1, 2, 3), 3);
    EXPECT_EQ(d.vertices[3]->selection_order, -1) << "a new vertex is not selected";
}
