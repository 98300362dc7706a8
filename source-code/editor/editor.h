// The model editor: one document (a mesh with all the editor's state behind
// it), its four views with their cameras, the frame loop with its keys, mouse
// drags and pull-down menus, and the drawing of the views and their marks.
//
// Every editing operation is an EditorCommand id reached through one table
// (run_command): pull-down rows hand their id over through editor_command,
// keys through the key table.
#pragma once

#include "core/maths.h"
#include "objects/object3d.h"
#include "world/records.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

const int selection_list_capacity = 40000;
const int selection_set_count = 20;
const int editor_view_count = 4;
const int hardpoint_filter_size = 60;

enum TransformMode {
    transform_none = 0,
    transform_translate = 1,
    transform_rotate = 2,
    transform_scale = 3,
};

// The list of vertex or polygon indices that the last command asked for.
struct SelectionList {
    int32_t count = 0;
    int32_t entries[selection_list_capacity];
    uint8_t all = 0;
};

// A stored selection: pointers into the document, ended by the first null, so a
// set holds one item less than it has slots. It owns nothing; the document
// takes its items out of every set when it deletes them.
template <typename Item, int Slots>
struct SelectionSet {
    Item *items[Slots];

    static constexpr int capacity = Slots - 1;
    bool empty() const { return items[0] == nullptr; }
    int count() const
    {
        int n = 0;
        while (n < capacity && items[n])
            n++;
        return n;
    }
    void clear() { items[0] = nullptr; }
    // Takes the item out, keeping the order of the rest.
    void remove(const Item *item)
    {
        int n = count();
        for (int i = 0; i < n; i++)
            if (items[i] == item) {
                for (int j = i; j < n; j++)
                    items[j] = items[j + 1];
                return;
            }
    }
    // Takes every item of gone out in one pass, keeping the order of the rest.
    void remove_all(const std::unordered_set<const void *> &gone)
    {
        int kept = 0;
        for (int i = 0; i < capacity && items[i]; i++)
            if (!gone.count(items[i]))
                items[kept++] = items[i];
        items[kept] = nullptr;
    }
};

// Each item of a table that the list names, in list order; entries that name
// no item are passed over.
template <typename Item, int Slots, typename Each>
void each_listed(const SelectionList &list, Item *const (&table)[Slots], Each each)
{
    for (int i = 0; i < list.count && i < selection_list_capacity; i++) {
        int index = list.entries[i];
        if (index >= 0 && index < Slots - 1 && table[index])
            each(*table[index]);
    }
}

using PolygonSet = SelectionSet<Polygon3D, max_object_polygons>;
using VertexSet = SelectionSet<Vertex3D, max_object_vertices>;

// One view: how it draws and its own camera (only the camera entity's
// position, orientation and speed are used).
struct EditorViewport {
    uint8_t show_vertex_numbers = 0;
    uint8_t wireframe = 0;
    uint8_t culling_off = 0;
    uint8_t hook_flag = 1;
    uint8_t perspective = 0;
    float orthographic_scale = 0;  // pixels per world unit in an orthographic view
    float working_depth = 0;       // the depth of the mouse's plane in front of the camera
    Entity camera;
};

// Where a view lies on the screen: the rectangle it is drawn in, and the
// quadrant its 2-D marks are measured in.
struct ViewPlace {
    int x, y, w, h;                            // drawing rectangle
    int offset_x, offset_y, quad_w, quad_h;    // quadrant
};

// The editor's document. Tens of megabytes of pointer tables (the stored sets
// alone hold 2.4 million): made with new, once per run.
class EditorDocument : public Object3D {
public:
    EditorDocument();
    ~EditorDocument() override = default;

