// The engine's start and end: initialisation of every subsystem in order,
// the shutdown, the exit screen, and the steps the ends of the program run.
#include "app/engine_init.h"

#include "app/menu_commands.h"
#include "core/catalogue.h"
#include "core/engine.h"
#include "core/file_cache.h"
#include "core/numbers.h"
#include "core/host_path.h"
#include "core/text.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "graphics/pointer.h"
#include "menus/menu.h"
#include "objects/object3d.h"
#include "platform/dialogs.h"
#include "platform/input.h"
#include "platform/window_close.h"
#include "sound/sounds.h"
#include "world/game.h"
#include "world/world.h"

#include <allegro.h>

#include <string>

namespace {

// Stands in when the setting is missing, zero, negative or not a number.
const float fallback_frames_per_second = 30.0f;
const float minimum_frames_per_second = 1.0f;

// Takes the pointer by reference and nulls it, so a second call on the same bitmap does nothing.
void destroy(BITMAP *&bitmap)
{
    if (bitmap) {
        destroy_bitmap(bitmap);
        bitmap = nullptr;
    }
}

void show_fault(const char *text, const char *log_path)
{
    show_message(text);
    open_log_viewer(log_path);
}

// Draws the notice and presents it before saving, so it is already on the screen while the save is
// written. The back buffer and the world must still exist at this point.
void show_exit_screen()
{
    begin_2d();
    clear_to_colour(back_buffer, make_colour(0, 0, 150, 255));
    int w = screen_width(), h = screen_height();
    // Allegro's built-in font serves when the large one is not loaded.
    FONT *text_font = large_font ? large_font : font;
    draw_text_centred(back_buffer, text_font, w / 2, h / 2 - 10, make_colour(0, 255, 0, 255), "%s",
                      "Please Wait whilst I exit");
    draw_text_centred(back_buffer, text_font, w / 2, h / 2 + 20, make_colour(255, 0, 0, 255), "%s",
                      "    www.orlavin-software.example");
    end_2d();
    present_frame();
    // Only a running world is saved: after a finished chain the world is gone,
    // and the last good "continue" save stays.
    if (game_in_progress && camera_entity)
        save_game("continue");
}

}  // namespace

