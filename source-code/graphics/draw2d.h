// Two-dimensional drawing: pictures, text, rectangles and blits, all 32-bit.
#pragma once

struct BITMAP;
struct FONT;

BITMAP *load_bitmap32(const char *path);
void save_bitmap_file(const char *path, BITMAP *bitmap);
void apply_colour_key(BITMAP *bitmap);
int make_colour(int r, int g, int b, int a);
void clear_to_colour(BITMAP *bitmap, int colour);
void clear_to_transparent(BITMAP *bitmap);
void draw_text_centred(BITMAP *bitmap, FONT *font, int x, int y, int colour, const char *format, ...)
    __attribute__((format(printf, 6, 7)));
void draw_sprite_alpha(BITMAP *picture, int x, int y);
void blit_checked(BITMAP *source, BITMAP *destination, int sx, int sy, int dx, int dy, int w, int h);
void blit_to_back_buffer(BITMAP *source, int sx, int sy, int dx, int dy, int w, int h);
