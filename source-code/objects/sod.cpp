// Armada sod scenes ("Storm3D_SW" files). Little-endian; a str16 is a u16 byte
// count and the bytes. Counts and corner indices are 16-bit and read unsigned:
// the exporters write them up to 65,535, past what a signed field holds. The
// f32 version is compared with thresholds held in double precision, so the
// stored 1.79, 1.81 and 1.92 fall below their own thresholds.
//   "Storm3D_SW", f32 version; below 1.79 a legacy block (u16 entries, each two
//   str16, 4 and 3 bytes); u16 materials; u16 nodes; a u32 trailer.
//   material: str16 name, ambient, diffuse and specular (3 f32 each), f32, u8
//     lighting model (0 to 2), above 1.81 one more byte.
//   node: i16 type (0, 1, 3, 11 or 12), str16 name, str16 parent (empty: the
//     root), 9 f32 axes (three rows) and 3 f32 position; type 12 adds a str16
//     that names it; type 1 adds the mesh body:
//       above 1.61 a str16 key; above 1.92 a u32 texture kind and a u32; str16
//       texture; above 1.92 a u32; kind 2 adds a str16 and a u32; above 1.92 a
//       u32; between 1.81 and 1.92 two bytes; u16 vertices V, co-ordinates U and
//       groups G; V x (x, y, z); U x (u, v); G groups (u16 triangles T, str16
//       material, T x 3 corners of u16 vertex and u16 co-ordinate); i8 culling
//       (0: two-sided); u16.
// Hardpoint nodes are named by type: 0 as stored, 3 "s_" + name, 11 "l_" +
// name, 12 "e_" + its own string.
#include "objects/object3d.h"

#include "core/catalogue.h"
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
#include "objects/texture_pictures.h"

#include <strings.h>

#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

const int max_sod_materials = 100;
const int max_node_name = 31;    // names and parent names
const int max_sod_string = 59;   // texture and material names, the type-12 string
const int max_hardpoint_name = 29;
const int max_node_polygons = 30000;

struct SodMaterial {
    char name[max_sod_string + 1] = "";
    ColourRGB ambient, diffuse;
};

// A str16 into out (cut to fit); true when it was cut.
bool str16(ByteReader &in, char *out, size_t size)
{
    uint16_t length = in.u16();
    in.text(out, size, length);
    return length > size - 1;
}

void skip_str16(ByteReader &in) { in.skip(in.u16()); }

struct SodTextures {
    Texture *texture = nullptr;
    Texture *light_map = nullptr;
};

// The picture for texture name N: N.tga or N.0 to N.9, each also with ".high"
// and then ".low" appended, first under special_texture_path, then beside the
// model. Its light map and opaque copy are made once and registered as
// "sod_" + N + "_l" and "_t" on every load; where they cannot be made, the
// picture itself is registered as "_t" and there is no light map.
SodTextures find_textures(const char *name, bool cut, const char *model_path)
{
    SodTextures found;
    const char *why = cut ? "it is too long" : picture_name_refusal(name);
    std::string picture;
    const std::string folders[2] = {cat_string("text", "tech", "special_texture_path"), folder_of(model_path)};
    for (int f = 0; f < 2 && !why && picture.empty(); f++)
        for (int i = 0; i < 10 && picture.empty(); i++) {
            std::string candidate = folders[f] + name + (i == 0 ? std::string(".tga") : "." + std::to_string(i));
            for (char &c : candidate)
                if (c == '\\')
                    c = '/';
            for (const char *more : {"", ".high", ".low"}) {
                candidate += more;
                if (!path_missing(candidate.c_str())) {
                    picture = candidate;
                    break;
                }
            }
        }
    if (why)
        tracef("Sod texture name \"%s\" refused: %s\n", name, why);
    if (picture.empty()) {
        tracef("--> Completely failed on %s\n", name);
        found.texture = get_texture("default");
        return found;
    }
    std::string key = std::string("sod_") + name, pics = cat_string("textures", "pics"), light, opaque;
    if (derive_alpha_pictures(picture.c_str(), model_path, light, opaque)) {
        cat_file_write_string(pics.c_str(), (key + "_l").c_str(), light.c_str());
        cat_file_write_string(pics.c_str(), (key + "_t").c_str(), opaque.c_str());
        found.light_map = get_texture((key + "_l").c_str());
    } else {
        // Without its derived pictures the picture itself is the texture.
        cat_file_write_string(pics.c_str(), (key + "_t").c_str(), picture.c_str());
    }
    found.texture = get_texture((key + "_t").c_str());
    return found;
}

