/*
 * Opens and closes screen modes and keeps viewport, projection and frame handling alike for two
 * back-ends, OpenGL through AllegroGL and Allegro's software drawing. init_graphics settles
 * display_mode first; set_display_mode then opens the mode, rebuilds its buffers or OpenGL state
 * and installs a full-screen perspective. A frame goes from clear_frame through drawing into
 * back_buffer to present_frame. In software the setters mostly record into software_render_state,
 * in OpenGL they change the current context. project_point and unproject_point work from the
 * factors that set_perspective stored last.
 */
#include "graphics/display.h"

#include "core/catalogue.h"
#include "core/engine.h"
#include "core/maths.h"
#include "core/trace.h"
#include "graphics/image_loaders.h"
#include "graphics/pointer.h"
#include "platform/gfx_drivers.h"

#include <allegro.h>
#include <alleggl.h>
#include <loadpng.h>
#include <GL/glu.h>

#include <cstring>

int display_mode = display_software;
BITMAP *back_buffer = nullptr;
BITMAP *present_target = nullptr;
int display_generation = 0;
BITMAP *z_buffer = nullptr;
SoftwareRenderState software_render_state;
float projection_factor_x = 0, projection_factor_y = 0;
// A map without a far plane of its own sees ten million units.
float far_plane = 10000000.0f;
int (*screen_mode_setter)(int, int, int, int, int) = set_gfx_mode;

namespace {

const int32_t code_oglf = driver_code('O', 'G', 'L', 'F');
const int32_t code_oglw = driver_code('O', 'G', 'L', 'W');
const int32_t code_d3df = driver_code('D', '3', 'D', 'F');
const int32_t code_dxac = driver_code('D', 'X', 'A', 'C');
const int32_t code_dxwn = driver_code('D', 'X', 'W', 'N');
const int32_t code_dxov = driver_code('D', 'X', 'O', 'V');
const int32_t code_safe = driver_code('S', 'A', 'F', 'E');

// Stays false when the add-on fails to install, so shutdown_graphics removes only what was really
// installed.
bool gl_installed = false;
// How many begin_2d brackets are open; it is counted in OpenGL alone.
int depth_2d = 0;

// The texts with which the library refuses a size it cannot show; any other
// failure means the settings themselves are wrong.
bool reducible_failure(const char *error)
{
    // The comparison is exact: a text that differs in one character counts as wrong settings, and
    // set_display_mode then ends in fatal_error instead of trying a smaller size.
    return std::strcmp(error, "Resolution not supported") == 0 || std::strcmp(error, "Can not set video mode") == 0 ||
           std::strcmp(error, "Unsupported color depth") == 0;
}

// Runs before new buffers are made and again at shutdown. The pointers are cleared, so a second
// call finds nothing to free.
void release_software_buffers()
{
    if (z_buffer) {
        // The library is told to let go of the z-buffer before it is destroyed; otherwise it would
        // still point at freed memory.
        set_zbuffer(nullptr);
        destroy_zbuffer(z_buffer);
        z_buffer = nullptr;
    }
    // When back_buffer is the library's own screen it belongs to the library and must not be
    // destroyed here.
    if (back_buffer && back_buffer != screen)
        destroy_bitmap(back_buffer);
    back_buffer = present_target = nullptr;
}

}  // namespace

int screen_width()
{
    if (screen)
        return SCREEN_W;
    return back_buffer ? back_buffer->w : 0;
}

int screen_height()
{
    if (screen)
        return SCREEN_H;
    return back_buffer ? back_buffer->h : 0;
}

