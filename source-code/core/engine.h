// The engine's spine: run modes, the globals set at start-up, initialisation,
// and every way the program ends.
#pragma once

#include "objects/object3d.h"

#include <atomic>
#include <cstdint>

struct BITMAP;
struct FONT;
struct DATAFILE;

enum RunMode {
    run_mode_game = 1,
    run_mode_editor = 2,
    run_mode_config = 3,
    run_mode_setup = 4,
    run_mode_test = 5,
    run_mode_sfd = 6,
};

extern int run_mode;
extern char current_catalogue[512];
extern char load_file_name[512];
extern char program_directory[512];

// Raised every millisecond by the library's timer thread. menu_ms_counter is
// reset by every menu pass and paces the credits; frame_ms_counter times the
// frames of the game loop, the editor loop and movie playback.
extern std::atomic<int32_t> menu_ms_counter;
extern std::atomic<int32_t> frame_ms_counter;

extern float frames_per_second;
extern float target_frame_time;  // seconds
extern float frame_time;         // seconds; the length of the last frame, the simulation step

extern uint8_t debug_mode;
extern int32_t game_width, game_height;
extern int32_t digital_sound_driver, midi_sound_driver;  // -1 autodetect, 0 none
extern int32_t cd_volume, mp3_buffer_size, mp3_refill_time;

extern FONT *large_font;
extern DATAFILE *large_font_data;

extern BITMAP *mouse_pointer;
extern BITMAP *mouse_save_under;
extern int32_t mouse_last_x, mouse_last_y;

extern BITMAP *targeting_picture;
extern Vertex3D skybox_corners[8];
extern Polygon3D skybox_faces[6];

// The four-character driver codes of the display setting, first character in
// the most significant byte.
constexpr int32_t driver_code(char a, char b, char c, char d)
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<unsigned char>(d)));
}

void init_engine();
void menu_ms_tick();
void frame_ms_tick();

// Runners of the run modes.
void setup_game_mode();
void run_main_menu();
void run_editor_mode();
void run_config_mode();
void run_setup_mode();
void run_test_mode();
void run_sfd_mode();

// Builds the skybox cube (corners at plus or minus 1,000,000).
void build_skybox();

void load_mouse_pointer(const char *path);
void draw_mouse_pointer();
void reset_mouse_pointer();

// The window close hook: records the request for the main thread.
void on_window_close();
// Called by the main thread at its safe points (menu pass, game loop, editor
// loop, prompts, movies, star field): ends the program there as the close
// button does when it has been pressed.
void end_if_window_closed();

// The game's ordinary end: exit screen, "continue" save, shutdown, exit code 1.
[[noreturn]] void exit_program();
// Frees the engine's data; safe to call twice.
void shutdown_engine();
// Reports a fault the engine cannot continue from and ends with exit code 1.
[[noreturn]] void fatal_error(const char *message);
// The end of the settings pages, the browser and the close button: shutdown
// without exit screen or save, exit code 1.
[[noreturn]] void quiet_end();
// Ends a run mode whose subsystem this build does not hold.
[[noreturn]] void missing_subsystem(const char *what);

void take_screenshot();
void flush_input();
void seed_random_from_clock();
