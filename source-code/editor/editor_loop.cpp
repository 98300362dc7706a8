// The editor's frame loop: draw the views, act on last frame's request (a
// pull-down menu or a key command), present, map the mouse into the world,
// pick the view under the mouse, read keys and drags, pace the frame.
#include "editor/editor.h"

#include "core/engine.h"
#include "core/text.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "graphics/prompts.h"
#include "menus/menu.h"
#include "platform/input.h"
#include "platform/window_close.h"
#include "world/game.h"

#include <allegro.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Which of Shift, Ctrl and Alt a rule of handle_input asks for.
enum class Modifiers {
    any,
    none,             // neither Alt, Ctrl nor Shift
    no_alt_no_shift,  // Ctrl allowed
    shift_no_alt,
    // This and the next two test a single key and accept the others alongside it, so several rules
    // can fit one key press and their order in the table decides.
    shift,
    alt,
    ctrl,
};

// With Ctrl and Alt both down, alt and ctrl each match. An arrow key then orbits, because the
// orbit rule stands before the transform rule.
bool modifiers_match(Modifiers when, int shifts)
{
    bool shift = shifts & KB_SHIFT_FLAG, ctrl = shifts & KB_CTRL_FLAG, alt = shifts & KB_ALT_FLAG;
    switch (when) {
    case Modifiers::any: return true;
    case Modifiers::none: return !shift && !ctrl && !alt;
    case Modifiers::no_alt_no_shift: return !alt && !shift;
    case Modifiers::shift_no_alt: return shift && !alt;
    case Modifiers::shift: return shift;
    case Modifiers::alt: return alt;
    case Modifiers::ctrl: return ctrl;
    }
    return false;
}

using InputAction = void (*)(EditorDocument &document, int scancode, int argument);

Entity &camera_of(EditorDocument &document) { return document.current().camera; }

// The flag is tested at the bottom of the loop in run, so the current frame still finishes.
void leave(EditorDocument &, int, int) { leave_requested = 1; }
void move_right(EditorDocument &d, int, int n) { camera_of(d).move_along_right(n); }
void move_up(EditorDocument &d, int, int n) { camera_of(d).move_along_up(n); }
void move_front(EditorDocument &d, int, int n) { camera_of(d).move_along_front(n); }
void yaw_right(EditorDocument &d, int, int) { camera_of(d).yaw_right(); }
void yaw_left(EditorDocument &d, int, int) { camera_of(d).yaw_left(); }
void pitch_up(EditorDocument &d, int, int) { camera_of(d).pitch_up(); }
void pitch_down(EditorDocument &d, int, int) { camera_of(d).pitch_down(); }

// Without a current hardpoint the key does nothing, yet it counts as handled and does not become a
// key command. The other two turns follow the same rule.
void turn_hardpoint_about_up(EditorDocument &, int, int degrees)
{
    if (current_hardpoint)
        current_hardpoint->orientation.rotate_about_up(static_cast<float>(degrees));
}

void turn_hardpoint_about_right(EditorDocument &, int, int degrees)
{
    if (current_hardpoint)
        current_hardpoint->orientation.rotate_about_right(static_cast<float>(degrees));
}

void turn_hardpoint_about_front(EditorDocument &, int, int degrees)
{
    if (current_hardpoint)
        current_hardpoint->orientation.rotate_about_front(static_cast<float>(degrees));
}

// Runs at once, within handle_input, while a key without a rule waits for the next frame.
void command(EditorDocument &d, int, int id) { d.run_command(id); }
// With the mode at transform_none, Ctrl and an arrow move the selection instead of scaling or
// rotating it.
void end_transform(EditorDocument &d, int, int) { d.transform_mode = transform_none; }

void deeper(EditorDocument &d, int, int)
{
    float &depth = d.current().working_depth;
    depth += d.line_spacing;
    // Written as a negation so that a depth that is not a number also ends up at the limit.
    if (!(depth < far_plane))
        depth = far_plane;
}

