// Joystick calibration: the message screen it talks through and the live
// display of the joystick's state.
#include "setup/setup_actions.h"

#include "platform/gui_dialogs.h"

#include <allegro.h>

namespace {

// Both bitmaps are created together by the first setup_show_message and are kept until
// setup_restore_screen destroys them. A null saved_screen therefore means that no message has been
// shown since the last restore.
BITMAP *saved_screen = nullptr;  // the wiped screen behind the messages
BITMAP *work_screen = nullptr;

// A button number beyond the joystick's count reads as not pressed, so the waits below can test
// buttons 0 and 1 on a one-button joystick.
bool button_down(const JOYSTICK_INFO &info, int button) { return button < info.num_buttons && info.button[button].b; }

// Waits for a mouse button to be let go, then empties the keyboard buffer.
void settle_input()
{
    do {
        poll_mouse();
        rest(1);
    } while (mouse_b);
    clear_keybuf();
}

bool key_waiting()
{
    // The script comes first, so that a key it hands over is already seen by this same call.
    setup_feed_script_keys();
    return keypressed();
}

// The screen below the title line wiped to colour 0 by diagonal lines.
void wipe_screen(int w, int h)
{
    // Each line runs from (n, 16) to (0, n + 16), so n has to reach the far corner: at 320x200
    // both terms give 512, and the corner (319, 199) needs 319 + 183 = 502. There the first pass
    // draws the even diagonals inwards and the second fills in the odd ones outwards.
    int count = h * 512 / 200 > w * 512 / 320 ? h * 512 / 200 : w * 512 / 320;
    // The wipe waits for a retrace once per `pace` steps of n, 16 at a width of 320. The lower
    // bound of 1 keeps the modulo from dividing by zero on narrow screens.
    int pace = w * 16 / 320 > 0 ? w * 16 / 320 : 1;
    for (int n = count; n >= 0; n -= 2) {
        line(screen, n, 16, 0, n + 16, 0);
        if (n % pace == 0)
            vsync();
    }
    for (int i = 0; i < count; i += 2) {
        line(screen, i + 1, 16, 0, i + 17, 0);
        if (i % pace == 0)
            vsync();
    }
}

// One row of the state display.
void state_row(BITMAP *bitmap, int x, int row, const char *text)
{
    textout_ex(bitmap, font, text, x, bitmap->h / 2 + 20 * row - 60, -1, -1);
}

}  // namespace

void setup_show_message(const char *line1, const char *line2)
{
    int w = SCREEN_W, h = SCREEN_H;
    // Wipe and snapshot happen for the first message only. Later ones are drawn over the same
    // snapshot, so a short text leaves nothing of a longer one behind.
    if (!saved_screen) {
        wipe_screen(w, h);
        saved_screen = create_bitmap(w, h);
        work_screen = create_bitmap(w, h);
        blit(screen, saved_screen, 0, 0, 0, 0, w, h);
    }
    blit(saved_screen, work_screen, 0, 0, 0, 0, w, h);
    if (line1) {
        int d = text_length(font, line1);
        if (line2 && text_length(font, line2) > d)
            d = text_length(font, line2);
        // The frame leaves 16 pixels beside the wider line: a text of 100 pixels at width 320
        // gives x = 94 to 226.
        rectfill(work_screen, (w - d) / 2 - 15, h / 2 - 31, (d + w) / 2 + 15, h / 2 + 31, 0);
        rect(work_screen, (w - d) / 2 - 16, h / 2 - 32, (d + w) / 2 + 16, h / 2 + 32, 255);
        textout_centre_ex(work_screen, font, line1, w / 2, h / 2 - 20, -1, -1);
        if (line2)
            textout_centre_ex(work_screen, font, line2, w / 2, h / 2 + 4, -1, -1);
    }
    blit(work_screen, screen, 0, 0, 0, 0, w, h);
}

