// The Quake family: bsp levels, md3 and md2 models.
#include "objects/object3d.h"

#include "core/trace.h"
#include "platform/collision.h"
#include "support/data_tree.h"
#include "support/model_files.h"
#include "support/support.h"
#include "world/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using vektest::Bytes;

struct BspVertex {
    float x, y, z, s, t;
};

// first and count pick a run of the level's vertex list; type 1 is a plain polygon and 2 a patch.
struct BspFace {
    int texture, type, first, count;
};

struct BspLevel {
    std::vector<std::string> textures;
    std::vector<std::pair<int, int>> models;  // first face, face count
    std::vector<BspVertex> vertices;
    std::vector<BspFace> faces;
};

// Writes a whole level in memory: identifier, version, a directory of 17 offset and length pairs,
// then the lumps in the same order. Only lumps 1, 7, 10 and 13 get content; the others keep a
// directory entry of length 0. The version can be changed to test its check.
std::string bsp(const BspLevel &level, int version = 46)
{
    // Record sizes must be exact, as the reader steps from one to the next: 72 bytes for a
    // texture, 40 for a model, 44 for a vertex and 104 for a face.
    Bytes lumps[17];
    for (const std::string &t : level.textures)
        lumps[1].field(t, 64).u32(0).u32(0);
    for (const auto &m : level.models)
        lumps[7].zeros(24).i32(m.first).i32(m.second).zeros(8);
    for (const BspVertex &v : level.vertices)
        lumps[10].f32(v.x).f32(v.y).f32(v.z).f32(v.s).f32(v.t).zeros(24);
    for (const BspFace &f : level.faces)
        lumps[13].i32(f.texture).i32(0).i32(f.type).i32(f.first).i32(f.count).zeros(84);
    Bytes file;
    file.text("IBSP").i32(version);
    // Offsets count from the start of the file, so the first lump lies at 8 + 136 = 144. Each
    // length moves the offset on, and the lumps must be appended afterwards in this same order.
    uint32_t offset = 8 + 17 * 8;
    for (const Bytes &lump : lumps) {
        file.u32(offset).u32(static_cast<uint32_t>(lump.size()));
        offset += static_cast<uint32_t>(lump.size());
    }
    for (const Bytes &lump : lumps)
        file.append(lump);
    return file.data;
}

// A fan of n vertices around (10 i, 0, 0), and its one face.
void add_fan(BspLevel &level, int n, float x, int type = 1)
{
    // The new fan starts where the vertex list now ends, so fans never share vertices. The points
    // all lie on the rim, with no vertex in the centre, and the face names texture 0 until a test
    // changes it.
    int first = static_cast<int>(level.vertices.size());
    for (int i = 0; i < n; i++) {
        float angle = 6.2831853f * i / n;
        level.vertices.push_back({x + std::cos(angle), std::sin(angle), 0, 0.5f, 0.25f});
    }
    level.faces.push_back({0, type, first, n});
}

// One self-contained surface. Its triangles number its own points from 0, and the offsets written
// for it count from the start of the surface, not of the file.
struct Md3Surface {
    std::vector<std::string> shaders;
    std::vector<std::vector<int>> points;  // x, y, z
    std::vector<std::vector<int>> triangles;
    int end_offset = -1;                    // -1: the surface's own size
    bool shaders_last = false;              // after the rest of the surface
};

