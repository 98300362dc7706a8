/*
 * Builds small test models in memory and serialises them into five binary model formats, with
 * Bytes as the growing little-endian buffer. sample_model and sheet_model make the geometry, and
 * each write_ function walks it and returns the finished file as a string. Fields that point
 * forward are handled in one of two ways: mod writes a placeholder and patches it with put_u32,
 * while hob and geo compute the offsets first and must then write exactly the sizes they assumed.
 * nif links blocks by number instead, so its blocks must be written in the order in which their
 * ids were predicted. The sod, mod and hob writers also collect the positions of chosen fields and
 * hand them over through the optional layout pointer just before returning.
 */
#include "model_builder.h"

#include <cmath>
#include <cstring>

namespace modelfile {

// Copies the bit pattern into an integer so that u32 sets the byte order, whatever the host's is.
// 1.0f has the bits 0x3F800000 and comes out as 00 00 80 3F.
void Bytes::f32(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
}

// Overwrites four bytes that already exist and never grows the buffer, so offset + 4 must not
// exceed at(). Callers first write a placeholder with u32 and remember where it was.
void Bytes::put_u32(size_t offset, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        data[offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Counts faces, not triangles: a face with more than three corners still counts once. sample_model
// gives 2 + 1 = 3.
int Model::face_count() const
{
    int n = 0;
    for (const Mesh &mesh : meshes)
        n += static_cast<int>(mesh.faces.size());
    return n;
}

// Face indices are local to their mesh, so the triangle starts again at 0. Writers that merge the
// meshes into one vertex list have to add the square's 4 vertices to them.
Model sample_model()
{
    Model model;
    model.materials.resize(2);
    model.materials[0].name = "hull";
    model.materials[0].texture = "hull";
    model.materials[1].name = "glow";
    model.materials[1].texture = "glow";
    model.materials[1].second_texture = "glowalpha";
    // The first material keeps the default ambient of 0.2, 0.4, 0.6, so the two materials can be
    // told apart by colour as well as by name.
    model.materials[1].ambient[0] = model.materials[1].ambient[1] = model.materials[1].ambient[2] = 0.5f;

    Mesh square;
    square.name = "square";
    square.vertices = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    square.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    square.faces = {{0, 1, 2}, {0, 2, 3}};
    square.material = 0;
    Mesh tri;
    tri.name = "tri";
    tri.vertices = {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}};
    tri.uvs = {{0, 0}, {0.25f, 0}, {0, 0.75f}};
    tri.faces = {{0, 1, 2}};
    tri.material = 1;
    model.meshes = {square, tri};
    model.hardpoints = {{"gun", {1, 2, 3}}, {"engine", {-1, 0, 4}}, {"bridge", {0, 5, 0}}};
    return model;
}

// With one row or one column there are vertices but no faces, and with zero of either the mesh is
// empty. The sod and nif writers store vertex and face counts in 16 bits, so a sheet meant for
// them must keep both below 65536.
Model sheet_model(int columns, int rows, const std::string &texture)
{
    Model model;
    model.materials.resize(1);
    model.materials[0].name = "sheet";
    model.materials[0].texture = texture;
    Mesh mesh;
    mesh.name = "sheet";
    mesh.material = 0;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            mesh.vertices.push_back({static_cast<float>(c), std::sin(c * 0.1f) * std::cos(r * 0.1f) * 5,
                                     static_cast<float>(r)});
            // Divides by the number of columns, not by columns - 1, so u stays below 1: four
            // columns give 0, 0.25, 0.5 and 0.75. The same holds for v and the rows.
            mesh.uvs.push_back({c / static_cast<float>(columns), r / static_cast<float>(rows)});
        }
    for (int r = 0; r + 1 < rows; r++)
        for (int c = 0; c + 1 < columns; c++) {
            // The corners of one grid cell: a and b on this row, d and e below them on the next.
            // With 3 columns the first cell has a = 0, b = 1, d = 3, e = 4 and gives the triangles
            // 0 3 4 and 0 4 1, which share the diagonal a-e.
            int a = r * columns + c, b = a + 1, d = a + columns, e = d + 1;
            mesh.faces.push_back({a, d, e});
            mesh.faces.push_back({a, e, b});
        }
    model.meshes.push_back(mesh);
    return model;
}

// ---- sod

std::vector<SodNode> sod_exporter_nodes(const Model &model)
{
    // Pairs of node name and parent name. A parent is listed before its children, and the root has
    // an empty parent name.
    static const char *const fixed[][2] = {
        {"root", ""},        {"hardpoints", "root"}, {"damage", "root"},  {"borg", "damage"},
        {"crew", "damage"},  {"target", "damage"},   {"engines", "damage"}, {"life", "damage"},
        {"sensors", "damage"}, {"shield", "damage"}, {"lights", "root"},
    };
    std::vector<SodNode> nodes;
    for (const auto &entry : fixed) {
        SodNode node;
        node.name = entry[0];
        node.parent = entry[1];
        nodes.push_back(node);
    }
    // The mesh nodes follow the fixed ones, all directly under the root. The stored index is what
    // write_sod uses to find the geometry, so the nodes must be written with the same model.
    for (size_t m = 0; m < model.meshes.size(); m++) {
        SodNode node;
        node.type = 1;
        node.name = model.meshes[m].name;
        node.parent = "root";
        node.mesh = static_cast<int>(m);
        nodes.push_back(node);
    }
    return nodes;
}

std::string write_sod(const Model &model, float version, const std::vector<SodNode> &nodes, SodLayout *layout)
{
    // Widening a float keeps its rounding error, which decides the outcome at the limits: 1.61f
    // becomes slightly more than 1.61 and passes v > 1.61, while 1.79f, 1.81f and 1.92f become
    // slightly less than their decimal values. So 1.79f still gets the block below, and 1.92f
    // counts as below 1.92.
    const double v = version;  // the stored value, compared as the reader does
    Bytes out;
    out.raw("Storm3D_SW");
    out.f32(version);
    if (v < 1.79) {
        out.u16(1);
        out.str16("legacy"), out.str16("entry"), out.zeros(7);
    }
    out.u16(static_cast<uint32_t>(model.materials.size()));
    for (const Material &material : model.materials) {
        out.str16(material.name);
        for (float c : material.ambient)
            out.f32(c);
        for (float c : material.diffuse)
            out.f32(c);
        out.zeros(12);
        out.f32(4.0f);
        out.u8(1);
        if (v > 1.81)
            out.u8(0);
    }
    SodLayout own;
    own.node_count_offset = out.at();
    out.u16(static_cast<uint32_t>(nodes.size()));
    for (const SodNode &node : nodes) {
        // Taken before the type field, so a recorded mesh offset and size span the whole node and
        // not just its geometry.
        size_t start = out.at();
        out.u16(static_cast<uint32_t>(node.type));
        out.str16(node.name);
        out.str16(node.parent);
        for (float value : node.axes)
            out.f32(value);
        if (node.type == 12)
            out.str16(node.own);
        // Other node types end here; what follows is the mesh data that type 1 alone carries.
        if (node.type != 1)
            continue;
        // A type 1 node must have its mesh index set, since the default of -1 is no valid index.
        const Mesh &mesh = model.meshes[static_cast<size_t>(node.mesh)];
        // A mesh without a material gets empty strings for both the texture and the material name,
        // so the fields stay in place.
        const Material *material = mesh.material >= 0 ? &model.materials[static_cast<size_t>(mesh.material)] : nullptr;
        if (v > 1.61)
            out.str16("default");
        if (v > 1.92)
            out.u32(static_cast<uint32_t>(node.texture_kind)), out.u32(1);
        out.str16(material ? material->texture : "");
        if (v > 1.92)
            out.u32(0);
        // Kind 2 inserts another name and number between the first texture and the closing zero.
        // The default kind 4 leaves them out.
        if (v > 1.92 && node.texture_kind == 2)
            out.str16("second"), out.u32(0);
        if (v > 1.92)
            out.u32(0);
        // Both limits are exclusive after widening: 1.91f and 1.92f get these two bytes, 1.81f and
        // anything above 1.92 do not.
        if (v > 1.81 && v < 1.92)
            out.zeros(2);
        uint32_t count = static_cast<uint32_t>(mesh.vertices.size());
        // The count is written twice because the positions and the uvs follow as two separate
        // lists. Both loops run over the real lists, so the mesh must have exactly one uv per
        // vertex for the counts to be true.
        out.u16(count), out.u16(count), out.u16(1);
        for (const Vec3 &p : mesh.vertices)
            out.f32(p.x), out.f32(p.y), out.f32(p.z);
        for (const auto &uv : mesh.uvs)
            out.f32(uv[0]), out.f32(uv[1]);
        // Three corners are written per face, each index twice: face 0 1 2 becomes 2 2 1 1 0 0. A
        // face needs at least three corners, and those after the third are not written.
        out.u16(static_cast<uint32_t>(mesh.faces.size()));
        out.str16(material ? material->name : "");
        // The exporters write each triangle's corners from the last to the first.
        for (const std::vector<int> &face : mesh.faces)
            for (int c = 2; c >= 0; c--)
                out.u16(static_cast<uint32_t>(face[c])), out.u16(static_cast<uint32_t>(face[c]));
        out.u8(static_cast<uint32_t>(node.culling));
        out.u16(0);
        own.mesh_offsets.push_back(start);
        own.mesh_sizes.push_back(out.at() - start);
    }
    // Marks the end of the last node, before the closing number.
    own.nodes_end = out.at();
    out.u32(0);
    if (layout)
        *layout = own;
    return out.data;
}

// ---- mod

std::vector<std::string> mod_exporter_order() { return {"MDLS", "STRS", "MATS", "PNTS", "MOD0", "VTXS", "POLY"}; }

std::string write_mod(const Model &model, const std::vector<std::string> &order, ModLayout *layout)
{
    // The string table: texture names per material, then hardpoint names; a
    // reference is the offset of the first equal string.
    std::string table;
    // Filled completely before any lookup, so the offsets do not depend on where, or whether, the
    // string chunk appears in the order.
    std::vector<std::string> stored;
    // Adds up the lengths of the strings before the match, plus one for the zero byte that ends
    // each. For sample_model hull is at 0, glow at 5, glowalpha at 10 and gun at 20. An unknown
    // name would also give 0, the offset of the first string.
    auto offset_of = [&](const std::string &name) {
        size_t at = 0;
        for (const std::string &s : stored) {
            if (s == name)
                return static_cast<uint32_t>(at);
            at += s.size() + 1;
        }
        return 0u;
    };
    for (const Material &material : model.materials) {
        stored.push_back(material.texture);
        if (!material.second_texture.empty())
            stored.push_back(material.second_texture);
    }
    for (const Point &point : model.hardpoints)
        stored.push_back(point.name);
    for (const std::string &s : stored)
        table += s + '\0';
    // Pads to a multiple of four. The outer remainder turns a padding of 4 into 0 when the table
    // already fits; the sample's 38 bytes get 2 and become 40.
    table.append((4 - table.size() % 4) % 4, '\0');

    int vertex_total = 0;
    for (const Mesh &mesh : model.meshes)
        vertex_total += static_cast<int>(mesh.vertices.size());

    Bytes out;
    ModLayout own;
    // When a chunk name repeats, the layout keeps the position of the first one. The polygon list
    // is the exception and collects the faces of all POLY entries.
    bool strs_done = false, mats_done = false, pnts_done = false;
    for (const std::string &chunk : order) {
        out.raw(chunk);
        // The position of the size field, right after the tag. Tags must be four characters long,
        // because the POLY branch goes back to size_at - 4 to find the tag's start.
        size_t size_at = out.at();
        out.u32(0);
        size_t body = out.at();
        if (chunk == "MDLS") {
            out.u32(512), out.f32(10.0f), out.u32(1);
            for (float value : {5.0f, 0.0f, 100.0f, 200.0f, 300.0f, 400.0f})
                out.f32(value);
            out.put_u32(size_at, 0);  // set once the file is whole
            continue;
        }
        if (chunk == "STRS") {
            out.raw(table);
            // The length counts the size field as well as the body, as does the one for PNTS: 4 +
            // 40 = 44 for the sample.
            if (!strs_done)
                own.strs_offset = size_at, own.strs_length = 4 + table.size();
            strs_done = true;
        } else if (chunk == "MATS") {
            for (const Material &material : model.materials) {
                // A second texture changes the flag value and lengthens the record from 28 to 36
                // bytes, so the records have no fixed stride.
                bool second = !material.second_texture.empty();
                out.u32(second ? 0x23 : 0x03), out.u32(0x00FFFFFF);
                // The format takes one number here, so the three channels are averaged: the
                // default ambient gives 0.4 and the default diffuse 0.5.
                out.f32((material.ambient[0] + material.ambient[1] + material.ambient[2]) / 3);
                out.f32((material.diffuse[0] + material.diffuse[1] + material.diffuse[2]) / 3);
                out.f32(0), out.u32(0);
                if (!mats_done)
                    own.texture_refs.push_back(out.at());
                out.u32(offset_of(material.texture));
                if (second) {
                    out.u32(0);
                    if (!mats_done)
                        own.texture_refs.push_back(out.at());
                    out.u32(offset_of(material.second_texture));
                }
            }
            mats_done = true;
        } else if (chunk == "PNTS") {
            // Coordinates go out as z, y, x, as the vertices do below: the point 1 2 3 is written
            // as 3 2 1.
            for (const Point &point : model.hardpoints)
                out.f32(point.at.z), out.f32(point.at.y), out.f32(point.at.x), out.u32(offset_of(point.name));
            if (!pnts_done)
                own.pnts_offset = size_at, own.pnts_length = out.at() - size_at;
            pnts_done = true;
        } else if (chunk == "MOD0") {
            out.u32(static_cast<uint32_t>(vertex_total)), out.u32(static_cast<uint32_t>(model.face_count()));
            // A container: its size covers the chunks inside, which follow it.
            size_t inside = 8 + 8 + 12 * static_cast<size_t>(vertex_total);
            // Adds each face chunk: 8 bytes of tag and size, 20 of fixed fields and 28 per corner.
            // The start value covers the two counts, the VTXS tag and size, and 12 bytes per
            // vertex. The sample gives 16 + 84 + 3 * 112 = 436. The sum assumes one VTXS and one
            // POLY entry, whatever the order really holds.
            for (const Mesh &mesh : model.meshes)
                for (const std::vector<int> &face : mesh.faces)
                    inside += 28 + 28 * face.size();
            out.put_u32(size_at, static_cast<uint32_t>(inside));
            // Skips the general size patch at the end of the loop, which would replace the sum
            // with the 8 bytes written so far.
            continue;
        } else if (chunk == "VTXS") {
            for (const Mesh &mesh : model.meshes)
                for (const Vec3 &p : mesh.vertices)
                    out.f32(p.z), out.f32(p.y), out.f32(p.x);
        } else if (chunk == "POLY") {
            // One chunk per face: its size field was already written as the first.
            out.data.resize(size_at - 4);
            // Turns mesh-local indices into indices into the single VTXS list, so the meshes must
            // be visited in the same order there and here. Corner 0 of the sample's triangle
            // becomes 4.
            int base = 0;
            for (const Mesh &mesh : model.meshes) {
                for (const std::vector<int> &face : mesh.faces) {
                    own.polygons.push_back(out.at());
                    out.raw("POLY");
                    out.u32(static_cast<uint32_t>(20 + 28 * face.size()));
                    out.u32(static_cast<uint32_t>(face.size()));
                    // No material is written as index 0, the same value as the first material.
                    out.u32(static_cast<uint32_t>(mesh.material < 0 ? 0 : mesh.material));
                    out.f32(1), out.f32(0), out.f32(0);
                    for (int corner : face) {
                        const auto &uv = mesh.uvs[static_cast<size_t>(corner)];
                        out.u32(static_cast<uint32_t>(corner + base));
                        out.f32(1), out.f32(0), out.f32(0);
                        // v is flipped, so 0.75 is stored as 0.25.
                        out.f32(uv[0]), out.f32(1 - uv[1]), out.u32(0);
                    }
                }
                base += static_cast<int>(mesh.vertices.size());
            }
            continue;
        } else {
            // Any other name gets eight filler bytes and a correct size, so a reader can step over
            // it.
            out.raw("junkjunk");
        }
        out.put_u32(size_at, static_cast<uint32_t>(out.at() - body));
    }
    // Runs only when the file starts with MDLS, whose size covers everything after its own tag and
    // size. An MDLS chunk further on keeps the size 0.
    if (out.at() >= 8 && out.data.compare(0, 4, "MDLS") == 0)
        out.put_u32(4, static_cast<uint32_t>(out.at() - 8));
    if (layout)
        *layout = own;
    return out.data;
}

// ---- nif

NifWriter::NifWriter()
{
    // The header: four lines of text filling 128 bytes.
    std::string text = "NetImmerse File Format, Version 3.1\n";
    // With their line ends the four lines take 36 + 48 + 24 + 20 = 128 bytes, so changing one
    // means adjusting another.
    text += std::string(47, 'o') + "\n" + std::string(23, 'c') + "\n" + std::string(19, 'r') + "\n";
    out_.raw(text);
    out_.counted("Top Level Object");
    next_ = 1;
}

// Starts a block and hands out its number. Each block method calls it once, before writing its
// fields, which keeps the ids equal to the order in the file.
int NifWriter::header(const std::string &type)
{
    out_.counted(type);
    out_.u32(static_cast<uint32_t>(next_));
    return next_++;
}

namespace {

// The part that nodes and shapes have in common. The sixteen floats are three zeros, a 3 x 3
// identity matrix, a one and three more zeros, so objects are not moved or turned.
void object_part(Bytes &out, const std::string &name, uint32_t flags, const std::vector<int> &properties)
{
    out.counted(name);
    out.u32(0), out.u32(0), out.u16(flags);
    for (float value : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f})
        out.f32(value);
    out.u32(static_cast<uint32_t>(properties.size()));
    for (int id : properties)
        out.u32(static_cast<uint32_t>(id));
    out.u32(0);
}

}  // namespace

