// The program's run state, its clocks, and every way it ends. The work an end
// needs from the floors above (freeing the world, the message box, releasing
// the screen) is reached through steps the program registers at start-up.
#pragma once

#include <atomic>
#include <cstdint>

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

// The four-character driver codes of the display setting, first character in
// the most significant byte.
constexpr int32_t driver_code(char a, char b, char c, char d)
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<unsigned char>(d)));
}

void menu_ms_tick();
void frame_ms_tick();
void seed_random_from_clock();

// What the ends of the program do beyond the library's own shutdown, in the
// order they run. A step left null is skipped.
struct EndSteps {
    void (*exit_screen)() = nullptr;     // the game's exit screen and its "continue" save
    void (*free_engine)() = nullptr;     // the world, pictures, fonts, sounds and cached files
    void (*show_fault)(const char *text, const char *log_path) = nullptr;  // message box, then the log
    void (*release_screen)() = nullptr;  // the graphics back-end
};
// Registering the steps also arms the ends anew: a harness whose step carries
// an end back to it (a fuzz target) can go on after one.
void set_end_steps(const EndSteps &steps);

// The game's ordinary end: exit screen, "continue" save, shutdown, exit code 1.
[[noreturn]] void exit_program();
// Reports a fault the engine cannot continue from and ends with exit code 1.
[[noreturn]] void fatal_error(const char *message);
// The end of the settings pages, the browser and the close button: shutdown
// without exit screen or save, exit code 1.
[[noreturn]] void quiet_end();
// Ends a run mode whose subsystem this build does not hold.
[[noreturn]] void missing_subsystem(const char *what);
