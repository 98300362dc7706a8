/*
 * Draws 2-D shapes, text and pictures and copies blocks between bitmaps, choosing per copy between
 * Allegro's routines, direct pixel access and pixel data handed to OpenGL. The checked copies end
 * the program on a null bitmap, while shapes and text quietly draw nothing; the back-buffer forms
 * pass back_buffer on as the destination. Magenta (255, 0, 255) is the colour that masked copies
 * leave out. Shapes switch to solid drawing and put the translucent resting mode back, so a new
 * early return must not fall between the two. In OpenGL, drawing on the screen belongs inside
 * begin_2d and end_2d.
 */
#include "graphics/draw2d.h"

#include "core/engine.h"
#include "graphics/display.h"

#include <allegro.h>
#include <alleggl.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

FONT *large_font = nullptr;
DATAFILE *large_font_data = nullptr;

namespace {

const char *const missing_bitmap = "Tried to blit to/from something that doesn't exist";

// For copies, where a missing bitmap is treated as fatal; a null back_buffer is caught here as
// well.
void require(BITMAP *a, BITMAP *b)
{
    if (!a || !b)
        fatal_error(missing_bitmap);
}

// Alpha is ignored, so plain magenta and the transparent magenta written by apply_colour_key both
// match.
bool is_magenta(int colour) { return getr32(colour) == 255 && getg32(colour) == 0 && getb32(colour) == 255; }

// Direct pixel access for 32-bit memory bitmaps, the library's clipped calls
// for anything else (the add-on's screen among them).
bool direct_32(BITMAP *bitmap) { return is_memory_bitmap(bitmap) && bitmap_color_depth(bitmap) == 32; }

// The direct path checks no bounds, so callers must keep x and y inside the bitmap.
int read_pixel(BITMAP *bitmap, int x, int y)
{
    return direct_32(bitmap) ? static_cast<int>(reinterpret_cast<uint32_t *>(bitmap->line[y])[x]) : getpixel(bitmap, x, y);
}

// The direct path ignores the clip rectangle and the drawing mode, both of which putpixel obeys.
// Callers therefore cut their blocks to the destination first.
void write_pixel(BITMAP *bitmap, int x, int y, int colour)
{
    if (direct_32(bitmap))
        reinterpret_cast<uint32_t *>(bitmap->line[y])[x] = static_cast<uint32_t>(colour);
    else
        putpixel(bitmap, x, y, colour);
}

bool is_gl_screen(BITMAP *bitmap) { return display_mode == display_opengl && bitmap == screen; }

// Cuts a stretch's source block to its bitmap and moves the destination block
// in proportion, so that the copy reads nothing outside the source.
bool clip_stretch_source(BITMAP *source, int &sx, int &sy, int &sw, int &sh, int &dx, int &dy, int &dw, int &dh)
{
    // Sizes of zero would divide by zero in the scale factors below; negative ones are refused
    // with them.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return false;
    int x1 = sx < 0 ? 0 : sx, y1 = sy < 0 ? 0 : sy;
    int x2 = sx + sw > source->w ? source->w : sx + sw, y2 = sy + sh > source->h ? source->h : sy + sh;
    if (x1 >= x2 || y1 >= y2)
        return false;
    double fx = static_cast<double>(dw) / sw, fy = static_cast<double>(dh) / sh;
    // Both ends are worked out from the old sx and dx before anything is overwritten. With sx -10,
    // sw 40, dx 100, dw 80 and a source 64 wide, the factor is 2, the source becomes columns 0 to
    // 29, and the destination starts at 120 and is 60 wide.
    int ndx = dx + static_cast<int>((x1 - sx) * fx), ndy = dy + static_cast<int>((y1 - sy) * fy);
    int ndx2 = dx + static_cast<int>((x2 - sx) * fx), ndy2 = dy + static_cast<int>((y2 - sy) * fy);
    sx = x1, sy = y1, sw = x2 - x1, sh = y2 - y1;
    dx = ndx, dy = ndy, dw = ndx2 - ndx, dh = ndy2 - ndy;
    // Truncation can shrink a narrow destination to nothing: 10 columns drawn into 1, with half of
    // them cut off, leave a width of 0.
    return dw > 0 && dh > 0;
}

// A raster position off the screen would be invalid and draw nothing: set a
// valid one and move it, so a block that starts off the screen is cut.
void gl_raster_at(int x, int y)
{
    glRasterPos2i(0, 0);
    // An empty glBitmap draws nothing but still moves the raster position, in window pixels. Those
    // count upwards while y here counts down, hence the minus.
    glBitmap(0, 0, 0, 0, static_cast<GLfloat>(x), static_cast<GLfloat>(-y), nullptr);
}

// The masked copy onto the add-on's screen: the block goes down as one piece
// of pixel data whose skipped pixels the alpha test throws away, which draws
// exactly what a pixel-by-pixel copy would, a hundred times faster.
void gl_masked_to_screen(BITMAP *source, int sx, int sy, int dx, int dy, int w, int h)
{
    // Kept between calls, so its memory is reused and grows only for a larger block. The caller
    // has already cut the block to both bitmaps, which keeps read_pixel in bounds.
    static std::vector<unsigned char> block;
    // Widened to size_t before multiplying, so the byte count is not computed in int.
    block.resize(static_cast<size_t>(w) * h * 4);
    unsigned char *out = block.data();
    for (int i = 0; i < h; i++)
        for (int j = 0; j < w; j++, out += 4) {
            int colour = read_pixel(source, sx + j, sy + i);
            out[0] = static_cast<unsigned char>(getr32(colour));
            out[1] = static_cast<unsigned char>(getg32(colour));
            out[2] = static_cast<unsigned char>(getb32(colour));
            // Against the 0.5 threshold below, 0 is thrown away and 255 is kept.
            out[3] = is_magenta(colour) ? 0 : 255;
        }
    // These groups cover the blend and alpha-test switches, the alpha function and the pixel zoom.
    // The unpack settings are client state that glPushAttrib does not save, so the row length is
    // kept by hand.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_PIXEL_MODE_BIT);
    glDisable(GL_BLEND);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    // glDrawPixels builds rows upwards, but the block holds its top row first; the negative zoom
    // makes it grow downwards from the raster position.
    glPixelZoom(1, -1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLint row_length;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
    // 0 means that rows are w pixels long. A stride left set by another copy would skew the
    // tightly packed block.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl_raster_at(dx, dy);
    glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, block.data());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
    glPopAttrib();
}

// The add-on's screen takes the block as pixel data, zoomed to the
// destination size; the source block is already inside its bitmap.
void gl_stretch_to_screen(BITMAP *source, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh)
{
    GLenum format = allegro_gl_get_bitmap_color_format(source);
    GLenum type = allegro_gl_get_bitmap_type(source);
    // The add-on answers -1 for a bitmap OpenGL cannot take as it is; nothing is drawn then.
    if (format == static_cast<GLenum>(-1) || type == static_cast<GLenum>(-1))
        return;
    // Rounds up to whole bytes: 15 bits give 2, 24 give 3.
    int bytes = (bitmap_color_depth(source) + 7) / 8;
    // The row distance in pixels is measured from two line pointers, because the rows of a
    // sub-bitmap lie as far apart as its parent's. A 64-wide piece of a 256-wide parent gives 256.
    // A single row has no second pointer, so the width serves.
    int stride = source->h > 1 ? static_cast<int>((source->line[1] - source->line[0]) / bytes) : source->w;

    GLfloat zoom_x, zoom_y;
    GLint row_length;
    glGetFloatv(GL_ZOOM_X, &zoom_x);
    glGetFloatv(GL_ZOOM_Y, &zoom_y);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
    // Rows of 16 or 24-bit pixels need not end on a four-byte boundary, and the default alignment
    // would assume padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl_raster_at(dx, dy);
    // A 32 by 16 block drawn at 64 by 8 gets zooms of 2 and -0.5.
    glPixelZoom(static_cast<GLfloat>(dw) / sw, -static_cast<GLfloat>(dh) / sh);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, stride);
    glDrawPixels(sw, sh, format, type, source->line[sy] + sx * bytes);
    glPixelZoom(zoom_x, zoom_y);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
}

