// The model as a Starfleet Command mod file: tagged chunks (a string table, the
// materials, no hardpoints, then the geometry with every mesh merged into one
// vertex list and one POLY chunk per triangle). Sizes, counts and the radius
// known only at the end are written as placeholders and filled in at the end.
#include "plugins/sfcwriter/mod_export.h"

#include "plugins/shell/plugin_shell.h"

#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// A path of more than 255 characters is cut by the getter, which keeps one byte for the
// terminator.
const int texture_path_capacity = 256;
const uint32_t flags_plain = 0x03;
const uint32_t flags_with_alpha = 0x23;  // bit 0x20: a second (alpha) texture follows
// Count and material take 8 bytes, the face normal 12, and each of the three corners 28 (index 4,
// normal 12, texture coordinates 8, a zero word 4): 8 + 12 + 84 = 104. It must change together
// with write_triangle.
const uint32_t poly_size = 104;          // a triangle's POLY body

// A material's two texture references into the string table.
struct MaterialTextures {
    bool has_alpha = false;
    uint32_t diffuse_offset = 0, alpha_offset = 0;
};

// The string table: per material its diffuse texture's base name, then its
// alpha texture's when it has one, each stored once per use; a reference names
// the first equal string.
struct StringTable {
    std::string bytes;
    std::unordered_map<std::string, uint32_t> first_offset;

    uint32_t add(const std::string &name)
    {
        uint32_t offset = static_cast<uint32_t>(bytes.size());
        // Does nothing when the name is already known, so the first offset stays, though the bytes
        // are appended again. Adding "hull" twice leaves 10 bytes in the table and returns 0 both
        // times.
        first_offset.emplace(name, offset);
        bytes += name;
        bytes += '\0';
        return first_offset[name];
    }
};

// Each path is read once, with one capacity, and its base name serves both the
// table and the material records.
std::vector<MaterialTextures> build_string_table(msModel *model, StringTable &table)
{
    int materials = msModel_GetMaterialCount(model);
    std::vector<MaterialTextures> textures(static_cast<size_t>(materials));
    for (int i = 0; i < materials; i++) {
        msMaterial *material = msModel_GetMaterialAt(model, i);
        char diffuse[texture_path_capacity], alpha[texture_path_capacity];
        msMaterial_GetDiffuseTexture(material, diffuse, sizeof diffuse);
        msMaterial_GetAlphaTexture(material, alpha, sizeof alpha);
        MaterialTextures &entry = textures[static_cast<size_t>(i)];
        entry.diffuse_offset = table.add(texture_base_name(diffuse));
        entry.has_alpha = alpha[0] != '\0';
        if (entry.has_alpha)
            entry.alpha_offset = table.add(texture_base_name(alpha));
    }
    // Pads to a whole number of 32-bit words, so 10 bytes become 12. The padding counts in the
    // STRS size, which is taken from the table afterwards.
    while (table.bytes.size() % 4 != 0)
        table.bytes += '\0';
    return textures;
}

// The file holds one brightness per colour, so the channels are averaged and alpha is ignored:
// 0.2, 0.4 and 0.6 give 0.4.
float mean_of_three(const float colour[4]) { return (colour[0] + colour[1] + colour[2]) * (1.0f / 3.0f); }

struct Vector3 {
    float x, y, z;
};

// An index out of range gives a null vertex, whose position reads as zeros, so the result is then
// the origin.
Vector3 position_of(msMesh *mesh, int index)
{
    float p[3];
    msVertex_GetVertex(msMesh_GetVertexAt(mesh, index), p);
    return {p[0], p[1], p[2]};
}

