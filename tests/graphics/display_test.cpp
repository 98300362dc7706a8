// The back-end's arithmetic and decisions that need no screen: projection,
// the driver codes, and the reduce-and-retry rule through a fake mode setter.
// gtest first: the X headers under the OpenGL add-on define None.
#include <gtest/gtest.h>

#include "graphics/display.h"

#include "core/engine.h"
#include "core/trace.h"
#include "platform/gfx_drivers.h"
#include "support/display.h"
#include "support/support.h"

#include <allegro.h>
#include <alleggl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Checks view projection, driver choice and the retries after a refused video mode. The projection
// tests call the functions directly and read results from globals such as projection_factor_x and
// software_render_state, so what one test sets stays for the next. The driver tests go through
// tables of inputs and expected codes. The mode tests run set_display_mode in a forked child,
// because its failing path ends the process; the parent then judges the exit code, the printed
// attempts and allegro.log.
const int32_t OGLF = driver_code('O', 'G', 'L', 'F'), OGLW = driver_code('O', 'G', 'L', 'W');
const int32_t D3DF = driver_code('D', '3', 'D', 'F'), DXAC = driver_code('D', 'X', 'A', 'C');
const int32_t DXWN = driver_code('D', 'X', 'W', 'N'), DXOV = driver_code('D', 'X', 'O', 'V');
const int32_t SAFE = driver_code('S', 'A', 'F', 'E');

}  // namespace

// The factor is half the viewport height over the tangent of 25 degrees: 150 / 0.4663 = 321.68 for
// a height of 300. Doubling the width from 400 to 800 must change neither factor, so a wider view
// shows more instead of stretching the picture.
TEST(Projection, FactorsDependOnTheViewportHeightOnly)
{
    vektest::use_memory_screen(800, 600);
    set_perspective(0, 0, 400, 300);
    float narrow = projection_factor_x;
    set_perspective(0, 0, 800, 300);
    EXPECT_FLOAT_EQ(projection_factor_x, narrow);
    EXPECT_FLOAT_EQ(projection_factor_y, narrow);
    EXPECT_NEAR(narrow, 150.0 / std::tan(25.0 * 3.141592654 / 180.0), 1e-3);
    EXPECT_NEAR(narrow, 321.68, 0.01);
    EXPECT_EQ(software_render_state.viewport_width, 800);
    EXPECT_EQ(software_render_state.perspective, 1);

    set_orthographic(10, 20, 100, 50, 2.5f);
    EXPECT_EQ(software_render_state.perspective, 0);
    EXPECT_FLOAT_EQ(software_render_state.orthographic_scale, 2.5f);
    EXPECT_EQ(software_render_state.viewport_x, 10);
    // The back buffer's clip rectangle has to follow the viewport, or drawing would spill outside
    // it.
    EXPECT_EQ(back_buffer->cl, 10);
    EXPECT_EQ(back_buffer->ct, 20);
    // The viewport is global, so the full 800 x 600 area is put back before the test ends.
    set_viewport(0, 0, 800, 600);
}

// The screen position is x * factor / z + w / 2, and y is subtracted because screen rows grow
// downwards. The halves are integer divisions: width 801 gives 400 and width 7 gives 3. For (2,
// -4, 2) with no size, sx = 2 * 100 / 2 = 100 and sy = 4 * 100 / 2 = 200.
TEST(Projection, ProjectPointUsesIntegerHalvesAndANearDepth)
{
    // Round factors set by hand make the expected values independent of any viewport.
    projection_factor_x = projection_factor_y = 100.0f;
    struct Case {
        float x, y, z;
        int w, h;
        float sx, sy;
    } cases[] = {
        {1, 1, 1, 801, 601, 100 + 400, -100 + 300},
        {2, -4, 2, 0, 0, 100, 200},
        {1, 1, 0, 10, 10, 1000 + 5, -1000 + 5},  // z 0 counts as 0.1
        {-3, 0, 10, 7, 5, -30 + 3, 2},
    };
    for (const Case &c : cases) {
        float sx, sy;
        project_point(sx, sy, c.x, c.y, c.z, c.w, c.h);
        EXPECT_NEAR(sx, c.sx, 1e-3) << c.x << "," << c.y << "," << c.z;
        EXPECT_NEAR(sy, c.sy, 1e-3) << c.x << "," << c.y << "," << c.z;
    }
}

