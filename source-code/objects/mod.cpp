// Starfleet Command mod models: chunks of a 4-byte tag, a u32 size and a body,
// little-endian. "MDLS" (the whole file: 9 header words, version 512 first) and
// "MOD0" (u32 vertex count V, u32 polygon count T, then one VTXS and T POLY
// chunks) are containers: after their header words the next chunk header
// follows. The others:
//   STRS: zero-terminated names, padded with zero bytes; a name is referred to
//     by its offset in the body.
//   MATS: per material u32 flags (bit 0x20: a second texture follows; any bit:
//     the levels colour the polygons), u32, f32 ambient, diffuse and emissive
//     levels, u32, u32 texture name offset [, u32, u32 second texture offset].
//   PNTS: per hardpoint f32 z, y, x and u32 name offset.
//   VTXS: V x (f32 z, y, x).
//   POLY: u32 corners n, u32 material, 3 x f32 normal, then per corner u32
//     vertex (its low 16 bits, signed), 3 x f32 normal, f32 u, f32 1 - v, u32.
#include "objects/object3d.h"

#include "core/engine.h"
#include "core/file_cache.h"
#include "core/text.h"
#include "core/trace.h"
#include "graphics/prompts.h"
#include "objects/byte_reader.h"
#include "objects/lock_in_state.h"
#include "objects/model_reading.h"
#include "objects/texture.h"
#include "objects/texture_files.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

const uint32_t mod_version = 512;
const size_t max_mod_materials = 1000;
const uint32_t second_texture_flag = 0x20;
const int max_hardpoint_name = 29;

struct ModMaterial {
    uint32_t flags = 0;
    float ambient = 0, diffuse = 0;
    Texture *texture = nullptr;
    Texture *second_texture = nullptr;
};

bool tag_is(const char tag[4], const char *name) { return std::memcmp(tag, name, 4) == 0; }

class ModReader {
public:
    ModReader(Object3D &object, ByteReader &in, const char *path) : object_(object), in_(in), path_(path) {}

    void read()
    {
        while (!in_.at_end() && (polygon_total_ < 0 || polygons_read_ < polygon_total_)) {
            size_t header = in_.position();
            char tag[4];
            in_.bytes(tag, 4);
            uint32_t size = in_.u32();
            if (!in_.ok())
                break;
            size_t body = in_.position();
            if (tag_is(tag, "MDLS")) {
                uint32_t version = in_.u32();
                in_.skip(32);
                if (in_.ok() && version != mod_version)
                    prompt_number("Apparently wrong version, continuing anyway");
            } else if (tag_is(tag, "MOD0") && vertex_total_ < 0) {
                read_counts();
            } else if (tag_is(tag, "STRS") && !strings_kept_ && !vertices_read_) {
                read_strings(header, size);
            } else if (tag_is(tag, "MATS")) {
                read_materials(body, size);
            } else if (tag_is(tag, "PNTS")) {
                read_hardpoints(header, body, size);
            } else if (tag_is(tag, "VTXS") && !vertices_read_ && vertex_total_ >= 0) {
                read_vertices(body, size);
            } else if (tag_is(tag, "POLY") && polygons_read_ < polygon_total_) {
                read_polygon(body, size);
            } else if (size >= in_.remaining()) {
                // Reading goes on after a chunk it steps over: one that ends
                // with the file leaves the polygons unread.
                fatal_error("End of file unexpectedly reached");
            } else {
                in_.skip(size);
            }
        }
        if (!in_.ok() || polygons_read_ < polygon_total_)
            refuse_mod_lock_in("the file ends early");
    }

private:
    void read_counts()
    {
        uint32_t vertices = in_.u32(), polygons = in_.u32();
        if (!in_.ok())
            return;
        if (vertices >= static_cast<uint32_t>(max_object_vertices))
            fatal_error("Too many vertices");
        if (polygons >= static_cast<uint32_t>(max_object_polygons))
            fatal_error("Too many polygons");
        vertex_total_ = static_cast<int32_t>(vertices);
        polygon_total_ = static_cast<int32_t>(polygons);
        tracef("No polygons:%d\n", polygon_total_);
        tracef("No vertices:%d\n", vertex_total_);
    }

