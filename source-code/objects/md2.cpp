// Quake II model files (md2): i32 ident "IDP2", i32 version 8, then i32 skin
// width, skin height, frame size, skins, vertices, texture co-ordinates,
// triangles, GL commands, frames, and the skin, texture co-ordinate, triangle,
// frame, GL command and end offsets. Skins are char[64] names, texture
// co-ordinates i16 s, t, triangles 3 x u16 vertex and 3 x u16 texture
// co-ordinate numbers; a frame is f32 scale x, y, z, f32 translation x, y, z,
// char[16] name, then u8 x, y, z and a normal index per vertex. Only the first
// frame is read.
#include "objects/object3d.h"

#include "core/engine.h"
#include "core/file_cache.h"
#include "core/text.h"
#include "objects/byte_reader.h"
#include "objects/model_io.h"
#include "objects/texture.h"

#include <vector>

namespace {

const int32_t md2_ident = 0x32504449;

}  // namespace

void Object3D::load_md2(const char *path)
{
    CachedFile *file = open_model_file(path);
    ByteReader in(file->data, static_cast<size_t>(file->size));
    auto refuse = [file](const char *message) { refuse_model_file(file, message); };
    if (in.i32() != md2_ident || !in.ok())
        return refuse("Magic integer is corrupt");
    if (in.i32() != 8)
        return refuse("Wrong file version");
    int32_t skin_width = in.i32(), skin_height = in.i32();
    in.i32();  // frame size
    int32_t skin_total = in.i32(), vertex_total = in.i32(), coordinate_total = in.i32(), triangle_total = in.i32();
    in.i32();  // GL commands
    in.i32();  // frames
    int32_t skin_offset = in.i32(), coordinate_offset = in.i32(), triangle_offset = in.i32(), frame_offset = in.i32();
    if (!in.ok() || vertex_total < 0 || coordinate_total < 0 || triangle_total < 0)
        past_the_end();
    if (vertex_total > max_object_vertices)
        fatal_error("Too many vertices (e-mail Dorran)");
    if (triangle_total > max_object_polygons - 1)
        fatal_error("Too many polygons (e-mail Dorran)");

    ByteReader frame = reader_at(file, frame_offset);
    float scale[3], translate[3];
    for (float &value : scale)
        value = frame.f32();
    for (float &value : translate)
        value = frame.f32();
    frame.skip(16);
    for (int32_t i = 0; i < vertex_total; i++) {
        float x = frame.u8(), y = frame.u8(), z = frame.u8();
        frame.u8();
        if (!frame.ok())
            past_the_end();
        Vertex3D *vertex = new Vertex3D;
        // Quake's z-up axes as the engine's y-up ones: x from y, y from z and z
        // from x, each placed as the format defines (byte x scale + translation).
        vertex->set(y * scale[1] + translate[1], z * scale[2] + translate[2], x * scale[0] + translate[0]);
        vertices[i] = vertex;
    }

    ByteReader coordinates = reader_at(file, coordinate_offset);
    if (coordinates.remaining() / 4 < static_cast<size_t>(coordinate_total))
        past_the_end();
    std::vector<float> u(static_cast<size_t>(coordinate_total)), v(static_cast<size_t>(coordinate_total));
    for (int32_t i = 0; i < coordinate_total; i++) {
        float s = coordinates.i16(), t = coordinates.i16();
        // A skin without a size maps everything to 0.
        u[i] = skin_width ? s / static_cast<float>(skin_width) : 0.0f;
        v[i] = skin_height ? t / static_cast<float>(skin_height) : 0.0f;
    }
    if (!coordinates.ok())
        past_the_end();

    char texture_name[512] = "default";
    if (skin_total >= 1) {
        ByteReader skins = reader_at(file, skin_offset);
        char skin[65];
        skins.text(skin, sizeof skin, 64);
        if (!skins.ok())
            past_the_end();
        copy_text(texture_name, resolve_texture_or_bare_name(skin, path, false), sizeof texture_name);
    }

    Texture *texture = get_texture(texture_name);
    ByteReader triangles = reader_at(file, triangle_offset);
    for (int32_t t = 0; t < triangle_total; t++) {
        int vertex[3], coordinate[3];
        for (int &k : vertex)
            k = triangles.u16();
        for (int &k : coordinate)
            k = triangles.u16();
        if (!triangles.ok())
            past_the_end();
        Polygon3D *polygon = new Polygon3D;
        polygon->texture = texture;
        for (int k = 0; k < 3; k++) {
            if (vertex[k] >= vertex_total || coordinate[k] >= coordinate_total) {
                delete polygon;
                fatal_error("Vertex referenced that doesn't exist");
            }
            polygon->corners[k] = vertices[vertex[k]];
            polygon->u[k] = u[coordinate[k]];
            polygon->v[k] = v[coordinate[k]];
        }
        polygons[t] = polygon;
    }
    cfile_close(file);
}