// With factor 100 and a 101 x 81 view the centre is (50, 40). Mode 2 at (150, 20) and depth 5
// gives x = 100 * 5 / 100 = 5 and y = 20 * 5 / 100 = 1. Mode 0 at column 100 with x 4 gives z = 4
// * 100 / 50 = 8, while y was already taken at the old depth 5. In the centre column the offset 0
// is replaced by 1, which avoids a division by zero and gives 3 * 100 / 1 = 300.
TEST(Projection, UnprojectModesSolveInTheirOrder)
{
    projection_factor_x = projection_factor_y = 100.0f;
    struct Case {
        int sx, sy, mode;
        float x, y, z;           // before
        float ex, ey, ez;        // after
    } cases[] = {
        // Mode 2 keeps z and solves x and y (w / 2 = 50, h / 2 = 40).
        {150, 20, 2, 9, 9, 5, 5, 1, 5},
        // Mode 0 keeps x, takes y at the old depth, then solves the depth from x.
        {100, 40, 0, 4, 9, 5, 4, 0, 8},
        // Mode 1 keeps y; the depth solved from the new x is the old one.
        {150, 0, 1, 9, 7, 2, 2, 7, 2},
        // The centre column counts as one pixel right of it.
        {50, 40, 0, 3, 1, 2, 3, 0, 300},
    };
    for (const Case &c : cases) {
        // The point is passed by reference and overwritten, so each case works on copies.
        float x = c.x, y = c.y, z = c.z;
        unproject_point(c.sx, c.sy, x, y, z, c.mode, 101, 81);
        EXPECT_NEAR(x, c.ex, 1e-4) << "mode " << c.mode << " at " << c.sx;
        EXPECT_NEAR(y, c.ey, 1e-4) << "mode " << c.mode << " at " << c.sx;
        EXPECT_NEAR(z, c.ez, 1e-4) << "mode " << c.mode << " at " << c.sx;
    }
}

TEST(Projection, RotatePointTurnsInDegrees)
{
    float x = 1, y = 0, z = 0;
    rotate_point(x, y, z, 0, 0, 90);
    // The absolute value accepts either direction of turn. An angle taken as radians would fail
    // here, since the cosine of 90 radians is about -0.45 and x must come out as 0.
    EXPECT_NEAR(std::fabs(y), 1.0f, 1e-5);
    EXPECT_NEAR(x, 0.0f, 1e-5);
    EXPECT_NEAR(z, 0.0f, 1e-5);
}

TEST(DriverCodes, EachWindowsCodeOpensALinuxDriver)
{
    struct Case {
        int32_t code;
        int full_screen, windowed;
    } cases[] = {
        {OGLF, GFX_OPENGL_FULLSCREEN, GFX_OPENGL_WINDOWED},
        {OGLW, GFX_OPENGL_WINDOWED, GFX_OPENGL_WINDOWED},
        {DXAC, GFX_AUTODETECT_FULLSCREEN, GFX_AUTODETECT_WINDOWED},
        {DXWN, GFX_AUTODETECT_WINDOWED, GFX_AUTODETECT_WINDOWED},
        {DXOV, GFX_AUTODETECT_WINDOWED, GFX_AUTODETECT_WINDOWED},
        {D3DF, GFX_AUTODETECT_FULLSCREEN, GFX_AUTODETECT_WINDOWED},
        {SAFE, GFX_SAFE, GFX_SAFE},
        {-1, GFX_AUTODETECT, GFX_AUTODETECT_WINDOWED},
        {0, GFX_AUTODETECT, GFX_AUTODETECT_WINDOWED},
        {12345, 12345, 12345},  // unknown codes pass as they stand
    };
    // The second argument forces a window. Codes that are windowed by themselves, such as OGLW and
    // DXWN, give the same driver either way, and so does SAFE.
    for (const Case &c : cases) {
        EXPECT_EQ(gfx_driver_for(c.code, false), c.full_screen) << c.code;
        EXPECT_EQ(gfx_driver_for(c.code, true), c.windowed) << c.code;
    }
    // The settings store the codes as decimal numbers.
    EXPECT_EQ(OGLF, 1330072646);
    // The first letter sits in the highest byte: 'D', '3', 'D', 'F' is 0x44334446, which is
    // 1144210502. Changing the byte order would make stored settings unreadable.
    EXPECT_EQ(D3DF, 1144210502);
    EXPECT_EQ(DXWN, 1146640206);
}

// An empty value counts as no, just like "0", while "yes" counts as yes, so the text is not simply
// read as a number.
TEST(DriverCodes, WindowedOverrideReadsTheEnvironment)
{
    const char *cases[][2] = {{"1", "yes"}, {"0", "no"}, {"", "no"}, {"yes", "yes"}};
    for (auto &c : cases) {
        setenv("VEK_WINDOWED", c[0], 1);
        EXPECT_EQ(gfx_windowed_override(), std::strcmp(c[1], "yes") == 0) << c[0];
    }
    unsetenv("VEK_WINDOWED");
    EXPECT_FALSE(gfx_windowed_override());
    // The variable stays at "1" for the rest of the process. Code that needs another value has to
    // set it itself, as set_mode_through_fake does.
    setenv("VEK_WINDOWED", "1", 1);
}

