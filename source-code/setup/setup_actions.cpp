/*
 * Carries out what the user picks in the setup dialogs. The main menu's handler runs an action
 * that either finishes at once or pushes a further dialog with its own handler, and the returned
 * code says whether the dialog stays, closes or has opened another. Sound settings are held twice,
 * as text in setup_parameters and in the library's current configuration, and read_back() brings
 * the text in line after a change. Locale choices go to setup_keyboard and setup_language, the
 * mouse choice to _mouse_type. save_and_exit() writes these to the configuration file.
 */
#include "setup/setup_actions.h"

#include "core/host_path.h"
#include "core/text.h"
#include "graphics/draw2d.h"
#include "platform/cpu_family.h"
#include "platform/gui_dialogs.h"
#include "platform/input.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <cstring>
#include <string>

// These lines outlive test_sound() because the test dialog's objects keep pointers to them in dp3.
char setup_digi_line[256];
char setup_midi_line[256];

// Rebuilt by setup_layout_parameter_dialog() for the driver at hand; the object with a null proc
// ends it.
DIALOG setup_parameter_dialog[setup_parameter_dialog_capacity];
// The OK button follows the parameters' objects, so its index changes with each layout;
// setup_parameter_handler() compares against it to tell OK from Cancel.
int setup_parameter_ok_index = 0;

// Both lists are filled by setup_load_locale() when empty and then kept between openings of the
// dialog, until setup_free_locale() releases their texts.
SetupLocaleList setup_keyboards;
SetupLocaleList setup_languages;

