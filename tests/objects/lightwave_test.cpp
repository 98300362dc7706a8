/*
 * Assembles LightWave objects and scenes from small byte builders, loads them and checks geometry,
 * texture mapping, log messages and fatal endings. The builders nest: sub-chunks go into a
 * surface, surfaces and tables into chunks, and lwob wraps the chunks in the outer form. Chunk
 * order is part of what is tested, because a surface may be described before or after the polygons
 * and may name an entry the name table lacks. Scenes refer to object files by name, so those tests
 * write the object into the data tree before loading the scene. The last test loads installed
 * sample files and is skipped without them.
 */
#include "objects/object3d.h"

#include "core/trace.h"
#include "support/data_tree.h"
#include "support/model_files.h"
#include "support/support.h"
#include "world/records.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using vektest::Bytes;

// The stored size covers the body alone, not the 8 bytes of id and size before it. Numbers in
// these files are big-endian, unlike those of the geo and hob tests.
Bytes lwo_chunk(const char *id, const Bytes &body)
{
    Bytes c;
    c.text(id).u32_be(static_cast<uint32_t>(body.size())).append(body);
    return c;
}

// A zero-terminated name padded to an even length.
Bytes padded(const std::string &name)
{
    // The zero counts towards the length: "Wood" takes 5 bytes and gets a second zero, "Hull2"
    // takes 6 and needs none.
    Bytes b;
    b.text(name).u8(0);
    if (b.size() % 2)
        b.u8(0);
    return b;
}

// Each inner list must hold at least three numbers, as x, y and z are read without a check. A
// polygon's corner numbers count these points from 0.
Bytes points(const std::vector<std::vector<float>> &list)
{
    Bytes b;
    for (const auto &p : list)
        b.f32_be(p[0]).f32_be(p[1]).f32_be(p[2]);
    return lwo_chunk("PNTS", b);
}

// The order matters: polygons refer to these names by position, counting from 1.
Bytes surface_names(const std::vector<std::string> &names)
{
    Bytes b;
    for (const std::string &n : names)
        b.append(padded(n));
    return lwo_chunk("SRFS", b);
}

// One entry of the polygon table. The surface number counts from 1, and a negative one marks a
// polygon with detail polygons, which are listed as ordinary entries right after it.
struct LwoPolygon {
    std::vector<int> corners;
    int surface;
    int details = -1;  // with a negative surface: the detail count that follows
};

Bytes polygons(const std::vector<LwoPolygon> &list)
{
    Bytes b;
    for (const LwoPolygon &p : list) {
        b.u16_be(static_cast<uint16_t>(p.corners.size()));
        for (int c : p.corners)
            b.u16_be(static_cast<uint16_t>(c));
        b.i16_be(static_cast<int16_t>(p.surface));
        // The default of -1 writes nothing, while a count of 0 would still be written. The count
        // has to follow a negative surface number, or the reader would take the next polygon's
        // corner count for it.
        if (p.details >= 0)
            b.i16_be(static_cast<int16_t>(p.details));
    }
    return lwo_chunk("POLS", b);
}

// Sub-chunks have a 16-bit size, where chunks have 32 bits. Nothing is padded here, so the data
// must already have an even length, as names from padded have.
Bytes sub(const char *id, const Bytes &data)
{
    Bytes b;
    b.text(id).u16_be(static_cast<uint16_t>(data.size())).append(data);
    return b;
}

Bytes vector3(float x, float y, float z) { return Bytes().f32_be(x).f32_be(y).f32_be(z); }

Bytes surface(const std::string &name, const Bytes &subs) { return lwo_chunk("SURF", padded(name).append(subs)); }

std::string lwob(const Bytes &chunks)
{
    Bytes b;
    // The outer size includes the four letters LWOB but not FORM or the size itself, so a file
    // without chunks stores 4.
    b.text("FORM").u32_be(static_cast<uint32_t>(chunks.size() + 4)).text("LWOB").append(chunks);
    return b.data;
}

