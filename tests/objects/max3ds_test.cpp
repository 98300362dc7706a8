/*
 * Builds small 3ds files byte by byte and checks what the model loader makes of them, then does
 * the same with real sample files. The helpers nest: each chunk is finished before the next helper
 * takes it into its body, and file_3ds closes the outermost one. Well-formed files are loaded
 * through a fixture, so that the object, its textures and the log can be examined. Broken files,
 * whose load ends the program, go through support calls that expect such an end. The last test
 * compares face and vertex counts with those of assimp where it is available.
 */
#include "objects/object3d.h"

#include "core/trace.h"
#include "platform/collision.h"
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

// A chunk: its id, its length with the 6-byte header, its body.
Bytes chunk(uint16_t id, const Bytes &body)
{
    Bytes c;
    // The length is worked out from a body that is already complete, so sub-chunks have to be
    // appended before the call. A body of 10 bytes, one mapping pair with its count, gives a
    // length of 16.
    c.u16(id).u32(static_cast<uint32_t>(body.size() + 6)).append(body);
    return c;
}

// The zero byte marks where the name stops, since other data can follow it in the same body.
Bytes name(const std::string &text) { return Bytes().text(text).u8(0); }

Bytes vertex_list(const std::vector<std::vector<float>> &points)
{
    Bytes b;
    b.u16(static_cast<uint16_t>(points.size()));
    for (const auto &p : points)
        b.f32(p[0]).f32(p[1]).f32(p[2]);
    return chunk(0x4110, b);
}

// Faces, with their material lists as sub-chunks.
Bytes face_list(const std::vector<std::vector<int>> &faces, const Bytes &materials = Bytes())
{
    Bytes b;
    b.u16(static_cast<uint16_t>(faces.size()));
    // Corner indices count from the first vertex of the same mesh, not of the file. The fourth
    // word of each face is written as zero.
    for (const auto &f : faces)
        b.u16(static_cast<uint16_t>(f[0])).u16(static_cast<uint16_t>(f[1])).u16(static_cast<uint16_t>(f[2])).u16(0);
    // The material lists go inside the face chunk, after the last face, so its length covers them
    // too.
    return chunk(0x4120, b.append(materials));
}

// The face numbers refer to the mesh that holds the list, in the order face_list wrote its faces.
Bytes face_materials(const std::string &material, const std::vector<int> &faces)
{
    Bytes b = name(material);
    b.u16(static_cast<uint16_t>(faces.size()));
    for (int f : faces)
        b.u16(static_cast<uint16_t>(f));
    return chunk(0x4130, b);
}

// Pairs belong to vertices by position: the first pair is for vertex 0 of the mesh.
Bytes mapping(const std::vector<std::vector<float>> &uv)
{
    Bytes b;
    b.u16(static_cast<uint16_t>(uv.size()));
    for (const auto &p : uv)
        b.f32(p[0]).f32(p[1]);
    return chunk(0x4140, b);
}

// Three unit axes, which turn and stretch nothing, then an origin that can only move along x.
Bytes local_axes(float origin_x)
{
    Bytes b;
    b.f32(1).f32(0).f32(0).f32(0).f32(1).f32(0).f32(0).f32(0).f32(1).f32(origin_x).f32(0).f32(0);
    return chunk(0x4160, b);
}

Bytes named_object(const std::string &object, const Bytes &mesh_parts)
{
    return chunk(0x4000, name(object).append(chunk(0x4100, mesh_parts)));
}

Bytes material(const std::string &material_name, const std::string &map = "", bool two_sided = false,
               float ambient = 0.5f)
{
    Bytes b = chunk(0xA000, name(material_name));
    // Ambient goes in as floats and diffuse as bytes, so each material puts both colour encodings
    // through the reader. Only the float form can go above full strength.
    b.append(chunk(0xA010, chunk(0x0010, Bytes().f32(ambient).f32(ambient).f32(ambient))));
    b.append(chunk(0xA020, chunk(0x0011, Bytes().u8(10).u8(20).u8(30))));
    // The flag is a chunk with an empty body: its presence alone makes the material two-sided.
    if (two_sided)
        b.append(chunk(0xA081, Bytes()));
    if (!map.empty())
        b.append(chunk(0xA200, chunk(0xA300, name(map))));
    return chunk(0xAFFF, b);
}