namespace {

// The library's DIALOG fields take pointers to non-const data, even for texts that are only shown.
void *text_pointer(const char *text) { return const_cast<char *>(text); }

void alert_ok(const char *line1, const char *line2, const char *line3)
{
    gui_alert(line1, line2, line3, setup_text("Ok"), nullptr, 0, 0);
}

// The value a configuration key holds now, copied bounded into its parameter.
void read_back(SetupParameter &p) { copy_text(p.value, get_config_string("sound", p.name, ""), sizeof p.value); }

// ---- the main menu's actions ----------------------------------------------------

int autodetect()
{
    // Both copies of every sound setting are emptied first, so that the library detects the
    // hardware instead of following an earlier choice. If the detection fails, they stay empty.
    setup_clear_help_line();
    for (SetupParameter *p = setup_parameters; p->name; p++) {
        set_config_string("sound", p->name, "");
        p->value[0] = '\0';
    }
    // Negative counts restore the library's default number of voices.
    reserve_voices(-1, -1);
    int family = host_cpu_family();
    // The mixer quality follows the processor: family 4 or lower gets 0, family 5 gets 1 and
    // anything newer gets 2. It is set before the sound system starts because the mixer is
    // prepared then.
    _sound_hq = family <= 4 ? 0 : family == 5 ? 1 : 2;
    if (setup_try_install_sound(setup_text("Unable to autodetect!")))
        return setup_stay_open;

    // The driver names are read while the sound system is still installed.
    char digital[300], midi[300];
    setup_format(digital, sizeof digital, "Digital: %s", digi_driver->name);
    setup_format(midi, sizeof midi, "MIDI: %s", midi_driver->name);
    alert_ok(setup_text("- detected hardware -"), digital, midi);

    for (SetupParameter *p = setup_parameters; p->name; p++) {
        // A detected driver number is stored as an ID text and any other number as an integer. A
        // file parameter keeps the empty value set above, and a parameter without a library
        // variable takes its default.
        if (p->variable) {
            if (p->kind == setup_kind_driver)
                set_config_id("sound", p->name, *p->variable);
            else if (p->kind != setup_kind_file)
                set_config_int("sound", p->name, *p->variable);
        } else {
            set_config_string("sound", p->name, p->default_value);
        }
        read_back(*p);
    }
    // The sound system ran only to find out what it would pick; left installed, it would make a
    // later install_sound() return without applying new settings.
    remove_sound();
    return setup_stay_open;
}

// On success the sound system stays installed while the test dialog is open, and
// setup_test_handler() removes it when the dialog closes. On failure the user has seen the error
// and the menu stays.
int test_sound()
{
    setup_clear_help_line();
    if (setup_try_install_sound(setup_text("Sound initialization failed!")))
        return setup_stay_open;
    setup_format(setup_digi_line, sizeof setup_digi_line, "Driver: %s        Description: %s", digi_driver->name,
                 digi_driver->desc);
    setup_format(setup_midi_line, sizeof setup_midi_line, "Driver: %s        Description: %s", midi_driver->name,
                 midi_driver->desc);
    setup_test_dialog[setup_test_midi].dp3 = setup_midi_line;
    // The digital driver's line is the help text of all the sample buttons from left to right, as
    // they share that driver.
    for (int i = setup_test_left; i <= setup_test_right; i++)
        setup_test_dialog[i].dp3 = setup_digi_line;
    setup_push_dialog(setup_test_dialog, setup_test_handler, false);
    return setup_opened_dialog;
}

// Opens a dialog whose list object starts on the given entry.
int open_list_dialog(DIALOG *dialog, int selection, int (*handler)(int))
{
    // d1 is the list's selected entry and d2 its scroll offset, which would otherwise remain from
    // the last time the dialog was open.
    dialog[setup_list_object].d1 = selection;
    dialog[setup_list_object].d2 = 0;
    setup_push_dialog(dialog, handler, false);
    return setup_opened_dialog;
}

int choose_driver(bool digital)
{
    // One dialog serves both driver lists. setup_driver_handler() later compares this pointer with
    // setup_digi_drivers to learn which of them was shown.
    setup_current_drivers = digital ? setup_digi_drivers : setup_midi_drivers;
    setup_current_driver_count = digital ? setup_digi_driver_count : setup_midi_driver_count;
    const SetupParameter &card = setup_parameters[digital ? setup_param_digi_card : setup_param_midi_card];
    int id = get_config_id("sound", card.name, -1);
    // The last entry is the fallback when no driver in the list has the configured id.
    int selection = setup_current_driver_count - 1;
    for (int i = 0; i < setup_current_driver_count; i++)
        if (setup_current_drivers[i].id == id) {
            selection = i;
            break;
        }
    return open_list_dialog(setup_driver_dialog, selection, setup_driver_handler);
}

int choose_digital_driver() { return choose_driver(true); }
int choose_midi_driver() { return choose_driver(false); }

int locale()
{
    // With neither list there is nothing to choose: the menu stays.
    if (!setup_load_locale())
        return setup_stay_open;
    setup_push_dialog(setup_locale_dialog, setup_locale_handler, false);
    return setup_opened_dialog;
}

// The list dialog of a joystick or mouse driver list, on the current type.
int choose_device(DIALOG *dialog, const _DRIVER_INFO *drivers, int current, int (*handler)(int))
{
    // Unlike the sound drivers, an unmatched type falls back to the first entry. The list ends at
    // the entry without a driver, and a null list is passed over.
    int selection = 0;
    for (int i = 0; drivers && drivers[i].driver; i++)
        if (drivers[i].id == current) {
            selection = i;
            break;
        }
    return open_list_dialog(dialog, selection, handler);
}

int choose_joystick()
{
    return choose_device(setup_joystick_dialog, setup_joystick_drivers(), _joy_type, setup_joystick_handler);
}

int choose_mouse() { return choose_device(setup_mouse_dialog, setup_mouse_drivers(), _mouse_type, setup_mouse_handler); }

int save_and_exit()
{
    // The file is named first because the settings that follow go into whichever configuration is
    // current. The sound values are written from setup_parameters, so they do not depend on what
    // the configuration held before.
    set_config_file(host_path("data\\config\\allegro.cfg").c_str());
    set_config_string("system", "keyboard", setup_keyboard);
    set_config_string("system", "language", setup_language);
    set_config_id("mouse", "mouse", _mouse_type);
    // An empty value is written as one blank: the key stays in the file.
    for (SetupParameter *p = setup_parameters; p->name; p++)
        set_config_string("sound", p->name, p->value[0] ? p->value : " ");
    // A null name stores the joystick calibration in the current configuration file, the one
    // chosen above.
    save_joystick_data(nullptr);
    return setup_close_dialog;
}

int just_exit() { return setup_close_dialog; }

// The main menu's buttons in their order.
int (*const main_menu_actions[])() = {
    autodetect, test_sound, choose_digital_driver, choose_midi_driver, locale,
    choose_joystick, choose_mouse, save_and_exit, just_exit,
};

}  // namespace