// A square of side 2 about the origin, facing z.
const std::vector<std::vector<float>> square = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};

// Describes a surface with two textures. The settings after CTEX belong to the colour texture
// until TTEX opens the next one, so the second TIMG gives glow.tga as the second texture rather
// than replacing wood.tga. With sized false the TSIZ entry is left out.
Bytes mapped_surface(const std::string &name, uint16_t flags, bool sized = true)
{
    Bytes subs = sub("FLAG", Bytes().u16_be(0x100)).append(sub("CTEX", padded("Planar Image Map")));
    subs.append(sub("TIMG", padded("C:\\work\\wood.tga"))).append(sub("TFLG", Bytes().u16_be(flags)));
    if (sized)
        subs.append(sub("TSIZ", vector3(2, 2, 2)));
    subs.append(sub("TCTR", vector3(0, 0, 0)));
    subs.append(sub("TTEX", padded("Planar Image Map"))).append(sub("TIMG", padded("glow.tga")));
    return surface(name, subs);
}

// Puts both pictures of mapped_surface into the data tree before any load, so that a default
// texture in a test comes from the surface rules and not from a missing picture.
class LightWave : public vektest::ModelFileTest {
protected:
    LightWave() : ModelFileTest()
    {
        tree.write_picture("data/models/wood.tga", 4, 4, 90, 60, 30);
        tree.write_picture("data/models/glow.tga", 4, 4, 250, 250, 0);
    }
};

int occurrences(const std::string &text, const std::string &part)
{
    // Moves on by one character after each hit, so overlapping hits count too: "aa" is found twice
    // in "aaa".
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

}  // namespace

TEST_F(LightWave, PlanarMappingAlongEachAxis)
{
    // The square spans -1 to 1 and the texture has size 2 about the origin, so the expected values
    // follow u = x / 2 + 0.5 and v = 0.5 - y / 2: corner (1, 1, 0) gets (1, 0) and (-1, -1, 0)
    // gets (0, 1). An axis read from z is 0 everywhere on this square and gives 0.5 at both
    // corners.
    struct Case {
        uint16_t flags;
        bool sized;
        float u2, v2, u0, v0;  // corner (1, 1, 0) and corner (-1, -1, 0)
    } cases[] = {
        {0, true, 1.0f, 0.0f, 0.0f, 1.0f},  // the normal picks z
        {4, true, 1.0f, 0.0f, 0.0f, 1.0f},
        {1, true, 0.5f, 0.0f, 0.5f, 1.0f},  // along x: u from z, v from y
        {2, true, 1.0f, 0.5f, 0.0f, 0.5f},  // along y: u from x, v from z
        {0, false, 0.0f, 0.0f, 0.0f, 0.0f},  // no size: every corner at 0
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string file = "square" + std::to_string(n++) + ".lwo";
        vektest::LoadedModel object = load(
            file, lwob(points(square).append(surface_names({"Wood"})).append(polygons({{{0, 1, 2, 3}, 1}}))
                           .append(mapped_surface("Wood", c.flags, c.sized))));
        ASSERT_EQ(object->polygon_count(), 1) << file;
        const Polygon3D &p = *object->polygons[0];
        // The corners by their positions (the winding check may turn the square over).
        int top = 0, bottom = 0;
        for (int k = 0; k < 4; k++) {
            if (p.corners[k]->x == 1 && p.corners[k]->y == 1)
                top = k;
            if (p.corners[k]->x == -1 && p.corners[k]->y == -1)
                bottom = k;
        }
        EXPECT_FLOAT_EQ(p.u[top], c.u2) << file;
        EXPECT_FLOAT_EQ(p.v[top], c.v2) << file;
        EXPECT_FLOAT_EQ(p.u[bottom], c.u0) << file;
        EXPECT_FLOAT_EQ(p.v[bottom], c.v0) << file;
        EXPECT_STREQ(p.texture->get_key(), "wood.tga") << "found by its bare name";
        ASSERT_NE(p.second_texture, nullptr);
        EXPECT_STREQ(p.second_texture->get_key(), "glow.tga");
        EXPECT_EQ(p.two_sided, 1);
        object->clear();
    }
    EXPECT_NE(log().find("Using lightmap glow.tga\n"), std::string::npos);
    EXPECT_NE(log().find("Found material called Wood\n"), std::string::npos);
    EXPECT_NE(log().find("X: -1\nY: -1\nZ: 0\n"), std::string::npos);
}

