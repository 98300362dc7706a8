// Model files written from a geometry description, in the layouts the engine
// reads (sod, mod, nif, hob, geo), laid out the way their exporters write them.
// The writers report where they put the fields that the readers record for
// lock-in, so tests can check those and patch bytes for broken variants.
// Plain C++ with no engine dependency: the fuzz target and the benchmark use it
// too.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace modelfile {

// Little-endian bytes.
struct Bytes {
    std::string data;
    size_t at() const { return data.size(); }
    void u8(uint32_t v) { data += static_cast<char>(v & 0xFF); }
    void u16(uint32_t v) { u8(v), u8(v >> 8); }
    void u32(uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); }
    void f32(float v);
    void raw(const std::string &text) { data += text; }
    void str16(const std::string &text) { u16(static_cast<uint32_t>(text.size())), raw(text); }
    void counted(const std::string &text) { u32(static_cast<uint32_t>(text.size())), raw(text); }
    void zeros(size_t n) { data.append(n, '\0'); }
    void put_u32(size_t offset, uint32_t v);
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

struct Mesh {
    std::string name;
    std::vector<Vec3> vertices;
    std::vector<std::array<float, 2>> uvs;  // one per vertex
    std::vector<std::vector<int>> faces;    // vertex indices of each face's corners
    int material = -1;                      // -1: none
    bool two_sided = false;
};

struct Material {
    std::string name;
    float ambient[3] = {0.2f, 0.4f, 0.6f};
    float diffuse[3] = {1.0f, 0.5f, 0.0f};
    std::string texture;         // the texture's base name (or image file name for nif)
    std::string second_texture;  // mod: the alpha texture's base name
};

struct Point {
    std::string name;
    Vec3 at;
};

struct Model {
    std::vector<Material> materials;
    std::vector<Mesh> meshes;
    std::vector<Point> hardpoints;
    int face_count() const;
};

// Two triangle meshes (a square and a triangle) with two materials ("hull",
// "glow") and three hardpoints.
Model sample_model();
// One sheet of columns x rows vertices and 2 (columns - 1)(rows - 1) triangles.
Model sheet_model(int columns, int rows, const std::string &texture);

// sod: the node list is given; sod_exporter_nodes makes the exporters' list.
struct SodNode {
    int type = 0;
    std::string name, parent;
    float axes[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};  // three rows, then the position
    std::string own;  // the type-12 string
    int mesh = -1;    // type 1: the model's mesh it carries
    int culling = 1;
    int texture_kind = 4;  // above 1.92; kind 2 carries a second texture name
};
std::vector<SodNode> sod_exporter_nodes(const Model &model);
struct SodLayout {
    size_t node_count_offset = 0, nodes_end = 0;
    std::vector<size_t> mesh_offsets, mesh_sizes;  // per type-1 node
};
std::string write_sod(const Model &model, float version, const std::vector<SodNode> &nodes,
                      SodLayout *layout = nullptr);

// mod: the chunks in the order given (a name may repeat; "JUNK" is a chunk no
// reader knows); POLY writes one chunk per face.
std::vector<std::string> mod_exporter_order();
struct ModLayout {
    size_t strs_offset = 0, strs_length = 0, pnts_offset = 0, pnts_length = 0;
    std::vector<size_t> texture_refs;  // the offset fields, in file order
    std::vector<size_t> polygons;      // each POLY chunk's tag
};
std::string write_mod(const Model &model, const std::vector<std::string> &order = mod_exporter_order(),
                      ModLayout *layout = nullptr);

// nif: blocks one by one (ids are handed out in order, the first real block
// being 1), or the exporter's whole skeleton with seven blocks per mesh.
class NifWriter {
public:
    NifWriter();
    int node(const std::string &name, const std::vector<int> &properties, const std::vector<int> &children);
    int shape(const std::string &name, const std::vector<int> &properties, int data);
    int shape_data(const Mesh &mesh);
    int material(const Material &material);
    int image(const std::string &file_name);
    int raw_image_reference(int raw);
    int raw_image(uint32_t width, uint32_t height, uint32_t type, const std::string &pixels);
    int texture(int image);
    int texture_mode(uint32_t flags, uint32_t value);
    int zbuffer();
    int vertex_colour();
    int next_id() const { return next_; }
    std::string finish();

private:
    int header(const std::string &type);
    Bytes out_;
    int next_ = 0;
};
std::string write_nif(const Model &model);

// hob: every face of every mesh in one chain of polygon nodes under a root.
struct HobLayout {
    size_t root = 0, area = 0, corner_offset = 0, vertex_offset = 0;
    std::vector<size_t> nodes, polygons;  // per face
};
std::string write_hob(const Model &model, HobLayout *layout = nullptr);

// geo: one polygon object per mesh.
std::string write_geo(const Model &model);

}  // namespace modelfile
