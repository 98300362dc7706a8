// 3D Studio mesh files (3ds): a tree of chunks, each a u16 id, a u32 length
// counting its 6-byte header, its data and its sub-chunks, little-endian. Every
// triangle mesh of the editor section goes into the one object with its mapping
// co-ordinates and its faces' materials; the keyframer section gives each named
// object its pivot.
#include "objects/object3d.h"

#include "core/catalogue.h"
#include "core/engine.h"
#include "core/file_cache.h"
#include "core/text.h"
#include "core/trace.h"
#include "objects/byte_reader.h"
#include "objects/model_io.h"
#include "objects/texture.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Reads the chunk tree of a 3ds file into one object. load_3ds checks the outermost chunk, then
// walk splits data into chunks and chunk acts on each by its parent and its id, calling walk again
// for those with sub-chunks. The handlers append to shared lists, and a sub-chunk belongs to the
// newest object, mesh or material. Within a mesh the vertices must come before the faces, mapping
// and axes that refer to them. finish runs last, because it needs the materials and pivots
// wherever they stood in the file.
enum Chunk3ds : uint16_t {
    chunk_main = 0x4D4D,
    chunk_editor = 0x3D3D,
    chunk_named_object = 0x4000,
    chunk_triangle_mesh = 0x4100,
    chunk_vertex_list = 0x4110,
    chunk_face_list = 0x4120,
    chunk_face_materials = 0x4130,
    chunk_mapping = 0x4140,
    chunk_local_axes = 0x4160,
    chunk_material = 0xAFFF,
    chunk_material_name = 0xA000,
    chunk_ambient = 0xA010,
    chunk_diffuse = 0xA020,
    chunk_two_sided = 0xA081,
    chunk_texture_map = 0xA200,
    chunk_light_map = 0xA33D,
    chunk_map_file = 0xA300,
    chunk_keyframer = 0xB000,
    chunk_object_node = 0xB002,
    chunk_node_header = 0xB010,
    chunk_pivot = 0xB013,
    chunk_colour_float = 0x0010,
    chunk_colour_bytes = 0x0011,
    chunk_colour_bytes_gamma = 0x0012,
    chunk_colour_float_gamma = 0x0013,
};

const int max_3ds_objects = 200;
const int max_3ds_materials = 999;

struct Object3ds {
    char name[60] = "";
    Vector3 axes[3];
    // Vertices from first_vertex up to, but not including, end_vertex. Without a local axes chunk
    // both stay 0, and the pivot then moves nothing.
    int first_vertex = 0, end_vertex = 0;
    Vector3 pivot;
    bool have_pivot = false, have_axes = false;
};

// Entry i of the face list describes object.polygons[i]. Only the material's name is kept here,
// since the material itself may be read later.
struct Face3ds {
    char material[60] = "";
    int corner[3] = {0, 0, 0};  // object-wide vertex numbers
};

// One per vertex, at the same index as in object.vertices; it stays 0, 0 when the mesh has no
// mapping chunk.
struct MapCoord3ds {
    float u = 0, v = 0;
};

struct TextureMap3ds {
    char file[512] = "";
    // Keeps "default" when the material names no file; finish takes that in a light map as having
    // none.
    char resolved[512] = "default";
};

struct Material3ds {
    TextureMap3ds texture_map, light_map;
    char name[60] = "";
    ColourRGB ambient, diffuse;
    bool two_sided = false;
};

// A float colour component as a byte: the integer part of value x 255, held
// within the byte's range.
uint8_t colour_byte(float value)
{
    double scaled = static_cast<double>(value) * 255.0;
    // Written as a negation so that a NaN also gives 0. The range has to be settled before the
    // cast, which is undefined for values a byte cannot hold. 0.5 gives 127.5 and so 127.
    if (!(scaled > 0))
        return 0;
    if (scaled >= 255)
        return 255;
    return static_cast<uint8_t>(scaled);
}

struct Reader3ds {
    Object3D &object;
    const char *path;
    std::vector<Object3ds> objects;
    std::vector<Face3ds> faces;
    std::vector<MapCoord3ds> maps;
    std::vector<Material3ds> materials;
    int vertex_count = 0;
    // Where the current mesh starts in the object-wide lists. File numbers count from 0 in each
    // mesh: after a first mesh of 8 vertices, number 3 of the second is vertex 11.
    int mesh_first_vertex = 0, mesh_first_face = 0;
    int node_object = -1;  // the named object the keyframer node being read moves

    [[noreturn]] void broken() { fatal_error("Shouldn't be happening."); }

