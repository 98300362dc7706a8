// hob models: polygons hang in a node tree inside the file's first bytes (the
// node area); the whole model wears one texture named after the file.
// Little-endian; offsets count from the start of the file.
//   header: i32 node area size at 0, i32 corner record count at 16, i32 vertex
//     count at 20, i32 root node offset at 60, i32 corner record offset at 64,
//     i32 vertex offset at 68.
//   corner record (40 bytes): 16 skipped, f32 u, f32 v, 4 skipped, i32 vertex, 8 skipped.
//   vertex (20 bytes): f32 x, y, z (the engine's axes negated), 8 skipped.
//   node (16 bytes): i32 type, i32 polygon record offset, i32 first child,
//     i32 second child (0 or less: none). Types 4 and 5 carry a polygon; 0, 1,
//     2, 4, 5, 10, 12 and 13 have children.
//   polygon record: i32 flag at 32 (0: made), i32 corner count at 44, then one
//     i32 per corner: the corner record number times 68.
#include "objects/object3d.h"

#include "core/engine.h"
#include "core/file_cache.h"
#include "core/text.h"
#include "core/trace.h"
#include "objects/byte_reader.h"
#include "objects/model_reading.h"
#include "objects/texture.h"
#include "objects/texture_files.h"

#include <string>
#include <vector>

namespace {

const int header_size = 72;
const int max_corner_records = 90000;
const int corner_record_size = 40;
const int vertex_record_size = 20;
const int node_size = 16;
const int corner_divisor = 68;

struct HobCorners {
    std::vector<float> u, v;
    std::vector<int32_t> vertex;
};

int32_t i32_at(ByteReader &in, int64_t offset)
{
    in.seek(static_cast<uint64_t>(offset < 0 ? 0 : offset));
    return in.i32();
}

bool has_children(int32_t type)
{
    switch (type) {
    case 0: case 1: case 2: case 4: case 5: case 10: case 12: case 13:
        return true;
    default:
        return false;
    }
}

class HobReader {
public:
    HobReader(Object3D &object, int32_t vertex_total, const unsigned char *data, int32_t area_size,
              const HobCorners &corners, Texture *texture)
        : object_(object), vertex_total_(vertex_total), area_(data, static_cast<size_t>(area_size)),
          corners_(corners), texture_(texture), visited_(static_cast<size_t>(area_size), false)
    {
    }

    // The tree is walked with a stack of its own, so neither a deep chain nor a
    // loop back to an ancestor can exhaust the program's stack; a node reached
    // a second time is not walked again.
    void hob_walk_node(int32_t root)
    {
        std::vector<int32_t> pending{root};
        bool looped = false;
        while (!pending.empty()) {
            int32_t at = pending.back();
            pending.pop_back();
            if (at < 0 || static_cast<int64_t>(at) + node_size > static_cast<int64_t>(area_.size()))
                model_fatal("hob file is broken: a node at %d lies outside the node area of %zu bytes", at,
                            area_.size());
            if (visited_[static_cast<size_t>(at)]) {
                if (!looped)
                    tracef("hob file: the node at %d is reached again; it is walked once\n", at);
                looped = true;
                continue;
            }
            visited_[static_cast<size_t>(at)] = true;
            int32_t type = i32_at(area_, at);
            int32_t record = area_.i32();
            int32_t first = area_.i32(), second = area_.i32();
            if (type == 4 || type == 5)
                hob_make_polygon(record);
            if (!has_children(type))
                continue;
            if (second > 0)
                pending.push_back(second);
            if (first > 0)
                pending.push_back(first);
        }
    }

private:
    void hob_make_polygon(int32_t record)
    {
        if (record < 0 || static_cast<int64_t>(record) + 48 > static_cast<int64_t>(area_.size()))
            model_fatal("hob file is broken: a polygon record at %d lies outside the node area", record);
        if (i32_at(area_, static_cast<int64_t>(record) + 32) != 0)
            return;
        int32_t count = i32_at(area_, static_cast<int64_t>(record) + 44);
        if (count < 0 || count > max_polygon_corners)
            model_fatal("hob file is broken: a polygon with %d corners (at most 20)", count);
        if (static_cast<int64_t>(record) + 48 + 4 * static_cast<int64_t>(count) > static_cast<int64_t>(area_.size()))
            model_fatal("hob file is broken: a polygon record at %d runs past the node area", record);
        if (made_ >= max_object_polygons - 1)
            fatal_error("Too many polygons");
        Polygon3D polygon;
        for (int c = 0; c < count; c++) {
            int32_t value = area_.i32();
            int64_t number = value / corner_divisor;
            if (value < 0 || number >= static_cast<int64_t>(corners_.vertex.size()))
                model_fatal("hob file is broken: a polygon names corner record %d of %zu", value / corner_divisor,
                            corners_.vertex.size());
            int32_t vertex = corners_.vertex[static_cast<size_t>(number)];
            if (vertex < 0 || vertex >= vertex_total_)
                model_fatal("hob file is broken: a corner names vertex %d of %d", vertex, vertex_total_);
            polygon.corners[c] = object_.vertices[vertex];
            polygon.u[c] = corners_.u[static_cast<size_t>(number)];
            polygon.v[c] = corners_.v[static_cast<size_t>(number)];
        }
        polygon.texture = texture_;
        object_.polygons[made_++] = new Polygon3D(polygon);
    }

