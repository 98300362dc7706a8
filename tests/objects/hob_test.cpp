/*
 * Writes models as hob files, loads them and checks both the polygons found by walking the node
 * tree and the messages for broken content. write_hob also fills a HobLayout with the offsets of
 * nodes, polygon records, corners and vertices, and the tests patch single fields through it. The
 * layout belongs to the bytes written in the same call, so the two must be used together. Cases
 * that still load compare polygon counts; cases that end the program run in a child process.
 */
#include "objects/object3d.h"

#include "core/trace.h"
#include "objects/model_builder.h"
#include "objects/texture.h"
#include "support/data_tree.h"
#include "support/model_files.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using modelfile::HobLayout;
using modelfile::Model;

namespace {

using Hob = vektest::ModelFileTest;

// Writes the low byte first into a copy. The cast to unsigned keeps the shifts well defined for
// negative values: -1 becomes FF FF FF FF.
std::string with_i32(std::string bytes, size_t at, int32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes[at + i] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
    return bytes;
}

// Copies the float's bits unchanged and stores them as an integer; converting the value instead
// would lose the fraction and the float format. 1.0 is written as 00 00 80 3F.
std::string with_f32(std::string bytes, size_t at, float value)
{
    int32_t bits;
    std::memcpy(&bits, &value, 4);
    return with_i32(bytes, at, bits);
}

}  // namespace

TEST_F(Hob, NodeTreeGivesThePolygons)
{
    tree.write_picture("data/models/ship.pcx", 2, 2, 9, 9, 9);
    HobLayout layout;
    std::string bytes = modelfile::write_hob(modelfile::sample_model(), &layout);
    vektest::LoadedModel object = load("ship.hob", bytes);
    ASSERT_EQ(object->vertex_count(), 7);
    ASSERT_EQ(object->polygon_count(), 3);
    EXPECT_FLOAT_EQ(object->vertices[1]->x, 2) << "stored negated";
    EXPECT_FLOAT_EQ(object->vertices[4]->z, 5);
    const Polygon3D &last = *object->polygons[2];
    EXPECT_EQ(last.corners[0], object->vertices[4]);
    EXPECT_EQ(last.corners[2], object->vertices[6]);
    EXPECT_FLOAT_EQ(last.u[1], 0.25f);
    EXPECT_FLOAT_EQ(last.v[2], 0.75f);
    for (int p = 0; p < 3; p++)
        EXPECT_STREQ(object->polygons[p]->texture->get_key(), "ship") << "named after the file, found as ship.pcx";

    // A vertex stored as (1, 2, 3) loads as (-1, -2, -3).
    std::string stored = bytes;
    // A vertex starts with three floats of 4 bytes, so c = 0, 1, 2 patches x, y and z of the first
    // vertex.
    for (int c = 0; c < 3; c++)
        stored = with_f32(stored, layout.vertex_offset + 4 * c, static_cast<float>(c + 1));
    vektest::LoadedModel negated = load("negated.hob", stored);
    EXPECT_FLOAT_EQ(negated->vertices[0]->x, -1);
    EXPECT_FLOAT_EQ(negated->vertices[0]->y, -2);
    EXPECT_FLOAT_EQ(negated->vertices[0]->z, -3);
    EXPECT_STREQ(negated->polygons[0]->texture->get_key(), "default") << "no picture named negated";
}