// The index is the position of the button in the menu and picks the action directly: 0 runs
// autodetect() and 4 runs locale(). The order of the table and of the dialog's buttons must
// therefore stay the same.
int setup_main_menu_handler(int index)
{
    // ESC (-1) and anything past the last button leave without saving.
    const int count = sizeof main_menu_actions / sizeof main_menu_actions[0];
    if (index < 0 || index >= count)
        return just_exit();
    return main_menu_actions[index]();
}

// ---- sound ------------------------------------------------------------------------

void setup_split_error(const char *text, char *line1, char *line2, int size)
{
    // Both lines are valid empty strings on every path, so the caller can test line2[0] even when
    // there was no text.
    line1[0] = line2[0] = '\0';
    if (!text)
        return;
    // Lengths and positions here count characters, not bytes, since the library's text may use
    // several bytes for one character. Up to 32 characters fit on one line.
    int length = ustrlen(text);
    if (length <= 32) {
        ustrzcpy(line1, size, text);
        return;
    }
    // The cut starts a little past the middle and moves back to a blank. For 40 characters it
    // starts at 22; with the nearest blank at 18, the first line gets characters 0 to 17 and the
    // second starts at 19. Without a blank the text is split at 10.
    int cut = length * 9 / 16;
    while (cut > 10 && ugetat(text, cut) != ' ')
        cut--;
    // The blank at the cut is dropped, but a cut inside a word loses no character.
    int second = ugetat(text, cut) == ' ' ? cut + 1 : cut;
    // The character position becomes a byte count for memcpy, bounded so that the terminator still
    // fits.
    int bytes = uoffset(text, cut);
    if (bytes > size - 1)
        bytes = size - 1;
    std::memcpy(line1, text, bytes);
    line1[bytes] = '\0';
    ustrzcpy(line2, size, text + uoffset(text, second));
}

// Returns true on failure, after showing the message with the library's error text, and false when
// sound is installed. Callers use it as a test for giving up.
bool setup_try_install_sound(const char *message)
{
    show_mouse(nullptr);
    setup_detect_drivers();
    // With the autodetect values the library looks for a driver in the configuration before it
    // probes, so a driver chosen in the dialogs is the one installed.
    if (install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr) == 0)
        return false;
    char line1[ALLEGRO_ERROR_SIZE], line2[ALLEGRO_ERROR_SIZE];
    setup_split_error(allegro_error, line1, line2, sizeof line1);
    // An empty second line is passed as null so that the alert has no blank row.
    alert_ok(message, line1, line2[0] ? line2 : nullptr);
    return true;
}

int setup_test_handler(int index)
{
    // Left, centre and right on the library's pan scale of 0 to 255, indexed by the button's
    // distance from the left one.
    static const int pans[] = {0, 128, 255};
    if (index == setup_test_midi) {
        play_midi(static_cast<MIDI *>(setup_data[setup_data_midi].dat), FALSE);
        return setup_stay_open;
    }
    if (index >= setup_test_left && index <= setup_test_right) {
        // Full volume and a frequency of 1000, which is the sample's own pitch; the sample is
        // played once.
        play_sample(static_cast<SAMPLE *>(setup_data[setup_data_sample].dat), 255, pans[index - setup_test_left], 1000,
                    FALSE);
        return setup_stay_open;
    }
    // Any other object, or ESC, ends the test and releases the sound system that test_sound()
    // installed.
    remove_sound();
    return setup_close_dialog;
}

