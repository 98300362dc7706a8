// A Starfleet Command mod file into the modeller's model: one material and one
// mesh per mod material that polygons use, named after its texture, and the
// polygons as triangles. Every read is bounded by the file: a chunk, count or
// offset that does not fit the data stops the import with what was built.
#include "plugins/sfcreader/mod_import.h"

#include "objects/byte_reader.h"
#include "plugins/shell/plugin_shell.h"

#include <cmath>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const size_t max_materials = 255;
const uint32_t second_texture_flag = 0x20;
const uint32_t max_corners = 4;
const uint32_t max_index = 0xFFFF;  // mesh vertex and normal indices are 16 bits
const size_t corner_size = 28;  // index, normal, u, v, reserved

struct Position {
    float x, y, z;
};

struct ModMaterial {
    float ambient = 0, diffuse = 0, emissive = 0;
    std::string name, diffuse_path, alpha_path;
    int mesh = -1;  // index into the import's meshes once a polygon uses it
};

// The vertex and vertex normal a file vertex became in one mesh. Each file
// vertex chains the entries of the meshes that use it, so the maps grow with
// the corners read rather than with the meshes times the file's vertices.
struct MadeVertex {
    int mesh;
    uint16_t vertex, normal;
    int32_t next;  // the same file vertex's entry in another mesh; -1: none
};

struct Corner {
    uint32_t index;
    float normal[3];
    float u, v;
};

struct ModImport {
    msModel *model;
    std::string folder;
    std::string strings;
    bool has_strings = false;
    std::vector<ModMaterial> materials;
    std::vector<Position> positions;
    std::vector<int32_t> first_made;  // per file vertex; -1: made in no mesh yet
    std::vector<MadeVertex> made;
    std::vector<msMesh *> meshes;
    int fallback_mesh = -1;  // for polygons whose material was never read
};

bool same_tag(const char tag[4], const char *name) { return std::memcmp(tag, name, 4) == 0; }