std::string md3(const std::vector<Md3Surface> &surfaces, int version = 15)
{
    Bytes file;
    file.text("IDP3").i32(version).field("model", 64).i32(0).i32(1).i32(0).i32(static_cast<int32_t>(surfaces.size()));
    file.i32(0).i32(108).i32(108).i32(108).i32(0);
    for (const Md3Surface &s : surfaces) {
        int n = static_cast<int>(s.points.size()), t = static_cast<int>(s.triangles.size());
        int shaders = static_cast<int>(s.shaders.size());
        // A shader record takes 68 bytes, a triangle 12, a texture co-ordinate 8 and a point 8.
        // With three shaders, one triangle and three points the parts begin at 108, 312, 324 and
        // 348, and the surface ends at 372.
        int shader_offset = 108, triangle_offset = shader_offset + (s.shaders_last ? 0 : 68 * shaders);
        int st_offset = triangle_offset + 12 * t, vertex_offset = st_offset + 8 * n, end = vertex_offset + 8 * n;
        // Moved to the end, the shaders leave the triangles at 108. With one shader, one triangle
        // and three points they begin at 168 and the surface ends at 236, so a reader that takes
        // the parts in sequence instead of by offset goes astray.
        if (s.shaders_last) {
            shader_offset = end;
            end += 68 * shaders;
        }
        Bytes b;
        b.text("IDP3").field("surface", 64).i32(0).i32(1).i32(shaders).i32(n).i32(t);
        // The last number is the surface's own length. A test can replace it, even with 0, which
        // is why -1 and not 0 stands for the real length.
        b.i32(triangle_offset).i32(shader_offset).i32(st_offset).i32(vertex_offset)
            .i32(s.end_offset == -1 ? end : s.end_offset);
        Bytes shader_names;
        for (const std::string &shader : s.shaders)
            shader_names.field(shader, 64).i32(0);
        if (!s.shaders_last)
            b.append(shader_names);
        for (const auto &tri : s.triangles)
            b.i32(tri[0]).i32(tri[1]).i32(tri[2]);
        // u grows by 0.125 with the point's number while v stays 0.5, so a test can tell from u
        // alone which point a corner took.
        for (int i = 0; i < n; i++)
            b.f32(0.125f * i).f32(0.5f);
        for (const auto &p : s.points)
            b.i16(static_cast<int16_t>(p[0])).i16(static_cast<int16_t>(p[1])).i16(static_cast<int16_t>(p[2])).i16(0);
        if (s.shaders_last)
            b.append(shader_names);
        file.append(b);
    }
    return file.data;
}

// Positions are single bytes in the file; scale and translate differ on each axis so that a
// swapped axis shows up in the result.
struct Md2Model {
    int skin_width = 256, skin_height = 256;
    std::vector<std::string> skins;
    std::vector<std::vector<int>> coordinates;  // s, t
    std::vector<std::vector<int>> triangles;    // three vertices, three co-ordinates
    std::vector<std::vector<int>> points;       // bytes x, y, z
    float scale[3] = {2, 3, 4}, translate[3] = {10, 20, 30};
};

// Lays the parts out in a fixed order behind a header of 17 integers. A frame is 40 bytes (scale,
// translation and a 16-byte name) plus 4 a point. For one_triangle() without skins the
// co-ordinates start at 68, the triangles at 80 and the frame at 92; the file is 144 bytes long.
std::string md2(const Md2Model &m, int ident = 0x32504449, int version = 8)
{
    int header = 17 * 4, skins = static_cast<int>(m.skins.size());
    int st_offset = header + 64 * skins, tri_offset = st_offset + 4 * static_cast<int>(m.coordinates.size());
    int frame_offset = tri_offset + 12 * static_cast<int>(m.triangles.size());
    int frame_size = 40 + 4 * static_cast<int>(m.points.size());
    Bytes b;
    b.i32(ident).i32(version).i32(m.skin_width).i32(m.skin_height).i32(frame_size).i32(skins);
    b.i32(static_cast<int32_t>(m.points.size())).i32(static_cast<int32_t>(m.coordinates.size()));
    b.i32(static_cast<int32_t>(m.triangles.size())).i32(0).i32(1);
    b.i32(header).i32(st_offset).i32(tri_offset).i32(frame_offset).i32(frame_offset + frame_size)
        .i32(frame_offset + frame_size);
    for (const std::string &skin : m.skins)
        b.field(skin, 64);
    for (const auto &c : m.coordinates)
        b.i16(static_cast<int16_t>(c[0])).i16(static_cast<int16_t>(c[1]));
    for (const auto &t : m.triangles)
        for (int k = 0; k < 6; k++)
            b.u16(static_cast<uint16_t>(t[k]));
    for (float s : m.scale)
        b.f32(s);
    for (float t : m.translate)
        b.f32(t);
    b.field("frame", 16);
    for (const auto &p : m.points)
        b.u8(static_cast<uint8_t>(p[0])).u8(static_cast<uint8_t>(p[1])).u8(static_cast<uint8_t>(p[2])).u8(0);
    return b.data;
}

