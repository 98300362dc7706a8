// Hardpoints: adding, deleting with what hangs below, relabelling, renumbering,
// typed positions and scaling, the label filter and axis size, the side file
// commands, and the sod node hierarchy dialog. The hierarchy is a tree of
// parent names over the hardpoints and the mesh nodes the sod reader recorded;
// each walk of it visits a node once, so hand-made cycles end.
#include "editor/editor.h"
#include "editor/editor_commands.h"

#include "core/text.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "graphics/prompts.h"
#include "objects/lock_in_state.h"
#include "platform/input.h"
#include "platform/window_close.h"

#include <allegro.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// One slot is kept back, so a full list still ends in a null entry. The walks below take the first
// null as the end of the list.
const int hardpoint_limit = hardpoint_list_slots - 1;
// Used as the size for parent_name copies as well, so parent_name must not be made shorter than
// name.
const int hardpoint_name_size = sizeof(Hardpoint::name);

bool same_ignoring_case(const char *a, const char *b) { return strcasecmp(a, b) == 0; }
bool is_sod(const EditorDocument &d) { return same_ignoring_case(d.file_extension(), "sod"); }

// The first (or last) hardpoint named so, case counting; null when none is.
Hardpoint *first_named(const std::string &name)
{
    // Stops at the first empty slot, so a hardpoint behind a gap would not be found. The list has
    // to be kept without gaps.
    for (int i = 0; i < hardpoint_list_slots && hardpoint_list[i]; i++)
        if (name == hardpoint_list[i]->name)
            return hardpoint_list[i];
    return nullptr;
}

// Differs from first_named only when names repeat: with "a", "b", "a" in slots 0 to 2 this gives
// slot 2 and first_named slot 0.
Hardpoint *last_named(const std::string &name)
{
    Hardpoint *found = nullptr;
    for (int i = 0; i < hardpoint_list_slots && hardpoint_list[i]; i++)
        if (name == hardpoint_list[i]->name)
            found = hardpoint_list[i];
    return found;
}

Hardpoint *first_named_ignoring_case(const char *name)
{
    for (int i = 0; i < hardpoint_list_slots && hardpoint_list[i]; i++)
        if (same_ignoring_case(hardpoint_list[i]->name, name))
            return hardpoint_list[i];
    return nullptr;
}

const char *mesh_name(int k) { return sod_lock_in_state.mesh_node_names[k]; }
// Points into the lock-in state itself, so a write through it changes the parent the next lock-in
// uses for that mesh node.
char *mesh_parent(int k) { return sod_lock_in_state.mesh_node_parents[k]; }

// The hardpoint a command works on: the current one, or the first named as
// the answer to the question.
Hardpoint *current_or_asked(const char *question)
{
    if (current_hardpoint)
        return current_hardpoint;
    return first_named(prompt_box(question));
}

// The nodes below one node, each once.
struct TreeWalk {
    const EditorDocument &d;
    // Marks go by index and not by name, since names can repeat. They are not cleared after a
    // walk, so each walk needs a TreeWalk of its own.
    std::vector<char> hardpoint_seen, mesh_seen;

    explicit TreeWalk(const EditorDocument &document)
        : d(document), hardpoint_seen(hardpoint_list_slots, 0), mesh_seen(sod_lock_in_mesh_nodes + 1, 0)
    {
    }

    // Whether a parent name puts a node under name (the root: the empty name).
    static bool under(const char *parent, const char *name, bool root)
    {
        return root ? parent[0] == '\0' : names_node(parent, name);
    }

