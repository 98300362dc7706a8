// Selection and mesh editing: the "1,2-6,7" list parser, the selection turned
// into a list (or a list asked for), selecting and stored sets, and the
// commands that add, delete, copy and re-corner vertices and polygons.
#include "editor/editor.h"
#include "editor/editor_commands.h"

#include "core/text.h"
#include "graphics/prompts.h"
#include "objects/texture.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Shown when a typed list fills up, when more items are selected than a list holds, and when a
// stored set cannot take the whole list. In the two list cases the entries already made are kept
// and used.
const char *const too_many_terms = "Too many terms: trucating";
const char *const terms_missing = "You entered terms that don't exist!";
const char *const deselect_polygons_question =
    "Would you like to deselect polygons that are selected and don't satisy (1=yes)?";
const char *const deselect_vertices_question =
    "Would you like to deselect vertices that are selected and don't satisy (1=yes)?";

// Appends one entry; false (after the message) once the list is full.
bool append_entry(SelectionList &list, int32_t value)
{
    // The entry is written before the limit is tested, so a caller must come in with room for one
    // more. The callers below start from an empty list and stop at the first false, which keeps
    // this index inside the array.
    list.entries[list.count++] = value;
    if (list.count >= selection_list_capacity) {
        prompt_number(too_many_terms);
        return false;
    }
    return true;
}

// Selects items one after another: each gets the number of items of its kind
// selected at that moment (an item already selected counts itself).
template <typename Item> struct Selector {
    // Running count of selected items, taken once when the selector is made. Code that writes
    // selection_order directly while a selector is in use leaves this number stale.
    int selected;
    void select(Item &item)
    {
        // Read before the next line overwrites the mark. With three items selected, a new item
        // gets 3 and the count becomes 4, while an item already selected also gets 3 but the count
        // stays at 3.
        bool was = item.selection_order != -1;
        item.selection_order = selected;
        if (!was)
            selected++;
    }
    void deselect(Item &item)
    {
        // Deselecting an item that is not selected must not lower the count, so the loops below
        // can pass whole tables through here.
        if (item.selection_order != -1)
            selected--;
        item.selection_order = -1;
    }
};

// Counting walks the document, so loops make one selector and reuse it. Make it after any
// deselect_all call, because those calls write the marks without telling a selector.
Selector<Vertex3D> vertex_selector(const EditorDocument &d) { return {d.count_selected_vertices()}; }
Selector<Polygon3D> polygon_selector(const EditorDocument &d) { return {d.count_selected_polygons()}; }

// The comparison is exact, including case. A polygon without a texture, or a texture without a
// name, matches nothing.
bool texture_named(const Texture *texture, const std::string &name)
{
    return texture && texture->get_name() && name == texture->get_name();
}

// Any answer other than 1 counts as no, so the existing selection is kept unless the user clearly
// agrees.
bool asked_yes(const char *question) { return prompt_whole(question) == 1; }

// The set number asked for, or -1 after "Unreasonable input".
int ask_set(const char *question)
{
    int set = prompt_whole(question);
    if (set < 0 || set >= selection_set_count) {
        prompt_number("Unreasonable input");
        return -1;
    }
    return set;
}

// Makes an independent copy of the indices, so the delete calls do not depend on selection_list
// staying unchanged while they work.
std::vector<int> listed(const SelectionList &list)
{
    return std::vector<int>(list.entries, list.entries + list.count);
}

// The listed polygons or vertices, after the list is made.
template <typename Each> void for_listed_polygons(EditorDocument &d, Each each)
{
    // This may ask the user for a list and can leave it empty, in which case there is nothing to
    // apply the action to.
    d.require_selected_polygons();
    each_listed(d.selection_list, d.polygons, each);
}

template <typename Each> void for_listed_vertices(EditorDocument &d, Each each)
{
    d.require_selected_vertices();
    each_listed(d.selection_list, d.vertices, each);
}

// Lists the selected items of a table in ascending index order, or asks for a
// list when none is selected.
template <typename Item, int Slots>
void require_selected(EditorDocument &d, Item *const (&table)[Slots], const char *question)
{
    SelectionList &list = d.selection_list;
    list.count = 0;
    list.all = 0;
    int n = 0;
    bool any = false;
    // The tables end at their first null and their last slot is never read here, so at most Slots
    // - 1 items count. When nothing is selected the loop runs to that end, and n is then the
    // number of items, which the typed list is checked against below.
    for (; n < Slots - 1 && table[n]; n++) {
        if (table[n]->selection_order == -1)
            continue;
        any = true;
        if (list.count == selection_list_capacity) {
            // More are selected than a list holds: the first ones are listed.
            prompt_number(too_many_terms);
            while (n < Slots - 1 && table[n])
                n++;
            break;
        }
        list.entries[list.count++] = n;
    }
    // A selection takes priority over typing: the question appears only when no item at all is
    // selected.
    if (any)
        return;
    std::string answer = prompt_box(question);
    d.parse_selection_list(answer.c_str());
    d.settle_typed_list(n);
}

