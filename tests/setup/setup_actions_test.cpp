// The setup utility's actions without a display: the handlers are called as
// the dialog stack calls them, and their alerts and file choosers answered.
#include "setup/setup_fixture.h"

#include "core/text.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using setuptest::config_line;
using setuptest::SetupTree;
using setuptest::value_of;

namespace {

// The exit tests start from this file. It mixes comments, a line without an equals sign, uneven
// spacing and a key the utility does not manage (sound_freq), so that both an untouched file and a
// careful rewrite can be told from a file built anew.
const char *const sample_config =
    "# Settings of the graphics library\n"
    "[system]\n"
    "keyboard de\n"
    "language=fr\n"
    "\n"
    "[sound]\n"
    "digi_card = ALSA\n"
    "midi_volume = 200\n"
    "sound_freq = 44100\n"
    "; the end\n";

}  // namespace

TEST(SetupSettings, ParametersAndLocaleSettingsAreReadBounded)
{
    // A value made of blanks or tabs counts as missing and gives the default, us or en. The
    // 600-letter keyboard is cut to one less than setup_setting_size, which leaves room for the
    // terminator.
    struct Case {
        std::string config;
        std::string keyboard, language;
    } cases[] = {
        {"", "us", "en"},
        {"[system]\nkeyboard =    \nlanguage = \t\n", "us", "en"},
        {"[system]\nkeyboard = de\nlanguage = fr\n", "de", "fr"},
        {"[system]\nkeyboard = " + std::string(600, 'k') + "\n", std::string(setup_setting_size - 1, 'k'), "en"},
    };
    for (const Case &c : cases) {
        // A new tree for each case puts that case's configuration in place before it is read; the
        // settings themselves are globals that the read must overwrite.
        SetupTree tree(c.config);
        setup_read_configuration();
        EXPECT_EQ(std::string(setup_keyboard), c.keyboard) << c.config;
        EXPECT_EQ(std::string(setup_language), c.language) << c.config;
    }

    // Values come from [sound] or the parameter's default, cut to their field.
    SetupTree tree("[sound]\ndigi_card = ALSA\npatches = " + std::string(900, 'p') + "\n");
    // The file sets digi_card and patches, and the other values checked below must come from the
    // parameters' defaults. The 900 letters of patches overflow the field and are cut to
    // setup_value_size - 1.
    setup_read_configuration();
    EXPECT_STREQ(value_of("digi_card"), "ALSA");
    EXPECT_STREQ(value_of("midi_card"), "-1");
    EXPECT_STREQ(value_of("quality"), "0");
    EXPECT_STREQ(value_of("flip_pan"), "0");
    EXPECT_EQ(std::strlen(value_of("patches")), size_t(setup_value_size - 1));
    // The library's configuration is now the parameters in memory.
    EXPECT_STREQ(get_config_string("sound", "digi_card", ""), "ALSA");
    // The locale settings are kept in setup_keyboard and setup_language, not in the library's
    // configuration, so the lookup falls back to the "none" passed here.
    EXPECT_STREQ(get_config_string("system", "keyboard", "none"), "none");
}

TEST(SetupSettings, DriverListsBeginWithAutodetectAndEndWithNoSound)
{
    SetupTree tree("");
    setup_read_configuration();
    // The same checks run over both lists. They fix the two ends, where other tests pick entries
    // by position: index 0 for autodetection and count - 1 for silence.
    for (bool digital : {true, false}) {
        const SetupDriver *list = digital ? setup_digi_drivers : setup_midi_drivers;
        int count = digital ? setup_digi_driver_count : setup_midi_driver_count;
        // Two entries are the least with which first and last are different, and the indexing
        // below needs a list that is not empty.
        ASSERT_GE(count, 2);
        EXPECT_EQ(list[0].id, -1);
        EXPECT_STREQ(list[0].name, "Autodetect");
        EXPECT_STREQ(list[0].description, digital ? "Attempt to autodetect the digital sound hardware"
                                                  : "Attempt to autodetect the MIDI hardware");
        EXPECT_EQ(list[0].parameters, digital ? setup_digi_autodetect_parameters : setup_midi_autodetect_parameters);
        // Id 0 at the end and -1 at the start are the values that reach the card settings as text,
        // for instance "0" once "No Sound" is chosen.
        EXPECT_EQ(list[count - 1].id, 0);
        EXPECT_STREQ(list[count - 1].name, "No Sound");
        EXPECT_STREQ(list[count - 1].description, "The Sound of Silence...");
        EXPECT_TRUE(list[count - 1].present);

        // The getter takes no list argument, as Allegro's list box calls it with an index and a
        // size pointer alone. It reads these two globals, which must be switched together.
        setup_current_drivers = const_cast<SetupDriver *>(list);
        setup_current_driver_count = count;
        int size = 0;
        // Allegro's protocol for list getters: a negative index asks for the number of entries
        // through the size pointer and returns null. With an index from 0 up, the text comes back
        // and the size may be null.
        EXPECT_EQ(setup_driver_list_getter(-1, &size), nullptr);
        EXPECT_EQ(size, count);
        EXPECT_STREQ(setup_driver_list_getter(count - 1, nullptr), "- No Sound");
        // The entry's text starts with "- " when the driver is present and with two blanks when it
        // is not, so the names stay aligned.
        EXPECT_STREQ(setup_driver_list_getter(0, nullptr), list[0].present ? "- Autodetect" : "  Autodetect");
    }
}

TEST(SetupExit, JustExitLeavesTheFileAsItWas)
{
    SetupTree tree(sample_config);
    setup_read_configuration();
    // Changes of every kind first: autodetection, a driver, a parameter, the locale.
    EXPECT_EQ(setup_main_menu_handler(setup_menu_autodetect), setup_stay_open);
    // The driver handler works on the current list, so the digital one is selected first. The list
    // box keeps its selected index in d1, here the last entry, "No Sound"; object 0 then confirms
    // it.
    setup_current_drivers = setup_digi_drivers;
    setup_current_driver_count = setup_digi_driver_count;
    setup_driver_dialog[setup_list_object].d1 = setup_digi_driver_count - 1;
    EXPECT_EQ(setup_driver_handler(0), setup_close_dialog);
    copy_text(setup_keyboard, "fr", sizeof setup_keyboard);
    EXPECT_EQ(setup_main_menu_handler(setup_menu_exit), setup_close_dialog);
    EXPECT_EQ(setup_main_menu_handler(-1), setup_close_dialog) << "ESC leaves the same way";
    // The comparison covers the whole file byte for byte, so a rewrite that kept the values but
    // changed spacing or comments would fail too.
    EXPECT_EQ(tree.written_config(), sample_config);
}

TEST(SetupExit, SaveAndExitWritesEverySetting)
{
    SetupTree tree(sample_config);
    setup_read_configuration();
    // The sample writes this setting as "keyboard de", and the blank alone is enough to separate
    // key and value. The saved file has it in the usual form with an equals sign.
    EXPECT_STREQ(setup_keyboard, "de");
    copy_text(setup_language, "en", sizeof setup_language);
    // _mouse_type is a global of Allegro, so its value is put back right after the save. AL_ID
    // packs the four letters into one integer, which the save must turn back into the text XWIN.
    int previous_mouse = _mouse_type;
    _mouse_type = AL_ID('X', 'W', 'I', 'N');
    EXPECT_EQ(setup_main_menu_handler(setup_menu_save), setup_close_dialog);
    _mouse_type = previous_mouse;
    std::string written = tree.written_config();

    EXPECT_EQ(config_line(written, "system", "keyboard"), "keyboard = de");
    EXPECT_EQ(config_line(written, "system", "language"), "language = en");
    EXPECT_EQ(config_line(written, "mouse", "mouse"), "mouse = XWIN");
    // ALSA and 200 are the sample's own values. The other lines are defaults, written out although
    // the sample had no such keys.
    struct Line {
        const char *key, *line;
    } lines[] = {
        {"digi_card", "digi_card = ALSA"},   {"midi_card", "midi_card = -1"},     {"quality", "quality = 0"},
        {"digi_volume", "digi_volume = -1"}, {"midi_volume", "midi_volume = 200"}, {"digi_voices", "digi_voices = -1"},
        {"midi_voices", "midi_voices = -1"}, {"flip_pan", "flip_pan = 0"},
        {"patches", "patches =  "},  // an empty value is one blank
    };
    for (const Line &line : lines)
        EXPECT_EQ(config_line(written, "sound", line.key), line.line);
    // What the file held beside the utility's keys stays.
    EXPECT_EQ(config_line(written, "sound", "sound_freq"), "sound_freq = 44100");
    EXPECT_NE(written.find("# Settings of the graphics library\n"), std::string::npos);
    // The sample has no joystick section, so this one was added by the save.
    EXPECT_NE(written.find("[joystick]"), std::string::npos) << written;
}

TEST(SetupAutodetect, QualityFollowsTheProcessorFamily)
{
    // Families 3 and 4 give quality 0, family 5 gives 1, and 6 and 15 give 2. The value 15 shows
    // that families above 6 are not treated as unknown.
    struct Case {
        const char *family;
        const char *quality;
    } cases[] = {{"3", "0"}, {"4", "0"}, {"5", "1"}, {"6", "2"}, {"15", "2"}};
    for (const Case &c : cases) {
        // The starting values differ from the expected ones, so a setting that autodetection left
        // alone would show. Where quality is already 2, the volume and the patches still prove
        // that the defaults were applied.
        SetupTree tree("[sound]\ndigi_volume = 99\npatches = old.cfg\nquality = 2\n");
        setup_read_configuration();
        // The variable stands in for the real processor and has to be set before autodetection
        // runs.
        setenv("VEK_CPU_FAMILY", c.family, 1);
        EXPECT_EQ(setup_main_menu_handler(setup_menu_autodetect), setup_stay_open);
        EXPECT_STREQ(value_of("quality"), c.quality) << "family " << c.family;
        // The parameter's text and the configuration in memory must agree. The fallback -9 is no
        // valid quality, so a missing key cannot pass.
        EXPECT_EQ(get_config_int("sound", "quality", -9), std::atoi(c.quality));
        // Detected drivers (none without a display) and defaults for the rest.
        EXPECT_STREQ(value_of("digi_card"), "0");
        EXPECT_STREQ(value_of("midi_card"), "0");
        EXPECT_STREQ(value_of("digi_volume"), "-1");
        EXPECT_STREQ(value_of("patches"), "");
        // Taking the record in each round keeps the alert of one family from satisfying the check
        // for the next.
        std::string record = gui_take_record();
        EXPECT_NE(record.find("Alert: - detected hardware - | Digital: "), std::string::npos) << record;
        EXPECT_NE(record.find(" | MIDI: "), std::string::npos) << record;
    }
}

TEST(SetupSound, ErrorTextsAreSplitInTwoLines)
{
    struct Case {
        const char *text, *line1, *line2;
    } cases[] = {
        {"Can not open card/pcm device", "Can not open card/pcm device", ""},
        {"Could not open card/rawmidi device: No such file or directory", "Could not open card/rawmidi",
         "device: No such file or directory"},
        {"exactly thirty-two characters ab", "exactly thirty-two characters ab", ""},
        // No blank before the tenth character: the break is there.
        {"abcdefghijklmnopqrstuvwxyz0123456789ABCD", "abcdefghij", "klmnopqrstuvwxyz0123456789ABCD"},
        {"abcdefghij klmnopqrstuvwxyz0123456789ABCD", "abcdefghij", "klmnopqrstuvwxyz0123456789ABCD"},
    };
    for (const Case &c : cases) {
        char line1[256], line2[256];
        // One size is passed for both buffers, so they must be equally large.
        setup_split_error(c.text, line1, line2, sizeof line1);
        EXPECT_STREQ(line1, c.line1) << c.text;
        EXPECT_STREQ(line2, c.line2) << c.text;
    }
}

TEST(SetupDrivers, ChoosingADriverWithoutParametersClosesTheDialog)
{
    // The starting value is neither "0" nor the default -1, so the checks can tell an untouched
    // setting from one that was chosen or reset.
    SetupTree tree("[sound]\nmidi_card = DIGI\n");
    setup_read_configuration();
    setup_current_drivers = setup_midi_drivers;
    setup_current_driver_count = setup_midi_driver_count;
    setup_driver_dialog[setup_list_object].d1 = setup_midi_driver_count - 1;  // "No Sound"
    // The argument is the index of the object that closed the dialog, and -1 stands for ESC. The
    // selection already points at "No Sound", so Cancel and ESC must ignore it, while a double
    // click on the list accepts it like OK.
    EXPECT_EQ(setup_driver_handler(1), setup_close_dialog) << "Cancel";
    EXPECT_STREQ(value_of("midi_card"), "DIGI");
    EXPECT_EQ(setup_driver_handler(-1), setup_close_dialog) << "ESC";
    EXPECT_STREQ(value_of("midi_card"), "DIGI");
    EXPECT_EQ(setup_driver_handler(setup_list_object), setup_close_dialog) << "a double click on the list";
    EXPECT_STREQ(value_of("midi_card"), "0");
    // The choice has to reach the configuration in memory as well as the parameter. The fallback
    // -1 differs from the expected id 0.
    EXPECT_EQ(get_config_id("sound", "midi_card", -1), 0);
}