// The depth stops at one line spacing and so cannot reach zero: with a spacing of 10, a depth of
// 15 falls to 5 and is put back to 10.
void shallower(EditorDocument &d, int, int)
{
    float &depth = d.current().working_depth;
    depth -= d.line_spacing;
    if (!(depth > d.line_spacing))
        depth = d.line_spacing;
}

void orbit(EditorDocument &d, int scancode, int) { d.orbit_camera(scancode); }

// The axis (0 x, 1 y, 2 z) and sign of an arrow key or A / Z.
bool key_axis(int scancode, int &axis, int &sign)
{
    switch (scancode) {
    case KEY_RIGHT: axis = 0, sign = 1; return true;
    case KEY_LEFT: axis = 0, sign = -1; return true;
    case KEY_UP: axis = 1, sign = 1; return true;
    case KEY_DOWN: axis = 1, sign = -1; return true;
    case KEY_A: axis = 2, sign = 1; return true;
    case KEY_Z: axis = 2, sign = -1; return true;
    default: return false;
    }
}

// Returns a reference, so callers can assign through it. An axis other than 0 or 1 gives z.
float &component(float &x, float &y, float &z, int axis) { return axis == 0 ? x : axis == 1 ? y : z; }

void move_hardpoint(EditorDocument &d, int scancode, int)
{
    // Both are set only when key_axis returns true, so they must not be read before that test.
    int axis, sign;
    if (!current_hardpoint || !key_axis(scancode, axis, sign))
        return;
    Hardpoint &point = *current_hardpoint;
    component(point.x, point.y, point.z, axis) += sign * d.move_amount;
}

void transform(EditorDocument &d, int scancode, int) { d.transform_selection(scancode); }

struct InputRule {
    // Unused places are zero by initialisation. A rule with six keys has no closing 0, which is
    // why rule_for also stops at the sixth.
    int keys[6];  // ended by 0
    Modifiers when;
    InputAction action;
    int argument;
};

// The rules of handle_input in the order they are tried; the first that
// matches the key and the shift state runs. Any other key becomes a key
// command for the next frame.
const InputRule input_rules[] = {
    {{KEY_ESC}, Modifiers::any, leave, 0},
    {{KEY_RIGHT}, Modifiers::none, move_right, 1},
    {{KEY_LEFT}, Modifiers::none, move_right, -1},
    {{KEY_UP}, Modifiers::none, move_up, 1},
    {{KEY_DOWN}, Modifiers::none, move_up, -1},
    {{KEY_A}, Modifiers::none, move_front, 1},
    {{KEY_Z}, Modifiers::none, move_front, -1},
    {{KEY_STOP}, Modifiers::no_alt_no_shift, yaw_right, 0},
    {{KEY_COMMA}, Modifiers::no_alt_no_shift, yaw_left, 0},
    {{KEY_PGUP}, Modifiers::no_alt_no_shift, pitch_up, 0},
    {{KEY_PGDN}, Modifiers::no_alt_no_shift, pitch_down, 0},
    {{KEY_STOP}, Modifiers::shift_no_alt, turn_hardpoint_about_up, 22},
    {{KEY_COMMA}, Modifiers::shift_no_alt, turn_hardpoint_about_up, -22},
    {{KEY_PGUP}, Modifiers::shift_no_alt, turn_hardpoint_about_right, 22},
    {{KEY_PGDN}, Modifiers::shift_no_alt, turn_hardpoint_about_right, -22},
    {{KEY_OPENBRACE}, Modifiers::shift, turn_hardpoint_about_front, 22},
    {{KEY_CLOSEBRACE}, Modifiers::shift, turn_hardpoint_about_front, -22},
    {{KEY_STOP}, Modifiers::alt, command, 16},
    {{KEY_COMMA}, Modifiers::alt, command, 17},
    {{KEY_PGUP}, Modifiers::alt, command, 18},
    {{KEY_PGDN}, Modifiers::alt, command, 19},
    {{KEY_ENTER, KEY_ENTER_PAD}, Modifiers::any, end_transform, 0},
    {{KEY_EQUALS, KEY_PLUS_PAD}, Modifiers::any, deeper, 0},
    {{KEY_MINUS, KEY_MINUS_PAD}, Modifiers::any, shallower, 0},
    {{KEY_RIGHT, KEY_LEFT, KEY_UP, KEY_DOWN}, Modifiers::alt, orbit, 0},
    {{KEY_RIGHT, KEY_LEFT, KEY_UP, KEY_DOWN, KEY_A, KEY_Z}, Modifiers::shift, move_hardpoint, 0},
    {{KEY_RIGHT, KEY_LEFT, KEY_UP, KEY_DOWN, KEY_A, KEY_Z}, Modifiers::ctrl, transform, 0},
};