// Must run before set_display_mode, which branches on the display_mode settled here and opens the
// mode with the add-on settings made here.
void init_graphics()
{
    // Text backgrounds are transparent: every text call passes -1 as background.
    if (display_mode == display_device) {
        trace("The device renderer has no device here: drawing with the software renderer\n");
        display_mode = display_software;
    }

    register_image_loaders();

    if (display_mode == display_opengl) {
        // A repeated call does not install the add-on twice.
        if (!gl_installed && install_allegro_gl() == 0)
            gl_installed = true;
        allegro_gl_clear_settings();
        // No OpenGL context exists before the first mode: lighting and the rest
        // of the mode's state are set by apply_gl_state after every switch.
        allegro_gl_set(AGL_DOUBLEBUFFER, 1);
        allegro_gl_set(AGL_RENDERMETHOD, 1);
        allegro_gl_set(AGL_SUGGEST, AGL_DOUBLEBUFFER | AGL_RENDERMETHOD);
    } else {
        SoftwareRenderState &state = software_render_state;
        state.viewport_x = state.viewport_y = 0;
        // Before the first mode there may be neither a screen nor a back buffer, and the size is
        // then 0 by 0. The set_perspective call in set_display_mode puts in the real one.
        state.viewport_width = screen_width();
        state.viewport_height = screen_height();
        state.perspective = 1;
        state.culling = 1;
        state.fill_mode = 1;
        state.orthographic_scale = 1.0f;
    }
}

// The order of the tests decides. In software, D3DF becomes DXAC, but a configuration run turns
// either into SAFE. In OpenGL anything except OGLW ends as OGLF, so SAFE never gets through there.
// In software, -1 and the two OpenGL codes give 0.
int32_t choose_driver_code(int32_t setting, int mode, int run)
{
    int32_t code = setting;
    if (code == code_d3df)
        code = code_dxac;
    if (run == run_mode_config)
        code = code_safe;
    if (mode == display_opengl)
        return code == code_oglw ? code_oglw : code_oglf;
    if (code == -1 || code == code_oglf || code == code_oglw)
        return 0;
    return code;
}

// Retries by calling itself with a smaller size: a refused 1920 by 1080 goes to 1024 by 768, then
// to 800 by 600. At a width of 800 or less there is no further step and the failure is fatal.
void set_display_mode(int width, int height)
{
    if (display_mode == display_opengl) {
        allegro_gl_set(AGL_COLOR_DEPTH, 32);
        allegro_gl_set(AGL_SUGGEST, AGL_COLOR_DEPTH | AGL_DOUBLEBUFFER | AGL_RENDERMETHOD);
    }
    // Has to come before the mode is opened, because Allegro uses the depth set here for the next
    // mode and for bitmaps made without a depth of their own.
    set_color_depth(32);

    int32_t code = choose_driver_code(cat_int("text", "general", "display"), display_mode, run_mode);
    int card = gfx_driver_for(code, gfx_windowed_override());

    // The old buffers belong to the old screen; a failed switch ends the program.
    if (screen_mode_setter(card, width, height, 0, 0) != 0) {
        if (reducible_failure(allegro_error) && width > 800) {
            trace("Invalid resolution: reduced\n");
            if (width > 1024)
                set_display_mode(1024, 768);
            else
                set_display_mode(800, 600);
            // The inner call has already done the whole set-up; going on would raise
            // display_generation a second time for one switch.
            return;
        }
        fatal_error("Gfx settings invalid: see documentation\\gfx.txt");
    }

    display_generation++;
    reset_mouse_pointer();
    // Either branch sets back_buffer, and the software one also z_buffer. The calls below need
    // them: set_perspective clips the back buffer and clear_frame clears the depth.
    if (display_mode == display_opengl)
        apply_gl_state();
    else
        create_software_buffers();
    set_perspective(0, 0, static_cast<float>(screen_width()), static_cast<float>(screen_height()));
    clear_frame();
    set_display_switch_mode(SWITCH_AMNESIA);
    trace("Resolution changed\n");
}