// The ids are written as given and not checked, so they may name blocks that come later in the
// file. write_nif relies on this.
int NifWriter::node(const std::string &name, const std::vector<int> &properties, const std::vector<int> &children)
{
    int id = header("NiNode");
    object_part(out_, name, 12, properties);
    out_.u32(static_cast<uint32_t>(children.size()));
    for (int child : children)
        out_.u32(static_cast<uint32_t>(child));
    out_.u32(0);
    return id;
}

int NifWriter::shape(const std::string &name, const std::vector<int> &properties, int data)
{
    int id = header("NiTriShape");
    object_part(out_, name, 4, properties);
    out_.u32(static_cast<uint32_t>(data));
    return id;
}

// Swapping two axes mirrors the mesh and so reverses its winding; writing the corners from last to
// first reverses it once more.
int NifWriter::shape_data(const Mesh &mesh)
{
    int id = header("NiTriShapeData");
    out_.u16(static_cast<uint32_t>(mesh.vertices.size()));
    out_.u32(11);
    for (const Vec3 &p : mesh.vertices)
        out_.f32(p.x), out_.f32(p.z), out_.f32(p.y);  // the exporter swaps y and z
    out_.u32(33);
    for (size_t i = 0; i < mesh.vertices.size(); i++)
        out_.f32(0), out_.f32(0), out_.f32(1);
    out_.f32(0), out_.f32(0), out_.f32(15.70985f), out_.f32(33.33814f);
    out_.u32(0);
    out_.u16(1);
    out_.u32(55);
    // No separate uv count is written, so there must be as many uvs as the vertex count given at
    // the start of the block.
    for (const auto &uv : mesh.uvs)
        out_.f32(uv[0]), out_.f32(uv[1]);
    out_.u16(static_cast<uint32_t>(mesh.faces.size()));
    // The number of corner indices, not of faces: two triangles give 6.
    out_.u32(static_cast<uint32_t>(3 * mesh.faces.size()));
    for (const std::vector<int> &face : mesh.faces)
        for (int c = 2; c >= 0; c--)
            out_.u16(static_cast<uint32_t>(face[c]));
    out_.u16(0);
    return id;
}

