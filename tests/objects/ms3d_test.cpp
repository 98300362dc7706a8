/*
 * Tests the ms3d format in both directions. For reading, ms3d() puts files together byte by byte,
 * and they are loaded whole, cut short or broken. For writing, an Object3D made by hand is saved,
 * and the file is searched, read back and, where assimp is installed, given to assimp to compare.
 * The tests share the program's texture_list: get_texture with a new name adds a live texture, and
 * the writer makes a group for each live one, so the calls made before a save decide what the file
 * holds. Failed saves that end the program run in a forked child.
 */
#include "objects/object3d.h"

#include "core/trace.h"
#include "objects/model_io.h"
#include "objects/texture.h"
#include "support/data_tree.h"
#include "support/model_files.h"
#include "support/support.h"
#include "world/records.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using vektest::Bytes;

// Corners are vertex indices from 0, and group is an index from 0 into the groups. Nothing here
// checks them, which lets a test name vertex 3 of 3 or group 1 of 1. The file holds the group in
// one byte.
struct Ms3dTriangle {
    int a, b, c, group;
};

// ambient and diffuse each fill all four channels of their colour. alpha names the picture that a
// loaded polygon carries as its second_texture.
struct Ms3dMaterial {
    float ambient, diffuse;
    std::string texture, alpha;
};

// An ms3d file: vertices at (i, i * i, 0), triangles with s = corner and t =
// 0.5, groups naming their materials.
std::string ms3d(int version, int vertices, const std::vector<Ms3dTriangle> &triangles,
                 const std::vector<int> &group_materials, const std::vector<Ms3dMaterial> &materials)
{
    // The sections follow each other without offsets, so the sizes must be exact: a header of 14
    // bytes, then, after a 16-bit count each, 15 bytes a vertex, 70 a triangle, 36 a group and 361
    // a material. group_count() and the tests that cut files short reckon with these figures.
    Bytes b;
    b.text("MS3D000000").i32(version).u16(static_cast<uint16_t>(vertices));
    // Heights of i * i put the vertices on a parabola, so no three different ones lie on a line
    // and a triangle between them has an area and a normal.
    for (int i = 0; i < vertices; i++)
        b.u8(0).f32(static_cast<float>(i)).f32(static_cast<float>(i * i)).f32(0).u8(0xFF).u8(1);
    b.u16(static_cast<uint16_t>(triangles.size()));
    for (const Ms3dTriangle &t : triangles) {
        b.u16(0).u16(static_cast<uint16_t>(t.a)).u16(static_cast<uint16_t>(t.b)).u16(static_cast<uint16_t>(t.c));
        // The 36 bytes are the room of three corner normals, left zero. Then come the three s
        // values and after them the three t values, not pairs: corner k gets s = k and t = 0.5.
        b.zeros(36).f32(0).f32(1).f32(2).f32(0.5f).f32(0.5f).f32(0.5f).u8(1).u8(static_cast<uint8_t>(t.group));
    }
    b.u16(static_cast<uint16_t>(group_materials.size()));
    // The group's own triangle count is written as 0, so a triangle belongs to a group by its
    // group byte alone. A material of -1 becomes the byte 255, which is -1 again when read as a
    // signed byte.
    for (size_t g = 0; g < group_materials.size(); g++)
        b.u8(0).field("g" + std::to_string(g), 32).u16(0).u8(static_cast<uint8_t>(group_materials[g]));
    b.u16(static_cast<uint16_t>(materials.size()));
    for (const Ms3dMaterial &m : materials) {
        b.field("m", 32);
        for (int i = 0; i < 4; i++)
            b.f32(m.ambient);
        for (int i = 0; i < 4; i++)
            b.f32(m.diffuse);
        // The 41 bytes are the fields between the diffuse colour and the two picture names: ten
        // floats and one byte.
        b.zeros(41).field(m.texture, 128).field(m.alpha, 128);
    }
    return b.data;
}

class Ms3d : public vektest::ModelFileTest {
protected:
    Ms3d() : ModelFileTest()
    {
        // The pictures lie in the models' folder, so the bare names in a material can be found
        // beside the model.
        tree.write_picture("data/models/wood.tga", 4, 4, 90, 60, 30);
        tree.write_picture("data/models/glow.tga", 4, 4, 250, 250, 0);
    }
};