TEST_F(LightWave, PolygonsSurfacesAndDetails)
{
    std::vector<std::vector<float>> many;
    // The heights i * i % 7 keep the triangles used below from collapsing into lines: points 0, 1
    // and 2 have heights 0, 1 and 4.
    for (int i = 0; i < 21; i++)
        many.push_back({static_cast<float>(i), static_cast<float>(i * i % 7), 0});
    std::vector<int> all21(21), two = {0, 1};
    for (int i = 0; i < 21; i++)
        all21[i] = i;
    // Six entries leave four polygons. Surface -1 means surface 1, Wood, and the 1 after it is the
    // detail count. Surface 2 is named but never described, and surface 5 is past the two names.
    std::vector<LwoPolygon> list = {
        {all21, 1},           // 21 corners: dropped
        {two, 1},             // 2 corners: dropped
        {{0, 1, 2}, -1, 1},   // a polygon with one detail polygon after it
        {{3, 4, 5}, 2},       // the detail polygon
        {{6, 7, 8}, 2},
        {{9, 10, 11}, 5},     // no such surface
    };
    vektest::LoadedModel object =
        load("details.lwo", lwob(points(many).append(surface_names({"Wood", "Never"})).append(polygons(list))
                                     .append(mapped_surface("Wood", 0))));
    ASSERT_EQ(object->polygon_count(), 4);
    EXPECT_EQ(object->polygons[0]->corner_count(), 3) << "the dropped ones leave no gap";
    EXPECT_STREQ(object->polygons[0]->texture->get_key(), "wood.tga") << "a detail marker is a surface number";
    EXPECT_STREQ(object->polygons[1]->texture->get_key(), "default");
    EXPECT_STREQ(object->polygons[2]->texture->get_key(), "default");
    EXPECT_STREQ(object->polygons[3]->texture->get_key(), "default");
    EXPECT_EQ(object->polygons[3]->u[0], 0.0f);
    // Two polygons use the undescribed surface, but it is reported once.
    EXPECT_EQ(occurrences(log(), "Texture referenced but never found: Never\n"), 1);
    // The message counts from 0, so surface 5 appears as 4.
    EXPECT_NE(log().find("Surface out of range: 4 of 2\n"), std::string::npos);
    object->clear();
}

TEST_F(LightWave, UnknownSurfacesStayInsideTheTable)
{
    std::vector<std::string> names;
    for (int i = 0; i < 999; i++)
        names.push_back("s" + std::to_string(i));
    // Surface number 999 is the last name, s998, which catches an unknown surface written over the
    // end of the table. With the table full, stranger is refused, and the chunk after it must
    // still be read correctly.
    Bytes chunks = points(square).append(surface_names(names)).append(polygons({{{0, 1, 2, 3}, 999}}));
    chunks.append(mapped_surface("stranger", 0)).append(mapped_surface("s998", 0));
    vektest::LoadedModel object = load("full.lwo", lwob(chunks));
    ASSERT_EQ(object->polygon_count(), 1);
    EXPECT_STREQ(object->polygons[0]->texture->get_key(), "wood.tga");
    EXPECT_NE(log().find("lwo file surface error!"), std::string::npos);
    EXPECT_NE(log().find("Surface stranger refused"), std::string::npos);
    object->clear();

    // With room left, an unknown surface is read into a record of its own and
    // the next name takes that record's place.
    object = load("room.lwo", lwob(points(square).append(surface_names({"Wood"}))
                                       .append(mapped_surface("stranger", 0))
                                       .append(polygons({{{0, 1, 2, 3}, 1}}))));
    // Surface 1 is Wood, which has no description here. Getting wood.tga would mean that the
    // stranger's record had been taken for it.
    EXPECT_STREQ(object->polygons[0]->texture->get_key(), "default");
    object->clear();
}