    // The names are kept with one zero byte more, so the last one always ends.
    void read_strings(size_t header, uint32_t size)
    {
        if (size > in_.remaining())
            return in_.fail();
        strings_.resize(size + 1);
        in_.bytes(strings_.data(), size);
        strings_[size] = '\0';
        while (in_.peek_u8() == 0)
            in_.skip(1);
        strings_kept_ = true;
        mod_lock_in_state.strs_offset = static_cast<int32_t>(header + 4);
        mod_lock_in_state.strs_length = static_cast<int32_t>(in_.position() - (header + 4));
        // The rewrite splices the hardpoint chunk in after the string table.
        if (names_used_ || mod_lock_in_state.pnts_offset >= 0)
            refuse_mod_lock_in("materials or hardpoints come before the string table");
    }

    // Names used before any string table was kept are empty.
    std::string name_at(uint32_t offset)
    {
        names_used_ = names_used_ || !strings_kept_;
        if (!strings_kept_)
            return std::string();
        if (offset >= strings_.size() - 1)
            model_fatal("mod file is broken: a name at %u lies outside the string table of %zu bytes", offset,
                        strings_.size() - 1);
        return std::string(&strings_[offset]);
    }

    // Reads one texture reference: its name recorded for lock-in and resolved.
    Texture *texture_reference()
    {
        size_t field = in_.position();
        uint32_t offset = in_.u32();
        std::string name = name_at(offset);
        ModLockInState &state = mod_lock_in_state;
        if (state.texture_ref_count >= mod_lock_in_texture_refs) {
            refuse_mod_lock_in("more than 50 texture references");
        } else {
            if (name.size() >= static_cast<size_t>(mod_lock_in_name_size))
                refuse_mod_lock_in("a texture name longer than 255 characters");
            state.texture_ref_offsets[state.texture_ref_count] = static_cast<int32_t>(field);
            copy_text(state.texture_ref_names[state.texture_ref_count], name.c_str(), mod_lock_in_name_size);
            state.texture_ref_count++;
        }
        char resolved[512];
        copy_text(resolved, resolve_texture_file(name.c_str(), path_, true), sizeof resolved);
        if (std::strcmp(resolved, "default") == 0)
            tracef("--> Completely failed on %s\n", name.c_str());
        return get_texture(resolved);
    }

    void read_materials(size_t body, uint32_t size)
    {
        size_t end = body + size;
        while (in_.ok() && in_.position() < end) {
            if (materials_.size() >= max_mod_materials)
                model_fatal("Too many materials in mod file (at most %zu)", max_mod_materials);
            ModMaterial material;
            material.flags = in_.u32();
            size_t record = material.flags & second_texture_flag ? 36 : 28;
            if (in_.position() - 4 + record > end)
                model_fatal("mod file is broken: a material record runs past its chunk");
            in_.skip(4);
            material.ambient = in_.f32();
            material.diffuse = in_.f32();
            in_.skip(8);
            material.texture = texture_reference();
            if (material.flags & second_texture_flag) {
                in_.skip(4);
                material.second_texture = texture_reference();
            }
            if (in_.ok())
                materials_.push_back(material);
        }
    }

    void read_hardpoints(size_t header, size_t body, uint32_t size)
    {
        if (mod_lock_in_state.pnts_offset >= 0)
            refuse_mod_lock_in("more than one hardpoint chunk");
        mod_lock_in_state.pnts_offset = static_cast<int32_t>(header + 4);
        size_t end = body + size;
        while (in_.ok() && in_.position() < end) {
            if (in_.position() + 16 > end)
                model_fatal("mod file is broken: a hardpoint record runs past its chunk");
            float z = in_.f32(), y = in_.f32(), x = in_.f32();
            std::string name = name_at(in_.u32());
            if (!in_.ok())
                break;
            if (name.size() > max_hardpoint_name)
                refuse_mod_lock_in("a hardpoint name is longer than 29 characters");
            Hardpoint *point = new Hardpoint;
            copy_text(point->name, name.c_str(), sizeof point->name);
            point->x = x, point->y = y, point->z = z;
            if (!append_hardpoint(point)) {
                tracef("No room for hard point %s: the list holds %d\n", point->name, hardpoint_list_slots - 1);
                refuse_mod_lock_in("more hardpoints than the list holds");
                delete point;
            }
        }
        mod_lock_in_state.pnts_length = static_cast<int32_t>(in_.position() - (header + 4));
    }

