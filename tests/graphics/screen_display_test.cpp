// The back-end on a real screen (Xvfb), in both renderers: modes, pixels read
// back after drawing, prompts over a flipping screen, and screenshots.
#include <gtest/gtest.h>

#include "core/engine.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "graphics/pointer.h"
#include "graphics/prompts.h"
#include "platform/input.h"
#include "support/display.h"
#include "support/support.h"

#include <allegro.h>
#include <GL/gl.h>

#include <dirent.h>

#include <string>

namespace {

using vektest::Backend;

// Opens a real screen in the software or the OpenGL renderer, draws on it and reads the pixels
// back into memory bitmaps for comparison. SCREEN_TEST registers one body for both renderers, and
// OPEN_SCREEN comes first in that body because it skips the test when the screen cannot be opened.
// Drawing done directly by a test goes between begin_2d and end_2d, before the read-back. Checks
// on mode changes also count lines in the trace log. The last test stands outside the macro
// because it concerns the software renderer alone.
const char *const needs_display = "needs an X display (xvfb-run) and one renderer per process (as ctest runs them)";

// Each behaviour once per renderer: SoftwareScreen.<name> and OpenGLScreen.<name>.
#define SCREEN_TEST(name)                                              \
    void name##_in(Backend backend);                                   \
    TEST(SoftwareScreen, name) { name##_in(Backend::software); }      \
    TEST(OpenGLScreen, name) { name##_in(Backend::opengl); }          \
    void name##_in(Backend backend)

// Relies on a parameter named backend and on standing directly in the test body, since GTEST_SKIP
// returns from the function it is in. It expands to an if without braces, so an else written after
// it would bind to that if.
#define OPEN_SCREEN(w, h)                              \
    if (!vektest::open_display(backend, w, h))         \
    GTEST_SKIP() << needs_display

// Counts matches anywhere in the text, not whole lines only. The search resumes one character
// after the last match began, so overlapping matches count too: "aa" is found twice in "aaa".
int count_of(const std::string &text, const std::string &line)
{
    int n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        n++;
    return n;
}

// Alpha is left out because the expected colours come from makecol32, which sets none, while much
// of the drawing uses make_colour with alpha 255; packed values could differ for the same visible
// colour.
bool same_rgb(int a, int b) { return getr32(a) == getr32(b) && getg32(a) == getg32(b) && getb32(a) == getb32(b); }

::testing::AssertionResult pixel_is(BITMAP *picture, int x, int y, int colour)
{
    // The position must lie inside the picture: getpixel gives -1 outside it, which unpacks to
    // (255, 255, 255) and would pass for white.
    int got = getpixel(picture, x, y);
    if (same_rgb(got, colour))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is (" << getr32(got) << ", " << getg32(got)
                                         << ", " << getb32(got) << "), not (" << getr32(colour) << ", "
                                         << getg32(colour) << ", " << getb32(colour) << ")";
}

// A 16 x 16 sprite: yellow with a magenta (keyed) hole from (4, 4) to (11, 11).
BITMAP *holed_sprite()
{
    // The caller owns the sprite and has to destroy it.
    BITMAP *sprite = create_bitmap_ex(32, 16, 16);
    clear_to_color(sprite, makecol32(250, 250, 0));
    rectfill(sprite, 4, 4, 11, 11, makecol32(255, 0, 255));
    // Comes after the hole is painted, so that there is magenta for the key to find.
    apply_colour_key(sprite);
    return sprite;
}

}  // namespace

SCREEN_TEST(ModesAt800x600And320x200)
{
    OPEN_SCREEN(800, 600);
    EXPECT_EQ(screen_width(), 800);
    EXPECT_EQ(screen_height(), 600);
    ASSERT_NE(back_buffer, nullptr);
    EXPECT_EQ(back_buffer->w, 800);
    EXPECT_EQ(count_of(vektest::trace_log(), "Resolution changed\n"), 1);
    if (backend == Backend::opengl) {
        // In OpenGL the back buffer is the screen bitmap itself; in software it is a separate
        // bitmap that is presented to the screen, with a z-buffer of the same width.
        EXPECT_EQ(back_buffer, screen);
        // glGetString gives null when no context is current, so a name here also shows that the
        // OpenGL context is up.
        const char *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
        ASSERT_NE(renderer, nullptr);
        EXPECT_GT(std::string(renderer).size(), 0u);
    } else {
        EXPECT_NE(back_buffer, screen);
        EXPECT_EQ(present_target, screen);
        ASSERT_NE(z_buffer, nullptr);
        EXPECT_EQ(z_buffer->w, 800);
    }

    set_display_mode(320, 200);
    EXPECT_EQ(screen_width(), 320);
    EXPECT_EQ(back_buffer->h, 200);
    EXPECT_EQ(count_of(vektest::trace_log(), "Resolution changed\n"), 2);
    // 100 is half the new height, which gives about 214.45. A factor left over from 600 rows would
    // be about 643.35 and fail.
    EXPECT_NEAR(projection_factor_y, 100 / 0.46630766, 0.01) << "set_perspective on the new screen";
    if (backend == Backend::software) {
        ASSERT_NE(z_buffer, nullptr);
        EXPECT_EQ(z_buffer->w, 320) << "a new z-buffer for the new back buffer";
    }
}

SCREEN_TEST(PrimitivesAndMaskedSpritesReadBack)
{
    OPEN_SCREEN(800, 600);
    const int blue = makecol32(0, 0, 160), red = makecol32(255, 0, 0), green = makecol32(0, 255, 0);
    const int yellow = makecol32(250, 250, 0), white = makecol32(255, 255, 255);
    BITMAP *sprite = holed_sprite();
    BITMAP *dots = create_bitmap_ex(32, 2, 2);
    putpixel(dots, 0, 0, red);
    putpixel(dots, 1, 0, green);
    putpixel(dots, 0, 1, white);
    putpixel(dots, 1, 1, yellow);

    begin_2d();
    clear_to_colour(back_buffer, blue);
    fill_rect(10, 10, 50, 40, make_colour(255, 0, 0, 255));
    draw_hline(back_buffer, 100, 300, 200, make_colour(0, 255, 0, 255));
    draw_vline(back_buffer, 400, 300, 350, make_colour(255, 255, 255, 255));
    // The hole lands on 104 to 111 in both directions, so (108, 108) must show the blue below
    // while (101, 101) is yellow.
    masked_blit_to_back_buffer(sprite, 0, 0, 100, 100, -1, -1);
    // Only sprite columns 8 to 15 are visible, at x 0 to 7. Pixel (0, 566) is sprite pixel (8, 6),
    // in the hole, and (2, 562) is (10, 2), in the yellow border.
    masked_blit_to_back_buffer(sprite, 0, 0, -8, 560, -1, -1);   // cut at the left edge
    // The visible part is the sprite's upper left quarter: (799, 599) is sprite pixel (7, 7), in
    // the hole, and (793, 593) is (1, 1).
    masked_blit_to_back_buffer(sprite, 0, 0, 792, 592, -1, -1);  // cut at the right and bottom
    draw_sprite_alpha(sprite, 200, 100);
    // Each dot grows to 4 x 4 pixels: red at x 300 to 303, green at 304 to 307, and white and
    // yellow in the four rows below. Column 308 is already background.
    stretch_blit_to_back_buffer(dots, 0, 0, 2, 2, 300, 100, 8, 8);
    // The left dots fall on x -4 to -1, so green and yellow remain at x 0 to 3. Clipping that
    // moved the source wrongly would show red or white there.
    stretch_blit_to_back_buffer(dots, 0, 0, 2, 2, -4, 200, 8, 8);  // starts off the screen
    end_2d();

    BITMAP *seen = vektest::read_back_buffer();
    EXPECT_TRUE(pixel_is(seen, 30, 25, red));
    EXPECT_TRUE(pixel_is(seen, 60, 25, blue));
    EXPECT_TRUE(pixel_is(seen, 150, 300, green));
    EXPECT_TRUE(pixel_is(seen, 400, 320, white));
    EXPECT_TRUE(pixel_is(seen, 101, 101, yellow));
    EXPECT_TRUE(pixel_is(seen, 108, 108, blue)) << "the keyed hole of the masked copy";
    EXPECT_TRUE(pixel_is(seen, 2, 562, yellow));
    EXPECT_TRUE(pixel_is(seen, 0, 566, blue)) << "hole of the cut sprite";
    EXPECT_TRUE(pixel_is(seen, 793, 593, yellow));
    EXPECT_TRUE(pixel_is(seen, 799, 599, blue)) << "hole of the sprite cut at the corner";
    EXPECT_TRUE(pixel_is(seen, 201, 114, yellow));
    EXPECT_TRUE(pixel_is(seen, 207, 107, blue)) << "the keyed hole of the alpha sprite";
    EXPECT_TRUE(pixel_is(seen, 301, 101, red));
    EXPECT_TRUE(pixel_is(seen, 306, 101, green));
    EXPECT_TRUE(pixel_is(seen, 301, 106, white));
    EXPECT_TRUE(pixel_is(seen, 306, 107, yellow));
    EXPECT_TRUE(pixel_is(seen, 308, 101, blue));
    EXPECT_TRUE(pixel_is(seen, 1, 201, green)) << "the visible half of a stretch that starts off the screen";
    EXPECT_TRUE(pixel_is(seen, 1, 205, yellow));

    // What is presented is what was drawn.
    present_frame_keep();
    // OpenGL leaves the back buffer undefined after a plain buffer swap, so the kept picture is
    // read again and compared on a grid of points.
    BITMAP *kept = vektest::read_back_buffer();
    for (int y = 0; y < 600; y += 7)
        for (int x = 0; x < 800; x += 5)
            ASSERT_TRUE(pixel_is(kept, x, y, getpixel(seen, x, y))) << "kept after presenting";
    // Only in software is the screen a bitmap apart from the back buffer, so only there is it
    // worth checking separately.
    if (backend == Backend::software) {
        EXPECT_TRUE(pixel_is(screen, 108, 108, blue));
        EXPECT_TRUE(pixel_is(screen, 30, 25, red));
    }
    destroy_bitmap(kept);
    destroy_bitmap(seen);
    destroy_bitmap(dots);
    destroy_bitmap(sprite);
}

SCREEN_TEST(ScreenshotHoldsWhatWasDrawn)
{
    OPEN_SCREEN(320, 200);
    BITMAP *test_picture = create_bitmap_ex(32, 320, 200);
    // Red grows with x, green with y and blue mixes both, so a flipped picture, a shifted row or
    // swapped channels would show up in the comparison.
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++)
            putpixel(test_picture, x, y, makecol32(x * 255 / 319, y * 255 / 199, (x ^ y) & 0xFF));
    begin_2d();
    blit_to_back_buffer(test_picture, 0, 0, 0, 0, -1, -1);
    draw_text(back_buffer, font, 10, 10, make_colour(255, 255, 255, 255), "%s", "shot");
    end_2d();
    // Read before the screenshot is taken, so the file is compared with the drawing as it stood at
    // that moment.
    BITMAP *drawn = vektest::read_back_buffer();

    take_screenshot();
    std::string shot;
    if (DIR *folder = opendir(".")) {
        while (dirent *entry = readdir(folder)) {
            std::string name = entry->d_name;
            // "shot" and ".tga" take 8 characters, so a longer name has something between them;
            // "shot.tga" itself is passed over. If several names match, the last one readdir lists
            // is used.
            if (name.rfind("shot", 0) == 0 && name.size() > 8 && name.substr(name.size() - 4) == ".tga")
                shot = name;
        }
        closedir(folder);
    }
    ASSERT_FALSE(shot.empty()) << "a shot<number>.tga in the working folder";
    BITMAP *saved = load_bitmap32(shot.c_str());
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(saved->w, 320);
    ASSERT_EQ(saved->h, 200);
    // Mismatches are counted so that a bad file gives one number and not up to 64000 failures.
    int wrong = 0;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++)
            wrong += !same_rgb(getpixel(saved, x, y), getpixel(drawn, x, y));
    EXPECT_EQ(wrong, 0);
    // Compares with the formula, here (239, 243, 146), and not with the read-back, so an error
    // shared by the read-back and the file is still noticed.
    EXPECT_TRUE(pixel_is(saved, 300, 190, makecol32(300 * 255 / 319, 190 * 255 / 199, (300 ^ 190) & 0xFF)));
    destroy_bitmap(saved);
    destroy_bitmap(drawn);
    destroy_bitmap(test_picture);
}

SCREEN_TEST(PromptOverTheFrameKeepsTheBand)
{
    OPEN_SCREEN(800, 600);
    std::string error;
    ASSERT_TRUE(input_load_script_text("type 12.5\nkey ENTER\n", &error)) << error;
    begin_2d();
    clear_to_colour(back_buffer, make_colour(0, 0, 100, 255));
    end_2d();
    EXPECT_FLOAT_EQ(prompt_number("How far?"), 12.5f);
    BITMAP *seen = vektest::read_back_buffer();
    // With 600 rows the middle is 300 and the frame's top edge is 30 above it, at 270. Row 290 is
    // inside the band and row 200 well above it.
    EXPECT_TRUE(pixel_is(seen, 400, 270, makecol32(0, 255, 0))) << "the band's frame";
    EXPECT_TRUE(pixel_is(seen, 400, 290, makecol32(0, 0, 0))) << "inside the band";
    EXPECT_TRUE(pixel_is(seen, 400, 200, makecol32(0, 0, 100))) << "the picture above the band";
    destroy_bitmap(seen);
}

SCREEN_TEST(TooLargeAModeIsReducedOnTheRealScreen)
{
    OPEN_SCREEN(800, 600);
    // The virtual screen opens windows of any size, so the refusal is faked.
    screen_mode_setter = [](int card, int w, int h, int vw, int vh) {
        // 1280 is refused, while a width of 1024 passes this test and goes on to the real
        // set_gfx_mode.
        if (w > 1024) {
            // Allegro keeps the reason for a failed mode in allegro_error, so the fake refusal
            // fills it as well.
            std::snprintf(allegro_error, ALLEGRO_ERROR_SIZE, "%s", "Resolution not supported");
            return -1;
        }
        return set_gfx_mode(card, w, h, vw, vh);
    };
    set_display_mode(1280, 1024);
    // The setter is a global, so the real one is put back before anything else can change the
    // mode.
    screen_mode_setter = set_gfx_mode;
    EXPECT_EQ(screen_width(), 1024);
    EXPECT_EQ(screen_height(), 768);
    std::string log = vektest::trace_log();
    EXPECT_EQ(count_of(log, "Invalid resolution: reduced\n"), 1);
    // The two lines must follow each other directly: one reduction, then the successful change.
    EXPECT_NE(log.find("Invalid resolution: reduced\nResolution changed\n"), std::string::npos) << log;
}

TEST(SoftwareScreen, WindowedCodesDrawIntoAMemoryBitmap)
{
    // One process, one setting: the windowed codes draw into a memory bitmap.
    vektest::use_settings("display = " + std::to_string(driver_code('D', 'X', 'W', 'N')) + "\n");
    // The setting is made before the screen opens, because the display code decides what kind of
    // bitmap is drawn into.
    if (!vektest::open_display(Backend::software, 320, 200))
        GTEST_SKIP() << needs_display;
    EXPECT_TRUE(is_memory_bitmap(back_buffer));
    EXPECT_FALSE(is_system_bitmap(back_buffer));
    // Allegro has a gfx_driver only while a graphics mode is set, so its name also shows that a
    // window was opened.
    EXPECT_TRUE(std::string(gfx_driver->name).size() > 0);
}
