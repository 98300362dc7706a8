// The setup utility as the program runs it ("-mode=setup") on a virtual
// display, in a data tree of the test's own with the demo's datafiles: what it
// draws, where scripted keys take it, what it writes, and its failure alerts.
#include "setup/setup_fixture.h"

#include "app/startup.h"
#include "setup/setup_shell.h"
#include "support/support.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using setuptest::config_line;

namespace {

const char *const needs_display = "needs an X display (xvfb-run)";

// data/config with the given allegro.cfg and the demo's datafiles.
void make_tree(const vektest::TempDir &dir, const std::string &config,
               const std::vector<std::string> &datafiles = {"setup.dat", "keyboard.dat", "language.dat"})
{
    vektest::make_folders(dir / "data/config");
    vektest::write_file(dir / "data/config/allegro.cfg", config);
    for (const std::string &name : datafiles)
        vektest::write_file(dir / ("data/config/" + name),
                            vektest::read_file(vektest::source_dir() + "/data/config/" + name));
    // ALSA without any device definition: every sound device fails to open,
    // whatever the machine has.
    vektest::write_file(dir / "alsa.conf", "");
}

// Key steps of an input script: "TAB*3" is three presses of TAB, "type 200"
// types its text.
std::string keys(const std::vector<std::string> &presses)
{
    std::string script;
    for (const std::string &press : presses) {
        if (press.rfind("type ", 0) == 0) {
            script += press + "\n";
            continue;
        }
        size_t star = press.find('*');
        int count = star == std::string::npos ? 1 : std::atoi(press.c_str() + star + 1);
        for (int i = 0; i < count; i++)
            script += "key " + press.substr(0, star) + "\n";
    }
    return script;
}

std::vector<std::string> environment(const std::string &dir, const std::vector<std::string> &extra = {})
{
    std::vector<std::string> entries = {"VEK_NO_DIALOGS=1", "HOME=" + dir, "ALSA_CONFIG_PATH=" + dir + "/alsa.conf",
                                        "VEK_INPUT_SCRIPT=" + dir + "/keys.script"};
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

vektest::ChildResult run_setup(const vektest::TempDir &dir, const std::vector<std::string> &presses,
                               const std::vector<std::string> &extra_environment = {})
{
    vektest::write_file(dir / "keys.script", keys(presses));
    return vektest::run_child({vektest::vekeng_binary(), "-mode=setup", "-path=" + dir.path()}, dir.path(),
                              environment(dir.path(), extra_environment), 90);
}

std::string config_of(const vektest::TempDir &dir) { return vektest::read_file(dir / "data/config/allegro.cfg"); }

// The program's normal end is exit code 1, which is also what a sanitizer
// report ends with: its standard error tells them apart.
void expect_clean_end(const vektest::ChildResult &result, const std::string &what = "")
{
    EXPECT_EQ(result.exit_code, 1) << what << "\n" << result.err;
    for (const char *report : {"ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"})
        EXPECT_EQ(result.err.find(report), std::string::npos) << what << "\n" << result.err;
}


// ---- the program's main in a forked child, its screen kept by the frame hook --

std::string forked_tree;

// The palette of the last frame, once the main dialog has gone out: one
// line "r g b" per colour.
void save_last_palette()
{
    PALETTE palette;
    get_palette(palette);
    std::string text;
    for (const RGB &c : palette)
        text += std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + "\n";
    vektest::write_file("last-palette.txt", text);
}

void save_first_active_screen()
{
    static bool saved = false;
    if (setup_stack_depth == 0)
        save_last_palette();
    if (saved || setup_stack_depth != 1 || setup_stack[0].state != setup_active)
        return;
    saved = true;
    PALETTE palette;
    get_palette(palette);
    BITMAP *copy = create_bitmap_ex(8, SCREEN_W, SCREEN_H);
    blit(screen, copy, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    save_bitmap("screen.pcx", copy, palette);
    destroy_bitmap(copy);
}

void run_program_keeping_its_screen()
{
    vektest::stop_leak_checking();
    for (const std::string &entry : environment(forked_tree)) {
        size_t split = entry.find('=');
        setenv(entry.substr(0, split).c_str(), entry.substr(split + 1).c_str(), 1);
    }
    setup_frame_hook = save_first_active_screen;
    std::string path = "-path=" + forked_tree;
    char program[] = "vekeng", mode[] = "-mode=setup";
    char *argv[] = {program, mode, &path[0], nullptr};
    vek_main(3, argv);
}

}  // namespace

TEST(SetupProgram, DrawsTheMainDialogAndSavesOnScriptedKeys)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << needs_display;
    vektest::TempDir dir;
    make_tree(dir, "[system]\nlanguage = en\n");
    // Eight steps of the focus reach "Save and Exit".
    vektest::write_file(dir / "keys.script", keys({"TAB*8", "ENTER"}));
    forked_tree = dir.path();
    vektest::ChildResult result = vektest::run_forked(dir.path(), run_program_keeping_its_screen);
    ASSERT_FALSE(result.timed_out);
    expect_clean_end(result);

    std::string written = config_of(dir);
    EXPECT_EQ(config_line(written, "system", "keyboard"), "keyboard = us");
    EXPECT_EQ(config_line(written, "system", "language"), "language = en");
    EXPECT_EQ(config_line(written, "sound", "digi_card"), "digi_card = -1");
    EXPECT_EQ(config_line(written, "sound", "patches"), "patches =  ");
    EXPECT_NE(config_line(written, "mouse", "mouse"), "(missing)");

    // The title row: the background with the title in the datafile's font
    // over colour 0, centred at the top.
    vektest::install_headless_allegro();
    set_color_conversion(COLORCONV_NONE);
    PALETTE palette;
    BITMAP *shot = load_bitmap((dir / "screen.pcx").c_str(), palette);
    ASSERT_NE(shot, nullptr) << "the screen of the first active frame";
    ASSERT_EQ(bitmap_color_depth(shot), 8);
    ASSERT_EQ(shot->w, 320);
    ASSERT_EQ(shot->h, 200);
    DATAFILE *data = load_datafile((vektest::source_dir() + "/data/config/setup.dat").c_str());
    ASSERT_NE(data, nullptr);
    BITMAP *expected = create_bitmap_ex(8, 320, 200);
    blit(static_cast<BITMAP *>(data[setup_data_background].dat), expected, 0, 0, 0, 0, 320, 200);
    FONT *setup_font = static_cast<FONT *>(data[setup_data_font].dat);
    textout_centre_ex(expected, setup_font, "Vek engine  Setup", 160, 0, -1, 0);
    int wrong = 0, title = 0;
    for (int y = 0; y < text_height(setup_font); y++)
        for (int x = 0; x < 320; x++) {
            wrong += getpixel(shot, x, y) != getpixel(expected, x, y);
            title += getpixel(shot, x, y) == 15;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(title, 40) << "the title's letters";
    // The palette is the datafile's once the first dialog is in.
    const RGB *datafile_palette = static_cast<const RGB *>(data[setup_data_palette].dat);
    for (int i : {0, 15, 16, 31, 100, 255}) {
        EXPECT_EQ(palette[i].r, datafile_palette[i].r) << i;
        EXPECT_EQ(palette[i].b, datafile_palette[i].b) << i;
    }
    // Closing the main dialog faded the screen to black.
    std::string black;
    for (int i = 0; i < 256; i++)
        black += "0 0 0\n";
    EXPECT_EQ(vektest::read_file(dir / "last-palette.txt"), black);
    // The first button, "Autodetect", centred one pixel left of its place:
    // framed in colour 255 and filled with its background colour 16.
    EXPECT_EQ(getpixel(shot, 29, 32), 255);
    EXPECT_EQ(getpixel(shot, 29 + 123, 32 + 21), 255);
    EXPECT_EQ(getpixel(shot, 31, 34), 16);
    EXPECT_EQ(getpixel(shot, 28, 32), getpixel(expected, 28, 32)) << "the background beside it";
    destroy_bitmap(expected);
    destroy_bitmap(shot);
    unload_datafile(data);
}

TEST(SetupProgram, WithoutAUsableDatafileTheAlertEndsIt)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << needs_display;
    struct Case {
        const char *what;
        const char *stand_in;  // copied to setup.dat, or nothing
    } cases[] = {{"no setup.dat", nullptr}, {"a datafile of other objects", "keyboard.dat"}};
    for (const Case &c : cases) {
        vektest::TempDir dir;
        make_tree(dir, "[sound]\ndigi_card = 0\n", {});
        if (c.stand_in)
            vektest::write_file(dir / "data/config/setup.dat",
                                vektest::read_file(vektest::source_dir() + "/data/config/" + c.stand_in));
        vektest::ChildResult result = run_setup(dir, {});
        ASSERT_FALSE(result.timed_out) << c.what;
        expect_clean_end(result, c.what);
        EXPECT_NE(result.err.find("Alert: Error loading data\\config\\setup.dat [OK]\n"), std::string::npos)
            << c.what << "\n" << result.err;
        EXPECT_EQ(config_of(dir), "[sound]\ndigi_card = 0\n") << c.what;
    }
}

TEST(SetupProgram, AnotherDatafileAppendedToTheProgramGivesWayToTheDataFolder)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << needs_display;
    vektest::TempDir dir;
    make_tree(dir, "");
    // A copy of the program carrying the keyboard layouts, which are no setup data.
    std::string program = dir / "vekeng";
    std::filesystem::copy_file(vektest::vekeng_binary(), program);
    vektest::ChildResult appended =
        vektest::run_child({"/usr/bin/exedat", "-a", program, dir / "data/config/keyboard.dat"}, dir.path());
    ASSERT_EQ(appended.exit_code, 0) << appended.out << appended.err;