// Serves OpenGL mode when the destination is not the screen. It walks the destination and picks a
// source pixel by truncation: 2 columns stretched to 4 read columns 0, 0, 1, 1.
void nearest_stretch(BITMAP *source, BITMAP *destination, int sx, int sy, int sw, int sh, int dx, int dy, int dw,
                     int dh)
{
    double rx = static_cast<double>(sw) / dw, ry = static_cast<double>(sh) / dh;
    for (int i = 0; i < dh; i++) {
        int ty = dy + i, fy = sy + static_cast<int>(i * ry);
        // The stretch was cut to its source only, so rows that fall outside the destination are
        // dropped here, before write_pixel can touch them.
        if (ty < 0 || ty >= destination->h || fy < 0 || fy >= source->h)
            continue;
        for (int j = 0; j < dw; j++) {
            int tx = dx + j, fx = sx + static_cast<int>(j * rx);
            if (tx < 0 || tx >= destination->w || fx < 0 || fx >= source->w)
                continue;
            write_pixel(destination, tx, ty, read_pixel(source, fx, fy));
        }
    }
}

void draw_text_at(BITMAP *bitmap, FONT *font, int x, int y, int colour, bool centred, const char *format,
                  va_list args)
{
    if (!bitmap || !font)
        return;
    char text[512];
    // Longer text is cut to 511 characters and still ends in a zero.
    std::vsnprintf(text, sizeof text, format, args);
    if (centred) {
        // Measured after formatting, so x and y name the middle of the finished text: one 100
        // pixels wide at x 400 starts at 350.
        x -= text_length(font, text) / 2;
        y -= text_height(font) / 2;
    }
    textout_ex(bitmap, font, text, x, y, colour, -1);
}

}  // namespace