// ---- drivers and their parameters -----------------------------------------------

int setup_driver_handler(int index)
{
    // Object 0 and the list accept the selection; any other index, including the -1 of ESC, closes
    // the dialog and leaves the driver unchanged.
    if (index != 0 && index != setup_list_object)
        return setup_close_dialog;
    int selection = setup_driver_dialog[setup_list_object].d1;
    if (selection < 0 || selection >= setup_current_driver_count)
        return setup_close_dialog;
    const SetupDriver &driver = setup_current_drivers[selection];
    bool digital = setup_current_drivers == setup_digi_drivers;
    SetupParameter &card = setup_parameters[digital ? setup_param_digi_card : setup_param_midi_card];
    // The id goes through the configuration and back, so the parameter's text takes the form in
    // which the library writes ids.
    set_config_id("sound", card.name, driver.id);
    read_back(card);
    // A driver without parameters is finished here. Otherwise the parameter dialog opens over this
    // one, built from the selection that is still in the list.
    if (!driver.parameters)
        return setup_close_dialog;
    setup_build_parameter_dialog();
    return setup_opened_dialog;
}

namespace {

bool is_layout_code(const char *text)
{
    // Each test guards the next, so a shorter string is never read past its end. Exactly two
    // digits match: "21" does, "2" and "213" do not.
    return text && text[0] >= '0' && text[0] <= '9' && text[1] >= '0' && text[1] <= '9' && text[2] == '\0';
}

}  // namespace

// Fills setup_parameter_dialog from a null-ended list of parameter names and returns the number of
// objects, the end marker included. Parameters stand three to a row, and the dp2 of an input
// object points to its parameter, which is how the handlers find it again. A null list gives a
// dialog with just the buttons and their helpers.
int setup_layout_parameter_dialog(const char *const *parameters)
{
    DIALOG *dialog = setup_parameter_dialog;
    // Room is kept for the two buttons, the help line, the yield object and the end.
    const int cells_end = setup_parameter_dialog_capacity - 5;
    int count = 0;
    auto add = [&](const DIALOG &object) {
        if (count < cells_end)
            dialog[count++] = object;
    };
    int ox = 0, oy = 0, item = 0;
    for (const char *const *text = parameters; text && *text; text++) {
        if (text == parameters && is_layout_code(*text)) {
            // The digits are columns and rows, and they shift the whole grid: "21" gives 100 / 2 =
            // 50 to the right and 38 / 1 = 38 down. A zero digit gives no shift and avoids a
            // division by zero.
            int columns = (*text)[0] - '0', rows = (*text)[1] - '0';
            ox = columns ? 100 / columns : 0;
            oy = rows ? 38 / rows : 0;
            continue;
        }
        // With that shift, item 4 is in column 1 of row 1: x is 100 + 50 + 16 = 166 and y is 38 +
        // 38 + 30 = 106.
        int x = (item % 3) * 100 + ox + 16, y = (item / 3) * 38 + oy + 30;
        // Counted before the checks below, so a parameter that is passed over leaves its place
        // empty and the others keep theirs.
        item++;
        SetupParameter *p = setup_find_parameter(*text);
        // A parameter takes three objects, a box, a label and an input. It is added whole or not
        // at all, so the end of the array never leaves a box without its input.
        if (!p || (p->kind != setup_kind_integer && p->kind != setup_kind_file) || count + 3 > cells_end)
            continue;
        add(DIALOG{d_box_proc, x, y, 89, 22, 255, 16, 0, 0, 0, 0, nullptr, nullptr, nullptr});
        add(DIALOG{d_text_proc, x + 4, y + 3, gui_strlen(p->label), text_height(font), 255, 16, 0, 0, 0, 0,
                   text_pointer(p->label), nullptr, nullptr});
        // An integer is edited directly in the parameter's own text, at most 3 characters. A file
        // gets a button that shows as selected when a path is set.
        if (p->kind == setup_kind_integer)
            add(DIALOG{d_edit_proc, x + 54, y + 3, 32, 16, 255, 16, 0, 0, 3, 0, p->value, p, text_pointer(p->help)});
        else
            add(DIALOG{setup_file_button_proc, x + 62, y + 3, 32, 16, 255, 16, 0, D_EXIT | (p->value[0] ? D_SELECTED : 0),
                       0, 0, text_pointer(""), p, text_pointer(p->help)});
    }
    setup_parameter_ok_index = count;
    // Key 13 makes Enter press OK.
    dialog[count++] = DIALOG{d_button_proc, 30, 142, 125, 25, -1, 16, 13, D_EXIT, 0, 0, text_pointer(setup_text("OK")),
                             nullptr, text_pointer(setup_text("Use these parameters"))};
    dialog[count++] = DIALOG{d_button_proc, 166, 142, 125, 25, -1, 16, 0, D_EXIT, 0, 0,
                             text_pointer(setup_text("Cancel")), nullptr,
                             text_pointer(setup_text("Go back to the previous menu"))};
    dialog[count++] = DIALOG{setup_help_line_proc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr};
    dialog[count++] = DIALOG{d_yield_proc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr};
    dialog[count++] = DIALOG{nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr};
    return count;
}

