// The model as a NetImmerse 3.1 nif file: a 128-byte text header, then blocks,
// each its type name as a counted string, its id and its body. The exporter
// writes a fixed scene (two plain nodes with their properties and a "Scene
// Root") and seven blocks per mesh under it.
#include "plugins/nifwriter/nif_export.h"

#include "plugins/shell/plugin_shell.h"

#include <cstring>
#include <string>
#include <vector>

// Links between blocks are not read from this counter but worked out beforehand, so they hold only
// while the blocks are written in the fixed order of write_nif and write_mesh_blocks.
int nif_block_counter = 0;

namespace {

// These sizes include the terminating zero, so a name keeps at most 31 characters and a texture
// path 255.
const int mesh_name_capacity = 32;
const int material_name_capacity = 32;
const int texture_path_capacity = 256;
// Must equal the number of blocks write_mesh_blocks writes, as the ids of later meshes are counted
// from it.
const int blocks_per_mesh = 7;
// Ids 0 to 6 go to the "Top Level Object" sentinel and the six fixed blocks that write_nif puts
// before the meshes.
const int first_mesh_block = 7;

// Four lines: the format and version, then its owner's address, copyright and
// rights lines (47, 23 and 19 characters); readers compare the first alone.
const char nif_header[] =
    "NetImmerse File Format, Version 3.1\n"
    "Numerical Design Limited, Chapel Hill, NC 27514\n"
    "Copyright (c) 1996-2000\n"
    "All Rights Reserved\n";
static_assert(sizeof nif_header - 1 == 128, "the header is 128 bytes");

// Bounding sphere written for every mesh, as the bits of its floats.
const uint32_t bound_centre_z_bits = 0x417B5B8C;  // 15.70985
const uint32_t bound_radius_bits = 0x42055A41;    // 33.33814

const uint16_t node_flags = 12;
const uint16_t tri_shape_flags = 4;

// A mesh's texture file name as the nif keeps it: without its folder and, when
// longer than 12 characters, its first 8 followed by its extension's first 4
// characters from the last "." (its first 12 when it has no ".").
std::string nif_short_texture_name(const char *path)
{
    // A slash is looked for only when the path has no backslash.
    const char *name = std::strrchr(path, '\\');
    if (!name)
        name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    std::string short_name = name;
    if (short_name.size() <= 12)
        return short_name;
    size_t dot = short_name.rfind('.');
    if (dot == std::string::npos)
        return short_name.substr(0, 12);
    // "longtexturename.tga" becomes "longtext.tga". An extension shorter than 4 characters is
    // taken as it is.
    return short_name.substr(0, 8) + short_name.substr(dot, 4);
}

void nif_write_block_header(ExportFile &file, const char *type)
{
    file.str32(type);
    // The two sentinels have no id in the file but still use one up: "Top Level Object" takes 0,
    // so the first node is block 1.
    bool sentinel = std::strcmp(type, "Top Level Object") == 0 || std::strcmp(type, "End Of File") == 0;
    if (!sentinel)
        file.u32(static_cast<uint32_t>(nif_block_counter));
    nif_block_counter++;
}

void write_id_list(ExportFile &file, const std::vector<uint32_t> &ids)
{
    // The count comes first, so an empty list is written as a single 0.
    file.u32(static_cast<uint32_t>(ids.size()));
    for (uint32_t id : ids)
        file.u32(id);
}

// The object part shared by "NiNode" and "NiTriShape".
void write_object(ExportFile &file, const char *name, uint16_t flags, const std::vector<uint32_t> &properties)
{
    static const float placement[16] = {0, 0, 0,            // translation
                                        1, 0, 0, 0, 1, 0, 0, 0, 1,  // rotation, row by row
                                        1,                  // scale
                                        0, 0, 0};           // velocity
    file.str32(name);
    file.u32(0);
    file.u32(0);
    file.u16(flags);
    for (float value : placement)
        file.f32(value);
    write_id_list(file, properties);
    file.u32(0);
}

void nif_write_node(ExportFile &file, const char *name, const std::vector<uint32_t> &properties,
                    const std::vector<uint32_t> &children)
{
    nif_write_block_header(file, "NiNode");
    write_object(file, name, node_flags, properties);
    write_id_list(file, children);
    file.u32(0);  // no effects
}

// The common start of the Z buffer, texture mode and texture properties. The caller writes
// whatever follows the flags, straight after this.
void write_property_head(ExportFile &file, const char *type, uint16_t flags)
{
    nif_write_block_header(file, type);
    file.u32(0);
    file.u32(0);
    file.u32(0);
    file.u16(flags);
}

void nif_write_zbuffer_property(ExportFile &file) { write_property_head(file, "NiZBufferProperty", 3); }

void nif_write_texture_mode_property(ExportFile &file, uint16_t flags, uint32_t value)
{
    write_property_head(file, "NiTextureModeProperty", flags);
    file.u32(value);
}

void nif_write_vertex_colour_property(ExportFile &file)
{
    nif_write_block_header(file, "NiVertexColorProperty");
    for (int i = 0; i < 4; i++)
        file.u32(0);
    file.u16(0);
    file.u32(1);
}

// Takes the id of an "NiImage" block, which may come later in the file, as it does in
// write_mesh_blocks.
void nif_write_texture_property(ExportFile &file, uint32_t image)
{
    write_property_head(file, "NiTextureProperty", 0);
    file.u32(image);
}

void nif_write_image(ExportFile &file, const std::string &file_name)
{
    nif_write_block_header(file, "NiImage");
    file.u8(1);  // an external file
    file.str32(file_name.c_str());
    file.u32(7);
    file.f32(128.5f);
}

void nif_write_material_property(ExportFile &file, msMaterial *material)
{
    char name[material_name_capacity] = "";
    float ambient[4] = {0, 0, 0, 0}, diffuse[4] = {1, 1, 1, 1};
    float glossiness = 0, alpha = 1;
    // A mesh without a material still gets this block, with an empty name, black ambient, white
    // diffuse and alpha 1. Leaving it out would shift the ids of all later blocks.
    if (material) {
        msMaterial_GetName(material, name, sizeof name);
        msMaterial_GetAmbient(material, ambient);
        msMaterial_GetDiffuse(material, diffuse);
        glossiness = msMaterial_GetShininess(material);
        alpha = msMaterial_GetTransparency(material);
    }
    nif_write_block_header(file, "NiMaterialProperty");
    file.str32(name);
    file.u32(0);
    file.u32(0);
    file.u16(1);
    // The getters fill four floats, but only the first three of each colour are written; alpha
    // comes from the material's transparency value.
    for (int i = 0; i < 3; i++)
        file.f32(ambient[i]);
    for (int i = 0; i < 3; i++)
        file.f32(diffuse[i]);
    for (int i = 0; i < 6; i++)
        file.f32(0);  // specular and emissive
    file.f32(glossiness);
    file.f32(alpha);
}

// Exchanges y and z, so (1, 2, 3) is written as 1, 3, 2. Exchanging two axes mirrors the shape,
// and the reversed corner order in nif_write_tri_shape_data makes up for it. The two must be
// changed together.
void write_swapped(ExportFile &file, const float xyz[3])
{
    file.f32(xyz[0]);
    file.f32(xyz[2]);
    file.f32(xyz[1]);
}

void nif_write_tri_shape_data(ExportFile &file, msMesh *mesh, uint32_t k)
{
    nif_write_block_header(file, "NiTriShapeData");
    // Both counts are written as 16-bit numbers while the loops run over the full counts, so the
    // block is consistent only up to 65535 of each.
    int vertices = msMesh_GetVertexCount(mesh), triangles = msMesh_GetTriangleCount(mesh);
    file.u16(static_cast<uint16_t>(vertices));
    file.u32(11 + k);  // vertices present
    for (int i = 0; i < vertices; i++) {
        float position[3];
        msVertex_GetVertex(msMesh_GetVertexAt(mesh, i), position);
        write_swapped(file, position);
    }

    // A vertex's normal is that of the first triangle corner that uses it.
    std::vector<int> first_normal(static_cast<size_t>(vertices), -1);
    // -1 marks a vertex that has no normal yet. With triangles (0, 1, 2) and (2, 1, 3), vertices 1
    // and 2 keep their normals from the first and only vertex 3 takes one from the second. Corners
    // beyond the vertex list are passed over.
    for (int t = 0; t < triangles; t++) {
        uint16_t corners[3], normals[3];
        msTriangle *triangle = msMesh_GetTriangleAt(mesh, t);
        msTriangle_GetVertexIndices(triangle, corners);
        msTriangle_GetNormalIndices(triangle, normals);
        for (int c = 0; c < 3; c++)
            if (corners[c] < vertices && first_normal[corners[c]] < 0)
                first_normal[corners[c]] = normals[c];
    }
    file.u32(33 + k);  // normals present
    for (int i = 0; i < vertices; i++) {
        // A vertex that no triangle uses gets a zero normal, so that there is still one normal for
        // each vertex.
        float normal[3] = {0, 0, 0};
        if (first_normal[static_cast<size_t>(i)] >= 0)
            msMesh_GetVertexNormalAt(mesh, first_normal[static_cast<size_t>(i)], normal);
        write_swapped(file, normal);
    }

    file.u32(0);
    file.u32(0);
    file.u32(bound_centre_z_bits);
    file.u32(bound_radius_bits);
    file.u32(0);   // no vertex colours
    file.u16(1);   // one set of texture co-ordinates
    file.u32(55 + k);
    for (int i = 0; i < vertices; i++) {
        float uv[2];
        msVertex_GetTexCoords(msMesh_GetVertexAt(mesh, i), uv);
        file.f32(uv[0]);
        file.f32(uv[1]);
    }
    file.u16(static_cast<uint16_t>(triangles));
    // The number of corner indices that follow: 4 triangles give 12.
    file.u32(3 * static_cast<uint32_t>(triangles));
    for (int t = 0; t < triangles; t++) {
        uint16_t corners[3];
        msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, t), corners);
        // Corners 0, 1, 2 go out as 2, 1, 0, which keeps the faces turned the same way after the
        // exchange in write_swapped.
        file.u16(corners[2]);
        file.u16(corners[1]);
        file.u16(corners[0]);
    }
    file.u16(0);  // no match groups
}

