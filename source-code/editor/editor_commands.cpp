// The editor's two dispatch tables: every EditorCommand id with its handler
// (pull-down rows and keys both end here), and the key table that binds
// scancodes to commands.
#include "editor/editor.h"
#include "editor/editor_commands.h"

#include "core/engine.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "graphics/pointer.h"
#include "graphics/prompts.h"
#include "menus/menu.h"
#include "platform/input.h"
#include "world/game.h"

#include <allegro.h>

namespace {

using CommandHandler = void (*)(EditorDocument &document);

// A menu page of the editor is shown at 800 x 600 whatever the game's size.
void open_editor_page(const char *name)
{
    // Only the width is compared, before and after the page. With a game width of 1024 the display
    // goes to 800 x 600, and back once open_menu returns; with a game already 800 wide neither
    // switch happens.
    if (screen_width() != 800)
        set_display_mode(800, 600);
    open_menu(name);
    if (screen_width() != game_width)
        set_display_mode(game_width, game_height);
}

// Any nonzero value counts as on, so 2 turns to 0 just as 1 does, and the result is exactly 0 or
// 1.
void toggle(uint8_t &flag) { flag = flag ? 0 : 1; }

// Only raises a flag and returns to run_command, unlike command 20, which asks about ending the
// whole program.
void leave_editor(EditorDocument &) { leave_requested = 1; }
void object_page(EditorDocument &) { open_editor_page("object"); }
void toggle_coordinate_entry(EditorDocument &d) { toggle(d.coordinate_entry); }
void reset_cameras(EditorDocument &d) { d.reset_cameras(); }
void key_help_page(EditorDocument &) { open_editor_page("helpkey"); }
// The four turns act on the camera of the view current_view points at. No key row names their ids,
// 16 to 19, so in this table pair they are reached through editor_command alone.
void yaw_right_fast(EditorDocument &d) { d.current().camera.yaw_right_fast(); }
void yaw_left_fast(EditorDocument &d) { d.current().camera.yaw_left_fast(); }
void pitch_up_fast(EditorDocument &d) { d.current().camera.pitch_up_fast(); }
void pitch_down_fast(EditorDocument &d) { d.current().camera.pitch_down_fast(); }
void exit_program_asked(EditorDocument &) { confirm_exit_program(); }

void new_document(EditorDocument &d)
{
    // The mesh goes first, and the stored sets are emptied with it, so init does not start with
    // sets that point at deleted items.
    d.clear_mesh();
    d.init();
}

// The save page is offered for every document: a loaded or new one always
// has a file name.
void save_page(EditorDocument &) { open_editor_page("obsave"); }
void load_page(EditorDocument &) { open_editor_page("obload"); }
void insert_page(EditorDocument &) { open_editor_page("insert"); }
void centre(EditorDocument &d) { d.centre_on_selection(); }
void remove_unused(EditorDocument &d) { d.remove_unused_vertices(); }
void toggle_show_origin(EditorDocument &d) { toggle(d.show_origin); }
void toggle_show_grid(EditorDocument &d) { toggle(d.show_grid); }
void toggle_about_origin(EditorDocument &d) { toggle(d.about_origin); }
// Culling, hook, vertex numbers, wireframe and perspective are fields of a view, so these five
// toggles change the current view and leave the other three as they were. The remaining toggles
// change a flag of the whole document.
void toggle_culling(EditorDocument &d) { toggle(d.current().culling_off); }
void toggle_hook(EditorDocument &d) { toggle(d.current().hook_flag); }
void toggle_vertex_numbers(EditorDocument &d) { toggle(d.current().show_vertex_numbers); }
void toggle_wireframe(EditorDocument &d) { toggle(d.current().wireframe); }
void toggle_perspective(EditorDocument &d) { toggle(d.current().perspective); }
void toggle_tooltips(EditorDocument &d) { toggle(d.tooltips); }

void toggle_layout(EditorDocument &d)
{
    // The single layout draws view 3 alone, so the current view has to move there; otherwise
    // camera and view commands would go on changing a view that is not drawn. Going to four views
    // keeps the current one: leaving view 1 for the single layout and coming back ends in view 3,
    // not in view 1.
    if (d.four_views) {
        d.four_views = 0;
        d.current_view = &d.views[3];
    } else {
        d.four_views = 1;
    }
}

// The three modes share one field, so choosing one replaces the one before. Nothing is transformed
// here.
void rotate_mode(EditorDocument &d) { d.transform_mode = transform_rotate; }
void scale_mode(EditorDocument &d) { d.transform_mode = transform_scale; }
void translate_mode(EditorDocument &d) { d.transform_mode = transform_translate; }

// Every handler has the same signature and gets the document as its argument, so a row needs no
// state of its own and a new command is one function and one row.
struct CommandRow {
    int id;
    CommandHandler handler;
};

// Every EditorCommand: 10 to 25, 27 to 83 and 100 to 112.
const CommandRow command_table[] = {
    {10, leave_editor},
    {11, object_page},
    {12, toggle_coordinate_entry},
    {13, reset_cameras},
    {14, ask_move_amount},
    {15, key_help_page},
    {16, yaw_right_fast},
    {17, yaw_left_fast},
    {18, pitch_up_fast},
    {19, pitch_down_fast},
    {20, exit_program_asked},
    {21, new_document},
    {22, save_page},
    {23, load_page},
    {24, insert_page},
    {25, centre},
    {27, rename_object},
    {28, remove_unused},
    {29, add_polygon_from_list},
    {30, delete_listed_polygons},
    {31, all_or_no_polygons},
    {32, select_polygons_by_texture},
    {33, select_polygons_by_list},
    {34, select_corners_of_polygons},
    {35, give_polygon_new_corners},
    {36, assign_texture},
    {37, texture_coordinate_mode},
    {38, flip_listed_polygons},
    {39, turn_corner_order},
    {40, toggle_two_sided},
    {41, hide_listed_polygons},
    {42, show_listed_polygons},
    {43, show_every_polygon},
    {44, save_polygon_set},
    {45, restore_polygon_set},
    {46, toggle_show_origin},
    {47, ask_far_plane},
    {48, toggle_show_grid},
    {49, all_or_no_vertices},
    {50, select_vertices_by_list},
    {51, toggle_about_origin},
    {52, delete_listed_vertices},
    {53, duplicate_vertices},
    {54, negate_x},
    {55, negate_y},
    {56, negate_z},
    {57, save_vertex_set},
    {58, restore_vertex_set},
    {59, toggle_culling},
    {60, toggle_hook},
    {61, toggle_vertex_numbers},
    {62, toggle_wireframe},
    {63, toggle_perspective},
    {64, toggle_tooltips},
    {65, toggle_layout},
    {66, ask_orthographic_scale},
    {67, rotate_about_x},
    {68, rotate_about_y},
    {69, rotate_about_z},
    {70, rotate_mode},
    {71, scale_along_x},
    {72, scale_along_y},
    {73, scale_along_z},
    {74, scale_along_all},
    {75, scale_mode},
    {76, translate_along_x},
    {77, translate_along_y},
    {78, translate_along_z},
    {79, set_x},
    {80, set_y},
    {81, set_z},
    {82, translate_mode},
    {83, ask_line_spacing},
    {100, add_hardpoint},
    {101, delete_hardpoints},
    {102, choose_hardpoint},
    {103, lock_in},
    {104, write_hardpoints},
    {105, read_hardpoints},
    {106, type_hardpoint_position},
    {107, renumber_hardpoints},
    {108, relabel_chosen_hardpoint},
    {109, scale_hardpoints},
    {110, hierarchy_dialog},
    {111, ask_hardpoint_filter},
    {112, ask_hardpoint_axis_size},
};

// Rows are found by their id, not by position, since the ids have gaps: 25 finds a row, while 26
// and 84 give null. With a duplicated id the earlier row would win. The pointer leads into the
// constant table, so it stays valid for the whole run.
const CommandRow *command_row(int id)
{
    for (const CommandRow &row : command_table)
        if (row.id == id)
            return &row;
    return nullptr;
}

// Which shift states a key row accepts.
enum class ShiftRule { any, without_shift, with_shift };

// One binding. A key that does different things with and without Shift has two rows with opposite
// rules, as the digits do.
struct KeyRow {
    int scancodes[2];  // a second key that does the same, or 0
    ShiftRule shift;
    // The two actions that are not commands are negative and differ from -1, the answer for an
    // unbound key, so they cannot be mistaken for either.
    int action;        // an EditorCommand id, or key_action_screenshot / key_action_add_vertex
};

// Digits bind on the main row and the keypad alike; Shift + digit reaches
// the hardpoint commands.
const KeyRow key_table[] = {
    {{KEY_PRTSCR, 0}, ShiftRule::any, key_action_screenshot},
    {{KEY_F11, 0}, ShiftRule::any, 10},
    {{KEY_F10, 0}, ShiftRule::any, 11},
    {{KEY_Y, 0}, ShiftRule::any, 12},
    {{KEY_HOME, 0}, ShiftRule::any, 13},
    {{KEY_S, 0}, ShiftRule::any, 14},
    {{KEY_F5, 0}, ShiftRule::any, 15},
    {{KEY_F12, 0}, ShiftRule::any, 20},
    {{KEY_F1, 0}, ShiftRule::any, 21},
    {{KEY_F2, 0}, ShiftRule::any, 22},
    {{KEY_F3, 0}, ShiftRule::any, 23},
    {{KEY_F4, 0}, ShiftRule::any, 24},
    {{KEY_C, 0}, ShiftRule::any, 25},
    {{KEY_I, 0}, ShiftRule::any, 27},
    {{KEY_F6, 0}, ShiftRule::any, 28},
    {{KEY_P, 0}, ShiftRule::any, 29},
    {{KEY_D, 0}, ShiftRule::any, 30},
    {{KEY_1, KEY_1_PAD}, ShiftRule::without_shift, 31},
    {{KEY_2, KEY_2_PAD}, ShiftRule::without_shift, 32},
    {{KEY_3, KEY_3_PAD}, ShiftRule::without_shift, 33},
    {{KEY_4, KEY_4_PAD}, ShiftRule::without_shift, 34},
    {{KEY_V, 0}, ShiftRule::any, 35},
    {{KEY_K, 0}, ShiftRule::any, 36},
    {{KEY_L, 0}, ShiftRule::any, 37},
    {{KEY_F, 0}, ShiftRule::any, 38},
    {{KEY_U, 0}, ShiftRule::any, 39},
    {{KEY_X, 0}, ShiftRule::any, 40},
    {{KEY_B, 0}, ShiftRule::any, 41},
    {{KEY_N, 0}, ShiftRule::any, 42},
    {{KEY_M, 0}, ShiftRule::any, 43},
    {{KEY_5, KEY_5_PAD}, ShiftRule::without_shift, 44},
    {{KEY_6, KEY_6_PAD}, ShiftRule::without_shift, 45},
    {{KEY_7, KEY_7_PAD}, ShiftRule::without_shift, 49},
    {{KEY_8, KEY_8_PAD}, ShiftRule::without_shift, 50},
    {{KEY_END, 0}, ShiftRule::any, 51},
    {{KEY_DEL, KEY_DEL_PAD}, ShiftRule::any, 52},
    {{KEY_AT, KEY_QUOTE}, ShiftRule::any, 53},
    {{KEY_G, 0}, ShiftRule::any, 54},
    {{KEY_H, 0}, ShiftRule::any, 55},
    {{KEY_J, 0}, ShiftRule::any, 56},
    {{KEY_9, KEY_9_PAD}, ShiftRule::without_shift, 57},
    {{KEY_0, KEY_0_PAD}, ShiftRule::without_shift, 58},
    {{KEY_INSERT, 0}, ShiftRule::any, key_action_add_vertex},
    {{KEY_O, 0}, ShiftRule::any, 46},
    {{KEY_Q, 0}, ShiftRule::any, 47},
    {{KEY_W, 0}, ShiftRule::any, 48},
    {{KEY_E, 0}, ShiftRule::any, 59},
    {{KEY_R, 0}, ShiftRule::any, 60},
    {{KEY_BACKSLASH, KEY_BACKSLASH2}, ShiftRule::any, 61},
    {{KEY_SLASH, KEY_SLASH_PAD}, ShiftRule::any, 62},
    {{KEY_SPACE, 0}, ShiftRule::any, 63},
    {{KEY_OPENBRACE, 0}, ShiftRule::any, 64},
    {{KEY_CLOSEBRACE, 0}, ShiftRule::any, 65},
    {{KEY_COLON, 0}, ShiftRule::any, 66},
    {{KEY_TILDE, 0}, ShiftRule::any, 83},
    {{KEY_F7, 0}, ShiftRule::any, 70},
    {{KEY_F8, 0}, ShiftRule::any, 75},
    {{KEY_F9, 0}, ShiftRule::any, 82},
    {{KEY_1, KEY_1_PAD}, ShiftRule::with_shift, 100},
    {{KEY_2, KEY_2_PAD}, ShiftRule::with_shift, 101},
    {{KEY_3, KEY_3_PAD}, ShiftRule::with_shift, 102},
    {{KEY_4, KEY_4_PAD}, ShiftRule::with_shift, 106},
    {{KEY_5, KEY_5_PAD}, ShiftRule::with_shift, 103},
    {{KEY_6, KEY_6_PAD}, ShiftRule::with_shift, 104},
    {{KEY_7, KEY_7_PAD}, ShiftRule::with_shift, 105},
    {{KEY_8, KEY_8_PAD}, ShiftRule::with_shift, 107},
    {{KEY_9, KEY_9_PAD}, ShiftRule::with_shift, 108},
    {{KEY_0, KEY_0_PAD}, ShiftRule::with_shift, 109},
};

}  // namespace