// Each call makes a whole keyframer chunk for one object, so appending two results gives two such
// chunks in a row. The header comes ahead of the pivot because it names the object the pivot is
// for.
Bytes keyframer_pivot(const std::string &object, float x, float y, float z)
{
    Bytes header = name(object);
    header.u16(0).u16(0).u16(0);
    Bytes node = chunk(0xB010, header).append(chunk(0xB013, Bytes().f32(x).f32(y).f32(z)));
    return chunk(0xB000, chunk(0xB002, node));
}

// The keyframer goes beside the editor chunk, not inside it; the length of the outermost chunk
// covers both.
std::string file_3ds(const Bytes &editor, const Bytes &after = Bytes())
{
    return chunk(0x4D4D, chunk(0x3D3D, editor).append(after)).data;
}

// One textured triangle with mapping co-ordinates.
Bytes textured_triangle(const std::string &object = "tri", float x = 0)
{
    // The shift x moves the vertices and the origin of the axes alike, so the origin stays at the
    // first corner. The first mapping pair has unequal halves, which lets a test see whether u and
    // v were exchanged.
    return named_object(object, vertex_list({{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}})
                                    .append(face_list({{0, 1, 2}}, face_materials("skin", {0})))
                                    .append(mapping({{0.25f, 0.75f}, {1, 0}, {0, 1}}))
                                    .append(local_axes(x)));
}

// Puts one picture, wood.tga, beside the models. The settings text goes to the base class at
// construction, so a test that needs other settings derives its own fixture.
class Max3ds : public vektest::ModelFileTest {
protected:
    explicit Max3ds(const std::string &tech = "") : ModelFileTest(tech)
    {
        tree.write_picture("data/models/wood.tga", 4, 4, 90, 60, 30);
    }
};

}  // namespace

TEST_F(Max3ds, MeshesMaterialsAndMaps)
{
    // Two meshes of 4 and 3 vertices: the second's index 0 is object vertex 4.
    Bytes first = named_object("quad", vertex_list({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})
                                           .append(face_list({{0, 1, 2}, {0, 2, 3}}, face_materials("skin", {1}))));
    // The meshes stand before the materials they name, and two materials share the name skin. The
    // reader has to match names across that order.
    Bytes editor = first.append(textured_triangle("tri", 5))
                       .append(material("skin", "C:\\art\\maps\\wood.tga", true, 2.0f))
                       .append(material("skin", "other.tga"));
    vektest::LoadedModel object = load("two.3ds", file_3ds(editor));
    ASSERT_EQ(object->vertex_count(), 7);
    ASSERT_EQ(object->polygon_count(), 3);
    const Polygon3D &plain = *object->polygons[0], &mapped = *object->polygons[1], &second = *object->polygons[2];
    EXPECT_EQ(second.corners[0], object->vertices[4]);
    EXPECT_STREQ(plain.texture->get_key(), "default") << "a face in no material list";
    EXPECT_EQ(plain.u[0], 0.0f);
    // Face 0 takes nothing from skin, whose ambient is 2.0; it keeps the loader's own value.
    EXPECT_EQ(plain.ambient.red, 127);
    // The map's folder is not found as given: the bare file name beside the
    // model is; the first material of a name is the one used.
    EXPECT_STREQ(mapped.texture->get_key(), "wood.tga");
    EXPECT_EQ(mapped.two_sided, 1);
    // An ambient of 2.0 would come to 510 on a scale of 255.
    EXPECT_EQ(mapped.ambient.red, 255) << "colours above 1.0 are held at 255";
    EXPECT_EQ(mapped.diffuse.green, 20);
    EXPECT_FLOAT_EQ(second.u[0], 0.25f);
    EXPECT_FLOAT_EQ(second.v[0], 0.75f);
    EXPECT_NE(log().find("--> Material used that doesn't exist!\n"), std::string::npos);
    EXPECT_NE(log().find("Found material chunk\n"), std::string::npos);
    // Both meshes go into one collision model: 2 triangles of the quad and 1 of the second mesh.
    EXPECT_EQ(object->collision_model->triangle_count(), 3);
    object->clear();
}

