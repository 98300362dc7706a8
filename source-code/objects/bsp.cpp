// Quake III level files (bsp): "IBSP", i32 version 46, then a directory of 17
// lumps (i32 offset, i32 length). The plain polygon faces of every model become
// the object's polygons; the level's z-up axes become the engine's y-up ones.
//   lump 1 textures, 72 bytes: char[64] name, flags, contents
//   lump 7 models, 40 bytes: bounds (24 bytes), i32 first face, i32 faces, 8 bytes
//   lump 10 vertices, 44 bytes: f32 x, y, z, f32 s, t, light-map s, t, normal, colour
//   lump 13 faces, 104 bytes: i32 texture, effect, type, first vertex, vertices, ...
#include "objects/object3d.h"

#include "core/engine.h"
#include "core/file_cache.h"
#include "core/text.h"
#include "core/trace.h"
#include "objects/byte_reader.h"
#include "objects/model_io.h"
#include "objects/texture.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Loading runs in two passes. The first walks the lump directory and copies the needed records
// into local vectors, after which the file is closed; the second turns those vectors into the
// object's vertices and polygons. Cross-references wait for the second pass because models (lump
// 7) name faces that are read only later (lump 13). Damaged ranges or indices end in a fatal
// error, while a wrong magic or version is handed to refuse_model_file.
const int bsp_lumps = 17;
const int max_bsp_textures = 999;
const int max_bsp_models = 9;
const int bsp_plain_face = 1;

struct BspVertex {
    float x, y, z, s, t;
};

struct BspFace {
    int32_t texture, type, first_vertex, vertex_count;
};

struct BspModel {
    int32_t first_face, face_count;
};

// The format must take its values as ints, in the order a, b, c. The message is cut to 199
// characters, and control does not come back, so callers need no return after it.
[[noreturn]] void broken(const char *format, int a, int b, int c)
{
    char message[200];
    std::snprintf(message, sizeof message, format, a, b, c);
    fatal_error(message);
}

}  // namespace

