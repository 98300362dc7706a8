// The nif exporter against files built here from the nif layout: the 128-byte
// header, the fixed blocks and seven blocks per mesh, block ids and presence
// words, texture file names, the axis swap, normals and reversed corners.
#include "plugin_support.h"

#include <vector>

using namespace plugintest;

namespace {

// Builds the bytes a nif export should have and compares them with what the exporter wrote. A test
// describes its model twice, as text for export_bytes and as GoldenMesh values for nif_golden, and
// hands both results to expect_nif. The golden values hold resolved normals and shortened image
// names, but positions and corners stay in the modeller's order, because nif_golden does the axis
// swap and the corner reversal itself. Blocks refer to each other by number, so the order in which
// nif_golden writes them has to agree with the ids it passes along.
struct GoldenMaterial {
    std::string name;
    float ambient[3], diffuse[3];
    float glossiness, alpha;
};

// Normals must run parallel to vertices: the file gets one count, taken from vertices, and no
// separate count for the normals.
struct GoldenMesh {
    std::string name, image;
    GoldenMaterial material;
    std::vector<std::vector<float>> vertices;  // x y z u v as the modeller holds them
    std::vector<std::vector<float>> normals;   // per vertex, x y z
    std::vector<std::vector<uint16_t>> triangles;
};

// What a mesh without a material is expected to get: white diffuse. A material that merely sets no
// colours is expected with black diffuse instead.
const GoldenMaterial no_material = {"", {0, 0, 0}, {1, 1, 1}, 0, 1};

// A nif file as the layout describes it.
std::string nif_golden(const std::vector<GoldenMesh> &meshes)
{
    // With their line feeds the four lines take 36 + 48 + 24 + 20 = 128 bytes.
    Bytes b;
    b.raw("NetImmerse File Format, Version 3.1\n")
        .raw(std::string(47, 'x') + "\n")
        .raw(std::string(23, 'x') + "\n")
        .raw(std::string(19, 'x') + "\n");
    // Every block takes a number, even the first, which does not write its own. "Top Level Object"
    // uses up 0, so the node after it is 1.
    uint32_t id = 0;
    auto header = [&](const std::string &type) {
        b.str32(type);
        if (type != "Top Level Object" && type != "End Of File")
            b.u32(id);
        id++;
    };
    auto ids = [&](const std::vector<uint32_t> &list) {
        b.u32(static_cast<uint32_t>(list.size()));
        for (uint32_t v : list)
            b.u32(v);
    };
    // The part that nodes and shapes have in common. The sixteen numbers are three zeros, an
    // identity matrix of nine, a one and three zeros; the float loop variable turns the integers
    // into the 32-bit floats the file holds.
    auto object = [&](const std::string &name, uint16_t flags, const std::vector<uint32_t> &properties) {
        b.str32(name).u32(0).u32(0).u16(flags);
        for (float v : {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0})
            b.f32(v);
        ids(properties);
        b.u32(0);
    };
    auto node = [&](const std::string &name, const std::vector<uint32_t> &properties,
                    const std::vector<uint32_t> &children) {
        header("NiNode");
        object(name, 12, properties);
        ids(children);
        b.u32(0);
    };
    auto property = [&](const std::string &type, uint16_t flags) {
        header(type);
        b.u32(0).u32(0).u32(0).u16(flags);
    };
    // The ids in these calls are literal, so the order is fixed: node 1 points at property 2 and
    // node 3, node 3 at properties 4 and 5 and node 6. Block 6 is "Scene Root", and the first mesh
    // starts at 7. A block added here would shift every id after it.
    header("Top Level Object");
    node("", {2}, {3});
    property("NiZBufferProperty", 3);
    node("", {4, 5}, {6});
    property("NiTextureModeProperty", 0x00C2);
    b.u32(0xFFB50000);
    header("NiVertexColorProperty");
    b.u32(0).u32(0).u32(0).u32(0).u16(0).u32(1);
    std::vector<uint32_t> children;
    for (uint32_t k = 0; k < meshes.size(); k++)
        children.push_back(7 + 7 * k);
    node("Scene Root", {}, children);
    for (uint32_t k = 0; k < meshes.size(); k++) {
        const GoldenMesh &mesh = meshes[k];
        // For mesh 0 the seven blocks are node 7, shape 8, texture mode 9, texture 10, image 11,
        // material 12 and data 13. The shape lists 9, 10 and 12 as properties and 13 as data;
        // image 11 is reached only through texture 10.
        uint32_t base = 7 + 7 * k;
        node(mesh.name, {}, {base + 1});
        header("NiTriShape");
        object(mesh.name, 4, {base + 2, base + 3, base + 5});
        b.u32(base + 6);
        property("NiTextureModeProperty", 0x03D2);
        b.u32(0xFFFE0000);
        property("NiTextureProperty", 0);
        b.u32(base + 4);
        header("NiImage");
        b.u8(1).str32(mesh.image).u32(7).f32(128.5f);
        header("NiMaterialProperty");
        const GoldenMaterial &m = mesh.material;
        b.str32(m.name).u32(0).u32(0).u16(1);
        b.f32(m.ambient[0]).f32(m.ambient[1]).f32(m.ambient[2]);
        b.f32(m.diffuse[0]).f32(m.diffuse[1]).f32(m.diffuse[2]);
        for (int i = 0; i < 6; i++)
            b.f32(0);
        b.f32(m.glossiness).f32(m.alpha);
        header("NiTriShapeData");
        // The presence words grow with the mesh number: 11, 33 and 55 for mesh 0, and 13, 35 and
        // 57 for mesh 2. A single-mesh test could not tell them from constants.
        b.u16(static_cast<uint16_t>(mesh.vertices.size())).u32(11 + k);
        // Y and Z change places, so 1 2 3 is written as 1 3 2. The normals below follow the same
        // rule.
        for (const auto &v : mesh.vertices)
            b.f32(v[0]).f32(v[2]).f32(v[1]);
        b.u32(33 + k);
        for (const auto &n : mesh.normals)
            b.f32(n[0]).f32(n[2]).f32(n[1]);
        b.f32(0).f32(0).u32(0x417B5B8C).u32(0x42055A41);
        b.u32(0).u16(1).u32(55 + k);
        for (const auto &v : mesh.vertices)
            b.f32(v[3]).f32(v[4]);
        b.u16(static_cast<uint16_t>(mesh.triangles.size())).u32(3 * static_cast<uint32_t>(mesh.triangles.size()));
        // Swapping two axes mirrors the mesh, and writing the corners backwards keeps each face
        // turned the right way: 1 2 0 becomes 0 2 1.
        for (const auto &t : mesh.triangles)
            b.u16(t[2]).u16(t[1]).u16(t[0]);
        b.u16(0);
    }
    header("End Of File");
    return b.str();
}

// The header's last three lines are free text of fixed lengths: compare the
// rest exactly and those lines by their line feeds.
void expect_nif(const std::string &got, const std::string &want)
{
    // The loop and substr below need at least 128 bytes. A failed assertion here leaves only this
    // function, not the calling test.
    ASSERT_GE(got.size(), 128u);
    for (size_t i = 0; i < 128; i++) {
        bool feed = i == 35 || i == 83 || i == 107 || i == 127;
        EXPECT_EQ(got[i] == '\n', feed) << "header byte " << i;
    }
    EXPECT_EQ(got.substr(0, 36), "NetImmerse File Format, Version 3.1\n");
    EXPECT_TRUE(got.substr(128) == want.substr(128)) << first_difference(got, want);
}

const char one_triangle[] =
    "mesh m\n"
    "v 0 0 0 0 0\nv 1 0 0 1 0\nv 0 1 0 0 1\n"
    "n 0 0 1\n"
    "t 0 1 2 0 0 0\n";

}  // namespace