// Corner k uses point k and co-ordinate k. On the 256 by 256 skin the first corner's (128, 64)
// becomes u 0.5 and v 0.25.
Md2Model one_triangle()
{
    Md2Model m;
    m.coordinates = {{128, 64}, {0, 0}, {256, 256}};
    m.triangles = {{0, 1, 2, 0, 1, 2}};
    m.points = {{10, 1, 2}, {0, 0, 0}, {0, 5, 0}};
    return m;
}

// Adds two small pictures to the base fixture's data tree. A texture name that leads to neither of
// them falls back to "default" in the tests below.
class Quake : public vektest::ModelFileTest {
protected:
    Quake() : ModelFileTest()
    {
        vektest::make_folders(dir / "data/models/textures");
        tree.write_picture("data/models/textures/wall.tga", 4, 4, 9, 9, 9);
        tree.write_picture("data/models/skin.tga", 4, 4, 9, 9, 9);
    }
};

}  // namespace

TEST_F(Quake, LevelFacesOfEveryModelInOrder)
{
    BspLevel level;
    level.textures = {"textures/wall", "textures/none"};
    add_fan(level, 3, 0);
    add_fan(level, 19, 10);
    add_fan(level, 20, 20);     // left out: 20 vertices
    add_fan(level, 4, 30, 2);   // left out: a patch
    add_fan(level, 4, 40);
    level.faces.back().texture = 1;
    // The first model takes faces 0 and 1, the second faces 2 and 3, which are both left out, and
    // the third face 4. The object's polygons are then numbered without gaps: corner counts 3, 19
    // and 4.
    level.models = {{0, 2}, {2, 2}, {4, 1}};
    level.vertices[0] = {1, 2, 3, 0.5f, 0.25f};
    vektest::LoadedModel object = load("level.bsp", bsp(level));
    ASSERT_EQ(object->polygon_count(), 3);
    EXPECT_EQ(object->polygons[0]->corner_count(), 3);
    EXPECT_EQ(object->polygons[1]->corner_count(), 19);
    EXPECT_EQ(object->polygons[2]->corner_count(), 4) << "the third model's face after the first's";
    const Vertex3D &p = *object->vertices[0];
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, 3);
    EXPECT_EQ(p.z, 2);
    const Polygon3D &first = *object->polygons[0];
    int corner = 0;
    while (first.corners[corner] != object->vertices[0])
        corner++;
    // The vertical co-ordinate is turned over, 1 - 0.25 = 0.75, while the horizontal one is kept.
    EXPECT_FLOAT_EQ(first.v[corner], 0.75f);
    EXPECT_FLOAT_EQ(first.u[corner], 0.5f);
    EXPECT_STREQ(first.texture->get_key(), "textures/wall") << "found by probing its extension";
    EXPECT_STREQ(object->polygons[2]->texture->get_key(), "default");
    EXPECT_NE(log().find("--> Completely failed on none"), std::string::npos);
    EXPECT_NE(log().find("Vertices: 50\n"), std::string::npos);
    EXPECT_NE(log().find("Faces: 5\n"), std::string::npos);
    object->clear();
}