    // The sub-chunks of a chunk whose remaining data is in: a length below the
    // header's own 6 bytes or past the parent's end is broken content.
    void walk(ByteReader &in, uint16_t parent)
    {
        while (!in.at_end()) {
            if (in.remaining() < 6)
                broken();
            uint16_t id = in.u16();
            uint32_t length = in.u32();
            if (id == chunk_material)
                trace("Found material chunk\n");
            // The test against 6 comes first because the subtraction is unsigned: a length of 4
            // would wrap round to 4294967294.
            if (length < 6 || length - 6 > in.remaining())
                broken();
            // The handler gets a reader of its own, so whatever it leaves unread is skipped and
            // the next chunk still starts in the right place.
            ByteReader body = in.part(length - 6);
            chunk(parent, id, body);
        }
    }

    void chunk(uint16_t parent, uint16_t id, ByteReader &in);
    void vertex_list(ByteReader &in);
    void face_list(ByteReader &in);
    void face_materials(ByteReader &in);
    void mapping(ByteReader &in);
    void map_file(ByteReader &in, TextureMap3ds &map);
    void colour(ByteReader &in, ColourRGB &colour);
    void finish();
};

void Reader3ds::chunk(uint16_t parent, uint16_t id, ByteReader &in)
{
    // An id counts only under the parent it belongs to; anywhere else it falls through its case
    // unread.
    switch (parent) {
    case chunk_main:
        if (id == chunk_editor || id == chunk_keyframer)
            walk(in, id);
        return;
    case chunk_editor:
        if (id == chunk_named_object) {
            if (static_cast<int>(objects.size()) >= max_3ds_objects)
                fatal_error("Too many objects in 3ds file");
            // The entry is added before the walk because the mesh's sub-chunks write to
            // objects.back(). Objects without a mesh therefore count towards the limit too.
            objects.emplace_back();
            in.zero_text(objects.back().name, sizeof objects.back().name);
            walk(in, id);
        } else if (id == chunk_material) {
            if (static_cast<int>(materials.size()) >= max_3ds_materials)
                fatal_error("Too many materials in 3ds file");
            materials.emplace_back();
            walk(in, id);
        }
        return;
    case chunk_named_object:
        if (id == chunk_triangle_mesh) {
            // Both starts must be noted before the walk, which adds this mesh's vertices and
            // faces.
            mesh_first_vertex = vertex_count;
            mesh_first_face = static_cast<int>(faces.size());
            walk(in, id);
        }
        return;
    case chunk_triangle_mesh:
        if (id == chunk_vertex_list) {
            vertex_list(in);
        } else if (id == chunk_face_list) {
            // face_list stops right after the last face, and the sub-chunks with the material
            // lists follow there. The order matters, since those lists refer to faces just added.
            face_list(in);
            walk(in, id);
        } else if (id == chunk_mapping) {
            mapping(in);
        } else if (id == chunk_local_axes) {
            Object3ds &named = objects.back();
            for (Vector3 &axis : named.axes) {
                axis.x = in.f32();
                axis.y = in.f32();
                axis.z = in.f32();
            }
            if (!in.ok())
                broken();
            // Set only once all nine floats have been read. The range noted with it covers the
            // vertices read so far, so a vertex list after this chunk would not be moved by the
            // pivot.
            named.have_axes = true;
            named.first_vertex = mesh_first_vertex;
            named.end_vertex = vertex_count;
        }
        return;
    case chunk_face_list:
        if (id == chunk_face_materials)
            face_materials(in);
        return;
    case chunk_material: {
        Material3ds &material = materials.back();
        if (id == chunk_material_name)
            in.zero_text(material.name, sizeof material.name);
        else if (id == chunk_ambient)
            colour(in, material.ambient);
        else if (id == chunk_diffuse)
            colour(in, material.diffuse);
        else if (id == chunk_two_sided)
            material.two_sided = true;
        else if (id == chunk_texture_map || id == chunk_light_map)
            walk(in, id);
        return;
    }
    case chunk_texture_map:
    case chunk_light_map:
        if (id == chunk_map_file)
            map_file(in, parent == chunk_texture_map ? materials.back().texture_map : materials.back().light_map);
        return;
    case chunk_keyframer:
        if (id == chunk_object_node) {
            // Each node starts without an object, so a pivot that comes before a matching header
            // is not given to the previous node's object.
            node_object = -1;
            walk(in, id);
        }
        return;
    case chunk_object_node:
        if (id == chunk_node_header) {
            char name[60];
            in.zero_text(name, sizeof name);
            node_object = -1;
            // The first object of that name is taken. Only objects already read can be found, so
            // the editor section has to come before the keyframer.
            for (size_t i = 0; i < objects.size() && node_object < 0; i++)
                if (std::strcmp(objects[i].name, name) == 0)
                    node_object = static_cast<int>(i);
            if (node_object < 0)
                trace("3ds error #blah\n");
        } else if (id == chunk_pivot) {
            Vector3 pivot;
            pivot.x = in.f32();
            pivot.y = in.f32();
            pivot.z = in.f32();
            if (!in.ok())
                broken();
            // The pivot of an unknown node is still read and checked for length, then dropped.
            if (node_object >= 0) {
                objects[node_object].pivot = pivot;
                objects[node_object].have_pivot = true;
            }
        }
        return;
    default:
        return;
    }
}

