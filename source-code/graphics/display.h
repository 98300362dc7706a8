// The graphics back-end: OpenGL through AllegroGL, or the library's software
// drawing into back_buffer, chosen once at start-up from the setting "display".
// Everything that draws goes through here and branches on display_mode only
// for work that exists in OpenGL alone.
#pragma once

#include <cstdint>

struct BITMAP;
struct Matrix4;

enum DisplayMode {
    display_opengl = 0,
    display_software = 1,
    // The device renderer has no device on this platform: init_graphics runs it
    // as the software renderer, so display_mode never stays 3 after start-up.
    display_device = 3,
};

extern int display_mode;
// The target of all 2-D and software 3-D drawing: a screen-sized memory or
// system bitmap in software, the add-on's screen in OpenGL.
extern BITMAP *back_buffer;
// What present_frame copies the back buffer onto: the library's screen.
extern BITMAP *present_target;
// Raised by every screen mode change: OpenGL textures made under an older value
// are gone (a mode switch destroys the context) and must be made again.
extern int display_generation;

// The software renderer's depth buffer (the library's ZBUFFER), made for
// back_buffer at each mode change and installed as the current z-buffer.
extern BITMAP *z_buffer;

struct SoftwareRenderState {
    int32_t viewport_x = 0, viewport_y = 0, viewport_width = 0, viewport_height = 0;
    Matrix4 *model_transform = nullptr;  // the object being drawn, set by object drawing
    uint8_t perspective = 1;             // 1 perspective, 0 orthographic
    uint8_t culling = 1;
    int32_t fill_mode = 1;               // 0 wireframe, 1 filled
    float orthographic_scale = 1.0f;
    uint8_t depth_test = 1;
};
extern SoftwareRenderState software_render_state;

// The software perspective factors: (viewport height / 2) / tan 25 degrees.
extern float projection_factor_x, projection_factor_y;

// The far clipping distance of every projection; game state, set by the map
// loader and the editor.
extern float far_plane;

// The library call that opens a screen mode (set_gfx_mode). Tests put a fake
// here to drive the reduce-and-retry rule.
extern int (*screen_mode_setter)(int card, int width, int height, int virtual_width, int virtual_height);

void init_graphics();
void set_display_mode(int width, int height);
void shutdown_graphics();

// The driver code set_display_mode opens for a display setting in a back-end
// and run mode (Windows codes; gfx_driver_for turns them into Linux drivers).
int32_t choose_driver_code(int32_t setting, int mode, int run);

// The screen's size; without a screen (headless tests) the back buffer's.
int screen_width();
int screen_height();

// Bracket every 2-D drawing. In OpenGL they switch the add-on into its 2-D
// bitmap drawing and back; brackets may nest, only the outermost pair switches.
void begin_2d();
void end_2d();
void lock_screen();
void unlock_screen();
void clear_frame();
void finish_3d_pass();
void present_frame();

void set_viewport(float x, float y, float w, float h);
void set_perspective(float x, float y, float w, float h);
// The perspective factor set_perspective gives a viewport of this height.
float perspective_factor(float height);
void set_orthographic(float x, float y, float w, float h, float scale);
// Camera space to screen: z 0 counts as 0.1; w / 2 and h / 2 in integer division.
void project_point(float &out_x, float &out_y, float x, float y, float z, int w, int h);
// The editor's inverse: mode 2 keeps z and solves x and y, mode 0 keeps x,
// mode 1 keeps y (see the source for the order).
void unproject_point(int screen_x, int screen_y, float &x, float &y, float &z, int mode, int w, int h);
void rotate_point(float &x, float &y, float &z, float angle_x, float angle_y, float angle_z);
void set_culling(int flag);
void set_fill_mode(int mode);
void enable_depth_test();
void disable_depth_test();
void begin_scene();
void end_scene();

// The library's drawing mode. At rest it is translucent with the blender
// (0, 0, 0, 255), which draws opaque; primitives switch to solid around their
// drawing, pictures with alpha are drawn with the alpha blender.
void set_translucent_drawing();
void set_solid_drawing();
void set_alpha_drawing();

// The per-mode set-up after a mode change.
void apply_gl_state();
void create_software_buffers();

// Deletes one OpenGL display list.
void delete_display_list(int list);