TEST_F(Max3ds, MissingMapIsTracedAndDefault)
{
    vektest::LoadedModel object =
        load("nomap.3ds", file_3ds(textured_triangle().append(material("skin", "C:\\nowhere\\gone.jpg"))));
    EXPECT_STREQ(object->polygons[0]->texture->get_key(), "default");
    // The message carries only gone.jpg: the folder part has been dropped by the time the search
    // gives up.
    EXPECT_NE(log().find("--> Completely failed on gone.jpg\n"), std::string::npos);
    object->clear();
}

class Max3dsSettings : public Max3ds {
protected:
    // All three settings are on at once, so the figures in the test are their combined effect.
    Max3dsSettings() : Max3ds("3ds_use_pivot = 1\n3ds_switch_uv = 1\n3ds_reorder_coords = 1\n") {}
};

TEST_F(Max3dsSettings, PivotSwitchedMapsAndReorderedCoordinates)
{
    Bytes editor = textured_triangle("tri", 0).append(material("skin"));
    // The second pivot names an object that the editor chunk does not contain. The load has to go
    // on and still apply the first one.
    Bytes keyframer = keyframer_pivot("tri", 1, 2, 3).append(keyframer_pivot("ghost", 0, 0, 0));
    vektest::LoadedModel object = load("set.3ds", file_3ds(editor, keyframer));
    ASSERT_EQ(object->vertex_count(), 3);
    // (1, 0, 0) less the pivot (1, 2, 3) is (0, -2, -3), reordered (y, z, x).
    const Vertex3D &p = *object->vertices[1];
    EXPECT_FLOAT_EQ(p.x, -2);
    EXPECT_FLOAT_EQ(p.y, -3);
    EXPECT_FLOAT_EQ(p.z, 0);
    EXPECT_FLOAT_EQ(object->polygons[0]->u[0], 0.75f) << "u and v switched";
    EXPECT_FLOAT_EQ(object->polygons[0]->v[0], 0.25f);
    EXPECT_NE(log().find("3ds error #blah\n"), std::string::npos);
    EXPECT_EQ(log().find("Don't have complete transform situation here"), std::string::npos);
    object->clear();
}

TEST(Max3dsBroken, EndsWithTheReadersMessages)
{
    std::string good = file_3ds(textured_triangle().append(material("skin")));
    Bytes short_chunk;
    // A length of 4 is less than the 6 bytes of the header that holds it.
    short_chunk.u16(0x4D4D).u32(4);
    Bytes long_sub = chunk(0x3D3D, Bytes());
    long_sub.put_u32(2, 100);  // runs past its parent
    // Cutting 9 bytes off the good file removes exactly the inner chunk of the diffuse colour (6 +
    // 3), while the lengths around it still count it. In the row with two objects, face index 3
    // would fit a, which has 4 vertices, but not b, which has 3: the limit is per mesh. The row
    // with a bare 0x4110 claims 5 points in a body that ends after the count.
    struct Case {
        std::string bytes;
        const char *message;
    } cases[] = {
        {"", "Shouldn't be happening."},
        {chunk(0x3D3D, Bytes()).data, "Shouldn't be happening."},
        {short_chunk.data, "Shouldn't be happening."},
        {chunk(0x4D4D, long_sub).data, "Shouldn't be happening."},
        {chunk(0x4D4D, Bytes().u16(0x3D3D).u32(3)).data, "Shouldn't be happening."},
        {good.substr(0, good.size() - 9), "Shouldn't be happening."},
        {file_3ds(named_object("a", vertex_list({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}))
                      .append(named_object("b", vertex_list({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})
                                                    .append(face_list({{0, 1, 3}}))))),
         "Polygon uses non existant coordinates"},
        {file_3ds(named_object("a", vertex_list({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})
                                        .append(face_list({{0, 1, 2}}, face_materials("m", {1}))))),
         "Material list uses non existant faces"},
        {file_3ds(named_object("a", vertex_list({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})
                                        .append(mapping({{0, 0}, {0, 0}, {0, 0}, {0, 0}})))),
         "Mapping list uses non existant coordinates"},
        {file_3ds(named_object("a", Bytes().u16(0x4110).u32(8).u16(5))), "Shouldn't be happening."},
        {[] {
             Bytes many;
             // Objects without a mesh count towards the limit too, so a name is enough for each.
             for (int i = 0; i < 201; i++)
                 many.append(chunk(0x4000, name("o")));
             return file_3ds(many);
         }(),
         "Too many objects in 3ds file"},
    };
    for (const Case &c : cases)
        vektest::expect_load_ends("broken.3ds", c.bytes, c.message);
}

