#include "graphics/display.h"

#include "core/engine.h"

#include <allegro.h>
#include <GL/gl.h>

int display_mode = display_software;
BITMAP *back_buffer = nullptr;
BITMAP *present_target = nullptr;
int display_generation = 0;

void init_graphics() {}

void set_display_mode(int width, int height)
{
    display_generation++;
    missing_subsystem("the graphics back-end");
}

void shutdown_graphics() {}
void begin_2d() {}
void end_2d() {}
void lock_screen() {}
void unlock_screen() {}
void clear_frame() {}
void present_frame() {}

void delete_display_list(int list) { glDeleteLists(static_cast<GLuint>(list), 1); }