void setup_restore_screen()
{
    if (saved_screen) {
        blit(saved_screen, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
        destroy_bitmap(saved_screen);
    }
    if (work_screen)
        destroy_bitmap(work_screen);
    saved_screen = work_screen = nullptr;
}

void setup_draw_joystick_state(BITMAP *bitmap, int j)
{
    int w = bitmap->w, h = bitmap->h;
    int left = w / 2 - 96, right = w / 2 + 32;
    int row = 0;
    char text[300];
    if (joystick_driver) {
        if (num_joysticks >= 2)
            setup_format(text, sizeof text, "%s (%d/%d)", joystick_driver->name, j + 1, num_joysticks);
        else
            setup_format(text, sizeof text, "%s", joystick_driver->name);
        state_row(bitmap, left, row++, text);
    }
    // Without a joystick there is nothing more to show.
    if (j >= 0 && j < num_joysticks) {
        const JOYSTICK_INFO &info = joy[j];
        for (int s = 0; s < info.num_sticks; s++) {
            const JOYSTICK_STICK_INFO &stick = info.stick[s];
            if (stick.num_axis != 2) {
                setup_format(text, sizeof text, "%s: %s %4d %s", stick.name, stick.axis[0].d1 ? "<-" : "  ",
                             stick.axis[0].pos, stick.axis[0].d2 ? "->" : "  ");
                state_row(bitmap, left, row++, text);
            } else if (stick.flags & JOYFLAG_ANALOGUE) {
                // Axis positions around 0 are spread over the whole bitmap: a centred stick on
                // 320x200 lands at 128 * 320 / 256 = 160 and 128 * 200 / 256 = 100.
                int x = (stick.axis[0].pos + 128) * w / 256, y = (stick.axis[1].pos + 128) * h / 256;
                hline(bitmap, x - 12, y, x + 12, 15);
                vline(bitmap, x, y - 12, y + 12, 15);
                circle(bitmap, x, y, 12, 1);
                circlefill(bitmap, x, y, 4, 31);
            } else {
                setup_format(text, sizeof text, "%s:%s%s%s%s", stick.name, stick.axis[1].d1 ? " up" : "",
                             stick.axis[1].d2 ? " down" : "", stick.axis[0].d1 ? " left" : "",
                             stick.axis[0].d2 ? " right" : "");
                state_row(bitmap, left, row++, text);
            }
        }
        for (int b = 0; b < info.num_buttons; b++) {
            setup_format(text, sizeof text, info.button[b].b ? "%s: *" : "%s:", info.button[b].name);
            state_row(bitmap, b % 2 ? right : left, row, text);
            // Two buttons share a row, so it advances after an odd button, or after the last one
            // when the count is odd.
            if (b % 2 || b == info.num_buttons - 1)
                row++;
        }
    }
    textout_centre_ex(bitmap, font, setup_text("- press a key to accept -"), w / 2, h - 16, 255, -1);
}

void setup_calibrate_joystick(int type)
{
    setup_clear_help_line();
    scare_mouse();
    // The old driver has to go first, because install_joystick returns at once while one is
    // installed.
    remove_joystick();
    if (install_joystick(type) != 0) {
        gui_alert(setup_text("Error:"), allegro_error, nullptr, setup_text("Ok"), nullptr, 0, 0);
        unscare_mouse();
        return;
    }

    for (int i = 0; i < num_joysticks; i++) {
        // The driver keeps this flag set while it wants further positions; each pass records one.
        while (joy[i].flags & JOYFLAG_CALIBRATE) {
            setup_show_message(calibrate_joystick_name(i), setup_text("and press a button"));
            rest(10);
            do {
                poll_joystick();
                rest(1);
            } while (!button_down(joy[i], 0) && !button_down(joy[i], 1) && !key_waiting());
            if (calibrate_joystick(i) != 0) {
                remove_joystick();
                gui_alert(setup_text("Error calibrating joystick"), nullptr, nullptr, setup_text("Ok"), nullptr, 0, 0);
                setup_restore_screen();
                unscare_mouse();
                return;
            }
            rest(10);
            // Waiting for the release keeps one press from also answering the next prompt.
            do {
                poll_joystick();
                rest(1);
            } while (button_down(joy[i], 0) || button_down(joy[i], 1));
            clear_keybuf();
        }
    }

    // When no joystick needed calibrating, this call creates the two bitmaps that the display loop
    // copies between.
    if (!saved_screen)
        setup_show_message(nullptr, nullptr);
    // A click still held from the dialog would otherwise end the display at once.
    settle_input();

    int j = 0;
    for (;;) {
        poll_joystick();
        poll_mouse();
        blit(saved_screen, work_screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
        setup_draw_joystick_state(work_screen, j);
        blit(work_screen, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
        if (mouse_b)
            break;
        if (key_waiting()) {
            int key = readkey();
            int scancode = key >> 8;
            if (scancode == KEY_LEFT || scancode == KEY_DOWN) {
                if (j > 0)
                    j--;
            } else if (scancode == KEY_RIGHT || scancode == KEY_UP) {
                if (j < num_joysticks - 1)
                    j++;
            } else if (key & 0xFF) {
                // Arrow keys have no character code and are handled above, so any key with one,
                // ESC included, accepts.
                break;
            }
        }
        rest(1);
    }

    setup_restore_screen();
    settle_input();
    unscare_mouse();
}