int NifWriter::material(const Material &material)
{
    int id = header("NiMaterialProperty");
    out_.counted(material.name);
    out_.u32(0), out_.u32(0), out_.u16(1);
    for (float c : material.ambient)
        out_.f32(c);
    for (float c : material.diffuse)
        out_.f32(c);
    out_.zeros(24);
    out_.f32(0.5f), out_.f32(1.0f);
    return id;
}

int NifWriter::image(const std::string &file_name)
{
    int id = header("NiImage");
    // This byte selects the form of the block: 1 is followed by a file name, 0 by the id of a raw
    // image block, as raw_image_reference writes it.
    out_.u8(1);
    out_.counted(file_name);
    out_.u32(7), out_.f32(128.5f);
    return id;
}

int NifWriter::raw_image_reference(int raw)
{
    int id = header("NiImage");
    out_.u8(0);
    out_.u32(static_cast<uint32_t>(raw));
    out_.u32(7), out_.f32(128.5f);
    return id;
}

int NifWriter::raw_image(uint32_t width, uint32_t height, uint32_t type, const std::string &pixels)
{
    int id = header("NiRawImageData");
    out_.u32(width), out_.u32(height), out_.u32(type);
    // The pixels go out without a length, so their size has to agree with the width, height and
    // type before them.
    out_.raw(pixels);
    return id;
}