void setup_build_parameter_dialog()
{
    // The driver dialog's list still holds the choice made there. A selection outside the list
    // leaves the parameters null, which lays out a dialog without inputs.
    int selection = setup_driver_dialog[setup_list_object].d1;
    const char *const *parameters = nullptr;
    if (selection >= 0 && selection < setup_current_driver_count)
        parameters = setup_current_drivers[selection].parameters;
    setup_layout_parameter_dialog(parameters);
    setup_push_dialog(setup_parameter_dialog, setup_parameter_handler, true);
}

int setup_parse_integer(const char *text)
{
    // An empty box counts as -1, so it differs from an entered 0.
    if (!text || !text[0])
        return -1;
    // Base 0 lets the prefix choose the base: "15" is 15, "0xF" is also 15 and "010" is 8.
    return static_cast<int>(ustrtol(text, nullptr, 0));
}

// Any index other than the OK button's counts as cancel. The edit boxes change the parameters'
// text while the user types, so cancelling has to restore it from the configuration.
int setup_parameter_handler(int index)
{
    for (DIALOG *object = setup_parameter_dialog; object->proc; object++) {
        SetupParameter *p = static_cast<SetupParameter *>(object->dp2);
        // Boxes, labels and buttons have no parameter in dp2.
        if (!p)
            continue;
        if (index == setup_parameter_ok_index) {
            // After OK the value is read back too, which shows the number as it was understood:
            // "0xF" becomes "15" and an empty box becomes "-1".
            if (p->kind == setup_kind_integer)
                set_config_int("sound", p->name, setup_parse_integer(p->value));
            else
                set_config_string("sound", p->name, p->value);
        }
        // Cancel: the value goes back to what the configuration holds.
        read_back(*p);
    }
    return setup_close_dialog;
}

namespace {

// The help text up to its first " (": the file chooser's title.
void chooser_title(const char *help, char *out, int size)
{
    copy_text(out, help ? help : "", size);
    // A help text such as "Pick a file (*.dat)" gives the title "Pick a file"; one without " (" is
    // used whole.
    if (char *cut = std::strstr(out, " ("))
        *cut = '\0';
}

void redraw_background_and_title()
{
    if (!screen || !setup_data)
        return;
    // The mouse pointer is hidden while the screen is drawn, or the pointer's saved background
    // would later be put back over the new picture.
    scare_mouse();
    BITMAP *background = static_cast<BITMAP *>(setup_data[setup_data_background].dat);
    // The background is stretched to whatever screen size is in use.
    stretch_blit(background, screen, 0, 0, background->w, background->h, 0, 0, SCREEN_W, SCREEN_H);
    textout_centre_ex(screen, font, setup_title, SCREEN_W / 2, 0, -1, 0);
    unscare_mouse();
}

}  // namespace