// Commands 31 and 49: everything deselected when anything is selected,
// otherwise everything selected in table order.
template <typename Item, int Slots> void all_or_none(Item *const (&table)[Slots])
{
    // The answer has to be settled for the whole table before the second loop changes a mark. With
    // three items and none selected they get 0, 1 and 2; with even one selected, all three get -1.
    bool any = false;
    for (int i = 0; i < Slots - 1 && table[i] && !any; i++)
        any = table[i]->selection_order != -1;
    for (int i = 0; i < Slots - 1 && table[i]; i++)
        table[i]->selection_order = any ? -1 : i;
}

// Commands 33 and 50: a typed list selected in list order.
template <typename Item, int Slots>
void select_by_list(EditorDocument &d, Item *const (&table)[Slots], Selector<Item> selector, const char *question)
{
    std::string answer = prompt_box("Choose now, using 1,2-6,7 style (enter for none, * all)");
    int n = 0;
    while (n < Slots - 1 && table[n])
        n++;
    // Parsing only reads numbers, and settling then checks them against the n items present or
    // expands the star. The unchecked table lookups at the end rely on both having run.
    d.parse_selection_list(answer.c_str());
    d.settle_typed_list(n);
    // Asked after the list is settled, so a yes clears the old selection even when the list came
    // out empty. Typing "4,2" and answering yes gives item 4 the order 0 and item 2 the order 1,
    // because the selector has counted down to zero first.
    if (asked_yes(question))
        for (int i = 0; i < n; i++)
            selector.deselect(*table[i]);
    const SelectionList &list = d.selection_list;
    for (int i = 0; i < list.count; i++)
        selector.select(*table[list.entries[i]]);
}

// Commands 45 and 58: a stored set back into the selection.
template <typename Item, int Slots, int TableSlots>
void restore_set(SelectionSet<Item, Slots> (&sets)[selection_set_count], Item *const (&table)[TableSlots],
                 Selector<Item> selector, const char *question)
{
    int set = ask_set("What set would you like to retrieve from?");
    if (set < 0)
        return;
    // The set number is asked first, so an unreasonable one returns with the selection untouched.
    // A no here adds the stored items to what is already selected.
    if (asked_yes(question))
        for (int i = 0; i < TableSlots - 1 && table[i]; i++)
            selector.deselect(*table[i]);
    // A set only ever holds items of the document: deleting an item takes it
    // out of every set.
    const SelectionSet<Item, Slots> &chosen = sets[set];
    // A set is filled from the front and ends at its first null or at its capacity, whichever
    // comes first. Items are selected in the order they are stored.
    for (int i = 0; i < chosen.capacity && chosen.items[i]; i++)
        selector.select(*chosen.items[i]);
}

void negate(EditorDocument &d, int axis)
{
    // The sign changes about the origin, not about the centroid of the listed vertices, so a group
    // lying away from the origin moves to its other side.
    for_listed_vertices(d, [axis](Vertex3D &v) {
        float &value = axis == 0 ? v.x : axis == 1 ? v.y : v.z;
        value = -value;
    });
}

}  // namespace

