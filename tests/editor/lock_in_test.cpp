// Lock-in of the editor's hardpoints into mod and sod files made by the
// exporters (run through plugin_host) and by the test's model builder: the
// bytes spliced in, the files read back, a second lock-in against a reload,
// every refusal, and a failed write leaving file and state as they were.
#include "editor_fixture.h"

#include "objects/lock_in_state.h"
#include "objects/model_builder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>

using editortest::add_hardpoint;
using editortest::answer_prompts;
using editortest::EditorTree;
using editortest::PromptLog;

namespace {

// Reads four bytes, lowest first, whatever the byte order of the machine. The top byte is widened
// to unsigned before the shift, as a value of 128 or more would not fit a signed int. The caller
// must see to it that offset + 4 lies within the data.
uint32_t u32_at(const std::string &data, size_t offset)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(data.data()) + offset;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Copies the bits rather than casting the pointer, which keeps clear of the aliasing rules.
float f32_at(const std::string &data, size_t offset)
{
    uint32_t bits = u32_at(data, offset);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// One material with a texture named hull and one triangle: the exporter
// writes 276 bytes.
const char *const one_triangle =
    "material hull_mat\nambient 0.25 0.5 0.75 1\ndiffuse 1 1 0.5 1\n"
    "texture C:\\ships\\hull.tga\n"
    "mesh m\nuses 0\n"
    "v 0 0 0 0 0\nv 1 0 0 1 0\nv 0 1 0 0 0.25\n"
    "t 0 1 2 0 0 0\n";

// The file a plug-in exports for the model text, at data/models/<name>.
std::string exported(const char *plugin, const std::string &name, const std::string &model_text = one_triangle)
{
    vektest::make_folders("data/models");
    vektest::write_file("model.txt", model_text);
    std::string out = "data/models/" + name;
    // The exporter runs in a child process and reports through its output, so both the exit code
    // and the exact result line are checked before the file is used.
    vektest::ChildResult child = vektest::run_child(
        {vektest::tools_dir() + "/plugin_host", std::string(VEK_PLUGIN_DIR) + "/" + plugin + ".so", "export",
         "model.txt", out});
    EXPECT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out, "result: 0\n");
    // Files already read stay cached. Without this a later load could get the bytes of an earlier
    // file with the same path.
    file_cache_free_all();
    return vektest::read_file(out);
}

// Writes a prepared model and drops the cache, so that the next load reads these bytes.
void put(const std::string &name, const std::string &bytes)
{
    vektest::make_folders("data/models");
    vektest::write_file("data/models/" + name, bytes);
    file_cache_free_all();
}

// Runs lock-in with the confirmation given.
void lock_in(EditorDocument &d) { answer_prompts({"1", ""}), d.run_command(103); }

// The three vectors run in parallel: one index gives a hardpoint's name, its parent's name and its
// position.
struct Read {
    std::vector<std::string> names, parents;
    std::vector<Vector3> at;
    int vertices = 0, polygons = 0;
};

// The file as the engine reads it, apart from any editor document.
Read read_back(const std::string &path)
{
    // The cache is dropped first, so that the check sees the bytes on disk and not a copy kept
    // from the lock-in. Loading fills the global hardpoint list and lock-in state, and the list is
    // emptied at the end; call this only when the document's own hardpoints are no longer needed.
    file_cache_free_all();
    Read read;
    Object3D *object = new Object3D;
    object->load(path.c_str());
    read.vertices = object->vertex_count();
    read.polygons = object->polygon_count();
    for (int i = 0; i < hardpoint_count(); i++) {
        read.names.push_back(hardpoint_list[i]->name);
        read.parents.push_back(hardpoint_list[i]->parent_name);
        read.at.push_back(Vector3(hardpoint_list[i]->x, hardpoint_list[i]->y, hardpoint_list[i]->z));
    }
    object->clear();
    delete object;
    empty_hardpoint_list();
    return read;
}

// A string as a sod file stores it: a length of two bytes, low byte first, then the characters
// with no terminator. "gun" becomes 03 00 and three letters.
std::string str16(const std::string &text)
{
    std::string out;
    out += static_cast<char>(text.size() & 0xFF);
    out += static_cast<char>(text.size() >> 8);
    return out + text;
}

// Compares the recorded layout of a mod file. The number of texture references is compared before
// the loop, so both arrays are walked over the same range.
bool same_state(const ModLockInState &a, const ModLockInState &b)
{
    bool same = a.strs_offset == b.strs_offset && a.strs_length == b.strs_length && a.pnts_offset == b.pnts_offset &&
                a.pnts_length == b.pnts_length && a.texture_ref_count == b.texture_ref_count &&
                a.file_size == b.file_size && a.file_sum == b.file_sum && a.path == b.path;
    for (int k = 0; k < a.texture_ref_count && same; k++)
        same = a.texture_ref_offsets[k] == b.texture_ref_offsets[k];
    return same;
}

bool same_state(const SodLockInState &a, const SodLockInState &b)
{
    bool same = a.node_count_offset == b.node_count_offset && a.nodes_end == b.nodes_end &&
                a.file_size == b.file_size && a.file_sum == b.file_sum && a.path == b.path;
    // This loop runs one step further than the next, because the offsets and sizes have an extra
    // entry in front: entry 0 of the offsets is the number of mesh nodes.
    for (int k = 0; k <= sod_lock_in_mesh_nodes && same; k++)
        same = a.mesh_node_offsets[k] == b.mesh_node_offsets[k] && a.mesh_node_sizes[k] == b.mesh_node_sizes[k];
    for (int k = 0; k < sod_lock_in_mesh_nodes && same; k++)
        same = std::strcmp(a.mesh_node_parents[k], b.mesh_node_parents[k]) == 0;
    return same;
}

}  // namespace