    // Appends names depth first: each node, then everything below it, before its next sibling. In
    // a cycle the starting name can turn up in its own result: with A below B and B below A,
    // collecting from A gives B, then A, and ends there.
    void collect(const char *name, bool root, std::vector<std::string> &names)
    {
        for (int i = 0; i < hardpoint_list_slots && hardpoint_list[i]; i++)
            if (!hardpoint_seen[i] && under(hardpoint_list[i]->parent_name, name, root)) {
                // Marked before going down, otherwise two nodes that name each other as parent
                // would recurse without end.
                hardpoint_seen[i] = 1;
                names.push_back(hardpoint_list[i]->name);
                collect(hardpoint_list[i]->name, false, names);
            }
        // Mesh nodes are followed too, because hardpoints can hang below a mesh node that itself
        // hangs below a hardpoint.
        for (int k = 0; k < d.sod_mesh_node_count(); k++)
            if (!mesh_seen[k] && under(mesh_parent(k), name, root)) {
                mesh_seen[k] = 1;
                names.push_back(mesh_name(k));
                collect(mesh_name(k), false, names);
            }
    }
};

// Deletes h after what hangs below it; false when h itself must stay (a mesh
// node or a hardpoint that must stay hangs below it).
bool delete_below(const EditorDocument &d, Hardpoint *h, std::vector<char> &visited, std::vector<Hardpoint *> &doomed)
{
    // Only fills doomed and deletes nothing, so the list keeps its indices while the recursion
    // runs over it. For A with children B and C and a mesh node below C, doomed receives B alone:
    // C must stay for the mesh node, and A for C.
    bool below_gone = true;
    for (int i = 0; i < hardpoint_list_slots; i++) {
        Hardpoint *child = hardpoint_list[i];
        // A hardpoint that names itself as parent is not counted as its own child, and one already
        // visited does not affect the result.
        if (!child || child == h || visited[i] || !names_node(child->parent_name, h->name))
            continue;
        visited[i] = 1;
        // The loop goes on after a child that must stay, so its deletable siblings are still
        // collected.
        if (!delete_below(d, child, visited, doomed))
            below_gone = false;
    }
    // Mesh nodes cannot be deleted here, so one of them holds its parent, and through the false
    // result each hardpoint above that up to the starting one.
    for (int k = 0; k < d.sod_mesh_node_count(); k++)
        if (names_node(mesh_parent(k), h->name))
            below_gone = false;
    // Added after its children, so a parent comes later in doomed than what hung below it.
    if (below_gone)
        doomed.push_back(h);
    return below_gone;
}

// Closes each gap with the last hardpoint of the list instead of shifting the rest, so the order
// can change: a, (empty), c, d becomes a, d, c. Indices taken before the call may then mean
// another hardpoint.
void compact_hardpoint_list()
{
    int last = hardpoint_list_slots - 1;
    for (int i = 0; i < hardpoint_list_slots; i++) {
        if (hardpoint_list[i])
            continue;
        while (last > i && !hardpoint_list[last])
            last--;
        if (last <= i)
            break;
        hardpoint_list[i] = hardpoint_list[last];
        hardpoint_list[last] = nullptr;
    }
}