std::vector<std::string> files_in(const std::string &folder)
{
    // Names that begin with a dot are left out, and with them the entries "." and "..". readdir
    // gives the names in no fixed order, so callers look at each name and not at positions.
    std::vector<std::string> names;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

}  // namespace

TEST_F(Ms3d, GroupsGiveTexturesAndColoursInBothVersions)
{
    // Group 0 uses the one material and group 1 has -1, so the second polygon shows what the
    // reader falls back on: the default texture, an ambient of 127 and no second texture.
    for (int version : {3, 4}) {
        std::string file = "v" + std::to_string(version) + ".ms3d";
        vektest::LoadedModel object =
            load(file, ms3d(version, 4, {{0, 1, 2, 0}, {0, 2, 3, 1}}, {0, -1}, {{0.5f, 2.0f, "wood.tga", "glow.tga"}}));
        ASSERT_EQ(object->vertex_count(), 4) << file;
        ASSERT_EQ(object->polygon_count(), 2) << file;
        const Polygon3D &first = *object->polygons[0], &second = *object->polygons[1];
        EXPECT_STREQ(first.texture->get_key(), "wood.tga");
        ASSERT_NE(first.second_texture, nullptr);
        EXPECT_STREQ(first.second_texture->get_key(), "glow.tga");
        EXPECT_EQ(first.ambient.red, 127) << "0.5 x 255, its integer part";
        EXPECT_EQ(first.diffuse.blue, 255) << "held at 255";
        EXPECT_STREQ(second.texture->get_key(), "default") << "material -1";
        EXPECT_EQ(second.ambient.green, 127);
        EXPECT_EQ(second.second_texture, nullptr);
        // Winding may turn a triangle over, so its corners are found by position.
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(first.u[k], first.corners[k]->x == 0 ? 0.0f : first.corners[k]->x == 1 ? 1.0f : 2.0f);
        EXPECT_FLOAT_EQ(first.v[1], 0.5f);
        object->clear();
    }
}

TEST_F(Ms3d, CutShortKeepsWhatWasReadWithTheDefaultTexture)
{
    // The whole file has 619 bytes: 258 up to the end of the material count, then one material of
    // 361. Without its last 100 bytes it ends inside the second picture name, after wood.tga is
    // complete. The polygons still get the default texture, because a material that was not read
    // to its end is not used.
    std::string whole = ms3d(4, 4, {{0, 1, 2, 0}, {0, 2, 3, 0}}, {0}, {{0.5f, 0.5f, "wood.tga", ""}});
    vektest::LoadedModel object = load("cut.ms3d", whole.substr(0, whole.size() - 100));
    ASSERT_EQ(object->polygon_count(), 2);
    EXPECT_STREQ(object->polygons[0]->texture->get_key(), "default");
    object->clear();
    // This length is 158 bytes: the header, four vertices, the first triangle of 70 bytes and 10
    // bytes of the second. The begun triangle is dropped and the vertices stay.
    object = load("cut2.ms3d", whole.substr(0, 14 + 2 + 4 * 15 + 2 + 70 + 10));
    EXPECT_EQ(object->vertex_count(), 4);
    EXPECT_EQ(object->polygon_count(), 1);
    object->clear();
}

TEST(Ms3dBroken, EndsWithTheReadersMessages)
{
    // The indices lie just past the end where they can: vertex 3 of 3, group 1 of 1. 257 groups
    // are one more than the group byte of a triangle can tell apart. The rest of each file is kept
    // valid, so that the expected message is the first one to come up.
    struct Case {
        std::string bytes;
        const char *message;
    } cases[] = {
        {"MS3D00000x" + std::string(4, '\3'), "Magic string broken"},
        {ms3d(5, 0, {}, {}, {}), "unknown ms3d version"},
        {ms3d(4, 3, {{0, 1, 3, 0}}, {-1}, {}), "a triangle uses a vertex that doesn't exist"},
        {ms3d(4, 3, {{0, 1, 2, 1}}, {-1}, {}), "a triangle names a group that doesn't exist"},
        {ms3d(4, 3, {{0, 1, 2, 0}}, {2}, {{1, 1, "", ""}}), "a group names a material that doesn't exist"},
        {ms3d(4, 3, {{0, 1, 2, 0}}, std::vector<int>(257, -1), {}), "Too many groups in ms3d file"},
        {ms3d(4, 3, std::vector<Ms3dTriangle>(30001, {0, 1, 2, 0}), {-1}, {}), "Too many polygons in ms3d file"},
    };
    for (const Case &c : cases)
        vektest::expect_load_ends("broken.ms3d", c.bytes, c.message);
}

