// The actions behind the setup utility's buttons: autodetection and test of
// the sound drivers, the driver and parameter dialogs, keyboard layout and
// language, joystick type and calibration, mouse type, and "Save and Exit".
// Each dialog's handler is called with the index of the object that closed the
// dialog (-1 for ESC) and answers a SetupResult.
#pragma once

#include "setup/setup_shell.h"

struct BITMAP;
struct DIALOG;

int setup_main_menu_handler(int index);
int setup_test_handler(int index);
int setup_driver_handler(int index);
int setup_parameter_handler(int index);
int setup_locale_handler(int index);
int setup_joystick_handler(int index);
int setup_mouse_handler(int index);

// Indexes of the main menu's buttons.
enum SetupMainMenuItem {
    setup_menu_autodetect = 0,
    setup_menu_test = 1,
    setup_menu_digital = 2,
    setup_menu_midi = 3,
    setup_menu_locale = 4,
    setup_menu_joystick = 5,
    setup_menu_mouse = 6,
    setup_menu_save = 7,
    setup_menu_exit = 8,
};

// Installs sound with autodetected drivers: false when that worked; otherwise
// the failure has been shown under `message` and the answer is true.
bool setup_try_install_sound(const char *message);
// The library's error text on at most two lines: a text longer than 32
// characters breaks at the blank nearest to the left of nine sixteenths of its
// length, but not before the tenth character.
void setup_split_error(const char *text, char *line1, char *line2, int size);

// The help texts of the test dialog's buttons: "Driver: %s        Description: %s".
extern char setup_digi_line[256];
extern char setup_midi_line[256];

// The parameter dialog, built for the chosen driver from its parameter list.
const int setup_parameter_dialog_capacity = 3 * setup_parameter_count + 5;
extern DIALOG setup_parameter_dialog[setup_parameter_dialog_capacity];
extern int setup_parameter_ok_index;
// Fills the parameter dialog (positions before centring); returns its object count.
int setup_layout_parameter_dialog(const char *const *parameters);
// Lays out the dialog for the selected driver and opens it in place of the driver dialog.
void setup_build_parameter_dialog();
int setup_file_button_proc(int msg, DIALOG *d, int c);
// An integer field's text in C notation (decimal, "0x" hexadecimal, leading
// "0" octal); -1 for the empty text.
int setup_parse_integer(const char *text);

// Keyboard layouts and languages: ids and display names, heap texts.
const int setup_locale_capacity = 256;
struct SetupLocaleList {
    char *ids[setup_locale_capacity];
    char *names[setup_locale_capacity];
    int count;
};
extern SetupLocaleList setup_keyboards;
extern SetupLocaleList setup_languages;

// The locale action up to its dialog: reads the datafiles on first use, sorts,
// finds the current settings (offering an unknown one as its own entry) and
// selects them in the locale dialog's lists. True when either list has entries.
bool setup_load_locale();
void setup_sort_keyboards();
void setup_sort_languages();
void setup_free_locale();
char *setup_keyboard_list_getter(int index, int *list_size);
char *setup_language_list_getter(int index, int *list_size);

// Joystick calibration and its message screen.
void setup_calibrate_joystick(int type);
void setup_show_message(const char *line1, const char *line2);
void setup_restore_screen();
void setup_draw_joystick_state(BITMAP *bitmap, int joystick);
void setup_set_mouse_type(int type);

// The next key of an input script (VEK_INPUT_SCRIPT), when one is due, handed
// to the library's keyboard buffer where its dialogs read it. Called once a
// frame while a dialog is active and by the calibration's waits, so a script
// needs no pauses for the transitions.
void setup_feed_script_keys();
