// MilkShape 3D files (ms3d), little-endian:
//   "MS3D000000", i32 version (3 written; 3 and 4 read);
//   u16 vertices, each u8 flags, f32 x, y, z, i8 bone, u8 reference count;
//   u16 triangles, each u16 flags, 3 x u16 vertex, 3 x 3 f32 normals, 3 f32 s,
//     3 f32 t, u8 smoothing group, u8 group;
//   u16 groups, each u8 flags, char[32] name, u16 n, n x u16 triangle, i8 material;
//   u16 materials, each char[32] name, 4 x 4 f32 ambient, diffuse, specular and
//     emissive, f32 shininess, f32 transparency, u8 mode, char[128] texture,
//     char[128] alpha map;
//   then animation and joints, which are written empty and not read.
// Textures become groups and materials: one of each per live texture.
#include "objects/object3d.h"

#include "core/engine.h"
#include "core/file_cache.h"
#include "core/trace.h"
#include "graphics/prompts.h"
#include "objects/byte_reader.h"
#include "objects/model_io.h"
#include "objects/texture.h"
#include "objects/texture_files.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Reads a model into the vertex and polygon arrays of an Object3D and writes those arrays back
// out. Loading runs through the data once: triangles name groups and groups name materials that
// come later, so the group numbers are kept aside and textures and colours are set in a last pass
// after the file is closed. Saving first numbers the live textures, then sorts the polygons into
// one group per texture, and only then starts to write. Group g and material g belong to the same
// texture, which ties the order of the two output loops together.
const int max_ms3d_groups = 256;
const int max_ms3d_materials = 255;
const size_t max_ms3d_written_materials = 128;
const int ms3d_name_size = 32;
const int ms3d_path_size = 128;

// The part of a material that a polygon takes over. It is held here until every group and material
// has been read.
struct Ms3dMaterial {
    float ambient[4] = {0, 0, 0, 0};
    float diffuse[4] = {0, 0, 0, 0};
    Texture *texture = nullptr;
    Texture *second = nullptr;
};

// Does not return, so a caller must free what it holds before the call, and the code after it can
// rely on the tested condition.
[[noreturn]] void broken(const char *what)
{
    std::string message = std::string("Broken ms3d file: ") + what;
    fatal_error(message.c_str());
}

// Maps 0 to 1 onto 0 to 255 and cuts the fraction off: 0.5 gives 127.5 and so 127.
uint8_t colour_byte(float value)
{
    double scaled = static_cast<double>(value) * 255.0;
    // Written as a negated test so that NaN, which fails every comparison, also gives 0.
    if (!(scaled > 0))
        return 0;
    // The upper bound is tested before the cast because converting a double too large for uint8_t
    // is undefined; 1.0 and anything above it give 255.
    return scaled >= 255 ? 255 : static_cast<uint8_t>(scaled);
}

Texture *material_texture(const char *name, const char *model_path)
{
    return get_texture(resolve_texture_file(name, model_path, false));
}

}  // namespace

