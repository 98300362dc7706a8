// The sound and input setup utility (run mode "setup"): a small program drawn
// with the library's own dialogs at 320 x 200 that chooses and tests the sound
// drivers, the keyboard layout, the language, the joystick and the mouse, and
// writes them into the library's configuration file "data\config\allegro.cfg".
// It runs before any engine initialisation and shares nothing with the engine
// but that file. This header is the shell: set-up and tear-down, the parameter
// table, the driver lists, the dialogs, the dialog stack with its transitions
// and the help line. The actions behind the buttons are in setup_actions.h.
#pragma once

#include <atomic>

struct BITMAP;
struct DATAFILE;
struct DIALOG;
struct DIALOG_PLAYER;

// The whole utility; 0, or 1 when the graphics mode or the datafile fails.
// The caller shuts the library down and ends with exit code 1 either way.
int run_setup_utility();

// The set-up from the configuration file on: "data\config\allegro.cfg" is
// read (the [sound] parameters, the keyboard and language settings), the
// joystick installed, the driver lists built and detected, and the library's
// configuration replaced by the parameters in memory.
void setup_read_configuration();

// Datafile objects by index; the file's objects are checked to be these.
enum SetupDataIndex {
    setup_data_background = 0,  // bitmap
    setup_data_font = 1,
    setup_data_palette = 2,
    setup_data_midi = 3,  // the tune of the sound test
    setup_data_sample = 4,
    setup_data_count = 5,
};

// Results of the dialog handlers.
enum SetupResult {
    setup_opened_dialog = 2,  // another dialog was opened; the stack states stay as that left them
    setup_close_dialog = 4,   // this dialog slides out
    setup_stay_open = 6,      // this dialog stays open and is redrawn
};

enum SetupParameterKind {
    setup_kind_integer = 1,
    setup_kind_driver = 3,
    setup_kind_flag = 4,
    setup_kind_file = 5,
};

const int setup_value_size = 512;

// One key of the [sound] section.
struct SetupParameter {
    const char *name;
    int kind;
    char value[setup_value_size];  // the current value as text
    const char *default_value;     // written by autodetection when there is no variable
    int *variable;                 // the library variable autodetection reads back, or null
    const char *label;             // in the parameter dialog
    const char *file_types;        // the file chooser's extensions (file kind), else null
    char *last_path;               // heap, setup_value_size; only while the parameter dialog is open
    const char *help;
};

// The nine parameters, ended by a record whose name is null; the two driver
// ids come first.
const int setup_parameter_count = 9;
extern SetupParameter setup_parameters[setup_parameter_count + 1];
enum SetupParameterIndex {
    setup_param_digi_card = 0,
    setup_param_midi_card = 1,
};

// The parameter of that name, or null.
SetupParameter *setup_find_parameter(const char *name);

// One entry of the digital or MIDI driver list.
struct SetupDriver {
    int id;                         // -1 autodetect, 0 no sound
    const char *name;
    const char **parameters;  // a layout code of two digits, then parameter names; null-ended, or null
    const char *description;
    int present;
};

// "Autodetect", the system driver's drivers in its order, "No Sound".
const int setup_driver_capacity = 64;
extern SetupDriver setup_digi_drivers[setup_driver_capacity];
extern SetupDriver setup_midi_drivers[setup_driver_capacity];
extern int setup_digi_driver_count, setup_midi_driver_count;
// The list the driver dialog shows (one of the two above) and its length.
extern SetupDriver *setup_current_drivers;
extern int setup_current_driver_count;

// Parameter lists of the drivers that have one.
extern const char *setup_digi_autodetect_parameters[];
extern const char *setup_midi_autodetect_parameters[];
extern const char *setup_digmid_parameters[];

void setup_build_driver_lists();
// Each entry's present flag from the library's detection; "No Sound" always.
void setup_detect_drivers();

// The keyboard and language settings.
const int setup_setting_size = 256;
extern char setup_keyboard[setup_setting_size];
extern char setup_language[setup_setting_size];

// The [sound] parameters from the current configuration (every value emptied
// first), then the [system] keyboard ("us" when empty or blank) and language
// ("en" likewise).
void setup_prepare_parameters();
void setup_read_locale_settings();

// Texts in the library's current encoding: the ASCII text itself when no
// conversion is needed, else a converted copy kept until tear-down.
const char *setup_text(const char *ascii);
void setup_text_list(const char **list);
void setup_convert_dialog_texts(DIALOG *dialog);
// Frees the converted copies.
void setup_free_texts();