// Turns text into raw indices without looking at the document, so settle_typed_list must run
// before they are used. "1,2-6,7" gives 1, then 2 to 6, then 7. Order and repeats are kept as
// typed, and a range that runs backwards, such as "6-2", adds nothing.
void EditorDocument::parse_selection_list(const char *given)
{
    SelectionList &list = selection_list;
    list.count = 0;
    list.all = 0;
    // The parser works on its own copy: the separator it appends never
    // touches the caller's text.
    std::string text(given ? given : "");
    // These answers mean no list. Without the test, the minus sign in "-1" would be taken as the
    // mark of a range.
    if (text.empty() || text == "-1")
        return;
    // A term is handled when the separator after it is met, so the added comma makes sure the last
    // one is handled too.
    text += ',';
    size_t start = 0;
    bool range = false;
    int32_t range_start = 0;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c != ',' && c != '-')
            continue;
        std::string term = text.substr(start, i - start);
        start = i + 1;
        // A star at the start of a term overrides everything else. Entries gathered before it stay
        // in the list until settle_typed_list replaces them with the whole table.
        if (!term.empty() && term[0] == '*') {
            list.all = 1;
            return;
        }
        // Saturated: a term too large for an index stops at the largest one.
        int32_t value = text_to_int(term.c_str());
        if (c == '-') {
            // Only the start is stored here; the entries are added when the comma after the end
            // value is reached. In "1-3-5" the second minus replaces the start, so the result is
            // 3, 4, 5.
            range_start = value;
            range = true;
            continue;
        }
        if (range) {
            range = false;
            // The counter is 64 bits wide because value can be the largest 32-bit integer, and a
            // 32-bit counter could not step past it to end the loop. A huge range still stops
            // early, as soon as append_entry reports a full list.
            for (int64_t v = range_start; v <= value; v++)
                if (!append_entry(list, static_cast<int32_t>(v)))
                    return;
        } else if (!term.empty()) {  // "3," lists 3 alone
            if (!append_entry(list, value))
                return;
        }
    }
}

// Checks a parsed list against the number of items in the table. Afterwards each entry is a valid
// index, which is why the commands look items up without testing again.
void EditorDocument::settle_typed_list(int count)
{
    SelectionList &list = selection_list;
    // The star becomes the indices 0 to count - 1, cut short if the list fills up.
    if (list.all) {
        list.count = 0;
        for (int i = 0; i < count; i++)
            if (!append_entry(list, i))
                break;
        return;
    }
    // One bad index empties the whole list instead of being skipped. With 8 items, "6-8" leaves
    // nothing because 8 is past the last index, 7.
    for (int i = 0; i < list.count; i++)
        if (list.entries[i] < 0 || list.entries[i] >= count) {
            list.count = 0;
            prompt_number(terms_missing);
            return;
        }
}

void EditorDocument::require_selected_vertices()
{
    require_selected(*this, vertices, "No selected verts. Give some using 1,2-6,7 style (enter for none, * all)");
}

void EditorDocument::require_selected_polygons()
{
    require_selected(*this, polygons, "No selected polys. Give some using 1,2-6,7 style (enter for none, * all)");
}

// Counts the selection afresh on each call, so the vertex gets the next order number however the
// others were selected. An index outside the table or on an empty slot is ignored.
void EditorDocument::select_vertex(int index)
{
    if (index >= 0 && index < max_object_vertices && vertices[index])
        vertex_selector(*this).select(*vertices[index]);
}

void EditorDocument::select_polygon(int index)
{
    if (index >= 0 && index < max_object_polygons && polygons[index])
        polygon_selector(*this).select(*polygons[index]);
}

// Writes the marks directly and does not touch selection_list, so a list made beforehand can still
// be used after this call.
void EditorDocument::deselect_all_vertices()
{
    for (int i = 0; i < max_object_vertices && vertices[i]; i++)
        vertices[i]->selection_order = -1;
}

void EditorDocument::deselect_all_polygons()
{
    for (int i = 0; i < max_object_polygons && polygons[i]; i++)
        polygons[i]->selection_order = -1;
}

// Returns -1 both when nothing is selected and when two or more are. Callers take that as a reason
// to ask for a polygon.
int EditorDocument::only_selected_polygon() const
{
    int found = -1;
    for (int i = 0; i < max_object_polygons && polygons[i]; i++)
        if (polygons[i]->selection_order != -1) {
            if (found >= 0)
                return -1;
            found = i;
        }
    return found;
}