bool file_exists(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// The folder of the file, with its separator; "" when the path has none.
std::string folder_of(const char *path)
{
    const char *end = path;
    for (const char *c = path; *c; c++)
        if (*c == '\\' || *c == '/')
            end = c + 1;
    return std::string(path, end);
}

// The string at offset in the table: up to its terminator or the table's end;
// empty without a table or past its end.
std::string table_string(const ModImport &import, uint32_t offset)
{
    if (!import.has_strings || offset >= import.strings.size())
        return std::string();
    const char *start = import.strings.data() + offset;
    size_t length = strnlen(start, import.strings.size() - offset);
    return std::string(start, length);
}

// A texture named in the file is a bitmap beside it when one exists, else a pcx.
std::string texture_path(const ModImport &import, const std::string &name)
{
    std::string bitmap = import.folder + name + ".bmp";
    return file_exists(bitmap) ? bitmap : import.folder + name + ".pcx";
}

void read_strings(ModImport &import, ByteReader &in, uint32_t size)
{
    if (size > in.remaining()) {
        in.fail();
        return;
    }
    import.strings.assign(reinterpret_cast<const char *>(in.current()), size);
    import.has_strings = true;
    in.skip(size);
    // Zero bytes pad the table up to the next chunk.
    while (!in.at_end() && *in.current() == 0)
        in.skip(1);
}

void read_materials(ModImport &import, ByteReader &in, uint32_t size)
{
    uint64_t start = in.position();
    while (in.ok() && in.position() - start < size) {
        ModMaterial material;
        uint32_t flags = in.u32();
        in.u32();  // colour
        material.ambient = in.f32();
        material.diffuse = in.f32();
        material.emissive = in.f32();
        in.u32();  // reserved
        uint32_t texture = in.u32();
        uint32_t second_texture = 0;
        if (flags & second_texture_flag) {
            in.u32();
            second_texture = in.u32();
        }
        if (!in.ok() || import.materials.size() >= max_materials)
            continue;
        material.name = table_string(import, texture);
        material.diffuse_path = texture_path(import, material.name);
        if (flags & second_texture_flag)
            material.alpha_path = texture_path(import, table_string(import, second_texture));
        import.materials.push_back(material);
    }
}

void read_vertices(ModImport &import, ByteReader &in, uint64_t count)
{
    if (count > in.remaining() / 12) {
        in.fail();
        return;
    }
    import.positions.resize(static_cast<size_t>(count));
    import.first_made.assign(static_cast<size_t>(count), -1);
    for (Position &p : import.positions) {
        p.z = in.f32();
        p.y = in.f32();
        p.x = in.f32();
    }
}

int add_mesh(ModImport &import, const std::string &name, int material_index)
{
    msMesh *mesh = msModel_GetMeshAt(import.model, msModel_AddMesh(import.model));
    msMesh_SetName(mesh, name.c_str());
    msMesh_SetMaterialIndex(mesh, material_index);
    import.meshes.push_back(mesh);
    return static_cast<int>(import.meshes.size() - 1);
}

// The mesh of material m, made with its modeller material on first use; a
// material number past those read goes to one mesh without material.
int mesh_for(ModImport &import, uint32_t m)
{
    if (m >= import.materials.size()) {
        if (import.fallback_mesh < 0)
            import.fallback_mesh = add_mesh(import, "", -1);
        return import.fallback_mesh;
    }
    ModMaterial &material = import.materials[m];
    if (material.mesh < 0) {
        msMaterial *made = msModel_GetMaterialAt(import.model, msModel_AddMaterial(import.model));
        msMaterial_SetName(made, material.name.c_str());
        const float ambient[4] = {material.ambient, material.ambient, material.ambient, material.ambient};
        const float diffuse[4] = {material.diffuse, material.diffuse, material.diffuse, material.diffuse};
        const float emissive[4] = {material.emissive, material.emissive, material.emissive, material.emissive};
        msMaterial_SetAmbient(made, ambient);
        msMaterial_SetDiffuse(made, diffuse);
        msMaterial_SetEmissive(made, emissive);
        msMaterial_SetDiffuseTexture(made, material.diffuse_path.c_str());
        msMaterial_SetAlphaTexture(made, material.alpha_path.c_str());
        material.mesh = add_mesh(import, material.name,
                                 msModel_FindMaterialByName(import.model, material.name.c_str()));
    }
    return material.mesh;
}

// The mesh's vertex and vertex normal for a corner, made on the first corner
// with that vertex number in that mesh; false when the mesh is full.
bool corner_vertex(ModImport &import, int mesh_number, const Corner &corner, uint16_t &vertex, uint16_t &normal)
{
    int32_t &first = import.first_made[corner.index];
    for (int32_t e = first; e >= 0; e = import.made[static_cast<size_t>(e)].next) {
        const MadeVertex &entry = import.made[static_cast<size_t>(e)];
        if (entry.mesh == mesh_number) {
            vertex = entry.vertex;
            normal = entry.normal;
            return true;
        }
    }
    msMesh *mesh = import.meshes[static_cast<size_t>(mesh_number)];
    int v = msMesh_AddVertex(mesh), n = msMesh_AddVertexNormal(mesh);
    if (v < 0 || n < 0 || static_cast<uint32_t>(v) > max_index || static_cast<uint32_t>(n) > max_index)
        return false;
    msVertex *made = msMesh_GetVertexAt(mesh, v);
    const Position &p = import.positions[corner.index];
    const float position[3] = {p.x, p.y, p.z};
    const float uv[2] = {corner.u, corner.v};
    msVertex_SetVertex(made, position);
    msMesh_SetVertexNormalAt(mesh, n, corner.normal);
    msVertex_SetTexCoords(made, uv);
    msVertex_SetBoneIndex(made, -1);
    vertex = static_cast<uint16_t>(v);
    normal = static_cast<uint16_t>(n);
    import.made.push_back({mesh_number, vertex, normal, first});
    first = static_cast<int32_t>(import.made.size() - 1);
    return true;
}

void add_triangle(msMesh *mesh, const uint16_t vertices[4], const uint16_t normals[4], int a, int b, int c)
{
    msTriangle *triangle = msMesh_GetTriangleAt(mesh, msMesh_AddTriangle(mesh));
    const uint16_t vertex_indices[3] = {vertices[a], vertices[b], vertices[c]};
    const uint16_t normal_indices[3] = {normals[a], normals[b], normals[c]};
    msTriangle_SetVertexIndices(triangle, vertex_indices);
    msTriangle_SetNormalIndices(triangle, normal_indices);
    msTriangle_SetSmoothingGroup(triangle, 1);
}

void read_polygon(ModImport &import, ByteReader &in, uint64_t vertex_count)
{
    uint32_t n = in.u32();
    uint32_t m = in.u32();
    if (!in.ok())
        return;
    int mesh = mesh_for(import, m);
    msMesh *target = import.meshes[static_cast<size_t>(mesh)];
    in.skip(12);  // the face normal
    if (n > max_corners) {
        in.skip(static_cast<uint64_t>(n) * corner_size);
        return;
    }
    Corner corners[max_corners];
    bool dropped = false;
    for (uint32_t c = 0; c < n; c++) {
        Corner &corner = corners[c];
        corner.index = in.u32();
        float z = in.f32(), y = in.f32(), x = in.f32();
        float length = std::sqrt(x * x + y * y + z * z);
        if (length != 0) {
            x /= length;
            y /= length;
            z /= length;
        }
        corner.normal[0] = x;
        corner.normal[1] = y;
        corner.normal[2] = z;
        corner.u = in.f32();
        corner.v = 1 - in.f32();
        in.u32();  // reserved
        if (corner.index >= vertex_count || corner.index >= import.positions.size())
            dropped = true;
    }
    if (!in.ok() || dropped || !target)
        return;
    // The corners of a kept polygon make their vertices whatever their count;
    // only three or four of them make triangles.
    uint16_t vertices[max_corners], normals[max_corners];
    for (uint32_t c = 0; c < n; c++)
        if (!corner_vertex(import, mesh, corners[c], vertices[c], normals[c]))
            return;
    if (n >= 3)
        add_triangle(target, vertices, normals, 0, 1, 2);
    if (n == 4)
        add_triangle(target, vertices, normals, 2, 3, 0);
}

}  // namespace

