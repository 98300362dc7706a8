// What the file pages ask of the editor, without a display: inserting a model
// at the mouse's point, rescaling to a ship's length, and the batch
// conversion of a folder, each keeping the document's own hardpoints.
#include "editor_fixture.h"

#include "editor/editor_hooks.h"
#include "menus/menu_fixture.h"
#include "objects/texture.h"

#include <sys/stat.h>

using editortest::EditorTree;
using menutest::add_spot;

namespace {

// Loads the model into an object of its own, so the result comes from the loaded file and not from
// the open document. The value is copied out before clear() empties the object. It is half the
// model's length: 30 for a model 60 long.
float extent_z_of(const char *path)
{
    Object3D object;
    object.load(path);
    float z = object.extent_z;
    object.clear();
    return z;
}

// Joins seconds and nanoseconds into one number, so a rewrite within the same second still shows
// as a change. A path that stat refuses gives -1.
long long modified(const std::string &path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return -1;
    return info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
}

}  // namespace

TEST(EditorInsert, TheModelJoinsTheDocumentAtTheMousesPoint)
{
    EditorTree t;
    editortest::write_cube("cube.v3d", 10);
    EditorDocument &d = t.open_editor();
    d.load_object("data\\models\\cube.v3d", "");
    current_hardpoint = editortest::add_hardpoint("gun", 1, 2, 3);
    d.mouse_world_point = Vector3(100, 0, -5);
    editor_insert_model("data\\models\\cube.v3d");
    // The cube has 8 vertices and 6 four-cornered polygons, so the loaded cube and one inserted
    // copy make 8 + 8 and 6 + 6.
    ASSERT_EQ(d.vertex_count(), 16);
    ASSERT_EQ(d.polygon_count(), 12);
    // Inserted vertices are appended in their own order, so vertex 8 + i is the copy of vertex i,
    // shifted by the mouse's point.
    for (int i = 0; i < 8; i++) {
        EXPECT_FLOAT_EQ(d.vertices[8 + i]->x, d.vertices[i]->x + 100);
        EXPECT_FLOAT_EQ(d.vertices[8 + i]->z, d.vertices[i]->z - 5);
    }
    for (int c = 0; c < 4; c++) {
        // Polygon 6 is the first inserted one. Its corners are compared by address, because a
        // corner left pointing at one of the first eight vertices would tie the copy to the
        // original cube.
        const Vertex3D *corner = d.polygons[6]->corners[c];
        bool own = false;
        for (int i = 8; i < 16; i++)
            own = own || corner == d.vertices[i];
        EXPECT_TRUE(own) << "the inserted polygons use the inserted vertices";
    }
    ASSERT_EQ(hardpoint_count(), 1) << "the document keeps its hardpoints";
    EXPECT_EQ(hardpoint_list[0], current_hardpoint);
    EXPECT_STREQ(d.file_base_name(), "cube.v3d");
}

TEST(EditorInsert, AModelThatDoesNotFitIsRefused)
{
    EditorTree t;
    editortest::write_cube("cube.v3d", 10);
    EditorDocument &d = t.open_editor();
    // Leaves room for seven more vertices, one fewer than the cube brings.
    for (int i = 0; i < max_object_vertices - 8; i++)
        d.add_vertex(0, 0, 0);
    // The key is queued before the call because the message blocks until it is pressed.
    input_load_script_text("key ENTER\n");
    editor_insert_model("data\\models\\cube.v3d");
    EXPECT_EQ(d.vertex_count(), max_object_vertices - 8) << "89,992 + 8 is past 89,999";
    EXPECT_EQ(d.polygon_count(), 0);
    EXPECT_TRUE(input_script_finished()) << "the message waited for Enter";
}

TEST(EditorRescale, TheModelIsScaledToTheShipsLengthAndSaved)
{
    EditorTree t;
    editortest::write_cube("cube.v3d", 10);
    EditorDocument &d = t.open_editor();
    input_load_script_text("type 60\nkey ENTER\n");
    editor_rescale_to_ship_length("data/models/cube.v3d");
    // The cube runs from -10 to 10, so it is 20 long and the factor is 60 / 20 = 3, which takes
    // vertex 0 from z = -10 to -30.
    EXPECT_FLOAT_EQ(d.vertices[0]->z, -30) << "60 long: three times the half length of 10";
    // Empties the file cache so that the load below reads what the rescale wrote, not bytes kept
    // from before.
    file_cache_free_all();
    EXPECT_FLOAT_EQ(extent_z_of("data\\models\\cube.v3d"), 30);

    // A model without length along z is left as it is.
    editortest::write_model("flat.v3d", {{0, 0, 0}, {5, 0, 0}, {0, 5, 0}}, {{0, 1, 2}});
    std::string before = vektest::read_file("data/models/flat.v3d");
    // The first Enter ends the typed length, the second dismisses the message. No factor can
    // stretch a length of 0 to 60.
    input_load_script_text("type 60\nkey ENTER\nkey ENTER\n");
    editor_rescale_to_ship_length("data/models/flat.v3d");
    EXPECT_FLOAT_EQ(d.vertices[1]->x, 5);
    EXPECT_EQ(vektest::read_file("data/models/flat.v3d"), before);
    EXPECT_TRUE(input_script_finished()) << "a message said why";
}

