// Homeworld objects (extensions geo and peo). Little-endian; offsets count from
// the start of the file.
//   "RMF99ba" and one byte; a header of 15 i32: the 6th the material count (at
//     most 999), the 8th the material offset, the 9th the polygon object count.
//   material (32 bytes): u32 ambient at 4, u32 diffuse at 8 (red in the low
//     byte, then green, then blue), i32 offset of a zero-terminated texture name
//     at 20; the texture is a lif picture of that name.
//   polygon object (112 bytes, one after another from the end of the header):
//     i32 vertex count at 8, i32 polygon count at 20, i32 vertex offset at 24,
//     i32 polygon offset at 32.
//   vertex (16 bytes): f32 x, y, z, 4 bytes not used.
//   polygon (40 bytes): 4 not used, 3 x u16 corner (from the polygon object's
//     first vertex), u16 material, 3 x (f32 u, f32 v), u16 flags (1: two-sided),
//     2 not used.
#include "objects/object3d.h"

#include "core/engine.h"
#include "core/file_cache.h"
#include "core/text.h"
#include "core/trace.h"
#include "objects/byte_reader.h"
#include "objects/model_reading.h"
#include "objects/texture.h"
#include "objects/texture_files.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

const int header_end = 8 + 60;
const int max_geo_materials = 999;
const int material_size = 32;
const int object_size = 112;
const int vertex_size = 16;
const int polygon_size = 40;
const int max_texture_name = 500;  // leaves room for ".lif" in a 512-character name

struct GeoMaterial {
    Texture *texture = nullptr;
    ColourRGB ambient, diffuse;
};

ColourRGB unpack(uint32_t packed)
{
    ColourRGB colour;
    colour.red = packed & 0xFF;
    colour.green = (packed >> 8) & 0xFF;
    colour.blue = (packed >> 16) & 0xFF;
    return colour;
}

// Moves to a table of count records; one that does not lie wholly inside the
// file is the format's end-of-file error.
void seek_table(ByteReader &in, int64_t offset, int64_t count, int record_size)
{
    if (offset < 0 || count < 0 || offset + count * record_size > static_cast<int64_t>(in.size()) ||
        !in.seek(static_cast<uint64_t>(offset)))
        fatal_error("End of file unexpectedly reached");
}

std::vector<GeoMaterial> read_materials(ByteReader &in, int32_t count, int32_t offset, const char *path)
{
    std::vector<GeoMaterial> materials;
    if (offset == 0)
        return materials;
    seek_table(in, offset, count, material_size);
    for (int32_t m = 0; m < count; m++) {
        size_t start = in.position();
        in.skip(4);
        GeoMaterial material;
        material.ambient = unpack(in.u32());
        material.diffuse = unpack(in.u32());
        in.skip(8);
        int32_t name_offset = in.i32();
        in.seek(start + material_size);

        ByteReader name_reader = in.from(static_cast<uint64_t>(static_cast<int64_t>(name_offset)));
        char name[max_texture_name + 1];
        if (name_offset < 0 || !name_reader.ok())
            fatal_error("End of file unexpectedly reached");
        if (!name_reader.terminated_text(name, sizeof name, sizeof name))
            model_fatal("Broken homeworld object: material %d has no texture name of at most %d characters", m,
                        max_texture_name);
        std::string tried = std::string(name) + ".lif";
        char resolved[512];
        copy_text(resolved, resolve_texture_file(tried.c_str(), path, false), sizeof resolved);
        if (std::strcmp(resolved, "default") == 0)
            tracef("--> Completely failed on %s\n", tried.c_str());
        material.texture = get_texture(resolved);
        materials.push_back(material);
    }
    return materials;
}

}  // namespace

void Object3D::load_geo(const char *path)
{
    CachedFile *file = open_model_file(path, "Object file not found");
    ByteReader in(file->data, static_cast<size_t>(file->size));
    char magic[8];
    in.bytes(magic, 8);
    if (std::memcmp(magic, "RMF99ba", 7) != 0)
        fatal_error("Magic string broken");
    int32_t header[15];
    for (int32_t &value : header)
        value = in.i32();
    if (!in.ok())
        fatal_error("End of file unexpectedly reached");
    int32_t material_count = header[5], material_offset = header[7], object_count = header[8];
    if (material_count > max_geo_materials)
        fatal_error("Too many materials in homeworld object");
    if (material_count < 0 || object_count < 0)
        model_fatal("Broken homeworld object: %d materials, %d polygon objects", material_count, object_count);

    std::vector<GeoMaterial> materials = read_materials(in, material_count, material_offset, path);
    Texture *fallback = nullptr;
    bool reported = false;

    seek_table(in, header_end, object_count, object_size);
    int vertex_total = 0, polygon_total = 0;
    for (int32_t k = 0; k < object_count; k++) {
        int64_t object_at = header_end + static_cast<int64_t>(k) * object_size;
        in.seek(static_cast<uint64_t>(object_at + 8));
        int32_t object_vertices = in.i32();
        in.seek(static_cast<uint64_t>(object_at + 20));
        int32_t object_polygons = in.i32(), vertex_offset = in.i32();
        in.skip(4);
        int32_t polygon_offset = in.i32();

        int first = vertex_total;
        seek_table(in, vertex_offset, object_vertices, vertex_size);
        for (int32_t i = 0; i < object_vertices; i++) {
            if (vertex_total + 1 > max_object_vertices - 1)
                fatal_error("Too many vertices in homeworld object");
            float x = in.f32(), y = in.f32(), z = in.f32();
            in.skip(4);
            vertices[vertex_total] = new Vertex3D;
            vertices[vertex_total++]->set(x, y, z);
        }

        seek_table(in, polygon_offset, object_polygons, polygon_size);
        for (int32_t p = 0; p < object_polygons; p++) {
            if (polygon_total + 1 > max_object_polygons - 1)
                fatal_error("Too many polygons in homeworld object");
            in.skip(4);
            Polygon3D polygon;
            for (int c = 0; c < 3; c++) {
                uint16_t corner = in.u16();
                if (corner >= object_vertices)
                    model_fatal("Broken homeworld object: a polygon names vertex %u of %d", corner, object_vertices);
                polygon.corners[c] = vertices[first + corner];
            }
            uint16_t material = in.u16();
            for (int c = 0; c < 3; c++) {
                polygon.u[c] = in.f32();
                polygon.v[c] = in.f32();
            }
            polygon.two_sided = in.u16() == 1;
            in.skip(2);
            if (material < materials.size()) {
                polygon.texture = materials[material].texture;
                polygon.ambient = materials[material].ambient;
                polygon.diffuse = materials[material].diffuse;
            } else {
                // Files whose polygons name no material read are drawn, not refused.
                if (!reported)
                    tracef("Homeworld object: a polygon names material %u of %zu; it gets the default texture\n",
                           material, materials.size());
                reported = true;
                if (!fallback)
                    fallback = get_texture("default");
                polygon.texture = fallback;
            }
            polygons[polygon_total++] = new Polygon3D(polygon);
        }
    }
    cfile_close(file);
}
