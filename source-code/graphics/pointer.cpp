// The software mouse pointer, screenshots and the input flush.
#include "graphics/pointer.h"

#include "core/engine.h"
#include "core/text.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "platform/input.h"

#include <allegro.h>

#include <cstdint>

// Both bitmaps are owned here. draw_mouse_pointer replaces the second one at every move, so no
// other code may keep a pointer to it.
BITMAP *mouse_pointer = nullptr;
BITMAP *mouse_save_under = nullptr;
// Starts off the screen, so the first mouse position on it counts as a move and is drawn.
int32_t mouse_last_x = -100, mouse_last_y = -100;

void load_mouse_pointer(const char *path)
{
    if (mouse_pointer)
        destroy_bitmap(mouse_pointer);
    mouse_pointer = load_bitmap32(path);
    if (!mouse_pointer)
        fatal_error("Mouse pointer pic missing");
    apply_colour_key(mouse_pointer);
    if (mouse_save_under)
        destroy_bitmap(mouse_save_under);
    mouse_save_under = create_bitmap32(mouse_pointer->w + 2, mouse_pointer->h + 2);
    if (!mouse_save_under)
        fatal_error("Mouse pointer pic missing");
    clear_to_transparent(mouse_save_under);
    trace("Mouse pointer setup\n");
}

void draw_mouse_pointer()
{
    int x = input_mouse_x(), y = input_mouse_y();
    // Waiting loops call this every millisecond; a resting mouse ends the call here, before any
    // locking, copying or frame change.
    if (!mouse_pointer || !mouse_save_under || (x == mouse_last_x && y == mouse_last_y))
        return;
    lock_screen();
    begin_2d();
    // Restore what lay under the pointer, keep what lies under its new place,
    // draw it there and show the frame.
    blit_to_back_buffer(mouse_save_under, 0, 0, mouse_last_x, mouse_last_y, -1, -1);
    // Without memory for the new copy the old one is kept and the last position stays unchanged,
    // so the next call tries the move again.
    BITMAP *under = create_bitmap_ex(32, mouse_pointer->w, mouse_pointer->h);
    if (!under) {
        end_2d();
        unlock_screen();
        return;
    }
    // The order matters: the old place is already restored and the pointer not yet drawn, so the
    // copy holds background only, even where the two places overlap.
    blit_checked(back_buffer, under, x, y, 0, 0, mouse_pointer->w, mouse_pointer->h);
    draw_sprite_alpha(mouse_pointer, x, y);
    present_frame();
    // The buffer now being drawn gets the same change.
    blit_to_back_buffer(mouse_save_under, 0, 0, mouse_last_x, mouse_last_y, -1, -1);
    draw_sprite_alpha(mouse_pointer, x, y);
    destroy_bitmap(mouse_save_under);
    // The old copy was needed for both buffers, so the new one takes over only now.
    mouse_save_under = under;
    end_2d();
    unlock_screen();
    mouse_last_x = x;
    mouse_last_y = y;
}

// For use after a full redraw, as run_pass_traced does: the kept background is out of date by
// then, and the off-screen position makes the next call draw even an unmoved mouse.
void reset_mouse_pointer()
{
    if (mouse_save_under)
        clear_to_transparent(mouse_save_under);
    mouse_last_x = mouse_last_y = -100;
}

void take_screenshot()
{
    // The number is drawn at random and not counted up, so a repeated one replaces the earlier
    // picture.
    const char *name = concat3("shot", int_to_text(random_int(9999999)), ".tga");
    char file_name[64];
    copy_text(file_name, name, sizeof file_name);
    BITMAP *copy = create_bitmap_ex(32, screen_width(), screen_height());
    if (!copy) {
        trace("No memory for a screenshot\n");
        return;
    }
    begin_2d();
    blit_checked(back_buffer, copy, 0, 0, 0, 0, screen_width(), screen_height());
    end_2d();
    // The software renderer leaves alpha 0 in what it draws: a picture of the
    // screen is opaque everywhere.
    for (int y = 0; y < copy->h; y++) {
        uint32_t *row = reinterpret_cast<uint32_t *>(copy->line[y]);
        for (int x = 0; x < copy->w; x++)
            row[x] = static_cast<uint32_t>(makeacol32(getr32(row[x]), getg32(row[x]), getb32(row[x]), 255));
    }
    save_bitmap_file(file_name, copy);
    destroy_bitmap(copy);
}

void flush_input() { input_flush(); }