// Follows a lock-in byte by byte. The strings grow from 8 to 20 bytes and the hardpoint chunk from
// nothing to 48, so the file grows by 60, from 276 to 336.
TEST(ModLockIn, ThreeHardpointsIntoTheExportersFile)
{
    EditorTree t("objects = data\\models\\\nmod_scale = 2\n");
    std::string original = exported("sfcwriter", "ship.mod");
    ASSERT_EQ(original.size(), 276u);
    EditorDocument &d = t.open_editor();
    d.load_object("data\\models\\ship.mod", "");
    ASSERT_EQ(hardpoint_count(), 0);
    ASSERT_STREQ(mod_lock_in_state.refusal, "");
    // The recorded lengths count the four-byte size field along with the content: "hull" and its
    // terminator padded to 8 make 12, and a hardpoint chunk with nothing in it makes 4.
    EXPECT_EQ(mod_lock_in_state.strs_length, 12);
    EXPECT_EQ(mod_lock_in_state.pnts_length, 4);

    add_hardpoint("hp1", 2, 4, 6);
    add_hardpoint("hp2", -2, 0, 1);
    add_hardpoint("hp3", 0, 10, 0);
    lock_in(d);
    std::string file = vektest::read_file("data/models/ship.mod");
    ASSERT_EQ(file.size(), 336u) << t.log();
    EXPECT_EQ(u32_at(file, 4), 328u) << "the outer size is the length less 8";
    EXPECT_EQ(file.substr(44, 4), "STRS");
    EXPECT_EQ(u32_at(file, 48), 20u);
    // "hull" takes 5 bytes and each hardpoint name 4, which makes 17; three zero bytes pad that to
    // 20.
    EXPECT_EQ(file.substr(52, 20), std::string("hull\0hp1\0hp2\0hp3\0\0\0\0", 20));
    EXPECT_EQ(mod_lock_in_state.strs_length, 24);
    EXPECT_EQ(mod_lock_in_state.pnts_length, 52);
    // The recorded offset is that of the size field, so the tag lies four bytes before it.
    size_t pnts = static_cast<size_t>(mod_lock_in_state.pnts_offset);
    EXPECT_EQ(file.substr(pnts - 4, 4), "PNTS");
    // Three records of 16 bytes each.
    EXPECT_EQ(u32_at(file, pnts), 48u);
    // z, y, x over mod_scale, then the name's offset in the table.
    EXPECT_FLOAT_EQ(f32_at(file, pnts + 4), 3);
    EXPECT_FLOAT_EQ(f32_at(file, pnts + 8), 2);
    EXPECT_FLOAT_EQ(f32_at(file, pnts + 12), 1);
    // The names start behind "hull" and its terminator, at 5, and follow each other 4 bytes apart.
    // Each record ends in this offset, hence the steps of 16.
    EXPECT_EQ(u32_at(file, pnts + 16), 5u);
    EXPECT_EQ(u32_at(file, pnts + 32), 9u);
    EXPECT_EQ(u32_at(file, pnts + 48), 13u);
    EXPECT_EQ(u32_at(file, mod_lock_in_state.texture_ref_offsets[0]), 0u) << "the texture's name comes first";
    // The size field moved from 100 to 112, by the 12 bytes the strings gained. What followed the
    // empty chunk at 104 now follows the 52 bytes of the new one.
    EXPECT_EQ(file.substr(pnts + 52), original.substr(104)) << "the geometry is copied as it was";

    Read read = read_back("data/models/ship.mod");
    EXPECT_EQ(read.names, (std::vector<std::string>{"hp1", "hp2", "hp3"}));
    // Reading multiplies by mod_scale again, so the halved values in the file come back as typed.
    EXPECT_FLOAT_EQ(read.at[0].x, 2);
    EXPECT_FLOAT_EQ(read.at[0].z, 6);
    EXPECT_FLOAT_EQ(read.at[1].x, -2);
    EXPECT_EQ(read.polygons, 1);
}