void wait_for_key()
{
    while (!input_keypressed()) {
        // Without this check a window closed during the wait would leave the loop waiting for a
        // key.
        end_if_window_closed();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool key_is(int scancode, int digit, int pad, int function_key)
{
    return scancode == digit || scancode == pad || scancode == function_key;
}

// The tree of the hierarchy dialog: names in columns, a new column when one
// reaches the bottom.
struct TreeDrawing : TreeWalk {
    // Labels are drawn 70 below their y, so with a screen height of 600 bottom is 510 and the last
    // row, y = 500, lands at 570.
    int column_shift = 0, widest = 0, bottom;

    explicit TreeDrawing(const EditorDocument &document) : TreeWalk(document), bottom(screen_height() - 90) {}

    void label(const char *name, int x, int y, int colour)
    {
        // Measured without column_shift, so it is a column width and not a screen position. It
        // never shrinks, so a later column is spaced by the widest label so far.
        widest = std::max(widest, x + text_length(font, name) + 10);
        draw_text(back_buffer, font, x + column_shift + 10, y + 70, colour, "%s", name);
    }

    // Draws what hangs below name from (x, y); the y it ends at.
    int draw(const char *name, bool root, int x, int y)
    {
        // The wrap is tested on entry, even for a node with nothing below it, so the y returned to
        // the caller already belongs to the new column.
        if (y >= bottom) {
            column_shift += widest;
            y = 0;
        }
        for (int i = 0; i < hardpoint_list_slots && hardpoint_list[i]; i++)
            if (!hardpoint_seen[i] && under(hardpoint_list[i]->parent_name, name, root)) {
                hardpoint_seen[i] = 1;
                label(hardpoint_list[i]->name, x, y, make_colour(0, 255, 0, 255));
                // Children start 20 to the right and one row down, and the y that comes back is
                // the row for the next sibling. A node at y = 0 with two leaves puts them at 10
                // and 20, and its sibling at 30.
                y = draw(hardpoint_list[i]->name, false, x + 20, y + 10);
            }
        for (int k = 0; k < d.sod_mesh_node_count(); k++)
            if (!mesh_seen[k] && under(mesh_parent(k), name, root)) {
                mesh_seen[k] = 1;
                label(mesh_name(k), x, y, make_colour(255, 0, 0, 255));
                y = draw(mesh_name(k), false, x + 20, y + 10);
            }
        return y;
    }
};

void draw_hierarchy(const EditorDocument &d)
{
    begin_2d();
    clear_to_colour(back_buffer, make_colour(0, 0, 0, 255));
    draw_text_centred(back_buffer, large_font ? large_font : font, screen_width() / 2, 20,
                      make_colour(250, 120, 0, 255), "%s", "Armada Hierachy Management");
    draw_text(back_buffer, font, 40, 50, make_colour(0, 0, 255, 255), "%s",
              "(1) Re-label    (2) Re-parent    (3) Delete    (4) Add     (Esc) Exit");
    // A new TreeDrawing for each frame, as the seen marks are used up by one drawing. Only nodes
    // reached from an empty parent name appear, so a closed cycle is not shown.
    TreeDrawing(d).draw("", true, 0, 0);
    end_2d();
    present_frame();
}

// Key (2) of the dialog: a new parent, never the node itself or one below it.
void reparent(EditorDocument &d, Hardpoint &node)
{
    std::string answer = prompt_box("Enter new parent name please");
    if (same_ignoring_case(answer.c_str(), node.name)) {
        prompt_number("Can't be its own parent: children would have three heads and blue hair");
        return;
    }
    std::vector<std::string> below;
    // Taking a parent from this list would close a cycle and cut the whole branch off from the
    // root.
    TreeWalk(d).collect(node.name, false, below);
    for (const std::string &name : below)
        if (same_ignoring_case(name.c_str(), answer.c_str())) {
            prompt_number("Can't move to under itself");
            return;
        }
    // Mesh nodes are accepted as parents as well. The full name has to be typed: for a node
    // "s_top" the answer "top" does not match. An empty answer matches no named node, so the old
    // parent stays.
    bool exists = first_named_ignoring_case(answer.c_str()) != nullptr;
    for (int k = 0; k < d.sod_mesh_node_count() && !exists; k++)
        exists = same_ignoring_case(mesh_name(k), answer.c_str());
    if (!exists) {
        prompt_number("Error: parent doesn't exist");
        return;
    }
    copy_text(node.parent_name, answer.c_str(), sizeof node.parent_name);
}

int index_of(const Hardpoint *h)
{
    // Compares pointers, so hardpoints with equal names are told apart.
    for (int i = 0; i < hardpoint_list_slots && hardpoint_list[i]; i++)
        if (hardpoint_list[i] == h)
            return i;
    return -1;
}

}  // namespace

// Decides parenthood for the dialog, deleting, relabelling and lock-in alike. Lock-in stores "s_"
// and "l_" names without the prefix, so for a node "s_turret" both "s_turret" and "turret" count
// as its name in a parent field.
bool names_node(const char *parent_name, const char *node_name)
{
    // A nameless node is nobody's parent; otherwise it would claim each node whose parent field is
    // empty, which are the roots.
    if (!parent_name || !node_name || !node_name[0])
        return false;
    if (same_ignoring_case(parent_name, node_name))
        return true;
    // The prefix letter must be lower case and something must follow it: "s_" alone is compared
    // only as a whole.
    bool stored_without_prefix = std::strlen(node_name) > 2 && node_name[1] == '_' &&
                                 (node_name[0] == 's' || node_name[0] == 'l');
    return stored_without_prefix && same_ignoring_case(parent_name, node_name + 2);
}

// Lock-in writes this number as the record's type and cuts two characters off the name for 3, 11
// and 12. The length test ensures that something is left after the cut.
int sod_node_type_of(const char *name)
{
    if (std::strlen(name) <= 2 || name[1] != '_')
        return 0;
    switch (name[0]) {
    case 's': return 3;
    case 'l': return 11;
    case 'e': return 12;
    default: return 0;
    }
}

int EditorDocument::sod_mesh_node_count() const
{
    // Mesh nodes belong to the sod file last read; another document has none.
    if (!file_name || sod_lock_in_state.path != file_name)
        return 0;
    // Slot 0 of mesh_node_offsets holds the count, and node k has its offset in slot k + 1. The
    // clamp keeps loops over the mesh names and parents inside their arrays, whatever was
    // recorded.
    return std::min(std::max(sod_lock_in_state.mesh_node_offsets[0], 0), sod_lock_in_mesh_nodes);
}

Hardpoint *EditorDocument::create_hardpoint(const char *name)
{
    bool sod = is_sod(*this);
    bool needs_group = sod && !first_named_ignoring_case("hardpoints");
    // Room for both nodes is checked before either is made. With 298 in the list a sod without its
    // group needs 300 and is refused, while one that has the group gets its 299th.
    if (hardpoint_count() + (needs_group ? 2 : 1) > hardpoint_limit) {
        prompt_number("Too many hardpoints: the list holds 299");
        return nullptr;
    }
    Hardpoint *point = new Hardpoint;
    copy_text(point->name, name, hardpoint_name_size);
    point->orientation.to_matrix();
    if (sod)
        copy_text(point->parent_name, "hardpoints", hardpoint_name_size);
    const char *root = nullptr;
    // The first hardpoint without a parent serves as the parent of a new group.
    for (int i = 0; i < hardpoint_list_slots && hardpoint_list[i] && !root; i++)
        if (!hardpoint_list[i]->parent_name[0])
            root = hardpoint_list[i]->name;
    append_hardpoint(point);
    current_hardpoint = point;
    if (needs_group) {
        Hardpoint *group = new Hardpoint;
        copy_text(group->name, "hardpoints", hardpoint_name_size);
        copy_text(group->parent_name, root ? root : "hardpoints", hardpoint_name_size);
        group->orientation.to_matrix();
        append_hardpoint(group);
    }
    return point;
}

void EditorDocument::delete_hardpoint_with_dependants(int index)
{
    // Also catches the -1 that index_of gives for a hardpoint it does not find.
    if (index < 0 || index >= hardpoint_list_slots || !hardpoint_list[index])
        return;
    std::vector<char> visited(hardpoint_list_slots, 0);
    std::vector<Hardpoint *> doomed;
    // The starting hardpoint counts as visited, so a cycle that leads back to it does not collect
    // it twice.
    visited[index] = 1;
    delete_below(*this, hardpoint_list[index], visited, doomed);
    for (Hardpoint *gone : doomed) {
        if (gone == current_hardpoint)
            current_hardpoint = nullptr;
        hardpoint_list[index_of(gone)] = nullptr;
        delete gone;
    }
    compact_hardpoint_list();
}

void EditorDocument::relabel_hardpoint(Hardpoint *hardpoint, const char *given)
{
    char new_name[hardpoint_name_size];
    // Cut to the field size first, so the comparison and the children's parent fields use the very
    // name that will be stored.
    copy_text(new_name, given, sizeof new_name);
    bool taken = first_named(new_name) != nullptr;
    for (int k = 0; k < sod_mesh_node_count() && !taken; k++)
        taken = same_ignoring_case(mesh_name(k), new_name);
    if (taken)
        prompt_number("Not unique, next time use a unique ID");
    char old_name[hardpoint_name_size];
    copy_text(old_name, hardpoint->name, sizeof old_name);
    // Children are found by either form of the old name and get the full new one: when "s_gun"
    // becomes "s_big", a child with parent "gun" then has "s_big".
    for (int i = 0; i < hardpoint_list_slots && hardpoint_list[i]; i++)
        if (names_node(hardpoint_list[i]->parent_name, old_name))
            copy_text(hardpoint_list[i]->parent_name, new_name, hardpoint_name_size);
    // Changes only the recorded state; the model file gets the new parents at the next lock-in.
    for (int k = 0; k < sod_mesh_node_count(); k++)
        if (names_node(mesh_parent(k), old_name))
            copy_text(mesh_parent(k), new_name, sod_lock_in_name_size);
    copy_text(hardpoint->name, new_name, hardpoint_name_size);
}

void EditorDocument::run_hierarchy_dialog()
{
    if (!is_sod(*this))
        return;
    while (true) {
        // Drawn again each round, so the result of the last command is visible before the next
        // key.
        draw_hierarchy(*this);
        wait_for_key();
        // The key code carries the scancode above its low eight bits, which hold the character.
        int scancode = input_readkey() >> 8;
        if (scancode == KEY_ESC)
            break;
        std::string wanted = prompt_box("Which node would you like to operate on?");
        if (wanted.empty())
            continue;  // Escape at the prompt, or nothing typed
        Hardpoint *node = first_named_ignoring_case(wanted.c_str());
        // For adding, the typed name is that of the new node, so key (4) acts only when no
        // hardpoint has it yet.
        bool add = key_is(scancode, KEY_4, KEY_4_PAD, KEY_F4);
        if (!node) {
            if (add)
                create_hardpoint(wanted.c_str());
            else
                prompt_number("Nothing we can operate on is called that (can't operate on anything red)");
            continue;
        }
        if (key_is(scancode, KEY_1, KEY_1_PAD, KEY_F1)) {
            // A node without a name would be nobody's parent: an empty answer cancels.
            std::string name = prompt_box("Enter new node name please");
            if (!name.empty())
                relabel_hardpoint(node, name.c_str());
        } else if (key_is(scancode, KEY_2, KEY_2_PAD, KEY_F2)) {
            reparent(*this, *node);
        } else if (key_is(scancode, KEY_3, KEY_3_PAD, KEY_F3)) {
            delete_hardpoint_with_dependants(index_of(node));
        }
    }
}

void add_hardpoint(EditorDocument &d)
{
    const char *extension = d.file_extension();
    bool sod = std::strcmp(extension, "sod") == 0;
    if (!sod && std::strcmp(extension, "mod") != 0) {
        prompt_number("Can only be done on SOD or MOD files");
        return;
    }
    // The count includes the "hardpoints" group: in an empty sod the first call makes hp1 and the
    // group, so the next name is hp3.
    std::string name = std::string(sod ? "hp" : "hardpoint") + std::to_string(hardpoint_count() + 1);
    d.create_hardpoint(name.c_str());
}

void delete_hardpoints(EditorDocument &d)
{
    std::string answer =
        prompt_box("Choose hardpoint to delete (* for all, any deletable dependencies will also be deleted)");
    if (answer == "*") {
        empty_hardpoint_list();
        current_hardpoint = nullptr;
        return;
    }
    // Case counts here, unlike in the dialog, and an answer that names no hardpoint deletes
    // nothing.
    if (Hardpoint *chosen = first_named(answer))
        d.delete_hardpoint_with_dependants(index_of(chosen));
}

void choose_hardpoint(EditorDocument &)
{
    // The old choice is dropped before the question, so an unknown name leaves no hardpoint
    // current.
    current_hardpoint = nullptr;
    current_hardpoint = last_named(prompt_box("Choose the hardpoint"));
}

void write_hardpoints(EditorDocument &d)
{
    // The forced write replaces a side file that already exists. An empty list writes nothing, so
    // the old file then stays.
    if (prompt_whole("Enter 1 if you are sure you wish to save") == 1)
        d.write_hardpoint_file(true);
}

void read_hardpoints(EditorDocument &d)
{
    // Asked first because reading empties the list before it looks at the file, and hardpoints not
    // saved are lost.
    if (prompt_whole("Enter 1 if you are sure you wish to load") == 1)
        d.read_hardpoint_file();
}

void type_hardpoint_position(EditorDocument &)
{
    Hardpoint *point = current_or_asked("Please choose a hardpoint:");
    if (!point)
        return;
    point->x = prompt_number("Enter new X coordinate");
    point->y = prompt_number("Enter new Y coordinate");
    point->z = prompt_number("Enter new Z coordinate");
}

void renumber_hardpoints(EditorDocument &d)
{
    const char *extension = d.file_extension();
    const char *stem = same_ignoring_case(extension, "sod")   ? "hp"
                       : same_ignoring_case(extension, "mod") ? "hardpoint"
                                                              : nullptr;
    if (!stem)
        return;
    for (int i = 0; i < hardpoint_list_slots && hardpoint_list[i]; i++) {
        Hardpoint &point = *hardpoint_list[i];
        // The sod group "hardpoints" begins like a numbered name but is the
        // parent of the others: renamed, it would leave them below no node.
        if (same_ignoring_case(point.name, "hardpoints"))
            continue;
        // Both stems are accepted in either file type, so "hp3" in a mod file becomes a
        // "hardpoint" name. The number is the slot plus one, and skipped names use theirs up: hp7,
        // s_gun, hp2 become hp1, s_gun, hp3.
        if (strncasecmp(point.name, "hp", 2) == 0 || strncasecmp(point.name, "hardpoint", 9) == 0)
            copy_text(point.name, (stem + std::to_string(i + 1)).c_str(), hardpoint_name_size);
    }
}

void relabel_chosen_hardpoint(EditorDocument &d)
{
    Hardpoint *point = current_or_asked("Please enter the name of a hardpoint to relabel:");
    if (!point)
        return;
    std::string name = prompt_box("Please enter new ID (leave blank to cancel)");
    if (!name.empty())
        d.relabel_hardpoint(point, name.c_str());
}

void scale_hardpoints(EditorDocument &)
{
    float factor = prompt_number("Please enter scaling factor:");
    // A factor of 0 would put all hardpoints on the origin with no way to scale them back, so it
    // counts as 1.
    if (factor == 0)
        factor = 1;
    // Only positions are scaled; the orientation axes keep their length.
    for (int i = 0; i < hardpoint_list_slots && hardpoint_list[i]; i++) {
        hardpoint_list[i]->x *= factor;
        hardpoint_list[i]->y *= factor;
        hardpoint_list[i]->z *= factor;
    }
}

void hierarchy_dialog(EditorDocument &d) { d.run_hierarchy_dialog(); }

void ask_hardpoint_filter(EditorDocument &)
{
    copy_text(hardpoint_filter,
              prompt_box("Please enter desired filter to hide non-matching hardpoints (no wildcards, only simple "
                         "strings)"),
              hardpoint_filter_size);
}

void ask_hardpoint_axis_size(EditorDocument &)
{
    float answer = prompt_number(
        concat_float("What would you like to change the hardpoint axis draw size to? (currently ", hardpoint_axis_size,
                     " )"));
    // Zero or a negative answer keeps the present size.
    if (answer > 0)
        hardpoint_axis_size = answer;
}