// Fills vertices and polygons from slot 0 with newly allocated objects and does not clear earlier
// ones, so it expects an empty object. Content that contradicts itself ends in fatal_error.
void Object3D::load_ms3d(const char *path)
{
    CachedFile *file = cfile_open(path);
    if (!file)
        fatal_error("Error opening file for reading");
    // The reader works on the data of the cached file, so the file stays open until the last
    // material is read; the pass after cfile_close uses only copies.
    ByteReader in(file->data, static_cast<size_t>(file->size));
    char magic[10];
    in.bytes(magic, 10);
    // ok() comes first, so a file shorter than ten bytes is refused without looking at what is in
    // magic.
    if (!in.ok() || std::memcmp(magic, "MS3D000000", 10) != 0)
        fatal_error("Magic string broken");
    int32_t version = in.i32();
    if (version != 3 && version != 4)
        fatal_error("unknown ms3d version");

    // A file cut short keeps the vertices and triangles read in full; its
    // polygons whose group or material is missing take the default texture.
    int vertex_total = in.u16();
    if (vertex_total > max_object_vertices)
        fatal_error("Too many vertices in ms3d file");
    // Counts the vertices really stored. Triangle corners are tested against this number and not
    // against the total the file announces.
    int vertices_read = 0;
    for (; vertices_read < vertex_total; vertices_read++) {
        in.u8();
        float x = in.f32(), y = in.f32(), z = in.f32();
        in.u8();
        in.u8();
        // Tested after the whole 15-byte record and before the allocation, so a vertex cut off
        // halfway leaves its slot alone.
        if (!in.ok())
            break;
        vertices[vertices_read] = new Vertex3D;
        vertices[vertices_read]->set(x, y, z);
    }

    int triangle_total = in.u16();
    if (in.ok() && triangle_total > max_object_polygons)
        fatal_error("Too many polygons in ms3d file");
    // Entry t belongs to polygons[t]. Both are set together, so the size of this list is also the
    // number of polygons loaded.
    std::vector<int> triangle_group;
    for (int t = 0; in.ok() && t < triangle_total; t++) {
        in.u16();
        int index[3];
        for (int &k : index)
            k = in.u16();
        // Steps over the nine normal floats of the triangle, 9 x 4 bytes; they are not kept.
        in.skip(36);
        // The file gives all three s values and then all three t values, so both sets are read
        // before they are paired up per corner.
        float s[3], tt[3];
        for (float &value : s)
            value = in.f32();
        for (float &value : tt)
            value = in.f32();
        in.u8();
        int group = in.u8();
        if (!in.ok())
            break;
        Polygon3D *polygon = new Polygon3D;
        for (int k = 0; k < 3; k++) {
            // With 8 vertices read, indices 0 to 7 pass and 8 stops the load. Without this test a
            // corner could be taken from a slot that was not filled.
            if (index[k] >= vertices_read) {
                delete polygon;
                broken("a triangle uses a vertex that doesn't exist");
            }
            polygon->corners[k] = vertices[index[k]];
            polygon->u[k] = s[k];
            polygon->v[k] = tt[k];
        }
        polygons[t] = polygon;
        triangle_group.push_back(group);
    }
    // Remembers whether the file has been complete so far; the groups and materials are added to
    // it below. The last pass uses it to tell a wrong number, which is fatal, from one whose
    // target was lost with the end of the file.
    bool whole = in.ok();

    std::vector<int> group_material;
    int group_total = in.u16();
    if (in.ok() && group_total > max_ms3d_groups)
        fatal_error("Too many groups in ms3d file");
    for (int g = 0; in.ok() && g < group_total; g++) {
        in.u8();
        in.skip(ms3d_name_size);
        int count = in.u16();
        // The group's own triangle list is not needed, since each triangle record already carries
        // its group number.
        in.skip(static_cast<uint64_t>(count) * 2);
        // The cast restores the sign: byte 0xFF becomes -1, no material.
        int material = static_cast<int8_t>(in.u8());
        // Only groups read in full are added, so the size of the list is the first group number
        // that is not available.
        if (in.ok())
            group_material.push_back(material);
    }

    std::vector<Ms3dMaterial> materials;
    int material_total = in.u16();
    if (in.ok() && material_total > max_ms3d_materials)
        fatal_error("Too many materials in ms3d file");
    for (int m = 0; in.ok() && m < material_total; m++) {
        Ms3dMaterial material;
        in.skip(ms3d_name_size);
        for (float &value : material.ambient)
            value = in.f32();
        for (float &value : material.diffuse)
            value = in.f32();
        // Specular and emissive (16 bytes each), shininess and transparency (4 each) and the mode
        // byte: 41 together.
        in.skip(41);
        // One byte more than the field, for the terminator of a name that fills all 128 bytes.
        char texture[ms3d_path_size + 1], alpha[ms3d_path_size + 1];
        in.text(texture, sizeof texture, ms3d_path_size);
        in.text(alpha, sizeof alpha, ms3d_path_size);
        if (!in.ok())
            break;
        // Looked up only after the ok test, so a name cut short by the end of the file never
        // reaches the texture search.
        material.texture = material_texture(texture, path);
        // An empty alpha map name leaves second null, and that null goes on to the polygon's
        // second_texture.
        if (alpha[0])
            material.second = material_texture(alpha, path);
        materials.push_back(material);
    }
    whole = whole && in.ok();
    cfile_close(file);

    for (size_t t = 0; t < triangle_group.size(); t++) {
        Polygon3D &polygon = *polygons[t];
        int group = triangle_group[t];
        // With three groups read, group 3 is an error in a complete file but gives the default
        // texture in one cut short.
        if (group >= static_cast<int>(group_material.size())) {
            if (whole)
                broken("a triangle names a group that doesn't exist");
            polygon.texture = get_texture("default");
            continue;
        }
        int m = group_material[group];
        // -1 is valid in a complete file too. In a cut file a number past the materials read also
        // falls back to the default, while other negative numbers such as -2 go on to the test
        // below and are fatal in either case.
        if (m == -1 || (!whole && m >= static_cast<int>(materials.size()))) {
            polygon.texture = get_texture("default");
            continue;
        }
        if (m < 0 || m >= static_cast<int>(materials.size()))
            broken("a group names a material that doesn't exist");
        const Ms3dMaterial &material = materials[m];
        polygon.texture = material.texture;
        polygon.second_texture = material.second;
        polygon.ambient.red = colour_byte(material.ambient[0]);
        polygon.ambient.green = colour_byte(material.ambient[1]);
        polygon.ambient.blue = colour_byte(material.ambient[2]);
        polygon.diffuse.red = colour_byte(material.diffuse[0]);
        polygon.diffuse.green = colour_byte(material.diffuse[1]);
        polygon.diffuse.blue = colour_byte(material.diffuse[2]);
    }
}