TEST(ModLockIn, PaddingAndTheFirstCopyOfAName)
{
    // Textures of 3 and 4 characters: with a hardpoint of 2 characters the
    // strings fill 12 bytes (no padding), with one of 3 they fill 13 and 3 pad.
    struct Case {
        std::vector<std::string> hardpoints;
        int strs_length;
        std::vector<uint32_t> name_offsets;
    };
    // Each strs_length is the padded strings plus 4 for the size field. The third case writes
    // every copy, 4 + 5 + 3 + 3 + 5 = 20 bytes, but both hp records point at the first hp at 9,
    // and the hardpoint abcd points at the texture's name at 4.
    const Case cases[] = {
        {{"hp"}, 16, {9}},
        {{"hp3"}, 20, {9}},
        {{"hp", "hp", "abcd"}, 24, {9, 9, 4}},
    };
    for (const Case &c : cases) {
        EditorTree t;
        modelfile::Model model = modelfile::sample_model();
        model.materials[0].texture = "abc";
        model.materials[1].texture = "abcd";
        // An empty second texture and no hardpoints leave exactly two strings in the table, on
        // which the offsets above depend.
        model.materials[1].second_texture = "";
        model.hardpoints.clear();
        put("ship.mod", modelfile::write_mod(model));
        EditorDocument &d = t.open_editor();
        d.load_object("data\\models\\ship.mod", "");
        ASSERT_EQ(mod_lock_in_state.texture_ref_count, 2);
        for (const std::string &name : c.hardpoints)
            add_hardpoint(name.c_str(), 0, 0, 0);
        lock_in(d);
        EXPECT_EQ(mod_lock_in_state.strs_length, c.strs_length) << c.hardpoints.size();
        std::string file = vektest::read_file("data/models/ship.mod");
        size_t pnts = static_cast<size_t>(mod_lock_in_state.pnts_offset);
        for (size_t i = 0; i < c.name_offsets.size(); i++)
            EXPECT_EQ(u32_at(file, pnts + 16 + 16 * i), c.name_offsets[i]) << i;
        // The second texture's reference must still lead to abcd, behind the four bytes of abc.
        EXPECT_EQ(u32_at(file, mod_lock_in_state.texture_ref_offsets[1]), 4u);
    }
}

