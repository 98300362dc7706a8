// Lock-in: the editor's hardpoints (and for a sod file its node tree) written
// into the very model file the document was loaded from. The file is not
// encoded anew: its bytes as read are kept and new bytes spliced in at the
// places the reader recorded. A mod file gets a new string table and
// hardpoint chunk; a sod file a new node list, its mesh nodes copied.
//
// Nothing is written unless the recorded places are those of this file as it
// is now, and the new file replaces the old one only once written whole.
#include "editor/editor.h"
#include "editor/editor_commands.h"

#include "core/catalogue.h"
#include "core/file_cache.h"
#include "core/safe_save.h"
#include "core/text.h"
#include "core/trace.h"
#include "graphics/prompts.h"
#include "objects/lock_in_state.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const int emitter_base_limit = 20;
const int emitter_base_size = 30;

// Little-endian values appended to an image, and read from one.
void put_u16(std::string &out, uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put_u32(std::string &out, uint32_t v)
{
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

void put_f32(std::string &out, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    put_u32(out, bits);
}

void put_str16(std::string &out, const std::string &text)
{
    put_u16(out, static_cast<uint32_t>(text.size()));
    out += text;
}

void set_u32(std::string &image, size_t offset, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        image[offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t get_u32(const std::string &image, size_t offset)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = (v << 8) | static_cast<unsigned char>(image[offset + i]);
    return v;
}

uint32_t get_u16(const std::string &image, size_t offset)
{
    return static_cast<unsigned char>(image[offset]) | (static_cast<unsigned char>(image[offset + 1]) << 8);
}

bool tag_at(const std::string &image, int64_t offset, const char *tag)
{
    return offset >= 0 && offset + 4 <= static_cast<int64_t>(image.size()) &&
           std::memcmp(image.data() + offset, tag, 4) == 0;
}

void refuse(const std::string &why)
{
    tracef("Lock-in refused: %s\n", why.c_str());
    prompt_number(("Lock-in is not possible: " + why).c_str());
}

// A setting of 0 counts as 1.
float scale_setting(const char *key)
{
    float scale = cat_float("text", "tech", key);
    return scale == 0 ? 1 : scale;
}

// The file as it is now, through the file cache; false when it cannot be read.
bool read_image(const char *path, std::string &image)
{
    CachedFile *file = cfile_open(path);
    if (!file)
        return false;
    bool read = file->data != nullptr;
    if (read)
        image.assign(reinterpret_cast<const char *>(file->data), static_cast<size_t>(file->size));
    cfile_close(file);
    return read;
}

// The image read for lock-in, when the state describes it; otherwise why not.
bool image_for_state(const EditorDocument &d, const char *refusal, const std::string &state_path, int64_t size,
                     uint64_t sum, std::string &image, std::string &why)
{
    if (refusal[0])
        why = refusal;
    else if (!d.get_file_name() || state_path != d.get_file_name())
        why = "another model file was read after this one";
    else if (!read_image(d.get_file_name(), image))
        why = "the file can no longer be read";
    else if (static_cast<int64_t>(image.size()) != size ||
             lock_in_file_sum(reinterpret_cast<const unsigned char *>(image.data()), image.size()) != sum)
        why = "the file has changed since it was read";
    else
        return true;
    return false;
}

// Replaces the file with the new image; false (the file as it was) when any
// step of the writing fails.
bool write_image(const char *path, const std::string &image)
{
    cfile_invalidate(path);
    SafeSave save;
    FILE *file = safe_save_open(save, path);
    if (!file) {
        tracef("Lock-in: %s\n", save.error.c_str());
        return false;
    }
    bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    written = safe_save_close(save, file) && written;
    bool replaced = safe_save_commit(save, written);
    if (!replaced)
        tracef("Lock-in: %s\n", save.error.c_str());
    return replaced;
}

void record_image(int64_t &size, uint64_t &sum, const std::string &image)
{
    size = static_cast<int64_t>(image.size());
    sum = lock_in_file_sum(reinterpret_cast<const unsigned char *>(image.data()), image.size());
}

// ---- mod ----

// Why the recorded chunks cannot be spliced into the image, or "" when they can.
std::string mod_layout_fault(const ModLockInState &s, const std::string &image)
{
    int64_t length = static_cast<int64_t>(image.size());
    if (s.strs_offset < 0)
        return "the file has no string table";
    if (s.pnts_offset < 0)
        return "the file has no hardpoint chunk";
    int64_t strs_end = int64_t(s.strs_offset) + s.strs_length, pnts_end = int64_t(s.pnts_offset) + s.pnts_length;
    if (s.pnts_offset < strs_end)
        return "the hardpoint chunk comes before the string table";
    if (!tag_at(image, 0, "MDLS") || !tag_at(image, s.strs_offset - 4, "STRS") ||
        !tag_at(image, s.pnts_offset - 4, "PNTS") || s.strs_length < 4 || s.pnts_length < 4 || pnts_end > length)
        return "the recorded chunks do not lie in the file";
    uint32_t strings_size = get_u32(image, s.strs_offset);
    if (4 + int64_t(strings_size) > s.strs_length || get_u32(image, s.pnts_offset) != uint32_t(s.pnts_length - 4))
        return "the recorded chunks do not lie in the file";
    size_t strings = size_t(s.strs_offset) + 4;
    for (int k = 0; k < s.texture_ref_count; k++) {
        int64_t at = s.texture_ref_offsets[k];
        bool inside = (at + 4 > s.strs_offset && at < strs_end) || (at + 4 > s.pnts_offset && at < pnts_end);
        if (at < 0 || at + 4 > length || inside)
            return "a recorded texture reference does not lie in the file";
        // The reference still points at the name it was read with.
        uint32_t offset = get_u32(image, size_t(at));
        const char *name = s.texture_ref_names[k];
        size_t name_length = std::strlen(name);
        if (offset + name_length + 1 > strings_size ||
            std::memcmp(image.data() + strings + offset, name, name_length + 1) != 0)
            return "a recorded texture reference does not name its texture";
    }
    return "";
}

void lock_in_mod(EditorDocument &d)
{
    ModLockInState &s = mod_lock_in_state;
    std::string image, why;
    if (!image_for_state(d, s.refusal, s.path, s.file_size, s.file_sum, image, why) ||
        !(why = mod_layout_fault(s, image)).empty()) {
        refuse(why);
        return;
    }

    // The string table: every texture reference's name, once per reference,
    // then every hardpoint's name, each ended by a zero byte and padded to 4.
    std::vector<std::string> names;
    for (int k = 0; k < s.texture_ref_count; k++)
        names.push_back(s.texture_ref_names[k]);
    int count = hardpoint_count();
    for (int i = 0; i < count; i++)
        names.push_back(hardpoint_list[i]->name);
    std::vector<uint32_t> offsets;
    std::string strings;
    for (const std::string &name : names) {
        offsets.push_back(static_cast<uint32_t>(strings.size()));
        strings += name;
        strings += '\0';
    }
    size_t pad = strings.size() % 4 ? 4 - strings.size() % 4 : 0;
    std::string table;
    put_u32(table, static_cast<uint32_t>(strings.size() + pad));
    table += strings;
    table.append(pad, '\0');

    for (int k = 0; k < s.texture_ref_count; k++)
        set_u32(image, size_t(s.texture_ref_offsets[k]), offsets[k]);

    float scale = scale_setting("mod_scale");
    std::string points;
    put_u32(points, static_cast<uint32_t>(16 * count));
    for (int i = 0; i < count; i++) {
        const Hardpoint &point = *hardpoint_list[i];
        put_f32(points, point.z / scale);
        put_f32(points, point.y / scale);
        put_f32(points, point.x / scale);
        // The first copy of the name in the table, a texture's included.
        size_t first = 0;
        while (names[first] != point.name)
            first++;
        put_u32(points, offsets[first]);
    }

    size_t strs_end = size_t(s.strs_offset) + s.strs_length, pnts_end = size_t(s.pnts_offset) + s.pnts_length;
    std::string written = image.substr(0, size_t(s.strs_offset)) + table +
                          image.substr(strs_end, size_t(s.pnts_offset) - strs_end) + points + image.substr(pnts_end);
    if (written.size() > 0x7FFFFFFF) {
        refuse("the file would grow past 2 GB");
        return;
    }
    set_u32(written, 4, static_cast<uint32_t>(written.size() - 8));
    if (!write_image(d.get_file_name(), written)) {
        prompt_number("File is read only");
        return;
    }

    // The state now describes the file as written.
    int32_t strs_delta = int32_t(table.size()) - s.strs_length;
    int32_t pnts_delta = int32_t(points.size()) - s.pnts_length;
    for (int k = 0; k < s.texture_ref_count; k++) {
        int32_t &at = s.texture_ref_offsets[k];
        if (size_t(at) >= pnts_end)
            at += strs_delta + pnts_delta;
        else if (size_t(at) >= strs_end)
            at += strs_delta;
    }
    s.strs_length = int32_t(table.size());
    s.pnts_offset += strs_delta;
    s.pnts_length = int32_t(points.size());
    record_image(s.file_size, s.file_sum, written);
    tracef("Locked in %d hardpoints: %zu bytes\n", count, written.size());
}

// ---- sod ----

struct MeshNode {
    std::string name;
    size_t body = 0, body_length = 0;  // the record after its name and parent
};

// Why the recorded node list does not lie in the image, or "" when it does;
// fills the mesh nodes' bodies.
std::string sod_layout_fault(const SodLockInState &s, const std::string &image, std::vector<MeshNode> &meshes)
{
    int64_t length = static_cast<int64_t>(image.size());
    if (s.node_count_offset < 0 || s.nodes_end < int64_t(s.node_count_offset) + 2 || s.nodes_end > length)
        return "the recorded node list does not lie in the file";
    int count = s.mesh_node_offsets[0];
    if (count < 0 || count > sod_lock_in_mesh_nodes)
        return "the recorded node list does not lie in the file";
    for (int k = 0; k < count; k++) {
        int64_t at = s.mesh_node_offsets[k + 1], size = s.mesh_node_sizes[k + 1];
        if (at < int64_t(s.node_count_offset) + 2 || size < 6 || at + size > s.nodes_end)
            return "a recorded mesh node does not lie in the file";
        size_t name_length = get_u16(image, size_t(at) + 2);
        MeshNode mesh;
        mesh.name = s.mesh_node_names[k];
        if (get_u16(image, size_t(at)) != 1 || int64_t(6 + name_length) > size ||
            image.compare(size_t(at) + 4, name_length, mesh.name) != 0 || name_length != mesh.name.size())
            return "a recorded mesh node does not lie in the file";
        size_t parent_length = get_u16(image, size_t(at) + 4 + name_length);
        size_t header = 6 + name_length + parent_length;
        if (int64_t(header) > size)
            return "a recorded mesh node does not lie in the file";
        mesh.body = size_t(at) + header;
        mesh.body_length = size_t(size) - header;
        meshes.push_back(mesh);
    }
    return "";
}

// Assembles the node records from the root down: under each node first the
// hardpoints, then the mesh nodes, each record followed by what hangs below
// it. Each record is written once, whatever the parent names say.
struct SodNodeWriter {
    const std::string &image;
    const std::vector<MeshNode> &meshes;
    float scale;
    std::string records;
    int record_count = 0;
    std::vector<char> hardpoint_written, mesh_written;
    std::vector<int32_t> mesh_offset, mesh_size;
    std::vector<std::string> mesh_parent;
    char emitter_base[emitter_base_limit][emitter_base_size] = {};
    int emitter_counter[emitter_base_limit] = {};
    int emitter_count = 0;
    std::string fault;

    SodNodeWriter(const std::string &old, const std::vector<MeshNode> &mesh_nodes, float factor)
        : image(old), meshes(mesh_nodes), scale(factor), hardpoint_written(hardpoint_list_slots, 0),
          mesh_written(mesh_nodes.size(), 0), mesh_offset(mesh_nodes.size(), 0), mesh_size(mesh_nodes.size(), 0),
          mesh_parent(mesh_nodes.size())
    {
    }

    // The name a hardpoint is stored under: without "s_" or "l_", and an "e_"
    // name as its base and the base's next number (engine_1, engine_2, ...).
    std::string stored_name(const char *name, int type)
    {
        if (type == 3 || type == 11)
            return name + 2;
        if (type != 12)
            return name;
        const char *base = name + 2;
        int entry = 0;
        while (entry < emitter_count && strcasecmp(emitter_base[entry], base) != 0)
            entry++;
        if (entry == emitter_count) {
            if (emitter_count == emitter_base_limit) {
                fault = "more than 20 different emitter names";
                return name;
            }
            std::strncpy(emitter_base[entry], base, emitter_base_size - 1);
            emitter_count++;
        }
        return std::string(base) + "_" + std::to_string(++emitter_counter[entry]);
    }

    // Whether a parent field puts a record under the node with this name and
    // stored name (at the root: the empty parent).
    static bool under(const char *parent, const char *name, const std::string &stored, bool root)
    {
        if (root)
            return parent[0] == '\0';
        return names_node(parent, name) || (!stored.empty() && strcasecmp(parent, stored.c_str()) == 0);
    }

    void write_below(const char *name, const std::string &stored, bool root)
    {
        const std::string parent = root ? std::string() : stored;
        for (int i = 0; i < hardpoint_list_slots && hardpoint_list[i] && fault.empty(); i++) {
            const Hardpoint &point = *hardpoint_list[i];
            if (hardpoint_written[i] || !under(point.parent_name, name, stored, root))
                continue;
            hardpoint_written[i] = 1;
            int type = sod_node_type_of(point.name);
            std::string own = stored_name(point.name, type);
            put_u16(records, static_cast<uint32_t>(type));
            put_str16(records, own);
            put_str16(records, parent);
            for (const Vector3 *axis : {&point.orientation.right, &point.orientation.up, &point.orientation.front}) {
                put_f32(records, axis->x);
                put_f32(records, axis->y);
                put_f32(records, axis->z);
            }
            put_f32(records, point.x / scale);
            put_f32(records, point.y / scale);
            put_f32(records, point.z / scale);
            if (type == 12)
                put_str16(records, point.name + 2);
            record_count++;
            write_below(point.name, own, false);
        }
        for (size_t k = 0; k < meshes.size() && fault.empty(); k++) {
            if (mesh_written[k] || !under(sod_lock_in_state.mesh_node_parents[k], name, stored, root))
                continue;
            mesh_written[k] = 1;
            // The header anew, so the parent is the one the node has now; the
            // matrix and mesh as they are stored.
            mesh_offset[k] = static_cast<int32_t>(records.size());
            put_u16(records, 1);
            put_str16(records, meshes[k].name);
            put_str16(records, parent);
            records.append(image, meshes[k].body, meshes[k].body_length);
            mesh_size[k] = static_cast<int32_t>(records.size()) - mesh_offset[k];
            mesh_parent[k] = parent;
            record_count++;
            write_below(meshes[k].name.c_str(), meshes[k].name, false);
        }
    }
};

void lock_in_sod(EditorDocument &d)
{
    SodLockInState &s = sod_lock_in_state;
    std::string image, why;
    std::vector<MeshNode> meshes;
    if (!image_for_state(d, s.refusal, s.path, s.file_size, s.file_sum, image, why) ||
        !(why = sod_layout_fault(s, image, meshes)).empty()) {
        refuse(why);
        return;
    }

    SodNodeWriter writer(image, meshes, scale_setting("sod_scale"));
    writer.write_below("", std::string(), true);
    if (!writer.fault.empty()) {
        refuse(writer.fault);
        return;
    }
    for (size_t k = 0; k < meshes.size(); k++)
        if (!writer.mesh_written[k]) {
            refuse("the mesh node " + meshes[k].name + " hangs below no node of the tree and would be lost");
            return;
        }
    if (writer.record_count > 32767) {
        refuse("more than 32,767 nodes");
        return;
    }
    int left_out = 0;
    for (int i = 0; i < hardpoint_list_slots && hardpoint_list[i]; i++)
        left_out += !writer.hardpoint_written[i];
    if (left_out)
        prompt_number(concat_int("Hardpoints that hang below no node of the tree are left out of the file: ",
                                 left_out, ""));

    size_t list_start = size_t(s.node_count_offset) + 2;
    std::string written = image.substr(0, size_t(s.node_count_offset));
    put_u16(written, static_cast<uint32_t>(writer.record_count));
    written += writer.records;
    written += image.substr(size_t(s.nodes_end));
    if (!write_image(d.get_file_name(), written)) {
        prompt_number("File is read only");
        return;
    }

    s.nodes_end = static_cast<int32_t>(list_start + writer.records.size());
    for (size_t k = 0; k < meshes.size(); k++) {
        s.mesh_node_offsets[k + 1] = static_cast<int32_t>(list_start) + writer.mesh_offset[k];
        s.mesh_node_sizes[k + 1] = writer.mesh_size[k];
        copy_text(s.mesh_node_parents[k], writer.mesh_parent[k].c_str(), sod_lock_in_name_size);
    }
    record_image(s.file_size, s.file_sum, written);
    tracef("Locked in %d sod nodes: %zu bytes\n", writer.record_count, written.size());
}

}  // namespace

void EditorDocument::lock_in_hardpoints()
{
    if (hardpoint_count() == 0) {
        prompt_number("Nothing to save");
        return;
    }
    if (prompt_whole("Enter 1 if you are sure you wish to lock in") != 1)
        return;
    const char *extension = file_extension();
    if (strcasecmp(extension, "sod") == 0)
        lock_in_sod(*this);
    else if (strcasecmp(extension, "mod") == 0)
        lock_in_mod(*this);
}

void lock_in(EditorDocument &d) { d.lock_in_hardpoints(); }