    Object3D &object_;
    int32_t vertex_total_;
    ByteReader area_;
    const HobCorners &corners_;
    Texture *texture_;
    std::vector<bool> visited_;
    int made_ = 0;
};

}  // namespace

void Object3D::load_hob(const char *path)
{
    CachedFile *file = open_model_file(path, "Object file not found");
    ByteReader in(file->data, static_cast<size_t>(file->size));

    // ship.hob wears the texture ship.
    std::string name(path);
    size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos)
        name.erase(0, cut + 1);
    name.erase(name.size() < 4 ? 0 : name.size() - 4);
    char texture_name[512];
    copy_text(texture_name, resolve_texture_file(name.c_str(), path, true), sizeof texture_name);
    Texture *texture = get_texture(texture_name);

    if (in.size() < static_cast<size_t>(header_size))
        model_fatal("hob file is broken: %zu bytes are shorter than its header", in.size());
    int32_t area_size = i32_at(in, 0);
    int32_t corner_count = i32_at(in, 16);
    int32_t vertex_total = i32_at(in, 20);
    int32_t root = i32_at(in, 60);
    int32_t corner_offset = i32_at(in, 64);
    int32_t vertex_offset = i32_at(in, 68);
    if (area_size < 0 || static_cast<size_t>(area_size) > in.size())
        model_fatal("hob file is broken: a node area of %d bytes in a file of %zu", area_size, in.size());
    if (corner_count < 0 || corner_count > max_corner_records)
        model_fatal("hob file is broken: %d corner records (at most 90,000)", corner_count);
    if (vertex_total < 0 || vertex_total >= max_object_vertices)
        model_fatal("hob file is broken: %d vertices (at most 89,999)", vertex_total);
    auto table_fits = [&](int32_t offset, int32_t count, int record_size) {
        return offset >= 0 && static_cast<int64_t>(offset) + static_cast<int64_t>(count) * record_size <=
                                  static_cast<int64_t>(in.size());
    };
    if (!table_fits(corner_offset, corner_count, corner_record_size))
        model_fatal("hob file is broken: its corner records run past the end of the file");
    if (!table_fits(vertex_offset, vertex_total, vertex_record_size))
        model_fatal("hob file is broken: its vertices run past the end of the file");

    HobCorners corners;
    corners.u.resize(static_cast<size_t>(corner_count));
    corners.v.resize(static_cast<size_t>(corner_count));
    corners.vertex.resize(static_cast<size_t>(corner_count));
    in.seek(static_cast<uint64_t>(corner_offset));
    for (int32_t i = 0; i < corner_count; i++) {
        in.skip(16);
        corners.u[i] = in.f32();
        corners.v[i] = in.f32();
        in.skip(4);
        corners.vertex[i] = in.i32();
        in.skip(8);
    }
    in.seek(static_cast<uint64_t>(vertex_offset));
    for (int32_t i = 0; i < vertex_total; i++) {
        float x = in.f32(), y = in.f32(), z = in.f32();
        in.skip(8);
        vertices[i] = new Vertex3D;
        vertices[i]->set(-x, -y, -z);
    }

    HobReader reader(*this, vertex_total, file->data, area_size, corners, texture);
    reader.hob_walk_node(root);
    cfile_close(file);
}