// Model a gets two edits with a lock-in after each; model b gets the same edits with a reload
// between them. Equal files show that the state kept after a lock-in is what a fresh read would
// give.
TEST(ModLockIn, ASecondLockInIsAReloadAndALockIn)
{
    // The hardpoint chunk first, the materials after it: their texture
    // references move with both chunks.
    EditorTree t;
    modelfile::Model model = modelfile::sample_model();
    std::string bytes = modelfile::write_mod(model, {"MDLS", "STRS", "PNTS", "MATS", "MOD0", "VTXS", "POLY"});
    put("a.mod", bytes);
    put("b.mod", bytes);
    EditorDocument &d = t.open_editor();
    // The edits are shared by both models, so that any difference in the files comes from the
    // reload alone. The sample has three hardpoints, which puts turret in slot 3.
    auto first_edit = [] {
        add_hardpoint("turret", 1, 1, 1);
        hardpoint_list[0]->x = 7;
    };
    auto second_edit = [] {
        // The longer name changes the size of the string table, so that the second lock-in has to
        // move the chunks after it once more.
        copy_text(hardpoint_list[1]->name, "a_much_longer_engine_name", sizeof hardpoint_list[1]->name);
        hardpoint_list[2]->z = -3;
    };

    d.load_object("data\\models\\a.mod", "");
    ASSERT_EQ(hardpoint_count(), 3);
    first_edit();
    lock_in(d);
    second_edit();
    lock_in(d);

    d.load_object("data\\models\\b.mod", "");
    first_edit();
    lock_in(d);
    // The side file from the first load would win over the hardpoints in the model, and turret
    // would be missing after the reload.
    std::remove("data/models/b.mod.pnt");
    d.load_object("data\\models\\b.mod", "");
    ASSERT_EQ(hardpoint_count(), 4);
    second_edit();
    lock_in(d);

    std::string a = vektest::read_file("data/models/a.mod"), b = vektest::read_file("data/models/b.mod");
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b) << "a second lock-in works on the file as written";
    Read read = read_back("data/models/a.mod");
    EXPECT_EQ(read.names, (std::vector<std::string>{"gun", "a_much_longer_engine_name", "bridge", "turret"}));
    EXPECT_EQ(read.polygons, 3);
    // Each material still names its textures.
    file_cache_free_all();
    // Loading the file records its texture references afresh. Names that still read correctly show
    // that the references were moved along with the string table.
    Object3D *object = new Object3D;
    object->load("data/models/a.mod");
    EXPECT_STREQ(mod_lock_in_state.texture_ref_names[0], "hull");
    EXPECT_STREQ(mod_lock_in_state.texture_ref_names[2], "glowalpha");
    object->clear();
    delete object;
}

// The first load writes the model's hardpoints to a side file, and later loads take them from
// there.
TEST(ModLockIn, AHardpointFileWrittenAtTheFirstLoadWinsAfterwards)
{
    EditorTree t;
    put("ship.mod", modelfile::write_mod(modelfile::sample_model()));
    EditorDocument &d = t.open_editor();
    d.load_object("data\\models\\ship.mod", "");
    ASSERT_TRUE(vektest::file_exists("data/models/ship.mod.pnt"));
    ASSERT_EQ(hardpoint_count(), 3);
    EXPECT_FLOAT_EQ(hardpoint_list[0]->z, 3);

    modelfile::Model moved = modelfile::sample_model();
    // The model on disk now says 9, 9, 9; a z of 3 after the load can therefore only come from the
    // side file.
    moved.hardpoints[0].at = {9, 9, 9};
    put("ship.mod", modelfile::write_mod(moved));
    d.load_object("data\\models\\ship.mod", "");
    EXPECT_FLOAT_EQ(hardpoint_list[0]->z, 3) << "the side file's values";
}