void apply_gl_state()
{
    back_buffer = present_target = screen;
    // A count left over from the old mode would make the next begin_2d skip its switch.
    depth_2d = 0;
    glEnable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glPolygonMode(GL_FRONT, GL_FILL);
    // The engine's z runs into the screen, so the matrices it loads mirror
    // OpenGL's space: its front faces, clockwise on the screen, wind clockwise here.
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glEnable(GL_CULL_FACE);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    allegro_gl_use_alpha_channel(TRUE);
    allegro_gl_set_texture_format(GL_RGBA8);
    glEnable(GL_ALPHA_TEST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glEnable(GL_COLOR_MATERIAL);
    // This only chooses the blend function. Blending itself is not enabled here; draw_sprite_alpha
    // turns it on around its own copy.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void create_software_buffers()
{
    // The z-buffer of the previous mode goes with its back buffer.
    release_software_buffers();
    // Set after the release, which clears this pointer too.
    present_target = screen;
    int32_t setting = cat_int("text", "general", "display");
    // These two settings get a plain memory bitmap, the others a system bitmap in the depth chosen
    // by set_color_depth.
    if (setting == code_dxwn || setting == code_dxov)
        back_buffer = create_bitmap_ex(32, SCREEN_W, SCREEN_H);
    else
        back_buffer = create_system_bitmap(SCREEN_W, SCREEN_H);
    if (!back_buffer)
        fatal_error("Gfx settings invalid: see documentation\\gfx.txt");
    // The z-buffer takes its size from back_buffer, so it can only be made once that bitmap is
    // known to exist.
    z_buffer = create_zbuffer(back_buffer);
    set_zbuffer(z_buffer);
    set_translucent_drawing();
}

void shutdown_graphics()
{
    if (display_mode == display_opengl) {
        if (gl_installed) {
            remove_allegro_gl();
            gl_installed = false;
        }
        // In OpenGL back_buffer is the library's screen, so the pointers are dropped and nothing
        // is destroyed.
        back_buffer = present_target = nullptr;
        return;
    }
    release_software_buffers();
    destroy_scene();
}

void begin_2d()
{
    if (display_mode == display_opengl && depth_2d++ == 0)
        allegro_gl_set_allegro_mode();
}

void end_2d()
{
    // An end without a begin leaves the count at 0. A negative count would make the next begin_2d
    // miss its switch.
    if (display_mode == display_opengl && depth_2d > 0 && --depth_2d == 0)
        allegro_gl_unset_allegro_mode();
}

void lock_screen()
{
    if (display_mode != display_opengl && screen)
        acquire_screen();
}

void unlock_screen()
{
    if (display_mode != display_opengl && screen)
        release_screen();
}

// Allegro's z-buffer holds 1/z, so 0 means infinitely far away. In software the colours of
// back_buffer stay as they were; OpenGL clears colour and depth.
void clear_frame()
{
    if (display_mode == display_opengl)
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    else if (z_buffer)
        clear_zbuffer(z_buffer, 0);
}

void finish_3d_pass() {}

void present_frame()
{
    if (display_mode == display_opengl) {
        glFlush();
        allegro_gl_flip();
        return;
    }
    // A copy, not a swap: back_buffer still holds the picture afterwards.
    if (back_buffer && present_target)
        blit(back_buffer, present_target, 0, 0, 0, 0, screen_width(), screen_height());
}

void set_viewport(float x, float y, float w, float h)
{
    int ix = static_cast<int>(x), iy = static_cast<int>(y), iw = static_cast<int>(w), ih = static_cast<int>(h);
    if (display_mode == display_opengl) {
        // OpenGL counts rows from the bottom of the window; the engine's
        // rectangles, like the software renderer's, from the top.
        int gl_y = screen_height() - iy - ih;
        // On a screen 768 rows high, iy 100 and ih 200 give gl_y 468.
        glViewport(ix, gl_y, iw, ih);
        glScissor(ix, gl_y, iw, ih);
        return;
    }
    SoftwareRenderState &state = software_render_state;
    state.viewport_x = ix;
    state.viewport_y = iy;
    state.viewport_width = iw;
    state.viewport_height = ih;
    // An empty rectangle is recorded above, but the library's projection keeps the last usable
    // one.
    if (iw > 0 && ih > 0)
        set_projection_viewport(ix, iy, iw, ih);
    if (back_buffer)
        set_clip_rect(back_buffer, ix, iy, ix + iw, iy + ih);
}

void set_perspective(float x, float y, float w, float h)
{
    set_viewport(x, y, w, h);
    if (display_mode == display_opengl) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // A height of 0 would divide by zero, so the aspect falls back to 1.
        gluPerspective(50.0, h != 0 ? static_cast<double>(w) / h : 1.0, 0.1, far_plane);
        glMatrixMode(GL_MODELVIEW);
    } else {
        software_render_state.perspective = 1;
    }
    // Stored in both back-ends, and one factor serves both axes because it depends on the height
    // alone. set_orthographic leaves it untouched.
    projection_factor_x = projection_factor_y = perspective_factor(h);
}

// 25 degrees is half the 50-degree vertical angle given to gluPerspective, so both back-ends show
// the same view. A height of 600 gives 300 / 0.4663, about 643.4.
float perspective_factor(float height) { return (height / 2) / tan_deg(25); }

void set_orthographic(float x, float y, float w, float h, float scale)
{
    set_viewport(x, y, w, h);
    if (display_mode == display_opengl) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // The scale is pixels per world unit, as in the software renderer: the
        // view spans its own size in pixels, and depth is not scaled.
        glOrtho(-w / 2, w / 2, -h / 2, h / 2, 1, far_plane);
        // With w 800 and scale 2, x from -200 to 200 fills the view.
        glScalef(scale, scale, 1);
        glMatrixMode(GL_MODELVIEW);
    } else {
        software_render_state.perspective = 0;
        software_render_state.orthographic_scale = scale;
    }
}

