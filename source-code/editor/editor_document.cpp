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

#include <allegro.h>

#include <cstring>
#include <unordered_set>

EditorDocument *editor_document = nullptr;
Sector *editor_sector = nullptr;
int32_t editor_key_request = -1;
Hardpoint *current_hardpoint = nullptr;
float hardpoint_axis_size = 0;
char hardpoint_filter[hardpoint_filter_size] = "";

namespace {

float tech_float(const char *key) { return cat_float("text", "tech", key); }
uint8_t tech_flag(const char *key) { return cat_int("text", "tech", key) != 0 ? 1 : 0; }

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
    line_spacing = tech_float("editor_line_spacing");
    hardpoint_axis_size = tech_float("editor_hardpoint_axis_size");

    auto_select = 1;
    reset_viewports();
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
        view.working_depth = line_spacing * 20;
        view.camera.position = Vector3();
    }
    for (int v = 0; v < editor_view_count; v++) {
        views[v].wireframe = v < 3 ? 1 : 0;
        views[v].perspective = v < 3 ? 0 : 1;
    }
    reset_cameras();
    for (int v = 0; v < editor_view_count; v++)
        views[v].camera.position = camera_placements[v].position;
    current_view = &views[3];
}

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

void EditorDocument::load_object(const char *path, const char *export_extension)
{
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
    current_hardpoint = nullptr;
    load(wanted.c_str(), export_extension ? export_extension : "");
    if (!file_name)
        set_file_name("?");
    if (!name)
        set_name("?");

    select_all_vertices();
    if (cat_int("text", "tech", "editor_clean_on_load") == 1)
        remove_unused_vertices();
    if (cat_int("text", "tech", "editor_centre_on_load") == 1)
        centre_on_selection();
    select_all_vertices();
    write_hardpoint_file(false);
    read_hardpoint_file();
}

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

const char *EditorDocument::file_extension() const
{
    const char *base = file_base_name();
    if (!base)
        return "";
    const char *dot = std::strrchr(base, '.');
    return dot ? dot + 1 : "";
}

void EditorDocument::select_all_vertices()
{
    for (int i = 0; i < max_object_vertices && vertices[i]; i++)
        vertices[i]->selection_order = i;
}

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

void EditorDocument::selection_centroid()
{
    centroid = Vector3();
    if (about_origin)
        return;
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

void EditorDocument::list_centroid()
{
    centroid = Vector3();
    if (about_origin)
        return;
    double x = 0, y = 0, z = 0;
    int count = selection_list.count;
    if (count < 0 || count > selection_list_capacity)
        count = 0;
    for (int i = 0; i < count; i++) {
        int index = selection_list.entries[i];
        // An entry that names no vertex adds nothing (it still counts).
        if (index < 0 || index >= max_object_vertices || !vertices[index])
            continue;
        x += vertices[index]->x, y += vertices[index]->y, z += vertices[index]->z;
    }
    if (count != 0)
        centroid = Vector3(static_cast<float>(x / count), static_cast<float>(y / count), static_cast<float>(z / count));
}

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
    target.clear();
    for (int i = 0; i < list.count && i < selection_list_capacity; i++) {
        int index = list.entries[i];
        if (index < 0 || index >= TableSlots - 1 || !table[index])
            continue;
        if (!target.append(table[index]))
            return false;
    }
    return true;
}

}  // namespace

bool EditorDocument::store_polygon_set(int set, const SelectionList &list)
{
    return set >= 0 && set < selection_set_count && store_set(polygon_sets[set], polygons, list);
}

bool EditorDocument::store_vertex_set(int set, const SelectionList &list)
{
    return set >= 0 && set < selection_set_count && store_set(vertex_sets[set], vertices, list);
}

int EditorDocument::add_vertex(float x, float y, float z)
{
    int n = vertex_count();
    if (n >= max_object_vertices) {
        prompt_number("Too many vertices!");
        return -1;
    }
    vertices[n] = new Vertex3D;
    vertices[n]->set(x, y, z);
    return n;
}

void EditorDocument::delete_polygon(int index)
{
    if (index < 0 || index >= max_object_polygons || !polygons[index])
        return;
    Polygon3D *gone = polygons[index];
    for (PolygonSet &set : polygon_sets)
        set.remove(gone);
    int last = polygon_count() - 1;
    delete gone;
    polygons[index] = polygons[last];
    polygons[last] = nullptr;
}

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
    int count = vertex_count();
    for (int i = 0; i < count;) {
        if (used.count(vertices[i])) {
            i++;
        } else {
            drop_vertex(i, count);
            count--;
        }
    }
}

void EditorDocument::centre_on_selection()
{
    uint8_t kept = about_origin;
    about_origin = 0;
    selection_centroid();
    about_origin = kept;
    for (int i = 0; i < max_object_vertices && vertices[i]; i++) {
        vertices[i]->x -= centroid.x;
        vertices[i]->y -= centroid.y;
        vertices[i]->z -= centroid.z;
    }
    for (int i = 0; i < hardpoint_list_slots && hardpoint_list[i]; i++) {
        hardpoint_list[i]->x -= centroid.x;
        hardpoint_list[i]->y -= centroid.y;
        hardpoint_list[i]->z -= centroid.z;
    }
}