// First a lock-in without changes has to reproduce the file byte for byte. Then new hardpoints are
// added to check the types, names and parents written, and what comes back on reading.
TEST(SodLockIn, TheExportersFileUnchangedAndWithNewHardpoints)
{
    for (const char *plugin : {"sodwriter", "sod2writer"}) {
        EditorTree t;
        std::string original = exported(plugin, "ship.sod");
        EditorDocument &d = t.open_editor();
        d.load_object("data\\models\\ship.sod", "");
        // The exporter's fixed nodes load as eleven hardpoints. The mesh is the twelfth node, kept
        // in the lock-in state rather than in the list.
        ASSERT_EQ(hardpoint_count(), 11) << plugin;
        ASSERT_STREQ(sod_lock_in_state.refusal, "") << plugin;
        lock_in(d);
        EXPECT_NE(t.log().find("Locked in 12 sod nodes: "), std::string::npos) << t.log();
        EXPECT_TRUE(vektest::read_file("data/models/ship.sod") == original)
            << plugin << ": eleven fixed nodes and the mesh, in tree order, as they were";

        // The prefix of a name decides its node type and is dropped in the file: s_ gives 3, e_
        // gives 12 and l_ gives 11.
        Hardpoint *gun = add_hardpoint("s_gun", 1, 2, 3, "hardpoints");
        gun->orientation.right = Vector3(0, 0, 1);
        gun->orientation.front = Vector3(-1, 0, 0);
        add_hardpoint("e_engine", 0, 0, -5, "hardpoints");
        // Two emitters with one name would be the same node in the file, so they are written as
        // engine_1 and engine_2. flame names e_engine as its parent and goes below the first.
        add_hardpoint("e_engine", 0, 0, -6, "hardpoints");
        add_hardpoint("flame", 0, 0, -7, "e_engine");
        add_hardpoint("l_lamp", 0, 4, 0, "lights");
        lock_in(d);
        std::string file = vektest::read_file("data/models/ship.sod");
        // A record begins with its type in two bytes, then its name and its parent's name. The
        // length 2 is given because the second type byte is zero and would otherwise end the
        // string.
        EXPECT_NE(file.find(std::string("\x03\x00", 2) + str16("gun") + str16("hardpoints")), std::string::npos)
            << "type 3, named without its prefix";
        EXPECT_NE(file.find(std::string("\x0c\x00", 2) + str16("engine_1") + str16("hardpoints")), std::string::npos);
        EXPECT_NE(file.find(std::string("\x0c\x00", 2) + str16("engine_2")), std::string::npos);
        EXPECT_NE(file.find(str16("flame") + str16("engine_1")), std::string::npos)
            << "a child names its parent as the parent was written";
        EXPECT_NE(file.find(std::string("\x0b\x00", 2) + str16("lamp") + str16("lights")), std::string::npos);

        Read read = read_back("data/models/ship.sod");
        EXPECT_EQ(read.polygons, 1) << plugin;
        // Prefixes are put back and emitter numbers removed on reading, so the names are again
        // those given in the editor.
        std::vector<std::string> want = {"s_gun", "e_engine", "e_engine", "l_lamp"};
        for (const std::string &name : want)
            EXPECT_NE(std::find(read.names.begin(), read.names.end(), name), read.names.end()) << name;
        size_t at = std::find(read.names.begin(), read.names.end(), "s_gun") - read.names.begin();
        ASSERT_LT(at, read.at.size());
        EXPECT_FLOAT_EQ(read.at[at].x, 1);
        EXPECT_FLOAT_EQ(read.at[at].z, 3);
        size_t flame = std::find(read.names.begin(), read.names.end(), "flame") - read.names.begin();
        ASSERT_LT(flame, read.parents.size());
        EXPECT_EQ(read.parents[flame], "e_engine") << "the child of an emitter loads back under it";
        EXPECT_FLOAT_EQ(read.at[flame].z, -7);
    }
}