// Here the reader reports on stderr and returns, leaving an object marked loaded but without
// polygons. The damage in QuakeBroken's cases ends the program instead.
TEST_F(Quake, RefusalsLeaveAnEmptyObject)
{
    BspLevel level;
    // Replacing the first four bytes keeps the length and offsets as they were, so each case
    // differs from a good file in one value only. e.md3 has a surface whose end offset is 0.
    struct Case {
        std::string file, bytes;
        const char *message;
    } cases[] = {
        {"a.bsp", "IBSQ" + bsp(level).substr(4), "This is not a proper BSP file"},
        {"b.bsp", bsp(level, 38), "Only Quake II BSP files are supported"},
        {"c.md3", "IDP4" + md3({}).substr(4), "Magic broken"},
        {"d.md3", md3({}, 16), "Bad version"},
        {"e.md3", md3({{{}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, 0}}), "Magic broken"},
        {"f.md2", md2(one_triangle(), 0x32504448), "Magic integer is corrupt"},
        {"g.md2", md2(one_triangle(), 0x32504449, 7), "Wrong file version"},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        vektest::LoadedModel object = load(c.file, c.bytes);
        std::string shown = testing::internal::GetCapturedStderr();
        EXPECT_NE(shown.find(c.message), std::string::npos) << c.file << ": " << shown;
        EXPECT_EQ(object->polygon_count(), 0) << c.file;
        EXPECT_EQ(object->loaded, 1);
        object->clear();
    }
}

TEST_F(Quake, ModelSurfacesAndShaders)
{
    // The first name has no picture. The second is cut down to skin.tga, which lies beside the
    // model, and is taken. The third would resolve too, so the result shows that the search stops
    // at the first success.
    Md3Surface first{{"models/none/x.tga", "C:\\q3\\skin.tga", "textures/wall.tga"},
                     {{64, 0, 0}, {0, 64, 0}, {0, 0, 64}},
                     {{0, 1, 2}}};
    Md3Surface second{{}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {{2, 1, 0}}};
    Md3Surface third{{"textures/wall.tga"}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 2}}};
    third.shaders_last = true;
    vektest::LoadedModel object = load("model.md3", md3({first, second, third}));
    ASSERT_EQ(object->vertex_count(), 9);
    ASSERT_EQ(object->polygon_count(), 3);
    EXPECT_STREQ(object->polygons[2]->texture->get_key(), "textures/wall.tga") << "the shaders where their offset says";
    const Vertex3D &p = *object->vertices[0];
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.z, 64) << "file (64, 0, 0) loads at (0, 0, 64)";
    EXPECT_STREQ(object->polygons[0]->texture->get_key(), "skin.tga") << "the first shader that resolves";
    EXPECT_STREQ(object->polygons[1]->texture->get_key(), "default");
    // The second surface's indices 0 to 2 mean object vertices 3 to 5. Without its base added they
    // would point at the first surface's vertices, 0 to 2.
    for (int k = 0; k < 3; k++)
        EXPECT_GE(std::find(object->vertices, object->vertices + 9, object->polygons[1]->corners[k]) - object->vertices, 3)
            << "numbers within their surface";
    const Polygon3D &tri = *object->polygons[0];
    for (int k = 0; k < 3; k++) {
        int n = static_cast<int>(std::find(object->vertices, object->vertices + 3, tri.corners[k]) - object->vertices);
        EXPECT_FLOAT_EQ(tri.u[k], 0.125f * n);
        EXPECT_FLOAT_EQ(tri.v[k], 0.5f);
    }
    object->clear();
}

// The format's own 1/64 unit is the md3_scale setting's to apply; md3_flip
// turns every polygon round.
TEST_F(Quake, ScaleAndFlipSettingsOfTheExtension)
{
    // The settings go in before the load, which picks them by the file's extension. 64 x 0.015625
    // gives 1.
    tree.append("data/settings/tech.txt", "md3_scale = 0.015625\nmd3_flip = 1\n");
    vektest::LoadedModel object = load("scaled.md3", md3({{{}, {{64, 0, 0}, {0, 64, 0}, {0, 0, 64}}, {{0, 1, 2}}}}));
    ASSERT_EQ(object->polygon_count(), 1);
    EXPECT_FLOAT_EQ(object->vertices[0]->z, 1);
    EXPECT_EQ(object->polygons[0]->corners[0], object->vertices[2]) << "turned round";
    object->clear();
}