// A check button that chooses or unsets a file. last_path exists from MSG_START to MSG_END and
// remembers the path where the chooser opens, while the parameter's value holds the path in force,
// empty when none is chosen.
int setup_file_button_proc(int msg, DIALOG *d, int c)
{
    SetupParameter *p = static_cast<SetupParameter *>(d->dp2);
    // The test for an existing buffer keeps a repeated start message from allocating a second one.
    if (msg == MSG_START && p && !p->last_path) {
        p->last_path = new char[setup_value_size];
        copy_text(p->last_path, p->value, setup_value_size);
    } else if (msg == MSG_END && p) {
        delete[] p->last_path;
        p->last_path = nullptr;
    }
    int result = d_check_proc(msg, d, c);
    // The button has D_EXIT, so a click shows up as D_CLOSE in the result. Every other message
    // ends here with the check button's own answer.
    if (!(result & D_CLOSE) || !p || !p->last_path)
        return result;
    if (p->value[0]) {
        // A chosen file is unset; the next click offers the chooser there.
        copy_text(p->last_path, p->value, setup_value_size);
        p->value[0] = '\0';
    } else {
        // The chooser works on last_path, so cancelling it leaves the value empty.
        setup_clear_help_line();
        char title[setup_value_size];
        chooser_title(p->help, title, sizeof title);
        if (gui_file_select(title, p->last_path, p->file_types, setup_value_size))
            copy_text(p->value, p->last_path, sizeof p->value);
        redraw_background_and_title();
    }
    // The check button has already toggled its flag for the click, so the flag is set again from
    // the value, which may not have changed if the chooser was cancelled.
    if (p->value[0])
        d->flags |= D_SELECTED;
    else
        d->flags &= ~D_SELECTED;
    // Removing D_CLOSE keeps the parameter dialog open after the click, and D_REDRAW repaints it
    // over the restored background.
    return (result & ~D_CLOSE) | D_REDRAW;
}

// ---- locale -------------------------------------------------------------------------