// Key and modifiers must both fit, so one key can lead to several actions: the full stop yaws when
// plain, turns the hardpoint with Shift and runs command 16 with Alt.
const InputRule *rule_for(int scancode, int shifts)
{
    for (const InputRule &rule : input_rules)
        for (int k = 0; k < 6 && rule.keys[k]; k++)
            if (rule.keys[k] == scancode && modifiers_match(rule.when, shifts))
                return &rule;
    return nullptr;
}

// The order of the operands sets the direction: up (0, 1, 0) with front (0, 0, 1) gives right (1,
// 0, 0), and swapping them would mirror the view.
Vector3 cross(const Vector3 &a, const Vector3 &b)
{
    return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The square root of d² - a²: d is the length of a vector with a as one of
// its components, so the difference is never below zero.
float remaining_length(float d, float a) { return std::sqrt(d * d - a * a); }

}  // namespace

// Moves the position one step around the origin, about y for Right and Left or about x for Up and
// Down, and rebuilds the orientation to face the origin. The distance is kept. Other keys change
// nothing.
void orbit_position(Vector3 &position, Orientation &orientation, int scancode)
{
    bool sideways = scancode == KEY_RIGHT || scancode == KEY_LEFT;
    if (!sideways && scancode != KEY_UP && scancode != KEY_DOWN)
        return;
    Vector3 &p = position;
    // Measured before a component is dropped, since the steps below restore this distance.
    float d = p.length();
    // Onto the orbit's plane at the same distance: y = 0 turning sideways,
    // x = 0 turning up and down; the other component keeps its side.
    float &dropped = sideways ? p.y : p.x, &kept = sideways ? p.x : p.z, &solved = sideways ? p.z : p.y;
    // From (3, 4, -12) the distance is 13. Turning sideways sets y to 0, keeps x at 3 and solves z
    // as the root of 169 - 9, about 12.65, made negative again because z was negative.
    dropped = 0;
    // The sign has to be read before the root overwrites it, as a root is never negative.
    bool negative = solved < 0;
    solved = remaining_length(d, kept);
    if (negative)
        solved = -solved;
    // Takes out the rounding error of the root, so that repeated orbits do not drift in or out. At
    // the origin the length is 0 and the division is skipped.
    float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    if (length != 0)
        p.x *= d / length, p.y *= d / length, p.z *= d / length;

    // Allegro divides the circle into 256 units, so 8 is a step of 11.25 degrees.
    MATRIX_f rotation;
    if (sideways)
        get_y_rotate_matrix_f(&rotation, scancode == KEY_RIGHT ? 8 : -8);
    else
        get_x_rotate_matrix_f(&rotation, scancode == KEY_UP ? 8 : -8);
    apply_matrix_f(&rotation, p.x, p.y, p.z, &p.x, &p.y, &p.z);

    // Facing the origin; the 1 under the root is part of the rule.
    if (sideways) {
        orientation.up = Vector3(0, 1, 0);
        // The added 1 keeps the divisor at 1 or more, even at the origin, and leaves front
        // slightly shorter than one: about 0.995 at a distance of 10.
        float u = std::sqrt(p.x * p.x + p.z * p.z + 1);
        orientation.front = Vector3(-p.x / u, 0, -p.z / u);
        orientation.right = cross(orientation.up, orientation.front);
    } else {
        orientation.right = Vector3(1, 0, 0);
        float u = std::sqrt(p.y * p.y + p.z * p.z + 1);
        orientation.front = Vector3(0, -p.y / u, -p.z / u);
        // The second operand is front reversed, which makes the product point up: from (0, 0, -10)
        // it is about (0, 0.995, 0). Once z is positive, up points down the y axis, so the view
        // passes over the pole without flipping.
        orientation.up = cross(orientation.right, Vector3(0, p.y / u, p.z / u));
    }
    orientation.to_matrix();
}