TEST(NifExport, OneTriangleWithoutMaterial)
{
    // Starts at a value that is not expected, so a result that was never stored cannot pass for 0.
    int result = 99;
    std::string got = export_bytes("nifwriter", one_triangle, &result);
    EXPECT_EQ(result, 0);
    GoldenMesh mesh = {"m", "", no_material, {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}},
                       {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, {{0, 1, 2}}};
    std::string want = nif_golden({mesh});
    // Checks nif_golden itself against a fixed size, so that a slip in the builder is not only
    // seen through the exporter.
    EXPECT_EQ(want.size(), 1274u) << "the layout's size";
    expect_nif(got, want);
}

TEST(NifExport, MeshesMaterialsNormalsAndCorners)
{
    // Mesh 0: material with a long texture name; vertex 3 is used by no
    // triangle; vertex 0 is met first through normal 2. Mesh 1: no material.
    // Mesh 2: a texture name of 12 characters and the third presence words.
    std::string text =
        "material shiny\nambient 0.1 0.2 0.3 1\ndiffuse 0.4 0.5 0.6 1\nshininess 12.5\ntransparency 0.75\n"
        "texture C:\\textures\\longtexturename.tga\n"
        "material plain\ntexture dir/sub\\twelve_chars\n"
        "mesh hull\nuses 0\n"
        "v 1 2 3 0.25 0.75\nv 4 5 6 0.5 0.5\nv 7 8 9 1 0\nv -1 -2 -3 0 1\n"
        "n 1 0 0\nn 0 1 0\nn 0 0 1\n"
        "t 1 2 0 0 1 2\nt 0 1 2 0 0 0\n"
        "mesh bare\nv 0 0 0 0 0\nv 0 0 1 0 0\nv 0 1 0 0 0\nn 0 1 0\nt 2 1 0 0 0 0\n"
        "mesh third\nuses 1\nv 1 1 1 0 0\nn 0 0 -1\nt 0 0 0 0 0 0\n";
    std::string got = export_bytes("nifwriter", text);
    GoldenMaterial shiny = {"shiny", {0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, 12.5f, 0.75f};
    GoldenMaterial plain = {"plain", {0, 0, 0}, {0, 0, 0}, 0, 1};
    // A vertex takes the normal of the first corner that uses it. In "hull" the first triangle
    // pairs vertices 1, 2, 0 with normals 0, 1, 2, giving vertex 0 the normal 0 0 1; the second
    // triangle pairs it with normal 0, which no longer counts. Unused vertex 3 gets zeros.
    std::vector<GoldenMesh> meshes = {
        {"hull", "longtext.tga", shiny,
         {{1, 2, 3, 0.25f, 0.75f}, {4, 5, 6, 0.5f, 0.5f}, {7, 8, 9, 1, 0}, {-1, -2, -3, 0, 1}},
         {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}},
         {{1, 2, 0}, {0, 1, 2}}},
        {"bare", "", no_material, {{0, 0, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 1, 0, 0, 0}},
         {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}}, {{2, 1, 0}}},
        {"third", "twelve_chars", plain, {{1, 1, 1, 0, 0}}, {{0, 0, -1}}, {{0, 0, 0}}},
    };
    expect_nif(got, nif_golden(meshes));
}