// Works in two passes, as a picture without alpha cannot be told from one pixel. If no pixel has
// alpha 255, the picture counts as having none and its non-magenta pixels are made opaque;
// otherwise they keep their alpha. Magenta gets alpha 0 either way.
void apply_colour_key(BITMAP *bitmap)
{
    if (!bitmap)
        return;
    // Matters where write_pixel falls back to putpixel, which in translucent mode would blend
    // instead of storing the colour and alpha as given.
    set_solid_drawing();
    bool has_alpha = false;
    // The break leaves the inner loop only; the test of has_alpha here ends the outer one.
    for (int y = 0; y < bitmap->h && !has_alpha; y++)
        for (int x = 0; x < bitmap->w; x++)
            if (geta32(read_pixel(bitmap, x, y)) == 255) {
                has_alpha = true;
                break;
            }
    const int transparent = makeacol32(255, 0, 255, 0);
    for (int y = 0; y < bitmap->h; y++)
        for (int x = 0; x < bitmap->w; x++) {
            int colour = read_pixel(bitmap, x, y);
            if (is_magenta(colour))
                write_pixel(bitmap, x, y, transparent);
            else if (!has_alpha)
                write_pixel(bitmap, x, y, makeacol32(getr32(colour), getg32(colour), getb32(colour), 255));
        }
    set_translucent_drawing();
}

int make_colour(int r, int g, int b, int a) { return makeacol32(r, g, b, a); }

void clear_to_colour(BITMAP *bitmap, int colour)
{
    if (bitmap)
        clear_to_color(bitmap, colour);
}

void clear_image(BITMAP *bitmap) { clear_to_colour(bitmap, 0); }

// The masked copies skip such a bitmap entirely until something is drawn on it.
void clear_to_transparent(BITMAP *bitmap) { clear_to_colour(bitmap, makeacol32(255, 0, 255, 0)); }