// As with mod files, a second lock-in is compared with a reload and a lock-in. Here a mesh node
// also hangs below a hardpoint that gets a new name, and its record has to be rewritten with that
// name.
TEST(SodLockIn, AMeshNodeFollowsItsRelabelledParentAndASecondLockInMatchesAReload)
{
    EditorTree t;
    modelfile::Model model = modelfile::sample_model();
    std::vector<modelfile::SodNode> nodes = modelfile::sod_exporter_nodes(model);
    modelfile::SodNode gun;
    gun.name = "gun";
    gun.parent = "hardpoints";
    // The third place among the nodes makes the gun the third hardpoint after loading, where the
    // edit below expects it.
    nodes.insert(nodes.begin() + 2, gun);
    nodes.back().parent = "gun";  // the last mesh hangs below the gun
    std::string bytes = modelfile::write_sod(model, 1.8f, nodes);
    put("a.sod", bytes);
    put("b.sod", bytes);
    EditorDocument &d = t.open_editor();
    auto edit = [&d] {
        Hardpoint *gun = hardpoint_list[2];
        ASSERT_STREQ(gun->name, "gun");
        // Relabelling through the document also changes the parent names recorded for the mesh
        // nodes. Writing to the name field alone would leave the mesh below "gun", which no longer
        // exists.
        d.relabel_hardpoint(gun, "cannon");
        gun->y = 4;
    };

    d.load_object("data\\models\\a.sod", "");
    ASSERT_STREQ(sod_lock_in_state.refusal, "");
    edit();
    lock_in(d);
    // The new hardpoint hangs below the new name, so this lock-in only works out if the state
    // knows the tree as the first one wrote it.
    add_hardpoint("s_sight", 0, 1, 0, "cannon");
    lock_in(d);

    d.load_object("data\\models\\b.sod", "");
    edit();
    lock_in(d);
    // Without this the reload would take the old hardpoints, still with the gun, from the side
    // file.
    std::remove("data/models/b.sod.pnt");
    d.load_object("data\\models\\b.sod", "");
    add_hardpoint("s_sight", 0, 1, 0, "cannon");
    lock_in(d);
    EXPECT_TRUE(vektest::read_file("data/models/a.sod") == vektest::read_file("data/models/b.sod"));

    Read read = read_back("data/models/a.sod");
    // read_back() has just loaded a.sod, so the global state now describes that file and not
    // b.sod.
    EXPECT_STREQ(sod_lock_in_state.refusal, "") << "every parent was found";
    EXPECT_EQ(read.polygons, 3) << "both meshes are there";
    ASSERT_EQ(sod_lock_in_state.mesh_node_offsets[0], 2);
    // The order of the two mesh nodes is left open, so the triangle is looked up by name.
    int tri = std::strcmp(sod_lock_in_state.mesh_node_names[0], "tri") == 0 ? 0 : 1;
    EXPECT_STREQ(sod_lock_in_state.mesh_node_parents[tri], "cannon");
    EXPECT_NE(std::find(read.names.begin(), read.names.end(), "s_sight"), read.names.end());
}

// The tree is written by following parent names, which are not unique. A record reached by two
// ways must not be doubled, and one reached by none must be counted and reported.
TEST(SodLockIn, EachRecordOnceAndHardpointsBelowNoNodeLeftOut)
{
    EditorTree t;
    modelfile::Model model = modelfile::sample_model();
    put("ship.sod", modelfile::write_sod(model, 1.8f, modelfile::sod_exporter_nodes(model)));
    EditorDocument &d = t.open_editor();
    d.load_object("data\\models\\ship.sod", "");
    // A hardpoint shares the mesh node's name: what hangs below the name is
    // written once, below the first of the two written.
    add_hardpoint("square", 0, 0, 0, "hardpoints");
    // aerial matches both the hardpoint and the mesh node called square.
    add_hardpoint("aerial", 0, 1, 0, "square");
    // stray names a parent that does not exist and loop names itself. No walk from the root
    // reaches either, which makes the 2 in the message.
    add_hardpoint("stray", 0, 0, 0, "nowhere");
    add_hardpoint("loop", 0, 0, 0, "loop");
    PromptLog prompts(t);
    lock_in(d);
    std::vector<std::string> said = prompts.next();
    // The first prompt is the confirmation, the second the notice; lock_in() has an empty answer
    // ready for it.
    ASSERT_EQ(said.size(), 2u) << t.log();
    EXPECT_EQ(said[1], "Hardpoints that hang below no node of the tree are left out of the file: 2");
    std::string file = vektest::read_file("data/models/ship.sod");
    size_t first = file.find(str16("aerial"));
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(file.find(str16("aerial"), first + 1), std::string::npos) << "written once";
    EXPECT_EQ(file.find("stray"), std::string::npos);
    Read read = read_back("data/models/ship.sod");
    EXPECT_EQ(read.polygons, 3);
    EXPECT_EQ(std::count(read.names.begin(), read.names.end(), "aerial"), 1);
}