TEST(NifExport, TextureFileNames)
{
    // Names of up to 12 characters stay whole. Longer ones keep 8 characters plus the dot and up
    // to three of the extension, or simply the first 12 when there is no dot. A "/" ends the
    // folder only where the path has no "\".
    struct Row {
        const char *path, *image;
    } rows[] = {
        {"longtexturename.tga", "longtext.tga"},
        {"C:\\maps\\ship.tga", "ship.tga"},
        {"exactly12.tg", "exactly12.tg"},
        {"thirteen13.tga", "thirteen.tga"},
        {"averylongnamewithoutdot", "averylongnam"},
        {"a/b\\c/dddddddddd.tga", "c/dddddd.tga"},   // the folder ends at the last "\"
        {"maps/short.jpeg", "short.jpeg"},
        {"maps/abcdefghijk.jpeg", "abcdefgh.jpe"},
        {"", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        std::string text = std::string("material m\ntexture ") + row.path + "\nmesh x\nuses 0\n";
        std::string got = export_bytes("nifwriter", text);
        // The mesh has no vertices or triangles, so the rows also cover the export of empty lists.
        GoldenMesh mesh = {"x", row.image, {"m", {0, 0, 0}, {0, 0, 0}, 0, 1}, {}, {}, {}};
        expect_nif(got, nif_golden({mesh}));
    }
}