TEST_F(Quake, Md2FirstFrameAndSkin)
{
    Md2Model m = one_triangle();
    // The folder and drive in front are dropped and skin.tga is found beside the model. The second
    // skin has no picture; the first one is the one used.
    m.skins = {"players/C:\\skin.tga", "second.tga"};
    vektest::LoadedModel object = load("model.md2", md2(m));
    ASSERT_EQ(object->polygon_count(), 1);
    // Byte (10, 1, 2), scale (2, 3, 4), translation (10, 20, 30): x from y,
    // y from z, z from x, each byte x scale + translation.
    const Vertex3D &p = *object->vertices[0];
    EXPECT_FLOAT_EQ(p.x, 1 * 3 + 20);
    EXPECT_FLOAT_EQ(p.y, 2 * 4 + 30);
    EXPECT_FLOAT_EQ(p.z, 10 * 2 + 10);
    const Polygon3D &tri = *object->polygons[0];
    int corner = 0;
    while (tri.corners[corner] != object->vertices[0])
        corner++;
    // 128 / 256 and 64 / 256. v is not turned over here, unlike in a level.
    EXPECT_FLOAT_EQ(tri.u[corner], 0.5f);
    EXPECT_FLOAT_EQ(tri.v[corner], 0.25f);
    EXPECT_STREQ(tri.texture->get_key(), "skin.tga");
    object->clear();

    // No skin: the default texture (whatever lies at the skin offset); a skin
    // without a size maps every corner to 0.
    m.skins.clear();
    m.skin_width = 0;
    object = load("bare.md2", md2(m));
    EXPECT_STREQ(object->polygons[0]->texture->get_key(), "default");
    EXPECT_EQ(object->polygons[0]->u[0], 0.0f);
    // The triangle is the same, so corner still marks the corner of point 0. The height is still
    // 256, giving 64 / 256, while the zero width gives 0 and no division by it.
    EXPECT_FLOAT_EQ(object->polygons[0]->v[corner], 0.25f);
    object->clear();
}

// Damage past the header checks ends the program, so each file goes to expect_load_ends() with the
// message it must produce.
TEST(QuakeBroken, EndsWithTheReadersMessages)
{
    BspLevel level;
    add_fan(level, 3, 0);
    level.textures = {"t"};
    level.models = {{0, 1}};
    std::string good = bsp(level);
    std::string past = good;
    // Directory entry 10 starts at byte 88. The new offset, 65535 in little-endian order, lies far
    // past the 492 bytes of this file. The string needs its length given because it contains zero
    // bytes.
    past.replace(8 + 10 * 8, 4, std::string("\xFF\xFF\x00\x00", 4));  // the vertices' offset
    BspLevel many = level;
    many.models.assign(10, {0, 1});
    BspLevel bad_texture = level, bad_vertices = level, bad_model = level;
    // Each copy breaks one reference by one: texture 1 where only 0 exists, four vertices where
    // there are three, two faces where there is one.
    bad_texture.faces[0].texture = 1;
    bad_vertices.faces[0].count = 4;
    bad_model.models = {{0, 2}};
    Md3Surface wrong{{}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 3}}};
    // Slot 2 of a triangle is a point index and slot 5 a co-ordinate index. Either can be out of
    // range alone, so each has its own file.
    Md2Model far = one_triangle(), far_st = one_triangle();
    far.triangles[0][2] = 3;
    far_st.triangles[0][5] = 3;
    // Twenty of the last 24 bytes, the points, are cut off below. The triangle is still wrong, but
    // the expected message shows that the end of the file is met first.
    std::string md3_cut = md3({wrong});
    // cut.bsp loses the end of its last face record; cut.md2 stops at byte 100, inside the frame's
    // scale, which begins at 92.
    struct Case {
        std::string file, bytes;
        const char *message;
    } cases[] = {
        {"past.bsp", past, "End of file unexpectedly reached"},
        {"cut.bsp", good.substr(0, good.size() - 10), "End of file unexpectedly reached"},
        {"models.bsp", bsp(many), "Too many models"},
        {"texture.bsp", bsp(bad_texture), "face 0 names texture 1 of 1"},
        {"vertices.bsp", bsp(bad_vertices), "face 0 uses vertices"},
        {"model.bsp", bsp(bad_model), "model 0 names faces"},
        {"wrong.md3", md3({wrong}), "Vertex referenced that doesn't exist"},
        {"cut.md3", md3_cut.substr(0, md3_cut.size() - 20), "End of file unexpectedly reached"},
        {"far.md2", md2(far), "Vertex referenced that doesn't exist"},
        {"far_st.md2", md2(far_st), "Vertex referenced that doesn't exist"},
        {"cut.md2", md2(one_triangle()).substr(0, 100), "End of file unexpectedly reached"},
    };
    for (const Case &c : cases)
        vektest::expect_load_ends(c.file, c.bytes, c.message);
}

