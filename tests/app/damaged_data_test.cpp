// The demo game's data with one damaged or hostile edit a case, each run in a
// child process with a time limit on a memory screen: every case ends (no
// hang), with the exit code of its road, no report of the sanitizers, the
// trace line that says what happened, and the files as they must be.
#include "core/catalogue.h"
#include "core/engine.h"
#include "core/file_cache.h"
#include "core/host_path.h"
#include "core/text.h"
#include "core/trace.h"
#include "graphics/draw2d.h"
#include "graphics/pointer.h"
#include "menus/menu.h"
#include "sound/movies.h"
#include "sound/sounds.h"
#include "support/demo_copy.h"
#include "support/display.h"
#include "support/support.h"
#include "world/game.h"
#include "world/game_loop.h"
#include "world/records.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

using vektest::prepend;
using vektest::write_file;

// ---- Roads, run in the child inside the copy ---------------------------------

void play_frames(int frames)
{
    // Stops early once camera_entity is null, so a road whose world goes away in mid-run ends here
    // instead of drawing a frame without a camera.
    for (int i = 0; i < frames && camera_entity; i++) {
        // A fixed step, whatever the speed of the machine: ten frames simulate a third of a
        // second.
        frame_time = 1.0f / 30;
        draw_game_frame();
        simulate_frame();
        purge_the_dead();
    }
}

// Plays the scene registered as "test" for ten frames, so an edited value is used in drawing and
// simulation and not just parsed.
void load_and_play()
{
    load_map("test", false);
    play_frames(10);
}

// Marks the game as running by hand, then saves it. A refusal is traced and the road still
// returns, so a failed save ends with exit code 0 and is told by the log and the files.
void save_first()
{
    load_map("test", false);
    game_in_progress = true;
    if (!save_game("first"))
        trace("Save refused\n");
}

// exit_program ends the process itself, so "Road ended" is not traced and the case expects exit
// code 1.
void exit_with_game()
{
    load_map("test", false);
    game_in_progress = true;
    exit_program();
}

// The true argument takes "big" from the saved games: its case registers the name in saves.cat.
// The save sets current_scene, and next_scene then has to step on from that number.
void continue_saved_scene()
{
    load_map("big", true);
    play_frames(3);
    map_won = 1;
    next_scene(current_scene);
}

// Enters and saves the pages without touching a field, so what reaches the settings file is what
// entering the page made of the edited value. A fresh Menu a page keeps one page's hotspots out of
// the next.
void save_settings_pages()
{
    for (const char *page : {"config1", "config2", "config3"}) {
        Menu menu;
        menu.enter(page, 0, 0, false);
        menu.save_config_page();
    }
}

// Draws the page, then fakes a click at (10, 10) through the pass_mouse variables, so the
// hotspots' limits are used in drawing, in the hit test and in the redraw after the click.
void main_menu_clicked()
{
    Menu menu;
    menu.enter("main", 0, 0, false);
    menu.redraw();
    pass_mouse_down = 1;
    pass_mouse_x = pass_mouse_y = 10;
    menu.handle_click();
    menu.redraw();
}

void open_save_menu()
{
    Menu menu;
    menu.enter("save", 0, 0, false);
}

// Puts the picture's path straight into menu.text, where choosing a saved game would leave it. It
// has to follow enter and precede redraw, which loads the preview from there.
void load_page_preview()
{
    Menu menu;
    menu.enter("load", 0, 0, false);
    copy_text(menu.text, "data\\saves\\first.png", sizeof menu.text);
    menu.redraw();
}

// The briefing's path is set before the page is entered, so that the page finds it in place.
void briefing_shown()
{
    copy_text(briefing_path, "data\\briefings\\mission.brf", sizeof briefing_path);
    Menu menu;
    menu.enter("mission", 0, 0, false);
    menu.redraw();
}

// The path comes from the catalogue, so a case can either overwrite the demo's TGA or prepend an
// entry that names a picture of another format.
void pointer_loaded() { load_mouse_pointer(cat_string("other", "gamecursor")); }

