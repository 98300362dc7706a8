// The sod exporters (1.8 and 1.93) against files built here from the sod
// layout: header, material records, the eleven fixed nodes and the mesh nodes,
// with the key, lighting, texture-name and corner rules as a table of cases.
#include "plugin_support.h"

#include <vector>

using namespace plugintest;

namespace {

// Expected values for one material record. sod_golden writes the members in the order they stand
// here, with a fixed 4.0 between the specular colour and the lighting byte. The brace initialisers
// in the tests depend on the same order.
struct GoldenMaterial {
    std::string name;
    float ambient[3], diffuse[3], specular[3];
    uint8_t lighting;
};

// Expected values for one mesh node. The key, texture and material_name hold the text as it must
// stand in the file, after the exporter has cut and mapped it, not as the model text gives it.
struct GoldenMesh {
    std::string name, key, texture, material_name;
    uint32_t texture_kind;  // 1.93 only
    std::vector<std::vector<float>> vertices;  // x y z u v
    std::vector<std::vector<uint16_t>> triangles;  // as the modeller holds them
};

// A sod file as the layout describes it, for version 1.8 or 1.93.
std::string sod_golden(bool v193, const std::vector<GoldenMaterial> &materials, const std::vector<GoldenMesh> &meshes)
{
    Bytes b;
    // The ten-character tag is written raw, without a length, so the version single lies at offset
    // 10, where the first test reads it back.
    b.raw("Storm3D_SW").f32(v193 ? 1.93f : 1.8f);
    b.u16(static_cast<uint16_t>(materials.size()));
    for (const GoldenMaterial &m : materials) {
        b.str16(m.name);
        for (const float *colour : {m.ambient, m.diffuse, m.specular})
            b.f32(colour[0]).f32(colour[1]).f32(colour[2]);
        b.f32(4.0f).u8(m.lighting);
        if (v193)
            b.u8(0);
    }
    // The eleven are root, hardpoints, damage, the seven children of damage, and lights. The count
    // comes before the nodes, so a fixed node added below must be counted here too.
    b.u16(static_cast<uint16_t>(meshes.size() + 11));
    // The part common to both node types takes 54 bytes plus the two names: the type, two length
    // prefixes and twelve singles, which are a 3x3 identity followed by a zero offset.
    auto node = [&](uint16_t type, const std::string &name, const std::string &parent) {
        b.u16(type).str16(name).str16(parent);
        for (float v : {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0})
            b.f32(v);
    };
    node(0, "root", "");
    node(0, "hardpoints", "root");
    node(0, "damage", "root");
    for (const char *name : {"borg", "crew", "target", "engines", "life", "sensors", "shield"})
        node(0, name, "damage");
    node(0, "lights", "root");
    for (const GoldenMesh &mesh : meshes) {
        node(1, mesh.name, "root");
        b.str16(mesh.key);
        if (v193)
            b.u32(mesh.texture_kind).u32(1);
        b.str16(mesh.texture);
        if (v193)
            b.u32(0).u32(0);
        uint16_t count = static_cast<uint16_t>(mesh.vertices.size());
        // The vertex count stands twice because positions and texture coordinates follow as two
        // separate lists of equal length.
        b.u16(count).u16(count).u16(1);
        for (const auto &v : mesh.vertices)
            b.f32(v[0]).f32(v[1]).f32(v[2]);
        for (const auto &v : mesh.vertices)
            b.f32(v[3]).f32(v[4]);
        b.u16(static_cast<uint16_t>(mesh.triangles.size())).str16(mesh.material_name);
        // Corners go out from last to first, and each index is doubled, once for either list: {0,
        // 1, 2} becomes 2 2 1 1 0 0.
        for (const auto &t : mesh.triangles)
            b.u16(t[2]).u16(t[2]).u16(t[1]).u16(t[1]).u16(t[0]).u16(t[0]);
        b.u8(1).u16(0);
    }
    b.u32(0);
    return b.str();
}

const char one_triangle[] =
    "mesh m\n"
    "v 0 0 0 0 0\nv 1 0 0 1 0\nv 0 1 0 0 1\n"
    "n 0 0 1\n"
    "t 0 1 2 0 0 0\n";

GoldenMesh one_triangle_mesh()
{
    // A mesh without material still carries the key "default" and texture kind 4; its texture and
    // material names are written with length 0.
    return {"m", "default", "", "", 4, {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}}, {{0, 1, 2}}};
}

}  // namespace

TEST(SodExport, OneTriangleWithoutMaterial)
{
    for (bool v193 : {false, true}) {
        SCOPED_TRACE(v193 ? "1.93" : "1.8");
        // export_bytes leaves the result untouched when the library does not load, so 99 makes
        // that case fail the check for 0.
        int result = 99;
        std::string got = export_bytes(v193 ? "sod2writer" : "sodwriter", one_triangle, &result);
        EXPECT_EQ(result, 0);
        std::string want = sod_golden(v193, {}, {one_triangle_mesh()});
        // This checks the expected file itself, counted by hand: 18 bytes up to the node count,
        // 712 for the fixed nodes, 155 for the mesh node and 4 at the end make 889. Version 1.93
        // adds four 32-bit values to the mesh node, hence 905.
        EXPECT_EQ(want.size(), v193 ? 905u : 889u) << "the layout's size";
        EXPECT_TRUE(got == want) << first_difference(got, want);
        // The version as stored: 1.8 and 1.93 as singles.
        EXPECT_EQ(u32_at(got, 10), v193 ? 0x3FF70A3Du : 0x3FE66666u);
    }
}