void nif_write_tri_shape(ExportFile &file, const char *name, uint32_t base)
{
    nif_write_block_header(file, "NiTriShape");
    // The shape itself is base + 1. Its properties are the texture mode (+ 2), the texture (+ 3)
    // and the material (+ 5); the image at + 4 is reached through the texture property, and + 6
    // below is the shape data.
    write_object(file, name, tri_shape_flags, {base + 2, base + 3, base + 5});
    file.u32(base + 6);
}

void write_mesh_blocks(ExportFile &file, msModel *model, msMesh *mesh, uint32_t k)
{
    // The mesh with k = 1 has base 14 and takes the ids 14 to 20.
    uint32_t base = first_mesh_block + blocks_per_mesh * k;
    char name[mesh_name_capacity];
    msMesh_GetName(mesh, name, sizeof name);
    // Null when the mesh's index names no material. The texture path then stays empty and the
    // material block gets its defaults.
    msMaterial *material = msModel_GetMaterialAt(model, msMesh_GetMaterialIndex(mesh));
    char texture[texture_path_capacity] = "";
    msMaterial_GetDiffuseTexture(material, texture, sizeof texture);

    // Each of these seven calls writes one block, so their order gives the ids base to base + 6.
    // Moving, adding or dropping a call would make the links name the wrong blocks.
    nif_write_node(file, name, {}, {base + 1});
    nif_write_tri_shape(file, name, base);
    nif_write_texture_mode_property(file, 0x03D2, 0xFFFE0000);
    nif_write_texture_property(file, base + 4);
    nif_write_image(file, material ? nif_short_texture_name(texture) : std::string());
    nif_write_material_property(file, material);
    nif_write_tri_shape_data(file, mesh, k);
}