TEST_F(LightWave, CutShortKeepsWhatWasRead)
{
    std::string whole = lwob(points(square).append(surface_names({"Wood"})).append(polygons({{{0, 1, 2, 3}, 1}})));
    // The polygon chunk holds 12 bytes: the corner count, four corners and the surface. Without
    // the last 4 the fourth corner and the surface are missing, so the polygon is left out, but
    // the points read before it stay and the load does not fail.
    vektest::LoadedModel object = load("cut.lwo", whole.substr(0, whole.size() - 4));
    EXPECT_EQ(object->vertex_count(), 4);
    EXPECT_EQ(object->polygon_count(), 0);
    object->clear();
}

TEST(LightWaveBroken, EndsWithTheReadersMessages)
{
    // The length 12 is passed because the text contains zero bytes, which would otherwise end it
    // after FORM. Corner 4 is one past the square's points 0 to 3. The last case adds a polygon
    // chunk of 2 bytes that announces 9 corners and holds none.
    struct Case {
        std::string bytes;
        const char *message;
    } cases[] = {
        {"", "File is broken"},
        {std::string("FORM\0\0\0\4LWO2", 12), "File is broken"},
        {lwob(points(square).append(polygons({{{0, 1, 4}, 1}}))), "File is broken"},
        {lwob(points(square).append(surface_names({std::string(511, 'n')}))), "Texture identifier overflow"},
        {lwob(points(square).append(polygons({{{0, 1, 2, 3}, 1}})).text("POLS").u32_be(2).u16_be(9)),
         "File is broken"},
    };
    for (const Case &c : cases)
        vektest::expect_load_ends("broken.lwo", c.bytes, c.message);
}

namespace {

// A ship of one triangle beside its scenes.
std::string ship()
{
    return lwob(points({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}).append(surface_names({"Hull"}))
                    .append(polygons({{{0, 1, 2}, 1}})));
}

// Builds a scene with one object and one motion key, with the line ending as a parameter because
// the reader treats the endings differently. The key starts with position 1 2 3, the angles 0 90 0
// and scale 1 1 1.
std::string scene(const std::string &eol, const std::string &key = "1 2 3 0 90 0 1 1 1 0 0 0 0")
{
    return "LWSC" + eol + "3" + eol + eol + "LoadObject C:\\models\\ship.lwo" + eol + "ObjectMotion (unnamed)" +
           eol + "  9" + eol + "  1" + eol + "  " + key + eol + "EndBehavior 1" + eol;
}

}  // namespace

TEST_F(LightWave, ScenesLoadTheirObjectsPlacedByTheFirstKey)
{
    vektest::write_file(dir / "data/models/ship.lwo", ship());
    vektest::LoadedModel object = load("scene.lws", scene("\r\n"));
    ASSERT_EQ(object->vertex_count(), 3);
    // Repeats the placement by hand: scale, then turn, then move. Moving first would turn the
    // offset as well. The key's second angle is the turn about x, hence 90 as the first argument.
    // Vertex 1 is (0, 1, 0), off that axis, so a missing turn shows.
    Matrix4 placed;
    placed.scale(1, 1, 1);
    placed.rotate_xyz(90, 0, 0);
    placed.translate(1, 2, 3);
    float x = 0, y = 1, z = 0;
    placed.transform_xyz(x, y, z);
    EXPECT_NEAR(object->vertices[1]->x, x, 1e-5);
    EXPECT_NEAR(object->vertices[1]->y, y, 1e-5);
    EXPECT_NEAR(object->vertices[1]->z, z, 1e-5);
    object->clear();

    // Carriage returns alone end the lines too; line feeds alone end none.
    object = load("cr.lws", scene("\r"));
    EXPECT_EQ(object->vertex_count(), 3);
    object->clear();
    object = load("lf.lws", scene("\n"));
    EXPECT_EQ(object->vertex_count(), 0);
    object->clear();
}