namespace {

void free_list(SetupLocaleList &list)
{
    // The list owns both texts of an entry. Clearing the count makes setup_load_locale() read the
    // datafile again.
    for (int i = 0; i < list.count; i++) {
        delete[] list.ids[i];
        delete[] list.names[i];
        list.ids[i] = list.names[i] = nullptr;
    }
    list.count = 0;
}

// Reads the entries of a locale datafile: objects whose name ends with the
// suffix, the id being the name without it and the display name the object's
// own configuration key (the id when absent). At most capacity - 1 are read so
// that an unknown current setting can still be added.
void read_locale_datafile(SetupLocaleList &list, const char *file, const char *suffix, const char *name_key,
                          const char *error)
{
    char path[1024];
    DATAFILE *data = nullptr;
    // The file is searched for in the places where the library looks for its resources, and the
    // path found is used again below to name the single objects.
    if (find_allegro_resource(path, host_path(file).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                              sizeof path) == 0)
        data = load_checked_datafile(path, "Locale datafile");
    if (!data) {
        setup_clear_help_line();
        alert_ok(setup_text(error), nullptr, nullptr);
        return;
    }
    const char *ending = setup_text(suffix);
    size_t ending_length = std::strlen(ending);
    for (int i = 0; data[i].type != DAT_END && list.count < setup_locale_capacity - 1; i++) {
        const char *name = get_datafile_property(&data[i], DAT_NAME);
        size_t length = std::strlen(name);
        // With the suffix "_CFG", an object named "US_CFG" gives the id "US"; an object without
        // the suffix is skipped.
        if (length < ending_length || std::strcmp(name + length - ending_length, ending) != 0)
            continue;
        char *id = new char[length - ending_length + 1];
        std::memcpy(id, name, length - ending_length);
        id[length - ending_length] = '\0';
        // The object is read from the file as the text it is stored as: loaded,
        // an object of another kind (a picture, a sound) is a record whose
        // memory is not its stored bytes.
        std::string object = std::string(path) + "#" + name;
        // The object becomes the current configuration only between push and pop, so the user's
        // settings are untouched.
        push_config_state();
        set_config_file(object.c_str());
        // The name is copied before the pop because the string belongs to the configuration that
        // the pop discards. Copying also gives the entry its own text when the id serves as the
        // name, so that each can be deleted separately.
        char *display = copy_heap_text(get_config_string(nullptr, name_key, id));
        pop_config_state();
        list.ids[list.count] = id;
        list.names[list.count] = display;
        list.count++;
    }
    unload_datafile(data);
}

void sort_list(SetupLocaleList &list)
{
    // A bubble sort by display name. After each pass the largest remaining name is in place, so
    // the next pass stops one entry earlier; a list of none or one is left alone.
    for (int pass = 0; pass + 1 < list.count; pass++)
        for (int i = 0; i + 1 < list.count - pass; i++)
            if (ustrcmp(list.names[i], list.names[i + 1]) > 0) {
                // Ids and names are parallel arrays and must move together, or a chosen name would
                // store another entry's id.
                std::swap(list.names[i], list.names[i + 1]);
                std::swap(list.ids[i], list.ids[i + 1]);
            }
}

// The index of the setting among the ids; when absent, a warning and the
// setting as its own entry.
int find_setting(SetupLocaleList &list, const char *setting, bool ignore_case, const char *warning,
                 const char *not_found)
{
    for (int i = 0; i < list.count; i++)
        if ((ignore_case ? ustricmp(list.ids[i], setting) : ustrcmp(list.ids[i], setting)) == 0)
            return i;
    setup_clear_help_line();
    char line[setup_setting_size + 8];
    setup_format(line, sizeof line, "(%s)", setting);
    alert_ok(setup_text(warning), line, setup_text(not_found));
    // A full list cannot take the setting, so its last entry is selected instead.
    if (list.count >= setup_locale_capacity)
        return list.count - 1;
    list.ids[list.count] = copy_heap_text(setting);
    list.names[list.count] = copy_heap_text(setting);
    // The new entry's index is returned and the count grows after it. The entry goes to the end
    // unsorted; the next opening of the dialog sorts it into place.
    return list.count++;
}

void select_in_list(DIALOG &object, int selection)
{
    object.d1 = selection;
    object.d2 = 0;
}

}  // namespace

void setup_sort_keyboards() { sort_list(setup_keyboards); }
void setup_sort_languages() { sort_list(setup_languages); }

// Prepares both lists and selects the current settings in them. Sorting comes before the search
// because it moves the entries and would make an index found earlier wrong. Returns false only
// when both lists are empty.
bool setup_load_locale()
{
    // A list that could not be read stays empty, so the next opening tries the file again.
    if (setup_keyboards.count == 0)
        read_locale_datafile(setup_keyboards, "data\\config\\keyboard.dat", "_CFG", "keyboard_name",
                             "Error reading data\\config\\keyboard.dat");
    if (setup_keyboards.count > 0) {
        setup_sort_keyboards();
        select_in_list(setup_locale_dialog[setup_list_object],
                       find_setting(setup_keyboards, setup_keyboard, false, "Warning: current keyboard",
                                    "not found in data\\config\\keyboard.dat"));
    }
    if (setup_languages.count == 0)
        read_locale_datafile(setup_languages, "data\\config\\language.dat", "TEXT_CFG", "language_name",
                             "Error reading data\\config\\language.dat");
    if (setup_languages.count > 0) {
        setup_sort_languages();
        select_in_list(setup_locale_dialog[setup_locale_language_list],
                       find_setting(setup_languages, setup_language, true, "Warning: current language",
                                    "not found in data\\config\\language.dat"));
    }
    return setup_keyboards.count > 0 || setup_languages.count > 0;
}

void setup_free_locale()
{
    free_list(setup_keyboards);
    free_list(setup_languages);
}

namespace {

char *locale_item(const SetupLocaleList &list, int index, int *list_size)
{
    // The library's list object calls its getter with a negative index to ask for the number of
    // entries, and with an index from 0 up to get a text.
    if (index < 0) {
        if (list_size)
            *list_size = list.count;
        return nullptr;
    }
    return index < list.count ? list.names[index] : nullptr;
}

}  // namespace

char *setup_keyboard_list_getter(int index, int *list_size) { return locale_item(setup_keyboards, index, list_size); }
char *setup_language_list_getter(int index, int *list_size) { return locale_item(setup_languages, index, list_size); }

int setup_locale_handler(int index)
{
    // Object 0 and both lists accept the two selections together; any other index closes the
    // dialog with the settings as they were.
    if (index != 0 && index != setup_list_object && index != setup_locale_language_list)
        return setup_close_dialog;
    int keyboard = setup_locale_dialog[setup_list_object].d1;
    // The range test also covers a list that could not be read: its count is 0, so the setting
    // keeps its value.
    if (keyboard >= 0 && keyboard < setup_keyboards.count)
        copy_text(setup_keyboard, setup_keyboards.ids[keyboard], sizeof setup_keyboard);
    int language = setup_locale_dialog[setup_locale_language_list].d1;
    if (language < 0 || language >= setup_languages.count)
        return setup_close_dialog;
    copy_text(setup_language, setup_languages.ids[language], sizeof setup_language);
    // The library's own messages follow the new language at once. The library
    // takes its language from the [system] section.
    char text[setup_setting_size + 32];
    setup_format(text, sizeof text, "[system]\nlanguage = %s\n", setup_language);
    push_config_state();
    // A small configuration with only the language stands in for the real one while the texts are
    // reloaded; the pop brings the user's configuration back.
    set_config_data(text, ustrsize(text));
    reload_config_texts(nullptr);
    pop_config_state();
    return setup_close_dialog;
}

// ---- joystick and mouse -------------------------------------------------------------

namespace {

// The chosen entry of a joystick or mouse dialog's list, or -1.
int selected_device(const DIALOG *dialog, const _DRIVER_INFO *drivers, int *id)
{
    // The id is written only for a valid selection, so a caller must check the result before using
    // it.
    int selection = dialog[setup_list_object].d1;
    if (selection < 0 || selection >= setup_driver_info_count(drivers))
        return -1;
    *id = drivers[selection].id;
    return selection;
}

}  // namespace

int setup_joystick_handler(int index)
{
    int id = 0;
    // The selection is looked up only when the dialog was accepted, and calibration starts only
    // for an entry that exists.
    if ((index == 0 || index == setup_list_object) && selected_device(setup_joystick_dialog, setup_joystick_drivers(), &id) >= 0)
        setup_calibrate_joystick(id);
    return setup_close_dialog;
}

int setup_mouse_handler(int index)
{
    int id = 0;
    if ((index == 0 || index == setup_list_object) && selected_device(setup_mouse_dialog, setup_mouse_drivers(), &id) >= 0)
        setup_set_mouse_type(id);
    return setup_close_dialog;
}

void setup_set_mouse_type(int type)
{
    // The order matters: install_mouse() does nothing while a driver is installed, and it picks
    // the new one by _mouse_type.
    remove_mouse();
    _mouse_type = type;
    install_mouse();
}

// Passes at most one scripted key per call to the library's keyboard buffer, where the dialogs
// read their keys.
void setup_feed_script_keys()
{
    if (!input_script_active() || !input_keypressed())
        return;
    int code = input_readkey();
    // The low byte is the character and the next one the scan code: 0x0161 is passed on as
    // character 0x61, "a", with scan code 1.
    simulate_ukeypress(code & 0xFF, (code >> 8) & 0xFF);
}
