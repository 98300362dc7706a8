// The graphics back-end: OpenGL through AllegroGL, or the library's software
// drawing into back_buffer, chosen once at start-up from the setting "display".
#pragma once

struct BITMAP;

enum DisplayMode {
    display_opengl = 0,
    display_software = 1,
    display_device = 3,
};

extern int display_mode;
extern BITMAP *back_buffer;
extern BITMAP *present_target;
// Raised by every screen mode change: OpenGL textures made under an older value
// are gone (a mode switch destroys the context) and must be made again.
extern int display_generation;

void init_graphics();
void set_display_mode(int width, int height);
void shutdown_graphics();
void begin_2d();
void end_2d();
void lock_screen();
void unlock_screen();
void clear_frame();
void present_frame();

// Deletes one OpenGL display list.
void delete_display_list(int list);