// The renderer limits which settings are honoured. Software turns D3DF into DXAC and falls back to
// 0 for -1 and the OpenGL codes; OpenGL keeps its own two codes and replaces DXWN with OGLF.
TEST(DriverCodes, SetDisplayModeChoosesTheCodeByRendererAndRunMode)
{
    struct Case {
        int32_t setting;
        int mode, run;
        int32_t code;
    } cases[] = {
        {DXWN, display_software, run_mode_game, DXWN},
        {DXAC, display_software, run_mode_game, DXAC},
        {D3DF, display_software, run_mode_game, DXAC},
        {-1, display_software, run_mode_game, 0},
        {OGLF, display_software, run_mode_game, 0},
        {OGLW, display_software, run_mode_game, 0},
        {OGLF, display_opengl, run_mode_game, OGLF},
        {OGLW, display_opengl, run_mode_game, OGLW},
        {DXWN, display_opengl, run_mode_editor, OGLF},
        {OGLF, display_software, run_mode_config, SAFE},  // the settings pages run safe
        {DXWN, display_software, run_mode_config, SAFE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(choose_driver_code(c.setting, c.mode, c.run), c.code) << c.setting << " " << c.mode << " " << c.run;
}

namespace {

// Text the fake setter leaves in allegro_error, from which set_display_mode tells a refused size
// from other failures.
const char *fake_error = "";
int fake_calls = 0;

// Refuses every mode and prints one line per call. The parent process sees the attempts only
// through this output, since variables changed in the child do not come back.
int failing_mode_setter(int card, int width, int height, int, int)
{
    std::printf("%d %dx%d\n", card, width, height);
    fake_calls++;
    std::snprintf(allegro_error, ALLEGRO_ERROR_SIZE, "%s", fake_error);
    return -1;
}

// Meant for a forked child: it changes settings, environment and globals, and the call at its end
// exits. The fake setter and its error must be in place before set_display_mode runs.
void set_mode_through_fake(int width, int height, const char *error)
{
    trace_close();  // the child's log is its own
    vektest::use_memory_screen(64, 64);
    vektest::use_settings("display = " + std::to_string(DXWN) + "\n");
    setenv("VEK_WINDOWED", "0", 1);
    fake_error = error;
    screen_mode_setter = failing_mode_setter;
    set_display_mode(width, height);
}

}  // namespace

// The size steps down from 1280 x 1024 to 1024 x 768 to 800 x 600, with one "reduced" line per
// step. The third refusal is fatal, and Allegro's own reason is added to the log.
TEST(ModeSetting, ReducesTwiceThenEndsTheProgram)
{
    vektest::TempDir dir;
    vektest::ChildResult result = vektest::run_forked(dir.path(), [] {
        set_mode_through_fake(1280, 1024, "Resolution not supported");
    });
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "2 1280x1024\n2 1024x768\n2 800x600\n") << "DXWN opens the windowed driver";
    EXPECT_EQ(vektest::read_file(dir / "allegro.log"),
              "Invalid resolution: reduced\n"
              "Invalid resolution: reduced\n"
              "Gfx settings invalid: see documentation\\gfx.txt\n"
              "Allegro says... Resolution not supported\n");
    EXPECT_NE(result.err.find("Error (see allegro.log): Gfx settings invalid: see documentation\\gfx.txt"),
              std::string::npos)
        << result.err;
}

// In each case the attempts are one more than the reduced lines, because the last refusal ends the
// program instead of reducing. A missing driver is not a matter of size, so it is fatal at once
// even at 1280 x 1024.
TEST(ModeSetting, OnlyTheSizeRefusalsAreReduced)
{
    struct Case {
        int width, height;
        const char *error;
        int attempts;
        int reduced_lines;
    } cases[] = {
        {1024, 768, "Can not set video mode", 2, 1},
        {1100, 900, "Unsupported color depth", 3, 2},
        {800, 600, "Resolution not supported", 1, 0},       // nothing smaller to try
        {1280, 1024, "Unable to find a suitable graphics driver", 1, 0},
    };
    for (const Case &c : cases) {
        vektest::TempDir dir;
        // A static pointer can be used in a lambda without captures, and the forked child inherits
        // its value.
        static const Case *current;
        current = &c;
        vektest::ChildResult result = vektest::run_forked(dir.path(), [] {
            set_mode_through_fake(current->width, current->height, current->error);
        });
        EXPECT_EQ(result.exit_code, 1) << c.error;
        int attempts = 0;
        // Each call of the fake setter prints one line, so newlines count attempts.
        for (char ch : result.out)
            attempts += ch == '\n';
        EXPECT_EQ(attempts, c.attempts) << c.width << " " << c.error << "\n" << result.out;
        std::string log = vektest::read_file(dir / "allegro.log");
        int reduced = 0;
        for (size_t at = log.find("Invalid resolution: reduced\n"); at != std::string::npos;
             at = log.find("Invalid resolution: reduced\n", at + 1))
            reduced++;
        EXPECT_EQ(reduced, c.reduced_lines) << c.width << " " << c.error;
        EXPECT_NE(log.find("Gfx settings invalid: see documentation\\gfx.txt\n"), std::string::npos) << log;
    }
}

// The settings hold DXWN, yet the run mode wins and the safe driver is asked for. The error is not
// about size, so exactly one line is printed. The run mode changes only in the child.
TEST(ModeSetting, TheSettingsPagesOpenTheSafeDriver)
{
    vektest::TempDir dir;
    vektest::ChildResult result = vektest::run_forked(dir.path(), [] {
        run_mode = run_mode_config;
        set_mode_through_fake(320, 200, "Unable to find a suitable graphics driver");
    });
    EXPECT_EQ(result.out, std::to_string(GFX_SAFE) + " 320x200\n");
}