    vektest::write_file(dir / "keys.script", keys({"TAB*8", "ENTER"}));
    vektest::ChildResult result = vektest::run_child({program, "-mode=setup", "-path=" + dir.path()}, dir.path(),
                                                     environment(dir.path()), 90);
    ASSERT_FALSE(result.timed_out);
    expect_clean_end(result);
    EXPECT_EQ(result.err.find("Error loading"), std::string::npos) << result.err;
    EXPECT_EQ(config_line(config_of(dir), "system", "keyboard"), "keyboard = us") << "saved from the main dialog";
}

TEST(SetupProgram, SoundThatCannotBeInstalledIsReported)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << needs_display;
    struct Case {
        const char *config;
        const char *alert;
    } cases[] = {
        {"[sound]\ndigi_card = ALSA\n", "Alert: Sound initialization failed! | Can not open card/pcm device [Ok]\n"},
        // A long error text breaks at the blank left of nine sixteenths of its length.
        {"[sound]\nmidi_card = AMID\n",
         "Alert: Sound initialization failed! | Could not open card/rawmidi | device: No such file or directory [Ok]\n"},
    };
    for (const Case &c : cases) {
        vektest::TempDir dir;
        make_tree(dir, c.config);
        // "Test", then ESC: the menu stayed open after the alert.
        vektest::ChildResult result = run_setup(dir, {"TAB*2", "ENTER", "ESC"});
        ASSERT_FALSE(result.timed_out) << c.config;
        expect_clean_end(result, c.config);
        EXPECT_NE(result.err.find(c.alert), std::string::npos) << c.config << "\n" << result.err;
        EXPECT_EQ(config_of(dir), c.config) << "ESC leaves without saving";
    }
}

TEST(SetupProgram, AutodetectThenSaveWritesTheDetectedSettings)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << needs_display;
    vektest::TempDir dir;
    make_tree(dir, "[sound]\ndigi_card = ALSA\ndigi_volume = 99\nquality = 2\n");
    vektest::ChildResult result = run_setup(dir, {"TAB", "ENTER", "TAB*7", "ENTER"}, {"VEK_CPU_FAMILY=5"});
    ASSERT_FALSE(result.timed_out);
    expect_clean_end(result);
    EXPECT_NE(result.err.find("Alert: - detected hardware - | Digital: "), std::string::npos) << result.err;
    std::string written = config_of(dir);
    // No device opens, so both drivers are "none"; a Pentium mixes in true 16 bits.
    EXPECT_EQ(config_line(written, "sound", "digi_card"), "digi_card = 0");
    EXPECT_EQ(config_line(written, "sound", "midi_card"), "midi_card = 0");
    EXPECT_EQ(config_line(written, "sound", "quality"), "quality = 1");
    EXPECT_EQ(config_line(written, "sound", "digi_volume"), "digi_volume = -1");
}

TEST(SetupProgram, JoystickLocaleAndDriverParametersRoad)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << needs_display;
    if (vektest::file_exists("/dev/js0"))
        GTEST_SKIP() << "a joystick is attached: its driver would install";
    vektest::TempDir dir;
    make_tree(dir, "[system]\nkeyboard = us\n");
    vektest::ChildResult result = run_setup(dir, {
        // Joystick: the Linux analogue driver fails; back in the main menu.
        "TAB*6", "ENTER", "TAB*3", "HOME", "ENTER",
        // Joystick again: "No joystick", whose state display the arrow keys
        // leave open (in the main menu they would move its focus) and a
        // character key ends.
        "TAB*6", "ENTER", "TAB*3", "END", "ENTER", "LEFT", "RIGHT", "UP", "DOWN", "'x'",
        // Locale: the keyboard one up from "United States" is "German".
        "TAB*5", "ENTER", "TAB*3", "UP", "ENTER",
        // Digital driver "Autodetect" and its volume in the parameter dialog.
        "TAB*3", "ENTER", "TAB*3", "HOME", "ENTER", "TAB", "END", "BACKSPACE*3", "type 200", "TAB", "ENTER",
        // Save and Exit.
        "TAB*8", "ENTER"});
    ASSERT_FALSE(result.timed_out) << result.err;
    expect_clean_end(result);
    EXPECT_NE(result.err.find("Alert: Error: | Unable to open /dev/js0"), std::string::npos) << result.err;
    std::string written = config_of(dir);
    EXPECT_EQ(config_line(written, "system", "keyboard"), "keyboard = de") << written;
    EXPECT_EQ(config_line(written, "system", "language"), "language = en");
    EXPECT_EQ(config_line(written, "sound", "digi_card"), "digi_card = -1");
    EXPECT_EQ(config_line(written, "sound", "digi_volume"), "digi_volume = 200");
    EXPECT_EQ(config_line(written, "joystick", "joytype"), "joytype = 0");
}