// The md2 samples of assimp-testmodels. assimp keeps a vertex per triangle
// corner (three a face); the faces agree. Its bounds agree with ours with its
// x read as our z, its y as our y and its z as our x mirrored: we take x from
// the file's y, y from its z and z from its x, each as byte x scale +
// translation (the sign of z's translation is thereby the format's own),
// where assimp turns the file's y round into its z.
TEST(QuakeRealFiles, Md2SampleModels)
{
    std::string models = vektest::assimp_models();
    if (models.empty())
        GTEST_SKIP() << "assimp-testmodels is not installed";
    struct Case {
        const char *file;
        int vertices, polygons;
    } cases[] = {{"MD2/sydney.md2", 342, 679}, {"MD2/faerie.md2", 366, 654}};
    for (const Case &c : cases) {
        std::string path = models + "/" + c.file;
        vektest::RealModel real(path);
        Object3D *object = real.object.get();
        EXPECT_EQ(object->vertex_count(), c.vertices) << c.file;
        EXPECT_EQ(object->polygon_count(), c.polygons) << c.file;
        EXPECT_STREQ(object->polygons[0]->texture->get_key(), "default") << "the samples carry no skin";
        float lowest[3] = {1e30f, 1e30f, 1e30f}, highest[3] = {-1e30f, -1e30f, -1e30f};
        for (int i = 0; i < object->vertex_count(); i++) {
            const float p[3] = {object->vertices[i]->x, object->vertices[i]->y, object->vertices[i]->z};
            for (int k = 0; k < 3; k++) {
                lowest[k] = std::min(lowest[k], p[k]);
                highest[k] = std::max(highest[k], p[k]);
            }
        }
        vektest::PeerFigures peer = vektest::assimp_info(path);
        if (vektest::have_assimp()) {
            ASSERT_TRUE(peer.read) << "assimp reads the file";
            EXPECT_EQ(peer.faces, c.polygons) << c.file;
            EXPECT_EQ(peer.vertices, 3 * c.polygons) << c.file;
            EXPECT_NEAR(peer.lowest[0], lowest[2], 1e-3) << c.file;
            EXPECT_NEAR(peer.highest[0], highest[2], 1e-3) << c.file;
            EXPECT_NEAR(peer.lowest[1], lowest[1], 1e-3) << c.file;
            EXPECT_NEAR(peer.highest[1], highest[1], 1e-3) << c.file;
            // A mirrored axis exchanges its ends as well as their signs: a range of -3 to 5
            // becomes -5 to 3, so the peer's lowest is compared with our negated highest.
            EXPECT_NEAR(peer.lowest[2], -highest[0], 1e-3) << c.file;
            EXPECT_NEAR(peer.highest[2], -lowest[0], 1e-3) << c.file;
        }
    }
}