void EditorDocument::duplicate_listed_vertices()
{
    require_selected_vertices();
    const SelectionList &list = selection_list;
    // One slot is held back because loops over the table stop at a null. The check covers the
    // whole list before anything is added, so a lack of room changes nothing.
    if (vertex_count() + list.count > max_object_vertices - 1) {
        prompt_number("Not enough vertex space");
        return;
    }
    if (asked_yes("Would you like to deselect verts/polys that are selected (1=yes)?")) {
        deselect_all_vertices();
        deselect_all_polygons();
    }

    // Made after the optional deselection so that the copies are numbered from the true count:
    // from 0 after a yes, after the existing selection otherwise.
    Selector<Vertex3D> vertex_choice = vertex_selector(*this);
    // Maps each source vertex to its copy, so the polygon pass below can find the new corners by
    // pointer.
    std::unordered_map<const Vertex3D *, Vertex3D *> copy_of;
    copy_of.reserve(static_cast<size_t>(list.count) * 2);
    for (int i = 0; i < list.count; i++) {
        // The copies are offset by the mouse's world position, added to each co-ordinate of the
        // source.
        Vertex3D *source = vertices[list.entries[i]];
        int made = add_vertex(source->x + mouse_world_point.x, source->y + mouse_world_point.y,
                              source->z + mouse_world_point.z);
        if (made < 0)
            break;
        vertex_choice.select(*vertices[made]);
        copy_of[source] = vertices[made];
    }

    // Only the polygons there were before: the copies' corners have no copies.
    Selector<Polygon3D> polygon_choice = polygon_selector(*this);
    int originals = polygon_count();
    Vertex3D *corners[max_polygon_corners];
    for (int p = 0; p < originals; p++) {
        const Polygon3D &source = *polygons[p];
        int n = source.corner_count();
        // A polygon is copied only if all its corners were. One with no corners starts as false,
        // since the loop below would otherwise let it through without checking anything.
        bool copied = n > 0;
        for (int c = 0; c < n && copied; c++) {
            auto found = copy_of.find(source.corners[c]);
            copied = found != copy_of.end();
            if (copied)
                corners[c] = found->second;
        }
        if (!copied)
            continue;
        int made = add_polygon(n, corners);
        // A full table is said once: the polygons after it would only fail too.
        if (made < 0)
            break;
        Polygon3D &copy = *polygons[made];
        polygon_choice.select(copy);
        copy.texture = source.texture;
        for (int c = 0; c < n; c++) {
            copy.u[c] = source.u[c];
            copy.v[c] = source.v[c];
        }
    }
    // Leaves the editor in translate mode with the new copies selected, ready to be moved.
    transform_mode = transform_translate;
}

// Corners follow the list order: ascending index when vertices were selected, typed order when the
// list was asked for. To get an order such as 5,2,9, the user has to type it with no vertex
// selected.
void add_polygon_from_list(EditorDocument &d)
{
    d.require_selected_vertices();
    const SelectionList &list = d.selection_list;
    if (list.count < 3) {
        prompt_number("Not enough vertices given");
        return;
    }
    if (list.count > max_polygon_corners) {
        prompt_number("Too many vertices given");
        return;
    }
    Vertex3D *corners[max_polygon_corners];
    for (int i = 0; i < list.count; i++) {
        corners[i] = d.vertices[list.entries[i]];
        // With auto_select on, the selection passes from the corners to the new polygon, so the
        // next polygon can be started from a clean vertex selection.
        if (d.auto_select)
            corners[i]->selection_order = -1;
    }
    int made = d.add_polygon(list.count, corners);
    if (d.auto_select && made >= 0)
        d.select_polygon(made);
}

void delete_listed_polygons(EditorDocument &d)
{
    d.require_selected_polygons();
    // From the highest index down, each once: exactly the listed polygons go,
    // in whatever order they were typed.
    d.delete_polygons(listed(d.selection_list));
}

void all_or_no_polygons(EditorDocument &d) { all_or_none(d.polygons); }

void select_polygons_by_texture(EditorDocument &d)
{
    std::string name = prompt_box("What texture would you like to select by? (enter to cancel)");
    if (name.empty())
        return;
    // The name and this answer are both taken before any mark changes, and an empty name has
    // already returned, so cancelling leaves the selection alone.
    bool only = asked_yes(deselect_polygons_question);
    Selector<Polygon3D> selector = polygon_selector(d);
    if (only)
        for (int i = 0; i < max_object_polygons && d.polygons[i]; i++)
            if (!texture_named(d.polygons[i]->texture, name))
                selector.deselect(*d.polygons[i]);
    // Runs whether or not the others were deselected, so a no adds the matching polygons to the
    // selection. They are numbered in table order.
    for (int i = 0; i < max_object_polygons && d.polygons[i]; i++)
        if (texture_named(d.polygons[i]->texture, name))
            selector.select(*d.polygons[i]);
}

void select_polygons_by_list(EditorDocument &d)
{
    select_by_list(d, d.polygons, polygon_selector(d), deselect_polygons_question);
}

void select_corners_of_polygons(EditorDocument &d)
{
    d.require_selected_polygons();
    const SelectionList &list = d.selection_list;
    // Leaves before the question, so an empty list cannot clear the vertex selection.
    if (list.count == 0)
        return;
    if (asked_yes(deselect_vertices_question))
        d.deselect_all_vertices();
    Selector<Vertex3D> selector = vertex_selector(d);
    for (int i = 0; i < list.count; i++) {
        const Polygon3D &polygon = *d.polygons[list.entries[i]];
        // A vertex shared by several listed polygons comes through here more than once, but raises
        // the selector's count only the first time.
        for (int c = 0; c < max_polygon_corners && polygon.corners[c]; c++)
            selector.select(*polygon.corners[c]);
    }
}

