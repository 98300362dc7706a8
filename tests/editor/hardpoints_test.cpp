// Hardpoint commands without a display: adding (with the sod "hardpoints"
// group), deleting with dependants, renumbering, relabelling, choosing,
// typed positions, scaling, the filter and axis size, the side file written
// and read again, and the sod hierarchy dialog driven by keys. Trees with
// cycles, self-parents and empty names end every walk.
#include "editor_fixture.h"

#include "objects/lock_in_state.h"

#include <cstring>

using editortest::add_hardpoint;
using editortest::answer_prompts;
using editortest::EditorTree;
using editortest::PromptLog;

namespace {

// Copies the names out of the global list in slot order and stops at the first null slot. The
// tests compare whole vectors, so the order of the slots counts as well as what they hold.
std::vector<std::string> names()
{
    std::vector<std::string> all;
    for (int i = 0; i < hardpoint_list_slots && hardpoint_list[i]; i++)
        all.push_back(hardpoint_list[i]->name);
    return all;
}

// Walks the list as names() does, so entry i of both results belongs to the same hardpoint.
std::vector<std::string> parents()
{
    std::vector<std::string> all;
    for (int i = 0; i < hardpoint_list_slots && hardpoint_list[i]; i++)
        all.push_back(hardpoint_list[i]->parent_name);
    return all;
}

// Gives the lowest slot with exactly this name, letter case included, or -1. Of several hardpoints
// with one name only the first is found, and a caller that uses the result as an index must know
// that the name is there.
int index_named(const char *name)
{
    for (int i = 0; i < hardpoint_list_slots && hardpoint_list[i]; i++)
        if (std::strcmp(hardpoint_list[i]->name, name) == 0)
            return i;
    return -1;
}

// The document as loaded from a sod file whose reader recorded the given
// mesh nodes (name, parent).
void as_sod_with_meshes(EditorDocument &d, const std::vector<std::pair<std::string, std::string>> &meshes)
{
    // No file is read: the state is filled in by hand, after a reset so that nothing of an earlier
    // model stays in it. Its path is the document's own file name, which ties the state to this
    // document.
    d.set_file_name("data/models/ship.sod");
    reset_sod_lock_in_state();
    sod_lock_in_state.path = d.get_file_name();
    // Entry 0 of the offsets holds the number of mesh nodes, while the names and parents are
    // indexed from 0.
    sod_lock_in_state.mesh_node_offsets[0] = static_cast<int>(meshes.size());
    for (size_t k = 0; k < meshes.size(); k++) {
        copy_text(sod_lock_in_state.mesh_node_names[k], meshes[k].first.c_str(), sod_lock_in_name_size);
        copy_text(sod_lock_in_state.mesh_node_parents[k], meshes[k].second.c_str(), sod_lock_in_name_size);
    }
}

}  // namespace

// Command 100 adds a hardpoint numbered by the slot it takes: with root in slot 0 the new one
// lands in slot 1 and is called hp2. A sod file also gets the "hardpoints" group if it has none,
// below root if there is one and otherwise below itself.
TEST(HardpointAdding, NamesByFormatAndTheSodGroup)
{
    struct Case {
        const char *file;
        bool with_root;
        std::vector<std::string> names, parents;
        const char *said;
    };
    // The extension is matched with its letter case, so SHIP.SOD is refused just as a v3d file is.
    const Case cases[] = {
        {"data/models/ship.sod", true, {"root", "hp2", "hardpoints"}, {"", "hardpoints", "root"}, nullptr},
        {"data/models/ship.sod", false, {"hp1", "hardpoints"}, {"hardpoints", "hardpoints"}, nullptr},
        {"data/models/ship.mod", false, {"hardpoint1"}, {"hardpoints"}, nullptr},
        {"data/models/ship.v3d", false, {}, {}, "Can only be done on SOD or MOD files"},
        {"data/models/SHIP.SOD", false, {}, {}, "Can only be done on SOD or MOD files"},
    };
    for (const Case &c : cases) {
        EditorTree t;
        EditorDocument &d = t.open_editor();
        d.set_file_name(c.file);
        if (c.with_root)
            add_hardpoint("root", 0, 0, 0, "");
        d.run_command(100);
        EXPECT_EQ(names(), c.names) << c.file;
        EXPECT_EQ(parents(), c.parents) << c.file;
        std::vector<std::string> said = editortest::prompts_in(t.log());
        // A case with a null message expects no prompt at all, which compares as an empty string.
        EXPECT_EQ(said.empty() ? "" : said[0], c.said ? c.said : "") << c.file;
        if (!c.names.empty()) {
            // The group is appended after the new hardpoint, yet the current one must be the
            // hardpoint and not the group.
            EXPECT_EQ(current_hardpoint, hardpoint_list[c.with_root ? 1 : 0]) << "the new one is current";
        }
    }

    // A second sod hardpoint finds the group there; a full list refuses.
    EditorTree t;
    // The group took slot 1, so the second hardpoint lands in slot 2 and is hp3; there is no hp2.
    EditorDocument &d = t.open_editor();
    d.set_file_name("data/models/ship.sod");
    d.run_command(100);
    d.run_command(100);
    EXPECT_EQ(names(), (std::vector<std::string>{"hp1", "hardpoints", "hp3"}));
    // Fills the list up to one below its slot count. The last slot stays null, and the next add
    // has to be refused with the count unchanged.
    while (hardpoint_count() < hardpoint_list_slots - 1)
        add_hardpoint("filler", 0, 0, 0);
    d.run_command(100);
    EXPECT_EQ(hardpoint_count(), hardpoint_list_slots - 1);
    EXPECT_EQ(editortest::prompts_in(t.log()).back(), "Too many hardpoints: the list holds 299");
}