// Each case writes a model, loads it, disturbs something and then tries a lock-in. The exact
// message has to appear and the file must keep its bytes.
TEST(LockIn, EveryRefusalLeavesTheFileAsItWas)
{
    struct Case {
        const char *what;
        std::function<std::string()> file;   // the model written at data/models/ship.<ext>
        const char *extension;
        // Runs between the load and the lock-in, and does nothing where the model itself is the
        // reason for the refusal.
        std::function<void(EditorDocument &)> after_load;
        const char *said;
    };
    modelfile::Model sample = modelfile::sample_model();
    std::vector<modelfile::SodNode> long_name_nodes = modelfile::sod_exporter_nodes(sample);
    // The children are given the same long name as their parent, so the tree stays whole and only
    // the length of the name can be the reason.
    long_name_nodes[0].name = std::string(40, 'r');
    for (auto &node : long_name_nodes)
        if (node.parent == "root")
            node.parent = long_name_nodes[0].name;
    const Case cases[] = {
        {"the reader says so", [&] {
             // PNTS is listed twice, which gives the file two hardpoint chunks.
             return modelfile::write_mod(sample, {"MDLS", "STRS", "MATS", "PNTS", "PNTS", "MOD0", "VTXS", "POLY"});
         }, "mod", [](EditorDocument &) {}, "Lock-in is not possible: more than one hardpoint chunk"},
        {"names were cut", [&] { return modelfile::write_sod(sample, 1.8f, long_name_nodes); }, "sod",
         [](EditorDocument &) {}, "Lock-in is not possible: a node name is longer than the reader keeps"},
        {"another model was read since", [&] { return modelfile::write_mod(sample); }, "mod",
         [&](EditorDocument &) {
             // Reading the second model replaces the global state, whose path then no longer
             // matches the document's file. A hardpoint is added afterwards so that there is
             // something to lock in.
             vektest::write_file("data/models/other.mod", modelfile::write_mod(sample));
             Object3D *other = new Object3D;
             other->load("data/models/other.mod");
             other->clear();
             delete other;
             add_hardpoint("gun", 0, 0, 0);
         },
         "Lock-in is not possible: another model file was read after this one"},
        {"the file changed", [&] { return modelfile::write_mod(sample); }, "mod",
         [](EditorDocument &) {
             std::string file = vektest::read_file("data/models/ship.mod");
             // One bit of the last byte changes and the length stays the same, so only the
             // checksum can tell.
             file[file.size() - 1] ^= 1;
             vektest::write_file("data/models/ship.mod", file);
             // Drops the cached copy; otherwise the lock-in would compare against the old bytes
             // and see no change.
             cfile_invalidate("data/models/ship.mod");
         },
         "Lock-in is not possible: the file has changed since it was read"},
        {"the file was cut short", [&] { return modelfile::write_sod(sample, 1.93f, modelfile::sod_exporter_nodes(sample)); },
         "sod",
         [](EditorDocument &) {
             std::string file = vektest::read_file("data/models/ship.sod");
             vektest::write_file("data/models/ship.sod", file.substr(0, file.size() / 2));
             cfile_invalidate("data/models/ship.sod");
         },
         "Lock-in is not possible: the file has changed since it was read"},
        {"the state lies outside the file", [&] { return modelfile::write_mod(sample); }, "mod",
         [](EditorDocument &) { mod_lock_in_state.pnts_length += 1000; },
         "Lock-in is not possible: the recorded chunks do not lie in the file"},
        {"a mesh node would be lost", [&] { return modelfile::write_sod(sample, 1.8f, modelfile::sod_exporter_nodes(sample)); },
         "sod",
         [](EditorDocument &) {
             // The root hangs below the lights, which hang below the root.
             copy_text(hardpoint_list[0]->parent_name, "lights", sizeof hardpoint_list[0]->parent_name);
         },
         "Lock-in is not possible: the mesh node square hangs below no node of the tree and would be lost"},
    };
    for (const Case &c : cases) {
        EditorTree t;
        std::string name = std::string("ship.") + c.extension;
        put(name, c.file());
        EditorDocument &d = t.open_editor();
        d.load_object(("data\\models\\" + name).c_str(), "");
        c.after_load(d);
        ASSERT_GT(hardpoint_count(), 0) << c.what;
        // Taken after the disturbance, since some cases change the file themselves. What counts is
        // that the lock-in adds no change of its own.
        std::string before = vektest::read_file("data/models/" + name);
        PromptLog prompts(t);
        lock_in(d);
        std::vector<std::string> said = prompts.next();
        ASSERT_EQ(said.size(), 2u) << c.what;
        EXPECT_EQ(said[1], c.said) << c.what;
        EXPECT_TRUE(vektest::read_file("data/models/" + name) == before) << c.what;
    }
}

