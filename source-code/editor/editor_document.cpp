// The editor's document: its fresh state from the editor settings, the views
// and their cameras, loading a model into it, the selection orders kept in
// the mesh, the centroids, the stored sets and the mesh primitives that keep
// the sets valid.
#include "editor/editor.h"

#include "core/catalogue.h"
#include "core/engine.h"
#include "core/text.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "graphics/prompts.h"
#include "objects/texture.h"

#include <allegro.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>

// Keeps the mesh tables, the stored sets and the view settings of one document consistent with
// each other. The vertex and polygon tables are packed arrays of owned pointers ended by a null,
// and the loops here stop at that null, so a deletion moves the last item into the freed slot.
// Indices therefore change when something is deleted, while the stored sets hold pointers and must
// lose them whenever an item is freed. Loading clears the old mesh and sets first, then renews the
// selection orders, tidies and centres the model as the settings ask, and deals with the
// hardpoints last.
EditorDocument *editor_document = nullptr;
Sector *editor_sector = nullptr;
int32_t editor_key_request = -1;
Hardpoint *current_hardpoint = nullptr;
// Kept outside the document, yet init() reads it again from the settings, so constructing a
// document also resets this value.
float hardpoint_axis_size = 0;
// An empty text means no filter: the label code tests the first character before it compares
// names.
char hardpoint_filter[hardpoint_filter_size] = "";

