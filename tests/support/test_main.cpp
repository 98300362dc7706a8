// The main of every test program: the environment the engine is tested in, and
// the sanitizers' settings for the test programs themselves.
#include "app/engine_init.h"

#include <gtest/gtest.h>

#include <cstdlib>

extern "C" const char *__asan_default_options() { return "detect_leaks=1:abort_on_error=0"; }
extern "C" const char *__lsan_default_options() { return "suppressions=" VEK_LEAK_SUPPRESSIONS ":print_suppressions=0"; }
extern "C" const char *__ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

int main(int argc, char **argv)
{
    // No dialog may wait for a click, full-screen drivers run in a window (for
    // Xvfb), and a program the tests start ends without a leak report of its own:
    // it ends with exit code 1 on purpose, after its shutdown.
    setenv("VEK_NO_DIALOGS", "1", 1);
    setenv("VEK_WINDOWED", "1", 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0", 0);
    setenv("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1", 0);
    install_engine_steps();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