int NifWriter::texture(int image)
{
    int id = header("NiTextureProperty");
    out_.u32(0), out_.u32(0), out_.u32(0), out_.u16(0);
    out_.u32(static_cast<uint32_t>(image));
    return id;
}

int NifWriter::texture_mode(uint32_t flags, uint32_t value)
{
    int id = header("NiTextureModeProperty");
    out_.u32(0), out_.u32(0), out_.u32(0), out_.u16(flags), out_.u32(value);
    return id;
}

int NifWriter::zbuffer()
{
    int id = header("NiZBufferProperty");
    out_.u32(0), out_.u32(0), out_.u32(0), out_.u16(3);
    return id;
}

int NifWriter::vertex_colour()
{
    int id = header("NiVertexColorProperty");
    out_.zeros(16), out_.u16(0), out_.u32(1);
    return id;
}

// Call this once and last: the end marker goes into the same buffer, so a second call would add
// another one.
std::string NifWriter::finish()
{
    out_.counted("End Of File");
    return out_.data;
}

std::string write_nif(const Model &model)
{
    NifWriter nif;
    int meshes = static_cast<int>(model.meshes.size());
    // Blocks refer to later ones by ids worked out in advance: 1 and 3 are the outer nodes, 2, 4
    // and 5 their properties and 6 the scene root. Adding, dropping or moving a call here shifts
    // the numbers after it and breaks the links.
    nif.node("", {2}, {3});
    nif.zbuffer();
    nif.node("", {4, 5}, {6});
    nif.texture_mode(0x00C2, 0xFFB50000);
    nif.vertex_colour();
    std::vector<int> roots;
    // Mesh k starts at block 7 + 7k, after the six blocks of the frame, so the second mesh's node
    // is 14. This holds only while the loop below writes exactly seven blocks per mesh.
    for (int k = 0; k < meshes; k++)
        roots.push_back(7 + 7 * k);
    nif.node("Scene Root", {}, roots);
    for (int k = 0; k < meshes; k++) {
        const Mesh &mesh = model.meshes[static_cast<size_t>(k)];
        // Stands in for a missing material, with black ambient, white diffuse and empty names, so
        // that the mesh still gets its seven blocks.
        Material none;
        none.ambient[0] = none.ambient[1] = none.ambient[2] = 0;
        none.diffuse[0] = none.diffuse[1] = none.diffuse[2] = 1;
        const Material &material = mesh.material >= 0 ? model.materials[static_cast<size_t>(mesh.material)] : none;
        // Relative to b, the blocks are the node, shape (+1), texture mode (+2), texture (+3),
        // image (+4), material (+5) and shape data (+6). The calls must stay in this order.
        int b = nif.next_id();
        nif.node(mesh.name, {}, {b + 1});
        nif.shape(mesh.name, {b + 2, b + 3, b + 5}, b + 6);
        nif.texture_mode(0x03D2, 0xFFFE0000);
        nif.texture(b + 4);
        nif.image(material.texture);
        nif.material(material);
        nif.shape_data(mesh);
    }
    return nif.finish();
}