// Camera y points up and screen y down, hence the minus. With a factor of 643.4 in an 800 by 600
// view, the point (10, 10, 100) lands near (464.3, 235.7). A negative z is not rejected and
// mirrors the point.
void project_point(float &out_x, float &out_y, float x, float y, float z, int w, int h)
{
    float depth = z == 0 ? 0.1f : z;
    out_x = projection_factor_x * x / depth + w / 2;
    out_y = -y * projection_factor_y / depth + h / 2;
}

// Needs a set_perspective of non-zero height first, as it divides by the factors. The steps run x,
// y, z on the values as they then stand: in mode 0, y is solved from the z passed in, and only
// then is z replaced from the kept x.
void unproject_point(int screen_x, int screen_y, float &x, float &y, float &z, int mode, int w, int h)
{
    if (mode != 0)
        x = (screen_x - w / 2) * z / projection_factor_x;
    if (mode != 1)
        y = -(screen_y - h / 2) * z / projection_factor_y;
    if (mode != 2) {
        // The centre column would divide by zero: it counts as one pixel right of it.
        int offset = screen_x == w / 2 ? 1 : screen_x - w / 2;
        // With a factor of 643.4, x 10 and an offset of 64 pixels give z of about 100.5.
        z = projection_factor_x * x / offset;
    }
}

void rotate_point(float &x, float &y, float &z, float angle_x, float angle_y, float angle_z)
{
    Matrix4 rotation;
    rotation.set_rotation_xyz(angle_x, angle_y, angle_z);
    rotation.transform_xyz(x, y, z);
}

void set_culling(int flag)
{
    if (display_mode == display_opengl) {
        if (flag)
            glEnable(GL_CULL_FACE);
        else
            glDisable(GL_CULL_FACE);
    } else {
        software_render_state.culling = flag != 0;
    }
}

void set_fill_mode(int mode)
{
    // Both faces are set, so back faces shown with culling off follow the mode too. Any mode other
    // than 0 fills.
    if (display_mode == display_opengl)
        glPolygonMode(GL_FRONT_AND_BACK, mode == 0 ? GL_LINE : GL_FILL);
    else
        software_render_state.fill_mode = mode;
}

void enable_depth_test()
{
    if (display_mode == display_opengl)
        glEnable(GL_DEPTH_TEST);
    else
        software_render_state.depth_test = 1;
}

void disable_depth_test()
{
    if (display_mode == display_opengl)
        glDisable(GL_DEPTH_TEST);
    else
        software_render_state.depth_test = 0;
}

void begin_scene() {}
void end_scene() {}

void set_translucent_drawing()
{
    set_trans_blender(0, 0, 0, 255);
    drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
}

void set_solid_drawing() { drawing_mode(DRAW_MODE_SOLID, nullptr, 0, 0); }

// Replaces the blender as well as the mode, so callers go back through set_translucent_drawing,
// which restores both.
void set_alpha_drawing()
{
    set_alpha_blender();
    drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
}

// Does not look at display_mode: the caller must have a current OpenGL context.
void delete_display_list(int list) { glDeleteLists(static_cast<GLuint>(list), 1); }
