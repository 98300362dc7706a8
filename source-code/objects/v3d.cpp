// The engine's own model format: one Object3D as the engine holds it.
//   "v3d", u16 version (1 to 4; 4 written), u16 and u32 reserved, u32 polygons P,
//   u32 vertices V, u16 name length (at most 60) and the name, V x (f32 x, y, z),
//   P polygon records, then the trailer "12345". Little-endian throughout.
// Polygon record: u16 length and texture name; version 4: u16 length and second
// texture name; versions 3 and 4: ambient and diffuse red, green, blue bytes;
// u16 flags (bit 0 two-sided); u32 corners C (3 to 20); C x (u32 vertex, f32 u, f32 v).
#include "objects/object3d.h"

#include "core/engine.h"
#include "core/file_cache.h"
#include "graphics/prompts.h"
#include "core/text.h"
#include "core/trace.h"
#include "objects/byte_reader.h"
#include "objects/model_io.h"
#include "objects/texture.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

const int max_v3d_name = 60;
const int max_v3d_texture_name = 512;

// Reads one u16-counted texture name; a name longer than the format allows is
// broken content.
bool read_texture_name(ByteReader &in, char (&name)[max_v3d_texture_name + 1])
{
    uint16_t length = in.u16();
    if (!in.ok())
        return false;
    if (length > max_v3d_texture_name)
        fatal_error("Polygon texture identifier too long");
    return in.text(name, sizeof name, length);
}

// A u16-counted name, cut to what the reader accepts.
void write_name(ModelFileWriter &out, const char *text, size_t limit)
{
    size_t length = std::strlen(text);
    if (length > limit)
        length = limit;
    out.u16(static_cast<uint16_t>(length));
    out.bytes(text, length);
}

bool has_extension_dot(const std::string &path)
{
    size_t n = path.size();
    return path[n - 4] == '.' || (n >= 5 && path[n - 5] == '.');
}

bool extension_is(const std::string &path, const char *extension)
{
    size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string own = path.substr(dot + 1);
    if (own.size() != std::strlen(extension))
        return false;
    for (size_t i = 0; i < own.size(); i++)
        if (std::tolower(static_cast<unsigned char>(own[i])) != extension[i])
            return false;
    return true;
}

}  // namespace

void Object3D::load_v3d(const char *path)
{
    CachedFile *file = cfile_open(path);
    if (!file) {
        std::string message = std::string("Object file not found: ") + path;
        fatal_error(message.c_str());
    }
    ByteReader in(file->data, static_cast<size_t>(file->size));
    auto refuse = [&](const char *message) {
        cfile_close(file);
        prompt_number(message);
    };

    char magic[3];
    in.bytes(magic, 3);
    if (!in.ok() || std::memcmp(magic, "v3d", 3) != 0)
        return refuse(".v3d file magic string is not there");
    uint16_t version = in.u16();
    if (version < 1 || version > 4)
        return refuse("Unrecognised .v3d file version");
    in.u16();
    in.u32();
    uint32_t polygon_total = in.u32();
    uint32_t vertex_total = in.u32();
    if (polygon_total >= static_cast<uint32_t>(max_object_polygons))
        return refuse("Too many polygons");
    if (vertex_total >= static_cast<uint32_t>(max_object_vertices))
        return refuse("Too many vertices");
    uint16_t name_length = in.u16();
    if (name_length > max_v3d_name)
        return refuse("Object identifier too long: this is weird");
    char object_name[max_v3d_name + 1];
    in.text(object_name, sizeof object_name, name_length);
    if (in.ok() && std::strlen(object_name) >= 2)
        set_name(object_name);

    // What a truncated file holds up to its end is kept; nothing after it.
    uint32_t vertices_read = 0;
    for (; vertices_read < vertex_total; vertices_read++) {
        float x = in.f32(), y = in.f32(), z = in.f32();
        if (!in.ok())
            break;
        Vertex3D *vertex = new Vertex3D;
        vertex->set(x, y, z);
        vertices[vertices_read] = vertex;
    }

    char texture_name[max_v3d_texture_name + 1];
    for (uint32_t p = 0; in.ok() && p < polygon_total; p++) {
        if (!read_texture_name(in, texture_name))
            break;
        Texture *texture = get_texture(texture_name);
        Texture *second = nullptr;
        if (version == 4) {
            if (!read_texture_name(in, texture_name))
                break;
            if (texture_name[0])
                second = get_texture(texture_name);
        }
        Polygon3D polygon;
        polygon.texture = texture;
        polygon.second_texture = second;
        if (version >= 3) {
            polygon.ambient.red = in.u8();
            polygon.ambient.green = in.u8();
            polygon.ambient.blue = in.u8();
            polygon.diffuse.red = in.u8();
            polygon.diffuse.green = in.u8();
            polygon.diffuse.blue = in.u8();
        }
        polygon.two_sided = in.u16() & 1;
        uint32_t corners = in.u32();
        if (!in.ok())
            break;
        if (corners < 3 || corners > static_cast<uint32_t>(max_polygon_corners)) {
            char message[160];
            std::snprintf(message, sizeof message, "Broken .v3d file: polygon %u has %u corners (3 to 20 allowed)", p,
                          corners);
            fatal_error(message);
        }
        for (uint32_t c = 0; c < corners; c++) {
            uint32_t index = in.u32();
            float u = in.f32(), v = in.f32();
            if (!in.ok())
                break;
            if (index >= vertex_total) {
                char message[160];
                std::snprintf(message, sizeof message,
                              "Broken .v3d file: polygon %u names vertex %u of %u", p, index, vertex_total);
                fatal_error(message);
            }
            polygon.corners[c] = vertices[index];
            polygon.u[c] = u;
            polygon.v[c] = v;
        }
        if (!in.ok() || !polygon.corners[corners - 1])
            break;
        polygons[p] = new Polygon3D(polygon);
    }

    char trailer[5];
    in.bytes(trailer, 5);
    if (!in.ok() || std::memcmp(trailer, "12345", 5) != 0)
        trace("v3d file was not intact\n");
    cfile_close(file);
}