TEST(EditorBatch, EachFileOnceAndTheDocumentKeepsItsTexturesAndHardpoints)
{
    EditorTree t;
    editortest::write_cube("a.v3d", 10);
    editortest::write_cube("b.v3d", 5);
    EditorDocument &d = t.open_editor();
    d.load_object("data\\models\\a.v3d", "");
    current_hardpoint = editortest::add_hardpoint("gun", 1, 2, 3);
    editortest::write_cube("b.v3d.v3d", 1);  // b is converted already
    long long kept = modified("data/models/b.v3d.v3d");

    // The pattern matches the results as well, since a converted name is the old one with the new
    // extension added: a.v3d becomes a.v3d.v3d.
    editor_batch_convert("data\\models\\", "*.v3d", "v3d");
    EXPECT_TRUE(vektest::file_exists("data/models/a.v3d.v3d"));
    EXPECT_EQ(modified("data/models/b.v3d.v3d"), kept) << "a converted file is not made again";
    EXPECT_FALSE(vektest::file_exists("data/models/a.v3d.v3d.v3d")) << "what the run wrote is not converted";

    ASSERT_EQ(hardpoint_count(), 1);
    EXPECT_EQ(hardpoint_list[0], current_hardpoint);
    // Looked up after the run, so a polygon still holding a texture pointer from before a reload
    // would differ from it.
    Texture *now = texture_list.find("default");
    ASSERT_NE(now, nullptr);
    for (int i = 0; d.polygons[i]; i++)
        EXPECT_EQ(d.polygons[i]->texture, now) << "the document's polygons point into the texture list as it is now";
}

// The file page's save command says "Object Saved" only when the file was
// written: a refused save has shown its own message instead.
TEST(EditorSave, TheFilePageSaysSavedOnlyWhenTheFileWasWritten)
{
    EditorTree t;
    editortest::write_cube("cube.v3d", 10);
    EditorDocument &d = t.open_editor();
    d.load_object("data\\models\\cube.v3d", "");
    Menu page;
    // The order of the two spots matters: the text field must be hotspots[1], where the loop below
    // sets the name.
    add_spot(page, 40, 400, 100, 300, hotspot_value_list, 14);
    add_spot(page, 40, 400, 320, 340, hotspot_text_field);
    copy_text(browser_path, "data/models/", sizeof browser_path);
    struct Case {
        const char *field, *message, *written;  // written: the file the save makes, or null
    } cases[] = {
        {"copy", "Object Saved", "data/models/copy.v3d"},
        {"copy.obj", "Object Saved", "data/models/copy.obj"},
        {"ship.sod", "Can't save SOD files.", nullptr},
        {"ship.mod", "Can't save SFC files.", nullptr},
        {"ship.xyz", "Object format not understood", nullptr},
    };
    for (const Case &c : cases) {
        // Each case starts with an empty log, otherwise the first case's "Object Saved" would
        // still be found in the refused ones. The trace is closed before its file is removed, so
        // later output doesn't go to the deleted file.
        trace_close();
        std::remove((t.dir / "allegro.log").c_str());
        page.hotspots[1]->set_text(c.field);
        ASSERT_TRUE(input_load_script_text("key ENTER\n"));
        page.do_command(91, 0);
        EXPECT_TRUE(input_script_finished()) << c.field << ": one message waited for Enter";
        std::string log = t.log();
        EXPECT_NE(log.find(std::string("Prompt: ") + c.message), std::string::npos) << c.field;
        // Checks both directions: the saved message must appear for a written file and must be
        // absent for a refused one.
        EXPECT_EQ(log.find("Prompt: Object Saved") != std::string::npos, c.written != nullptr) << c.field;
        if (c.written) {
            EXPECT_TRUE(vektest::file_exists(t.dir / c.written)) << c.field;
        }
    }
}
