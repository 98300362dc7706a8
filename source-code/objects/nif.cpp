// NetImmerse 3.1 nif scenes. Little-endian; a counted string is a u32 length
// and its bytes. After a 128-byte text header ("NetImmerse File Format, Version
// 3.1" on its first line) come blocks: a counted type name, a u32 id (except for
// the sentinels "Top Level Object" and "End Of File") and the body. Blocks name
// each other by id. The block types read here:
//   NiNode: name, 10 bytes, translation and a 3x3 rotation (row by row), scale
//     and velocity, then four id lists (properties, an always-empty list,
//     children, effects), each a u32 count and the ids.
//   NiTriShape: the same object part with one list (properties), 4 bytes and
//     the id of its NiTriShapeData.
//   NiTriShapeData: u16 vertex count, 4, the vertices, 4, the normals, 20 (the
//     bounding sphere and the colour word), u16 co-ordinate sets each a 4-byte
//     word and one u, v per vertex (4 bytes when there is none), u16 triangle
//     count, 4, three u16 corners per triangle, u16 match groups each a u16
//     count c and 2 x c bytes.
//   NiMaterialProperty: name, 10, ambient, diffuse, specular (3 f32 each), 12
//     (emissive), glossiness, alpha.
//   NiImage: u8 1 and a counted file name, or u8 0 and the u32 id of a
//     NiRawImageData; 8 bytes.
//   NiTextureProperty: 14 bytes, u32 image id.
//   NiRawImageData: u32 width, height (powers of two), type (2: four bytes a
//     pixel, red, green, blue, alpha; otherwise three), then the pixels.
// Every other block is stepped over by finding where the next block's type
// name begins.
#include "objects/object3d.h"

#include "core/catalogue.h"
#include "core/engine.h"
#include "core/file_cache.h"
#include "core/text.h"
#include "core/trace.h"
#include "objects/byte_reader.h"
#include "objects/model_reading.h"
#include "objects/texture.h"
#include "objects/texture_files.h"
#include "objects/texture_pictures.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char nif_header_line[] = "NetImmerse File Format, Version 3.1";
const size_t nif_header_size = 128;
const size_t max_nif_chunks = 500;
const size_t max_node_links = 199;
const size_t max_shape_properties = 9;
const int max_nif_triangles = 30000;

enum NifKind {
    nif_unknown = 0,
    nif_shape_data = 1,
    nif_shape = 2,
    nif_node = 3,
    nif_material = 4,
    nif_image = 5,
    nif_texture = 6,
    nif_raw_image = 7,
};

const struct {
    const char *type;
    NifKind kind;
} nif_kinds[] = {
    {"NiTriShapeData", nif_shape_data}, {"NiTriShape", nif_shape},
    {"NiNode", nif_node},               {"NiMaterialProperty", nif_material},
    {"NiImage", nif_image},             {"NiTextureProperty", nif_texture},
    {"NiRawImageData", nif_raw_image},
};

struct NifVertex {
    float x = 0, y = 0, z = 0, u = 0, v = 0, nx = 0, ny = 0, nz = 0;
};

// One block as read; the fields of its kind are filled, the rest keep their
// defaults.
struct NifChunk {
    uint32_t id = 0;
    NifKind kind = nif_unknown;
    uint8_t linked = 0;
    char name[32] = "";
    Matrix4 matrix;
    std::vector<uint32_t> links;  // a node's properties, children and effects; a shape's properties
    uint32_t data_id = 0;
    std::vector<NifVertex> vertices;
    std::vector<uint16_t> triangles;  // three corners each
    float ambient[3] = {0, 0, 0}, diffuse[3] = {1, 1, 1}, specular[3] = {0, 0, 0};
    float glossiness = 0, alpha = 1;
    uint8_t external = 1;
    char file_name[31] = "";
    uint32_t raw_image_id = 0;
    uint32_t image_id = 0;
    uint32_t width = 0, height = 0, image_type = 0;
    std::vector<unsigned char> pixels;
};

void counted_text(ByteReader &in, char *out, size_t size) { in.text(out, size, in.u32()); }

void read_object_part(ByteReader &in, NifChunk &chunk)
{
    counted_text(in, chunk.name, sizeof chunk.name);
    in.skip(10);
    Vector3 position, rows[3];
    position.x = in.f32(), position.y = in.f32(), position.z = in.f32();
    for (Vector3 &row : rows)
        row.x = in.f32(), row.y = in.f32(), row.z = in.f32();
    chunk.matrix.from_axes(rows[0], rows[1], rows[2], &position);
    in.skip(16);
}