// The six dialogs (the parameter dialog is built at run time).
extern DIALOG setup_main_dialog[];
extern DIALOG setup_test_dialog[];
extern DIALOG setup_driver_dialog[];
extern DIALOG setup_locale_dialog[];
extern DIALOG setup_joystick_dialog[];
extern DIALOG setup_mouse_dialog[];
// Object indexes the actions use.
enum SetupDialogObject {
    setup_test_midi = 0,
    setup_test_left = 1,
    setup_test_right = 3,
    setup_list_object = 2,  // the list of the driver, locale, joystick and mouse dialogs
    setup_locale_language_list = 3,
};

// The dialog stack.
enum SetupDialogState {
    setup_zooming_in = 0,
    setup_growing_in = 1,
    setup_active = 2,
    setup_sliding_out_for_child = 3,
    setup_sliding_out_to_close = 4,
    setup_sliding_out_replaced = 5,
};

struct SetupDialogEntry {
    int state;
    int start_time;  // the library's retrace count when the state began
    DIALOG *dialog;
    DIALOG_PLAYER *player;
    BITMAP *picture;  // screen-sized: the dialog as drawn
    int (*handler)(int index);
};

// The open dialogs from the bottom; the entry just above the top waits there
// while the top slides out for it.
const int setup_stack_capacity = 8;
extern SetupDialogEntry setup_stack[setup_stack_capacity];
extern int setup_stack_depth;

// Opens a dialog over the current one, or in its place (replace).
void setup_push_dialog(DIALOG *dialog, int (*handler)(int index), bool replace);
// One frame of the dialog stack; false when the stack is empty.
bool setup_main_loop();
// Draws a dialog into its entry's bitmap after taking focus and mouse away.
void setup_render_dialog(SetupDialogEntry &entry);

// A transition's ease-out 0-4096 after `elapsed` retrace ticks in a state, at
// a depth; its progress 0-256 is a sixteenth of it.
int setup_transition_ease(int state, int depth, int elapsed);
inline int setup_transition_progress(int ease) { return ease / 16; }

// Where and how big a dialog's picture is drawn in a transition at that ease.
struct SetupPlacement {
    int x, y, w, h;
};
SetupPlacement setup_transition_placement(int state, int ease, int screen_w, int screen_h);

// Tests: called after every frame of the dialog stack.
extern void (*setup_frame_hook)();

// The help line: the object procedure, and the message that clears it (sent
// by the actions before an alert or work).
const int setup_help_clear_message = 16;
int setup_help_line_proc(int msg, DIALOG *d, int c);
void setup_clear_help_line();
// The help line's state at set-up: a blank row and no message.
void help_line_clear();

// The help line's state (a row of screen width / 8 + 2 characters at y = H - 16).
const int setup_help_capacity = 256;
struct SetupHelpLine {
    int row[setup_help_capacity];  // character codes
    int length;            // characters in the row
    const char *shown;     // the message being shown
    const char *next;      // the message to show next
    int position;          // in the shown message, in characters
    int offset;            // scroll offset in pixels, 0 to -7
    int fade;              // 0-256
};
extern SetupHelpLine setup_help;

// Raised 160 times a second by the library's timer thread.
extern std::atomic<int> setup_ticks;
void setup_timer_tick();

// The title written over the background.
extern const char *const setup_title;

// The datafile, the off-screen bitmap of the transitions.
extern DATAFILE *setup_data;
extern BITMAP *setup_offscreen;

// True when a datafile holds the five objects of their kinds.
bool setup_datafile_usable(const DATAFILE *data);

// uszprintf with an ASCII format, converted to the current encoding first.
void setup_format(char *out, int size, const char *ascii_format, ...);

// The list callbacks of the dialogs' list objects (a negative index asks for
// the count). The driver items are "- " or two blanks followed by the name;
// the text is kept until the next call.
char *setup_driver_list_getter(int index, int *list_size);
char *setup_joystick_list_getter(int index, int *list_size);
char *setup_mouse_list_getter(int index, int *list_size);
int setup_driver_list_proc(int msg, DIALOG *d, int c);

// The system driver's joystick and mouse driver lists, or the library's.
struct _DRIVER_INFO;
const _DRIVER_INFO *setup_joystick_drivers();
const _DRIVER_INFO *setup_mouse_drivers();
int setup_driver_info_count(const _DRIVER_INFO *list);