// Command 101 asks for a name and deletes that hardpoint along with what hangs below it.
// Dependants are found through parent names, which may form loops, so the delete must also end
// where the names make no proper tree.
TEST(HardpointDeleting, WithDependantsThroughEveryKindOfTree)
{
    struct Point {
        const char *name, *parent;
    };
    struct Case {
        const char *what;
        std::vector<Point> points;
        std::vector<std::pair<std::string, std::string>> meshes;
        const char *deleted;
        std::vector<std::string> left;
    };
    // In the chain, c names its parent as "B" and still goes with b, so parents match without
    // regard to case. When b goes from slot 1 of a, b, c, d, e, the last entry e moves into the
    // gap, which gives a, e, c, d. A hardpoint that a mesh node hangs below stays, but its other
    // dependants go: barrel is deleted while gun is kept.
    const Case cases[] = {
        {"a chain", {{"a", "root"}, {"b", "a"}, {"c", "B"}, {"d", "root"}}, {}, "a", {"d"}},
        {"the last fills each gap", {{"a", "x"}, {"b", "x"}, {"c", "x"}, {"d", "x"}, {"e", "x"}}, {}, "b",
         {"a", "e", "c", "d"}},
        {"a mesh node keeps its parent", {{"gun", "root"}, {"barrel", "gun"}, {"d", "root"}}, {{"hull", "gun"}},
         "gun", {"gun", "d"}},
        {"a mesh node below an s_ name", {{"s_gun", "root"}, {"d", "root"}}, {{"hull", "gun"}}, "s_gun",
         {"s_gun", "d"}},
        {"a cycle", {{"a", "b"}, {"b", "a"}, {"c", "root"}}, {}, "a", {"c"}},
        {"its own parent", {{"a", "a"}, {"b", "a"}, {"c", "root"}}, {}, "a", {"c"}},
        {"an empty name has no dependants", {{"", ""}, {"root", ""}, {"x", "root"}}, {}, "", {"x", "root"}},
    };
    for (const Case &c : cases) {
        EditorTree t;
        EditorDocument &d = t.open_editor();
        as_sod_with_meshes(d, c.meshes);
        for (const Point &p : c.points)
            add_hardpoint(p.name, 0, 0, 0, p.parent);
        // The hardpoint to be deleted is made current first, so that the check below can tell
        // whether the pointer was cleared with it. Each case must name one of its own points, as
        // the index is used unchecked.
        current_hardpoint = hardpoint_list[index_named(c.deleted)];
        // Answers are queued before the command runs, because the command asks for them while it
        // is running.
        answer_prompts({c.deleted});
        d.run_command(101);
        EXPECT_EQ(names(), c.left) << c.what;
        // Only the two cases with a mesh node directly below the deleted name keep the hardpoint.
        bool kept = index_named(c.deleted) >= 0;
        EXPECT_EQ(current_hardpoint != nullptr, kept) << c.what << ": the current one goes with its hardpoint";
    }

    // "*" deletes every one; a name that matches nothing (case counts) none.
    EditorTree t;
    EditorDocument &d = t.open_editor();
    add_hardpoint("gun", 0, 0, 0);
    answer_prompts({"GUN"});
    d.run_command(101);
    EXPECT_EQ(hardpoint_count(), 1);
    add_hardpoint("engine", 0, 0, 0);
    // A current hardpoint is set so that deleting all of them has a pointer to clear.
    current_hardpoint = hardpoint_list[1];
    answer_prompts({"*"});
    d.run_command(101);
    EXPECT_EQ(hardpoint_count(), 0);
    EXPECT_EQ(current_hardpoint, nullptr);
}