// Uses whatever drawing mode is current, unlike the shapes below.
void put_pixel(BITMAP *bitmap, int x, int y, int colour)
{
    if (bitmap)
        putpixel(bitmap, x, y, colour);
}

void draw_line(BITMAP *bitmap, int x1, int y1, int x2, int y2, int colour)
{
    if (!bitmap)
        return;
    set_solid_drawing();
    line(bitmap, x1, y1, x2, y2, colour);
    set_translucent_drawing();
}

void draw_hline(BITMAP *bitmap, int x1, int y, int x2, int colour)
{
    if (display_mode == display_opengl) {
        draw_line(bitmap, x1, y, x2, y, colour);
        return;
    }
    if (!bitmap)
        return;
    set_solid_drawing();
    hline(bitmap, x1, y, x2, colour);
    set_translucent_drawing();
}

void draw_vline(BITMAP *bitmap, int x, int y1, int y2, int colour)
{
    if (display_mode == display_opengl) {
        draw_line(bitmap, x, y1, x, y2, colour);
        return;
    }
    if (!bitmap)
        return;
    set_solid_drawing();
    vline(bitmap, x, y1, y2, colour);
    set_translucent_drawing();
}

void draw_circle(BITMAP *bitmap, int x, int y, int radius, int colour)
{
    if (!bitmap)
        return;
    set_solid_drawing();
    circle(bitmap, x, y, radius, colour);
    set_translucent_drawing();
}

void fill_circle(BITMAP *bitmap, int x, int y, int radius, int colour)
{
    if (!bitmap)
        return;
    set_solid_drawing();
    circlefill(bitmap, x, y, radius, colour);
    set_translucent_drawing();
}

void fill_rect(int x1, int y1, int x2, int y2, int colour)
{
    if (!back_buffer)
        return;
    if (display_mode == display_opengl) {
        // A single pixel of the colour is stretched over the rectangle. The stretch refuses sizes
        // of zero or less, so x2 and y2 must be greater than x1 and y1 for anything to appear.
        BITMAP *dot = create_bitmap_ex(32, 1, 1);
        if (!dot)
            return;
        clear_to_color(dot, colour);
        stretch_blit_to_back_buffer(dot, 0, 0, 1, 1, x1, y1, x2 - x1, y2 - y1);
        destroy_bitmap(dot);
        return;
    }
    set_solid_drawing();
    rectfill(back_buffer, x1, y1, x2, y2, colour);
    set_translucent_drawing();
}

void draw_text(BITMAP *bitmap, FONT *font, int x, int y, int colour, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    draw_text_at(bitmap, font, x, y, colour, false, format, args);
    va_end(args);
}

void draw_text_centred(BITMAP *bitmap, FONT *font, int x, int y, int colour, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    draw_text_at(bitmap, font, x, y, colour, true, format, args);
    va_end(args);
}

void draw_sprite_alpha(BITMAP *picture, int x, int y)
{
    require(picture, back_buffer);
    if (display_mode == display_opengl) {
        // This group holds both the blend switch and the blend function, so the pop brings back
        // what the caller had.
        glPushAttrib(GL_COLOR_BUFFER_BIT);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);  // the add-on's 2-D mode resets it
        glEnable(GL_BLEND);
        blit(picture, back_buffer, 0, 0, x, y, picture->w, picture->h);
        glDisable(GL_BLEND);
        glPopAttrib();
        return;
    }
    // draw_trans_sprite mixes with the current blender; the alpha blender makes it use the alpha
    // of each picture pixel.
    set_alpha_drawing();
    draw_trans_sprite(back_buffer, picture, x, y);
    set_translucent_drawing();
}

void blit_checked(BITMAP *source, BITMAP *destination, int sx, int sy, int dx, int dy, int w, int h)
{
    require(source, destination);
    // -1 stands for the full source size, separately for width and height, and does not allow for
    // sx or sy.
    if (w == -1)
        w = source->w;
    if (h == -1)
        h = source->h;
    blit(source, destination, sx, sy, dx, dy, w, h);
}

