/*
 * Runs the setup utility as a stack of dialogs over a scaled background, with a scrolling help
 * line at the bottom. run_setup_utility prepares the screen, datafile, timer and settings, then
 * calls setup_main_loop until the stack is empty. Each pass either updates the active top dialog
 * and acts on its handler's answer, or draws one frame of a transition from pictures rendered
 * beforehand. A timer only counts ticks, which the help line later turns into scrolling and
 * fading. Texts are written in ASCII and converted for each run, so the dialogs and tables must be
 * rebuilt before they are used again.
 */
#include "setup/setup_shell.h"

#include "core/host_path.h"
#include "core/text.h"
#include "graphics/draw2d.h"
#include "platform/dialogs.h"
#include "platform/gui_dialogs.h"
#include "platform/input.h"
#include "setup/setup_actions.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

// The row with a null name ends the table; setup_find_parameter and the loops over the
// configuration stop there. The text pointers are replaced by converted copies in
// setup_prepare_parameters, which also fills the value buffers.
SetupParameter setup_parameters[setup_parameter_count + 1] = {
    {"digi_card", setup_kind_driver, "", "-1", &digi_card, "", nullptr, nullptr, ""},
    {"midi_card", setup_kind_driver, "", "-1", &midi_card, "", nullptr, nullptr, ""},
    {"quality", setup_kind_integer, "", "0", &_sound_hq, "Qual:", nullptr, nullptr,
     "Sample mixing quality (0 = fast mixing of 8 bit data into 16 bit buffers, 1 = true 16 bit mixing, 2 = "
     "interpolated 16 bit mixing)"},
    {"digi_volume", setup_kind_integer, "", "-1", nullptr, "Vol:", nullptr, nullptr,
     "Digital sound volume (0 to 255)"},
    {"midi_volume", setup_kind_integer, "", "-1", nullptr, "Vol:", nullptr, nullptr, "MIDI music volume (0 to 255)"},
    {"digi_voices", setup_kind_integer, "", "-1", nullptr, "Chan:", nullptr, nullptr,
     "Number of channels reserved for playing digital sounds (higher values increase polyphony but degrade speed "
     "and quality)"},
    {"midi_voices", setup_kind_integer, "", "-1", nullptr, "Chan:", nullptr, nullptr,
     "Number of channels reserved for playing MIDI music (higher values increase polyphony but degrade speed and "
     "quality)"},
    {"flip_pan", setup_kind_flag, "", "0", nullptr, "Pan:", nullptr, nullptr, "Reverses the left/right stereo placement"},
    {"patches", setup_kind_file, "", "", nullptr, "Patches:", "CFG;DAT", nullptr,
     "MIDI patch set (GUS format default.cfg or Allegro format patches.dat)"},
    {nullptr, 0, "", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Working copies of the ASCII lists below. The driver entries point at these arrays, so
// convert_list refills them in place; each size must equal that of its ASCII list, null included,
// or the call does not compile.
const char *setup_digi_autodetect_parameters[3];
const char *setup_midi_autodetect_parameters[3];
const char *setup_digmid_parameters[6];

SetupDriver setup_digi_drivers[setup_driver_capacity];
SetupDriver setup_midi_drivers[setup_driver_capacity];
int setup_digi_driver_count = 0, setup_midi_driver_count = 0;
// The list that the driver dialog shows. Pointer and count belong together and have to be changed
// as a pair, since the getter checks its index against the count alone.
SetupDriver *setup_current_drivers = setup_digi_drivers;
int setup_current_driver_count = 0;

char setup_keyboard[setup_setting_size];
char setup_language[setup_setting_size];

SetupDialogEntry setup_stack[setup_stack_capacity];
// While a parent slides out, its child already waits in setup_stack[setup_stack_depth], one place
// above the counted entries. The depth grows only when that slide ends.
int setup_stack_depth = 0;
void (*setup_frame_hook)() = nullptr;

SetupHelpLine setup_help;
// Raised by the timer callback and lowered by the help line, possibly at the same moment, hence
// atomic.
std::atomic<int> setup_ticks{0};

const char *const setup_title = "Vek engine  Setup";
DATAFILE *setup_data = nullptr;
BITMAP *setup_offscreen = nullptr;

namespace {

const char *const empty_message = "";
const char *const back_help = "Go back to the previous menu";
// Owns each copy that setup_text makes. Dialogs, driver lists and parameters hold plain pointers
// into it, which end with setup_free_texts.
std::vector<char *> converted_texts;

// The texts of the parameter table and the drivers' parameter lists as
// written; each run converts them afresh.
struct ParameterTexts {
    const char *name, *default_value, *label, *file_types, *help;
};
// Keeps the pointers to the literals from the first run. The table itself then points at converted
// copies, which are deleted at the end of a run and could not serve as the source for the next
// one.
ParameterTexts parameter_texts[setup_parameter_count];
bool parameter_texts_kept = false;

const char *const digi_autodetect_list[] = {"11", "digi_volume", nullptr};
const char *const midi_autodetect_list[] = {"11", "midi_volume", nullptr};
const char *const digmid_list[] = {"22", "midi_voices", "midi_volume", "", "patches", nullptr};

// ---- dialogs ----------------------------------------------------------------

void *text_pointer(const char *text) { return const_cast<char *>(text); }

// D_EXIT makes a press end the dialog's player, which is how setup_main_loop comes to call the
// handler with this object's index. The help text travels in dp3, where follow_focus looks for it.
DIALOG button(int x, int y, int w, int h, const char *text, const char *help, int key = 0)
{
    return DIALOG{d_button_proc, x, y, w, h, -1, 16, key, D_EXIT, 0, 0, text_pointer(text), nullptr, text_pointer(help)};
}

// Here dp carries the getter function and not a text, so setup_convert_dialog_texts must leave it
// alone. With D_EXIT a double click on an entry ends the dialog like a button.
DIALOG list(DIALOG_PROC proc, int x, int y, int w, int h, char *(*getter)(int, int *), const char *help)
{
    return DIALOG{proc, x, y, w, h, 255, 16, 0, D_EXIT, 0, 0, reinterpret_cast<void *>(getter), nullptr,
                  text_pointer(help)};
}

DIALOG centred_text(int x, int y, const char *text)
{
    return DIALOG{d_ctext_proc, x, y, 0, 0, 16, -1, 0, 0, 0, 0, text_pointer(text), nullptr, nullptr};
}

// Has to stand behind the visible objects of a dialog, because centring stops at it: an object
// placed after it would keep its written position.
const DIALOG help_line_object = {setup_help_line_proc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr};
const DIALOG yield_object = {d_yield_proc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr};
const DIALOG end_object = {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr};

// The dialogs as written; each run starts from a fresh copy, whose texts are
// then converted and whose positions are centred.
const DIALOG main_template[] = {
    button(30, 32, 125, 23, "Autodetect", "Attempt to autodetect your soundcard (ie. guess :-)"),
    button(166, 32, 125, 23, "Test", "Test the current settings"),
    button(30, 60, 125, 23, "Digital Driver", "Manually select a driver for playing digital samples"),
    button(166, 60, 125, 23, "Midi Driver", "Manually select a driver for playing MIDI music"),
    button(30, 88, 125, 23, "Locale", "Select a keyboard layout and system language"),
    button(166, 88, 125, 23, "Joystick", "Calibrate your joystick"),
    button(30, 116, 125, 23, "Mouse", "Configure your mouse"),
    button(30, 144, 125, 23, "Save and Exit",
           "Exit from the program, saving the current settings into the file 'data\\config\\allegro.cfg'"),
    button(166, 144, 125, 23, "Just Exit", "Exit from the program, without saving the current settings"),
    help_line_object,
    yield_object,
    end_object,
};

// The help texts of the first four are the driver lines the test action builds.
const DIALOG test_template[] = {
    button(100, 50, 121, 25, "MIDI", nullptr),
    button(30, 87, 81, 25, "Left", nullptr),
    button(120, 87, 81, 25, "Centre", nullptr),
    button(210, 87, 81, 25, "Right", nullptr),
    button(100, 124, 121, 25, "Exit", back_help),
    help_line_object,
    yield_object,
    end_object,
};

// The list has no help text of its own; setup_driver_list_proc puts the selected driver's
// description there.
const DIALOG driver_template[] = {
    button(30, 132, 125, 25, "OK", "Use this driver"),
    button(166, 132, 125, 25, "Cancel", back_help),
    list(setup_driver_list_proc, 20, 36, 281, 84, setup_driver_list_getter, nullptr),
    help_line_object,
    yield_object,
    end_object,
};

// Object order is part of the contract with the handler, which receives an index: 0 is OK, 1 is
// Cancel, and the two lists are 2 and 3.
const DIALOG locale_template[] = {
    button(30, 132, 125, 25, "OK", "Use this keyboard layout and language"),
    button(166, 132, 125, 25, "Cancel", back_help),
    list(d_list_proc, 8, 50, 147, 68, setup_keyboard_list_getter, "Select a keyboard layout"),
    list(d_list_proc, 166, 50, 147, 68, setup_language_list_getter, "Select language for system messages"),
    centred_text(81, 30, "Keyboard"),
    centred_text(239, 30, "Language"),
    help_line_object,
    yield_object,
    end_object,
};

const DIALOG joystick_template[] = {
    button(30, 132, 125, 25, "OK", "Use this joystick type"),
    button(166, 132, 125, 25, "Cancel", back_help),
    list(d_list_proc, 60, 36, 201, 84, setup_joystick_list_getter, "Select a type of joystick"),
    help_line_object,
    yield_object,
    end_object,
};

const DIALOG mouse_template[] = {
    button(30, 132, 125, 25, "OK", "Use this mouse type"),
    button(166, 132, 125, 25, "Cancel", back_help),
    list(d_list_proc, 70, 36, 181, 84, setup_mouse_list_getter, "Select a type of mouse"),
    help_line_object,
    yield_object,
    end_object,
};

// Takes the object count from the template, so that a working dialog grows with its template and
// reset_dialog finds equal sizes.
template <size_t n> constexpr size_t count_of(const DIALOG (&)[n]) { return n; }

}  // namespace

// The main menu's objects follow the order of SetupMainMenuItem: "Save and Exit" is the eighth
// button and reaches the handler as 7. A button moved in the template needs the same move in the
// enum.
DIALOG setup_main_dialog[count_of(main_template)];
DIALOG setup_test_dialog[count_of(test_template)];
DIALOG setup_driver_dialog[count_of(driver_template)];
DIALOG setup_locale_dialog[count_of(locale_template)];
DIALOG setup_joystick_dialog[count_of(joystick_template)];
DIALOG setup_mouse_dialog[count_of(mouse_template)];

namespace {

template <size_t n> void reset_dialog(DIALOG (&working)[n], const DIALOG (&original)[n])
{
    // Copying the whole array also undoes what a run left behind: selections, focus flags, centred
    // positions and pointers to texts that have since been deleted.
    std::memcpy(working, original, sizeof working);
}

void reset_dialogs()
{
    reset_dialog(setup_main_dialog, main_template);
    reset_dialog(setup_test_dialog, test_template);
    reset_dialog(setup_driver_dialog, driver_template);
    reset_dialog(setup_locale_dialog, locale_template);
    reset_dialog(setup_joystick_dialog, joystick_template);
    reset_dialog(setup_mouse_dialog, mouse_template);
    // Conversion follows the copy because it needs the ASCII originals; a second pass over the
    // same dialog would treat converted text as ASCII.
    for (DIALOG *dialog : {setup_main_dialog, setup_test_dialog, setup_driver_dialog, setup_locale_dialog,
                           setup_joystick_dialog, setup_mouse_dialog})
        setup_convert_dialog_texts(dialog);
}

}  // namespace

// ---- texts --------------------------------------------------------------------

const char *setup_text(const char *ascii)
{
    // Null, and text that reads the same in both encodings, comes back as the caller's own
    // pointer. A result may thus be a literal or a heap copy, and callers must not delete it.
    if (!ascii || !need_uconvert(ascii, U_ASCII, U_CURRENT))
        return ascii;
    int size = uconvert_size(ascii, U_ASCII, U_CURRENT);
    char *copy = new char[size];
    do_uconvert(ascii, U_ASCII, copy, U_CURRENT, size);
    converted_texts.push_back(copy);
    return copy;
}

// Overwrites the pointers up to the closing null, so the array has to be writable and still hold
// ASCII text.
void setup_text_list(const char **list)
{
    for (; list && *list; list++)
        *list = setup_text(*list);
}

void setup_convert_dialog_texts(DIALOG *dialog)
{
    for (DIALOG *object = dialog; object->proc; object++) {
        // The dp field is a text for these four procedures only; for a list it is a function
        // pointer. A new kind of object with a text in dp has to be added here.
        bool shows_text = object->proc == d_button_proc || object->proc == d_ctext_proc ||
                          object->proc == d_text_proc || object->proc == d_check_proc;
        if (shows_text && object->dp)
            object->dp = text_pointer(setup_text(static_cast<const char *>(object->dp)));
        if (object->dp3)
            object->dp3 = text_pointer(setup_text(static_cast<const char *>(object->dp3)));
    }
}

// Must come after the last use of any converted text, as the pointers held elsewhere are not
// reset.
void setup_free_texts()
{
    for (char *text : converted_texts)
        delete[] text;
    converted_texts.clear();
}

// Only the format is taken as ASCII. Arguments for %s are read in the current encoding, so ASCII
// ones must go through setup_text first. The converted format is limited to 512 bytes and the
// result to `size` bytes.
void setup_format(char *out, int size, const char *ascii_format, ...)
{
    char format[512];
    do_uconvert(ascii_format, U_ASCII, format, U_CURRENT, sizeof format);
    va_list arguments;
    va_start(arguments, ascii_format);
    uvszprintf(out, size, format, arguments);
    va_end(arguments);
}

// ---- parameters and settings --------------------------------------------------

SetupParameter *setup_find_parameter(const char *name)
{
    // A null name matches nothing and gives null, like an unknown one.
    for (SetupParameter *p = setup_parameters; p->name; p++)
        if (name && std::strcmp(p->name, name) == 0)
            return p;
    return nullptr;
}

void setup_prepare_parameters()
{
    for (int i = 0; i < setup_parameter_count; i++) {
        SetupParameter &p = setup_parameters[i];
        ParameterTexts &ascii = parameter_texts[i];
        // The originals are saved on the first run only, before the assignments below replace
        // them. The flag is set after the loop, since each row tests it.
        if (!parameter_texts_kept)
            ascii = ParameterTexts{p.name, p.default_value, p.label, p.file_types, p.help};
        p.name = setup_text(ascii.name);
        p.default_value = setup_text(ascii.default_value);
        p.label = setup_text(ascii.label);
        p.file_types = setup_text(ascii.file_types);
        p.help = setup_text(ascii.help);
        p.value[0] = '\0';
    }
    parameter_texts_kept = true;
    // Needs the loop above, because the converted names serve as configuration keys, and needs the
    // configuration file to be selected already. A key that is absent yields the row's default.
    for (SetupParameter *p = setup_parameters; p->name; p++)
        copy_text(p->value, get_config_string("sound", p->name, p->default_value), sizeof p->value);
}

namespace {

// A setting read bounded; blank or empty gives the fallback.
void read_setting(char *out, const char *key, const char *fallback)
{
    // The empty default lets a missing key take the same path as a blank one: both leave only
    // blanks or nothing in `out`, and the fallback is copied over it.
    copy_text(out, get_config_string("system", key, ""), setup_setting_size);
    bool blank = true;
    for (const char *c = out; *c; c++)
        if (*c != ' ' && *c != '\t')
            blank = false;
    if (blank)
        copy_text(out, fallback, setup_setting_size);
}

}  // namespace

void setup_read_locale_settings()
{
    read_setting(setup_keyboard, "keyboard", "us");
    read_setting(setup_language, "language", "en");
}

// ---- driver lists -------------------------------------------------------------

namespace {

// The driver pointer is untyped, so `digital` must tell truly which list the entry came from; a
// wrong value would read the name from another structure.
const char *driver_ascii_name(const _DRIVER_INFO &info, bool digital)
{
    return digital ? static_cast<DIGI_DRIVER *>(info.driver)->ascii_name
                   : static_cast<MIDI_DRIVER *>(info.driver)->ascii_name;
}

// Builds "Autodetect" with id -1 at index 0, then the library's drivers, then "No Sound" with id
// 0. Three library drivers thus give five entries.
int build_list(SetupDriver *list, const _DRIVER_INFO *info, bool digital)
{
    int count = 0;
    list[count++] = SetupDriver{
        -1, setup_text("Autodetect"), digital ? setup_digi_autodetect_parameters : setup_midi_autodetect_parameters,
        setup_text(digital ? "Attempt to autodetect the digital sound hardware" : "Attempt to autodetect the MIDI hardware"),
        0};
    // An entry without an id or a driver ends the list. The limit of capacity - 1 keeps one place
    // for "No Sound"; drivers beyond it are dropped.
    for (; info && info->id && info->driver && count < setup_driver_capacity - 1; info++) {
        const char *name = setup_text(driver_ascii_name(*info, digital));
        SetupDriver entry{info->id, name, nullptr, name, 0};
        // The one library driver with parameters and a description of its own; for the others the
        // name doubles as the description.
        if (!digital && info->id == MIDI_DIGMID) {
            entry.description = setup_text("Software wavetable synthesis using the digital sound hardware");
            entry.parameters = setup_digmid_parameters;
        }
        list[count++] = entry;
    }
    list[count++] = SetupDriver{0, setup_text("No Sound"), nullptr, setup_text("The Sound of Silence..."), 1};
    return count;
}

template <size_t n> void convert_list(const char *(&working)[n], const char *const (&ascii)[n])
{
    // The copy restores the ASCII pointers first, so a new run does not convert pointers left from
    // the last one.
    std::memcpy(working, ascii, sizeof working);
    setup_text_list(working);
}

}  // namespace

void setup_build_driver_lists()
{
    convert_list(setup_digi_autodetect_parameters, digi_autodetect_list);
    convert_list(setup_midi_autodetect_parameters, midi_autodetect_list);
    convert_list(setup_digmid_parameters, digmid_list);
    // A platform's own driver list takes precedence over the library's general one, here and in
    // the joystick and mouse functions below.
    const _DRIVER_INFO *digital = system_driver && system_driver->digi_drivers ? system_driver->digi_drivers()
                                                                               : _digi_driver_list;
    const _DRIVER_INFO *midi = system_driver && system_driver->midi_drivers ? system_driver->midi_drivers()
                                                                            : _midi_driver_list;
    setup_digi_driver_count = build_list(setup_digi_drivers, digital, true);
    setup_midi_driver_count = build_list(setup_midi_drivers, midi, false);
    // The digital list becomes current again with its new count, whatever the driver dialog showed
    // last.
    setup_current_drivers = setup_digi_drivers;
    setup_current_driver_count = setup_digi_driver_count;
}

void setup_detect_drivers()
{
    for (int i = 0; i < setup_digi_driver_count; i++) {
        SetupDriver &d = setup_digi_drivers[i];
        // Silence counts as present without asking the library. The flag becomes the "- " mark in
        // the driver list.
        d.present = d.id == 0 || detect_digi_driver(d.id) != 0;
    }
    for (int i = 0; i < setup_midi_driver_count; i++) {
        SetupDriver &d = setup_midi_drivers[i];
        d.present = d.id == 0 || detect_midi_driver(d.id) != 0;
    }
}

const _DRIVER_INFO *setup_joystick_drivers()
{
    return system_driver && system_driver->joystick_drivers ? system_driver->joystick_drivers()
                                                            : _joystick_driver_list;
}

const _DRIVER_INFO *setup_mouse_drivers()
{
    return system_driver && system_driver->mouse_drivers ? system_driver->mouse_drivers() : _mouse_driver_list;
}

int setup_driver_info_count(const _DRIVER_INFO *list)
{
    int count = 0;
    // The count ends at a null driver, not at an id of 0, so unlike build_list it includes an
    // entry that has a driver under id 0.
    while (list && list[count].driver)
        count++;
    return count;
}

char *setup_driver_list_getter(int index, int *list_size)
{
    // One buffer serves each call, so a returned text lasts only until the next one.
    static char item[300];
    // The list object asks for the number of entries with a negative index; the null result is
    // then ignored.
    if (index < 0) {
        if (list_size)
            *list_size = setup_current_driver_count;
        return nullptr;
    }
    if (index >= setup_current_driver_count)
        return nullptr;
    const SetupDriver &d = setup_current_drivers[index];
    // Two blanks stand in for the missing mark so that the names stay in one column.
    setup_format(item, sizeof item, "%s%s", d.present ? "- " : "  ", d.name);
    return item;
}

namespace {

// The n-th entry's ASCII name of a joystick or mouse driver list.
char *device_list_item(const _DRIVER_INFO *list, int index, int *list_size, bool joystick)
{
    // The joystick and mouse lists share this buffer; a caller that needs two items at once has to
    // copy the first.
    static char item[300];
    int count = setup_driver_info_count(list);
    if (index < 0) {
        if (list_size)
            *list_size = count;
        return nullptr;
    }
    if (index >= count)
        return nullptr;
    const char *ascii = joystick ? static_cast<JOYSTICK_DRIVER *>(list[index].driver)->ascii_name
                                 : static_cast<MOUSE_DRIVER *>(list[index].driver)->ascii_name;
    // A driver without an ASCII name still gets an entry, an empty one, so that the indexes match
    // the driver list.
    do_uconvert(ascii ? ascii : "", U_ASCII, item, U_CURRENT, sizeof item);
    return item;
}

}  // namespace

char *setup_joystick_list_getter(int index, int *list_size)
{
    return device_list_item(setup_joystick_drivers(), index, list_size, true);
}

char *setup_mouse_list_getter(int index, int *list_size)
{
    return device_list_item(setup_mouse_drivers(), index, list_size, false);
}

int setup_driver_list_proc(int msg, DIALOG *d, int c)
{
    // The list handles the message first, because it may change the selection in d1. The
    // description is then that of the new selection, and follow_focus shows it while the list has
    // the focus.
    int result = d_list_proc(msg, d, c);
    if (d->d1 >= 0 && d->d1 < setup_current_driver_count)
        d->dp3 = text_pointer(setup_current_drivers[d->d1].description);
    return result;
}

// ---- the datafile -------------------------------------------------------------

bool setup_datafile_usable(const DATAFILE *data)
{
    static const int kinds[setup_data_count] = {DAT_BITMAP, DAT_FONT, DAT_PALETTE, DAT_MIDI, DAT_SAMPLE};
    if (!data)
        return false;
    // The first mismatch ends the check, and the end marker is one, so a datafile with fewer than
    // five objects is not read past its end. Further objects behind the five are ignored.
    for (int i = 0; i < setup_data_count; i++)
        if (data[i].type == DAT_END || data[i].type != kinds[i] || !data[i].dat)
            return false;
    return true;
}

namespace {

// A datafile without the five objects of their kinds is no better than none.
DATAFILE *usable_or_none(DATAFILE *data)
{
    // Takes over the datafile: a rejected one is unloaded here, and the caller is left with the
    // returned pointer alone.
    if (data && !setup_datafile_usable(data)) {
        unload_datafile(data);
        data = nullptr;
    }
    return data;
}

DATAFILE *load_setup_datafile()
{
    // Other data appended to the program does not hide the one in the data folder.
    DATAFILE *data = usable_or_none(load_datafile("#"));
    if (!data) {
        char path[1024];
        if (find_allegro_resource(path, host_path("data\\config\\setup.dat").c_str(), nullptr, nullptr, nullptr,
                                  nullptr, nullptr, sizeof path) == 0)
            data = usable_or_none(load_checked_datafile(path, "Setup datafile"));
    }
    return data;
}

}  // namespace

// ---- the help line ------------------------------------------------------------

namespace {

// Counts characters, not bytes, to match `position`, which ugetat also takes as a character index.
int message_length(const char *message) { return message ? ustrlen(message) : 0; }

void help_line_append(int character)
{
    // With an empty row the store below would land at index -1.
    if (setup_help.length <= 0)
        return;
    std::memmove(setup_help.row, setup_help.row + 1, (setup_help.length - 1) * sizeof setup_help.row[0]);
    setup_help.row[setup_help.length - 1] = character;
}

void help_line_blank()
{
    for (int i = 0; i < setup_help.length; i++)
        setup_help.row[i] = ' ';
}

// The next character of the shown message, or a blank after its end.
int next_help_character()
{
    // The position stays at the end once it is reached, so the row goes on scrolling with blanks
    // until the text has left the screen.
    if (setup_help.position >= message_length(setup_help.shown))
        return ' ';
    return ugetat(setup_help.shown, setup_help.position++);
}

// Compares contents, with null equal to empty, so the same text at another address does not start
// a fade.
bool help_messages_equal(const char *a, const char *b) { return ustrcmp(a ? a : "", b ? b : "") == 0; }

// Advances scroll and fade by one tick. A changed message first fades out, and only then replaces
// the shown one, so quick focus changes show just the latest text.
void help_line_step()
{
    SetupHelpLine &h = setup_help;
    // Each tick moves the row one pixel left. After eight, a character's width, the offset returns
    // to 0 and the row shifts by one place, which looks continuous. At 160 ticks a second that is
    // 20 characters.
    if (--h.offset <= -8) {
        h.offset = 0;
        help_line_append(next_help_character());
    }
    if (help_messages_equal(h.next, h.shown)) {
        // Also brings the old message back when the focus returns before the fade has finished:
        // from 192 it takes four ticks to full brightness.
        h.fade = h.fade + 16 > 256 ? 256 : h.fade + 16;
        return;
    }
    // From 256 in steps of 32 the old text is gone after eight ticks.
    h.fade = h.fade > 32 ? h.fade - 32 : 0;
    if (h.fade == 0) {
        help_line_blank();
        h.shown = h.next;
        h.position = 0;
        // Up to four characters enter at the right end at once, so the new text is visible without
        // waiting for the scroll.
        for (int i = 0; i < 4 && h.position < message_length(h.shown); i++)
            help_line_append(next_help_character());
        h.fade = 256;
    }
}

void help_line_draw(BITMAP *target)
{
    if (!target)
        return;
    int w = screen ? SCREEN_W : target->w;
    int h = screen ? SCREEN_H : target->h;
    // Keeps the mouse cursor from being redrawn by its interrupt while the row is drawn.
    freeze_mouse_flag = TRUE;
    acquire_bitmap(target);
    for (int i = 0; i < setup_help.length; i++) {
        int x = setup_help.offset + 8 * i;
        int distance = x > w / 2 ? x - w / 2 : w / 2 - x;
        // Brightness falls from 15 at the centre to 0 at the edges. At width 320 a step is 10
        // pixels: x = 160 gives 15, x = 80 gives 7, and x = 0 gives -1, which is raised to 0.
        int b = 15 - distance / (w / 32 > 0 ? w / 32 : 1);
        b = b < 0 ? 0 : b > 15 ? 15 : b;
        char text[8];
        int used = usetc(text, setup_help.row[i]);
        usetc(text + used, 0);
        // Fades within colours 16 to 31: b = 15 at fade 128 gives 16 + 7 = 23. Background colour 0
        // overwrites the previous position, so the row needs no clearing.
        textout_ex(target, font, text, x, h - 16, 16 + b * setup_help.fade / 256, 0);
    }
    release_bitmap(target);
    freeze_mouse_flag = FALSE;
}

// While the top dialog runs, its focused object's help text comes next.
void follow_focus()
{
    if (setup_stack_depth <= 0)
        return;
    // During a transition the state differs from setup_active, which leaves the empty message set
    // by transition_frame in force.
    const SetupDialogEntry &top = setup_stack[setup_stack_depth - 1];
    if (top.state != setup_active || !top.player)
        return;
    int focus = top.player->focus_obj;
    // An object without help text leaves the previous message running.
    if (focus >= 0 && top.dialog[focus].dp3)
        setup_help.next = static_cast<const char *>(top.dialog[focus].dp3);
}

}  // namespace

void help_line_clear()
{
    // The two extra cells keep the right edge covered while the row is shifted by up to seven
    // pixels: 320 pixels give 42 cells.
    int length = (screen ? SCREEN_W : 320) / 8 + 2;
    setup_help.length = length < setup_help_capacity - 1 ? length : setup_help_capacity - 1;
    help_line_blank();
    setup_help.shown = setup_help.next = empty_message;
    setup_help.position = 0;
    setup_help.offset = 0;
    setup_help.fade = 0;
}

// Neither the object nor `c` is used, which is why transition_frame and setup_clear_help_line can
// call it without a dialog.
int setup_help_line_proc(int msg, DIALOG *d, int c)
{
    if (msg == MSG_IDLE) {
        follow_focus();
        bool stepped = false;
        // Takes ticks one by one, so those arriving meanwhile are handled too, and after a slow
        // frame the scroll catches up. However many there were, the row is drawn once, on the
        // GUI's current target.
        while (setup_ticks.load() > 0) {
            setup_ticks.fetch_sub(1);
            help_line_step();
            stepped = true;
        }
        if (stepped)
            help_line_draw(gui_get_screen());
    } else if (msg == setup_help_clear_message) {
        // Making the pending message the shown one, already at its end, leaves the row blank and
        // starts no fade. Text returns when another message is requested.
        help_line_blank();
        setup_help.shown = setup_help.next;
        setup_help.position = message_length(setup_help.shown);
        setup_help.fade = 256;
    }
    return D_O_K;
}

void setup_clear_help_line() { setup_help_line_proc(setup_help_clear_message, nullptr, 0); }

// Runs inside the timer callback, so it leaves all scrolling and drawing to the dialog loop.
void setup_timer_tick() { setup_ticks.fetch_add(1); }

// ---- the dialog stack ---------------------------------------------------------

namespace {

// The help line and what follows it are left out of the centring: their
// positions are all 0.
void centre_without_help_line(DIALOG *dialog)
{
    DIALOG *help = dialog;
    while (help->proc && help->proc != setup_help_line_proc)
        help++;
    // The null procedure serves as a temporary end marker for centre_dialog. In a dialog without a
    // help line the search stops at the real end, and the swap changes nothing.
    DIALOG_PROC saved = help->proc;
    help->proc = nullptr;
    centre_dialog(dialog);
    help->proc = saved;
}

BITMAP *screen_sized_bitmap() { return create_bitmap(SCREEN_W, SCREEN_H); }

}  // namespace

// Draws a dialog into its own picture for the transitions. Focus and mouse highlights are removed
// first, so that the moving picture shows none and the player starts without a focused object when
// it becomes active again.
void setup_render_dialog(SetupDialogEntry &entry)
{
    DIALOG_PLAYER *player = entry.player;
    DIALOG *dialog = entry.dialog;
    if (player) {
        if (player->focus_obj >= 0) {
            object_message(&dialog[player->focus_obj], MSG_LOSTFOCUS, 0);
            dialog[player->focus_obj].flags &= ~D_GOTFOCUS;
        }
        if (player->mouse_obj >= 0) {
            object_message(&dialog[player->mouse_obj], MSG_LOSTMOUSE, 0);
            dialog[player->mouse_obj].flags &= ~D_GOTMOUSE;
        }
        player->focus_obj = -1;
        player->mouse_obj = -1;
        player->res &= ~D_WANTFOCUS;
    }
    if (!entry.picture)
        return;
    // Colour 0 is the transparent one for the masked blit in transition_frame, so the background
    // shows between the objects.
    clear_bitmap(entry.picture);
    gui_set_screen(entry.picture);
    int unused = 0;
    // dialog_message stores the index of an answering object here, so it needs a place even though
    // nobody reads it.
    dialog_message(dialog, MSG_DRAW, 0, &unused);
    // Null returns the GUI to the real screen; otherwise later dialog drawing would go into this
    // picture.
    gui_set_screen(nullptr);
}

// Prepares a dialog in the place above the counted stack without raising the depth. With a parent,
// transition_frame completes the step once the parent has slid out; for the first dialog the
// caller has to set the depth to 1. With `replace` the parent is ended instead of returning later.
void setup_push_dialog(DIALOG *dialog, int (*handler)(int index), bool replace)
{
    // A full stack drops the request silently and leaves the top dialog as it was.
    if (setup_stack_depth >= setup_stack_capacity)
        return;
    centre_without_help_line(dialog);
    SetupDialogEntry &entry = setup_stack[setup_stack_depth];
    entry.state = setup_zooming_in;
    entry.start_time = retrace_count;
    entry.dialog = dialog;
    entry.player = init_dialog(dialog, -1);
    entry.picture = screen_sized_bitmap();
    entry.handler = handler;
    setup_render_dialog(entry);
    if (setup_stack_depth > 0) {
        SetupDialogEntry &top = setup_stack[setup_stack_depth - 1];
        // Renders the parent anew because its fields and selections may have changed since its
        // last picture.
        setup_render_dialog(top);
        top.state = replace ? setup_sliding_out_replaced : setup_sliding_out_for_child;
        top.start_time = retrace_count;
    }
}

int setup_transition_ease(int state, int depth, int elapsed)
{
    int scale;
    if (depth == 1 && state == setup_zooming_in)
        scale = 64;
    else if (depth == 1 && state == setup_sliding_out_to_close)
        scale = 48;
    else if (state != setup_zooming_in)
        scale = 128;
    else
        scale = 96;
    // A quadratic ease that starts fast and slows towards 4096. The scale sets the duration: 128
    // takes 32 retraces, 64 takes 64. With scale 128, 16 retraces give t = u = 2048 and a result
    // of 4096 - 1024 = 3072, three quarters of the way at half time.
    long t = static_cast<long>(elapsed) * scale;
    long u = 4096 - t;
    u = u < 0 ? 0 : u > 4096 ? 4096 : u;
    return static_cast<int>(4096 - u * u / 4096);
}

SetupPlacement setup_transition_placement(int state, int e, int w, int h)
{
    // The zoom works on the ease itself, the other states on its progress.
    int p = setup_transition_progress(e);
    // The part still to go: 256 at the start of a state and 0 at its end.
    int a = 256 - p;
    switch (state) {
    case setup_zooming_in:
        // Starts far larger than the screen and shrinks to fit: at 320x200, e = 0 gives 1344x1224
        // and e = 4096 gives exactly 320x200.
        return {0, 0, (1024 - e / 4) * w / 320 + w, (1024 - e / 4) * h / 200 + h};
    case setup_growing_in:
        return {0, 0, w * p / 256, h * p / 256};
    case setup_sliding_out_for_child:
    case setup_sliding_out_replaced:
        // Shrinks towards the centre: halfway on 320x200, a = 128 gives a picture of 160x100 at
        // (80, 50).
        return {w / 2 - w * a / 512, h / 2 - h * a / 512, w * a / 256, h * a / 256};
    default:  // closing: towards the bottom-right corner
        return {w - w * a / 256, h - h * a / 256, w * a / 256, h * a / 256};
    }
}

namespace {

// Releases what setup_push_dialog created and clears the place, so that stale pointers are not
// used or released twice.
void end_entry(SetupDialogEntry &entry)
{
    if (entry.player)
        shutdown_dialog(entry.player);
    if (entry.picture)
        destroy_bitmap(entry.picture);
    entry = SetupDialogEntry{};
}

// Composes one frame offscreen, shows it, and at the end of a state moves the stack on. Progress
// follows retrace_count, so slow frames skip steps and do not lengthen the transition.
void transition_frame(SetupDialogEntry &top)
{
    int w = SCREEN_W, h = SCREEN_H;
    // The cursor is taken off the screen before the blit overwrites it; setup_main_loop shows it
    // again once a dialog is active.
    show_mouse(nullptr);
    BITMAP *background = static_cast<BITMAP *>(setup_data[setup_data_background].dat);
    stretch_blit(background, setup_offscreen, 0, 0, background->w, background->h, 0, 0, w, h);
    textout_centre_ex(setup_offscreen, font, setup_title, w / 2, 0, -1, 0);
    setup_help.next = empty_message;
    // The help line draws on the GUI's target, so for this call the target is the offscreen
    // bitmap.
    gui_set_screen(setup_offscreen);
    setup_help_line_proc(MSG_IDLE, nullptr, 0);
    gui_set_screen(nullptr);

    int e = setup_transition_ease(top.state, setup_stack_depth, retrace_count - top.start_time);
    int p = setup_transition_progress(e);
    SetupPlacement at = setup_transition_placement(top.state, e, w, h);
    // At the ends of some states the picture has no area, and there is nothing to stretch.
    if (at.w > 0 && at.h > 0)
        masked_stretch_blit(top.picture, setup_offscreen, 0, 0, w, h, at.x, at.y, at.w, at.h);

    bool fading = setup_stack_depth == 1 &&
                  (top.state == setup_zooming_in || top.state == setup_sliding_out_to_close);
    // Only the first dialog's opening and closing fade the palette. The fade position runs from 0
    // to 64, so p = 128 gives 32. set_palette waits for the retrace itself; the other branch calls
    // vsync to keep the same pace.
    if (fading) {
        PALETTE faded;
        const RGB *palette = static_cast<const RGB *>(setup_data[setup_data_palette].dat);
        int position = top.state == setup_sliding_out_to_close ? (256 - p) / 4 : p / 4;
        fade_interpolate(black_palette, palette, faded, position, 0, 255);
        set_palette(faded);
    } else {
        vsync();
    }
    blit(setup_offscreen, screen, 0, 0, 0, 0, w, h);

    if (p <= 255)
        return;
    // The child that waits above the top while it slides out.
    SetupDialogEntry *waiting = setup_stack_depth < setup_stack_capacity ? &setup_stack[setup_stack_depth] : nullptr;
    switch (top.state) {
    case setup_zooming_in:
    case setup_growing_in:
        top.state = setup_active;
        // Assigned, not added: a D_CLOSE left from the button that opened a child would make
        // update_dialog report the end at once.
        top.player->res = D_REDRAW;
        break;
    case setup_sliding_out_for_child:
        if (waiting)
            waiting->start_time = retrace_count;
        // The parent is set to grow in already now, though it is seen only after the child closes;
        // until then it lies below the top and its time stands still.
        top.state = setup_growing_in;
        setup_stack_depth++;
        break;
    case setup_sliding_out_to_close:
        end_entry(top);
        setup_stack_depth--;
        // The dialog underneath was left in setup_growing_in; its clock starts here, or the time
        // spent in the child would count as elapsed.
        if (setup_stack_depth > 0)
            setup_stack[setup_stack_depth - 1].start_time = retrace_count;
        break;
    case setup_sliding_out_replaced:
        end_entry(top);
        if (waiting) {
            // The child moves into the ended dialog's place, so the depth stays the same. Its
            // player and picture change hands with the copy, and the old place is cleared to leave
            // one owner.
            waiting->start_time = retrace_count;
            top = *waiting;
            *waiting = SetupDialogEntry{};
        }
        break;
    }
}

}  // namespace

bool setup_main_loop()
{
    if (setup_stack_depth <= 0)
        return false;
    // The reference stays valid through the handler: a pushed child goes into the next place, and
    // the depth changes only in transition_frame.
    SetupDialogEntry &top = setup_stack[setup_stack_depth - 1];
    if (top.state == setup_active) {
        setup_feed_script_keys();
        // True after a transition has hidden the cursor; the null sprite selects the library's
        // default arrow.
        if (_mouse_screen != screen) {
            set_mouse_sprite(nullptr);
            show_mouse(screen);
        }
        if (!update_dialog(top.player)) {
            // A dialog without a handler closes on whatever ends it. An answer other than the two
            // tested below leaves the stack as the handler set it, for instance with a child
            // pushed.
            int result = top.handler ? top.handler(top.player->obj) : setup_close_dialog;
            if (result == setup_close_dialog) {
                // The picture dates from before the user's changes, so it is drawn again before it
                // slides away.
                setup_render_dialog(top);
                top.state = setup_sliding_out_to_close;
                top.start_time = retrace_count;
            } else if (result == setup_stay_open) {
                // The player has ended; a fresh redraw starts it again.
                top.player->res = D_REDRAW;
            }
        }
    } else {
        transition_frame(top);
    }
    if (setup_frame_hook)
        setup_frame_hook();
    return setup_stack_depth > 0;
}

// ---- set-up and tear-down -----------------------------------------------------

void setup_read_configuration()
{
    // Has to come first, since the parameter and locale reads below take their values from this
    // file.
    set_config_file(host_path("data\\config\\allegro.cfg").c_str());
    setup_prepare_parameters();
    setup_read_locale_settings();
    install_joystick(JOY_TYPE_AUTODETECT);
    setup_build_driver_lists();

    // From here on the sound tests and the driver dialogs work on these values
    // in memory; only "Save and Exit" goes back to the file.
    set_config_data("", 0);
    // The values were copied out before the configuration was emptied, so they can be put back
    // under the same keys, defaults included.
    for (SetupParameter *p = setup_parameters; p->name; p++)
        set_config_string("sound", p->name, p->value);
    setup_detect_drivers();
}

int run_setup_utility()
{
    input_init();
    install_mouse();
    install_keyboard();
    // Without a display the program runs on the library's headless system,
    // whose timer installation crashes; the graphics mode then fails and says so.
    if (system_driver && system_driver->id != SYSTEM_NONE)
        install_timer();
    fade_out(4);

    if (set_gfx_mode(GFX_SAFE, 320, 200, 0, 0) != 0) {
        char message[ALLEGRO_ERROR_SIZE + 64];
        setup_format(message, sizeof message, "Unable to set graphic mode\n%s\n", allegro_error);
        // The failed mode change is followed by text mode before the message is shown.
        set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
        show_message(message);
        return 1;
    }
    // The first dialog fades in from black, so the palette has to be black before anything is
    // drawn.
    set_palette(black_palette);

    setup_data = load_setup_datafile();
    if (!setup_data) {
        // Under the black palette set above, the alert would be invisible.
        set_palette(default_palette);
        gui_alert(setup_text("Error loading data\\config\\setup.dat"), nullptr, nullptr, setup_text("OK"), nullptr, 13,
                  0);
        return 1;
    }
    int w = SCREEN_W, h = SCREEN_H;
    // Keeps the cursor off the title and the help line: with 200 lines it moves between 20 and
    // 168, while the help line starts at 184.
    set_mouse_range(0, 20, w - 1, h - 32);
    FONT *previous_font = font;
    font = static_cast<FONT *>(setup_data[setup_data_font].dat);
    // Sets the row's length, which depends on the graphics mode, before the timer begins to count.
    help_line_clear();
    setup_offscreen = create_bitmap(w, h);

    install_int_ex(setup_timer_tick, BPS_TO_TIMER(160));

    setup_read_configuration();

    // Each run needs this before the first push, because centring moves the objects of the working
    // copies.
    reset_dialogs();
    setup_stack_depth = 0;
    setup_push_dialog(setup_main_dialog, setup_main_menu_handler, false);
    // The push found an empty stack and there is no parent whose slide would raise the depth, so
    // it is raised here.
    setup_stack_depth = 1;
    while (setup_main_loop()) {
    }

    destroy_bitmap(setup_offscreen);
    setup_offscreen = nullptr;
    setup_free_locale();
    set_mouse_range(0, 0, w - 1, h - 1);
    // The setup font lies in the datafile, so the old one has to be back before the datafile is
    // unloaded.
    font = previous_font;
    unload_datafile(setup_data);
    setup_data = nullptr;
    remove_int(setup_timer_tick);
    setup_free_texts();
    return 0;
}
