// Quake III model files (md3): "IDP3", i32 version 15, char[64] name, i32 flags,
// frames, tags, surfaces, skins, then the frame, tag and surface offsets. Each
// surface: "IDP3", char[64] name, i32 flags, frames, shaders, vertices,
// triangles, then the triangle, shader, texture co-ordinate, vertex and end
// offsets from the surface's start. Shaders are char[64] name and i32 each,
// triangles 3 x i32, texture co-ordinates f32 s, t, and the first frame's
// vertices i16 x, y, z and an i16 normal.
#include "objects/object3d.h"

#include "core/engine.h"
#include "core/file_cache.h"
#include "core/text.h"
#include "objects/byte_reader.h"
#include "objects/model_io.h"
#include "objects/texture.h"

#include <cstring>
#include <vector>

void Object3D::load_md3(const char *path)
{
    CachedFile *file = open_model_file(path);
    ByteReader in(file->data, static_cast<size_t>(file->size));
    auto refuse = [file](const char *message) { refuse_model_file(file, message); };
    char magic[4];
    in.bytes(magic, 4);
    if (!in.ok() || std::memcmp(magic, "IDP3", 4) != 0)
        return refuse("Magic broken");
    if (in.i32() != 15)
        return refuse("Bad version");
    in.skip(64 + 4 + 4 + 4);
    int32_t surface_total = in.i32();
    in.skip(4 + 4 + 4);
    int32_t surface_offset = in.i32();
    if (!in.ok())
        past_the_end();

    int vertex_total = 0, polygon_total = 0;
    int64_t start = surface_offset;
    for (int32_t s = 0; s < surface_total; s++) {
        ByteReader header = reader_at(file, start);
        header.bytes(magic, 4);
        if (std::memcmp(magic, "IDP3", 4) != 0)
            return refuse("Magic broken");
        header.skip(64 + 4 + 4);
        int32_t shader_total = header.i32(), surface_vertices = header.i32(), triangle_total = header.i32();
        int32_t triangle_offset = header.i32(), shader_offset = header.i32();
        int32_t texture_offset = header.i32(), vertex_offset = header.i32(), end_offset = header.i32();
        if (!header.ok() || shader_total < 0 || surface_vertices < 0 || triangle_total < 0)
            past_the_end();
        // A surface that does not move on would be read again without end.
        if (end_offset <= 0)
            return refuse("Magic broken");

        char texture_name[512] = "default";
        // The shaders need not follow the surface header (many exporters put
        // them after the triangles): the offset says where.
        ByteReader shaders = reader_at(file, start + shader_offset);
        for (int32_t k = 0; k < shader_total; k++) {
            char shader[65];
            shaders.text(shader, sizeof shader, 64);
            shaders.i32();
            if (!shaders.ok())
                past_the_end();
            if (std::strcmp(texture_name, "default") == 0)
                copy_text(texture_name, resolve_texture_or_bare_name(shader, path, false), sizeof texture_name);
        }

        int first_vertex = vertex_total;
        ByteReader points = reader_at(file, start + vertex_offset);
        for (int32_t v = 0; v < surface_vertices; v++) {
            if (vertex_total + 1 > max_object_vertices)
                fatal_error("Too many vertices (e-mail Dorran)");
            int16_t x = points.i16(), y = points.i16(), z = points.i16();
            points.i16();
            if (!points.ok())
                past_the_end();
            vertices[vertex_total] = new Vertex3D;
            vertices[vertex_total++]->set(y, z, x);
        }
        std::vector<float> s_t(2 * static_cast<size_t>(surface_vertices));
        ByteReader coordinates = reader_at(file, start + texture_offset);
        for (float &value : s_t)
            value = coordinates.f32();
        if (!coordinates.ok())
            past_the_end();

        Texture *texture = get_texture(texture_name);
        ByteReader triangles = reader_at(file, start + triangle_offset);
        for (int32_t t = 0; t < triangle_total; t++) {
            if (polygon_total + 1 >= max_object_polygons)
                fatal_error("Too many polygons (e-mail Dorran)");
            int32_t number[3];
            for (int32_t &k : number)
                k = triangles.i32();
            if (!triangles.ok())
                past_the_end();
            Polygon3D *polygon = new Polygon3D;
            polygon->texture = texture;
            for (int k = 0; k < 3; k++) {
                if (number[k] < 0 || number[k] >= surface_vertices) {
                    delete polygon;
                    fatal_error("Vertex referenced that doesn't exist");
                }
                polygon->corners[k] = vertices[first_vertex + number[k]];
                polygon->u[k] = s_t[2 * number[k]];
                polygon->v[k] = s_t[2 * number[k] + 1];
            }
            polygons[polygon_total++] = polygon;
        }
        start += end_offset;
    }
    cfile_close(file);
}