void Reader3ds::vertex_list(ByteReader &in)
{
    int count = in.u16();
    // One test covers the whole list, so the loop reads without checks: 100 vertices need 1200
    // bytes.
    if (!in.ok() || in.remaining() < static_cast<size_t>(count) * 12)
        broken();
    for (int i = 0; i < count; i++) {
        if (vertex_count + 1 >= max_object_vertices)
            fatal_error("Too many vertices in 3ds file");
        Vertex3D *vertex = new Vertex3D;
        float x = in.f32(), y = in.f32(), z = in.f32();
        vertex->set(x, y, z);
        object.vertices[vertex_count++] = vertex;
        // Added with every vertex, mapped or not, to keep both lists at the same length.
        maps.emplace_back();
    }
}

void Reader3ds::face_list(ByteReader &in)
{
    int count = in.u16();
    // A face is four u16 numbers, three corners and the flags, so 8 bytes.
    if (!in.ok() || in.remaining() < static_cast<size_t>(count) * 8)
        broken();
    int mesh_vertices = vertex_count - mesh_first_vertex;
    for (int i = 0; i < count; i++) {
        int face = static_cast<int>(faces.size());
        if (face + 1 >= max_object_polygons)
            fatal_error("Too many polygons in 3ds file");
        int index[3];
        for (int &k : index)
            k = in.u16();
        in.u16();  // edge flags
        Polygon3D *polygon = new Polygon3D;
        for (int k = 0; k < 3; k++) {
            // The limit is this mesh's own vertex count, so a face cannot reach into another mesh.
            // The polygon is not in the object yet and has to be deleted here.
            if (index[k] >= mesh_vertices) {
                delete polygon;
                fatal_error("Polygon uses non existant coordinates");
            }
            polygon->corners[k] = object.vertices[mesh_first_vertex + index[k]];
        }
        object.polygons[face] = polygon;
        // Added together with the polygon, because finish uses one index for both lists.
        faces.emplace_back();
        for (int k = 0; k < 3; k++)
            faces.back().corner[k] = mesh_first_vertex + index[k];
    }
}

void Reader3ds::face_materials(ByteReader &in)
{
    char name[60];
    in.zero_text(name, sizeof name);
    int count = in.u16();
    if (!in.ok() || in.remaining() < static_cast<size_t>(count) * 2)
        broken();
    for (int i = 0; i < count; i++) {
        // Face numbers count within the mesh: with 12 faces before it, number 2 is face 14. If
        // lists overlap, the later name replaces the earlier one.
        int face = mesh_first_face + in.u16();
        if (face >= static_cast<int>(faces.size()))
            fatal_error("Material list uses non existant faces");
        std::memcpy(faces[face].material, name, sizeof name);
    }
}

void Reader3ds::mapping(ByteReader &in)
{
    int count = in.u16();
    if (!in.ok() || in.remaining() < static_cast<size_t>(count) * 8)
        broken();
    // Needs the vertex list to have been read. A count below the number of vertices is accepted,
    // and the rest keep 0, 0.
    if (mesh_first_vertex + count > vertex_count)
        fatal_error("Mapping list uses non existant coordinates");
    for (int i = 0; i < count; i++) {
        MapCoord3ds &map = maps[mesh_first_vertex + i];
        map.u = in.f32();
        map.v = in.f32();
    }
}

void Reader3ds::map_file(ByteReader &in, TextureMap3ds &map)
{
    in.zero_text(map.file, sizeof map.file);
    // The result is copied at once, so the material does not depend on how long the returned text
    // lives.
    copy_text(map.resolved, resolve_texture_or_bare_name(map.file, path, false), sizeof map.resolved);
}