// Traces either outcome itself and returns, so a font file that is turned down still ends with
// exit code 0; the log line tells the two apart.
void large_font_loaded()
{
    DATAFILE *fonts = load_font_datafile(cat_string("fonts", "fonts"));
    trace(fonts ? "Font loaded\n" : "Problem loading font file\n");
    if (fonts)
        unload_datafile(fonts);
}

void intro_played() { play_fli("data/movies/intro.fli"); }

void load_page_drawn()
{
    Menu menu;
    menu.enter("load", 0, 0, false);
    menu.redraw();
}

// next_scene(n) goes on to scene n + 1, so -1 begins the chain at the entry scene_0_win.
void new_game_chain()
{
    map_won = 1;
    next_scene(-1);
}

// The chain's depth shows on a stack of 1 MB as it would on the usual 8 MB
// with eight times the scenes.
void new_game_chain_on_a_small_stack()
{
    // 1 << 20 is 1,048,576 bytes, about 349 for each of 3,000 scenes. A chain that nested its
    // calls scene by scene would run out of stack and end the child by a signal. The limit is
    // lowered in the child alone.
    struct rlimit small = {1 << 20, 1 << 20};
    setrlimit(RLIMIT_STACK, &small);
    new_game_chain();
}

// Goes on to scene 2147483647, the largest 32-bit integer. The step after that has no number left,
// and the chain has to end there.
void scene_after_the_largest_number()
{
    map_won = 1;
    next_scene(2147483646);
}

// One lookup that hits and one that misses. The miss matters for the include cases: it cannot stop
// at a match, so it has to come to an end by itself and give an empty string.
void settings_looked_up()
{
    tracef("Width %d, nothing '%s'\n", cat_int("text", "general", "width"), cat_string("text", "nothing_here"));
}

// ---- The cases ----------------------------------------------------------------

struct Case {
    // Also becomes the test's name, so it must be unique and hold letters and digits without
    // spaces.
    const char *name;
    // Runs in the test process before the fork, on the fresh copy of the demo data.
    void (*edit)(const std::string &root);
    // Runs in the child, with the copy as its working folder.
    void (*road)();
    int exit_code;                   // of the child: 0 the road ended, 1 a fatal road or the program's end
    const char *log;                 // a line the trace log holds
    // Runs in the test process after the child has ended, on the files it left.
    void (*check)(const std::string &root);
};

std::string root_of_copy;  // for the roads' edits that need the copy's own path

// Stands in for cases with nothing to say about the files, so that the test can call check without
// testing for null.
void no_check(const std::string &) {}

std::string at(const std::string &root, const std::string &relative) { return root + "/" + relative; }

// Reads with the game's own catalogue scanner, so a settings file is judged as the game would read
// it. A missing key and an empty value both give "".
std::string first_value(const std::string &path, const char *key)
{
    std::string text = vektest::read_file(path);
    char value[1024];
    return scan_catalogue_text(text.data(), static_cast<int32_t>(text.size()), key, value, sizeof value) ? value : "";
}

void expect_in_range(const std::string &root, const char *key, long low, long high)
{
    std::string value = first_value(at(root, "data/settings/general.txt"), key);
    // std::stol throws on an empty string, so a missing key is reported here first. The assertion
    // leaves this helper, not the whole test.
    ASSERT_FALSE(value.empty()) << key;
    long number = std::stol(value);
    EXPECT_GE(number, low) << key;
    EXPECT_LE(number, high) << key;
}

// A catalogue with a comment and no entry. It is written before the edit in each case and later
// compared byte for byte, so even a rewritten but equivalent file would show.
const char *const saves_catalogue = "# Saved games by name.\n";

// The datafile the fonts catalogue names; a font followed by one other object.
void use_as_fonts(const std::string &root, const std::string &datafile)
{
    // Both files are written whole, so the datafile given here is the one entry the fonts
    // catalogue holds.
    write_file(at(root, "data/fonts/large.dat"), datafile);
    write_file(at(root, "data/fonts.cat"), "fonts = data\\fonts\\large.dat\n");
}

// The sound font comes first, so the loader already holds a finished object when it meets the
// second one and has to give it up if that one fails.
std::string font_and(const char *type, const std::string &data)
{
    return vektest::datafile({{"FONT", vektest::font_object(1, {{32, 33}})}, {type, data}});
}