// ---- hob

std::string write_hob(const Model &model, HobLayout *layout)
{
    // One record per face corner, never shared between faces, because the uv is stored with the
    // corner. The vertex index counts across all meshes.
    struct Corner {
        float u, v;
        int vertex;
    };
    std::vector<Vec3> vertices;
    std::vector<Corner> corners;
    std::vector<std::vector<int>> faces;  // corner record numbers
    for (const Mesh &mesh : model.meshes) {
        int base = static_cast<int>(vertices.size());
        vertices.insert(vertices.end(), mesh.vertices.begin(), mesh.vertices.end());
        for (const std::vector<int> &face : mesh.faces) {
            faces.emplace_back();
            for (int corner : face) {
                faces.back().push_back(static_cast<int>(corners.size()));
                const auto &uv = mesh.uvs[static_cast<size_t>(corner)];
                corners.push_back({uv[0], uv[1], corner + base});
            }
        }
    }
    HobLayout own;
    // The header below fills exactly 72 bytes, so the root follows it directly. The root and the
    // polygon nodes take 16 bytes each.
    own.root = 72;
    size_t at = own.root + 16;
    for (size_t f = 0; f < faces.size(); f++, at += 16)
        own.nodes.push_back(at);
    for (const std::vector<int> &face : faces) {
        own.polygons.push_back(at);
        // 48 fixed bytes and 4 per corner. The sample's three nodes are at 88, 104 and 120, its
        // polygons at 136, 196 and 256, and the area begins at 316.
        at += 48 + 4 * face.size();
    }
    own.area = at;
    own.corner_offset = own.area;
    own.vertex_offset = own.corner_offset + 40 * corners.size();

    Bytes out;
    out.u32(static_cast<uint32_t>(own.area));
    out.zeros(12);
    out.u32(static_cast<uint32_t>(corners.size()));
    out.u32(static_cast<uint32_t>(vertices.size()));
    out.zeros(36);
    out.u32(static_cast<uint32_t>(own.root));
    out.u32(static_cast<uint32_t>(own.corner_offset));
    out.u32(static_cast<uint32_t>(own.vertex_offset));
    // The root (type 0) holds the first polygon node; each polygon node (type
    // 4) holds the next as its second child.
    out.u32(0), out.u32(0), out.u32(faces.empty() ? 0 : static_cast<uint32_t>(own.nodes[0])), out.u32(0);
    for (size_t f = 0; f < faces.size(); f++) {
        out.u32(4), out.u32(static_cast<uint32_t>(own.polygons[f])), out.u32(0);
        // Links to the next node; the last one stores 0 to end the chain.
        out.u32(f + 1 < faces.size() ? static_cast<uint32_t>(own.nodes[f + 1]) : 0);
    }
    for (const std::vector<int> &face : faces) {
        out.zeros(32);
        out.u32(0);  // made
        out.zeros(8);
        out.u32(static_cast<uint32_t>(face.size()));
        // References are record numbers times 68, although a record takes 40 bytes in the file.
        // Record 2 is written as 136, which is therefore not a byte distance from the corner
        // offset.
        for (int record : face)
            out.u32(static_cast<uint32_t>(record * 68));
    }
    for (const Corner &corner : corners) {
        out.zeros(16);
        out.f32(corner.u), out.f32(corner.v);
        out.zeros(4);
        out.u32(static_cast<uint32_t>(corner.vertex));
        out.zeros(8);
    }
    // 20 bytes per vertex, with all three coordinates negated.
    for (const Vec3 &p : vertices) {
        out.f32(-p.x), out.f32(-p.y), out.f32(-p.z);
        out.zeros(8);
    }
    if (layout)
        *layout = own;
    return out.data;
}