void Reader3ds::colour(ByteReader &in, ColourRGB &colour)
{
    // The colour chunks are read here and not through walk, because chunk has no case for these
    // parents. If several forms are present, the last complete one wins.
    while (in.remaining() >= 6) {
        uint16_t id = in.u16();
        uint32_t length = in.u32();
        if (length < 6 || length - 6 > in.remaining())
            broken();
        ByteReader body = in.part(length - 6);
        if (id == chunk_colour_float || id == chunk_colour_float_gamma) {
            float r = body.f32(), g = body.f32(), b = body.f32();
            // A colour cut short leaves the earlier one whole.
            if (body.ok()) {
                colour.red = colour_byte(r);
                colour.green = colour_byte(g);
                colour.blue = colour_byte(b);
            }
        } else if (id == chunk_colour_bytes || id == chunk_colour_bytes_gamma) {
            uint8_t r = body.u8(), g = body.u8(), b = body.u8();
            if (body.ok()) {
                colour.red = r;
                colour.green = g;
                colour.blue = b;
            }
        }
    }
    // Between 1 and 5 bytes left over cannot hold a header and count as broken, as they do in
    // walk.
    if (!in.at_end())
        broken();
}

void Reader3ds::finish()
{
    // The pivot and the axes are in the file's own order of co-ordinates, so this step has to come
    // before the reordering below.
    if (cat_int("text", "tech", "3ds_use_pivot") == 1) {
        for (const Object3ds &named : objects) {
            if (!named.have_pivot || !named.have_axes)
                trace("Don't have complete transform situation here\n");
            Matrix4 axes;
            axes.from_axes(named.axes[0], named.axes[1], named.axes[2]);
            float x = named.pivot.x, y = named.pivot.y, z = named.pivot.z;
            // The pivot is turned by the object's axes first, and the result is then taken off
            // each of its vertices.
            axes.transform_xyz(x, y, z);
            for (int i = named.first_vertex; i < named.end_vertex; i++) {
                object.vertices[i]->x -= x;
                object.vertices[i]->y -= y;
                object.vertices[i]->z -= z;
            }
        }
    }
    if (cat_int("text", "tech", "3ds_reorder_coords") == 1)
        for (int i = 0; i < vertex_count; i++) {
            Vertex3D &p = *object.vertices[i];
            // Moves each co-ordinate one place along: (1, 2, 3) becomes (2, 3, 1).
            p.set(p.y, p.z, p.x);
        }
    bool switch_uv = cat_int("text", "tech", "3ds_switch_uv") == 1;

    // The first material of each name, with its textures looked up once.
    std::unordered_map<std::string, int> by_name;
    // emplace does not replace an existing key, which is what makes the first of two equal names
    // count.
    for (size_t i = 0; i < materials.size(); i++)
        by_name.emplace(materials[i].name, static_cast<int>(i));
    std::vector<Texture *> textures(materials.size(), nullptr), light_maps(materials.size(), nullptr);

    for (size_t f = 0; f < faces.size(); f++) {
        Polygon3D &polygon = *object.polygons[f];
        auto found = by_name.find(faces[f].material);
        // The polygon stays in the object as it was made, without texture, colours or mapping from
        // here.
        if (found == by_name.end()) {
            trace("--> Material used that doesn't exist!\n");
            continue;
        }
        int m = found->second;
        const Material3ds &material = materials[m];
        // A null entry means the material has not been used yet, so textures are fetched on first
        // use and not for materials without faces.
        if (!textures[m]) {
            textures[m] = get_texture(material.texture_map.resolved);
            if (std::strcmp(material.light_map.resolved, "default") != 0)
                light_maps[m] = get_texture(material.light_map.resolved);
        }
        polygon.two_sided = material.two_sided;
        polygon.texture = textures[m];
        polygon.second_texture = light_maps[m];
        polygon.ambient = material.ambient;
        polygon.diffuse = material.diffuse;
        for (int k = 0; k < 3; k++) {
            // The corner numbers are object-wide already and index maps directly. Corners that
            // share a vertex share its mapping.
            const MapCoord3ds &map = maps[faces[f].corner[k]];
            polygon.u[k] = switch_uv ? map.v : map.u;
            polygon.v[k] = switch_uv ? map.u : map.v;
        }
    }
}

}  // namespace

void Object3D::load_3ds(const char *path)
{
    CachedFile *file = open_model_file(path);
    ByteReader in(file->data, static_cast<size_t>(file->size));
    uint16_t id = in.u16();
    uint32_t length = in.u32();
    if (!in.ok() || id != chunk_main)
        fatal_error("Shouldn't be happening.");
    // The outermost header is read by hand, with the same length rule as in walk. Bytes after this
    // chunk are ignored.
    if (length < 6 || length - 6 > in.remaining())
        fatal_error("Shouldn't be happening.");
    Reader3ds reader{*this, path, {}, {}, {}, {}};
    ByteReader body = in.part(length - 6);
    reader.walk(body, chunk_main);
    reader.finish();
    cfile_close(file);
}
