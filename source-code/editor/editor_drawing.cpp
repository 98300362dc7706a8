// The editor's frame: the screen grid, the views drawn through the sector
// renderer with their numbered vertex labels, and the overlay of texts,
// dividers, the mouse circle, the origin marker and the hardpoint labels.
#include "editor/editor.h"

#include "core/engine.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "objects/texture.h"
#include "platform/input.h"

#include <allegro.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Builds a frame in three passes over the same back buffer. draw_grid() clears the image, so it
// has to run first; draw_views() then renders the sector once for each visible view, and
// draw_overlay() puts texts and labels on top. view_place() supplies the screen rectangles to all
// three, so the grid, the 3D picture and the labels agree on where a view lies. For the overlay,
// world points are turned into camera space and then projected by view_point(), whose results are
// relative to the view's corner, so the caller adds the offset.
int colour(int r, int g, int b) { return make_colour(r, g, b, 255); }

// A screen co-ordinate as an integer, kept where the library's drawing can
// take it whatever the settings made of the float.
int to_pixel(float value)
{
    // Written as a negated test so that NaN, which fails any comparison, also ends up at the lower
    // limit.
    if (!(value > -1e6f))
        return -1000000;
    if (!(value < 1e6f))
        return 1000000;
    return static_cast<int>(value);
}

// The result's z is the depth along front, negative behind the camera. From (-1000, 0, 0) with
// front along x, the point (0, 5, 0) comes out with y = 5 and z = 1000.
Vector3 into_camera(const Entity &camera, const Vector3 &world)
{
    Vector3 d(world.x - camera.position.x, world.y - camera.position.y, world.z - camera.position.z);
    const Orientation &o = camera.orientation;
    return Vector3(d.x * o.right.x + d.y * o.right.y + d.z * o.right.z, d.x * o.up.x + d.y * o.up.y + d.z * o.up.z,
                   d.x * o.front.x + d.y * o.front.y + d.z * o.front.z);
}

// A camera-space point on a view, measured from the view's quadrant corner:
// where the view's own projection draws it.
void view_point(const EditorDocument &document, int v, const Vector3 &c, float &sx, float &sy)
{
    ViewPlace p = document.view_place(v);
    const EditorViewport &view = document.views[v];
    // The centre is that of the drawing area, which may start below the menu row. A single view on
    // an 800 x 600 screen is 580 high from row 20, so its centre is (400, 310).
    float cx = static_cast<float>(p.x - p.offset_x + p.w / 2), cy = static_cast<float>(p.y - p.offset_y + p.h / 2);
    if (view.perspective) {
        // Half the height over the tangent of 25 degrees gives a vertical field of 50 degrees. For
        // a height of 580 the factor is about 622, so x = 10 at depth 100 lands about 62 pixels
        // right of the centre.
        float factor = (static_cast<float>(p.h) / 2) / tan_deg(25);
        // Avoids a division by zero. A negative depth passes through and mirrors the point, so a
        // caller that wants points in front tests the depth itself.
        float z = c.z == 0 ? 0.1f : c.z;
        sx = factor * c.x / z + cx;
        sy = -c.y * factor / z + cy;
    } else {
        sx = c.x * view.orthographic_scale + cx;
        sy = -c.y * view.orthographic_scale + cy;
    }
}

// An empty wanted text matches any text.
bool contains_ignoring_case(const char *text, const char *wanted)
{
    size_t n = std::strlen(text), m = std::strlen(wanted);
    // Adding m to i, instead of taking it from n, avoids unsigned wrap-around when the wanted text
    // is the longer one.
    for (size_t i = 0; i + m <= n; i++) {
        size_t j = 0;
        // The casts are needed because tolower() is undefined for negative char values.
        while (j < m && std::tolower(static_cast<unsigned char>(text[i + j])) ==
                            std::tolower(static_cast<unsigned char>(wanted[j])))
            j++;
        if (j == m)
            return true;
    }
    return false;
}

bool same_ignoring_case(const char *a, const char *b)
{
    for (; *a && *b; a++, b++)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    // At least one text has ended here, so this holds when both have, and "sod" does not equal
    // "so".
    return *a == *b;
}