namespace {

// A quad and a triangle textured metal and wood, their pictures beside the
// models, with three more live textures nobody uses.
Object3D *two_polygons(const vektest::DataTree &tree)
{
    // pics.txt maps each name to the full path of its picture. The entries have to stand there
    // before get_texture asks for the names below.
    for (const char *name : {"metal.tga", "wood.tga", "glow.tga"}) {
        tree.write_picture(std::string("data/models/") + name, 4, 4, 1, 2, 3);
        tree.append("data/textures/pics.txt", std::string(name) + " = " + tree.root + "/data/models/" + name + "\n");
    }
    Object3D *object = new Object3D;
    const float p[5][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 2, 1}};
    for (int i = 0; i < 5; i++) {
        object->vertices[i] = new Vertex3D;
        object->vertices[i]->set(p[i][0], p[i][1], p[i][2]);
    }
    Polygon3D *quad = new Polygon3D, *triangle = new Polygon3D;
    for (int k = 0; k < 4; k++) {
        quad->corners[k] = object->vertices[k];
        // u and v differ from corner to corner, so a corner saved with its neighbour's pair is
        // noticed after reading back.
        quad->u[k] = 0.25f * k;
        quad->v[k] = 0.125f * k;
    }
    triangle->corners[0] = object->vertices[2];
    triangle->corners[1] = object->vertices[3];
    triangle->corners[2] = object->vertices[4];
    quad->texture = get_texture("metal.tga");
    quad->second_texture = get_texture("glow.tga");
    quad->ambient.red = 51;
    quad->diffuse.green = 204;
    triangle->texture = get_texture("wood.tga");
    // These make the number of live textures larger than the number of used ones; without them the
    // group count in WrittenFilesReadBack could not tell the two rules apart.
    for (const char *unused : {"u1", "u2", "u3"})
        get_texture(unused);
    object->polygons[0] = quad;
    object->polygons[1] = triangle;
    // The normals come from the corners, so this has to wait until the corners are set.
    for (int i = 0; i < 2; i++)
        object->polygons[i]->compute_normal();
    return object;
}

// The group count of an ms3d file, found past its vertices and triangles.
int group_count(const std::string &file)
{
    // Offset 14 is past ten magic characters and a 4-byte version. The counts are little endian
    // and built from unsigned bytes, since a plain char above 127 could turn negative. With 5
    // vertices and 2 triangles the group count stands at 14 + 2 + 75 + 2 + 140 = 233.
    size_t at = 14;
    int vertices = static_cast<unsigned char>(file[at]) | static_cast<unsigned char>(file[at + 1]) << 8;
    at += 2 + 15 * static_cast<size_t>(vertices);
    int triangles = static_cast<unsigned char>(file[at]) | static_cast<unsigned char>(file[at + 1]) << 8;
    at += 2 + 70 * static_cast<size_t>(triangles);
    return static_cast<unsigned char>(file[at]) | static_cast<unsigned char>(file[at + 1]) << 8;
}

}  // namespace