TEST_F(LightWave, ScenesRefuseScenesAndCutLongLines)
{
    vektest::write_file(dir / "data/models/ship.lwo", ship());
    // This is a valid scene that would add three vertices of its own, so the count of 3 below also
    // proves that it was not loaded.
    vektest::write_file(dir / "data/models/other.lws", scene("\r\n"));
    // The third LoadObject line has 269 characters and its name ends in ship.lwo, so a reader that
    // took the cut-off end for a name of its own could load the ship twice. The missing file must
    // not stop the line after it from loading.
    std::string text = "LWSC\r\nLoadObject self.lws\r\nLoadObject other.lws\r\nLoadObject " + std::string(250, 'x') +
                       "ship.lwo\r\nLoadObject missing.lwo\r\nLoadObject ship.lwo\r\n";
    vektest::LoadedModel object = load("self.lws", text);
    EXPECT_EQ(object->vertex_count(), 3) << "only the last line loads";
    EXPECT_NE(log().find("Scene object refused: a scene does not load scenes: data/models/self.lws"),
              std::string::npos);
    EXPECT_NE(log().find("data/models/other.lws"), std::string::npos);
    object->clear();
}

// The LWOB samples of the assimp-testmodels package. Debian's assimp (5.2.5)
// refuses every LWOB file ("Unable to build a valid node graph"), so the
// figures are ours, held against the format: the concave polygon has 66
// corners and is dropped (at most 20 corners a polygon).
TEST(LightWaveRealFiles, SampleModels)
{
    std::string models = vektest::assimp_models();
    if (models.empty())
        GTEST_SKIP() << "assimp-testmodels is not installed";
    // The dropped concave polygon leaves its 64 points in the object, so vertices are expected
    // without any polygon.
    struct Case {
        const char *file;
        int vertices, polygons;
        float extent_y;
    } cases[] = {
        {"LWO/LWOB/ConcavePolygon.lwo", 64, 0, 3.1425f},
        {"LWO/LWOB/sphere_with_mat_gloss_10pc.lwo", 266, 288, 2.1f},
        {"LWO/LWOB/MappingModes/bluewithcylindrictexz.lwo", 8, 6, 2.35f},
    };
    for (const Case &c : cases) {
        std::string path = models + "/" + c.file;
        vektest::RealModel real(path);
        Object3D *object = real.object.get();
        EXPECT_EQ(object->vertex_count(), c.vertices) << c.file;
        EXPECT_EQ(object->polygon_count(), c.polygons) << c.file;
        EXPECT_NEAR(object->extent_y, c.extent_y, 1e-4) << c.file;
    }
    // The scene samples end their lines with line feeds alone and name an LWO2
    // object: they load nothing, where assimp (which reads line feeds) finds a
    // cube of 6 faces.
    std::string scene_path = models + "/LWS/move_x.lws";
    vektest::RealModel real(scene_path);
    Object3D *object = real.object.get();
    EXPECT_EQ(object->polygon_count(), 0);
    vektest::PeerFigures peer = vektest::assimp_info(scene_path);
    // The peer's figures are compared only where assimp is installed; the check of our own result
    // above runs either way.
    if (vektest::have_assimp()) {
        ASSERT_TRUE(peer.read) << "assimp reads the file";
        EXPECT_EQ(peer.faces, 6);
    }
}