void read_links(ByteReader &in, NifChunk &chunk, size_t limit, const char *message)
{
    uint32_t count = in.u32();
    for (uint32_t i = 0; i < count && in.ok(); i++) {
        if (chunk.links.size() >= limit)
            fatal_error(message);
        chunk.links.push_back(in.u32());
    }
}

void read_shape_data(ByteReader &in, NifChunk &chunk)
{
    uint16_t count = in.u16();
    in.skip(4);
    // Each vertex takes at least 24 bytes (position and normal): a count the
    // file cannot hold is a file cut short, not a table to make.
    if (!in.ok() || in.remaining() < static_cast<size_t>(count) * 24)
        return in.fail();
    chunk.vertices.resize(count);
    for (NifVertex &vertex : chunk.vertices)
        vertex.x = in.f32(), vertex.y = in.f32(), vertex.z = in.f32();
    in.skip(4);
    for (NifVertex &vertex : chunk.vertices)
        vertex.nx = in.f32(), vertex.ny = in.f32(), vertex.nz = in.f32();
    in.skip(20);
    uint16_t sets = in.u16();
    for (uint16_t s = 0; s < sets && in.ok(); s++) {
        in.skip(4);
        for (NifVertex &vertex : chunk.vertices) {
            float u = in.f32(), v = in.f32();
            if (s == 0)
                vertex.u = u, vertex.v = v;
        }
    }
    if (sets == 0)
        in.skip(4);
    uint16_t triangles = in.u16();
    if (in.ok() && triangles >= max_nif_triangles)
        fatal_error("Too many triangles in NIF");
    in.skip(4);
    if (!in.ok() || in.remaining() < static_cast<size_t>(triangles) * 6)
        return in.fail();
    chunk.triangles.resize(static_cast<size_t>(triangles) * 3);
    for (uint16_t &corner : chunk.triangles)
        corner = in.u16();
    uint16_t groups = in.u16();
    for (uint16_t g = 0; g < groups && in.ok(); g++)
        in.skip(2 * static_cast<uint64_t>(in.u16()));
}

bool power_of_two(uint32_t n) { return n && (n & (n - 1)) == 0; }

void read_chunk(ByteReader &in, NifChunk &chunk)
{
    switch (chunk.kind) {
    case nif_node:
        read_object_part(in, chunk);
        for (int list = 0; list < 4; list++)
            read_links(in, chunk, max_node_links, "Too many children/properties for a certain node in NIF");
        break;
    case nif_shape:
        read_object_part(in, chunk);
        read_links(in, chunk, max_shape_properties, "Too many properties for a certain mesh holder in NIF");
        in.skip(4);
        chunk.data_id = in.u32();
        break;
    case nif_shape_data:
        read_shape_data(in, chunk);
        break;
    case nif_material:
        counted_text(in, chunk.name, sizeof chunk.name);
        in.skip(10);
        for (float *colour : {chunk.ambient, chunk.diffuse, chunk.specular})
            for (int c = 0; c < 3; c++)
                colour[c] = in.f32();
        in.skip(12);
        chunk.glossiness = in.f32();
        chunk.alpha = in.f32();
        break;
    case nif_image:
        chunk.external = in.u8();
        if (in.ok() && chunk.external == 1)
            counted_text(in, chunk.file_name, sizeof chunk.file_name);
        else if (in.ok() && chunk.external == 0)
            chunk.raw_image_id = in.u32();
        else if (in.ok())
            fatal_error("Weird image type");
        in.skip(8);
        break;
    case nif_texture:
        in.skip(14);
        chunk.image_id = in.u32();
        break;
    case nif_raw_image: {
        chunk.width = in.u32();
        chunk.height = in.u32();
        chunk.image_type = in.u32();
        if (!in.ok())
            break;
        if (!power_of_two(chunk.width) || !power_of_two(chunk.height))
            fatal_error("Unreasonable image dimensions: not 2^x");
        uint64_t bytes = static_cast<uint64_t>(chunk.width) * chunk.height * (chunk.image_type == 2 ? 4 : 3);
        if (bytes > in.remaining())
            model_fatal("NIF raw image of %u x %u is larger than the rest of the file", chunk.width, chunk.height);
        chunk.pixels.resize(static_cast<size_t>(bytes));
        in.bytes(chunk.pixels.data(), chunk.pixels.size());
        break;
    }
    default:
        break;
    }
}