void EditorDocument::orbit_camera(int scancode)
{
    Entity &camera = current().camera;
    orbit_position(camera.position, camera.orientation, scancode);
}

// Applies one step to each selected vertex along or about the key's axis: a scaling or rotation
// around the selection's centroid, or a plain move in any other mode.
void EditorDocument::transform_selection(int scancode)
{
    int axis, sign;
    if (!key_axis(scancode, axis, sign))
        return;
    // Taken once before the loop, so that all vertices use the same centre while they are being
    // changed.
    if (transform_mode == transform_scale || transform_mode == transform_rotate)
        selection_centroid();
    // The two factors are reciprocal, so the opposite key undoes a step apart from rounding. With
    // the centroid at 10, a vertex at 14 goes to 16 and then back to 14.
    float factor = sign > 0 ? 1.5f : 0.6666667f;
    float angle = sign > 0 ? 9.0f : -9.0f;
    for (int i = 0; i < max_object_vertices && vertices[i]; i++) {
        Vertex3D &v = *vertices[i];
        // A selection order of -1 marks a vertex that is not selected.
        if (v.selection_order == -1)
            continue;
        if (transform_mode == transform_scale) {
            component(v.x, v.y, v.z, axis) =
                (component(v.x, v.y, v.z, axis) - component(centroid.x, centroid.y, centroid.z, axis)) * factor +
                component(centroid.x, centroid.y, centroid.z, axis);
        } else if (transform_mode == transform_rotate) {
            // The rotation works around the origin, so the vertex is taken relative to the
            // centroid and put back afterwards.
            float x = v.x - centroid.x, y = v.y - centroid.y, z = v.z - centroid.z;
            // Up and Down turn about x, Right and Left about y, A and Z about z.
            int about = axis == 1 ? 0 : axis == 0 ? 1 : 2;
            rotate_point(x, y, z, about == 0 ? angle : 0, about == 1 ? angle : 0, about == 2 ? angle : 0);
            v.x = x + centroid.x, v.y = y + centroid.y, v.z = z + centroid.z;
        } else {
            component(v.x, v.y, v.z, axis) += sign * move_amount;
        }
    }
}

void EditorDocument::mouse_to_world()
{
    // The point the current view draws under the pointer at its working
    // depth: measured from the centre of the rectangle the view is drawn in
    // (below the menu bar, a quadrant's own in four views), with that view's
    // own projection.
    ViewPlace p = view_place(static_cast<int>(current_view - views));
    EditorViewport &view = current();
    float dx = static_cast<float>(input_mouse_x() - (p.x + p.w / 2));
    float dy = static_cast<float>(input_mouse_y() - (p.y + p.h / 2));
    float x = 0, y = 0, z = view.working_depth;
    if (view.perspective) {
        // Similar triangles turn pixels into units at the working depth: with a factor of 400 and
        // a depth of 100, 200 pixels from the centre are 50 units. y is negated because screen
        // rows count downwards.
        float factor = perspective_factor(static_cast<float>(p.h));
        x = dx * z / factor;
        y = -dy * z / factor;
    } else if (view.orthographic_scale != 0) {
        // Without perspective the depth does not affect x and y. A scale of 0 leaves both at the
        // centre of the view.
        x = dx / view.orthographic_scale;
        y = -dy / view.orthographic_scale;
    }
    // The point is still relative to the camera: it is turned into world directions first, and the
    // camera's position is added after that.
    view.camera.orientation.to_matrix().transform_xyz(x, y, z);
    mouse_world_point = Vector3(x + view.camera.position.x, y + view.camera.position.y, z + view.camera.position.z);
}