namespace {

float tech_float(const char *key) { return cat_float("text", "tech", key); }
uint8_t tech_flag(const char *key) { return cat_int("text", "tech", key) != 0 ? 1 : 0; }

// The three axes are unit vectors at right angles, so a dot product with each gives camera
// co-ordinates directly. From view 0 at (0, -1000, 0) the world origin is (0, 1000, 0) away, which
// gives a depth of 1000 along front.
struct CameraPlacement {
    Vector3 position, right, up, front;
};

// Views 0 to 2 look along y, x and z at the origin from 1,000 units away;
// view 3 looks along z like view 2.
const CameraPlacement camera_placements[editor_view_count] = {
    {{0, -1000, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
    {{-1000, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
    {{0, 0, -1000}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    {{0, 0, -1000}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
};

}  // namespace

EditorDocument::EditorDocument() { init(); }

// Fixed defaults come first and the settings after them, so where both set a field, as with
// show_grid and tooltips, the settings win.
void EditorDocument::init()
{
    init_tables();
    about_origin = 1;
    coordinate_entry = 0;
    show_grid = 1;
    tooltips = 1;
    transform_mode = transform_none;
    empty_sets();

    vertex_size = tech_float("editor_vertex_size");
    move_amount = tech_float("editor_moveamount");
    far_plane = tech_float("editor_farplane");
    show_origin = tech_flag("editor_showorigin");
    show_grid = tech_flag("editor_showgrid");
    tooltips = tech_flag("editor_showtooltips");
    four_views = tech_flag("editor_frames");
    // Has to be read before reset_viewports(), which derives each view's working depth from it.
    line_spacing = tech_float("editor_line_spacing");
    hardpoint_axis_size = tech_float("editor_hardpoint_axis_size");

    auto_select = 1;
    reset_viewports();
    // Both names end up non-null, so later code can print them; a name that already exists is
    // kept.
    if (!file_name)
        set_file_name("?");
    if (!name)
        set_name("?");
}

void EditorDocument::reset_viewports()
{
    float scale = tech_float("editor_orthconstant");
    uint8_t numbers = tech_flag("editor_showverts");
    for (EditorViewport &view : views) {
        view.orthographic_scale = scale;
        view.show_vertex_numbers = numbers;
        view.hook_flag = 1;
        view.culling_off = 0;
        view.camera.collision = 0;
        // Twenty grid spacings in front of the camera: a spacing of 10 gives a depth of 200.
        view.working_depth = line_spacing * 20;
        view.camera.position = Vector3();
    }
    // The first three views are orthographic wireframes; the last is a filled perspective view.
    for (int v = 0; v < editor_view_count; v++) {
        views[v].wireframe = v < 3 ? 1 : 0;
        views[v].perspective = v < 3 ? 0 : 1;
    }
    reset_cameras();
    // reset_cameras() leaves the cameras at the origin, so the starting positions must be set
    // after it.
    for (int v = 0; v < editor_view_count; v++)
        views[v].camera.position = camera_placements[v].position;
    // Points into the document's own array, so it is valid as long as the document is.
    current_view = &views[3];
}

// Restores the directions but puts each camera at the origin, not at its starting distance. A
// caller that wants the starting position sets it afterwards, as reset_viewports() does.
void EditorDocument::reset_cameras()
{
    for (int v = 0; v < editor_view_count; v++) {
        Entity &camera = views[v].camera;
        camera.position = Vector3();
        camera.orientation.right = camera_placements[v].right;
        camera.orientation.up = camera_placements[v].up;
        camera.orientation.front = camera_placements[v].front;
        camera.orientation.to_matrix();
    }
}

// Replaces the document's contents with the model at path. Null arguments are taken as empty
// texts, and no result is returned. The steps depend on each other: centring needs a selection,
// and the hardpoint file is written and read after the model has been moved.
void EditorDocument::load_object(const char *path, const char *export_extension)
{
    // Without a back buffer the notice is skipped and the loading goes on. The frame is presented
    // here because the load below blocks until it is done.
    if (back_buffer) {
        begin_2d();
        clear_to_colour(back_buffer, make_colour(0, 0, 150, 255));
        draw_text_centred(back_buffer, large_font ? large_font : font, screen_width() / 2, screen_height() / 2 - 5,
                          make_colour(0, 255, 0, 255), "%s",
                          "Please Wait whilst the object is loaded (may take a while)");
        end_2d();
        present_frame();
    }

    // The caller's text may be the document's own file name, which the
    // clearing frees.
    std::string wanted(path ? path : "");
    clear_mesh();
    // The choice must not go on naming a hardpoint of the previous model.
    current_hardpoint = nullptr;
    load(wanted.c_str(), export_extension ? export_extension : "");
    if (!file_name)
        set_file_name("?");
    if (!name)
        set_name("?");

    // Gives each vertex an order, so that the centring below averages the whole model.
    select_all_vertices();
    // Runs before the centring, so that vertices no polygon uses do not pull the centroid.
    if (cat_int("text", "tech", "editor_clean_on_load") == 1)
        remove_unused_vertices();
    if (cat_int("text", "tech", "editor_centre_on_load") == 1)
        centre_on_selection();
    // Removing vertices moves others into their slots and leaves the orders out of step. With four
    // vertices, removing number 1 leaves the orders 0, 3, 2; this makes them 0, 1, 2 again.
    select_all_vertices();
    write_hardpoint_file(false);
    // The side file wins; where it could not be made, the model's own
    // hardpoints stay rather than an empty list.
    if (hardpoint_count() == 0 || !path_missing(hardpoint_file_name().c_str())) {
        read_hardpoint_file();
    } else {
        // Nothing is read on this path, so the filter and the choice are reset here.
        hardpoint_filter[0] = '\0';
        current_hardpoint = nullptr;
    }
}

// Returns a pointer into file_name, valid until that name changes, or null when there is no name.
// Both kinds of separator count and the later one decides: "models\ships/a.sod" gives "a.sod".
const char *EditorDocument::file_base_name() const
{
    if (!file_name)
        return nullptr;
    const char *cut = std::strrchr(file_name, '\\');
    const char *slash = std::strrchr(file_name, '/');
    if (!cut || (slash && slash > cut))
        cut = slash;
    return cut ? cut + 1 : file_name;
}

// Looks for the dot in the base name, so one in a directory does not count: "v1.2/ship" has no
// extension. The result is never null; a missing name or dot gives an empty text.
const char *EditorDocument::file_extension() const
{
    const char *base = file_base_name();
    if (!base)
        return "";
    const char *dot = std::strrchr(base, '.');
    return dot ? dot + 1 : "";
}

// Makes the order equal to the index, starting at 0. It must be run again after deletions if the
// two are to agree.
void EditorDocument::select_all_vertices()
{
    for (int i = 0; i < max_object_vertices && vertices[i]; i++)
        vertices[i]->selection_order = i;
}

// An order of -1 means not selected. Zero is the first valid order, so a test for non-zero would
// miss a selected vertex.
int EditorDocument::count_selected_vertices() const
{
    int n = 0;
    for (int i = 0; i < max_object_vertices && vertices[i]; i++)
        if (vertices[i]->selection_order != -1)
            n++;
    return n;
}

int EditorDocument::count_selected_polygons() const
{
    int n = 0;
    for (int i = 0; i < max_object_polygons && polygons[i]; i++)
        if (polygons[i]->selection_order != -1)
            n++;
    return n;
}

// Leaves its result in centroid, which the callers read. That is the origin when about_origin is
// set or when nothing is selected.
void EditorDocument::selection_centroid()
{
    centroid = Vector3();
    if (about_origin)
        return;
    // Summed as doubles so that large models lose little precision before the result is narrowed
    // to float.
    double x = 0, y = 0, z = 0;
    int n = 0;
    for (int i = 0; i < max_object_vertices && vertices[i]; i++)
        if (vertices[i]->selection_order != -1) {
            x += vertices[i]->x, y += vertices[i]->y, z += vertices[i]->z;
            n++;
        }
    if (n > 0)
        centroid = Vector3(static_cast<float>(x / n), static_cast<float>(y / n), static_cast<float>(z / n));
}

// Averages the vertices named by the selection list instead of those with a selection order. A
// vertex listed twice weighs twice.
void EditorDocument::list_centroid()
{
    centroid = Vector3();
    if (about_origin)
        return;
    double x = 0, y = 0, z = 0;
    int count = selection_list.count;
    // A count outside the list's range is treated as an empty list and not cut to the capacity, so
    // the centroid stays at the origin.
    if (count < 0 || count > selection_list_capacity)
        count = 0;
    for (int i = 0; i < count; i++) {
        int index = selection_list.entries[i];
        // An entry that names no vertex adds nothing (it still counts).
        if (index < 0 || index >= max_object_vertices || !vertices[index])
            continue;
        x += vertices[index]->x, y += vertices[index]->y, z += vertices[index]->z;
    }
    // Divides by the list's count and not by the number of vertices found: with x values 3 and 6
    // and one entry that names no vertex, the result is 9 / 3 = 3.
    if (count != 0)
        centroid = Vector3(static_cast<float>(x / count), static_cast<float>(y / count), static_cast<float>(z / count));
}

// Converts without undefined behaviour: casting a float that is NaN or out of range to int has no
// defined result. NaN gives 0, values too large stop at the limits, and the rest lose their
// fraction towards zero, so -2.7 gives -2.
int whole_number(float value)
{
    if (!(value == value))
        return 0;
    // As a float this constant rounds up to 2147483648, so the test catches the first value that
    // no longer fits.
    if (value >= 2147483647.0f)
        return INT_MAX;
    if (value <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(value);
}

int prompt_whole(const char *label) { return whole_number(prompt_number(label)); }

// The stored sets point at mesh items, so they have to be emptied together with the mesh.
void EditorDocument::clear_mesh()
{
    clear();
    empty_sets();
}

void EditorDocument::empty_sets()
{
    for (PolygonSet &set : polygon_sets)
        set.clear();
    for (VertexSet &set : vertex_sets)
        set.clear();
}

namespace {

// The listed items of a table into a set, in list order, as far as the set holds.
template <typename Item, int Slots, int TableSlots>
bool store_set(SelectionSet<Item, Slots> &target, Item *const (&table)[TableSlots], const SelectionList &list)
{
    int stored = 0;
    // Turns false when a valid item finds no room; entries that name nothing are skipped without
    // affecting it.
    bool whole = true;
    for (int i = 0; i < list.count && i < selection_list_capacity; i++) {
        int index = list.entries[i];
        // The table's last slot is kept for the closing null, so it is not a valid index.
        if (index < 0 || index >= TableSlots - 1 || !table[index])
            continue;
        // Tested when one more item arrives, so a list that fills the set exactly still counts as
        // whole.
        if (stored == target.capacity) {
            whole = false;
            break;
        }
        target.items[stored++] = table[index];
    }
    // After a full set this writes at items[capacity], so the array needs one slot beyond the
    // capacity.
    target.items[stored] = nullptr;
    return whole;
}

}  // namespace

// False means either a set number out of range, which changes nothing, or a list too long for the
// set, which leaves the first items stored.
bool EditorDocument::store_polygon_set(int set, const SelectionList &list)
{
    return set >= 0 && set < selection_set_count && store_set(polygon_sets[set], polygons, list);
}

bool EditorDocument::store_vertex_set(int set, const SelectionList &list)
{
    return set >= 0 && set < selection_set_count && store_set(vertex_sets[set], vertices, list);
}

namespace {

// The number of items of a table: its first null. The tables have no gaps,
// so it is found by halving, which keeps adding many items linear.
template <typename Item, int Slots> int first_free(Item *const (&table)[Slots])
{
    int low = 0, high = Slots - 1;  // table[high] is always null
    // The answer stays between low and high. With 5 items in 9 slots, slot 4 is taken, so low
    // becomes 5; slots 6 and 5 are empty, so high falls to 5, the first free slot.
    while (low < high) {
        int middle = low + (high - low) / 2;
        if (table[middle])
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

}  // namespace

// Returns the new vertex's index, or -1 when the table is full. The prompt serves as a message
// there and its answer is ignored.
int EditorDocument::add_vertex(float x, float y, float z)
{
    int n = first_free(vertices);
    if (n >= max_object_vertices) {
        prompt_number("Too many vertices!");
        return -1;
    }
    vertices[n] = new Vertex3D;
    vertices[n]->set(x, y, z);
    return n;
}

// An index that names no polygon is ignored. Otherwise the last polygon takes the freed slot: of
// five polygons, deleting number 1 makes number 4 the new number 1.
void EditorDocument::delete_polygon(int index)
{
    if (index < 0 || index >= max_object_polygons || !polygons[index])
        return;
    Polygon3D *gone = polygons[index];
    // The sets let go of the pointer before the polygon is freed, so none of them is left with a
    // dangling one.
    for (PolygonSet &set : polygon_sets)
        set.remove(gone);
    int last = polygon_count() - 1;
    delete gone;
    polygons[index] = polygons[last];
    // Also right when the polygon was itself the last: the line above then copies the freed
    // pointer onto itself and this one clears it.
    polygons[last] = nullptr;
}

// The polygons that have this vertex as a corner are deleted first, since they would otherwise
// point at freed memory.
void EditorDocument::delete_vertex(int index)
{
    if (index < 0 || index >= max_object_vertices || !vertices[index])
        return;
    Vertex3D *gone = vertices[index];
    for (int p = 0; p < max_object_polygons && polygons[p];) {
        bool uses = false;
        for (int c = 0; c < max_polygon_corners && polygons[p]->corners[c] && !uses; c++)
            uses = polygons[p]->corners[c] == gone;
        // The polygon moved into a freed slot is examined in its turn.
        if (uses)
            delete_polygon(p);
        else
            p++;
    }
    drop_vertex(index, vertex_count());
}

// Expects a valid index, the exact vertex count and a vertex that no polygon uses any more; it
// checks none of these.
void EditorDocument::drop_vertex(int index, int count)
{
    Vertex3D *gone = vertices[index];
    for (VertexSet &set : vertex_sets)
        set.remove(gone);
    delete gone;
    vertices[index] = vertices[count - 1];
    vertices[count - 1] = nullptr;
}

void EditorDocument::remove_unused_vertices()
{
    // An unused vertex is a corner of no polygon, so it goes without touching
    // the polygons, and what is used stays the same while the unused ones go.
    std::unordered_set<const Vertex3D *> used;
    for (int p = 0; p < max_object_polygons && polygons[p]; p++)
        for (int c = 0; c < max_polygon_corners && polygons[p]->corners[c]; c++)
            used.insert(polygons[p]->corners[c]);
    std::unordered_set<const void *> gone;
    int count = vertex_count();
    // The index stays put after a removal, so the vertex moved into the slot is tested too.
    for (int i = 0; i < count;) {
        if (used.count(vertices[i])) {
            i++;
            continue;
        }
        gone.insert(vertices[i]);
        delete vertices[i];
        vertices[i] = vertices[count - 1];
        vertices[--count] = nullptr;
    }
    purge_sets(gone);
}

// The corners are borrowed pointers and must outlive the polygon. Returns the new index, or -1
// after a message, with nothing allocated.
int EditorDocument::add_polygon(int count, Vertex3D *const *corners)
{
    int n = first_free(polygons);
    if (n >= max_object_polygons) {
        prompt_number("Too many polygons!");
        return -1;
    }
    if (count > max_polygon_corners) {
        prompt_number("Too many vertices in polygon");
        return -1;
    }
    Polygon3D *polygon = new Polygon3D;
    // Around the unit square: the first corner at (0, 0), then a quarter of
    // the corners on each side.
    for (int j = 0; j < count; j++) {
        polygon->corners[j] = corners[j];
        float u = 0, v = 0;
        if (j >= 1 && j <= count / 4)
            u = 1, v = 0;
        else if (j > count / 4 && j <= count / 2)
            u = 1, v = 1;
        else if (j > count / 2 && j <= 3 * count / 4)
            u = 0, v = 1;
        polygon->u[j] = j == 0 ? 0 : u;
        polygon->v[j] = j == 0 ? 0 : v;
    }
    polygon->texture = get_texture("default");
    polygon->compute_normal();
    polygons[n] = polygon;
    return n;
}

// Drops many items from the sets in one go. The addresses may already be freed, so they serve for
// comparison and must not be followed.
void EditorDocument::purge_sets(const std::unordered_set<const void *> &gone)
{
    if (gone.empty())
        return;
    for (PolygonSet &set : polygon_sets)
        set.remove_all(gone);
    for (VertexSet &set : vertex_sets)
        set.remove_all(gone);
}

namespace {

// Indices from the highest down, each once, and only those below count.
std::vector<int> descending_once(std::vector<int> indices, int count)
{
    // Working downwards keeps the remaining indices valid, because the item moved into a slot
    // comes from above them. For {2, 7, 2, -1, 5} and a count of 6 the result is 5, 2.
    std::sort(indices.begin(), indices.end(), [](int a, int b) { return a > b; });
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    indices.erase(indices.begin(), std::find_if(indices.begin(), indices.end(), [&](int i) { return i < count; }));
    while (!indices.empty() && indices.back() < 0)
        indices.pop_back();
    return indices;
}

}  // namespace

void EditorDocument::delete_polygons(std::vector<int> indices)
{
    // The count is kept by hand so that the table is not measured again for each deletion. Of five
    // polygons, deleting 1 and 3 leaves the old 0, 4, 2.
    int count = polygon_count();
    std::unordered_set<const void *> gone;
    for (int index : descending_once(std::move(indices), count)) {
        gone.insert(polygons[index]);
        delete polygons[index];
        polygons[index] = polygons[count - 1];
        polygons[--count] = nullptr;
    }
    purge_sets(gone);
}

void EditorDocument::delete_vertices(std::vector<int> indices)
{
    int vertex_total = vertex_count(), polygon_total = polygon_count();
    indices = descending_once(std::move(indices), vertex_total);
    if (indices.empty())
        return;

    // Polygons are known by the slot they start in; where each one is now,
    // and which one each slot holds, follow the moves of the deletions.
    std::vector<int> slot_of(polygon_total), id_at(polygon_total);
    // A polygon can use several of the vertices being deleted, so this mark keeps it from being
    // freed twice.
    std::vector<char> dead(polygon_total, 0);
    for (int p = 0; p < polygon_total; p++)
        slot_of[p] = id_at[p] = p;
    std::unordered_map<const Vertex3D *, std::vector<int>> users;
    users.reserve(indices.size() * 2);
    // Creates an empty list for each vertex to be deleted; the scan below then ignores corners
    // that are not among these keys.
    for (int index : indices)
        users[vertices[index]];
    for (int p = 0; p < polygon_total; p++)
        for (int c = 0; c < max_polygon_corners && polygons[p]->corners[c]; c++) {
            auto found = users.find(polygons[p]->corners[c]);
            // A polygon may name the same vertex at two corners. Polygons are visited in rising
            // order, so comparing with the last entry is enough to avoid a duplicate.
            if (found != users.end() && (found->second.empty() || found->second.back() != p))
                found->second.push_back(p);
        }

    std::unordered_set<const void *> gone;
    std::deque<int> slots;
    for (int index : indices) {
        Vertex3D *vertex = vertices[index];
        // One vertex's polygons go as a scan from slot 0 would meet them: the
        // lowest slot first, and a user moved into the freed slot at once.
        slots.clear();
        for (int id : users[vertex])
            if (!dead[id])
                slots.push_back(slot_of[id]);
        std::sort(slots.begin(), slots.end());
        while (!slots.empty()) {
            int p = slots.front();
            slots.pop_front();
            int last = polygon_total - 1;
            // Must come before id_at[p] is overwritten with the polygon that moves in.
            dead[id_at[p]] = 1;
            gone.insert(polygons[p]);
            delete polygons[p];
            polygons[p] = polygons[last];
            id_at[p] = id_at[last];
            slot_of[id_at[p]] = p;
            polygons[last] = nullptr;
            polygon_total--;
            // With five polygons and users in slots 1 and 4, deleting slot 1 moves polygon 4 into
            // it. The waiting entry 4 then becomes 1 and goes to the front.
            if (p != last && !slots.empty() && slots.back() == last) {
                slots.pop_back();
                slots.push_front(p);
            }
        }
        gone.insert(vertex);
        delete vertex;
        vertices[index] = vertices[vertex_total - 1];
        vertices[--vertex_total] = nullptr;
    }
    purge_sets(gone);
}

// Moves the whole model, selected or not, so that the selection's centre lies at the origin. With
// nothing selected the centroid is zero and nothing moves.
void EditorDocument::centre_on_selection()
{
    // With about_origin set the centroid would come out as zero, so the flag is cleared for the
    // call and then restored.
    uint8_t kept = about_origin;
    about_origin = 0;
    selection_centroid();
    about_origin = kept;
    for (int i = 0; i < max_object_vertices && vertices[i]; i++) {
        vertices[i]->x -= centroid.x;
        vertices[i]->y -= centroid.y;
        vertices[i]->z -= centroid.z;
    }
    // Hardpoints shift by the same amount, so they keep their places on the model.
    for (int i = 0; i < hardpoint_list_slots && hardpoint_list[i]; i++) {
        hardpoint_list[i]->x -= centroid.x;
        hardpoint_list[i]->y -= centroid.y;
        hardpoint_list[i]->z -= centroid.z;
    }
}
