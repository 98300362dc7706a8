// The mod exporter against files built here from the mod layout: the chunk
// sizes, the string table and its references, materials, merged vertices,
// radius and one POLY per triangle with its normals.
#include "mod_chunks.h"
#include "plugin_support.h"

#include <cmath>
#include <vector>

using namespace plugintest;

namespace {

struct GoldenCorner {
    uint32_t index;
    float normal[3];  // x y z
    float u, v;       // as the modeller holds them
};

struct GoldenPolygon {
    uint32_t material;
    float normal[3];  // x y z
    GoldenCorner corners[3];
};

// A mod file as the layout describes it; strings is the table body unpadded.
std::string mod_golden(const std::string &strings, const std::vector<modchunks::Material> &materials,
                       const std::vector<std::vector<float>> &vertices, const std::vector<GoldenPolygon> &polygons)
{
    using namespace modchunks;
    float radius = 0;
    for (const auto &v : vertices)
        radius = std::max(radius, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    std::string body = strs(strings) + mats(materials) + chunk("PNTS", "") +
                       mod0(uint32_t(vertices.size()), uint32_t(polygons.size())) + vtxs(vertices);
    for (const GoldenPolygon &p : polygons) {
        std::vector<Corner> corners;
        for (const GoldenCorner &c : p.corners)
            corners.push_back({c.index, {c.normal[2], c.normal[1], c.normal[0]}, c.u, 1 - c.v});
        const float face[3] = {p.normal[2], p.normal[1], p.normal[0]};
        body += poly(p.material, corners, face);
    }
    return mdls(uint32_t(36 + body.size()), radius) + body;
}

}  // namespace

TEST(ModExport, OneMaterialOneTriangle)
{
    const char text[] =
        "material hull_mat\nambient 0.25 0.5 0.75 1\ndiffuse 1 1 0.5 1\nemissive 0 0.5 0 1\n"
        "texture C:\\ships\\hull.tga\n"
        "mesh m\nuses 0\n"
        "v 0 0 0 0 0\nv 1 0 0 1 0\nv 0 1 0 0 0.25\n"
        "n 0 0 1\nn 0 0 0\n"
        "t 0 1 2 0 1 0\n";
    int result = 99;
    std::string got = export_bytes("sfcwriter", text, &result);
    EXPECT_EQ(result, 0);
    // (1, 0, 0) x (-1, 1, 0) = (0, -0, 1): the y of the cross product is 0 * -1 - 1 * 0.
    // Corner 1's vertex normal is (0, 0, 0): it gets the face normal.
    GoldenPolygon polygon = {0, {0, -0.0f, 1},
                             {{0, {0, 0, 1}, 0, 0}, {1, {0, -0.0f, 1}, 1, 0}, {2, {0, 0, 1}, 0, 0.25f}}};
    modchunks::Material hull = {0, modchunks::mean(0.25f, 0.5f, 0.75f), modchunks::mean(1, 1, 0.5f),
                                modchunks::mean(0, 0.5f, 0)};
    std::string want = mod_golden(std::string("hull\0", 5), {hull}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {polygon});
    EXPECT_EQ(want.size(), 276u) << "the layout's size";
    EXPECT_TRUE(got == want) << first_difference(got, want);
    EXPECT_EQ(u32_at(got, 4), 268u);
    EXPECT_EQ(u32_at(got, 44 + 4), 8u) << "STRS";
    EXPECT_EQ(u32_at(got, 60 + 4), 28u) << "MATS";
    EXPECT_EQ(u32_at(got, 104 + 4), 164u) << "MOD0";
}

TEST(ModExport, StringTableAndMaterials)
{
    // Two materials share a texture (stored twice, both refer to the first);
    // one has none (an empty string); one has an alpha texture; a mesh without
    // material is written with material 0.
    const char text[] =
        "material a\ntexture maps/hull.tga\n"
        "material b\ntexture D:\\other\\hull.bmp\nalpha maps/hull_alpha.tga\n"
        "material c\n"
        "material d\ntexture glow\nalpha glow.tga\n"
        "mesh m0\nuses 1\nv 10 0 0 0 0\nv 0 2 0 0 0\nv 0 0 3 0 0\nt 0 1 2 0 0 0\n"
        "mesh m1\nv 0 0 0 0.5 0.5\nv 1 1 0 0 0\nv 0 0 0 0 0\nt 2 1 0 0 0 0\n";
    std::string got = export_bytes("sfcwriter", text);
    std::string strings("hull\0hull\0hull_alpha\0\0glow\0glow\0", 32);
    std::vector<modchunks::Material> materials = {
        {0, 0, 0, 0}, {0, 0, 0, 0, true, 10}, {21, 0, 0, 0}, {22, 0, 0, 0, true, 22}};
    // Mesh 0: (p1 - p0) x (p2 - p1) = (-10, 2, 0) x (0, -2, 3) = (6, 30, 20).
    float length = std::sqrt(6.0f * 6 + 30.0f * 30 + 20.0f * 20);
    GoldenPolygon first = {1, {6 / length, 30 / length, 20 / length}, {}};
    for (int c = 0; c < 3; c++)
        first.corners[c] = {uint32_t(c), {6 / length, 30 / length, 20 / length}, 0, 0};
    // Mesh 1: no material, a triangle without area, vertex indices after mesh 0's three.
    GoldenPolygon second = {0, {0, 0, 0}, {{5, {0, 0, 0}, 0, 0}, {4, {0, 0, 0}, 0, 0}, {3, {0, 0, 0}, 0.5f, 0.5f}}};
    std::string want = mod_golden(strings, materials, {{10, 0, 0}, {0, 2, 0}, {0, 0, 3}, {0, 0, 0}, {1, 1, 0}, {0, 0, 0}},
                                  {first, second});
    EXPECT_TRUE(got == want) << first_difference(got, want);
    EXPECT_EQ(f32_at(got, 12), 10.0f) << "radius";
}

TEST(ModExport, LongTexturePathsKeepTheirReferences)
{
    // A path longer than 127 characters names the same base name in the table
    // and in the material record.
    std::string folder(230, 'f');
    std::string text = "material a\ntexture " + folder + "/" + std::string(40, 'n') + ".tga\nmesh m\nuses 0\n";
    std::string got = export_bytes("sfcwriter", text);
    std::string name(255 - 231, 'n');  // the path is read with 256 characters: 255 kept
    std::string want = mod_golden(name + '\0', {{0, 0, 0, 0}}, {}, {});
    EXPECT_TRUE(got == want) << first_difference(got, want);
}

TEST(ModExport, NoValueIsNotANumber)
{
    // Degenerate triangles: repeated corners and collinear ones.
    const char text[] =
        "mesh m\nv 1 1 1 0 0\nv 2 2 2 0 0\nv 3 3 3 0 0\n"
        "t 0 0 0 0 0 0\nt 0 1 2 0 0 0\nt 2 1 1 0 0 0\n";
    std::string got = export_bytes("sfcwriter", text);
    ASSERT_FALSE(got.empty());
    for (size_t offset = 0; offset + 4 <= got.size(); offset += 4)
        EXPECT_FALSE(std::isnan(f32_at(got, offset))) << "at " << offset;
}