TEST(SetupParameters, DialogCellsFollowTheLayoutCode)
{
    SetupTree tree("[sound]\npatches = /music/patches.dat\n");
    setup_read_configuration();
    // Expected position of one dialog object. A width of -1 means that the size is not compared,
    // which is used for the labels.
    struct Object {
        DIALOG_PROC proc;
        int x, y, w, h;
        const char *parameter;  // the parameter an edit or file object carries
    };
    // Each parameter takes three objects: a box, a label and a control. The label lies 4 right and
    // 3 down from the box; an edit field starts 50 right of its label, a file button 58. Two
    // columns stand 100 apart and two rows 38 apart. A single box is centred, at x 116 and y 68,
    // midway between the rows at 49 and 87.
    struct Case {
        const char *driver;
        const char *const *parameters;
        std::vector<Object> cells;
    } cases[] = {
        {"Autodetect (digital)",
         setup_digi_drivers[0].parameters,
         {{d_box_proc, 116, 68, 89, 22, nullptr}, {d_text_proc, 120, 71, -1, -1, nullptr},
          {d_edit_proc, 170, 71, 32, 16, "digi_volume"}}},
        {"DIGI (software wavetable)",
         setup_digmid_parameters,
         {{d_box_proc, 66, 49, 89, 22, nullptr},
          {d_text_proc, 70, 52, -1, -1, nullptr},
          {d_edit_proc, 120, 52, 32, 16, "midi_voices"},
          {d_box_proc, 166, 49, 89, 22, nullptr},
          {d_text_proc, 170, 52, -1, -1, nullptr},
          {d_edit_proc, 220, 52, 32, 16, "midi_volume"},
          {d_box_proc, 66, 87, 89, 22, nullptr},
          {d_text_proc, 70, 90, -1, -1, nullptr},
          {setup_file_button_proc, 128, 90, 32, 16, "patches"}}},
    };
    for (const Case &c : cases) {
        int count = setup_layout_parameter_dialog(c.parameters);
        // Five objects follow the cells: OK, Cancel, the help line, the yield object and the
        // terminator. The count is asserted because the loop and the indexes below rely on it.
        ASSERT_EQ(count, int(c.cells.size()) + 5) << c.driver;
        for (size_t i = 0; i < c.cells.size(); i++) {
            const DIALOG &d = setup_parameter_dialog[i];
            const Object &want = c.cells[i];
            EXPECT_EQ(d.proc, want.proc) << c.driver << " object " << i;
            EXPECT_EQ(d.x, want.x) << c.driver << " object " << i;
            EXPECT_EQ(d.y, want.y) << c.driver << " object " << i;
            if (want.w >= 0) {
                EXPECT_EQ(d.w, want.w) << c.driver << " object " << i;
                EXPECT_EQ(d.h, want.h) << c.driver << " object " << i;
            }
            if (want.parameter) {
                // The control points back to its parameter through dp2 and to the help text
                // through dp3. The test reads the pointer the same way and checks it for null
                // before following it.
                SetupParameter *p = static_cast<SetupParameter *>(d.dp2);
                ASSERT_NE(p, nullptr);
                EXPECT_STREQ(p->name, want.parameter);
                EXPECT_EQ(d.dp3, p->help);
            }
        }
        // The labels, the three-character fields and the file button's state.
        EXPECT_STREQ(static_cast<const char *>(setup_parameter_dialog[1].dp), c.cells.size() == 3 ? "Vol:" : "Chan:");
        // For an edit object d1 is the greatest number of characters, so a volume or voice field
        // takes up to 255 as well as -1.
        EXPECT_EQ(setup_parameter_dialog[2].d1, 3);
        // Nine cells mean the wavetable case with its three parameters. Object 8 is the file
        // button, selected because patches has a value in this configuration.
        if (c.cells.size() == 9) {
            EXPECT_STREQ(static_cast<const char *>(setup_parameter_dialog[7].dp), "Patches:");
            EXPECT_EQ(setup_parameter_dialog[8].flags, D_EXIT | D_SELECTED);
        }
        // The position of OK moves with the number of cells, so the layout stores it in
        // setup_parameter_ok_index, and Cancel is the next object.
        const DIALOG &ok = setup_parameter_dialog[setup_parameter_ok_index];
        EXPECT_EQ(setup_parameter_ok_index, int(c.cells.size()));
        EXPECT_STREQ(static_cast<const char *>(ok.dp), "OK");
        EXPECT_EQ(ok.x, 30);
        EXPECT_EQ(ok.y, 142);
        // 13 is the code of the Enter key, so Enter confirms the dialog.
        EXPECT_EQ(ok.key, 13);
        EXPECT_STREQ(static_cast<const char *>(ok.dp3), "Use these parameters");
        const DIALOG &cancel = setup_parameter_dialog[setup_parameter_ok_index + 1];
        EXPECT_STREQ(static_cast<const char *>(cancel.dp), "Cancel");
        EXPECT_EQ(cancel.x, 166);
        EXPECT_EQ(setup_parameter_dialog[count - 3].proc, setup_help_line_proc);
        EXPECT_EQ(setup_parameter_dialog[count - 2].proc, d_yield_proc);
        // Allegro finds the end of a dialog by a null procedure. After a shorter layout this entry
        // also cuts off objects left from a longer one.
        EXPECT_EQ(setup_parameter_dialog[count - 1].proc, nullptr);
    }
}