// ---- geo

std::string write_geo(const Model &model)
{
    // Places the parts one after another: header, 112 bytes per object, 32 per material, the
    // names, then vertices and faces mesh by mesh. For the sample the materials start at 292, the
    // names at 356 and the first vertices at 366. The writing below must keep this order and these
    // sizes.
    const size_t header_end = 68, objects = model.meshes.size();
    size_t materials_at = header_end + 112 * objects;
    size_t names_at = materials_at + 32 * model.materials.size();
    std::vector<size_t> name_offsets;
    size_t at = names_at;
    for (const Material &material : model.materials) {
        name_offsets.push_back(at);
        at += material.texture.size() + 1;
    }
    std::vector<size_t> vertex_offsets, polygon_offsets;
    for (const Mesh &mesh : model.meshes) {
        vertex_offsets.push_back(at);
        at += 16 * mesh.vertices.size();
        polygon_offsets.push_back(at);
        at += 40 * mesh.faces.size();
    }

    Bytes out;
    out.raw("RMF99ba");
    out.u8(0);
    int32_t header[15] = {};
    header[5] = static_cast<int32_t>(model.materials.size());
    // Without materials the offset is 0 instead of pointing at an empty table.
    header[7] = model.materials.empty() ? 0 : static_cast<int32_t>(materials_at);
    header[8] = static_cast<int32_t>(objects);
    for (int32_t value : header)
        out.u32(static_cast<uint32_t>(value));
    for (size_t k = 0; k < objects; k++) {
        size_t start = out.at();
        out.zeros(8);
        out.u32(static_cast<uint32_t>(model.meshes[k].vertices.size()));
        out.zeros(8);
        out.u32(static_cast<uint32_t>(model.meshes[k].faces.size()));
        out.u32(static_cast<uint32_t>(vertex_offsets[k]));
        out.zeros(4);
        out.u32(static_cast<uint32_t>(polygon_offsets[k]));
        // Fills the object record up to its 112 bytes, whatever was written before; the fields
        // above take 36, which leaves 76.
        out.zeros(112 - (out.at() - start));
    }
    // Packs the first channel into the lowest byte, cutting off fractions: 1, 0.5, 0 gives 255,
    // 127, 0, or 0x7FFF. Channels must lie between 0 and 1, as a larger one would spill into the
    // next byte.
    auto packed = [](const float colour[3]) {
        uint32_t value = 0;
        for (int c = 0; c < 3; c++)
            value |= static_cast<uint32_t>(colour[c] * 255) << (8 * c);
        return value;
    };
    for (size_t m = 0; m < model.materials.size(); m++) {
        out.zeros(4);
        out.u32(packed(model.materials[m].ambient));
        out.u32(packed(model.materials[m].diffuse));
        out.zeros(8);
        out.u32(static_cast<uint32_t>(name_offsets[m]));
        out.zeros(8);
    }
    for (const Material &material : model.materials)
        out.raw(material.texture + '\0');
    for (const Mesh &mesh : model.meshes) {
        for (const Vec3 &p : mesh.vertices)
            out.f32(p.x), out.f32(p.y), out.f32(p.z), out.zeros(4);
        // 40 bytes per face with room for three corners: a face needs at least three, and further
        // ones are dropped. The indices stay local to the mesh, because each object has its own
        // vertex offset.
        for (const std::vector<int> &face : mesh.faces) {
            out.zeros(4);
            for (int c = 0; c < 3; c++)
                out.u16(static_cast<uint32_t>(face[c]));
            out.u16(static_cast<uint32_t>(mesh.material < 0 ? 0 : mesh.material));
            for (int c = 0; c < 3; c++)
                out.f32(mesh.uvs[static_cast<size_t>(face[c])][0]), out.f32(mesh.uvs[static_cast<size_t>(face[c])][1]);
            out.u16(mesh.two_sided ? 1 : 0);
            out.zeros(2);
        }
    }
    return out.data;
}

}  // namespace modelfile