    // The document and its views (editor_document.cpp).
    void init();
    void reset_viewports();
    void reset_cameras();
    void load_object(const char *path, const char *export_extension);
    // The file name after its last "\" or "/", or null without a file name.
    // Points into the file name.
    const char *file_base_name() const;
    // The file name's extension, "" when it has none.
    const char *file_extension() const;
    void select_all_vertices();
    int count_selected_vertices() const;
    int count_selected_polygons() const;
    void selection_centroid();
    void list_centroid();
    // Frees the mesh, names and collision model and empties every stored set:
    // a set never outlives the items it points at.
    void clear_mesh();
    void empty_sets();
    // Stores the listed items in a set, in list order; at most the set's
    // capacity is kept (false when the list was cut). Entries that name no
    // item are passed over.
    bool store_polygon_set(int set, const SelectionList &list);
    bool store_vertex_set(int set, const SelectionList &list);

    // Mesh primitives: the last item of a table moves into a deleted item's slot.
    int add_vertex(float x, float y, float z);
    void delete_vertex(int index);
    void delete_polygon(int index);
    // A new polygon (texture "default", corners' u and v around the unit
    // square) in the first free slot; its index, or -1 after the message.
    int add_polygon(int count, Vertex3D *const *corners);
    void remove_unused_vertices();
    void centre_on_selection();
    // Takes vertex index (of count) out of the table and every set and deletes
    // it; the caller has dealt with the polygons that used it.
    void drop_vertex(int index, int count);
    // Deletes the vertices (with the polygons that use them) or the polygons
    // of the given indices exactly as deleting them one at a time from the
    // highest index down would, duplicates counted once, in one pass over the
    // mesh. Indices that name nothing are passed over.
    void delete_vertices(std::vector<int> indices);
    void delete_polygons(std::vector<int> indices);
    // Takes every item of gone out of every stored set.
    void purge_sets(const std::unordered_set<const void *> &gone);

    // Selection (selection.cpp). The list parser of "1,2-6,7" texts ("*"
    // sets the list's all flag), and the two operations that list the
    // selected items or, with none selected, ask for a list.
    void parse_selection_list(const char *text);
    void require_selected_vertices();
    void require_selected_polygons();
    // After a typed list: "*" becomes every index (at most the list's
    // capacity), and a list naming an item that does not exist is emptied
    // with a message. count is the table's number of items.
    void settle_typed_list(int count);
    // The selected items' order numbers are kept as the editor counts them:
    // each item selected gets the number of items of its kind selected then.
    void select_vertex(int index);
    void select_polygon(int index);
    void deselect_all_vertices();
    void deselect_all_polygons();
    // The index of the one selected polygon; -1 unless exactly one is selected.
    int only_selected_polygon() const;
    // Copies the listed vertices (moved by the mouse's world point) and the
    // polygons all of whose corners were copied.
    void duplicate_listed_vertices();

    // Hardpoints (hardpoints.cpp). A parent name names a hardpoint or a mesh
    // node of the document's sod file; every walk of that tree visits each
    // node once, so cycles and empty names end.
    Hardpoint *create_hardpoint(const char *name);
    void delete_hardpoint_with_dependants(int index);
    void relabel_hardpoint(Hardpoint *hardpoint, const char *new_name);
    // The recorded mesh nodes of the sod file the document was loaded from
    // (none for any other document).
    int sod_mesh_node_count() const;
    void run_hierarchy_dialog();

    // Lock-in of the hardpoints (and a sod file's node tree) into the model
    // file the document was loaded from (lock_in.cpp).
    void lock_in_hardpoints();

    // Hardpoint side files (hardpoint_files.cpp).
    void write_hardpoint_file(bool force);
    void read_hardpoint_file();
    // The side file's name: the model file's name followed by ".pnt".
    std::string hardpoint_file_name() const;

    // The frame loop and input (editor_loop.cpp).
    void run();
    // One frame's keyboard and mouse handling; buttons is the frame's one
    // reading of the mouse buttons.
    void handle_input(int buttons);
    void mouse_to_world();
    void orbit_camera(int scancode);
    void transform_selection(int scancode);
    void open_pulldown();