TEST_F(Ms3d, WrittenFilesReadBack)
{
    // The pictures lie beside the written file: their paths are written bare
    // and found there again.
    vektest::LoadedModel object(two_polygons(tree));
    std::string path = dir / "data/models/out.ms3d";
    EXPECT_EQ(object->save_as(path.c_str()), 0);
    std::string written = vektest::read_file(path);
    ASSERT_GT(written.size(), 14u);
    EXPECT_EQ(written.substr(0, 14), std::string("MS3D000000\3\0\0\0", 14));
    // Counted before the file is loaded again, because the reader asks for textures too and could
    // lengthen the list.
    int live = texture_list.count();
    EXPECT_EQ(group_count(written), live) << "one group for every live texture, used or not";
    EXPECT_NE(written.find(std::string("metal.tga\0", 10)), std::string::npos) << "a bare name beside the file";

    vektest::LoadedModel back = load("out.ms3d", written);
    ASSERT_EQ(back->polygon_count(), 2);
    ASSERT_EQ(back->vertex_count(), 5);
    const Polygon3D &quad = *back->polygons[0];
    EXPECT_EQ(quad.corner_count(), 3) << "the quad's first three corners";
    EXPECT_STREQ(quad.texture->get_key(), "metal.tga");
    EXPECT_STREQ(back->polygons[1]->texture->get_key(), "wood.tga");
    ASSERT_NE(quad.second_texture, nullptr);
    EXPECT_STREQ(quad.second_texture->get_key(), "glow.tga");
    // A colour goes from a byte to a float and back, and the reader keeps the integer part, so 51
    // may come back as 50.
    EXPECT_NEAR(quad.ambient.red, 51, 1);
    EXPECT_NEAR(quad.diffuse.green, 204, 1);
    for (int k = 0; k < 3; k++) {
        // A corner is known by its place, since the order may have changed: x + 2y is 0 for (0,0),
        // 1 for (1,0), 3 for (1,1) and 2 for (0,1). The table follows that number, which is why
        // 0.5, the u of the quad's corner 2, stands last.
        int original = static_cast<int>(quad.corners[k]->x + 2 * quad.corners[k]->y);  // 0, 1, 3 or 2
        const float expected_u[4] = {0, 0.25f, 0.75f, 0.5f};
        EXPECT_FLOAT_EQ(quad.u[k], expected_u[original]);
    }
    back->clear();
    object->clear();

    // assimp reads only version 4 files; the two layouts agree up to the joints.
    std::string four = written;
    // Byte 10 is the low byte of the version, right after the ten magic characters; the three
    // bytes above it are zero already.
    four[10] = 4;
    std::string copy = dir / "four.ms3d";
    vektest::write_file(copy, four);
    vektest::PeerFigures peer = vektest::assimp_info(copy);
    if (vektest::have_assimp()) {
        ASSERT_TRUE(peer.read) << "assimp reads the file";
        EXPECT_EQ(peer.faces, 2);
    }
}

TEST_F(Ms3d, ImagePathsAsTheWrittenFileFindsThem)
{
    std::string outside = dir / "elsewhere/abs.tga";
    tree.write_picture("elsewhere/abs.tga", 4, 4, 1, 1, 1);
    tree.write_picture("data/models/inside.tga", 4, 4, 1, 1, 1);
    tree.append("data/textures/pics.txt", "abs = " + outside + "\ninside = " + (dir / "data/models/inside.tga") + "\n");
    tree.add_texture("metal", 4, 4, 1, 1, 1);
    Object3D *object = new Object3D;
    std::string path = dir / "data/models/paths.ms3d";
    // The model has no polygons. Asking for the textures is enough to get their paths into the
    // file, because the writer goes through the live textures.
    for (const char *name : {"abs", "inside", "metal"})
        get_texture(name);
    object->save_ms3d(path.c_str());
    std::string written = vektest::read_file(path);
    EXPECT_NE(written.find(outside + std::string(1, '\0')), std::string::npos) << "an absolute path as it is";
    // The zero byte in front proves that no folder stands before the name; without it a full path
    // ending in inside.tga would match too.
    EXPECT_NE(written.find(std::string("\0inside.tga\0", 12)), std::string::npos) << "relative to the written file";
    EXPECT_NE(written.find(program_folder() + "data/textures/metal.tga"), std::string::npos)
        << "relative to the program's folder";
    // A path with a drive letter counts as absolute here as well and keeps its backslashes.
    EXPECT_EQ(image_path_for_output("C:\\art\\x.tga", path), "C:\\art\\x.tga");
    delete object;
}

