/*
 * Asks the player for one line of text, and shows the loading picture. Every question ends in
 * prompt_line, which draws the label and the text so far, waits for a key or button, applies it
 * and draws again. prompt_box first paints a framed band for it, and prompt_number turns that
 * answer into a number. Answers are returned in static buffers, so a caller that needs one for
 * longer must copy it before it prompts again.
 */
#include "graphics/prompts.h"

#include "core/catalogue.h"
#include "core/engine.h"
#include "core/text.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "graphics/pointer.h"
#include "platform/dialogs.h"
#include "platform/input.h"
#include "platform/window_close.h"

#include <allegro.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

const int prompt_capacity = 60;

void draw_prompt(const char *label, const char *text, int x, int y)
{
    // A label takes 20 pixels above the text, and the black box grows upwards to cover it; without
    // one the box starts at the text itself.
    int c = label[0] ? 20 : 0;
    begin_2d();
    fill_rect(x, y - c, x + text_length(font, text) + 10, y + 10, make_colour(0, 0, 0, 255));
    draw_text(back_buffer, font, x, y - c, make_colour(250, 120, 0, 255), "%s", label);
    draw_text(back_buffer, font, x, y, make_colour(255, 0, 0, 255), "%s", text);
    end_2d();
}

}  // namespace

const char *prompt_line(const char *label, int x, int y)
{
    static char text[prompt_capacity + 1];
    if (!label)
        label = "";
    flush_input();
    text[0] = '\0';
    // Every prompt is said in the trace log. When no one can answer it (no
    // dialogs and no script with steps left, or no screen and no script), it
    // is answered at once with the empty text, as a message box would be.
    if (label[0])
        tracef("Prompt: %s\n", label);
    // With a script still running but no screen, the loop below runs without drawing, so the
    // script can still answer.
    bool on_screen = back_buffer != nullptr;
    bool script_left = input_script_active() && !input_script_finished();
    if (!on_screen || (!dialogs_enabled() && !script_left)) {
        std::fprintf(stderr, "%s\n", label);
        if (!script_left)
            return text;
    }
    while (true) {
        // Drawn twice so that both buffers of a flipping screen show it.
        if (on_screen) {
            draw_prompt(label, text, x, y);
            present_frame();
            draw_prompt(label, text, x, y);
        }

        while (true) {
            // The button is tested before the keyboard, so it ends the prompt even when a key is
            // waiting too.
            if (input_mouse_b())
                return text;  // at once, without a further flush
            if (input_keypressed())
                break;
            end_if_window_closed();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        int code = input_readkey();
        // Allegro packs the scan code above the low byte, which holds the character.
        int scancode = code >> 8, character = code & 0xFF;
        size_t length = std::strlen(text);
        if (scancode == KEY_ESC) {
            text[0] = '\0';
            break;
        }
        if (scancode == KEY_ENTER || scancode == KEY_ENTER_PAD)
            break;
        if (scancode == KEY_BACKSPACE) {
            if (length > 0)
                text[length - 1] = '\0';
        } else if (character >= ' ' && character != 127 && length < prompt_capacity) {
            // The length is at most 59 here, so the new closing zero lands at index 60 at the
            // latest, the last of the 61 bytes. Control characters and code 127 never get here.
            text[length] = static_cast<char>(character);
            text[length + 1] = '\0';
        }
    }
    flush_input();
    return text;
}

const char *prompt_box(const char *label)
{
    // A copy apart from prompt_line's buffer, so a later plain prompt_line leaves this answer
    // alone.
    static char answer[prompt_capacity + 1];
    if (!back_buffer) {
        copy_text(answer, prompt_line(label, 0, 0), sizeof answer);
        return answer;
    }
    int w = screen_width(), h = screen_height();
    begin_2d();
    // On a screen 480 high the band runs from 210 to 260, which holds the label at 220 and the
    // text at 240.
    fill_rect(0, h / 2 - 30, w - 2, h / 2 + 20, make_colour(0, 0, 0, 255));
    int green = make_colour(0, 255, 0, 255);
    draw_hline(back_buffer, 0, h / 2 - 30, w - 2, green);
    draw_hline(back_buffer, 0, h / 2 + 20, w - 2, green);
    draw_vline(back_buffer, 0, h / 2 - 30, h / 2 + 20, green);
    draw_vline(back_buffer, w - 2, h / 2 - 30, h / 2 + 20, green);
    end_2d();
    present_frame_keep();
    copy_text(answer, prompt_line(label, 20, h / 2), sizeof answer);
    return answer;
}

float prompt_number(const char *label) { return text_to_float(prompt_box(label)); }

void show_loading_screen()
{
    BITMAP *picture = load_bitmap32(cat_string("other", "loading_screen"));
    if (!picture)
        fatal_error("Loading picture missing");
    apply_colour_key(picture);
    begin_2d();
    blit_to_back_buffer(picture, 0, 0, 0, 0, -1, -1);
    end_2d();
    present_frame();
    destroy_bitmap(picture);
    trace("Drawn a loading screen\n");
    trace("Engaged the backbuffer to show it\n");
}