// Three ways to end without a write: an empty list stops before the question, a format other than
// mod and sod stops after it, and any answer but 1 declines.
TEST(LockIn, NothingToSaveADeclinedConfirmationAndAnotherFormat)
{
    EditorTree t;
    put("ship.mod", modelfile::write_mod(modelfile::sample_model()));
    editortest::write_cube("cube.v3d", 1);
    EditorDocument &d = t.open_editor();
    d.load_object("data\\models\\cube.v3d", "");
    PromptLog prompts(t);
    d.run_command(103);
    EXPECT_EQ(prompts.next(), std::vector<std::string>{"Nothing to save"});
    // With one hardpoint in the list the command gets as far as the confirmation.
    add_hardpoint("gun", 0, 0, 0);
    lock_in(d);
    EXPECT_EQ(prompts.next(), std::vector<std::string>{"Enter 1 if you are sure you wish to lock in"})
        << "another format ends without a message";

    d.load_object("data\\models\\ship.mod", "");
    std::string before = vektest::read_file("data/models/ship.mod");
    // A changed position would show in the file if the declined lock-in wrote it.
    hardpoint_list[0]->x = 50;
    answer_prompts({"2"});
    d.run_command(103);
    EXPECT_TRUE(vektest::read_file("data/models/ship.mod") == before);
}

// The write itself has to fail here, after the checks have passed. Afterwards the recorded state
// must still describe the old file, or the next lock-in would splice at wrong offsets.
TEST(LockIn, AFailedWriteLeavesFileAndStateAsTheyWere)
{
    for (const char *extension : {"mod", "sod"}) {
        EditorTree t;
        std::string name = std::string("ship.") + extension;
        modelfile::Model model = modelfile::sample_model();
        put(name, extension == std::string("mod") ? modelfile::write_mod(model)
                                                  : modelfile::write_sod(model, 1.8f,
                                                                         modelfile::sod_exporter_nodes(model)));
        EditorDocument &d = t.open_editor();
        d.load_object(("data\\models\\" + name).c_str(), "");
        ASSERT_GT(hardpoint_count(), 0);
        // A change to be saved.
        hardpoint_list[0]->x = 12;
        // Both states are copied by value before the attempt, and both are compared later, so a
        // lock-in of one format must not touch the state of the other either.
        ModLockInState mod_before = mod_lock_in_state;
        SodLockInState sod_before = sod_lock_in_state;

        // The file read at loading is still cached; a folder now stands in its place.
        std::string path = "data/models/" + name;
        // The size and checksum still agree because the check gets the cached bytes. A folder
        // cannot be replaced by a file, so the failure comes at the last step.
        ASSERT_EQ(std::remove(path.c_str()), 0);
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        PromptLog prompts(t);
        lock_in(d);
        EXPECT_EQ(prompts.next().back(), "File is read only") << extension;
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        // The folder still stands, so the failed write did not remove what was at the path.
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(vektest::read_file("data/models/" + name + ".pnt").empty(), false);
        EXPECT_TRUE(same_state(mod_before, mod_lock_in_state)) << extension;
        EXPECT_TRUE(same_state(sod_before, sod_lock_in_state)) << extension;
        // Nothing is left beside it.
        int entries = 0;
        for (const char *probe : {"data/models"}) {
            // Written to a pipe, ls gives one name per line, so the newlines count the entries. A
            // temporary file left behind would make five.
            std::string listing = vektest::run_child({"/bin/ls", "-a", probe}).out;
            for (char ch : listing)
                entries += ch == '\n';
        }
        EXPECT_EQ(entries, 4) << ". .. the folder and its hardpoint file";
    }
}