// Command 107 renumbers by slot, 108 relabels and 102 chooses the current hardpoint.
TEST(HardpointNames, RenumberRelabelAndChoose)
{
    for (const char *file : {"data/models/a.sod", "data/models/a.mod", "data/models/a.v3d"}) {
        EditorTree t;
        EditorDocument &d = t.open_editor();
        d.set_file_name(file);
        // The three names cover both numbered prefixes, mixed letter case and a name of its own
        // kind. In a sod file hp5 in slot 0 becomes hp1 and HardPoint9 in slot 2 becomes hp3;
        // engine stays as it is, but its slot is counted.
        add_hardpoint("hp5", 0, 0, 0);
        add_hardpoint("engine", 0, 0, 0);
        add_hardpoint("HardPoint9", 0, 0, 0);
        d.run_command(107);
        std::string extension = std::string(file).substr(std::strlen(file) - 3);
        // The extension alone decides the prefix, and a v3d file leaves the names untouched.
        std::vector<std::string> want = extension == "sod"   ? std::vector<std::string>{"hp1", "engine", "hp3"}
                                        : extension == "mod" ? std::vector<std::string>{"hardpoint1", "engine",
                                                                                          "hardpoint3"}
                                                             : std::vector<std::string>{"hp5", "engine", "HardPoint9"};
        EXPECT_EQ(names(), want) << file;
    }

    // The sod group "hardpoints" is no numbered hardpoint: it keeps its name,
    // and so what hangs below it stays in the tree.
    {
        EditorTree t;
        EditorDocument &d = t.open_editor();
        d.set_file_name("data/models/a.sod");
        d.run_command(100);
        d.run_command(100);
        // hp1 and hp3 already carry the numbers of their slots, so a correct renumbering changes
        // nothing here. Had the group been renamed to hp2, the parent names would point at a node
        // that is gone.
        d.run_command(107);
        EXPECT_EQ(names(), (std::vector<std::string>{"hp1", "hardpoints", "hp3"}));
        EXPECT_EQ(parents(), (std::vector<std::string>{"hardpoints", "hardpoints", "hardpoints"}));
    }

    EditorTree t;
    EditorDocument &d = t.open_editor();
    // The two mesh nodes spell their parent hp1 and HP1, so that the relabelling has to find both
    // without regard to case.
    as_sod_with_meshes(d, {{"hull", "hp1"}, {"wing", "HP1"}});
    add_hardpoint("hp1", 0, 0, 0, "root");
    add_hardpoint("engine", 0, 0, 0, "hp1");
    add_hardpoint("engine", 0, 0, 0, "root");
    PromptLog prompts(t);
    // Relabelling to a name in use warns and goes on; children and mesh nodes follow.
    answer_prompts({"hp1", "engine", ""});
    // With no current hardpoint the command first asks which one to relabel. The answers are
    // therefore the old name, the new name and an empty line for the warning.
    d.run_command(108);
    EXPECT_EQ(names(), (std::vector<std::string>{"engine", "engine", "engine"}));
    EXPECT_EQ(parents()[1], "engine");
    EXPECT_STREQ(sod_lock_in_state.mesh_node_parents[0], "engine");
    EXPECT_STREQ(sod_lock_in_state.mesh_node_parents[1], "engine");
    EXPECT_EQ(prompts.next().back(), "Not unique, next time use a unique ID");

    // A long new name is cut to what a hardpoint holds; an empty one cancels.
    current_hardpoint = hardpoint_list[2];
    answer_prompts({std::string(40, 'k')});
    d.run_command(108);
    // Of the 40 characters typed, 29 are kept.
    EXPECT_EQ(hardpoint_list[2]->name, std::string(29, 'k'));
    answer_prompts({""});
    d.run_command(108);
    EXPECT_EQ(hardpoint_list[2]->name, std::string(29, 'k'));

    // The last of the name becomes current.
    answer_prompts({"engine"});
    // Slots 0 and 1 are both called engine by now, and slot 1 is the one chosen.
    d.run_command(102);
    EXPECT_EQ(current_hardpoint, hardpoint_list[1]);
    answer_prompts({"nobody"});
    d.run_command(102);
    // A name that is not found leaves no current hardpoint rather than the previous one.
    EXPECT_EQ(current_hardpoint, nullptr);
}

