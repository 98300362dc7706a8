#include "core/engine.h"

#include "core/catalogue.h"
#include "core/file_cache.h"
#include "core/host_path.h"
#include "core/text.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "platform/dialogs.h"
#include "platform/input.h"
#include "platform/window_close.h"
#include "sound/sounds.h"
#include "world/world.h"

#include <allegro.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

int run_mode = run_mode_game;
char current_catalogue[512] = "data\\default.cat";
char load_file_name[512] = "";
char program_directory[512] = "";

std::atomic<int32_t> menu_ms_counter{0};
std::atomic<int32_t> frame_ms_counter{0};

float frames_per_second = 0;
float target_frame_time = 0;
float frame_time = 0;

uint8_t debug_mode = 0;
int32_t game_width = 0, game_height = 0;
int32_t digital_sound_driver = 0, midi_sound_driver = 0;
int32_t cd_volume = 0, mp3_buffer_size = 0, mp3_refill_time = 0;

FONT *large_font = nullptr;
DATAFILE *large_font_data = nullptr;

namespace {

const float fallback_frames_per_second = 30.0f;
bool ending = false;  // a fault met while the program is already ending goes straight out

[[noreturn]] void end_process()
{
    allegro_exit();
    std::exit(1);
}

void destroy(BITMAP *&bitmap)
{
    if (bitmap) {
        destroy_bitmap(bitmap);
        bitmap = nullptr;
    }
}

}  // namespace

void menu_ms_tick() { menu_ms_counter.fetch_add(1, std::memory_order_relaxed); }
END_OF_FUNCTION(menu_ms_tick)

void frame_ms_tick() { frame_ms_counter.fetch_add(1, std::memory_order_relaxed); }
END_OF_FUNCTION(frame_ms_tick)

void seed_random_from_clock() { seed_random(static_cast<int32_t>(std::time(nullptr))); }

void init_engine()
{
    trace("Running on: Linux\n");

    if (install_keyboard() != 0)
        fatal_error("Could not find the keyboard");
    trace("Allegro: Keyboard initialised\n");

    set_uformat(U_ASCII);
    seed_random_from_clock();

    debug_mode = cat_int("text", "general", "debug_mode") != 0;
    int32_t lock = cat_int("text", "general", "game_mode_lock");
    if (lock != 0 && run_mode == run_mode_game)
        run_mode = lock;

    set_close_button_callback(on_window_close);
    set_window_title("An Orlavin Software Game");

    if (install_timer() != 0)
        fatal_error("Could not install the timer");
    LOCK_FUNCTION(menu_ms_tick);
    LOCK_FUNCTION(frame_ms_tick);
    if (install_int(menu_ms_tick, 1) != 0 || install_int(frame_ms_tick, 1) != 0)
        fatal_error("Couldn't initialise timer");

    frames_per_second = cat_float("text", "general", "frames_per_second");
    if (!(frames_per_second > 0.0f)) {
        tracef("frames_per_second is missing or not positive: using %d\n",
               static_cast<int>(fallback_frames_per_second));
        frames_per_second = fallback_frames_per_second;
    }
    frame_time = target_frame_time = 1.0f / frames_per_second;
    trace("Allegro: timer initialised\n");

    display_mode = display_software;
    if (run_mode != run_mode_config) {
        int32_t code = cat_int("text", "general", "display");
        if (code == driver_code('D', '3', 'D', 'F'))
            display_mode = display_device;
        else if (code == driver_code('O', 'G', 'L', 'F'))
            display_mode = display_opengl;
    }
    init_graphics();

    game_width = cat_int("text", "general", "width");
    game_height = cat_int("text", "general", "height");
    tracef("Game res width %d (menu will be 800)\n", game_width);
    tracef("Game res height %d (menu will be 600)\n", game_height);

    if (install_mouse() == -1)
        fatal_error("Could not find the mouse");
    input_init();
    trace("Allegro: mouse initialised\n");

    digital_sound_driver = cat_int("text", "general", "wave_on") != 0 ? DIGI_AUTODETECT : DIGI_NONE;
    midi_sound_driver = cat_int("text", "general", "midi_on") != 0 ? MIDI_AUTODETECT : MIDI_NONE;
    if (run_mode == run_mode_config)
        digital_sound_driver = midi_sound_driver = 0;
    if (install_sound(digital_sound_driver, midi_sound_driver, nullptr) != 0) {
        trace("Could not install sound\n");
        install_sound(DIGI_NONE, MIDI_NONE, nullptr);
    }
    trace("Allegro: sound initialised [if turned on]\n");

    set_volume(cat_int("text", "general", "wave_volume"), cat_int("text", "general", "midi_volume"));
    cd_volume = cat_int("text", "general", "cd_volume");
    if (cat_int("text", "general", "cd_on") == -1)
        cd_volume = -1;
    mp3_buffer_size = cat_int("text", "tech", "mp3_buffer_size");
    mp3_refill_time = cat_int("text", "tech", "mp3_refill_time");
    trace("Volume info loaded\n");

    std::string fonts = host_path(cat_string("fonts", "fonts"));
    large_font_data = load_datafile(fonts.c_str());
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

void on_window_close() { request_window_close(); }
END_OF_FUNCTION(on_window_close)

void end_if_window_closed()
{
    if (window_close_requested())
        quiet_end();
}

void shutdown_engine()
{
    destroy(mouse_pointer);
    destroy(mouse_save_under);
    if (large_font_data) {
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

void quiet_end()
{
    ending = true;
    shutdown_engine();
    shutdown_graphics();
    end_process();
}

void exit_program()
{
    ending = true;
    begin_2d();
    clear_to_colour(back_buffer, make_colour(0, 0, 150, 255));
    int w = screen_width(), h = screen_height();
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
    shutdown_engine();
    shutdown_graphics();
    end_process();
}

void fatal_error(const char *message)
{
    // A fault met while already ending (shutdown itself failing) must not loop.
    if (ending) {
        trace(message);
        trace("\n");
        std::_Exit(1);
    }
    ending = true;

    char working_directory[512];
    if (!getcwd(working_directory, sizeof working_directory))
        working_directory[0] = '\0';
    std::string log_path = host_path((std::string(working_directory) + "\\allegro.log").c_str());

    shutdown_engine();

    trace(message);
    trace("\n");
    if (allegro_error[0])
        tracef("Allegro says... %s\n", allegro_error);

    char text[1024];
    std::snprintf(text, sizeof text, "Error (see allegro.log): %s\n\n", message);
    show_message(text);
    open_log_viewer(log_path.c_str());

    shutdown_graphics();
    end_process();
}

void missing_subsystem(const char *what)
{
    char message[512];
    std::snprintf(message, sizeof message, "This build of the engine has no %s yet", what);
    fatal_error(message);
}
