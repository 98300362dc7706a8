// The mod exporter against files built here from the mod layout: the chunk
// sizes, the string table and its references, materials, merged vertices,
// radius and one POLY per triangle with its normals.
#include "plugin_support.h"

#include <cmath>
#include <vector>

using namespace plugintest;

namespace {

struct GoldenMaterial {
    float ambient, diffuse, emissive;
    uint32_t texture;                 // table offset
    bool alpha;
    uint32_t alpha_texture;
};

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
std::string mod_golden(const std::string &strings, const std::vector<GoldenMaterial> &materials,
                       const std::vector<std::vector<float>> &vertices, const std::vector<GoldenPolygon> &polygons)
{
    std::string table = strings;
    while (table.size() % 4)
        table += '\0';
    float radius = 0;
    for (const auto &v : vertices)
        radius = std::max(radius, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    uint32_t mats_size = 0;
    for (const GoldenMaterial &m : materials)
        mats_size += m.alpha ? 36 : 28;
    uint32_t v = static_cast<uint32_t>(vertices.size()), t = static_cast<uint32_t>(polygons.size());
    uint32_t length = 44 + 8 + static_cast<uint32_t>(table.size()) + 8 + mats_size + 8 + 16 + 8 + 12 * v + 112 * t;

    Bytes b;
    b.raw("MDLS").u32(length - 8).u32(512).f32(radius).u32(1);
    for (float w : {5.0f, 0.0f, 100.0f, 200.0f, 300.0f, 400.0f})
        b.f32(w);
    b.raw("STRS").u32(static_cast<uint32_t>(table.size())).raw(table);
    b.raw("MATS").u32(mats_size);
    for (const GoldenMaterial &m : materials) {
        b.u32(m.alpha ? 0x23 : 0x03).u32(0x00FFFFFF).f32(m.ambient).f32(m.diffuse).f32(m.emissive).u32(0).u32(m.texture);
        if (m.alpha)
            b.u32(0).u32(m.alpha_texture);
    }
    b.raw("PNTS").u32(0);
    b.raw("MOD0").u32(8 + 8 + 12 * v + 112 * t).u32(v).u32(t);
    b.raw("VTXS").u32(12 * v);
    for (const auto &p : vertices)
        b.f32(p[2]).f32(p[1]).f32(p[0]);
    for (const GoldenPolygon &p : polygons) {
        b.raw("POLY").u32(104).u32(3).u32(p.material).f32(p.normal[2]).f32(p.normal[1]).f32(p.normal[0]);
        for (const GoldenCorner &c : p.corners)
            b.u32(c.index).f32(c.normal[2]).f32(c.normal[1]).f32(c.normal[0]).f32(c.u).f32(1 - c.v).u32(0);
    }
    EXPECT_EQ(b.size(), length);
    return b.str();
}

float mean(float a, float b, float c) { return (a + b + c) * (1.0f / 3.0f); }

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
    std::string want = mod_golden(std::string("hull\0", 5), {{mean(0.25f, 0.5f, 0.75f), mean(1, 1, 0.5f), mean(0, 0.5f, 0), 0, false, 0}},
                                  {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {polygon});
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
    std::vector<GoldenMaterial> materials = {
        {0, 0, 0, 0, false, 0}, {0, 0, 0, 0, true, 10}, {0, 0, 0, 21, false, 0}, {0, 0, 0, 22, true, 22}};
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
    std::string want = mod_golden(name + '\0', {{0, 0, 0, 0, false, 0}}, {}, {});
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