void masked_blit_checked(BITMAP *source, BITMAP *destination, int sx, int sy, int dx, int dy, int w, int h)
{
    require(source, destination);
    if (w == -1)
        w = source->w;
    if (h == -1)
        h = source->h;
    if (display_mode == display_opengl)
        copy_masked_pixels(source, destination, sx, sy, dx, dy, w, h);
    else
        masked_blit(source, destination, sx, sy, dx, dy, w, h);
}

void stretch_blit_checked(BITMAP *source, BITMAP *destination, int sx, int sy, int sw, int sh, int dx, int dy,
                          int dw, int dh)
{
    require(source, destination);
    // Changes this function's own copies of the numbers; the routines below then get a block that
    // lies inside the source.
    if (!clip_stretch_source(source, sx, sy, sw, sh, dx, dy, dw, dh))
        return;
    if (display_mode != display_opengl)
        stretch_blit(source, destination, sx, sy, sw, sh, dx, dy, dw, dh);
    else if (is_gl_screen(destination))
        gl_stretch_to_screen(source, sx, sy, sw, sh, dx, dy, dw, dh);
    else
        nearest_stretch(source, destination, sx, sy, sw, sh, dx, dy, dw, dh);
}

void blit_to_back_buffer(BITMAP *source, int sx, int sy, int dx, int dy, int w, int h)
{
    blit_checked(source, back_buffer, sx, sy, dx, dy, w, h);
}

void masked_blit_to_back_buffer(BITMAP *source, int sx, int sy, int dx, int dy, int w, int h)
{
    masked_blit_checked(source, back_buffer, sx, sy, dx, dy, w, h);
}

void stretch_blit_to_back_buffer(BITMAP *source, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh)
{
    stretch_blit_checked(source, back_buffer, sx, sy, sw, sh, dx, dy, dw, dh);
}

void copy_masked_pixels(BITMAP *source, BITMAP *destination, int sx, int sy, int dx, int dy, int w, int h)
{
    if (!source || !destination || w <= 0 || h <= 0)
        return;
    // A block that reaches outside the source is refused whole, not cut.
    if (sx < 0 || sy < 0 || sx + w > source->w || sy + h > source->h)
        return;
    // Cuts the block to the destination. For a destination 100 wide and w 20, dx -5 gives columns
    // 5 to 19, landing on 0 to 14, and dx 90 gives columns 0 to 9.
    int first_column = dx < 0 ? -dx : 0, first_row = dy < 0 ? -dy : 0;
    int columns = dx + w > destination->w ? destination->w - dx : w;
    int rows = dy + h > destination->h ? destination->h - dy : h;
    // The block lies entirely off the destination.
    if (first_row >= rows || first_column >= columns)
        return;
    if (is_gl_screen(destination)) {
        gl_masked_to_screen(source, sx + first_column, sy + first_row, dx + first_column, dy + first_row,
                            columns - first_column, rows - first_row);
        return;
    }
    for (int i = first_row; i < rows; i++)
        for (int j = first_column; j < columns; j++) {
            int colour = read_pixel(source, sx + j, sy + i);
            if (!is_magenta(colour))
                write_pixel(destination, dx + j, dy + i, colour);
        }
}

// An OpenGL flip leaves the back buffer undefined, so the picture is copied out before presenting
// and put back after it. If the copy cannot be made, the frame is still presented but not
// restored.
void present_frame_keep()
{
    int w = screen_width(), h = screen_height();
    BITMAP *copy = back_buffer && w > 0 && h > 0 ? create_bitmap_ex(32, w, h) : nullptr;
    // The bracket spans both copies, since in OpenGL they read from and write to the add-on's
    // screen.
    begin_2d();
    if (copy)
        blit(back_buffer, copy, 0, 0, 0, 0, w, h);
    present_frame();
    if (copy)
        blit(copy, back_buffer, 0, 0, 0, 0, w, h);
    end_2d();
    if (copy)
        destroy_bitmap(copy);
}