class SodReader {
public:
    SodReader(ByteReader &in, SceneNode *root, const char *path) : in_(in), root_(root), path_(path) {}

    void read()
    {
        float stored = in_.f32();
        version_ = stored;
        tracef("File version %f\n", stored);
        if (version_ < 1.79) {
            prompt_number("Sod file format is an old version. Copyright issue: this file is probably from Activision.");
            for (int n = in_.u16(); n > 0 && in_.ok(); n--) {
                skip_str16(in_);
                skip_str16(in_);
                in_.skip(7);
            }
        }
        read_materials();
        sod_lock_in_state.node_count_offset = static_cast<int32_t>(in_.position());
        int nodes = in_.u16();
        auto_flip_ = cat_int("text", "tech", "sod_autoflip") == 1;
        for (int n = 0; n < nodes && in_.ok(); n++)
            if (!read_node())
                return;
        if (in_.ok())
            sod_lock_in_state.nodes_end = static_cast<int32_t>(in_.position());
    }

private:
    void read_materials()
    {
        int n = in_.u16();
        if (n > max_sod_materials)
            model_fatal("Too many materials in sod file: %d (at most 100)", n);
        for (int m = 0; m < n && in_.ok(); m++) {
            SodMaterial material;
            str16(in_, material.name, sizeof material.name);
            for (ColourRGB *colour : {&material.ambient, &material.diffuse}) {
                colour->red = colour_byte(in_.f32());
                colour->green = colour_byte(in_.f32());
                colour->blue = colour_byte(in_.f32());
            }
            in_.skip(16);
            uint8_t lighting = in_.u8();
            if (in_.ok() && lighting > 2)
                fatal_error("Sod lighting model info error");
            if (version_ > 1.81)
                in_.skip(1);
            if (in_.ok())
                materials_.push_back(material);
        }
    }

    SceneNode *add_child(SceneNode *parent, bool with_mesh)
    {
        int slot = 0;
        while (slot < max_scene_children && parent->children[slot])
            slot++;
        if (slot == max_scene_children)
            model_fatal("sod file is broken: more than %d nodes under %s", max_scene_children, parent->name);
        SceneNode *child = new SceneNode(with_mesh);
        parent->children[slot] = child;
        return child;
    }

    // The node a record fills: the root for the first node without a parent, a
    // new child of the root for later ones, otherwise a new child of its parent.
    SceneNode *target_for(const char *name, const char *parent_name, bool with_mesh)
    {
        if (!parent_name[0]) {
            if (!root_taken_) {
                root_taken_ = true;
                return root_;
            }
            SceneNode *child = add_child(root_, with_mesh);
            depths_[child] = 1;
            return child;
        }
        SceneNode *parent = stored_emitter(parent_name);
        if (!parent)
            parent = root_->find_node(parent_name);
        if (!parent) {
            tracef("Sod node %s names a parent %s that was not read before it: it goes under the root\n", name,
                   parent_name);
            refuse_sod_lock_in("a node's parent was not read before it");
            parent = root_;
        }
        int depth = depth_of(parent) + 1;
        if (depth > max_scene_depth)
            model_fatal("sod file is broken: nodes nested more than %d levels deep", max_scene_depth);
        SceneNode *child = add_child(parent, with_mesh);
        copy_text(child->parent_name, parent->name, sizeof child->parent_name);
        depths_[child] = depth;
        return child;
    }

    int depth_of(const SceneNode *node) const
    {
        auto found = depths_.find(node);
        return found == depths_.end() ? 0 : found->second;  // 0: the root
    }