int Object3D::save_v3d(const char *path)
{
    ModelFileWriter out(path);

    int polygon_total = polygon_count();
    int vertex_total = vertex_count();

    // Corners are written as indices into the vertex table. A corner whose
    // vertex is not in the table gets a place after it, so the file reads back.
    std::unordered_map<const Vertex3D *, uint32_t> index_of;
    index_of.reserve(static_cast<size_t>(vertex_total));
    std::vector<const Vertex3D *> written(vertices, vertices + vertex_total);
    for (int i = 0; i < vertex_total; i++)
        index_of.emplace(vertices[i], static_cast<uint32_t>(i));
    for (int p = 0; p < polygon_total; p++)
        for (int c = 0; c < polygons[p]->corner_count(); c++)
            if (index_of.emplace(polygons[p]->corners[c], static_cast<uint32_t>(written.size())).second)
                written.push_back(polygons[p]->corners[c]);

    out.bytes("v3d", 3);
    out.u16(4);
    out.u16(0);
    out.u32(0);
    out.u32(static_cast<uint32_t>(polygon_total));
    out.u32(static_cast<uint32_t>(written.size()));
    write_name(out, get_name() ? get_name() : "", max_v3d_name);
    for (const Vertex3D *vertex : written) {
        out.f32(vertex->x);
        out.f32(vertex->y);
        out.f32(vertex->z);
    }
    for (int p = 0; p < polygon_total; p++) {
        const Polygon3D &polygon = *polygons[p];
        write_name(out, polygon.texture ? polygon.texture->get_key() : "default", max_v3d_texture_name);
        write_name(out, polygon.second_texture ? polygon.second_texture->get_key() : "", max_v3d_texture_name);
        const uint8_t colours[6] = {polygon.ambient.red, polygon.ambient.green, polygon.ambient.blue,
                                    polygon.diffuse.red, polygon.diffuse.green, polygon.diffuse.blue};
        out.bytes(colours, 6);
        out.u16(polygon.two_sided ? 1 : 0);
        int corners = polygon.corner_count();
        out.u32(static_cast<uint32_t>(corners));
        for (int c = 0; c < corners; c++) {
            out.u32(index_of[polygon.corners[c]]);
            out.f32(polygon.u[c]);
            out.f32(polygon.v[c]);
        }
    }
    out.bytes("12345", 5);
    return out.finish();
}

int Object3D::save_as(const char *given, bool *written)
{
    bool ignored;
    bool &done = written ? *written : ignored;
    done = false;
    std::string path(given ? given : "");
    if (path.size() < 4) {
        prompt_number("Invalid filename");
        return 0;
    }
    if (!has_extension_dot(path))
        path += ".v3d";
    // A writer that cannot write ends the program; one that returns has written
    // its file, unless it refused with its own message.
    if (extension_is(path, "v3d")) {
        int result = save_v3d(path.c_str());
        done = true;
        return result;
    }
    if (extension_is(path, "sod")) {
        prompt_number("Can't save SOD files. Can only lock-in edited hierachy to an opened SOD. Read the manual :)");
        return 0;
    }
    if (extension_is(path, "mod")) {
        prompt_number("Can't save SFC files. Can only lock-in edited hardpoints to an opened MOD. Read the manual :)");
        return 0;
    }
    if (extension_is(path, "obj")) {
        int result = save_obj(path.c_str());
        done = true;
        return result;
    }
    if (extension_is(path, "ms3d")) {
        int result = save_ms3d(path.c_str());
        done = result == 0;
        return result < 0 ? 0 : result;
    }
    prompt_number("Object format not understood");
    return 0;
}