TEST_F(Ms3d, WhatTheFormatCannotHoldIsRefusedAndNothingWritten)
{
    vektest::LoadedModel object(new Object3D);
    // The vertex count is a 16-bit field: 65,535 is its largest value, and 65,536 would be stored
    // as 0.
    for (int i = 0; i < 65536; i++) {
        object->vertices[i] = new Vertex3D;
        object->vertices[i]->set(static_cast<float>(i), 0, 0);
    }
    std::string path = dir / "big.ms3d";
    testing::internal::CaptureStderr();
    EXPECT_EQ(object->save_ms3d(path.c_str()), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("at most 65,535 vertices"), std::string::npos);
    EXPECT_FALSE(vektest::file_exists(path));
    // It starts as true so that the false below has to come from save_as, which tells of a refusal
    // through this flag and not through its return value.
    bool written = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(object->save_as(path.c_str(), &written), 0) << "a refusal is 0 through save_as";
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(written);
    EXPECT_FALSE(vektest::file_exists(path));
    object->clear();

    // A group names its material by a signed byte: 128 textures are written
    // and read back, the last one's triangle included; one more is refused.
    vektest::LoadedModel small(new Object3D);
    for (int i = 0; i < 3; i++) {
        small->vertices[i] = new Vertex3D;
        small->vertices[i]->set(static_cast<float>(i), static_cast<float>(i * i), 0);
    }
    small->polygons[0] = new Polygon3D;
    for (int k = 0; k < 3; k++)
        small->polygons[0]->corners[k] = small->vertices[k];
    tree.write_picture("data/models/last.tga", 4, 4, 1, 2, 3);
    tree.append("data/textures/pics.txt", "last.tga = " + tree.root + "/data/models/last.tga\n");
    // Each new name adds one texture, up to 127. last.tga is then the 128th, and with it the
    // indices reach 127, the top of a signed byte. The ASSERT on 128 fails if last.tga was live
    // before.
    while (texture_list.count() < 127)
        get_texture(("t" + std::to_string(texture_list.count())).c_str());
    small->polygons[0]->texture = get_texture("last.tga");
    ASSERT_EQ(texture_list.count(), 128);
    std::string fits = dir / "data/models/fits.ms3d";
    small->save_ms3d(fits.c_str());
    vektest::LoadedModel back = load("fits.ms3d", vektest::read_file(fits));
    ASSERT_EQ(back->polygon_count(), 1);
    EXPECT_STREQ(back->polygons[0]->texture->get_key(), "last.tga");
    back->clear();
    // A 129th texture would need the index 128, which a signed byte reads as -128.
    get_texture("one more");
    testing::internal::CaptureStderr();
    small->save_ms3d(path.c_str());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("at most 128 textures"), std::string::npos);
    EXPECT_FALSE(vektest::file_exists(path));
    small->clear();
    // rfind from position 0 matches at the beginning of the name alone. A leftover such as
    // big.ms3d with an ending added is therefore caught as well as the file itself.
    for (const std::string &name : files_in(dir.path()))
        EXPECT_NE(name.rfind("big.ms3d", 0), 0u) << name;
}

TEST_F(Ms3d, PolygonsOfTexturesNoLongerLiveGoToTheDefaultGroup)
{
    vektest::LoadedModel object(two_polygons(tree));
    // The polygon still points to its texture, but a dead texture gets no group of its own in the
    // file, so wood.tga must not come back.
    object->polygons[1]->texture->dead = 1;
    std::string path = dir / "data/models/dead.ms3d";
    object->save_ms3d(path.c_str());
    vektest::LoadedModel back = load("dead.ms3d", vektest::read_file(path));
    ASSERT_EQ(back->polygon_count(), 2);
    EXPECT_STRNE(back->polygons[1]->texture->get_key(), "wood.tga");
    back->clear();
    object->clear();
}

namespace {

// run_forked gets a function without arguments, so the path travels in this variable. The child
// sees the value as it was at the fork, so it must be set before.
std::string failing_target;

void write_to_failing_target()
{
    vektest::TempDir dir;
    vektest::DataTree tree(dir);
    Object3D *object = two_polygons(tree);
    object->save_as(failing_target.c_str());
    // Reached if save_as returns instead of ending the program; the 0 then fails the test, which
    // expects 1. _Exit skips the destructors and exit handlers that the child has copied from the
    // test program.
    std::_Exit(0);
}

}  // namespace

