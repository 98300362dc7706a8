// The model as an Armada sod file ("Storm3D_SW"): the materials, the eleven
// fixed nodes the games look for, then one mesh node per modeller mesh, each
// with one group of triangles. Strings are u16-counted, counts u16.
#include "plugins/sodwriter/sod_export.h"

#include "plugins/shell/plugin_shell.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int material_name_capacity = 32;
const int mesh_name_capacity = 128;
const int texture_path_capacity = 128;
const int fixed_node_count = 11;

// What differs between the two versions.
struct SodVersionForm {
    float version;
    bool material_extra_byte;    // a zero byte after each material's lighting byte
    bool texture_words;          // kind and 1 before the texture name, 0 and 0 after
};

const SodVersionForm version_forms[] = {
    {1.8f, false, false},   // sod_version_1_8
    {1.93f, true, true},    // sod_version_1_93
};

// The nodes the games expect in every ship, as type 0 nodes at the origin.
const struct {
    const char *name, *parent;
} fixed_nodes[fixed_node_count] = {
    {"root", ""},       {"hardpoints", "root"}, {"damage", "root"},  {"borg", "damage"},
    {"crew", "damage"}, {"target", "damage"},   {"engines", "damage"}, {"life", "damage"},
    {"sensors", "damage"}, {"shield", "damage"}, {"lights", "root"},
};

// Material name prefixes that choose the lighting model; any other name lights 1.
const struct {
    const char *prefix;
    uint8_t model;
} lighting_prefixes[] = {
    {"!constant_", 0},
    {"!lambert_", 1},
    {"!phong_", 2},
};

const uint8_t default_lighting = 1;
const uint32_t texture_kind_plain = 0;   // "noalpha" materials
const uint32_t texture_kind_alpha = 4;

bool starts_with_ignoring_case(const char *text, const char *prefix)
{
    for (; *prefix; text++, prefix++)
        if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

uint8_t lighting_model(const char *name)
{
    for (const auto &entry : lighting_prefixes)
        if (starts_with_ignoring_case(name, entry.prefix))
            return entry.model;
    return default_lighting;
}

// The texture-material key: the text after "!" when the name's last underscore
// is followed by "!" and more than two characters, else "default".
std::string material_key(const char *name)
{
    const char *underscore = std::strrchr(name, '_');
    if (underscore && underscore[1] == '!' && std::strlen(underscore + 1) > 3)
        return underscore + 2;
    return "default";
}

void write_identity_placement(ExportFile &file)
{
    static const float axes_and_position[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (float value : axes_and_position)
        file.f32(value);
}

void write_node_head(ExportFile &file, uint16_t type, const char *name, const char *parent)
{
    file.u16(type);
    file.str16(name);
    file.str16(parent);
    write_identity_placement(file);
}

void write_mesh_node(ExportFile &file, msModel *model, msMesh *mesh, const std::vector<std::string> &keys,
                     const SodVersionForm &form)
{
    char name[mesh_name_capacity];
    msMesh_GetName(mesh, name, sizeof name);
    write_node_head(file, 1, name, "root");

    int material_index = msMesh_GetMaterialIndex(mesh);
    msMaterial *material = msModel_GetMaterialAt(model, material_index);
    const std::string &key = material ? keys[static_cast<size_t>(material_index)] : keys.back();
    bool plain = key == "noalpha";
    file.str16(plain ? "default" : key.c_str());
    if (form.texture_words) {
        file.u32(plain ? texture_kind_plain : texture_kind_alpha);
        file.u32(1);
    }
    char texture[texture_path_capacity] = "";
    msMaterial_GetDiffuseTexture(material, texture, sizeof texture);
    file.str16(texture_base_name(texture));
    if (form.texture_words) {
        file.u32(0);
        file.u32(0);
    }

    int vertices = msMesh_GetVertexCount(mesh);
    file.u16(static_cast<uint16_t>(vertices));
    file.u16(static_cast<uint16_t>(vertices));  // one texture co-ordinate pair per vertex
    file.u16(1);                                 // one group
    for (int i = 0; i < vertices; i++) {
        float position[3];
        msVertex_GetVertex(msMesh_GetVertexAt(mesh, i), position);
        for (float value : position)
            file.f32(value);
    }
    for (int i = 0; i < vertices; i++) {
        float uv[2];
        msVertex_GetTexCoords(msMesh_GetVertexAt(mesh, i), uv);
        file.f32(uv[0]);
        file.f32(uv[1]);
    }

    int triangles = msMesh_GetTriangleCount(mesh);
    file.u16(static_cast<uint16_t>(triangles));
    char material_name[material_name_capacity] = "";
    msMaterial_GetName(material, material_name, sizeof material_name);
    file.str16(material_name);
    for (int i = 0; i < triangles; i++) {
        uint16_t corners[3];
        msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, i), corners);
        // The games wind the other way: corners in reverse, each as vertex and
        // texture co-ordinate index.
        for (int c = 2; c >= 0; c--) {
            file.u16(corners[c]);
            file.u16(corners[c]);
        }
    }
    file.u8(1);   // culling: one-sided polygons
    file.u16(0);
}

void write_sod(ExportFile &file, msModel *model, const SodVersionForm &form)
{
    file.bytes("Storm3D_SW", 10);
    file.f32(form.version);

    int materials = msModel_GetMaterialCount(model);
    file.u16(static_cast<uint16_t>(materials));
    std::vector<std::string> keys;
    keys.reserve(static_cast<size_t>(materials) + 1);
    for (int i = 0; i < materials; i++) {
        msMaterial *material = msModel_GetMaterialAt(model, i);
        char name[material_name_capacity];
        msMaterial_GetName(material, name, sizeof name);
        file.str16(name);
        float colour[4];
        for (auto get : {msMaterial_GetAmbient, msMaterial_GetDiffuse, msMaterial_GetSpecular}) {
            get(material, colour);
            file.f32(colour[0]);
            file.f32(colour[1]);
            file.f32(colour[2]);
        }
        file.f32(4.0f);
        file.u8(lighting_model(name));
        if (form.material_extra_byte)
            file.u8(0);
        keys.push_back(material_key(name));
    }
    keys.push_back("default");  // the key of meshes without a material

    int meshes = msModel_GetMeshCount(model);
    file.u16(static_cast<uint16_t>(meshes + fixed_node_count));
    for (const auto &node : fixed_nodes)
        write_node_head(file, 0, node.name, node.parent);
    for (int i = 0; i < meshes; i++)
        write_mesh_node(file, model, msModel_GetMeshAt(model, i), keys, form);
    file.u32(0);
}

bool sod_counts_fit(msModel *model) { return counts_fit_u16(model, fixed_node_count); }

void write_sod_1_8(ExportFile &file, msModel *model) { write_sod(file, model, version_forms[sod_version_1_8]); }
void write_sod_1_93(ExportFile &file, msModel *model) { write_sod(file, model, version_forms[sod_version_1_93]); }

const ExportFormat sod_formats[] = {
    {"Armada SOD Export", "Export Armada SOD", "Armada SOD Files (*.sod)", "*.sod", sod_counts_fit, write_sod_1_8},
    {"Armada SOD Export", "Export Armada SOD", "Armada SOD Files (*.sod)", "*.sod", sod_counts_fit, write_sod_1_93},
};

}  // namespace

int export_sod(msModel *model, SodVersion version) { return run_export(model, sod_formats[version]); }