NifKind kind_of(const char *type)
{
    for (const auto &entry : nif_kinds)
        if (std::strcmp(entry.type, type) == 0)
            return entry.kind;
    return nif_unknown;
}

// Steps over a block this reader does not know: the next block starts where a
// plausible type name length is followed by "Ni". False when none is left.
bool find_next_block(ByteReader &in)
{
    for (size_t at = in.position(); at + 6 <= in.size(); at++) {
        ByteReader probe = in.from(at);
        uint32_t length = probe.u32();
        char letters[2];
        probe.bytes(letters, 2);
        if (letters[0] == 'N' && letters[1] == 'i' && length >= 2 && length < 30)
            return in.seek(at);
    }
    return false;
}

class NifBuilder {
public:
    NifBuilder(std::vector<NifChunk> &chunks, const char *model_path) : chunks_(chunks), model_path_(model_path)
    {
        base_name_ = model_base_name(model_path);
        folder_ = folder_of(model_path);
    }

    void build(SceneNode *root)
    {
        if (chunks_.empty())
            return;
        if (chunks_[0].kind == nif_node)
            nif_build_node(chunks_[0], root);
        else
            trace("The first block of the NIF is not a node: no tree is built\n");
    }

private:
    NifChunk *find(uint32_t id, NifKind kind)
    {
        for (NifChunk &chunk : chunks_)
            if (chunk.id == id)
                return chunk.kind == kind || kind == nif_unknown ? &chunk : nullptr;
        return nullptr;
    }

    SceneNode *add_child(SceneNode *node, bool with_mesh)
    {
        int slot = 0;
        while (slot < max_scene_children && node->children[slot])
            slot++;
        if (slot == max_scene_children)
            fatal_error("Too many children/properties for a certain node in NIF");
        SceneNode *child = new SceneNode(with_mesh);
        node->children[slot] = child;
        child->transform = node->transform;
        copy_text(child->parent_name, node->name, sizeof child->parent_name);
        return child;
    }

    // A chunk that is linked already is not built again, so a node that names
    // one of its ancestors (or itself) ends the walk there.
    void nif_build_node(NifChunk &chunk, SceneNode *node)
    {
        chunk.linked = 1;
        node->drop_mesh();
        node->transform.multiply(chunk.matrix);
        copy_text(node->name, chunk.name, sizeof node->name);
        for (uint32_t id : chunk.links) {
            NifChunk *other = find(id, nif_unknown);
            if (!other || other->linked)
                continue;
            if (other->kind == nif_node) {
                nif_build_node(*other, add_child(node, false));
            } else if (other->kind == nif_shape) {
                SceneNode *child = add_child(node, true);
                child->transform.multiply(other->matrix);
                child->transform.rotate_x(90);
                nif_build_mesh(*other, child);
            }
        }
    }

    // The texture name of a shape's image: its file resolved (beside the model,
    // then under "high\"), or the raw picture written beside the model.
    std::string image_texture(const NifChunk &image)
    {
        if (image.external) {
            if (const char *why = picture_name_refusal(image.file_name)) {
                tracef("NIF image name \"%s\" refused: %s\n", image.file_name, why);
                tracef("--> Completely failed on %s\n", image.file_name);
                return "default";
            }
            std::string name = resolve_texture_file(image.file_name, model_path_, false);
            if (name == "default")
                name = resolve_texture_file((std::string("high\\") + image.file_name).c_str(), model_path_, false);
            if (name == "default")
                tracef("--> Completely failed on %s\n", image.file_name);
            return name;
        }
        NifChunk *raw = find(image.raw_image_id, nif_raw_image);
        if (!raw)
            return "default";
        raw->linked = 1;
        // Named after the model, so two models in one folder keep their own.
        char path[600];
        std::snprintf(path, sizeof path, "%s%s_nif_out_%d.tga", folder_.c_str(), base_name_.c_str(), raw_pictures_++);
        write_raw_picture(path, static_cast<int>(raw->width), static_cast<int>(raw->height),
                          raw->image_type == 2 ? 4 : 3, raw->pixels.data());
        return resolve_texture_file(path, model_path_, false);
    }