TEST(SetupDrivers, TheSystemsDriversAreListed)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << needs_display;
    ASSERT_EQ(allegro_init(), 0);
    setup_build_driver_lists();
    const _DRIVER_INFO *midi = system_driver->midi_drivers ? system_driver->midi_drivers() : _midi_driver_list;
    int listed = 0;
    bool wavetable = false;
    for (const _DRIVER_INFO *info = midi; info->id && info->driver; info++) {
        const SetupDriver &entry = setup_midi_drivers[++listed];
        EXPECT_EQ(entry.id, info->id);
        EXPECT_STREQ(entry.name, static_cast<MIDI_DRIVER *>(info->driver)->ascii_name);
        if (info->id == MIDI_DIGMID) {
            wavetable = true;
            EXPECT_STREQ(entry.description, "Software wavetable synthesis using the digital sound hardware");
            EXPECT_EQ(entry.parameters, setup_digmid_parameters);
        } else {
            EXPECT_STREQ(entry.description, entry.name);
            EXPECT_EQ(entry.parameters, nullptr);
        }
    }
    EXPECT_TRUE(wavetable) << "the library's software wavetable MIDI driver";
    EXPECT_EQ(setup_midi_driver_count, listed + 2);
    EXPECT_EQ(setup_joystick_list_getter(-1, &listed), nullptr);
    EXPECT_GE(listed, 1);
}