// Both tables are filled from index 0, so the object is expected to be empty on entry.
void Object3D::load_bsp(const char *path)
{
    CachedFile *file = open_model_file(path);
    ByteReader in(file->data, static_cast<size_t>(file->size));
    char magic[4];
    in.bytes(magic, 4);
    if (!in.ok() || std::memcmp(magic, "IBSP", 4) != 0)
        return refuse_model_file(file, "This is not a proper BSP file");
    if (in.i32() != 46)
        return refuse_model_file(file, "Only Quake II BSP files are supported");

    std::vector<std::string> texture_names;
    std::vector<BspModel> models;
    std::vector<BspVertex> points;
    std::vector<BspFace> faces;
    for (int lump = 0; lump < bsp_lumps; lump++) {
        // The directory follows the 8 bytes of magic and version, 8 bytes per lump: the entry of
        // lump 10 is at 8 + 80 = 88.
        in.seek(8 + 8 * lump);
        int32_t offset = in.i32(), length = in.i32();
        // The sum is taken in 64 bits, since two large int32 values would overflow before the
        // comparison.
        if (!in.ok() || offset < 0 || length < 0 || static_cast<int64_t>(offset) + length > file->size)
            past_the_end();
        // A reader limited to this lump: a read beyond its length fails instead of running into
        // neighbouring data.
        ByteReader lump_data = reader_at(file, offset).part(static_cast<size_t>(length));
        if (lump == 1) {
            // Counts round down, so a trailing partial record is ignored: 150 bytes give 2
            // textures.
            int count = length / 72;
            if (count > max_bsp_textures)
                fatal_error("Too many textures");
            for (int i = 0; i < count; i++) {
                // One byte more than the field, so that a name filling all 64 bytes still gets its
                // terminator.
                char name[65];
                lump_data.text(name, sizeof name, 64);
                lump_data.skip(8);
                // One entry is pushed per record, in file order, because faces refer to textures
                // by this index.
                texture_names.push_back(resolve_texture_or_bare_name(name, path, true));
            }
        } else if (lump == 7) {
            int count = length / 40;
            if (count > max_bsp_models)
                fatal_error("Too many models");
            for (int i = 0; i < count; i++) {
                lump_data.skip(24);
                BspModel model;
                model.first_face = lump_data.i32();
                model.face_count = lump_data.i32();
                lump_data.skip(8);
                models.push_back(model);
            }
        } else if (lump == 10) {
            int count = length / 44;
            if (count > max_object_vertices - 1)
                fatal_error("Too many vertices");
            tracef("Vertices: %d\n", count);
            points.resize(static_cast<size_t>(count));
            for (BspVertex &point : points) {
                point.x = lump_data.f32();
                point.y = lump_data.f32();
                point.z = lump_data.f32();
                point.s = lump_data.f32();
                point.t = lump_data.f32();
                // The 20 bytes just read are five floats; the remaining 24 hold the light-map s
                // and t, normal and colour.
                lump_data.skip(44 - 20);
            }
        } else if (lump == 13) {
            int count = length / 104;
            if (count > max_object_polygons - 1)
                fatal_error("Too many polygons");
            tracef("Faces: %d\n", count);
            faces.resize(static_cast<size_t>(count));
            for (BspFace &face : faces) {
                face.texture = lump_data.i32();
                lump_data.i32();
                face.type = lump_data.i32();
                face.first_vertex = lump_data.i32();
                face.vertex_count = lump_data.i32();
                // Five integers make 20 bytes, and 84 more complete the 104-byte record.
                lump_data.skip(84);
            }
        }
        if (!lump_data.ok())
            past_the_end();
    }
    // The lump readers point into the file's data, so it can be closed only now that everything
    // needed has been copied.
    cfile_close(file);

    int vertex_total = static_cast<int>(points.size());
    for (int i = 0; i < vertex_total; i++) {
        vertices[i] = new Vertex3D;
        // Swapping y and z turns the file's (1, 2, 3) into (1, 3, 2). Indices stay equal to those
        // in points, which the corner loop relies on.
        vertices[i]->set(points[i].x, points[i].z, points[i].y);
    }
    int face_total = static_cast<int>(faces.size());
    int texture_total = static_cast<int>(texture_names.size());
    // Filled when a placed face first needs a texture, so names used only by skipped faces are not
    // requested.
    std::vector<Texture *> textures(texture_names.size(), nullptr);
    int polygon_total = 0;
    for (size_t m = 0; m < models.size(); m++) {
        const BspModel &model = models[m];
        // Checked before the loop so that each number below is a valid index into faces.
        if (model.first_face < 0 || model.face_count < 0 ||
            static_cast<int64_t>(model.first_face) + model.face_count > face_total)
            broken("Broken BSP file: model %d names faces from %d on, of %d", static_cast<int>(m), model.first_face,
                   face_total);
        for (int i = 0; i < model.face_count; i++) {
            int number = model.first_face + i;
            const BspFace &face = faces[number];
            // Skipping comes before the index checks, so a face of another type cannot stop the
            // load with odd values. A negative vertex count passes here and is caught below.
            if (face.type != bsp_plain_face || face.vertex_count >= max_polygon_corners)
                continue;
            if (face.texture < 0 || face.texture >= texture_total)
                broken("Broken BSP file: face %d names texture %d of %d", number, face.texture, texture_total);
            if (face.first_vertex < 0 || face.vertex_count < 0 ||
                static_cast<int64_t>(face.first_vertex) + face.vertex_count > vertex_total)
                broken("Broken BSP file: face %d uses vertices from %d on, of %d", number, face.first_vertex,
                       vertex_total);
            if (!textures[face.texture])
                textures[face.texture] = get_texture(texture_names[face.texture].c_str());
            // Models whose face ranges overlap would place a face twice.
            if (polygon_total + 1 > max_object_polygons - 1)
                fatal_error("Too many polygons");
            Polygon3D *polygon = new Polygon3D;
            polygon->texture = textures[face.texture];
            for (int g = 0; g < face.vertex_count; g++) {
                int v = face.first_vertex + g;
                // Corners point at the object's own vertices, so faces naming the same vertex
                // share it; texture co-ordinates are kept per corner.
                polygon->corners[g] = vertices[v];
                polygon->u[g] = points[v].s;
                // The vertical texture axis is flipped: t = 0.25 becomes v = 0.75.
                polygon->v[g] = 1.0f - points[v].t;
            }
            // Counts placed polygons rather than face numbers, so skipped faces leave no gaps in
            // the table.
            polygons[polygon_total++] = polygon;
        }
    }
}