bool editor_command_defined(int id) { return command_row(id) != nullptr; }

// Taken from the table's own size, so it follows when rows are added or removed.
int editor_key_row_count() { return static_cast<int>(sizeof key_table / sizeof key_table[0]); }

// The first row that accepts both the key and the shift state decides, so a row with
// ShiftRule::any hides later rows for the same key.
int editor_key_action(int scancode, int shifts)
{
    // Other modifiers in shifts are masked out: Ctrl or Alt held down does not change which row is
    // found.
    bool shift = (shifts & KB_SHIFT_FLAG) != 0;
    for (const KeyRow &row : key_table) {
        // Scancode 0 must be refused here, because 0 also fills the unused second slot: it would
        // match the first row and ask for a screenshot.
        if (scancode <= 0 || (row.scancodes[0] != scancode && row.scancodes[1] != scancode))
            continue;
        // A refused shift state moves on to the next row instead of ending the search. Shift + 1
        // passes over the row for command 31 this way and reaches the one for 100.
        if ((row.shift == ShiftRule::without_shift && shift) || (row.shift == ShiftRule::with_shift && !shift))
            continue;
        return row.action;
    }
    return -1;
}

void EditorDocument::run_command(int id)
{
    // An id without a row is ignored, so a caller need not check it first.
    const CommandRow *row = command_row(id);
    if (row)
        row->handler(*this);
}