// Commands 106, 109, 111 and 112 set a position, scale, the filter and the axis size, each from
// typed text.
TEST(HardpointValues, PositionScaleFilterAndAxisSize)
{
    EditorTree t;
    EditorDocument &d = t.open_editor();
    add_hardpoint("gun", 1, 2, 3);
    add_hardpoint("engine", 4, 5, 6);
    // Nothing is current yet, so the name is asked for before the three coordinates.
    answer_prompts({"engine", "7", "-8", "9.5"});
    d.run_command(106);
    EXPECT_FLOAT_EQ(hardpoint_list[1]->x, 7);
    EXPECT_FLOAT_EQ(hardpoint_list[1]->y, -8);
    EXPECT_FLOAT_EQ(hardpoint_list[1]->z, 9.5f);
    current_hardpoint = hardpoint_list[0];
    answer_prompts({"0", "0", "1"});
    d.run_command(106);
    EXPECT_FLOAT_EQ(hardpoint_list[0]->z, 1) << "the current one, without asking";

    // The factor applies to the whole list: engine's x goes from 7 to 14.
    answer_prompts({"2"});
    d.run_command(109);
    EXPECT_FLOAT_EQ(hardpoint_list[1]->x, 14);
    // An empty answer reads as 0. Taken literally it would move every hardpoint to the origin.
    answer_prompts({""});
    d.run_command(109);
    EXPECT_FLOAT_EQ(hardpoint_list[1]->x, 14) << "0 counts as 1";

    answer_prompts({std::string(60, 'f')});
    d.run_command(111);
    EXPECT_EQ(std::strlen(hardpoint_filter), 59u) << "the filter holds 59";

    // Starts from a known size, since the prompt checked below prints the old value.
    hardpoint_axis_size = 10;
    PromptLog prompts(t);
    answer_prompts({"-1"});
    d.run_command(112);
    EXPECT_EQ(hardpoint_axis_size, 10);
    answer_prompts({"25"});
    d.run_command(112);
    EXPECT_EQ(hardpoint_axis_size, 25);
    // The first prompt was shown while the size was still 10; the refused -1 did not change it.
    EXPECT_EQ(prompts.next()[0],
              "What would you like to change the hardpoint axis draw size to? (currently 10.000000 )");
}

// Command 104 writes the side file next to the model and 105 reads it back, each after a
// confirmation.
TEST(HardpointFileCommands, WrittenOnlyWhenSureAndReadBackAsWritten)
{
    EditorTree t;
    editortest::write_cube("cube.v3d", 10);
    EditorDocument &d = t.open_editor();
    d.load_object("data\\models\\cube.v3d", "");
    add_hardpoint("gun", 1, 2, 3);
    answer_prompts({"2"});
    d.run_command(104);
    EXPECT_FALSE(vektest::file_exists("data/models/cube.v3d.pnt")) << "only 1 means sure";
    answer_prompts({"1"});
    d.run_command(104);
    ASSERT_TRUE(vektest::file_exists("data/models/cube.v3d.pnt"));

    // Read once (cached), written again, read again: the new values.
    d.read_hardpoint_file();
    // The file now holds 42 while the cached copy from the read above holds 1. A write that left
    // the cache alone would make the later read give 1.
    hardpoint_list[0]->x = 42;
    answer_prompts({"1"});
    d.run_command(104);
    // The value in memory is spoiled, so that 42 can only come from the file.
    hardpoint_list[0]->x = 0;
    answer_prompts({"1"});
    d.run_command(105);
    ASSERT_EQ(hardpoint_count(), 1);
    EXPECT_FLOAT_EQ(hardpoint_list[0]->x, 42);

    // A file that cannot be replaced is left as it was and nothing else changes.
    std::string before = vektest::read_file("data/models/cube.v3d.pnt");
    // The folder does not exist, so the new side file cannot be created.
    d.set_file_name("data/missing folder/cube.v3d");
    answer_prompts({"1"});
    d.run_command(104);
    EXPECT_FALSE(vektest::file_exists("data/missing folder/cube.v3d.pnt"));
    EXPECT_EQ(vektest::read_file("data/models/cube.v3d.pnt"), before);
    EXPECT_NE(t.log().find("Hardpoint file not written: "), std::string::npos);
}