// The unit normal of (p1 - p0) x (p2 - p1); (0, 0, 0) for a triangle without area.
Vector3 face_normal(const Vector3 &p0, const Vector3 &p1, const Vector3 &p2)
{
    Vector3 a = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    Vector3 b = {p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
    Vector3 n = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // Written as a negated comparison so that a NaN length also ends here instead of being divided
    // by.
    if (!(length > 0))
        return {0, 0, 0};
    return {n.x / length, n.y / length, n.z / length};
}

// Vectors are stored z first; read_vertices and read_polygon in the importer read them back in the
// same order.
void write_zyx(ExportFile &file, const Vector3 &v)
{
    file.f32(v.z);
    file.f32(v.y);
    file.f32(v.x);
}

// Corner indices count within their mesh, while the file has one list for all meshes, so
// first_vertex is the number of vertices in the meshes before this one. After a mesh of 4
// vertices, corner 1 of the next is written as 5.
void write_triangle(ExportFile &file, msMesh *mesh, msTriangle *triangle, uint32_t material, uint32_t first_vertex)
{
    uint16_t corners[3], normals[3];
    msTriangle_GetVertexIndices(triangle, corners);
    msTriangle_GetNormalIndices(triangle, normals);
    Vector3 normal = face_normal(position_of(mesh, corners[0]), position_of(mesh, corners[1]),
                                 position_of(mesh, corners[2]));
    file.bytes("POLY", 4);
    file.u32(poly_size);
    file.u32(3);
    file.u32(material);
    write_zyx(file, normal);
    for (int c = 0; c < 3; c++) {
        file.u32(corners[c] + first_vertex);
        float n[3];
        msMesh_GetVertexNormalAt(mesh, normals[c], n);
        // A zero vertex normal, which is also what an index out of range reads as, is replaced by
        // the face normal.
        write_zyx(file, n[0] == 0 && n[1] == 0 && n[2] == 0 ? normal : Vector3{n[0], n[1], n[2]});
        float uv[2];
        msVertex_GetTexCoords(msMesh_GetVertexAt(mesh, corners[c]), uv);
        file.f32(uv[0]);
        // The vertical texture coordinate is flipped, and the importer flips it back: 0.25 is
        // written as 0.75.
        file.f32(1 - uv[1]);
        file.u32(0);
    }
}

// The order of chunks matters to the importer: it resolves texture names while reading MATS, so
// STRS comes first, and it takes VTXS and POLY only once MOD0 has given the counts.
void write_mod(ExportFile &file, msModel *model)
{
    file.bytes("MDLS", 4);
    uint64_t mdls_size_at = file.position();
    file.u32(0);
    file.u32(512);
    uint64_t radius_at = file.position();
    file.f32(0);
    file.u32(1);
    // With the 512, the radius and the 1 before them, these six make the nine words the importer
    // steps over after the MDLS header.
    for (float value : {5.0f, 0.0f, 100.0f, 200.0f, 300.0f, 400.0f})
        file.f32(value);

    StringTable table;
    std::vector<MaterialTextures> textures = build_string_table(model, table);
    file.bytes("STRS", 4);
    file.u32(static_cast<uint32_t>(table.bytes.size()));
    file.bytes(table.bytes.data(), table.bytes.size());

    file.bytes("MATS", 4);
    uint64_t mats_size_at = file.position();
    file.u32(0);
    uint32_t mats_size = 0;
    for (size_t i = 0; i < textures.size(); i++) {
        msMaterial *material = msModel_GetMaterialAt(model, static_cast<int>(i));
        float ambient[4], diffuse[4], emissive[4];
        msMaterial_GetAmbient(material, ambient);
        msMaterial_GetDiffuse(material, diffuse);
        msMaterial_GetEmissive(material, emissive);
        // The flag must agree with the two extra words below, because the importer reads them only
        // when bit 0x20 is set; otherwise each later record would be read from the wrong place.
        file.u32(textures[i].has_alpha ? flags_with_alpha : flags_plain);
        file.u32(0x00FFFFFF);
        file.f32(mean_of_three(ambient));
        file.f32(mean_of_three(diffuse));
        file.f32(mean_of_three(emissive));
        file.u32(0);
        file.u32(textures[i].diffuse_offset);
        // Seven words make a record, and the alpha reference adds two more, so a material with
        // alpha counts 36 bytes.
        mats_size += 28;
        if (textures[i].has_alpha) {
            file.u32(0);
            file.u32(textures[i].alpha_offset);
            mats_size += 8;
        }
    }

    file.bytes("PNTS", 4);
    file.u32(0);

    file.bytes("MOD0", 4);
    uint64_t mod0_size_at = file.position();
    file.u32(0);
    uint64_t counts_at = file.position();
    file.u32(0);
    file.u32(0);

    int meshes = msModel_GetMeshCount(model);
    // Summed in a pass of its own because the VTXS size stands before the vertices.
    uint32_t vertices = 0;
    for (int m = 0; m < meshes; m++)
        vertices += static_cast<uint32_t>(msMesh_GetVertexCount(msModel_GetMeshAt(model, m)));
    file.bytes("VTXS", 4);
    file.u32(12 * vertices);
    float radius = 0;
    for (int m = 0; m < meshes; m++) {
        msMesh *mesh = msModel_GetMeshAt(model, m);
        int count = msMesh_GetVertexCount(mesh);
        for (int i = 0; i < count; i++) {
            Vector3 p = position_of(mesh, i);
            write_zyx(file, p);
            // Measured from the origin, not from the middle of the model, so a model placed off
            // centre gets a larger radius.
            float distance = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
            if (distance > radius)
                radius = distance;
        }
    }

    uint32_t triangles = 0, first_vertex = 0;
    for (int m = 0; m < meshes; m++) {
        msMesh *mesh = msModel_GetMeshAt(model, m);
        int material = msMesh_GetMaterialIndex(mesh);
        int count = msMesh_GetTriangleCount(mesh);
        // A mesh without a material (-1) is written with material number 0.
        for (int t = 0; t < count; t++)
            write_triangle(file, mesh, msMesh_GetTriangleAt(mesh, t), material < 0 ? 0 : static_cast<uint32_t>(material),
                           first_vertex);
        triangles += static_cast<uint32_t>(count);
        // Advanced only after the mesh's triangles are written, as they need the offset of its
        // first vertex.
        first_vertex += static_cast<uint32_t>(msMesh_GetVertexCount(mesh));
    }

    // The size covers everything after MDLS's own tag and size, hence the 8 taken off.
    file.patch_u32(mdls_size_at, static_cast<uint32_t>(file.position() - 8));
    file.patch_f32(radius_at, radius);
    file.patch_u32(mats_size_at, mats_size);
    // Covers the two counts (8), the VTXS header (8) and its vertices, and each POLY with its
    // 8-byte header. Three vertices and one triangle give 8 + 8 + 36 + 112 = 164.
    file.patch_u32(mod0_size_at, 8 + 8 + 12 * vertices + (poly_size + 8) * triangles);
    file.patch_u32(counts_at, vertices);
    file.patch_u32(counts_at + 4, triangles);
}

const ExportFormat mod_format = {"SFC Export", "SFC Export", "Starfleet Command MOD Files (*.mod)", "*.mod", nullptr,
                                 write_mod};

}  // namespace

int export_sfc_mod(msModel *model) { return run_export(model, mod_format); }
