// The software mouse pointer, screenshots and the input flush.
#pragma once

#include <cstdint>

struct BITMAP;

extern BITMAP *mouse_pointer;
extern BITMAP *mouse_save_under;
extern int32_t mouse_last_x, mouse_last_y;

void load_mouse_pointer(const char *path);
void draw_mouse_pointer();
void reset_mouse_pointer();

// Writes the screen as "shot<number>.tga" in the working folder.
void take_screenshot();
// Forgets every key and button press still waiting.
void flush_input();