    void nif_build_mesh(NifChunk &shape, SceneNode *node)
    {
        shape.linked = 1;
        NifChunk *material = nullptr, *image = nullptr;
        for (uint32_t id : shape.links) {
            NifChunk *property = find(id, nif_unknown);
            if (property && property->kind == nif_material) {
                material = property;
                material->linked = 1;
            } else if (property && property->kind == nif_texture) {
                property->linked = 1;
                if (!image && (image = find(property->image_id, nif_image)))
                    image->linked = 1;
            }
        }

        std::string texture_name = image ? image_texture(*image) : "default", light_name;
        // The default texture is everyone's: no pictures are derived from it.
        if (texture_name != "default") {
            std::string picture = cat_string("textures", "pics", texture_name.c_str()), light, opaque;
            if (!picture.empty() && derive_alpha_pictures(picture.c_str(), model_path_, light, opaque)) {
                light_name = resolve_texture_file(light.c_str(), model_path_, false);
                if (!path_missing(opaque.c_str()))
                    texture_name = resolve_texture_file(opaque.c_str(), model_path_, false);
            }
        }

        copy_text(node->name, shape.name, sizeof node->name);
        node->mesh->set_name(shape.name);
        NifChunk *data = find(shape.data_id, nif_shape_data);
        if (!data) {
            trace("We seem to have lost a mesh in the NIF\n");
            return;
        }
        Texture *texture = get_texture(texture_name.c_str());
        Texture *light_map = light_name.empty() || light_name == "default" ? nullptr : get_texture(light_name.c_str());
        if (material)
            texture->set_name(material->name);

        data->linked = 1;
        Object3D &mesh = *node->mesh;
        size_t count = data->vertices.size();
        for (size_t i = 0; i < count; i++) {
            mesh.vertices[i] = new Vertex3D;
            mesh.vertices[i]->set(data->vertices[i].x, data->vertices[i].y, data->vertices[i].z);
        }
        for (size_t t = 0; t * 3 < data->triangles.size(); t++) {
            Polygon3D polygon;
            for (int c = 0; c < 3; c++) {
                uint16_t index = data->triangles[t * 3 + c];
                if (index >= count)
                    model_fatal("Broken NIF: a triangle names vertex %u of %zu", index, count);
                polygon.corners[c] = mesh.vertices[index];
                polygon.u[c] = data->vertices[index].u;
                polygon.v[c] = data->vertices[index].v;
            }
            polygon.texture = texture;
            polygon.second_texture = light_map;
            if (material) {
                polygon.ambient = {colour_byte(material->ambient[0]), colour_byte(material->ambient[1]),
                                   colour_byte(material->ambient[2])};
                polygon.diffuse = {colour_byte(material->diffuse[0]), colour_byte(material->diffuse[1]),
                                   colour_byte(material->diffuse[2])};
            }
            mesh.polygons[t] = new Polygon3D(polygon);
        }
    }

    std::vector<NifChunk> &chunks_;
    const char *model_path_;
    std::string base_name_, folder_;
    int raw_pictures_ = 0;
};

}  // namespace

void SceneNode::load_nif(const char *path)
{
    CachedFile *file = open_model_file(path, "Couldn't open nif file");
    ByteReader in(file->data, static_cast<size_t>(file->size));
    char header[nif_header_size];
    in.bytes(header, sizeof header);
    if (std::memcmp(header, nif_header_line, sizeof nif_header_line - 1) != 0)
        fatal_error("Invalid version of the NIF format (if its NIF at all)");

    // A block cut short by the end of the file is left out; what came before
    // it is kept.
    std::vector<NifChunk> chunks;
    while (in.ok() && !in.at_end()) {
        uint32_t length = in.u32();
        if (!in.ok())
            break;
        if (length >= 30)
            fatal_error("Got lost in file");
        char type[30];
        if (!in.text(type, sizeof type, length))
            break;
        bool top = std::strcmp(type, "Top Level Object") == 0, end = std::strcmp(type, "End Of File") == 0;
        uint32_t id = 0;
        if (!top && !end) {
            id = in.u32();
            if (!in.ok())
                break;
            if (std::strncmp(type, "Ni", 2) != 0)
                fatal_error("Got lost in the file");
        }
        if (chunks.size() >= max_nif_chunks)
            fatal_error("Too many chunks in NIF");
        NifKind kind = top || end ? nif_unknown : kind_of(type);
        if (kind != nif_unknown) {
            NifChunk chunk;
            chunk.id = id;
            chunk.kind = kind;
            read_chunk(in, chunk);
            if (in.ok())
                chunks.push_back(std::move(chunk));
        } else if (end || !find_next_block(in)) {
            break;
        }
    }
    cfile_close(file);

    NifBuilder(chunks, path).build(this);
    for (const NifChunk &chunk : chunks)
        if (!chunk.linked)
            trace("A seemingly important NIF chunk wasn't linked into the hierachy right\n");
}