// Reduces keyboard and mouse to at most one scancode per frame and runs its rule. A left drag
// replaces a key read in the same frame, while the right button moves the camera separately.
void EditorDocument::handle_input(int buttons)
{
    int scancode = -1;
    if (input_keypressed()) {
        // Allegro keeps the scancode in the high byte. The rest of the buffer is dropped, so held
        // keys do not queue up and run on after release.
        scancode = input_readkey() >> 8;
        input_clear_keybuf();
    }
    int shifts = input_key_shifts();

    int mx = input_mouse_x(), my = input_mouse_y();
    int dx = mx - previous_mouse_x, dy = my - previous_mouse_y;
    // Both the last and the present position must lie in the menu bar. A drag that comes up from
    // below is sent to the screen's centre instead of opening a menu.
    if (my < 20 && previous_mouse_y < 20 && buttons) {
        editor_key_request = 0;
    } else {
        if (buttons) {
            int w = screen_width(), h = screen_height();
            // Near an edge the pointer jumps to the centre so a drag can go on without end. The
            // distances were taken before the jump and still hold.
            if (mx >= w - 1 || my >= h - 1 || mx < 1 || my < 25)
                input_position_mouse(w / 2, h / 2);
            if (buttons & 1) {
                // The larger movement picks the arrow, and a tie counts as vertical. The distance
                // does not matter: each frame of dragging is one orbit step.
                if (std::abs(dx) > std::abs(dy))
                    scancode = dx < 0 ? KEY_LEFT : KEY_RIGHT;
                else if (dy != 0)
                    scancode = dy < 0 ? KEY_UP : KEY_DOWN;
                // The drag acts as Alt + arrow: an orbit.
                shifts |= KB_ALT_FLAG;
            }
            if (buttons & 2) {
                // Dragging up moves forward. The result is cut to whole steps: 50 pixels up at
                // 0.04 seconds and a move amount of 125 give 2.5, hence 2.
                int steps = static_cast<int>(-dy / 100.0f * frame_time * move_amount);
                current().camera.move_along_front(steps);
            }
        }
        // Read again because the pointer may have been moved to the centre, and that jump must not
        // count as a drag in the next frame.
        previous_mouse_x = input_mouse_x();
        previous_mouse_y = input_mouse_y();
    }

    if (scancode == -1)
        return;
    if (const InputRule *rule = rule_for(scancode, shifts))
        rule->action(*this, scancode, rule->argument);
    else
        editor_key_request = scancode + 9;
}

// The first boundary to the right of x wins, measured in the current font. If each character is 8
// pixels wide, "General  " ends at 72 + 10, so x = 81 opens the first menu and x = 82 the second.
const char *pulldown_for_x(int x)
{
    struct Boundary {
        const char *text;  // blanks as they are: each boundary falls in a gap of the bar
        const char *menu;
    };
    static const Boundary boundaries[] = {
        {"General  ", "pulldown_general"},
        {"General   Object  ", "pulldown_object"},
        {"General   Object   Vertices ", "pulldown_select"},
        {"General   Object   Vertices   Visual  ", "pulldown_visual"},
        {"General   Object   Vertices   Visual  Polygons   ", "pulldown_polygon"},
    };
    for (const Boundary &b : boundaries)
        if (x < text_length(font, b.text) + 10)
            return b.menu;
    return "pulldown_hardpoints";
}