// The id is left in editor_command, so a second call without a new choice would run the same
// command again.
void EditorDocument::run_menu_command() { run_command(editor_command); }

void EditorDocument::run_key_command(int scancode)
{
    // The shift state is read when the command runs and is not handed over with the scancode, so a
    // key request held for the next frame uses the shift state found then. An unbound key gives
    // -1, which fits none of the branches.
    int action = editor_key_action(scancode, input_key_shifts());
    if (action == key_action_screenshot)
        take_screenshot();
    else if (action == key_action_add_vertex)
        add_vertex_at_mouse();
    else if (action >= 0)
        run_command(action);
}

void EditorDocument::add_vertex_at_mouse()
{
    if (coordinate_entry) {
        // Three separate statements keep the questions in the order x, y, z; as arguments of one
        // call they could be evaluated in any order.
        float x = prompt_number("Enter x co-ordinate:");
        float y = prompt_number("Enter y co-ordinate:");
        float z = prompt_number("Enter z co-ordinate:");
        // The typed point replaces the mouse's world point itself, so both ways of entry share the
        // call below, and later readers of that field see the typed values until it is set again.
        mouse_world_point = Vector3(x, y, z);
    }
    int index = add_vertex(mouse_world_point.x, mouse_world_point.y, mouse_world_point.z);
    // A negative index means there is no new vertex to select.
    if (auto_select && index >= 0)
        select_vertex(index);
}