// md3 models and bsp levels from the OpenArena packages, taken out of their
// pk3 (zip) archives for the test.
TEST(QuakeRealFiles, OpenArenaModelsAndLevels)
{
    std::string models = vektest::openarena_archive("pak0.pk3");
    std::string levels = vektest::openarena_archive("pak6-patch085.pk3");
    if (models.empty() || levels.empty())
        GTEST_SKIP() << "openarena-data and openarena-085-data are not installed";
    vektest::TempDir files;
    ASSERT_TRUE(vektest::extract_members(
        models, "models/flags/b_flag.md3 models/flags/b_flag.tga models/flags/pole.tga models/ammo/rocket/rocket.md3",
        files.path()));
    ASSERT_TRUE(vektest::extract_members(levels, "maps/ps37ctf2.bsp maps/oa_reptctf11.bsp maps/ctf_inyard.bsp",
                                         files.path()));
    // md3: assimp agrees on the faces and keeps a vertex per triangle corner.
    // The flag's two surfaces name their shaders after their triangles, by
    // paths from the game's root; the pictures lie beside the model.
    struct Model {
        // Polygon 0 comes from the first surface and the last polygon from the last one, so two
        // names show that each surface kept its own texture.
        const char *file;
        int vertices, polygons;
        const char *first_texture, *last_texture;
    } md3_cases[] = {{"models/flags/b_flag.md3", 248, 364, "pole.tga", "b_flag.tga"},
                     {"models/ammo/rocket/rocket.md3", 239, 346, "default", "default"}};
    for (const Model &c : md3_cases) {
        std::string path = files / c.file;
        vektest::RealModel real(path);
        Object3D *object = real.object.get();
        EXPECT_EQ(object->vertex_count(), c.vertices) << c.file;
        ASSERT_EQ(object->polygon_count(), c.polygons) << c.file;
        EXPECT_STREQ(object->polygons[0]->texture->get_key(), c.first_texture) << c.file;
        EXPECT_STREQ(object->polygons[c.polygons - 1]->texture->get_key(), c.last_texture) << c.file;
        vektest::PeerFigures peer = vektest::assimp_info(path);
        if (vektest::have_assimp()) {
            ASSERT_TRUE(peer.read) << "assimp reads the file";
            EXPECT_EQ(peer.faces, c.polygons) << c.file;
            EXPECT_EQ(peer.vertices, 3 * c.polygons) << c.file;
        }
    }
    // bsp: only the plain polygon faces (type 1) of fewer than 20 vertices
    // are read (ps37ctf2 has 416, 20 of them larger), each kept whole, where
    // assimp also reads the curved patches and triangle meshes and cuts every
    // face into triangles; so our polygons are fewer than its faces, and our
    // collision triangles (one a corner past the second) fewer still. It
    // reads levels only from inside an archive.
    struct Level {
        // A polygon of n corners gives n - 2 collision triangles. For the first level, 1325
        // triangles from 396 polygons mean 1325 + 792 = 2117 corners.
        const char *file;
        int vertices, polygons, triangles;
    } bsp_cases[] = {{"maps/ps37ctf2.bsp", 2704, 396, 1325}, {"maps/oa_reptctf11.bsp", 4862, 612, 2679}};
    for (const Level &c : bsp_cases) {
        std::string path = files / c.file;
        vektest::RealModel real(path);
        Object3D *object = real.object.get();
        EXPECT_EQ(object->vertex_count(), c.vertices) << c.file;
        EXPECT_EQ(object->polygon_count(), c.polygons) << c.file;
        EXPECT_EQ(object->collision_model->triangle_count(), c.triangles) << c.file;
        std::string archive = real.dir / "level.pk3";
        if (vektest::archive_file(path, c.file, archive)) {
            vektest::PeerFigures peer = vektest::assimp_info(archive);
            if (vektest::have_assimp()) {
                ASSERT_TRUE(peer.read) << "assimp reads the file";
                EXPECT_GT(peer.faces, c.triangles) << c.file;
            }
        }
    }
    // A level of more than 9 models is refused whole.
    vektest::ChildResult inyard =
        vektest::load_in_child("ctf_inyard.bsp", vektest::read_file(files / "maps/ctf_inyard.bsp"));
    EXPECT_EQ(inyard.exit_code, 1);
    EXPECT_NE(inyard.err.find("Too many models"), std::string::npos);
}