void EditorDocument::open_pulldown()
{
    // Runs in the frame after the click, so the menu follows where the pointer is by then.
    int x = input_mouse_x(), y = input_mouse_y();
    open_menu(pulldown_for_x(x), x, y);
}

void EditorDocument::run()
{
    if (screen_width() != game_width)
        set_display_mode(game_width, game_height);
    // Leftovers from an earlier run would end the loop at once or start a command in its first
    // frame.
    leave_requested = 0;
    editor_key_request = -1;
    clear_frame();
    input_position_mouse(0, 0);
    // Matches the pointer position set just above, so the first frame does not see a drag.
    previous_mouse_x = previous_mouse_y = 0;
    input_loop_begin();
    trace("Editor loop started\n");

    do {
        frame_ms_counter = 0;
        draw_grid();
        draw_views();
        draw_overlay();
        // Handled after drawing and before presenting, so a menu or command finds the finished
        // views in the frame.
        if (editor_key_request != -1) {
            int request = editor_key_request;
            if (request == 0)
                open_pulldown();
            if (request >= 9)
                run_key_command(request - 9);
            // Cleared once the command has returned, which also drops a request made while it ran.
            editor_key_request = -1;
        }
        present_frame();

        current().camera.speed = move_amount;
        mouse_to_world();
        int buttons = input_mouse_b();
        // The view changes only while no button is down, so a drag stays with the view it began
        // in. Right adds 1 and below adds 2. On the exact centre lines, where drags also put the
        // pointer, the view stays as it was.
        if (four_views && !buttons) {
            int x = input_mouse_x(), y = input_mouse_y(), w = screen_width() / 2, h = screen_height() / 2;
            if (x != w && y != h)
                current_view = &views[(x > w ? 1 : 0) + (y > h ? 2 : 0)];
        }
        handle_input(buttons);
        clear_frame();

        // The rest of the target time is slept away: a target of 0.05 seconds with 20 milliseconds
        // used leaves 30.
        int wait = static_cast<int>(target_frame_time * 1000 - frame_ms_counter.load());
        if (wait > 0)
            rest(static_cast<unsigned int>(wait));
        // Read after the sleep, so the frame time includes it. The next frame's right drag is
        // scaled by this value.
        int32_t measured = frame_ms_counter.load();
        frame_time = measured / 1000.0f;
        // A frame shorter than the timer's tick keeps the last rate.
        if (measured > 0)
            frames_per_second = 1.0f / frame_time;

        end_if_window_closed();
        if (input_frame_done())
            leave_requested = 1;
    } while (!leave_requested);

    trace("Editor loop ended\n");
    if (screen_width() != 800)
        set_display_mode(800, 600);
}

// Only the exact lower-case word goes on; any other answer returns with nothing changed.
void confirm_exit_program()
{
    char answer[64];
    copy_text(answer, prompt_box("Type 'yes' if you are sure you want to exit"), sizeof answer);
    if (std::strcmp(answer, "yes") != 0)
        return;
    if (editor_sector) {
        // The sector leaves the world's list before it goes, so the shutdown
        // that follows does not free it again.
        int n = sector_list.count();
        for (int i = 0; i < n; i++)
            if (sector_list.slots[i] == editor_sector) {
                // The last entry fills the gap, so the list stays without holes but loses its
                // order. If the sector is itself the last, it is simply cleared.
                sector_list.slots[i] = sector_list.slots[n - 1];
                sector_list.slots[n - 1] = nullptr;
                break;
            }
        delete editor_sector;  // its entity deletes the document
        // Both pointers are cleared because the editor's entry points test editor_document before
        // they use it.
        editor_sector = nullptr;
        editor_document = nullptr;
    }
    quiet_end();
}