// Keys, lighting bytes, texture base names, texture kinds and corner order.
TEST(SodExport, MaterialAndMeshRules)
{
    // The base name runs from the last slash or backslash to the first dot, so ship.hull.tga gives
    // ship. A key is taken from the end of names like glow_!bright, while noalpha keeps "default"
    // and sets kind 0. Lighting is 2 for !PHONG_, 0 for !constant_ and 1 in the other rows.
    struct Row {
        const char *material;
        const char *texture;
        const char *mesh_key;   // what the mesh node carries
        uint32_t kind;          // 1.93 texture kind
        const char *base_name;
        uint8_t lighting;
    } rows[] = {
        {"hull_!noalpha", "C:\\maps\\ship.hull.tga", "default", 0, "ship", 1},
        {"plate_!ab", "plate.tga", "default", 4, "plate", 1},
        {"a_!xyz_b", "textures/a.b.c", "default", 4, "a", 1},
        {"glow_!bright", "/abs/path\\glow", "bright", 4, "glow", 1},
        {"!PHONG_metal", "", "default", 4, "", 2},
        {"!constant_x_!lit", "d:/x.tga", "lit", 4, "x", 0},
        {"!Lambert_", "lambert.tga", "default", 4, "lambert", 1},
        {"!phon_no", "n.tga", "default", 4, "n", 1},
    };
    std::string text;
    std::vector<GoldenMaterial> materials;
    std::vector<GoldenMesh> meshes;
    int index = 0;
    // This loop leaves index at 0; the mesh loop below counts it up, so mesh i uses material i.
    for (const Row &row : rows) {
        text += std::string("material ") + row.material + "\nambient 0.25 0.5 0.75 1\ndiffuse 1 0.5 0 1\n"
                "specular 0.125 0.25 0.375 1\ntexture " + row.texture + "\n";
        materials.push_back({row.material, {0.25f, 0.5f, 0.75f}, {1, 0.5f, 0}, {0.125f, 0.25f, 0.375f}, row.lighting});
    }
    for (const Row &row : rows) {
        std::string name = "mesh" + std::to_string(index);
        text += "mesh " + name + "\nuses " + std::to_string(index) + "\n";
        GoldenMesh mesh;
        mesh.name = name;
        mesh.key = row.mesh_key;
        mesh.texture = row.base_name;
        mesh.material_name = row.material;
        mesh.texture_kind = row.kind;
        // Ten vertices make the corner index 9 of the first triangle valid.
        for (int v = 0; v < 10; v++) {
            text += "v " + std::to_string(v) + " " + std::to_string(index) + " -1.5 0.25 " + std::to_string(v) + "\n";
            mesh.vertices.push_back({float(v), float(index), -1.5f, 0.25f, float(v)});
        }
        text += "t 4 7 9 0 0 0\nt 0 1 2 0 0 0\n";
        mesh.triangles = {{4, 7, 9}, {0, 1, 2}};
        meshes.push_back(mesh);
        index++;
    }
    // A mesh without material, and one whose material index names none.
    text += "mesh bare\nv 1 2 3 0.5 0.5\nt 0 0 0 0 0 0\nmesh lost\nuses 99\nv 0 0 0 0 0\n";
    meshes.push_back({"bare", "default", "", "", 4, {{1, 2, 3, 0.5f, 0.5f}}, {{0, 0, 0}}});
    // With eight materials, index 99 is out of range, and the expected node is the same as for a
    // mesh that names no material.
    meshes.push_back({"lost", "default", "", "", 4, {{0, 0, 0, 0, 0}}, {}});

    for (bool v193 : {false, true}) {
        SCOPED_TRACE(v193 ? "1.93" : "1.8");
        int result = 99;
        std::string got = export_bytes(v193 ? "sod2writer" : "sodwriter", text, &result);
        EXPECT_EQ(result, 0);
        std::string want = sod_golden(v193, materials, meshes);
        EXPECT_TRUE(got == want) << first_difference(got, want);
    }
}

TEST(SodExport, NamesAreReadWithTheirCapacities)
{
    // Material names 31 characters, mesh names 127, texture paths 127.
    std::string material(40, 'M'), mesh(140, 'm'), texture = std::string(130, 't') + ".tga";
    std::string text = "material " + material + "\ntexture " + texture + "\nmesh " + mesh + "\nuses 0\n";
    std::string got = export_bytes("sodwriter", text);
    // The texture path is cut before its base name is taken: of 130 letters and ".tga" the first
    // 127 letters remain, so no dot is left to end the name.
    GoldenMesh golden = {mesh.substr(0, 127), "default", std::string(127, 't'), material.substr(0, 31), 4, {}, {}};
    std::string want = sod_golden(false, {{material.substr(0, 31), {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1}}, {golden});
    EXPECT_TRUE(got == want) << first_difference(got, want);
}