TEST(Ms3dWriteFailures, LeaveNoHalfFile)
{
    vektest::TempDir dir;
    // A folder in the target's place makes the last step fail; a missing
    // folder makes the first one fail.
    vektest::make_folders(dir / "taken.ms3d");
    struct Case {
        std::string target;
        const char *message;
    } cases[] = {
        {dir / "taken.ms3d", "Error writing object file"},
        {dir / "missing/x.ms3d", "Error opening file for writing"},
        {dir / "taken.obj", "Error writing object file"},
    };
    vektest::make_folders(dir / "taken.obj");
    for (const Case &c : cases) {
        failing_target = c.target;
        vektest::ChildResult result = vektest::run_forked(dir.path(), write_to_failing_target);
        EXPECT_EQ(result.exit_code, 1) << c.target;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.target << ": " << result.err;
    }
    // The two folders were made by the test itself, so a third name would be a file that a failed
    // save left behind.
    std::vector<std::string> left = files_in(dir.path());
    for (const std::string &name : left)
        EXPECT_TRUE(name == "taken.ms3d" || name == "taken.obj") << "left behind: " << name;
}

// The ms3d samples of assimp-testmodels (all version 4). assimp keeps a vertex
// per triangle corner, so its vertex count is three times the triangles; the
// triangles agree one for one.
TEST(Ms3dRealFiles, SampleModels)
{
    std::string models = vektest::assimp_models();
    if (models.empty())
        GTEST_SKIP() << "assimp-testmodels is not installed";
    struct Case {
        const char *file;
        int vertices, polygons;
        const char *texture;
    } cases[] = {
        {"MS3D/Wuson.ms3d", 2117, 3732, "default"},  // one group without a material
        {"MS3D/jeep1.ms3d", 1190, 2032, ".\\jeep1.jpg"},
        {"MS3D/twospheres_withmats.ms3d", 124, 240, "default"},  // materials without texture paths
    };
    for (const Case &c : cases) {
        std::string path = models + "/" + c.file;
        // real owns the object, so the pointer is good for this pass of the loop alone.
        vektest::RealModel real(path);
        Object3D *object = real.object.get();
        EXPECT_EQ(object->vertex_count(), c.vertices) << c.file;
        EXPECT_EQ(object->polygon_count(), c.polygons) << c.file;
        EXPECT_STREQ(object->polygons[0]->texture->get_key(), c.texture) << c.file;
        vektest::PeerFigures peer = vektest::assimp_info(path);
        if (vektest::have_assimp()) {
            ASSERT_TRUE(peer.read) << "assimp reads the file";
            EXPECT_EQ(peer.faces, c.polygons) << c.file;
            EXPECT_EQ(peer.vertices, 3 * c.polygons) << c.file;
        }
    }
}

// The test tool writes through the same road as the editor's save.
TEST(Ms3dRealFiles, ModelInfoConverts)
{
    std::string models = vektest::assimp_models();
    if (models.empty())
        GTEST_SKIP() << "assimp-testmodels is not installed";
    // The DataTree object ends at once: the loading is done by the tool in a child process, which
    // runs in this folder.
    vektest::TempDir dir;
    { vektest::DataTree tree(dir); }
    for (const char *out : {"wuson.ms3d", "wuson.obj"}) {
        vektest::ChildResult result =
            vektest::run_child({vektest::tools_dir() + "/model_info", models + "/MS3D/Wuson.ms3d", dir / out},
                               dir.path(), {"VEK_NO_DIALOGS=1"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        ASSERT_TRUE(vektest::file_exists(dir / out)) << out;
    }
    std::string four = vektest::read_file(dir / "wuson.ms3d");
    // The ms3d file needs the version byte 4 for assimp, as in WrittenFilesReadBack, and the obj
    // file is handed over as written. Both must give 3732 faces, the triangle count of the source
    // model in SampleModels.
    four[10] = 4;
    vektest::write_file(dir / "wuson4.ms3d", four);
    for (const char *out : {"wuson4.ms3d", "wuson.obj"}) {
        vektest::PeerFigures peer = vektest::assimp_info(dir / out);
        if (vektest::have_assimp()) {
            ASSERT_TRUE(peer.read) << "assimp reads the file";
            EXPECT_EQ(peer.faces, 3732) << out;
        }
    }
}