void read_sfc_mod(msModel *model, const unsigned char *data, size_t size, const char *path)
{
    ModImport import;
    import.model = model;
    import.folder = folder_of(path);
    ByteReader in(data, size);
    // V and T come from MOD0; until then there are no vertices and no end.
    int64_t vertex_count = -1, polygon_count = -1, polygons_read = 0;
    bool vertices_read = false;
    while (in.ok() && in.position() + 1 < size && (polygon_count < 0 || polygons_read < polygon_count)) {
        char tag[4];
        in.bytes(tag, 4);
        uint32_t chunk_size = in.u32();
        if (!in.ok())
            break;
        if (same_tag(tag, "MDLS")) {
            for (int i = 0; i < 9; i++)
                in.u32();  // version, radius and further words: none needed here
        } else if (same_tag(tag, "MOD0") && vertex_count < 0) {
            vertex_count = in.u32();
            polygon_count = in.u32();
        } else if (same_tag(tag, "STRS") && !vertices_read) {
            read_strings(import, in, chunk_size);
        } else if (same_tag(tag, "MATS")) {
            read_materials(import, in, chunk_size);
        } else if (same_tag(tag, "VTXS") && !vertices_read && vertex_count >= 0) {
            read_vertices(import, in, static_cast<uint64_t>(vertex_count));
            vertices_read = true;
        } else if (same_tag(tag, "POLY") && polygon_count >= 0 && polygons_read < polygon_count) {
            read_polygon(import, in, static_cast<uint64_t>(vertex_count));
            polygons_read++;
        } else {
            in.skip(chunk_size);
        }
    }
}

int import_sfc_mod(msModel *model) { return run_import(model, read_sfc_mod); }