// The sample files of the assimp-testmodels package against our reading of
// the format and against assimp's. assimp keeps a vertex per face corner,
// so its vertex count is three times its face count; faces agree one for one
// (3ds meshes are triangles). Extents are ours alone.
TEST(Max3dsRealFiles, SampleModels)
{
    std::string models = vektest::assimp_models();
    if (models.empty())
        GTEST_SKIP() << "assimp-testmodels is not installed";
    struct Case {
        const char *file;
        // Vertices are counted as the file shares them between faces: test1 has 288, where assimp
        // is expected to report 3 * 108 = 324. The textures figure is only a switch: a row with
        // more than one must have some polygon whose texture is not the default.
        int vertices, polygons, textures;
        float extent_x;
    } cases[] = {
        {"3DS/test1.3ds", 288, 108, 3, 10.343208f},
        {"3DS/fels.3ds", 386, 768, 1, 2.221913f},
        {"3DS/cubes_with_alpha.3DS", 130, 60, 1, 856.310974f},
        {"3DS/cube_with_diffuse_texture.3DS", 32, 12, 1, 50.000004f},
    };
    for (const Case &c : cases) {
        std::string path = models + "/" + c.file;
        vektest::RealModel real(path);
        // The object belongs to real, so this pointer is good only until the end of the round.
        Object3D *object = real.object.get();
        EXPECT_EQ(object->vertex_count(), c.vertices) << c.file;
        EXPECT_EQ(object->polygon_count(), c.polygons) << c.file;
        EXPECT_NEAR(object->extent_x, c.extent_x, 1e-3) << c.file;
        int textured = 0;
        for (int i = 0; i < object->polygon_count(); i++)
            textured += std::string(object->polygons[i]->texture->get_key()) != "default";
        if (c.textures > 1) {
            EXPECT_GT(textured, 0) << c.file << ": its maps are found whatever their letter case";
        }
        vektest::PeerFigures peer = vektest::assimp_info(path);
        // Without assimp the checks above still count. With it, a file it cannot read ends the
        // whole test, because ASSERT returns at once.
        if (vektest::have_assimp()) {
            ASSERT_TRUE(peer.read) << "assimp reads the file";
            EXPECT_EQ(peer.faces, c.polygons) << c.file;
            EXPECT_EQ(peer.vertices, 3 * c.polygons) << c.file;
        }
    }
    // This load ends its process, so it runs in a child whose exit code and stderr can be examined
    // afterwards.
    vektest::ChildResult empty = vektest::load_in_child("empty.3ds", vektest::read_file(models + "/invalid/empty.3ds"));
    EXPECT_EQ(empty.exit_code, 1);
    EXPECT_NE(empty.err.find("Shouldn't be happening."), std::string::npos);
}
