// Typed transformations of the listed vertices about their centroid (or the
// origin), the polygons' textures and texture co-ordinates, and the prompts
// for the editor's own settings: move speed, far plane, line spacing,
// orthographic scale and the object's name.
#include "editor/editor.h"
#include "editor/editor_commands.h"

#include "core/catalogue.h"
#include "core/engine.h"
#include "core/text.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "graphics/pointer.h"
#include "graphics/prompts.h"
#include "menus/menu.h"
#include "objects/texture.h"
#include "objects/texture_files.h"
#include "platform/input.h"
#include "platform/window_close.h"

#include <allegro.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// Defaults for the settings prompts below are looked up in the catalogue when needed, instead of
// being fixed in the code.
float tech_float(const char *key) { return cat_float("text", "tech", key); }

// Uses the list as it stands and does not make one. Callers must call require_selected_vertices
// first, which lets them work out the centroid from the same list in between.
template <typename Each> void each_listed_vertex(EditorDocument &d, Each each)
{
    each_listed(d.selection_list, d.vertices, each);
}

void rotate_listed(EditorDocument &d, int axis)
{
    d.require_selected_vertices();
    // Must follow the line above, since the centroid is that of the listed vertices.
    d.list_centroid();
    float angle = prompt_number("What would you like the rotation angle to be?");
    const Vector3 c = d.centroid;
    each_listed_vertex(d, [&](Vertex3D &v) {
        // The vertex is taken relative to the centroid, turned, and moved back, so the group spins
        // in place instead of swinging around the origin. Only the chosen axis gets an angle; the
        // other two get 0.
        float x = v.x - c.x, y = v.y - c.y, z = v.z - c.z;
        rotate_point(x, y, z, axis == 0 ? angle : 0, axis == 1 ? angle : 0, axis == 2 ? angle : 0);
        v.x = x + c.x, v.y = y + c.y, v.z = z + c.z;
    });
}

void scale_listed(EditorDocument &d, bool x_axis, bool y_axis, bool z_axis)
{
    float f = prompt_number("What would you like the scale factor to be?");
    d.require_selected_vertices();
    d.list_centroid();
    const Vector3 c = d.centroid;
    // An axis that is not scaled gets the factor 1. With the centroid at x = 10 and a factor of 2,
    // a vertex at 14 goes to (14 - 10) * 2 + 10 = 18. A factor of 0 brings the listed vertices to
    // the centroid on that axis, and a negative one mirrors them about it.
    float fx = x_axis ? f : 1, fy = y_axis ? f : 1, fz = z_axis ? f : 1;
    each_listed_vertex(d, [&](Vertex3D &v) {
        v.x = (v.x - c.x) * fx + c.x;
        v.y = (v.y - c.y) * fy + c.y;
        v.z = (v.z - c.z) * fz + c.z;
    });
}

void translate_listed(EditorDocument &d, int axis)
{
    float a = prompt_number("What would you like the translate amount to be?");
    d.require_selected_vertices();
    // The conditional yields the co-ordinate itself, not a copy, so the addition changes the
    // vertex.
    each_listed_vertex(d, [&](Vertex3D &v) { (axis == 0 ? v.x : axis == 1 ? v.y : v.z) += a; });
}

void set_listed(EditorDocument &d, int axis)
{
    d.require_selected_vertices();
    float a = prompt_number("What would you like to move them to?");
    // Each listed vertex gets the same value, which flattens the group onto one plane across the
    // axis.
    each_listed_vertex(d, [&](Vertex3D &v) { (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = a; });
}

// Text on a black ground, as the library's text mode draws it.
void text_on_black(int x, int y, int colour, const std::string &text)
{
    // The box is measured with the same font that draws the text, so it fits whatever string is
    // given.
    fill_rect(x, y, x + text_length(font, text.c_str()), y + text_height(font), make_colour(0, 0, 0, 255));
    // The text is passed as an argument to "%s", so a percent sign in it is printed and not read
    // as a format.
    draw_text(back_buffer, font, x, y, colour, "%s", text.c_str());
}

// The polygon texture co-ordinate mode works on: the one selected, or the
// one asked for; -1 after "Out of range".
int texture_mode_polygon(EditorDocument &d)
{
    int chosen = d.only_selected_polygon();
    if (chosen < 0)
        chosen = prompt_whole("Which polygon would you like to work on?");
    // The range is tested before the table is read, so an absurd answer cannot index outside it.
    // The test also catches a negative answer to the question.
    if (chosen < 0 || chosen >= max_object_polygons || !d.polygons[chosen]) {
        prompt_number("Out of range");
        return -1;
    }
    return chosen;
}

}  // namespace

