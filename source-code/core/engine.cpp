/*
 * Holds the state shared across the engine and the ways the program ends. Start-up code registers
 * its clean-up with set_end_steps; quiet_end, exit_program and fatal_error run a selection of
 * those steps in a fixed order and then leave the process with status 1. The ending flag is raised
 * before the first step, so a fault inside a step goes straight out and does not start the steps
 * again.
 */
#include "core/engine.h"

#include "core/host_path.h"
#include "core/text.h"
#include "core/trace.h"

#include <allegro.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

int run_mode = run_mode_game;
// Every key chain starts at this file, so changing it redirects all later catalogue lookups.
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

namespace {

EndSteps end_steps;
bool ending = false;  // a fault met while the program is already ending goes straight out

[[noreturn]] void end_process()
{
    allegro_exit();
    std::exit(1);
}

void run_step(void (*step)())
{
    if (step)
        step();
}

}  // namespace

// Relaxed order keeps each increment whole but orders no other memory: a new count does not tell a
// reader that other data is ready.
void menu_ms_tick() { menu_ms_counter.fetch_add(1, std::memory_order_relaxed); }
END_OF_FUNCTION(menu_ms_tick)

void frame_ms_tick() { frame_ms_counter.fetch_add(1, std::memory_order_relaxed); }
END_OF_FUNCTION(frame_ms_tick)

void seed_random_from_clock() { seed_random(static_cast<int32_t>(std::time(nullptr))); }

void set_end_steps(const EndSteps &steps)
{
    end_steps = steps;
    // Registering steps also re-arms the full fault path.
    ending = false;
}

void quiet_end()
{
    ending = true;
    run_step(end_steps.free_engine);
    run_step(end_steps.release_screen);
    end_process();
}

void exit_program()
{
    ending = true;
    run_step(end_steps.exit_screen);
    run_step(end_steps.free_engine);
    run_step(end_steps.release_screen);
    end_process();
}

void fatal_error(const char *message)
{
    // A fault met while already ending (shutdown itself failing) must not loop.
    if (ending) {
        // _Exit skips exit handlers and static destructors, which could fault again.
        trace(message);
        trace("\n");
        std::_Exit(1);
    }
    ending = true;

    char working_directory[512];
    if (!getcwd(working_directory, sizeof working_directory))
        working_directory[0] = '\0';
    std::string log_path = host_path((std::string(working_directory) + "\\allegro.log").c_str());

    // The message is still needed after this step, so it must not lie in memory that free_engine
    // releases.
    run_step(end_steps.free_engine);

    trace(message);
    trace("\n");
    if (allegro_error[0])
        tracef("Allegro says... %s\n", allegro_error);

    char text[1024];
    std::snprintf(text, sizeof text, "Error (see allegro.log): %s\n\n", message);
    if (end_steps.show_fault)
        end_steps.show_fault(text, log_path.c_str());

    // The screen is released only after show_fault, which may still need it to display the text.
    run_step(end_steps.release_screen);
    end_process();
}

void missing_subsystem(const char *what)
{
    char message[512];
    std::snprintf(message, sizeof message, "This build of the engine has no %s yet", what);
    fatal_error(message);
}