    void read_vertices(size_t body, uint32_t size)
    {
        if (size < 12 * static_cast<uint64_t>(vertex_total_))
            model_fatal("mod file is broken: a VTXS chunk of %u bytes for %d vertices", size, vertex_total_);
        for (int32_t i = 0; i < vertex_total_; i++) {
            float z = in_.f32(), y = in_.f32(), x = in_.f32();
            if (!in_.ok())
                return;
            object_.vertices[i] = new Vertex3D;
            object_.vertices[i]->set(x, y, z);
        }
        vertices_read_ = true;
        in_.seek(body + size);
    }

    void read_polygon(size_t body, uint32_t size)
    {
        uint32_t corners = in_.u32(), material = in_.u32();
        if (!in_.ok())
            return;
        if (corners > static_cast<uint32_t>(max_polygon_corners))
            model_fatal("mod file is broken: a polygon with %u corners (at most 20)", corners);
        if (20 + 28 * corners > size)
            model_fatal("mod file is broken: a POLY chunk of %u bytes for %u corners", size, corners);
        in_.skip(12);
        Polygon3D polygon;
        int vertices = vertices_read_ ? vertex_total_ : 0;
        bool whole = true;
        for (uint32_t c = 0; c < corners; c++) {
            int16_t index = static_cast<int16_t>(in_.u32() & 0xFFFF);
            in_.skip(12);
            float u = in_.f32(), v = in_.f32();
            in_.skip(4);
            if (index < 0 || index >= vertices) {
                trace("Vertex overflow\n");
                whole = false;
                continue;
            }
            polygon.corners[c] = object_.vertices[index];
            polygon.u[c] = u;
            polygon.v[c] = 1.0f - v;
        }
        if (!in_.ok())
            return;
        polygons_read_++;
        in_.seek(body + size);
        if (!whole)
            return;  // a polygon that names a vertex the file does not hold is left out
        if (material < materials_.size()) {
            const ModMaterial &m = materials_[material];
            polygon.texture = m.texture;
            polygon.second_texture = m.second_texture;
            if (m.flags) {
                uint8_t ambient = colour_byte(m.ambient), diffuse = colour_byte(m.diffuse);
                polygon.ambient = {ambient, ambient, ambient};
                polygon.diffuse = {diffuse, diffuse, diffuse};
            }
        } else {
            // The exporter writes material 0 for meshes without one.
            if (!fallback_)
                tracef("mod polygon names material %u of %zu: it gets the default texture\n", material,
                       materials_.size());
            if (!fallback_)
                fallback_ = get_texture("default");
            polygon.texture = fallback_;
        }
        object_.polygons[polygons_made_++] = new Polygon3D(polygon);
    }

    Object3D &object_;
    ByteReader &in_;
    const char *path_;
    int32_t vertex_total_ = -1, polygon_total_ = -1;
    int32_t polygons_read_ = 0, polygons_made_ = 0;
    bool vertices_read_ = false, strings_kept_ = false, names_used_ = false;
    std::vector<char> strings_;
    std::vector<ModMaterial> materials_;
    Texture *fallback_ = nullptr;
};

}  // namespace

void Object3D::load_mod(const char *path)
{
    reset_mod_lock_in_state();
    CachedFile *file = open_model_file(path, "Object file not found");
    trace("Object file found\n");
    record_mod_lock_in_file(path, file->data, static_cast<size_t>(file->size));
    ByteReader in(file->data, static_cast<size_t>(file->size));
    ModReader(*this, in, path).read();
    cfile_close(file);
}