// The axis numbers passed by these commands are 0 for x, 1 for y and 2 for z.
void rotate_about_x(EditorDocument &d) { rotate_listed(d, 0); }
void rotate_about_y(EditorDocument &d) { rotate_listed(d, 1); }
void rotate_about_z(EditorDocument &d) { rotate_listed(d, 2); }
void scale_along_x(EditorDocument &d) { scale_listed(d, true, false, false); }
void scale_along_y(EditorDocument &d) { scale_listed(d, false, true, false); }
void scale_along_z(EditorDocument &d) { scale_listed(d, false, false, true); }
void scale_along_all(EditorDocument &d) { scale_listed(d, true, true, true); }
void translate_along_x(EditorDocument &d) { translate_listed(d, 0); }
void translate_along_y(EditorDocument &d) { translate_listed(d, 1); }
void translate_along_z(EditorDocument &d) { translate_listed(d, 2); }
void set_x(EditorDocument &d) { set_listed(d, 0); }
void set_y(EditorDocument &d) { set_listed(d, 1); }
void set_z(EditorDocument &d) { set_listed(d, 2); }

void assign_texture(EditorDocument &d)
{
    d.require_selected_polygons();
    // An empty list ends the command before the user is asked to choose a texture.
    if (d.selection_list.count == 0)
        return;
    std::string name;
    if (prompt_whole("Import a texture (1) or Select from databank (0)?") != 0) {
        std::string file = prompt_box("Texture filename?");
        name = resolve_texture_file(file.c_str(), d.get_file_name(), false);
        // The name "default" is how a failed lookup shows itself here, so it stops the import with
        // the polygons unchanged.
        if (name == "default") {
            prompt_number("Not found");
            return;
        }
    } else {
        // The browser's rows name the registered textures; a click on one
        // makes it the menu's text.
        Menu *browser = new Menu;
        copy_text(browser->text, "default", sizeof browser->text);
        browser->enter("tbrowse", 0, 0, true);
        // The name is copied into the string before the menu that owns the text is deleted.
        name = browser->text;
        delete browser;
        if (name.empty())
            return;
    }
    // Looked up once, so all the listed polygons point to the same texture object.
    Texture *texture = get_texture(name.c_str());
    const SelectionList &list = d.selection_list;
    for (int i = 0; i < list.count; i++)
        d.polygons[list.entries[i]]->texture = texture;
}