// The 32 x 32 picture of one vertex label: a disc and the vertex's number.
BITMAP *label_picture(int number, bool selected)
{
    // The caller takes ownership of the bitmap, and gets null when it cannot be made.
    BITMAP *picture = create_bitmap_ex(32, 32, 32);
    if (!picture)
        return nullptr;
    clear_to_transparent(picture);
    fill_circle(picture, 16, 16, 16, selected ? colour(250, 120, 0) : colour(150, 90, 15));
    draw_text_centred(picture, font, 16, 16, colour(255, 255, 255), "%d", number);
    return picture;
}

void draw_label_box(int x, int y, int hw, int th, int outer, int inner)
{
    fill_rect(x - hw - 2, y - th - 2, x + hw + 2, y + th + 2, outer);
    fill_rect(x - hw, y - th, x + hw, y + th, inner);
}

}  // namespace

// Gives two rectangles: the area the 3D picture is drawn in, and the full quadrant with its
// corner. They differ where the 20 rows at the top are left to the menu. On 1024 x 768 with four
// views, view 1 draws in 512 x 364 from (512, 20), in a quadrant of 512 x 384 from (512, 0).
ViewPlace EditorDocument::view_place(int view) const
{
    int w = screen_width(), h = screen_height();
    // With a single view the index does not matter: whichever view is asked for gets the whole
    // screen.
    if (!four_views)
        return {0, 20, w, h - 20, 0, 0, w, h};
    int hw = w / 2, hh = h / 2;
    switch (view) {
    case 0: return {0, 20, hw, hh - 20, 0, 0, hw, hh};
    case 1: return {hw, 20, hw, hh - 20, hw, 0, hw, hh};
    case 2: return {0, hh, hw, hh, 0, hh, hw, hh};
    default: return {hw, hh, hw, hh, hw, hh, hw, hh};
    }
}

// Fills positions with pairs of lines going outwards from the middle. Returns false, with a count
// of zero, when the spacing is not finite or is under one pixel.
bool grid_lines(float spacing, int offset, int size, int *positions, int capacity, int &count)
{
    count = 0;
    if (!std::isfinite(spacing) || spacing < 1)
        return false;
    // Size 100 with spacing 20 gives k = 0, 1, 2 and the positions 50, 50, 70, 30, 90, 10; the
    // middle line appears twice. Both lines of a pair must fit, or the loop stops.
    for (int k = 0; k < (size / spacing) / 2 && count + 2 <= capacity; k++) {
        positions[count++] = static_cast<int>(offset + size / 2 + k * spacing);
        positions[count++] = static_cast<int>(offset + size / 2 - k * spacing);
    }
    return true;
}

void EditorDocument::draw_grid()
{
    begin_2d();
    // Runs even with the grid switched off, since the frame still needs an empty image to start
    // from.
    clear_image(back_buffer);
    if (!show_grid) {
        end_2d();
        return;
    }
    int blue = colour(0, 0, 255);
    for (int v = first_view(); v < editor_view_count; v++) {
        const EditorViewport &view = views[v];
        ViewPlace p = view_place(v);
        float sx, sy;
        if (view.perspective) {
            // Projects one grid step at the working depth to get its size in pixels. The negative
            // y makes up for screen rows counting downwards.
            project_point(sx, sy, line_spacing, -line_spacing, view.working_depth, 0, 0);
        } else {
            sx = sy = line_spacing * view.orthographic_scale;
        }
        // The spacing is at least one pixel, so there are at most about as many lines as pixels
        // along a side, and this room is enough for either direction.
        std::vector<int> lines(2 * std::max(p.quad_w, p.quad_h) + 4);
        int count = 0;
        if (grid_lines(sx, p.offset_x, p.quad_w, lines.data(), static_cast<int>(lines.size()), count))
            for (int i = 0; i < count; i++)
                draw_vline(back_buffer, lines[i], p.offset_y, p.offset_y + p.quad_h, blue);
        if (grid_lines(sy, p.offset_y, p.quad_h, lines.data(), static_cast<int>(lines.size()), count))
            for (int i = 0; i < count; i++)
                draw_hline(back_buffer, p.offset_x, lines[i], p.offset_x + p.quad_w, blue);
    }
    end_2d();
}

