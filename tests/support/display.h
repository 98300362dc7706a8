// The screen for tests: a headless memory screen, or a real one on the X
// display (Xvfb) in either renderer. One test program opens one real screen;
// ctest runs each test case in a process of its own.
#pragma once

#include <string>

struct BITMAP;

namespace vektest {

enum class Backend { software, opengl };
const char *backend_name(Backend backend);

// Headless (SYSTEM_NONE): the software renderer drawing into a memory
// back_buffer presented onto a second memory bitmap (present_target), both
// width x height, with a z-buffer. Calling it again replaces them.
void use_memory_screen(int width, int height);

// A catalogue tree of the test's own in a fresh folder: general and tech are
// the lines of the ("text", "general") and ("text", "tech") settings files,
// other the lines of the "other" catalogue. current_catalogue points at it.
// Returns the folder (kept until the program ends).
std::string use_settings(const std::string &general, const std::string &tech = "", const std::string &other = "");

// Starts the library on the X display, moves into a fresh working folder (so
// allegro.log is the test's own), picks the renderer as init_engine does and
// opens a width x height mode with set_display_mode. Full-screen drivers run
// windowed (VEK_WINDOWED=1). False when there is no display, or when this
// process already runs the other renderer: skip the test.
bool open_display(Backend backend, int width = 800, int height = 600);

// The trace log written so far in the working folder.
std::string trace_log();

// A 32-bit memory copy of the whole back buffer (read back from the OpenGL
// screen in that renderer); the caller destroys it.
BITMAP *read_back_buffer();

}  // namespace vektest