// Redraws, waits for a key or a click, applies a digit key to the corner of that number, and
// starts again until a mouse button is pressed. Changes go straight into the polygon, so there is
// no way to leave without keeping them.
void texture_coordinate_mode(EditorDocument &d)
{
    int chosen = texture_mode_polygon(d);
    if (chosen < 0)
        return;
    Polygon3D &polygon = *d.polygons[chosen];
    int w = screen_width() - 40, h = screen_height() - 40;
    int purple = make_colour(128, 0, 128, 255);
    present_frame_keep();
    begin_2d();
    clear_to_colour(back_buffer, purple);
    end_2d();

    while (true) {
        begin_2d();
        // A texture without a loaded picture leaves the purple ground.
        BITMAP *frame = polygon.texture ? polygon.texture->frames[0] : nullptr;
        if (frame)
            stretch_blit_to_back_buffer(frame, 0, 0, frame->w, frame->h, 20, 20, w, h);
        else
            clear_to_colour(back_buffer, purple);
        text_on_black(5, 30, make_colour(0, 255, 0, 255),
                      "Texture co-ord mode.. Use mouse and number-keys to set positions; click to exit");
        for (int c = 0; c < max_polygon_corners && polygon.corners[c]; c++) {
            // The reverse of the division made when a digit is pressed: with w at 600, a pointer
            // at x = 300 stores u = 0.5, and the marker is drawn back at 300.
            int x = static_cast<int>(w * polygon.u[c]), y = static_cast<int>(h * polygon.v[c]);
            fill_circle(back_buffer, x, y, 12, make_colour(0, 0, 0, 255));
            text_on_black(x - 5, y - 5, make_colour(255, 255, 255, 255), std::to_string(c));
        }
        end_2d();
        present_frame_keep();
        reset_mouse_pointer();

        int buttons = 0;
        // The picture is not redrawn while waiting; only the pointer is. The window check has to
        // be inside this loop, or closing the window would go unnoticed until the next key or
        // click, and the short sleep keeps the wait from using a whole processor core.
        while (!input_keypressed()) {
            buttons = input_mouse_b();
            if (buttons)
                break;
            draw_mouse_pointer();
            end_if_window_closed();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (input_keypressed()) {
            // The main row's digits are scancodes 27 to 36, the keypad's 37 to 46.
            int scancode = input_readkey() >> 8;
            // Scancode 30 gives 3 directly. Keypad scancode 40 gives 13 first, which is over 9, so
            // the second subtraction turns it into 3 as well. Other keys end up outside 0 to 9 and
            // are ignored.
            int k = scancode - 27;
            if (k > 9)
                k = scancode - 37;
            if (k >= 0 && k <= 9) {
                // The cast makes this a floating-point division, so the fraction is kept.
                polygon.u[k] = input_mouse_x() / static_cast<float>(w);
                polygon.v[k] = input_mouse_y() / static_cast<float>(h);
            }
        }
        if (buttons)
            break;
    }
}

void flip_listed_polygons(EditorDocument &d)
{
    d.require_selected_polygons();
    const SelectionList &list = d.selection_list;
    // flip() runs once for each list entry.
    for (int i = 0; i < list.count; i++)
        d.polygons[list.entries[i]]->flip();
}

void ask_move_amount(EditorDocument &d)
{
    float answer = prompt_number(concat_int("What would you like the move speed to be? (enter for default, currently ",
                                            whole_number(d.move_amount), ")"));
    // A positive answer is taken, zero restores the default, and a negative one leaves the speed
    // as it was.
    if (answer > 0)
        d.move_amount = answer;
    else if (answer == 0)
        d.move_amount = tech_float("editor_moveamount");
}

void rename_object(EditorDocument &d)
{
    // A null name is replaced by empty text, because adding a null pointer to a std::string is
    // undefined behaviour.
    std::string label = std::string("Enter new identifier (currently ") + (d.get_name() ? d.get_name() : "") + ")";
    std::string answer = prompt_box(label.c_str());
    // An empty answer keeps the current name.
    if (!answer.empty())
        d.set_name(answer.c_str());
}

void ask_far_plane(EditorDocument &d)
{
    (void)d;
    float answer =
        prompt_number(concat_float("Where would you like the farplane to be? (-1 for default, currently:", far_plane, ")"));
    // Zero is accepted as a distance here; only a negative answer restores the default. The value
    // is a global, not part of the document.
    if (answer >= 0)
        far_plane = answer;
    else
        far_plane = tech_float("editor_farplane");
}

void ask_line_spacing(EditorDocument &d)
{
    float answer = prompt_number("What would you like the line spacing to be? (enter for default)");
    // Zero and negative answers both give the default, so the spacing is not set to either by the
    // user's answer.
    d.line_spacing = answer > 0 ? answer : tech_float("editor_line_spacing");
}

void ask_orthographic_scale(EditorDocument &d)
{
    // Only the current viewport's scale is shown and changed; the other viewports keep theirs. As
    // with the far plane, zero is taken as given and a negative answer restores the default.
    EditorViewport &view = d.current();
    float answer = prompt_number(concat_float(
        "Where would you like the othographic scaling constant to be? (-1 for default, currently:",
        view.orthographic_scale, ")"));
    if (answer >= 0)
        view.orthographic_scale = answer;
    else
        view.orthographic_scale = tech_float("editor_orthconstant");
}