void EditorDocument::draw_views()
{
    for (int v = first_view(); v < editor_view_count; v++) {
        EditorViewport &view = views[v];
        ViewPlace p = view_place(v);
        // Culling, projection and fill mode differ from view to view, so they are set before each
        // render.
        set_culling(view.culling_off ? 0 : 1);
        if (view.perspective)
            set_perspective(p.x, p.y, p.w, p.h);
        else
            set_orthographic(p.x, p.y, p.w, p.h, view.orthographic_scale);
        set_fill_mode(view.wireframe ? 0 : 1);
        if (editor_sector)
            editor_sector->render(view.camera.position.x, view.camera.position.y, view.camera.position.z,
                                  view.camera.orientation);
        // Drawn while this view's projection is still in force, because the labels are 3D quads.
        if (view.show_vertex_numbers)
            draw_vertex_numbers(v);
        if (view.hook_flag)
            view_hook(v);
    }
    // Brings back a projection over the full screen after the last view's own rectangle.
    set_perspective(0, 0, static_cast<float>(screen_width()), static_cast<float>(screen_height()));
    finish_3d_pass();
    // The overlay and the menus draw in the ordinary state.
    set_fill_mode(1);
    set_culling(1);
}

// Does nothing; draw_views() calls it for each visible view whose hook_flag is set.
void EditorDocument::view_hook(int) {}

void EditorDocument::draw_vertex_numbers(int v)
{
    // A wireframe view would otherwise show the labels as outlines. The next view sets its own
    // fill mode, so nothing is restored here.
    set_fill_mode(1);
    EditorViewport &view = views[v];
    Entity &camera = view.camera;
    int half_w = screen_width() / 2, half_h = screen_height() / 2;

    // One quad facing the camera, borrowed by a temporary object for each label.
    float s = vertex_size;
    Vertex3D corners[4];
    corners[0].set(s, -s, 0);
    corners[1].set(-s, -s, 0);
    corners[2].set(-s, s, 0);
    corners[3].set(s, s, 0);
    Polygon3D quad;
    const float us[4] = {1, 0, 0, 1}, vs[4] = {1, 1, 0, 0};
    for (int c = 0; c < 4; c++) {
        quad.corners[c] = &corners[c];
        quad.u[c] = us[c];
        quad.v[c] = vs[c];
    }
    quad.normal = Vector3(0, 0, 1);
    std::unique_ptr<Object3D> label(new Object3D);
    label->polygons[0] = &quad;

    Matrix4 rotation = camera.orientation.to_matrix();
    // Undoes the camera's rotation; it is the same for all labels of the view, so it is worked out
    // once before the loop.
    Matrix4 inverse = *rotation.rigid_inverse();
    for (int k = 0; k < max_object_vertices && vertices[k]; k++) {
        const Vertex3D &vertex = *vertices[k];
        Vector3 c = into_camera(camera, Vector3(vertex.x, vertex.y, vertex.z));
        // The negated form also skips a depth that is NaN.
        if (!(c.z >= 0 && c.z <= far_plane))
            continue;
        float ox, oy;
        if (view.perspective) {
            project_point(ox, oy, c.x, c.y, c.z, 0, 0);
        } else {
            ox = c.x * view.orthographic_scale;
            oy = -c.y * view.orthographic_scale;
        }
        // Each label that passes costs a new bitmap and texture, so points outside the limits are
        // dropped before any is made.
        if (!(ox >= -half_w && ox <= half_w && oy >= -half_h && oy <= half_h))
            continue;

        BITMAP *picture = label_picture(k, vertex.selection_order != -1);
        if (!picture)
            continue;
        // The label's texture owns the picture and its OpenGL texture: both go with it.
        std::unique_ptr<Texture> texture(new Texture);
        texture->frames[0] = picture;
        texture->no_frames = 1;
        texture->self_lit = 1;
        texture->make_gl_textures();
        quad.texture = texture.get();

        // The quad gets the camera's rotation, then the vertex's offset from the camera, then the
        // inverse rotation. The two rotations cancel for the quad itself, which keeps it facing
        // the viewer, while the offset is turned into camera space.
        Matrix4 placement = rotation;
        placement.translate(vertex.x - camera.position.x, vertex.y - camera.position.y, vertex.z - camera.position.z);
        placement.multiply(inverse);
        label->draw(placement);
        // The texture is destroyed at the end of this pass, so the quad must not keep pointing at
        // it.
        quad.texture = nullptr;
    }
    // The quad is a local variable that the object merely borrows, so it is taken out before the
    // object lets go of its contents.
    label->polygons[0] = nullptr;
    label->release();
}

