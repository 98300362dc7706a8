// Two-dimensional drawing: pictures, text, lines, rectangles and copies, all
// in 32-bit colour. In OpenGL the back buffer is the add-on's screen, on which
// the library's masked and stretched copies do not work; those are done here.
// Callers bracket drawing with begin_2d and end_2d.
#pragma once

struct BITMAP;
struct FONT;
struct DATAFILE;

// The large font of the fonts datafile, or the library's own font when it is
// missing.
extern FONT *large_font;
extern DATAFILE *large_font_data;
// A datafile (a host path), loaded only after its objects were checked to hold
// what the library's loaders trust; traced as the kind of file what names, and
// null, when they do not.
DATAFILE *load_checked_datafile(const char *host, const char *what);
// The fonts datafile (a data path), through load_checked_datafile.
DATAFILE *load_font_datafile(const char *path);

// Any registered picture type, always 32-bit; null when it does not load. A
// picture whose header declares more pixels than the engine shows is refused
// before the library reads it (traced, null). A picture of another depth ends
// the program. The caller destroys it.
BITMAP *load_bitmap32(const char *path);
// The library's writer chosen by the extension (tga, png, bmp, pcx), into a
// file beside the target that replaces it only when it was written whole;
// false (traced) leaves the old file as it was.
bool save_bitmap_file(const char *path, BITMAP *bitmap);
// A new 32-bit bitmap, or null when its size is outside the picture limits
// (the library's own size arithmetic would wrap) or memory runs out.
BITMAP *create_bitmap32(long long width, long long height);
// Magenta (255, 0, 255) becomes transparent; a picture without any opaque
// pixel (no alpha channel of its own) becomes opaque everywhere else.
void apply_colour_key(BITMAP *bitmap);

int make_colour(int r, int g, int b, int a);
void clear_to_colour(BITMAP *bitmap, int colour);
void clear_image(BITMAP *bitmap);
void clear_to_transparent(BITMAP *bitmap);
void put_pixel(BITMAP *bitmap, int x, int y, int colour);
void draw_line(BITMAP *bitmap, int x1, int y1, int x2, int y2, int colour);
void draw_hline(BITMAP *bitmap, int x1, int y, int x2, int colour);
void draw_vline(BITMAP *bitmap, int x, int y1, int y2, int colour);
void draw_circle(BITMAP *bitmap, int x, int y, int radius, int colour);
void fill_circle(BITMAP *bitmap, int x, int y, int radius, int colour);
// On back_buffer; software includes both corners, OpenGL covers
// (x2 - x1) x (y2 - y1) pixels from (x1, y1).
void fill_rect(int x1, int y1, int x2, int y2, int colour);

// Formatted into a 512-character buffer (longer text is cut) and drawn as it
// stands, with a transparent background; draw_text_centred centres the text
// on (x, y).
void draw_text(BITMAP *bitmap, FONT *font, int x, int y, int colour, const char *format, ...)
    __attribute__((format(printf, 6, 7)));
void draw_text_centred(BITMAP *bitmap, FONT *font, int x, int y, int colour, const char *format, ...)
    __attribute__((format(printf, 6, 7)));

// A picture with alpha onto back_buffer.
void draw_sprite_alpha(BITMAP *picture, int x, int y);

// Copies; a null bitmap ends the program. w or h of -1 stands for the source's
// width or height (not for the stretch). Each reads only inside its source and
// writes only inside its destination.
void blit_checked(BITMAP *source, BITMAP *destination, int sx, int sy, int dx, int dy, int w, int h);
void masked_blit_checked(BITMAP *source, BITMAP *destination, int sx, int sy, int dx, int dy, int w, int h);
void stretch_blit_checked(BITMAP *source, BITMAP *destination, int sx, int sy, int sw, int sh, int dx, int dy,
                          int dw, int dh);
void blit_to_back_buffer(BITMAP *source, int sx, int sy, int dx, int dy, int w, int h);
void masked_blit_to_back_buffer(BITMAP *source, int sx, int sy, int dx, int dy, int w, int h);
void stretch_blit_to_back_buffer(BITMAP *source, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh);
// Pixel by pixel, skipping magenta whatever its alpha. A block that reaches
// outside the source draws nothing; one that reaches outside the destination
// is cut at its edges.
void copy_masked_pixels(BITMAP *source, BITMAP *destination, int sx, int sy, int dx, int dy, int w, int h);

// Presents the frame and keeps the same picture in the back buffer (after an
// OpenGL buffer flip the new back buffer would otherwise be stale).
void present_frame_keep();