// Allegro itself must be installed before this, and the catalogue readable, since nearly every
// step takes its settings from there. A missing keyboard, timer or mouse ends the program; missing
// sound or a missing large font only lowers quality.
void init_engine()
{
    trace("Running on: Linux\n");

    if (install_keyboard() != 0)
        fatal_error("Could not find the keyboard");
    trace("Allegro: Keyboard initialised\n");

    set_uformat(U_ASCII);
    seed_random_from_clock();

    debug_mode = cat_int("text", "general", "debug_mode") != 0;
    // The lock replaces plain game mode only, so a start in config mode keeps its mode. It is
    // applied before the display and sound choices because both look at run_mode.
    int32_t lock = cat_int("text", "general", "game_mode_lock");
    if (lock != 0 && run_mode == run_mode_game)
        run_mode = lock;

    set_close_button_callback(on_window_close);
    set_window_title("An Orlavin Software Game");

    if (install_timer() != 0)
        fatal_error("Could not install the timer");
    LOCK_FUNCTION(menu_ms_tick);
    LOCK_FUNCTION(frame_ms_tick);
    // The 1 is a period in milliseconds, so each tick function is called about a thousand times a
    // second.
    if (install_int(menu_ms_tick, 1) != 0 || install_int(frame_ms_tick, 1) != 0)
        fatal_error("Couldn't initialise timer");

    frames_per_second = cat_float("text", "general", "frames_per_second");
    // Written as a negation because every comparison with NaN is false: this form catches NaN
    // along with zero and negative values.
    if (!(frames_per_second > 0.0f)) {
        tracef("frames_per_second is missing or not positive: using %d\n",
               static_cast<int>(fallback_frames_per_second));
        frames_per_second = fallback_frames_per_second;
    } else if (frames_per_second < minimum_frames_per_second) {
        // A frame may last a second at most: below that the game would stand still.
        tracef("frames_per_second %f is below %d: using %d\n", frames_per_second,
               static_cast<int>(minimum_frames_per_second), static_cast<int>(minimum_frames_per_second));
        frames_per_second = minimum_frames_per_second;
    }
    // The checks above rule out a division by zero and keep a frame to one second at most; 30
    // frames a second give about 0.033 s.
    frame_time = target_frame_time = 1.0f / frames_per_second;
    trace("Allegro: timer initialised\n");

    // Software drawing remains in force in config mode and for any driver code other than the two
    // tested below.
    display_mode = display_software;
    if (run_mode != run_mode_config) {
        int32_t code = cat_int("text", "general", "display");
        if (code == driver_code('D', '3', 'D', 'F'))
            display_mode = display_device;
        else if (code == driver_code('O', 'G', 'L', 'F'))
            display_mode = display_opengl;
    }
    // Comes after display_mode is settled, the same order the drawing benchmarks use.
    init_graphics();

    game_width = cat_int("text", "general", "width");
    game_height = cat_int("text", "general", "height");
    tracef("Game res width %d (menu will be 800)\n", game_width);
    tracef("Game res height %d (menu will be 600)\n", game_height);

    // install_mouse returns the number of buttons on success, so only -1 means failure, unlike the
    // keyboard and timer calls, where any non-zero value does.
    if (install_mouse() == -1)
        fatal_error("Could not find the mouse");
    input_init();
    trace("Allegro: mouse initialised\n");

    digital_sound_driver = cat_int("text", "general", "wave_on") != 0 ? DIGI_AUTODETECT : DIGI_NONE;
    midi_sound_driver = cat_int("text", "general", "midi_on") != 0 ? MIDI_AUTODETECT : MIDI_NONE;
    if (run_mode == run_mode_config)
        digital_sound_driver = midi_sound_driver = 0;
    // A failure here is not fatal: sound is installed again with no drivers and the game goes on
    // silent.
    if (install_sound(digital_sound_driver, midi_sound_driver, nullptr) != 0) {
        trace("Could not install sound\n");
        install_sound(DIGI_NONE, MIDI_NONE, nullptr);
    }
    trace("Allegro: sound initialised [if turned on]\n");

    set_volume(cat_int("text", "general", "wave_volume"), cat_int("text", "general", "midi_volume"));
    cd_volume = cat_int("text", "general", "cd_volume");
    // A cd_on of -1 overrides the volume just read; any other value leaves it alone.
    if (cat_int("text", "general", "cd_on") == -1)
        cd_volume = -1;
    // Kept to what an audio stream can be: a few megabytes, refilled within a minute.
    mp3_buffer_size = clamp_int32(cat_int("text", "tech", "mp3_buffer_size"), 0, 1 << 22);
    mp3_refill_time = clamp_int32(cat_int("text", "tech", "mp3_refill_time"), 0, 60000);
    trace("Volume info loaded\n");

    // The font is taken from the first object of the datafile, unless that is already the end
    // marker. large_font then points into the datafile and does not own its memory.
    large_font_data = load_font_datafile(cat_string("fonts", "fonts"));
    if (!large_font_data)
        trace("Problem loading font file\n");
    else if (large_font_data[0].type != DAT_END)
        large_font = static_cast<FONT *>(large_font_data[0].dat);
    if (!large_font) {
        trace("Large Font missing: quality loss will happen\n");
        large_font = font;
    }
    trace("Installed large font\n");
    trace("< Finished generic initialisation >\n");
}

// Frees what the engine loaded but leaves the screen open, as shutdown_graphics is handed over as
// a step of its own. The bitmap and datafile pointers are nulled on the way.
void shutdown_engine()
{
    destroy(mouse_pointer);
    destroy(mouse_save_under);
    if (large_font_data) {
        // Compared before the unload, while the datafile can still be read. Only a font that lives
        // inside it is forgotten; the built-in fallback stays usable.
        if (large_font == static_cast<FONT *>(large_font_data[0].dat))
            large_font = nullptr;
        unload_datafile(large_font_data);
        large_font_data = nullptr;
    }
    destroy(targeting_picture);
    destroy(infobar_picture);
    free_world_lists();
    free_all_sounds();
    free_map_action_texts();
    file_cache_free_all();
    empty_hardpoint_list();
}

// Runs none of the steps, only hands them over, so the code that ends the program can call
// functions private to this one.
void install_engine_steps()
{
    EndSteps steps;
    steps.exit_screen = show_exit_screen;
    steps.free_engine = shutdown_engine;
    steps.show_fault = show_fault;
    steps.release_screen = shutdown_graphics;
    set_end_steps(steps);
    install_menu_commands();
}