// A save that failed must not have registered its name, or the load page would offer a game that
// is not there.
void saves_catalogue_unchanged(const std::string &root)
{
    EXPECT_EQ(vektest::read_file(at(root, "data/saves.cat")), saves_catalogue);
}

// One row a case, in the order of Case's fields. The lambdas capture nothing, because the fields
// are plain function pointers. Edits prepend lines where the demo's file already has the key,
// since the first line with a key wins. "Drawn a loading screen" as the log line shows that the
// map got as far as loading.
const Case cases[] = {
    // Signed overflow from data values.
    {"CountdownFromTheSmallestInteger",
     [](const std::string &r) {
         // Event 2 is the last of three when counted from 0. Taking anything from its -2147483648
         // would leave the range of a 32-bit integer.
         prepend(at(r, "data/maps/battle.map"), "no_events = 3\nevent_2_type = 0\nevent_2_param_a = -2147483648\n");
     },
     load_and_play, 0, "Drawn a loading screen", no_check},
    {"AmbientMixingAtTheLimits",
     [](const std::string &r) {
         // The span from start to end is 2147483647 + 2147483648 = 4294967295, which a signed
         // 32-bit difference cannot hold.
         prepend(at(r, "data/maps/battle.map"),
                 "mixing_start = -2147483648\nmixing_end = 2147483647\nmixing_likeliness = 100000\n");
     },
     load_and_play, 0, "Drawn a loading screen", no_check},
    {"SavedSceneAtTheLargestInteger",
     [](const std::string &r) {
         // A saved game is a map's text with further keys, so the demo map is reused and the scene
         // number put in front of it.
         write_file(at(r, "data/saves/big.sav"),
                    "current_scene = 2147483647\n" + vektest::read_file(at(r, "data/maps/battle.map")));
         write_file(at(r, "data/saves.cat"), "big = data\\saves\\big.sav\n");
     },
     continue_saved_scene, 0, "No scene follows scene 2147483647", no_check},
    {"MenuHotspotsAtTheLimits",
     [](const std::string &r) {
         // The hotspot's width, x_0_b less x_0_a, would be 4294967295, and the scale of 1e30 takes
         // coordinates far beyond the integers.
         prepend(at(r, "data/menus/main.txt"), "width = 2147483647\nhotspot_scale = 1e30\nx_0_a = -2147483648\n"
                                               "x_0_b = 2147483647\ny_0_a = -2147483647\ng_0_type = 6\n");
     },
     main_menu_clicked, 0, "Loaded menu picture", no_check},
    {"InfobarHotspotsAtTheLimits",
     [](const std::string &r) {
         prepend(at(r, "data/text/infobar_minispacebattle.txt"),
                 "hotspot_0_x = 2147483647\nhotspot_1_y = -2147483648\nhotspot_3_x = -2147483647\n");
     },
     load_and_play, 0, "Drawn a loading screen", no_check},
    {"EntityValuesAtTheLimits",
     [](const std::string &r) {
         prepend(at(r, "data/maps/battle.map"),
                 "sector_0_entity_0_speed = 1e30\nsector_0_entity_1_health = -2147483648\n"
                 "sector_0_entity_2_shield = 2147483647\nsector_0_spotlight_0_brightness = 2147483647\n");
     },
     load_and_play, 0, "Drawn a loading screen", no_check},

    // Pictures whose headers declare huge sizes.
    {"MenuPicturePngOf32768Square",
     [](const std::string &r) { write_file(at(r, "data/menus/main.png"), vektest::png_header(32768, 32768)); },
     main_menu_clicked, 1, "refused", no_check},
    {"MenuPictureBmpOf65536Square",
     [](const std::string &r) {
         // A negative height in a BMP means rows stored from the top down, so this declares 65536
         // rows. 65536 * 65536 pixels is 2 to the power 32, a product that wraps to 0 in 32 bits.
         write_file(at(r, "data/menus/save.bmp"), vektest::bmp_header(65536, -65536));
         write_file(at(r, "data/menus/pics.cat"), "save = data\\menus\\save.bmp\n");
     },
     open_save_menu, 1, "Could not load LCARS bitmap", no_check},
    {"PointerTgaOf65535Square",
     [](const std::string &r) { write_file(at(r, "data/pictures/gamecursor.tga"), vektest::tga_header(65535, 65535)); },
     pointer_loaded, 1, "Mouse pointer pic missing", no_check},
    {"PreviewPngOf65536Square",
     [](const std::string &r) { write_file(at(r, "data/saves/first.png"), vektest::png_header(65536, 65536)); },
     load_page_preview, 0, "Could not load menus special picture", no_check},
    {"PointerTgaWithAColourMapOf65535Colours",
     [](const std::string &r) { write_file(at(r, "data/pictures/gamecursor.tga"), vektest::tga_with_colour_map(65535)); },
     pointer_loaded, 1, "colour map holds more than 256 colours", no_check},
    {"TextureTgaWhosePacketsRunPastTheirRows",
     [](const std::string &r) { write_file(at(r, "data/textures/hull.tga"), vektest::run_length_tga(4, 4, 0x87, 2)); },
     load_and_play, 0, "a run-length packet runs past the end of its row", no_check},
    {"MenuPictureBmpWhoseRunLengthsAreCut",
     [](const std::string &r) {
         // The length 4 is given because the bytes include zeros, at which a plain C string would
         // end. The other byte strings in this table pass their length for the same reason.
         write_file(at(r, "data/menus/save.bmp"), vektest::run_length_bmp(64, 64, std::string("\x40\x07\x00\x00", 4)));
         write_file(at(r, "data/menus/pics.cat"), "save = data\\menus\\save.bmp\n");
     },
     open_save_menu, 1, "its run-length data ends before its last row", no_check},
    {"PointerBmpWhoseRunLengthMovesOutOfThePicture",
     [](const std::string &r) {
         write_file(at(r, "data/pictures/gamecursor.bmp"),
                    vektest::run_length_bmp(4, 4, std::string("\x00\x02\x00\xC8\x04\x07\x00\x01", 8)));
         // Takes precedence over the demo's own gamecursor entry, so the pointer is loaded from
         // the BMP and not from the TGA.
         prepend(at(r, "data/other.cat"), "gamecursor = data\\pictures\\gamecursor.bmp\n");
     },
     pointer_loaded, 1, "a run-length move leaves the picture", no_check},
    {"PointerBmpWhosePixelsBeginPastItsEnd",
     [](const std::string &r) {
         // The last argument is where the pixels begin: 2147483632, just 15 below the largest
         // 32-bit integer, so adding 16 or more to it would overflow.
         write_file(at(r, "data/pictures/gamecursor.bmp"), vektest::bmp_header(4, 4, 0x7FFFFFF0));
         prepend(at(r, "data/other.cat"), "gamecursor = data\\pictures\\gamecursor.bmp\n");
     },
     pointer_loaded, 1, "its pixels would begin past the end of the file", no_check},
    {"PointerPcxOf65536Wide",
     [](const std::string &r) {
         // A PCX header gives first and last columns, both included: 0 to 65535 is 65536 columns,
         // which wraps to 0 in 16 bits, and 0 to 99 is 100 rows.
         write_file(at(r, "data/pictures/gamecursor.pcx"), vektest::pcx_header(0, 65535, 0, 99));
         prepend(at(r, "data/other.cat"), "gamecursor = data\\pictures\\gamecursor.pcx\n");
     },
     pointer_loaded, 1, "refused", no_check},

    // The library's own loaders on hostile files.
    {"FontWithANegativeRangeCount",
     [](const std::string &r) { use_as_fonts(r, vektest::font_datafile(-3, {{32, 33}})); },
     large_font_loaded, 0, "Problem loading font file", no_check},
    {"PackedFontWithARangeOfTwoThousandMillionGlyphs",
     [](const std::string &r) {
         // Edits run before the fork, so the library has to be installed in the test process too
         // before the packed file is written.
         vektest::install_headless_allegro();
         vektest::make_folders(at(r, "data/fonts"));
         // With both ends counted, 0 to 0x7FFFFFFE is 2147483647 glyphs, the largest count a
         // signed 32-bit integer holds.
         vektest::write_packed_file(at(r, "data/fonts/large.dat"),
                                    vektest::font_datafile(1, {{0, 0x7FFFFFFE}}));
         write_file(at(r, "data/fonts.cat"), "fonts = data\\fonts\\large.dat\n");
     },
     large_font_loaded, 0, "glyph range", no_check},
    {"PackedFontThatIsWhole",
     [](const std::string &r) {
         vektest::install_headless_allegro();
         vektest::make_folders(at(r, "data/fonts"));
         // The counterpart to the damaged fonts: a packed font with two proper ranges must still
         // load, or the checks would be too strict.
         vektest::write_packed_file(at(r, "data/fonts/large.dat"), vektest::font_datafile(2, {{32, 90}, {97, 122}}));
         write_file(at(r, "data/fonts.cat"), "fonts = data\\fonts\\large.dat\n");
     },
     large_font_loaded, 0, "Font loaded", no_check},
    {"ColourFontsAsTheLibrarysToolWritesThem",
     [](const std::string &r) { use_as_fonts(r, vektest::font_datafile(2, {{32, 90, 0}, {97, 122, 32}})); },
     large_font_loaded, 0, "Font loaded", no_check},
    {"FontDatafileWithAPictureOfNoKnownDepth",
     [](const std::string &r) { use_as_fonts(r, font_and("BMP ", std::string("\x00\x07\x00\x04\x00\x04", 6) + std::string(64, '\0'))); },
     large_font_loaded, 0, "no known colour depth", no_check},
    {"FontDatafileWithAnRleSpriteLargerThanItsSize",
     // 16-bit, 4 x 4, a size of 4 bytes for runs of 4,112 pixels and no row ends.
     [](const std::string &r) { use_as_fonts(r, font_and("RLE ", std::string("\x00\x10\x00\x04\x00\x04\x00\x00\x00\x04", 10) + std::string(16, '\x10'))); },
     large_font_loaded, 0, "Problem loading font file", no_check},
    {"FontDatafileWithASampleOfTwoThousandMillionFrames",
     [](const std::string &r) { use_as_fonts(r, font_and("SAMP", std::string("\x00\x10\x56\x22\x7F\xFF\xFF\xF0", 8) + std::string(16, '\0'))); },
     large_font_loaded, 0, "Problem loading font file", no_check},
    {"AnimationWhoseFirstFrameClaimsTwoGigabytes",
     [](const std::string &r) { write_file(at(r, "data/movies/intro.fli"), vektest::fli_animation({0x7FFFFFFF, 24})); },
     intro_played, 1, "Error opening fli file", no_check},
    {"AnimationWhoseFirstChunkClaimsTwoGigabytes",
     [](const std::string &r) {
         // The frames' own sizes are small here, unlike the case before, so the oversized number
         // is met at the chunk.
         write_file(at(r, "data/movies/intro.fli"), vektest::fli_animation({24, 24}, 0x7FFFFFFF));
     },
     intro_played, 1, "a chunk claims more bytes", no_check},

    {"AnimationWhoseDeltaSkipsTwoThousandMillionLines",
     [](const std::string &r) { write_file(at(r, "data/movies/intro.fli"), vektest::flc_delta_animation(131073)); },
     intro_played, 1, "a delta chunk skips past the picture's last line", no_check},

    // Counts in data that would never end.
    {"WeaponCountOfTwoThousandMillion",
     [](const std::string &r) { prepend(at(r, "data/maps/battle.map"), "sector_0_entity_0_no_weapons = 2000000000\n"); },
     load_and_play, 0, "Drawn a loading screen", no_check},
    {"EntityCountOfTwoThousandMillion",
     [](const std::string &r) { prepend(at(r, "data/maps/battle.map"), "sector_0_no_entitys = 2000000000\n"); },
     load_and_play, 1, "List overflow", no_check},
    {"BriefingOfTwoThousandMillionLinesFromFarAbove",
     [](const std::string &r) {
         // The text begins two thousand million pixels above the screen and has as many lines. A
         // loop that stepped through them one at a time could run into the time limit.
         prepend(at(r, "data/menus/mission.txt"), "y_0_a = -2000000000\n");
         prepend(at(r, "data/briefings/mission.brf"), "lines_background = 2000000000\n");
     },
     briefing_shown, 0, "Loaded menu picture", no_check},
    {"IncludeCountOfTwoThousandMillion",
     [](const std::string &r) { prepend(at(r, "data/text.cat"), "dr_includes = 2000000000\n"); },
     settings_looked_up, 0, "Width 800", no_check},
    {"CatalogueOfFortyThousandIncludes",
     [](const std::string &r) {
         // The entries are numbered from 0 to 39999 and name the same small file. The log line
         // asks for both lookups, so the miss has to end as well as the hit.
         std::string includes = "dr_includes = 40000\n";
         for (int i = 0; i < 40000; i++)
             includes += "dr_" + std::to_string(i) + "_include = data\\other.cat\n";
         prepend(at(r, "data/text.cat"), includes);
     },
     settings_looked_up, 0, "Width 800, nothing ''", no_check},
    {"CatalogueIncludingItselfFourTimes",
     [](const std::string &r) {
         // With four self-includes, each level multiplies the work by four: followed without a
         // bound, level 10 alone would scan the file 4^10 = 1,048,576 times.
         prepend(at(r, "data/text.cat"), "dr_includes = 4\ndr_0_include = data\\text.cat\ndr_1_include = data\\text.cat\n"
                                         "dr_2_include = data\\text.cat\ndr_3_include = data\\text.cat\n");
     },
     settings_looked_up, 0, "Width 800", no_check},
    {"SavesCatalogueThatIsANamedPipe",
     [](const std::string &r) {
         ::unlink(at(r, "data/saves.cat").c_str());
         // The old file is unlinked first because mkfifo fails on a path that exists. Opening a
         // pipe to read blocks until a writer comes, and none does here, so a plain open would
         // hang until the time limit.
         ASSERT_EQ(::mkfifo(at(r, "data/saves.cat").c_str(), 0644), 0);
     },
     load_page_drawn, 0, "Entered a menu 'load'", no_check},
    {"SceneChainOfThreeThousandMissingMaps",
     [](const std::string &r) {
         // Scenes 0 to 2999 are registered with a map that does not exist, so the chain falls from
         // one to the next. Scene 3000 has no entry, which ends it.
         std::string scenes = "scene_0_win = data\\maps\\nothing.map\n";
         for (int i = 1; i < 3000; i++)
             scenes += "scene_" + std::to_string(i) + "_win = data\\maps\\nothing.map\n";
         write_file(at(r, "data/scenes.cat"), scenes);
     },
     new_game_chain_on_a_small_stack, 0, "Loading scene \n", no_check},
    {"SceneAfterTheLargestNumber",
     [](const std::string &r) { prepend(at(r, "data/scenes.cat"), "scene_2147483647_win = data\\maps\\nothing.map\n"); },
     scene_after_the_largest_number, 0, "No scene follows scene 2147483647", no_check},
    {"CatalogueThatIsANamedPipe",
     [](const std::string &r) {
         ::unlink(at(r, "data/sprites.cat").c_str());
         // The same pipe in place of a catalogue that playing a map needs. The game has to go on
         // without it and log why.
         ASSERT_EQ(::mkfifo(at(r, "data/sprites.cat").c_str(), 0644), 0);
     },
     load_and_play, 0, "is not a regular file", no_check},

    // Prompts nobody sees are traced and answered at once.
    {"EntityWithoutAModel",
     [](const std::string &r) { prepend(at(r, "data/maps/battle.map"), "sector_0_entity_2_link = nothing.xyz\n"); },
     load_and_play, 0, "Prompt: Object format not understood", no_check},
    {"SceneOfNoKnownKind",
     [](const std::string &r) { prepend(at(r, "data/scenes.cat"), "big = data\\maps\\battle.txt\n"); },
     [] { play_scene(cat_string("scenes", "big")); }, 0, "Prompt: I don't understand the requested scene!",
     no_check},

    // Saves that cannot be written leave the old files and the catalogue alone.
    {"SaveThatIsWritten", [](const std::string &) {}, save_first, 0, "Drawn a loading screen",
     [](const std::string &r) {
         // The three files of a whole save: the game's text, its catalogue entry and the preview.
         // The size floor tells a picture with pixels from a bare header.
         EXPECT_NE(vektest::read_file(at(r, "data/saves/first.sav")).find("camera_entity = 0\n"), std::string::npos);
         EXPECT_NE(vektest::read_file(at(r, "data/saves.cat")).find("first = data"), std::string::npos);
         EXPECT_GT(vektest::read_file(at(r, "data/saves/first.tga")).size(), 256000u);
     }},
    {"SaveOntoAFullDisk",
     [](const std::string &r) {
         // The folder has to exist before the link can be made in it.
         vektest::make_folders(at(r, "data/saves"));
         // /dev/full opens normally and fails on writing with "no space left", so the error comes
         // after a successful open.
         ASSERT_EQ(::symlink("/dev/full", at(r, "data/saves/first.sav").c_str()), 0);
     },
     save_first, 0, "the game was not saved",
     [](const std::string &r) {
         saves_catalogue_unchanged(r);
         // readlink adds no terminator. The zeroed buffer and the length less one keep the string
         // ended.
         char target[64] = "";
         // readlink fails with -1 on a path that is no link, so this also shows that the save did
         // not replace the link with a file.
         EXPECT_GT(::readlink(at(r, "data/saves/first.sav").c_str(), target, sizeof target - 1), 0);
         EXPECT_STREQ(target, "/dev/full") << "the link stays";
     }},
    {"SaveWhosePreviewCannotBeWritten",
     [](const std::string &r) {
         // An older save with its entry is in place, so the check can tell whether a failed
         // attempt harmed it.
         write_file(at(r, "data/saves/first.sav"), "old game\n");
         write_file(at(r, "data/saves.cat"), "first = data\\saves\\first.sav\n");
         // A folder where the preview should go makes opening that file for writing fail, even for
         // a user whom permission bits would not stop.
         vektest::make_folders(at(r, "data/saves/first.tga"));
     },
     save_first, 0, "Saved game data/saves/first.sav not written",
     [](const std::string &r) {
         // It was the preview that failed, yet the game file must keep its old text: the new one
         // may not replace it before the preview is written.
         EXPECT_EQ(vektest::read_file(at(r, "data/saves/first.sav")), "old game\n");
         EXPECT_EQ(vektest::read_file(at(r, "data/saves.cat")), "first = data\\saves\\first.sav\n");
     }},
    {"SaveIntoAFolderThatCannotBeMade",
     [](const std::string &r) {
         ::rmdir(at(r, "data/saves").c_str());
         // With the folder removed, a plain file takes its name, so neither making the folder nor
         // writing into it can succeed.
         write_file(at(r, "data/saves"), "a file where the folder should be\n");
     },
     save_first, 0, "the game was not saved", saves_catalogue_unchanged},
    {"ContinueSaveAtTheExitOntoAFullDisk",
     [](const std::string &r) {
         // continue.sav is the save that exit_program writes by itself. The program must still end
         // when that fails.
         vektest::make_folders(at(r, "data/saves"));
         ASSERT_EQ(::symlink("/dev/full", at(r, "data/saves/continue.sav").c_str()), 0);
     },
     exit_with_game, 1, "the game was not saved", saves_catalogue_unchanged},

    // Settings written back within each page value's range.
    {"VolumesAtTheIntegerLimits",
     [](const std::string &r) {
         prepend(at(r, "data/settings/general.txt"),
                 "wave_volume = 2147483647\nmidi_volume = -2147483648\ncd_volume = 2147483647\n");
     },
     save_settings_pages, 0, "Entered a menu 'config3'",
     [](const std::string &r) {
         // The top is 256 and not 255, because a full slider is written as 256.
         expect_in_range(r, "wave_volume", 0, 256);
         expect_in_range(r, "midi_volume", 0, 256);
         expect_in_range(r, "cd_volume", 0, 256);
     }},
    {"BoxesAndNumbersAtTheIntegerLimits",
     [](const std::string &r) {
         prepend(at(r, "data/settings/general.txt"), "disable_demo = -2147483648\ndebug_mode = 2147483647\n"
                                                     "frames_per_second = 2147483647\nwidth = -2147483648\n");
     },
     save_settings_pages, 0, "Entered a menu 'config3'",
     [](const std::string &r) {
         // A box may hold -1 besides 0 and 1, so the lower bound is -1.
         expect_in_range(r, "disable_demo", -1, 1);
         expect_in_range(r, "debug_mode", -1, 1);
         expect_in_range(r, "frames_per_second", 1, 1000);
         expect_in_range(r, "width", 640, 16384);
     }},

    // The game's own data may lie anywhere: it keeps working, and the log says where.
    {"MapNamedByAnAbsolutePath",
     [](const std::string &r) { prepend(at(r, "data/scenes.cat"), "test = " + at(r, "data/maps/battle.map") + "\n"); },
     load_and_play, 0, "/data/maps/battle.map resolves to /", no_check},
    {"ModelNamedThroughDotDot",
     [](const std::string &r) {
         // Puts the model outside the data folder. From data/models the link goes up two folders
         // to the copy's root and down into models.
         write_file(at(r, "models/cruiser.v3d"), vektest::read_file(at(r, "data/models/cruiser.v3d")));
         prepend(at(r, "data/maps/battle.map"), "sector_0_entity_1_link = ..\\..\\models\\cruiser.v3d\n");
     },
     load_and_play, 0, "Model data/models/../../models/cruiser.v3d resolves to /", no_check},
};