// Collects a label for each hardpoint, sorts them and then copies those that pass the filters.
// Returns how many were written, at most capacity.
int hardpoint_labels(const EditorDocument &document, int v, HardpointLabel *labels, int capacity)
{
    const EditorViewport &view = document.views[v];
    const Entity &camera = view.camera;
    ViewPlace p = document.view_place(v);
    float reach = camera.position.length();
    bool sod = same_ignoring_case(document.file_extension(), "sod");

    std::vector<HardpointLabel> all;
    for (int i = 0; i < hardpoint_list_slots && hardpoint_list[i]; i++) {
        Hardpoint *point = hardpoint_list[i];
        Vector3 c = into_camera(camera, Vector3(point->x, point->y, point->z));
        // The screen position starts at -1, so a point behind the camera, which never gets a real
        // one, fails the range test further down.
        HardpointLabel label{point, c.z, -1, -1, 0};
        if (c.z >= 0) {
            float sx, sy;
            view_point(document, v, c, sx, sy);
            label.screen_x = to_pixel(sx);
            label.screen_y = to_pixel(sy);
        }
        const Orientation &o = camera.orientation;
        float z = point->x * o.right.z + point->y * o.up.z + point->z * o.front.z;
        // Scales the depth by the camera's distance from the origin and clamps it. A depth of zero
        // gives grey 127, the full distance away gives 255 and the full distance nearer gives 0.
        float t = std::max(-1.0f, std::min(1.0f, z / reach));
        label.grey = static_cast<int>((t + 1) / 2 * 255);
        all.push_back(label);
    }
    // Farthest first, so that nearer labels paint over those behind them; equal depths keep their
    // list order.
    std::stable_sort(all.begin(), all.end(),
                     [](const HardpointLabel &a, const HardpointLabel &b) { return a.depth > b.depth; });

    int n = 0;
    for (const HardpointLabel &label : all) {
        const Hardpoint &point = *label.hardpoint;
        bool current = label.hardpoint == current_hardpoint;
        if (label.screen_x < 0 || label.screen_x > p.quad_w || label.screen_y < 0 || label.screen_y > p.quad_h)
            continue;
        // In a sod file, hardpoints lying exactly at the origin are left out, except the chosen
        // one.
        if (sod && !current && point.x == 0 && point.y == 0 && point.z == 0)
            continue;
        // With the origin display off, the chosen hardpoint is the one label that can remain.
        if (!document.show_origin && !current)
            continue;
        // Unlike the two tests above, the name filter applies to the chosen hardpoint as well.
        if (hardpoint_filter[0] && !contains_ignoring_case(point.name, hardpoint_filter))
            continue;
        // Labels beyond the capacity are dropped, and in this order they would be the nearest
        // ones. A capacity of hardpoint_list_slots cannot be exceeded.
        if (n < capacity)
            labels[n++] = label;
    }
    return n;
}

void EditorDocument::draw_overlay()
{
    int w = screen_width(), h = screen_height();
    begin_2d();
    int red = colour(255, 0, 0), orange = colour(250, 120, 0), white = colour(255, 255, 255);
    draw_text(back_buffer, font, 10, h - 15, red, "X:%f Y:%f Z:%f", mouse_world_point.x, mouse_world_point.y,
              mouse_world_point.z);
    // The range test also keeps the index into modes within its four entries.
    if (transform_mode >= transform_translate && transform_mode <= transform_scale) {
        static const char *const modes[] = {"", "Translation", "Rotation", "Scaling"};
        draw_text(back_buffer, font, 10, h - 40, orange,
                  "Transformation Mode:%s, <enter> exits, <ctrl> + <arrow> transforms.", modes[transform_mode]);
    }
    draw_text(back_buffer, font, 10, 10, colour(125, 145, 133), "%s",
              "General   Object   Vertices   Visual   Polygons   Hardpoints");
    if (w >= 800 && file_name)
        draw_text(back_buffer, font, w - 230, 10, orange, "Editing: %s", file_base_name());
    if (four_views) {
        int green = colour(0, 255, 0);
        draw_vline(back_buffer, w / 2, 0, h, green);
        draw_hline(back_buffer, 0, h / 2, w, green);
    }

    float rx, ry;
    // The circle's radius is the vertex size as it appears at the current view's working depth, so
    // it changes with that depth.
    project_point(rx, ry, vertex_size, -vertex_size, current().working_depth, 0, 0);
    draw_circle(back_buffer, input_mouse_x(), input_mouse_y(), to_pixel(ry), red);

    for (int v = first_view(); v < editor_view_count; v++) {
        ViewPlace p = view_place(v);
        const Entity &camera = views[v].camera;
        if (show_origin) {
            Vector3 c = into_camera(camera, Vector3());
            float sx, sy;
            view_point(*this, v, c, sx, sy);
            // The depth is tested too, since a point behind the camera can still project to a
            // place inside the view.
            if (c.z >= 0 && sx >= 0 && sx <= p.quad_w && sy >= 0 && sy <= p.quad_h)
                draw_text_centred(back_buffer, font, p.offset_x + to_pixel(sx), p.offset_y + to_pixel(sy), white, "o");
        }

        // Keeps long names and axis lines from running into a neighbouring view. The bounds are
        // inclusive, hence the -1, and the clip is widened to the whole screen again after the
        // view.
        set_clip_rect(back_buffer, p.offset_x, p.offset_y, p.offset_x + p.quad_w - 1, p.offset_y + p.quad_h - 1);
        HardpointLabel labels[hardpoint_list_slots];
        int count = hardpoint_labels(*this, v, labels, hardpoint_list_slots);
        bool sod = same_ignoring_case(file_extension(), "sod");
        int th = text_height(font) / 2;
        for (int i = 0; i < count; i++) {
            const Hardpoint &point = *labels[i].hardpoint;
            bool current_one = labels[i].hardpoint == current_hardpoint;
            int x = p.offset_x + labels[i].screen_x, y = p.offset_y + labels[i].screen_y;
            int hw = text_length(font, point.name) / 2;
            // Axes are drawn for the chosen hardpoint of a sod file, from its label to a point
            // hardpoint_axis_size along each of its own directions.
            if (current_one && sod) {
                const Vector3 *axes[3] = {&point.orientation.right, &point.orientation.up, &point.orientation.front};
                const int axis_colours[3] = {red, orange, colour(0, 0, 255)};
                static const char *const axis_names[3] = {"X", "Y", "Z"};
                for (int a = 0; a < 3; a++) {
                    Vector3 end(point.x + axes[a]->x * hardpoint_axis_size, point.y + axes[a]->y * hardpoint_axis_size,
                                point.z + axes[a]->z * hardpoint_axis_size);
                    float ex, ey;
                    view_point(*this, v, into_camera(camera, end), ex, ey);
                    int end_x = p.offset_x + to_pixel(ex), end_y = p.offset_y + to_pixel(ey);
                    static const int nudges[5][2] = {{0, 0}, {0, 1}, {1, 0}, {0, -1}, {-1, 0}};
                    // Draws the line five times, once in place and once shifted a pixel each way,
                    // to make it thicker.
                    for (const auto &n : nudges)
                        draw_line(back_buffer, x + n[0], y + n[1], end_x + n[0], end_y + n[1], axis_colours[a]);
                    fill_rect(end_x - hw, end_y - th, end_x + hw, end_y + th, white);
                    draw_text_centred(back_buffer, font, end_x, end_y, colour(0, 0, 0), "%s", axis_names[a]);
                }
            }
            int grey = labels[i].grey;
            draw_label_box(x, y, hw, th, colour(grey, grey, grey), current_one ? colour(0, 0, 255) : orange);
            draw_text_centred(back_buffer, font, x, y, white, "%s", point.name);
        }
        set_clip_rect(back_buffer, 0, 0, w - 1, h - 1);
    }
    end_2d();
}