void give_polygon_new_corners(EditorDocument &d)
{
    // A single selected polygon is used without asking. A typed number that names no polygon ends
    // the command without a message.
    int chosen = d.only_selected_polygon();
    if (chosen < 0) {
        chosen = prompt_whole("Which polygon would you like to operate on?");
        if (chosen < 0 || chosen >= max_object_polygons || !d.polygons[chosen])
            return;
    }
    int count = prompt_whole("How many vertices will there be?");
    if (count < 0 || count > max_polygon_corners) {
        prompt_number("Unreasonable number");
        return;
    }
    int vertices = d.vertex_count();
    if (vertices == 0)
        return;  // no answer could name a vertex
    Polygon3D &polygon = *d.polygons[chosen];
    // Corners from count on keep their vertices, and u, v and the normal stay.
    for (int c = 0; c < count; c++) {
        int index;
        // Repeats until a valid index is given. Each accepted corner is stored at once, so the
        // polygon is changed step by step while the questions go on.
        do
            index = prompt_whole("Please enter the vertex id:");
        while (index < 0 || index >= vertices);
        polygon.corners[c] = d.vertices[index];
    }
}

void turn_corner_order(EditorDocument &d)
{
    // Moves each corner down one place and the first to the end: A, B, C, D becomes B, C, D, A.
    // The u and v values stay in their slots, so each vertex takes the texture position of its
    // neighbour and the texture turns on the polygon.
    for_listed_polygons(d, [](Polygon3D &polygon) {
        int n = polygon.corner_count();
        if (n < 2)
            return;
        Vertex3D *first = polygon.corners[0];
        for (int c = 0; c + 1 < n; c++)
            polygon.corners[c] = polygon.corners[c + 1];
        polygon.corners[n - 1] = first;
    });
}

void toggle_two_sided(EditorDocument &d)
{
    for_listed_polygons(d, [](Polygon3D &polygon) { polygon.two_sided = polygon.two_sided ? 0 : 1; });
}

void hide_listed_polygons(EditorDocument &d)
{
    for_listed_polygons(d, [](Polygon3D &polygon) { polygon.hidden = 1; });
}

void show_listed_polygons(EditorDocument &d)
{
    for_listed_polygons(d, [](Polygon3D &polygon) { polygon.hidden = 0; });
}

void show_every_polygon(EditorDocument &d)
{
    for (int i = 0; i < max_object_polygons && d.polygons[i]; i++)
        d.polygons[i]->hidden = 0;
}

void save_polygon_set(EditorDocument &d)
{
    d.require_selected_polygons();
    // Nothing is asked or stored for an empty list, so an existing set is not overwritten by it.
    if (d.selection_list.count == 0)
        return;
    int set = ask_set("What set would you like to save to?");
    // A typed list can name more polygons than a set holds.
    if (set >= 0 && !d.store_polygon_set(set, d.selection_list))
        prompt_number(too_many_terms);
}

void restore_polygon_set(EditorDocument &d)
{
    restore_set(d.polygon_sets, d.polygons, polygon_selector(d), deselect_polygons_question);
}

void all_or_no_vertices(EditorDocument &d) { all_or_none(d.vertices); }

void select_vertices_by_list(EditorDocument &d)
{
    select_by_list(d, d.vertices, vertex_selector(d), deselect_vertices_question);
}

void delete_listed_vertices(EditorDocument &d)
{
    d.require_selected_vertices();
    // Vertices go by their indices in the list, passed as a copy just as for polygons.
    d.delete_vertices(listed(d.selection_list));
}

void duplicate_vertices(EditorDocument &d) { d.duplicate_listed_vertices(); }
void negate_x(EditorDocument &d) { negate(d, 0); }
void negate_y(EditorDocument &d) { negate(d, 1); }
void negate_z(EditorDocument &d) { negate(d, 2); }

void save_vertex_set(EditorDocument &d)
{
    d.require_selected_vertices();
    int set = ask_set("What set would you like to save to?");
    if (set >= 0 && !d.store_vertex_set(set, d.selection_list))
        prompt_number(too_many_terms);
}

void restore_vertex_set(EditorDocument &d)
{
    restore_set(d.vertex_sets, d.vertices, vertex_selector(d), deselect_vertices_question);
}