TEST(SetupParameters, IntegerFieldsReadCNotation)
{
    // A leading 0 means octal and 0x hexadecimal, so "010" is 8 and "0xF" is 15. An empty field
    // gives -1, the value that also stands for autodetection in these settings.
    struct Case {
        const char *text;
        int value;
    } cases[] = {{"", -1}, {"010", 8}, {"0xF", 15}, {"255", 255}, {"7", 7}, {"0", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(setup_parse_integer(c.text), c.value) << '"' << c.text << '"';

    // Through the dialog: OK stores what the fields say, Cancel takes edits back.
    SetupTree tree("");
    setup_read_configuration();
    // The layout must run before the handler, because it sets setup_parameter_ok_index.
    setup_layout_parameter_dialog(setup_digmid_parameters);
    // The texts are written straight into the parameters' values, where the dialog's edit fields
    // would leave them, so the handler can be called without running a dialog.
    copy_text(setup_find_parameter("midi_voices")->value, "010", setup_value_size);
    copy_text(setup_find_parameter("midi_volume")->value, "0xF", setup_value_size);
    copy_text(setup_find_parameter("patches")->value, "/music/default.cfg", setup_value_size);
    EXPECT_EQ(setup_parameter_handler(setup_parameter_ok_index), setup_close_dialog);
    EXPECT_EQ(get_config_int("sound", "midi_voices", 0), 8);
    EXPECT_EQ(get_config_int("sound", "midi_volume", 0), 15);
    EXPECT_STREQ(get_config_string("sound", "patches", ""), "/music/default.cfg");
    // OK also writes the number back into the field in decimal: "010" has become "8" and "0xF" has
    // become "15".
    EXPECT_STREQ(value_of("midi_voices"), "8");
    EXPECT_STREQ(value_of("midi_volume"), "15");

    copy_text(setup_find_parameter("midi_voices")->value, "", setup_value_size);
    copy_text(setup_find_parameter("midi_volume")->value, "99", setup_value_size);
    // The edits have already overwritten the values, so Cancel must restore them; what comes back
    // is the result of the last OK, 8 and 15.
    EXPECT_EQ(setup_parameter_handler(setup_parameter_ok_index + 1), setup_close_dialog);
    EXPECT_STREQ(value_of("midi_voices"), "8");
    EXPECT_STREQ(value_of("midi_volume"), "15");

    copy_text(setup_find_parameter("midi_volume")->value, "", setup_value_size);
    EXPECT_EQ(setup_parameter_handler(setup_parameter_ok_index), setup_close_dialog);
    EXPECT_STREQ(value_of("midi_volume"), "-1") << "an empty field is stored as -1";
}

TEST(SetupParameters, FileButtonUnsetsThenOffersTheChooser)
{
    SetupTree tree("[sound]\npatches = /music/patches.dat\n");
    setup_read_configuration();
    setup_layout_parameter_dialog(setup_digmid_parameters);
    DIALOG *button = nullptr;
    // The button is searched for by its procedure, since its index depends on the layout. The null
    // procedure at the end of the dialog stops the loop.
    for (DIALOG *d = setup_parameter_dialog; d->proc; d++)
        if (d->proc == setup_file_button_proc)
            button = d;
    ASSERT_NE(button, nullptr);
    SetupParameter *patches = setup_find_parameter("patches");
    // The start message sets up last_path, which the key messages below use, and the end message
    // releases it again.
    setup_file_button_proc(MSG_START, button, 0);
    ASSERT_NE(patches->last_path, nullptr);

    // One press of the button. A press with a value set clears it without asking; a press without
    // a value opens the chooser. The rows alternate accordingly, and the last one shows that
    // cancelling leaves the value empty.
    struct Step {
        const char *choice;  // what the chooser confirms (null: cancelled), when it opens
        const char *value;
        bool chooser_opens;
    } steps[] = {
        {nullptr, "", false},                          // a set file is unset
        {"/music/default.cfg", "/music/default.cfg", true},  // the chooser opens at the last path
        {nullptr, "", false},
        {nullptr, "", true},  // cancelled: still unset
    };
    for (const Step &step : steps) {
        // The path is copied before the press, because a confirmed choice replaces last_path: the
        // second step opens at the old file and the fourth at /music/default.cfg.
        std::string start = patches->last_path;
        // The answer must be queued before the message, as the chooser runs inside that call. It
        // is queued only for steps that open one, so no answer is left over for a later step.
        if (step.chooser_opens)
            gui_queue_file_choice(step.choice);
        int result = setup_file_button_proc(MSG_KEY, button, 0);
        // The button is flagged as an exit object, yet a press must not close the dialog. It asks
        // for a redraw instead, and its selected state follows whether a value is set.
        EXPECT_EQ(result & D_CLOSE, 0) << "the dialog stays";
        EXPECT_NE(result & D_REDRAW, 0);
        EXPECT_STREQ(patches->value, step.value);
        EXPECT_EQ((button->flags & D_SELECTED) != 0, step.value[0] != '\0');
        std::string record = gui_take_record();
        if (step.chooser_opens)
            EXPECT_EQ(record, "File chooser: MIDI patch set (CFG;DAT) at " + start + "\n");
        else
            EXPECT_EQ(record, "");
    }
    // Unsetting and cancelling both kept the last path, although the value is now empty.
    EXPECT_STREQ(patches->last_path, "/music/default.cfg");
    setup_file_button_proc(MSG_END, button, 0);
    EXPECT_EQ(patches->last_path, nullptr);
}

namespace {

// A locale list's ids or display names in their order.
std::vector<std::string> texts_of(char *const *texts, int count) { return {texts, texts + count}; }

}  // namespace

TEST(SetupLocale, DemoDatafilesAreSortedAndTheSettingsFound)
{
    SetupTree tree("[system]\nkeyboard = us\nlanguage = EN\n");
    // The datafiles must be in the tree before the lists are loaded.
    tree.copy_demo("keyboard.dat");
    tree.copy_demo("language.dat");
    setup_read_configuration();
    ASSERT_TRUE(setup_load_locale());
    // The order follows the display names, not the ids: by id, de would come before fr. Ids and
    // names must be moved together, since one index serves both arrays.
    EXPECT_EQ(texts_of(setup_keyboards.ids, setup_keyboards.count), (std::vector<std::string>{"fr", "de", "us"}));
    EXPECT_EQ(texts_of(setup_keyboards.names, setup_keyboards.count),
              (std::vector<std::string>{"French", "German", "United States"}));
    // The current setting us is the third entry, so the list opens with index 2 selected.
    EXPECT_EQ(setup_locale_dialog[setup_list_object].d1, 2);
    EXPECT_EQ(texts_of(setup_languages.ids, setup_languages.count), (std::vector<std::string>{"en", "fr", "de"}));
    EXPECT_EQ(setup_locale_dialog[setup_locale_language_list].d1, 0) << "found without regard to case";
    // Both settings were found in their lists, so no warning was shown.
    EXPECT_EQ(gui_take_record(), "");
    int size = 0;
    // The list box reads its length in this way; the text for an index is the display name, not
    // the id.
    setup_keyboard_list_getter(-1, &size);
    EXPECT_EQ(size, 3);
    EXPECT_STREQ(setup_language_list_getter(2, nullptr), "German");

    // OK takes both lists' selections; the library reloads its texts.
    setup_locale_dialog[setup_list_object].d1 = 0;
    setup_locale_dialog[setup_locale_language_list].d1 = 2;
    // Object 1 is Cancel here and leaves both settings alone although the selections have moved.
    // Object 0 then accepts the same selections, fr and de.
    EXPECT_EQ(setup_locale_handler(1), setup_close_dialog) << "Cancel";
    EXPECT_STREQ(setup_keyboard, "us");
    EXPECT_EQ(setup_locale_handler(0), setup_close_dialog);
    EXPECT_STREQ(setup_keyboard, "fr");
    EXPECT_STREQ(setup_language, "de");
}

TEST(SetupLocale, TheLibrarysMessagesFollowTheChosenLanguage)
{
    SetupTree tree("[system]\nkeyboard = us\nlanguage = en\n");
    tree.copy_demo("keyboard.dat");
    tree.copy_demo("language.dat");
    // The library's own translations, found in the working folder.
    vektest::write_file(tree.dir / "detext.cfg", "[language]\nYes = Ja\n");
    setup_read_configuration();
    ASSERT_TRUE(setup_load_locale());
    // Without a translation the library returns the text it was asked for. This makes sure that
    // "Ja" later comes from the change of language.
    ASSERT_STREQ(get_config_text("Yes"), "Yes");
    setup_locale_dialog[setup_locale_language_list].d1 = 2;
    // The test depends on the list order, so the index chosen above is checked before the handler
    // uses it.
    ASSERT_STREQ(setup_languages.ids[2], "de");
    EXPECT_EQ(setup_locale_handler(0), setup_close_dialog);
    EXPECT_STREQ(setup_language, "de");
    EXPECT_STREQ(get_config_text("Yes"), "Ja");
    // The parameters in memory are the configuration again.
    EXPECT_STREQ(get_config_string("sound", "digi_card", "none"), "-1");
    // The library looks up its language in the system section, but that entry must not remain
    // among the parameters once the texts are loaded.
    EXPECT_STREQ(get_config_string("system", "language", "none"), "none");
    // The translated texts belong to the library and would outlast this test. With an empty
    // configuration the reload finds no language and drops them.
    set_config_data("", 0);
    reload_config_texts(nullptr);
}

TEST(SetupLocale, AnUnknownSettingIsWarnedAboutAndOffered)
{
    SetupTree tree("[system]\nkeyboard = it\nlanguage = en\n");
    // The language file is left out on purpose, so one list loads and the other fails. Loading
    // still succeeds, as one list is enough.
    tree.copy_demo("keyboard.dat");
    setup_read_configuration();
    ASSERT_TRUE(setup_load_locale());
    EXPECT_EQ(gui_take_record(),
              "Alert: Warning: current keyboard | (it) | not found in data\\config\\keyboard.dat [Ok]\n"
              "Alert: Error reading data\\config\\language.dat [Ok]\n");
    // The unknown setting is added behind the three entries of the file, with its id as its
    // display name, and is selected. Confirming the dialog unchanged therefore keeps the user's
    // setting.
    ASSERT_EQ(setup_keyboards.count, 4);
    EXPECT_STREQ(setup_keyboards.ids[3], "it");
    EXPECT_STREQ(setup_keyboards.names[3], "it");
    EXPECT_EQ(setup_locale_dialog[setup_list_object].d1, 3);
    EXPECT_EQ(setup_languages.count, 0);

    // Found the second time; the missing language file is tried again.
    ASSERT_TRUE(setup_load_locale());
    // The keyboards are kept from the first call, with the added entry among them, so there is no
    // second warning and the count stays at 4. The empty language list is loaded again and fails
    // again.
    EXPECT_EQ(gui_take_record(), "Alert: Error reading data\\config\\language.dat [Ok]\n");
    EXPECT_EQ(setup_keyboards.count, 4);

    // A language selection outside its (empty) list leaves the language alone.
    setup_locale_dialog[setup_list_object].d1 = 1;
    // A double click on the list counts as OK. Index 1 in the sorted list is de.
    EXPECT_EQ(setup_locale_handler(setup_list_object), setup_close_dialog);
    EXPECT_STREQ(setup_keyboard, "de");
    EXPECT_STREQ(setup_language, "en");
}

TEST(SetupLocale, NoDatafilesKeepTheMenuOpen)
{
    SetupTree tree("");
    setup_read_configuration();
    // With neither list there is nothing to choose from. The menu must stay open after one alert
    // for each file.
    EXPECT_EQ(setup_main_menu_handler(setup_menu_locale), setup_stay_open);
    EXPECT_EQ(gui_take_record(), "Alert: Error reading data\\config\\keyboard.dat [Ok]\n"
                                 "Alert: Error reading data\\config\\language.dat [Ok]\n");
}

TEST(SetupLocale, LongListsLeaveRoomForTheCurrentSetting)
{
    SetupTree tree("[system]\nkeyboard = zz\n");
    // The switch -a adds files to the datafile and -s1 strips the information meant for the
    // grabber, while the object names, which the ids are taken from, stay.
    std::vector<std::string> arguments = {"/usr/bin/dat", "-a", "-s1", tree.dir / "data/config/keyboard.dat"};
    vektest::make_folders(tree.dir / "layouts");
    // Three hundred layouts are more than the list can hold, and none of them is the current
    // setting zz.
    for (int i = 0; i < 300; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "k%03d.cfg", i);
        std::string path = tree.dir / ("layouts/" + std::string(name));
        vektest::write_file(path, "keyboard_name = Layout " + std::to_string(i) + "\n");
        arguments.push_back(path);
    }
    vektest::ChildResult made = vektest::run_child(arguments, tree.dir.path());
    // Without the datafile the checks below would fail for a misleading reason, so the tool's own
    // output is shown here and the test ends.
    ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
    setup_read_configuration();
    ASSERT_TRUE(setup_load_locale());
    // The list is full, and yet its last place holds the current setting. Filling it with layouts
    // alone would leave no room for zz, and confirming the dialog would then change the setting.
    ASSERT_EQ(setup_keyboards.count, setup_locale_capacity);
    EXPECT_STREQ(setup_keyboards.ids[setup_locale_capacity - 1], "zz");
    EXPECT_EQ(setup_locale_dialog[setup_list_object].d1, setup_locale_capacity - 1);
    EXPECT_STREQ(setup_keyboards.names[0], "Layout 0");
}

TEST(SetupLocale, EntriesOfAnyKindAreReadAsTheBytesTheyHoldInTheFile)
{
    // A layout stored as a bitmap (loaded, it is a picture record far smaller
    // than its megabyte in the file) and one stored as a datafile of its own,
    // beside a plain text.
    SetupTree tree("[system]\nkeyboard = us\n");
    // Runs the datafile tool in the tree's folder, so that the plain file names below are found
    // there. The lambda returns nothing, as ASSERT_EQ requires.
    auto dat = [&](const std::vector<std::string> &arguments) {
        std::vector<std::string> command = {"/usr/bin/dat", "-s1"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        vektest::ChildResult made = vektest::run_child(command, tree.dir.path());
        ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
    };
    vektest::write_file(tree.dir / "us.cfg", "keyboard_name = United States\n");
    // The first line is left empty so that the key starts on a line of its own, after the bytes
    // that precede the text inside the nested datafile.
    vektest::write_file(tree.dir / "inner.cfg", "\nkeyboard_name = Nested\n");
    // One byte for each of 1024 x 1024 pixels makes the entry about a megabyte in the file.
    // Reading that many bytes from the loaded bitmap record would run far past its end.
    BITMAP *picture = create_bitmap_ex(8, 1024, 1024);
    clear_bitmap(picture);
    PALETTE palette;
    get_palette(palette);
    ASSERT_EQ(save_bitmap((tree.dir / "pic.bmp").c_str(), picture, palette), 0);
    destroy_bitmap(picture);
    std::string keyboards = tree.dir / "data/config/keyboard.dat";
    // The order matters: inner.dat must exist before it can be added as an entry, and the entries
    // must be added before they can be renamed.
    dat({"-a", "inner.dat", "-t", "DATA", "inner.cfg"});
    dat({"-a", "-bpp", "8", keyboards, "-t", "BMP", "pic.bmp"});
    dat({"-a", keyboards, "-t", "FILE", "inner.dat"});
    dat({"-a", keyboards, "-t", "DATA", "us.cfg"});
    // The tool names an entry after its file, as in PIC_BMP. The new names end in _CFG like those
    // of ordinary layouts, and the part before it becomes the id.
    dat({keyboards, "PIC_BMP", "NAME=pic_CFG"});
    dat({keyboards, "INNER_DAT", "NAME=nest_CFG"});
    dat({keyboards, "US_CFG", "NAME=us_CFG"});

    setup_read_configuration();
    ASSERT_TRUE(setup_load_locale());
    // The picture contains no keyboard_name, so its id serves as the display name. The order
    // compares character codes, where capitals come before small letters: "pic" follows "United
    // States".
    EXPECT_EQ(texts_of(setup_keyboards.ids, setup_keyboards.count), (std::vector<std::string>{"nest", "us", "pic"}));
    EXPECT_EQ(texts_of(setup_keyboards.names, setup_keyboards.count),
              (std::vector<std::string>{"Nested", "United States", "pic"}));
}

TEST(SetupProgram, WithoutADisplayTheGraphicsModeFailureIsReported)
{
    vektest::TempDir dir;
    vektest::make_folders(dir / "data/config");
    // The real program is started as a separate process, since the failure ends it and its exit
    // code is part of the check.
    vektest::ChildResult result = vektest::run_child({vektest::vekeng_binary(), "-mode=setup", "-path=" + dir.path()},
                                                     dir.path(), {"DISPLAY", "VEK_NO_DIALOGS=1"}, 30);
    EXPECT_EQ(result.signal, 0) << result.err;
    EXPECT_EQ(result.exit_code, 1) << result.err;
    // The position 0 means that the message is the first thing on the error output, not merely
    // somewhere in it.
    EXPECT_EQ(result.err.find("Unable to set graphic mode\n"), 0u) << result.err;
}

TEST(SetupDatafile, ObjectsAreCheckedForTheirKinds)
{
    vektest::install_headless_allegro();
    std::string config = vektest::source_dir() + "/data/config/";
    DATAFILE *demo = load_datafile((config + "setup.dat").c_str());
    ASSERT_NE(demo, nullptr);
    EXPECT_TRUE(setup_datafile_usable(demo));
    // The objects sort into their places by name.
    const char *names[] = {"BACKGROUND", "FONT", "PALETTE", "TEST_MIDI", "TEST_SAMPLE"};
    // The program reaches these objects by index, so the sorted order must match its constants. A
    // renamed object could move the others.
    for (int i = 0; i < setup_data_count; i++)
        EXPECT_STREQ(get_datafile_property(&demo[i], DAT_NAME), names[i]);
    unload_datafile(demo);

    DATAFILE *keyboards = load_datafile((config + "keyboard.dat").c_str());
    ASSERT_NE(keyboards, nullptr);
    // This is a valid datafile whose objects are of other kinds, so loading alone does not make a
    // file usable. A null pointer, which a failed load gives, must be refused as well.
    EXPECT_FALSE(setup_datafile_usable(keyboards));
    unload_datafile(keyboards);
    EXPECT_FALSE(setup_datafile_usable(nullptr));
}

namespace {

// The visible row as a string, taken by its length, so the tests can compare it whole or from a
// given column.
std::string help_row()
{
    std::string row;
    for (int i = 0; i < setup_help.length; i++)
        row += static_cast<char>(setup_help.row[i]);
    return row;
}

}  // namespace

TEST(SetupHelpLine, MessagesFadeAndScrollOnePixelPerTick)
{
    vektest::install_headless_allegro();
    // The help line draws to this bitmap in place of the screen, which lets the test read the
    // pixels back. The width of 320 gives 40 characters of eight pixels; the row has two more for
    // the partly visible ones at the edges.
    BITMAP *target = create_bitmap_ex(8, 320, 200);
    clear_bitmap(target);
    gui_set_screen(target);
    help_line_clear();
    EXPECT_EQ(setup_help.length, 42);
    const char *message = "Test the current settings";
    setup_help.next = message;

    // The empty message fades out at once and the new one starts with four characters.
    setup_ticks = 1;
    setup_help_line_proc(MSG_IDLE, nullptr, 0);
    // Both sides are plain pointers, so this compares addresses: the line tells messages apart by
    // pointer and not by text.
    EXPECT_EQ(setup_help.shown, message);
    EXPECT_EQ(help_row().substr(38), "Test");
    EXPECT_EQ(setup_help.fade, 256);
    EXPECT_EQ(setup_help.offset, -1);
    // The procedure uses up the ticks it has handled, so the next call starts from zero.
    EXPECT_EQ(setup_ticks.load(), 0);

    // One character a further eight pixels.
    setup_ticks = 6;
    setup_help_line_proc(MSG_IDLE, nullptr, 0);
    // The six ticks move the row from -1 to -7. One more reaches -8, a full character: the row
    // shifts by one place, the offset returns to 0 and the blank after "Test" enters on the right.
    EXPECT_EQ(setup_help.offset, -7);
    EXPECT_EQ(help_row().substr(38), "Test");
    setup_ticks = 1;
    setup_help_line_proc(MSG_IDLE, nullptr, 0);
    EXPECT_EQ(setup_help.offset, 0);
    EXPECT_EQ(help_row().substr(37), "Test ");

    // The row is drawn brightest in the middle: colour 16 + 15 for the character
    // at x = 159, 16 for the one at x = -1.
    clear_bitmap(target);
    for (int i = 0; i < setup_help.length; i++)
        setup_help.row[i] = 'M';
    setup_ticks = 1;
    setup_help_line_proc(MSG_IDLE, nullptr, 0);
    ASSERT_EQ(setup_help.offset, -1);
    int middle = 0, edge = 0;
    // With offset -1, character 20 starts at x = 159 and character 0 at x = -1. The highest colour
    // in each area is taken because the glyph does not cover every pixel and the background is 0.
    for (int y = 184; y < 192; y++)
        for (int x = 0; x < 6; x++) {
            middle = std::max(middle, getpixel(target, 159 + x, y));
            edge = std::max(edge, getpixel(target, x, y));
        }
    EXPECT_EQ(middle, 31);
    EXPECT_EQ(edge, 16);

    // A new message: the old one fades out 32 levels a tick first.
    const char *other = "Calibrate your joystick";
    setup_help.next = other;
    setup_ticks = 7;
    setup_help_line_proc(MSG_IDLE, nullptr, 0);
    // Seven ticks take 7 x 32 = 224 from 256 and leave 32, so the old message is still shown. The
    // eighth tick brings the fade to 0, and the new message starts at full strength.
    EXPECT_EQ(setup_help.fade, 32);
    EXPECT_EQ(setup_help.shown, message);
    setup_ticks = 1;
    setup_help_line_proc(MSG_IDLE, nullptr, 0);
    EXPECT_EQ(setup_help.shown, other);
    EXPECT_EQ(setup_help.fade, 256);

    // Message 16 clears the line: blank, and the message counted as shown.
    setup_clear_help_line();
    EXPECT_EQ(help_row(), std::string(42, ' '));
    EXPECT_EQ(setup_help.position, int(std::strlen(other)));
    // The screen pointer is reset before the bitmap is destroyed, so the interface does not keep a
    // pointer to freed memory.
    gui_set_screen(nullptr);
    destroy_bitmap(target);
}

TEST(SetupTransitions, ProgressAndPlacement)
{
    // Progress is the ease divided by 16, so it runs from 0 to 256. In the first zoom 32 ticks
    // give u = 2048 and e = 4096 - 1024 = 3072, which is 192. Pairs such as 42 and 43 ticks at
    // depth 2, or 84 and 85 when closing, mark the tick on which a transition completes; 1000
    // ticks show that it stays at 256.
    struct Progress {
        int state, depth, elapsed, progress;
    } progress[] = {
        {setup_zooming_in, 1, 0, 0},           {setup_zooming_in, 1, 32, 192},
        {setup_zooming_in, 1, 64, 256},        {setup_zooming_in, 2, 43, 256},
        {setup_zooming_in, 2, 42, 255},        {setup_sliding_out_to_close, 1, 85, 256},
        {setup_sliding_out_to_close, 1, 84, 255}, {setup_sliding_out_to_close, 2, 32, 256},
        {setup_sliding_out_for_child, 2, 32, 256}, {setup_growing_in, 1, 16, 192},
        {setup_zooming_in, 1, 1000, 256},
    };
    for (const Progress &p : progress)
        EXPECT_EQ(setup_transition_progress(setup_transition_ease(p.state, p.depth, p.elapsed)), p.progress)
            << "state " << p.state << " depth " << p.depth << " after " << p.elapsed;
    // 5 ticks of the first zoom: u = 4096 - 320, e = 4096 - u * u / 4096.
    EXPECT_EQ(setup_transition_ease(setup_zooming_in, 1, 5), 615);

    // An ease from 0 to 4096 and where a 320 x 200 dialog is drawn at that moment. Half way,
    // growing keeps the top-left corner fixed, sliding out for a child shrinks about the centre
    // (80, 50), and closing shrinks towards the far corner (160, 100).
    struct Placement {
        int state, ease;
        SetupPlacement at;
    } placements[] = {
        {setup_zooming_in, 0, {0, 0, 1344, 1224}},  // 1024 pixels more each way
        {setup_zooming_in, 615, {0, 0, 1191, 1071}},  // 1024 - 615 / 4 more: the ease itself, not its progress
        {setup_zooming_in, 4096, {0, 0, 320, 200}},
        {setup_growing_in, 2048, {0, 0, 160, 100}},
        {setup_sliding_out_for_child, 2048, {80, 50, 160, 100}},
        {setup_sliding_out_replaced, 4096, {160, 100, 0, 0}},
        {setup_sliding_out_to_close, 0, {0, 0, 320, 200}},
        {setup_sliding_out_to_close, 2048, {160, 100, 160, 100}},  // towards the bottom-right corner
        {setup_sliding_out_to_close, 4096, {320, 200, 0, 0}},
    };
    for (const Placement &p : placements) {
        // The ease is passed directly, so the placement is tested apart from the timing above.
        SetupPlacement at = setup_transition_placement(p.state, p.ease, 320, 200);
        EXPECT_EQ(at.x, p.at.x) << "state " << p.state << " at " << p.ease;
        EXPECT_EQ(at.y, p.at.y) << "state " << p.state << " at " << p.ease;
        EXPECT_EQ(at.w, p.at.w) << "state " << p.state << " at " << p.ease;
        EXPECT_EQ(at.h, p.at.h) << "state " << p.state << " at " << p.ease;
    }
}

namespace {

// The pixels in which two pictures differ.
int different_pixels(BITMAP *a, BITMAP *b)
{
    int different = 0;
    // The size is taken from the first picture, so both must be equally large. Comparing whole
    // pictures also finds pixels drawn where nothing should be.
    for (int y = 0; y < a->h; y++)
        for (int x = 0; x < a->w; x++)
            different += getpixel(a, x, y) != getpixel(b, x, y);
    return different;
}

// An installed joystick driver as the state display sees it.
JOYSTICK_DRIVER make_test_driver()
{
    // The empty braces clear the whole record, so its function pointers are null. It serves for
    // display alone and must not be installed through the library.
    JOYSTICK_DRIVER driver{};
    driver.id = AL_ID('T', 'E', 'S', 'T');
    driver.name = driver.desc = driver.ascii_name = "Test pad";
    return driver;
}
// joystick_driver is set to point at this record, so it lives as long as the program and not just
// for one test.
JOYSTICK_DRIVER test_driver = make_test_driver();

}  // namespace

TEST(SetupJoystick, StateDisplayWithoutJoystickHasNoStickRows)
{
    vektest::install_headless_allegro();
    // The library's joystick count is a global. The expected picture is right only while it is 0.
    ASSERT_EQ(num_joysticks, 0);
    BITMAP *drawn = create_bitmap_ex(8, 320, 200);
    BITMAP *expected = create_bitmap_ex(8, 320, 200);
    for (JOYSTICK_DRIVER *driver : {static_cast<JOYSTICK_DRIVER *>(nullptr), &test_driver}) {
        joystick_driver = driver;
        // With no joystick even index 0 is out of range. The three indexes must all give the same
        // picture and must not read a joystick record.
        for (int j : {0, -1, 1}) {
            clear_bitmap(drawn);
            setup_draw_joystick_state(drawn, j);
            clear_bitmap(expected);
            if (driver)
                textout_ex(expected, font, "Test pad", 160 - 96, 100 - 60, -1, -1);
            // The prompt is drawn with or without a driver. The expected picture uses the
            // library's own text calls, so the comparison does not depend on the shape of the
            // font.
            textout_centre_ex(expected, font, "- press a key to accept -", 160, 184, 255, -1);
            EXPECT_EQ(different_pixels(drawn, expected), 0) << "joystick " << j << (driver ? " with" : " without")
                                                            << " a driver";
        }
    }
    joystick_driver = nullptr;
    destroy_bitmap(drawn);
    destroy_bitmap(expected);
}

TEST(SetupJoystick, StateRowsOfAJoystick)
{
    vektest::install_headless_allegro();
    // One joystick as a driver would fill it in: a throttle, an analogue
    // stick, a hat and three buttons.
    joystick_driver = &test_driver;
    // The record, the count and the driver are globals of the library. They are put back at the
    // end, as the test before this one requires a count of 0.
    JOYSTICK_INFO saved = joy[0];
    num_joysticks = 1;
    JOYSTICK_INFO &info = joy[0];
    info = JOYSTICK_INFO{};
    // The three sticks cover the three ways of drawing: one axis as a text row with its position,
    // an analogue pair as a cross on the picture, and a digital pair as direction words.
    info.num_sticks = 3;
    info.stick[0].num_axis = 1;
    info.stick[0].name = "Throttle";
    info.stick[0].axis[0].pos = -128;
    info.stick[0].axis[0].d1 = 1;
    info.stick[1].num_axis = 2;
    info.stick[1].flags = JOYFLAG_ANALOGUE;
    info.stick[1].axis[0].pos = 0;
    info.stick[1].axis[1].pos = 64;
    info.stick[2].num_axis = 2;
    info.stick[2].flags = JOYFLAG_DIGITAL;
    info.stick[2].name = "Hat";
    // On the second axis d1 means up, and on the first axis d2 means right, so the hat's row reads
    // "up right".
    info.stick[2].axis[1].d1 = 1;
    info.stick[2].axis[0].d2 = 1;
    info.num_buttons = 3;
    const char *button_names[] = {"B1", "B2", "B3"};
    for (int b = 0; b < 3; b++) {
        info.button[b].name = button_names[b];
        info.button[b].b = b == 1;
    }

    BITMAP *drawn = create_bitmap_ex(8, 320, 200);
    BITMAP *expected = create_bitmap_ex(8, 320, 200);
    clear_bitmap(drawn);
    setup_draw_joystick_state(drawn, 0);
    clear_bitmap(expected);
    // Rows lie 20 pixels apart from y = 40. The analogue stick takes no row, so the buttons begin
    // at row 3. They fill two columns, at x 64 and 192, and a star marks the pressed one.
    struct Row {
        int x, row;
        const char *text;
    } rows[] = {{64, 0, "Test pad"}, {64, 1, "Throttle: <- -128   "}, {64, 2, "Hat: up right"},
                {64, 3, "B1:"},                 {192, 3, "B2: *"},                {64, 4, "B3:"}};
    for (const Row &r : rows)
        textout_ex(expected, font, r.text, r.x, 100 + 20 * r.row - 60, -1, -1);
    // Axis positions from -128 up are moved to start at 0 and scaled to the picture: position 0
    // gives x = 160 and position 64 gives y = 150.
    int x = 128 * 320 / 256, y = 192 * 200 / 256;
    // The drawing order counts, because the filled dot covers the middle of the cross and the
    // picture is compared pixel by pixel.
    hline(expected, x - 12, y, x + 12, 15);
    vline(expected, x, y - 12, y + 12, 15);
    circle(expected, x, y, 12, 1);
    circlefill(expected, x, y, 4, 31);
    textout_centre_ex(expected, font, "- press a key to accept -", 160, 184, 255, -1);
    EXPECT_EQ(different_pixels(drawn, expected), 0);
    destroy_bitmap(drawn);
    destroy_bitmap(expected);
    joy[0] = saved;
    num_joysticks = 0;
    joystick_driver = nullptr;
}
