/*
 * Builds geo files in memory, loads them and compares the resulting object with the model they
 * were written from. The tests start from the bytes that write_geo makes of a model with two
 * meshes and patch copies at fixed offsets, so those offsets must follow the writer's layout.
 * Content that loads goes through the fixture's load and is checked in the object's tables and the
 * log. Content that ends the program is loaded in a child process, where the exit code and the
 * error output are checked instead.
 */
#include "objects/object3d.h"

#include "core/trace.h"
#include "objects/model_builder.h"
#include "objects/texture.h"
#include "support/data_tree.h"
#include "support/model_files.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <string>

using modelfile::Model;

namespace {

using Geo = vektest::ModelFileTest;

// Stores the value low byte first in a copy, so several cases can patch the same source bytes:
// 0x00332211 becomes 11 22 33 00. The offset is not checked; four bytes must exist from there on.
std::string with_u32(std::string bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

std::string with_u16(std::string bytes, size_t at, uint16_t value)
{
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
    return bytes;
}

const size_t first_material = 68 + 2 * 112;  // after the header and the two polygon objects

// Only the second mesh is switched to two-sided here, so a flag applied to the wrong polygon
// object shows up in the test.
Model geo_model()
{
    Model model = modelfile::sample_model();
    model.meshes[1].two_sided = true;
    return model;
}

}  // namespace

TEST_F(Geo, PolygonObjectsAndMaterials)
{
    // The content is plain text, yet the polygon must keep the key hull.lif. This test writes no
    // glow.lif, so the triangle gets the default texture.
    vektest::write_file(dir / "data/models/hull.lif", "a lif picture");
    std::string bytes = modelfile::write_geo(geo_model());
    for (const char *name : {"ship.geo", "ship.PEO"}) {
        vektest::LoadedModel object = load(name, bytes);
        ASSERT_EQ(object->vertex_count(), 7) << name;
        ASSERT_EQ(object->polygon_count(), 3);
        const Polygon3D &tri = *object->polygons[2];
        EXPECT_EQ(tri.corners[0], object->vertices[4]) << "the second object's corner 0 is the object's vertex 4";
        EXPECT_FLOAT_EQ(tri.u[1], 0.25f);
        EXPECT_FLOAT_EQ(tri.v[2], 0.75f);
        EXPECT_EQ(tri.two_sided, 1);
        EXPECT_EQ(object->polygons[0]->two_sided, 0);
        EXPECT_STREQ(object->polygons[0]->texture->get_key(), "hull.lif");
        EXPECT_STREQ(tri.texture->get_key(), "default");
        EXPECT_EQ(object->polygons[0]->ambient.red, 51);
        EXPECT_EQ(object->polygons[0]->ambient.blue, 153);
        EXPECT_EQ(object->polygons[0]->diffuse.green, 127);
    }
    EXPECT_NE(log().find("--> Completely failed on glow.lif\n"), std::string::npos);

    // Packed colours: red in the low byte.
    vektest::LoadedModel packed = load("packed.geo", with_u32(bytes, first_material + 4, 0x00332211));
    EXPECT_EQ(packed->polygons[0]->ambient.red, 0x11);
    EXPECT_EQ(packed->polygons[0]->ambient.green, 0x22);
    EXPECT_EQ(packed->polygons[0]->ambient.blue, 0x33);
}

TEST_F(Geo, PolygonsNamingAMaterialNotReadGetTheDefaultTexture)
{
    std::string bytes = modelfile::write_geo(geo_model());
    // Counted back from the end: three polygons of 40 bytes and the triangle's three vertices of
    // 16, 168 bytes in all.
    size_t polygons = bytes.size() - 40 * 3 - 16 * 3;  // the square's two polygons, before the triangle's vertices
    // No material table at all, as in files that keep their materials elsewhere.
    for (const std::string &variant : {with_u16(bytes, polygons + 10, 7), with_u32(bytes, 8 + 4 * 7, 0)}) {
        vektest::LoadedModel object = load("materials.geo", variant);
        ASSERT_EQ(object->polygon_count(), 3);
        EXPECT_STREQ(object->polygons[0]->texture->get_key(), "default");
        EXPECT_EQ(object->polygons[0]->ambient.red, 127);
    }
    EXPECT_NE(log().find("Homeworld object: a polygon names material 7 of 2"), std::string::npos);
}

TEST(GeoHostile, BrokenContentIsFatal)
{
    Model model = geo_model();
    std::string bytes = modelfile::write_geo(model);
    size_t polygons = bytes.size() - 40 * 3 - 16 * 3;
    Model big;
    big.meshes.resize(1);
    big.meshes[0].vertices.resize(90000);
    Model crowded = model;
    // Together with the second mesh's triangle the object has 30,001 polygons.
    crowded.meshes[0].faces.assign(30000, {0, 1, 2});
    std::string unterminated = bytes;
    // Keeps the header, two polygon objects and two materials of 32 bytes, 356 bytes, then adds
    // 600 characters with no zero among them.
    unterminated.resize(68 + 2 * 112 + 2 * 32);
    unterminated += std::string(600, 'n');
    // The patched values sit just past a limit where they can: the square has vertices 0 to 3, so
    // 4 is the first bad number, and an offset equal to the file's size leaves nothing to read.
    // 0xFFFFFFFF is reported as -1, a signed count.
    struct Case {
        std::string bytes;
        const char *message;
    } cases[] = {
        {"RMF98ba" + bytes.substr(7), "Magic string broken"},
        {bytes.substr(0, 40), "End of file unexpectedly reached"},
        {with_u32(bytes, 8 + 4 * 5, 1000), "Too many materials in homeworld object"},
        {with_u32(bytes, 8 + 4 * 8, 0xFFFFFFFF), "Broken homeworld object: 2 materials, -1 polygon objects"},
        {with_u32(bytes, 8 + 4 * 8, 1000), "End of file unexpectedly reached"},
        {with_u32(bytes, 68 + 32, static_cast<uint32_t>(bytes.size())), "End of file unexpectedly reached"},
        {with_u16(bytes, polygons + 4, 4), "Broken homeworld object: a polygon names vertex 4 of 4"},
        {with_u32(bytes, first_material + 20, 0x7FFFFFFF), "End of file unexpectedly reached"},
        {unterminated, "Broken homeworld object: material 0 has no texture name of at most 500 characters"},
        {modelfile::write_geo(big), "Too many vertices in homeworld object"},
        {modelfile::write_geo(crowded), "Too many polygons in homeworld object"},
    };
    for (const Case &c : cases) {
        vektest::ChildResult result = vektest::load_in_child("hostile.geo", c.bytes);
        EXPECT_EQ(result.exit_code, 1) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.message << ": " << result.err;
    }
}