    // The command and key tables (editor_commands.cpp).
    void run_menu_command();
    void run_key_command(int scancode);
    void run_command(int id);
    void add_vertex_at_mouse();

    // Drawing (editor_drawing.cpp).
    void draw_grid();
    void draw_views();
    void draw_vertex_numbers(int view);
    void view_hook(int view);
    void draw_overlay();
    // The views drawn in the current layout: view 3 alone, or all four.
    int first_view() const { return four_views ? 0 : 3; }
    ViewPlace view_place(int view) const;

    EditorViewport &current() { return *current_view; }

    uint8_t coordinate_entry = 0;
    uint8_t about_origin = 1;
    uint8_t show_origin = 0;
    uint8_t show_grid = 0;
    uint8_t tooltips = 0;
    uint8_t four_views = 0;
    uint8_t auto_select = 1;
    float move_amount = 0;
    EditorViewport views[editor_view_count];
    EditorViewport *current_view = &views[3];
    int32_t transform_mode = transform_none;
    Vector3 centroid;
    Vector3 mouse_world_point;
    float line_spacing = 0;
    float vertex_size = 0;
    SelectionList selection_list;
    PolygonSet polygon_sets[selection_set_count];
    VertexSet vertex_sets[selection_set_count];

    // The mouse position of the previous frame, for drags.
    int32_t previous_mouse_x = 0, previous_mouse_y = 0;
};

// Editor state.
extern EditorDocument *editor_document;
extern Sector *editor_sector;
// -1 none; 0 open the pull-down menu under the mouse; n >= 9 run the key
// command of scancode n - 9 in the next frame.
extern int32_t editor_key_request;
extern Hardpoint *current_hardpoint;
extern float hardpoint_axis_size;
extern char hardpoint_filter[hardpoint_filter_size];

// A typed number as an index or count: truncated towards zero, and kept
// within the range of an int (a value that is no number gives 0).
int whole_number(float value);
int prompt_whole(const char *label);

// Whether a parent name names a node: its name (case ignored), or for an
// "s_" or "l_" hardpoint the name it is stored under in a sod file. An
// empty name names no parent.
bool names_node(const char *parent_name, const char *node_name);

// The sod node type a hardpoint name gives ("s_" 3, "l_" 11, "e_" 12, else 0).
int sod_node_type_of(const char *name);

// Asks before ending the whole program; only exactly "yes" ends it.
void confirm_exit_program();

// The pull-down menu a click on the menu bar at x opens.
const char *pulldown_for_x(int x);

// Whether an EditorCommand id exists (10 to 25, 27 to 83, 100 to 112).
bool editor_command_defined(int id);
// The command a key runs with the given shift state: an EditorCommand id, or
// key_action_screenshot / key_action_add_vertex, or -1 when the key is unbound.
const int key_action_screenshot = -2;
const int key_action_add_vertex = -3;
int editor_key_action(int scancode, int shifts);
int editor_key_row_count();

// The camera orbit of Alt + arrow keys and left-button drags: the position
// swings about the origin by 8 of the library's 256 units, facing it.
void orbit_position(Vector3 &position, Orientation &orientation, int scancode);

// Grid lines of one view: positions on the screen, for a spacing; false
// when the spacing draws no grid (not finite or below one pixel).
bool grid_lines(float spacing, int offset, int size, int *positions, int capacity, int &count);

// A hardpoint label as a view shows it.
struct HardpointLabel {
    Hardpoint *hardpoint;
    float depth;
    int screen_x, screen_y;  // within the view's quadrant; -1 when behind the camera
    int grey;                // shade of the label's frame, 0 to 255
};
// The labels of one view, farthest first, with the sod origin rule and the
// name filter applied; returns how many were written.
int hardpoint_labels(const EditorDocument &document, int view, HardpointLabel *labels, int capacity);