// Command 110 runs the dialog in its own loop until Escape. The whole script is loaded beforehand,
// and the messages and the resulting tree are checked afterwards.
TEST(HierarchyDialog, KeysRelabelReparentDeleteAndAdd)
{
    EditorTree t;
    EditorDocument &d = t.open_editor();
    // turret hangs below gun and is a mesh node, so gun can be neither moved below turret nor
    // deleted.
    as_sod_with_meshes(d, {{"hull", "root"}, {"turret", "gun"}});
    add_hardpoint("root", 0, 0, 0, "");
    add_hardpoint("hardpoints", 0, 0, 0, "root");
    add_hardpoint("gun", 0, 0, 0, "hardpoints");
    add_hardpoint("sight", 0, 0, 0, "gun");
    // Nodes no walk from the root reaches, and one that names itself.
    add_hardpoint("a", 0, 0, 0, "b");
    add_hardpoint("b", 0, 0, 0, "a");
    add_hardpoint("loop", 0, 0, 0, "loop");
    add_hardpoint("", 0, 0, 0, "");

    PromptLog prompts(t);
    // The digit, the keypad digit and the function key all start the same action, here a change of
    // parent. A refused action takes one more Enter, which closes its message; names are matched
    // without regard to case, as GUN and SIGHT show.
    const char *script =
        "key 2\ntype gun\nkey ENTER\ntype GUN\nkey ENTER\nkey ENTER\n"       // its own parent
        "key 2_PAD\ntype hardpoints\nkey ENTER\ntype turret\nkey ENTER\nkey ENTER\n"  // below itself
        "key F2\ntype sight\nkey ENTER\ntype nowhere\nkey ENTER\nkey ENTER\n"   // no such parent
        "key 2\ntype sight\nkey ENTER\ntype hull\nkey ENTER\n"                 // moved under the mesh node
        "key 1\ntype SIGHT\nkey ENTER\ntype scope\nkey ENTER\n"                // relabelled
        "key 5\ntype hull\nkey ENTER\nkey ENTER\n"                              // a red name
        "key 4\ntype flag\nkey ENTER\n"                                         // added
        "key 3\ntype gun\nkey ENTER\n"                                          // kept: the turret hangs below
        "key 4\nkey ENTER\n"                                                    // nothing named
        "key ESC\n";
    input_load_script_text(script);
    d.run_command(110);
    // The script is used up only if each prompt came in the order expected and Escape ended the
    // loop.
    EXPECT_TRUE(input_script_finished());
    std::vector<std::string> said = prompts.next();
    auto count = [&](const std::string &label) { return std::count(said.begin(), said.end(), label); };
    EXPECT_EQ(count("Can't be its own parent: children would have three heads and blue hair"), 1);
    EXPECT_EQ(count("Can't move to under itself"), 1);
    EXPECT_EQ(count("Error: parent doesn't exist"), 1);
    EXPECT_EQ(count("Nothing we can operate on is called that (can't operate on anything red)"), 1);
    int scope = index_named("scope");
    ASSERT_GE(scope, 0);
    EXPECT_STREQ(hardpoint_list[scope]->parent_name, "hull");
    // A node added in the dialog goes below the "hardpoints" group.
    int flag = index_named("flag");
    ASSERT_GE(flag, 0);
    EXPECT_STREQ(hardpoint_list[flag]->parent_name, "hardpoints");
    EXPECT_GE(index_named("gun"), 0);

    // The tree is drawn in green below the title, mesh nodes in red.
    int green = 0, red = 0;
    for (int y = 60; y < 200; y++)
        for (int x = 0; x < 300; x++) {
            // Reads the buffer the dialog last drew into, which still holds its picture after the
            // loop has ended.
            int c = getpixel(back_buffer, x, y);
            green += getr32(c) == 0 && getg32(c) == 255 && getb32(c) == 0;
            red += getr32(c) == 255 && getg32(c) == 0 && getb32(c) == 0;
        }
    EXPECT_GT(green, 50);
    EXPECT_GT(red, 20);

    // Another format has no dialog.
    d.set_file_name("data/models/ship.mod");
    // The Escape stays unread because the command returns without starting the dialog's loop.
    input_load_script_text("key ESC\n");
    d.run_command(110);
    EXPECT_FALSE(input_script_finished());
}