TEST_F(Hob, WalkRules)
{
    HobLayout layout;
    std::string bytes = modelfile::write_hob(modelfile::sample_model(), &layout);
    // The sample's three nodes form a chain, which explains the counts: ending the walk at the
    // second node loses the third too and leaves 1 polygon, while a type that only passes the walk
    // on loses just its own and leaves 2. The corner value 4 * 68 + 67 is 339, which still divides
    // down to record 4.
    struct Case {
        const char *what;
        std::string bytes;
        int polygons;
    } cases[] = {
        {"a record whose flag is set makes no polygon, its children are walked",
         with_i32(bytes, layout.polygons[0] + 32, 1), 2},
        {"a node of another type ends its branch", with_i32(bytes, layout.nodes[1], 7), 1},
        {"types 0 to 2, 10, 12 and 13 only walk their children", with_i32(bytes, layout.nodes[1], 12), 2},
        {"the corner number is the value divided by 68", with_i32(bytes, layout.polygons[2] + 48, 4 * 68 + 67), 3},
        {"a loop back to the root is walked once", with_i32(bytes, layout.nodes[2] + 12, static_cast<int32_t>(layout.root)),
         3},
        {"a node naming itself", with_i32(bytes, layout.nodes[0] + 8, static_cast<int32_t>(layout.nodes[0])), 3},
    };
    for (const Case &c : cases) {
        vektest::LoadedModel object = load("walk.hob", c.bytes);
        EXPECT_EQ(object->polygon_count(), c.polygons) << c.what;
    }
    // The log collects over all the cases, so one look after the loop covers the two that loop
    // back.
    EXPECT_NE(log().find("is reached again; it is walked once\n"), std::string::npos);

    // A long chain of polygon nodes is walked without the program's own stack.
    vektest::LoadedModel sheet = load("sheet.hob", modelfile::write_hob(modelfile::sheet_model(120, 120, "x")));
    // 119 by 119 cells of two triangles each, 28,322 polygons.
    EXPECT_EQ(sheet->polygon_count(), 2 * 119 * 119);
}

TEST(HobHostile, BrokenContentIsFatal)
{
    HobLayout layout;
    std::string bytes = modelfile::write_hob(modelfile::sample_model(), &layout);
    std::string corners21 = with_i32(bytes, layout.polygons[0] + 44, 21);
    // Counts are tried one past their limit, 21 corners against 20 or 90,001 records against
    // 90,000, and offsets at or just before the end of their area. Three triangles use corner
    // records 0 to 8, so 9 * 68 names the first one missing, and -68 gives a negative number that
    // must not pass as a small one. The vertices come last in the file, so dropping one byte cuts
    // them short.
    struct Case {
        std::string bytes;
        const char *message;
    } cases[] = {
        {bytes.substr(0, 60), "hob file is broken: 60 bytes are shorter than its header"},
        {with_i32(bytes, 0, static_cast<int32_t>(bytes.size() + 1)), "hob file is broken: a node area of"},
        {with_i32(bytes, 16, 90001), "hob file is broken: 90001 corner records (at most 90,000)"},
        {with_i32(bytes, 20, -1), "hob file is broken: -1 vertices (at most 89,999)"},
        {bytes.substr(0, bytes.size() - 1), "hob file is broken: its vertices run past the end of the file"},
        {with_i32(bytes, 64, static_cast<int32_t>(bytes.size())), "hob file is broken: its corner records run past"},
        {with_i32(bytes, 60, static_cast<int32_t>(layout.area - 8)), "hob file is broken: a node at"},
        {with_i32(bytes, layout.nodes[0] + 12, -1 + static_cast<int32_t>(layout.area)), "lies outside the node area"},
        {with_i32(bytes, layout.nodes[0] + 4, static_cast<int32_t>(layout.area)), "a polygon record at"},
        {corners21, "hob file is broken: a polygon with 21 corners (at most 20)"},
        {with_i32(bytes, layout.polygons[0] + 48, 9 * 68), "hob file is broken: a polygon names corner record 9 of 9"},
        {with_i32(bytes, layout.polygons[0] + 48, -68), "hob file is broken: a polygon names corner record"},
        {with_i32(bytes, static_cast<size_t>(layout.corner_offset) + 28, 7), "hob file is broken: a corner names vertex 7 of 7"},
    };
    for (const Case &c : cases) {
        vektest::ChildResult result = vektest::load_in_child("hostile.hob", c.bytes);
        EXPECT_EQ(result.exit_code, 1) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.message << ": " << result.err;
    }
}