    SceneNode *stored_emitter(const char *stored) const
    {
        for (const auto &emitter : emitters_)
            if (strcasecmp(emitter.first.c_str(), stored) == 0)
                return emitter.second;
        return nullptr;
    }

    // False when the node list ends here.
    bool read_node()
    {
        size_t start = in_.position();
        int16_t type = in_.i16();
        if (!in_.ok())
            return false;
        if (type != 0 && type != 1 && type != 3 && type != 11 && type != 12) {
            trace("Sod node type is unknown: let's just finish the model!\n");
            refuse_sod_lock_in("the node list ends early at a node of unknown type");
            return false;
        }
        char name[max_node_name + 1], parent_name[max_node_name + 1];
        bool cut = str16(in_, name, sizeof name);
        cut = str16(in_, parent_name, sizeof parent_name) || cut;
        float axes[12];
        for (float &value : axes)
            value = in_.f32();
        char own_string[max_sod_string + 1] = "";
        if (type == 12)
            cut = str16(in_, own_string, sizeof own_string) || cut;
        if (!in_.ok())
            return false;
        if (cut)
            refuse_sod_lock_in("a node name is longer than the reader keeps");

        SceneNode *node = target_for(name, parent_name, type == 1);
        copy_text(node->name, name, sizeof node->name);
        node->auto_flip = auto_flip_;
        Vector3 right(axes[0], axes[1], axes[2]), up(axes[3], axes[4], axes[5]), front(axes[6], axes[7], axes[8]);
        Vector3 position(axes[9], axes[10], axes[11]);
        node->transform.from_axes(right, up, front, &position);
        if (type != 1) {
            node->hardpoint = 1;
            node->drop_mesh();
            const char *prefix = type == 3 ? "s_" : type == 11 ? "l_" : type == 12 ? "e_" : "";
            std::string full = std::string(prefix) + (type == 12 ? own_string : name);
            copy_text(node->name, full.c_str(), sizeof node->name);
            if (type == 12)
                emitters_.push_back({name, node});
            // The editor keeps hardpoint names in 30 characters: a longer one
            // could not be written back as it stands.
            if (full.size() > max_hardpoint_name || std::strlen(node->parent_name) > max_hardpoint_name)
                refuse_sod_lock_in("a hardpoint name is longer than 29 characters");
            return true;
        }

        int recorded = sod_lock_in_state.mesh_node_offsets[0];
        if (recorded < sod_lock_in_mesh_nodes) {
            sod_lock_in_state.mesh_node_offsets[recorded + 1] = static_cast<int32_t>(start);
            copy_text(sod_lock_in_state.mesh_node_names[recorded], name, sod_lock_in_name_size);
            copy_text(sod_lock_in_state.mesh_node_parents[recorded], parent_name, sod_lock_in_name_size);
            sod_lock_in_state.mesh_node_offsets[0] = recorded + 1;
        } else {
            refuse_sod_lock_in("more than 59 mesh nodes");
        }
        read_mesh(*node->mesh);
        if (!in_.ok())
            return false;
        if (recorded < sod_lock_in_mesh_nodes)
            sod_lock_in_state.mesh_node_sizes[recorded + 1] = static_cast<int32_t>(in_.position() - start);
        return true;
    }