// Carries the case into the child: run_forked takes a function without arguments, and the child
// inherits this pointer with the rest of the memory.
const Case *running = nullptr;

// Brings the state inherited from the test process to a known start, runs the road and marks its
// return. The resets come before the road, since its first file access would otherwise use what
// was cached.
void run_case_in_child()
{
    vektest::use_memory_screen(800, 600);
    copy_text(current_catalogue, "data\\default.cat", sizeof current_catalogue);
    // Cached files and folder listings taken over by the fork may describe another copy of the
    // data, so both are dropped.
    file_cache_reset();
    host_path_forget_listings();
    trace_close();
    // The same size as the memory screen above; the two have to agree.
    game_width = 800;
    game_height = 600;
    target_frame_time = frame_time = 1.0f / 30;
    cd_volume = -1;
    build_skybox();
    running->road();
    // Reached if the road returned. The test asks for this line where it expects exit code 0.
    trace("Road ended\n");
    trace_close();
}

// GoogleTest finds this by the type of its argument, so it has to stay in Case's namespace.
// Failures then print the name instead of the struct's bytes.
void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

class DamagedData : public ::testing::TestWithParam<Case> {};

}  // namespace

// Builds a fresh copy, edits it, runs the road in a child and judges the child's end first, then
// its log, then the files. The order matters: the edit must be on disk before the fork.
TEST_P(DamagedData, EndsCleanlyAndSaysWhy)
{
    const Case &c = GetParam();
    vektest::TempDir dir;
    vektest::copy_demo_data(dir.path());
    // Written before the edit, so that a case may replace it with a catalogue of its own.
    write_file(dir / "data/saves.cat", saves_catalogue);
    c.edit(dir.path());
    running = &c;
    vektest::ChildResult result = vektest::run_forked(dir.path(), run_case_in_child, 60);
    std::string log = vektest::read_file(dir / "allegro.log");
    // Asserted first, because the exit code of a child that was stopped for time says nothing
    // about its road.
    ASSERT_FALSE(result.timed_out) << log;
    EXPECT_EQ(result.signal, 0) << result.err;
    // The undefined behaviour sanitizer words its reports "runtime error" and by default lets the
    // program run on, so the exit code alone would not show them.
    EXPECT_EQ(result.err.find("runtime error"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err << log;
    EXPECT_NE(log.find(c.log), std::string::npos) << "no line with: " << c.log << "\n" << log;
    // Exit code 0 could also come from an exit inside the road, so the marker has to be there as
    // well.
    if (c.exit_code == 0) {
        EXPECT_NE(log.find("Road ended"), std::string::npos) << log;
    }
    c.check(dir.path());
}

// GoogleTest takes letters, digits and underscores in these names and wants no name twice.
INSTANTIATE_TEST_SUITE_P(OneEditEach, DamagedData, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });
