/*
 * Drives the engine's ways of ending, fatal_error and shutdown_engine, in forked children, because
 * they would take the test process with them. Each child runs one plain function from the
 * anonymous namespace, and the parent then judges the exit code, the error output and allegro.log
 * in the child's folder. The last test needs no child: it builds the skybox in this process and
 * checks how faces point into the shared corner array.
 */
#include "core/engine.h"

#include "core/file_cache.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "support/support.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// run_forked takes a function without arguments, so the folder reaches the child through this
// global, which must be set before the fork.
std::string work_dir;

void fatal_with_library_error()
{
    vektest::install_headless_allegro();
    std::snprintf(allegro_error, ALLEGRO_ERROR_SIZE, "%s", "no such device");
    // An earlier line in the log shows that fatal_error adds to the trace instead of replacing it.
    trace("before\n");
    fatal_error("Something broke");
}

void fatal_twice()
{
    // A fault met while ending goes straight out instead of looping.
    std::atexit([] { fatal_error("during exit"); });
    fatal_error("first");
}

void shutdown_twice()
{
    vektest::install_headless_allegro();
    std::string path = work_dir + "/cached.txt";
    vektest::write_file(path, "abc");
    // Three bytes are few enough to stay cached after the close, so the shutdown finds a record to
    // free.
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
    // _Exit skips the atexit handlers, so the code is this check's verdict alone: 3 for a pointer
    // left set, 0 for none.
    std::_Exit(0);
}

}  // namespace

TEST(Exits, FatalErrorReportsAndEndsWithOne)
{
    vektest::TempDir dir;
    vektest::ChildResult result = vektest::run_forked(dir.path(), fatal_with_library_error);
    EXPECT_EQ(result.exit_code, 1);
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

TEST(Exits, SkyboxCube)
{
    build_skybox();
    // Face 0 is the far +z face c0 c1 c2 c3; every corner is a million out on each axis.
    EXPECT_EQ(skybox_faces[0].corners[0], &skybox_corners[0]);
    EXPECT_EQ(skybox_faces[1].corners[0], &skybox_corners[7]);
    EXPECT_EQ(skybox_faces[5].corners[3], &skybox_corners[3]);
    EXPECT_EQ(skybox_corners[0].x, -1000000.0f);
    EXPECT_EQ(skybox_corners[6].z, -1000000.0f);
    EXPECT_EQ(skybox_corners[6].x, 1000000.0f);
    // A null entry follows the four corners.
    EXPECT_EQ(skybox_faces[3].corners[4], nullptr);
    const float u[] = {0, 1, 1, 0}, v[] = {0, 0, 1, 1};
    for (int f = 0; f < 6; f++)
        for (int c = 0; c < 4; c++) {
            EXPECT_EQ(skybox_faces[f].u[c], u[c]);
            EXPECT_EQ(skybox_faces[f].v[c], v[c]);
        }
}