// Returns -1 after a prompt when the model exceeds the format's limits, otherwise the result of
// the writer. The writer is created after those tests, so a refused save does not touch the
// output.
int Object3D::save_ms3d(const char *path)
{
    int vertex_total = vertex_count();
    int polygon_total = polygon_count();
    // One group per live texture, numbered in list order.
    std::vector<Texture *> live;
    std::unordered_map<const Texture *, int> group_of;
    // Fills live (number to texture) and group_of (texture to number) as two directions of one
    // numbering. Both are cleared first because this may run twice, and the list's cursor is reset
    // because the walk depends on it.
    auto number_live_textures = [&] {
        live.clear();
        group_of.clear();
        texture_list.reset_cursor();
        while (Texture *texture = texture_list.next_live()) {
            group_of.emplace(texture, static_cast<int>(live.size()));
            live.push_back(texture);
        }
    };
    number_live_textures();
    // A polygon whose texture is not a live one is written in the group of
    // "default", which is made live for it.
    for (int p = 0; p < polygon_total; p++)
        if (!group_of.count(polygons[p]->texture)) {
            get_texture("default");
            // The list may have changed, so the numbers given before can't be relied on and both
            // tables are rebuilt. One round serves all such polygons, hence the break.
            number_live_textures();
            break;
        }
    // The counts are u16, and a group names its material by an i8 (-1 for
    // none): past 128 materials the numbers turn negative.
    if (vertex_total > 65535 || polygon_total > 65535) {
        prompt_number("Can't save as ms3d: the format holds at most 65,535 vertices and 65,535 triangles");
        return -1;
    }
    if (live.size() > max_ms3d_written_materials) {
        prompt_number("Can't save as ms3d: the format holds at most 128 textures");
        return -1;
    }

    // Gives each vertex pointer its slot number, so that a corner is found without searching the
    // array.
    std::unordered_map<const Vertex3D *, int> vertex_index;
    vertex_index.reserve(static_cast<size_t>(vertex_total));
    for (int i = 0; i < vertex_total; i++)
        vertex_index.emplace(vertices[i], i);
    // A pointer that is not in the table gives vertex_total, one past the last index; the
    // reference count below tests for it.
    auto index_of = [&](const Vertex3D *vertex) {
        auto found = vertex_index.find(vertex);
        return found == vertex_index.end() ? vertex_total : found->second;
    };

    // Used for polygons without a live texture. Whenever there is one, "default" was made live
    // above, so the loop finds its number.
    int default_group = 0;
    for (size_t g = 0; g < live.size(); g++)
        if (std::strcmp(live[g]->get_key(), "default") == 0)
            default_group = static_cast<int>(g);
    // What one texture's group and material will hold. A material has one set of colours, so each
    // polygon overwrites them and the last one in slot order decides; the alpha map comes from the
    // last polygon that has a second texture.
    struct Group {
        std::vector<uint16_t> triangles;
        float ambient[4] = {0, 0, 0, 0}, diffuse[4] = {0, 0, 0, 0};
        const char *alpha_map = "";
    };
    std::vector<Group> groups(live.size());
    std::vector<int> polygon_group(static_cast<size_t>(polygon_total), default_group);
    for (int p = 0; p < polygon_total; p++) {
        const Polygon3D &polygon = *polygons[p];
        auto found = group_of.find(polygon.texture);
        if (found == group_of.end())
            continue;
        polygon_group[p] = found->second;
        Group &group = groups[found->second];
        group.triangles.push_back(static_cast<uint16_t>(p));
        const ColourRGB *colours[2] = {&polygon.ambient, &polygon.diffuse};
        float *targets[2] = {group.ambient, group.diffuse};
        for (int c = 0; c < 2; c++) {
            targets[c][0] = colours[c]->red / 255.0f;
            targets[c][1] = colours[c]->green / 255.0f;
            targets[c][2] = colours[c]->blue / 255.0f;
            targets[c][3] = 0;
        }
        if (polygon.second_texture)
            group.alpha_map = polygon.second_texture->get_file() ? polygon.second_texture->get_file() : "";
    }
    // A second pass, so these polygons follow the default group's own triangles and leave its
    // colours as they are.
    for (int p = 0; p < polygon_total; p++)
        if (!group_of.count(polygons[p]->texture) && !groups.empty())
            groups[default_group].triangles.push_back(static_cast<uint16_t>(p));

    // Counts corners per vertex: one shared by two triangles gets 2.
    std::vector<uint8_t> references(static_cast<size_t>(vertex_total), 0);
    for (int p = 0; p < polygon_total; p++)
        for (int k = 0; k < 3 && polygons[p]->corners[k]; k++) {
            int v = index_of(polygons[p]->corners[k]);
            if (v < vertex_total)
                references[v]++;
        }

    std::string output(path);
    ModelFileWriter out(path);
    out.bytes("MS3D000000", 10);
    out.i32(3);
    out.u16(static_cast<uint16_t>(vertex_total));
    for (int i = 0; i < vertex_total; i++) {
        out.u8(1);
        out.f32(vertices[i]->x);
        out.f32(vertices[i]->y);
        out.f32(vertices[i]->z);
        out.u8(0xFF);  // bone -1
        out.u8(references[i]);
    }
    out.u16(static_cast<uint16_t>(polygon_total));
    for (int p = 0; p < polygon_total; p++) {
        const Polygon3D &polygon = *polygons[p];
        out.u16(1);
        for (int k = 0; k < 3; k++)
            out.u16(static_cast<uint16_t>(index_of(polygon.corners[k])));
        // The polygon has one normal, which is repeated for each of the three corners the record
        // has room for.
        for (int k = 0; k < 3; k++) {
            out.f32(polygon.normal.x);
            out.f32(polygon.normal.y);
            out.f32(polygon.normal.z);
        }
        for (int k = 0; k < 3; k++)
            out.f32(polygon.u[k]);
        for (int k = 0; k < 3; k++)
            out.f32(polygon.v[k]);
        out.u8(1);
        // Fits the byte, as at most 128 groups get this far.
        out.u8(static_cast<uint8_t>(polygon_group[p]));
    }
    out.u16(static_cast<uint16_t>(groups.size()));
    for (size_t g = 0; g < groups.size(); g++) {
        char name[ms3d_name_size];
        std::snprintf(name, sizeof name, "group%zu", g);
        out.u8(0);
        out.field(name, ms3d_name_size);
        out.u16(static_cast<uint16_t>(groups[g].triangles.size()));
        for (uint16_t t : groups[g].triangles)
            out.u16(t);
        // The material number equals the group number, so the materials below must be written in
        // the same order as the groups.
        out.u8(static_cast<uint8_t>(g));
    }
    out.u16(static_cast<uint16_t>(groups.size()));
    for (size_t g = 0; g < groups.size(); g++) {
        char name[ms3d_name_size];
        std::snprintf(name, sizeof name, "group%zu", g);
        out.field(name, ms3d_name_size);
        for (float value : groups[g].ambient)
            out.f32(value);
        for (float value : groups[g].diffuse)
            out.f32(value);
        // The same 41 bytes that load_ms3d steps over.
        out.zeros(32 + 4 + 4 + 1);  // specular, emissive, shininess, transparency, mode
        const char *image = live[g]->get_file() ? live[g]->get_file() : "";
        out.field(image_path_for_output(image, output).c_str(), ms3d_path_size);
        std::string alpha = groups[g].alpha_map[0] ? image_path_for_output(groups[g].alpha_map, output) : "";
        out.field(alpha.c_str(), ms3d_path_size);
    }
    out.f32(0);
    out.f32(0);
    out.i32(1);
    out.u16(0);
    return out.finish();
}
