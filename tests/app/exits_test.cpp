/*
 * Checks how the program ends, by running each way out in a forked child and judging its exit
 * code, error output and trace log. A fatal error must log its message and end with 1, also when a
 * second one strikes during the exit, and a repeated shutdown must find nothing left to free. The
 * child shares no memory with the test afterwards, so it reports through these channels.
 */
#include "core/engine.h"

#include "app/engine_init.h"
#include "core/file_cache.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "graphics/pointer.h"
#include "objects/object3d.h"
#include "support/support.h"
#include "world/game.h"
#include "world/records.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Set before the fork, so the child inherits the path.
std::string work_dir;

void fatal_with_library_error()
{
    vektest::install_headless_allegro();
    std::snprintf(allegro_error, ALLEGRO_ERROR_SIZE, "%s", "no such device");
    trace("before\n");
    fatal_error("Something broke");
}

// The first error runs the exit handlers, and the handler registered here raises the second.
void fatal_twice()
{
    // A fault met while ending goes straight out instead of looping.
    std::atexit([] { fatal_error("during exit"); });
    fatal_error("first");
}

// Fills the caches, lists and pictures that shutdown frees, then calls it twice. A pointer left
// set would be freed again.
void shutdown_twice()
{
    vektest::install_headless_allegro();
    std::string path = work_dir + "/cached.txt";
    vektest::write_file(path, "abc");
    cfile_close(cfile_open(path.c_str()));
    append_hardpoint(new Hardpoint);
    append_hardpoint(new Hardpoint);
    mouse_pointer = create_bitmap_ex(32, 8, 8);
    mouse_save_under = create_bitmap_ex(32, 10, 10);
    targeting_picture = create_bitmap_ex(32, 4, 4);
    shutdown_engine();
    shutdown_engine();
    if (mouse_pointer || mouse_save_under || targeting_picture || hardpoint_list[0] || file_cache[0])
        std::_Exit(3);
    // _Exit skips the exit handlers, so no further shutdown blurs the result.
    std::_Exit(0);
}

}  // namespace

TEST(Exits, FatalErrorReportsAndEndsWithOne)
{
    vektest::TempDir dir;
    vektest::ChildResult result = vektest::run_forked(dir.path(), fatal_with_library_error);
    EXPECT_EQ(result.exit_code, 1);
    // Compared whole, so an extra or reordered line fails too.
    EXPECT_EQ(vektest::read_file(dir / "allegro.log"), "before\nSomething broke\nAllegro says... no such device\n");
    EXPECT_NE(result.err.find("Error (see allegro.log): Something broke\n\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("See the trace log: " + dir.path() + "/allegro.log"), std::string::npos) << result.err;
}

TEST(Exits, FatalDuringTheEndDoesNotLoop)
{
    vektest::TempDir dir;
    vektest::ChildResult result = vektest::run_forked(dir.path(), fatal_twice);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1);
    std::string log = vektest::read_file(dir / "allegro.log");
    EXPECT_NE(log.find("first\n"), std::string::npos);
    EXPECT_NE(log.find("during exit\n"), std::string::npos);
}

TEST(Exits, ShutdownTwiceFreesNothingTwice)
{
    vektest::TempDir dir;
    work_dir = dir.path();
    vektest::ChildResult result = vektest::run_forked(dir.path(), shutdown_twice);
    EXPECT_EQ(result.exit_code, 0) << result.err;
}