    void read_mesh(Object3D &mesh)
    {
        if (version_ > 1.61)
            skip_str16(in_);
        uint32_t kind = 1;
        if (version_ > 1.92) {
            kind = in_.u32();
            in_.skip(4);
        }
        char texture_name[max_sod_string + 1];
        bool cut = str16(in_, texture_name, sizeof texture_name);
        if (version_ > 1.92)
            in_.skip(4);
        if (kind == 2) {
            skip_str16(in_);
            in_.skip(4);
        }
        if (version_ > 1.92)
            in_.skip(4);
        if (version_ > 1.81 && version_ < 1.92)
            in_.skip(2);
        int vertex_total = in_.u16(), uv_total = in_.u16(), groups = in_.u16();
        if (!in_.ok())
            return;
        // Meshes of one model share their textures: each name is looked for
        // once a read (up to sixty file lookups when its picture is missing).
        std::string key = std::string(cut ? "1" : "0") + texture_name;
        auto known = textures_.find(key);
        if (known == textures_.end())
            known = textures_.emplace(key, find_textures(texture_name, cut, path_)).first;
        SodTextures textures = known->second;

        for (int i = 0; i < vertex_total; i++) {
            float x = in_.f32(), y = in_.f32(), z = in_.f32();
            if (!in_.ok())
                return;
            mesh.vertices[i] = new Vertex3D;
            mesh.vertices[i]->set(x, y, z);
        }
        std::vector<float> uv(static_cast<size_t>(uv_total) * 2);
        for (float &value : uv)
            value = in_.f32();

        int made = 0;
        for (int g = 0; g < groups && in_.ok(); g++) {
            int triangles = in_.u16();
            if (made + triangles > max_node_polygons)
                fatal_error("Too many polygons (E-mail Dorran)");
            char material_name[max_sod_string + 1];
            str16(in_, material_name, sizeof material_name);
            const SodMaterial *material = nullptr;
            for (const SodMaterial &m : materials_)
                if (!material && std::strcmp(m.name, material_name) == 0)
                    material = &m;
            for (int t = 0; t < triangles; t++) {
                Polygon3D polygon;
                for (int c = 0; c < 3; c++) {
                    int vertex = in_.u16(), coordinate = in_.u16();
                    if (!in_.ok())
                        return;
                    if (vertex >= vertex_total || coordinate >= uv_total)
                        model_fatal("sod file is broken: a corner names vertex %d of %d and co-ordinate %d of %d",
                                    vertex, vertex_total, coordinate, uv_total);
                    polygon.corners[c] = mesh.vertices[vertex];
                    polygon.u[c] = uv[static_cast<size_t>(coordinate) * 2];
                    polygon.v[c] = uv[static_cast<size_t>(coordinate) * 2 + 1];
                }
                polygon.texture = textures.texture;
                polygon.second_texture = textures.light_map;
                if (material) {
                    polygon.ambient = material->ambient;
                    polygon.diffuse = material->diffuse;
                }
                mesh.polygons[made++] = new Polygon3D(polygon);
            }
        }
        int8_t culling = static_cast<int8_t>(in_.u8());
        in_.skip(2);
        if (!in_.ok())
            return;
        if (culling > 1)
            tracef("Sod file: Backface culling uses invalid parameter %d\n", culling);
        for (int i = 0; i < made; i++)
            mesh.polygons[i]->two_sided = culling == 0;
    }

    ByteReader &in_;
    SceneNode *root_;
    const char *path_;
    double version_ = 0;
    std::vector<SodMaterial> materials_;
    std::map<std::string, SodTextures> textures_;
    std::unordered_map<const SceneNode *, int> depths_;  // below the root
    bool root_taken_ = false;
    // Emitter nodes by the name stored in the file: a hardpoint e_engine is
    // stored as engine_1, engine_2 and so on, and its children name that.
    std::vector<std::pair<std::string, SceneNode *>> emitters_;
    bool auto_flip_ = false;
};

}  // namespace

void SceneNode::load_sod(const char *path)
{
    reset_sod_lock_in_state();
    CachedFile *file = open_model_file(path, "Object file not found");
    record_sod_lock_in_file(path, file->data, static_cast<size_t>(file->size));
    ByteReader in(file->data, static_cast<size_t>(file->size));
    char magic[10];
    in.bytes(magic, sizeof magic);
    if (!in.ok() || std::memcmp(magic, "Storm3D_SW", sizeof magic) != 0) {
        refuse_sod_lock_in("it is not a sod file");
        cfile_close(file);
        prompt_number("Magic string for object is not intact: file broken");
        return;
    }
    SodReader(in, this, path).read();
    if (!in.ok())
        refuse_sod_lock_in("the file ends early");
    cfile_close(file);
}