void write_nif(ExportFile &file, msModel *model)
{
    // Without this a second export would go on from the last one's ids, and the links, which
    // assume a start at 0, would not match.
    nif_block_counter = 0;
    // The string's terminating zero is left out, which leaves the 128 bytes.
    file.bytes(nif_header, sizeof nif_header - 1);
    nif_write_block_header(file, "Top Level Object");
    // The ids here are literal. This node is block 1, with property 2 and child 3; node 3 has
    // properties 4 and 5 and child 6, the "Scene Root".
    nif_write_node(file, "", {2}, {3});
    nif_write_zbuffer_property(file);
    nif_write_node(file, "", {4, 5}, {6});
    nif_write_texture_mode_property(file, 0x00C2, 0xFFB50000);
    nif_write_vertex_colour_property(file);
    int meshes = msModel_GetMeshCount(model);
    // The root lists its children before they are written, so their ids are computed: two meshes
    // give 7 and 14.
    std::vector<uint32_t> children;
    for (int k = 0; k < meshes; k++)
        children.push_back(static_cast<uint32_t>(first_mesh_block + blocks_per_mesh * k));
    nif_write_node(file, "Scene Root", {}, children);
    for (int k = 0; k < meshes; k++)
        write_mesh_blocks(file, model, msModel_GetMeshAt(model, k), static_cast<uint32_t>(k));
    nif_write_block_header(file, "End Of File");
}

bool nif_counts_fit(msModel *model) { return counts_fit_u16(model, 0); }

const ExportFormat nif_format = {"Bridge Commander NIF Export", "Export Bridge Commander NIF",
                                 "Bridge Commander NIF Files (*.nif)", "*.nif", nif_counts_fit, write_nif};

}  // namespace

int export_nif(msModel *model) { return run_export(model, nif_format); }
