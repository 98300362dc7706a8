// 2-D drawing on memory bitmaps: the colour key, the copies at every edge,
// text, rectangles, picture loading and the fatal roads.
#include "graphics/draw2d.h"

#include "core/engine.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "support/display.h"
#include "support/support.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Draws into memory bitmaps and compares the pixels read back with values worked out by formula or
// drawn by Allegro itself. Each test starts on a fresh 32 x 24 memory screen. The global
// display_mode selects between the OpenGL renderer's own pixel copies and the library's, so tests
// switch it around the calls under test and the fixture puts software back afterwards, even when
// an assertion leaves a test early. Calls that end the program run in a forked child, whose exit
// code and log are checked.
class Draw2d : public ::testing::Test {
protected:
    void SetUp() override { vektest::use_memory_screen(32, 24); }
    void TearDown() override { display_mode = display_software; }
};

// The caller owns the bitmap and must destroy it. The depth is fixed at 32 bits because the pixel
// helpers read and write 32-bit pixels directly.
BITMAP *picture(int w, int h, int colour)
{
    BITMAP *b = create_bitmap_ex(32, w, h);
    clear_to_color(b, colour);
    return b;
}

// Neither clips nor checks the depth, so the coordinates must lie inside a 32-bit bitmap.
int at(BITMAP *b, int x, int y) { return _getpixel32(b, x, y); }

// A 4 x 4 source: each pixel its own colour, magenta at (1, 1) with alpha 0
// and at (2, 3) with alpha 255 (both skipped by the masked copies).
BITMAP *masked_source()
{
    BITMAP *b = create_bitmap_ex(32, 4, 4);
    // Red tells the column and green the row: pixel (3, 3) is red 130, green 140. A copy shifted
    // by one pixel therefore shows up as a wrong colour.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            _putpixel32(b, x, y, makeacol32(10 + x * 40, 20 + y * 40, 5, 255));
    // The two magentas tell the copies apart. The library's masked copy skips only the exact value
    // with alpha 0, while the OpenGL renderer's copy skips both.
    _putpixel32(b, 1, 1, makeacol32(255, 0, 255, 0));
    _putpixel32(b, 2, 3, makeacol32(255, 0, 255, 255));
    return b;
}

// Ignores alpha, as the OpenGL renderer's masked copy does when it looks for the key.
bool magenta(int c) { return getr32(c) == 255 && getg32(c) == 0 && getb32(c) == 255; }

// A pixel put in the resting translucent mode keeps its colour, not its alpha.
bool same_rgb(int a, int b) { return getr32(a) == getr32(b) && getg32(a) == getg32(b) && getb32(a) == getb32(b); }

}  // namespace

// The alphas 0 and 30 of the ordinary pixels both become 255, so such a picture is not drawn
// invisible or faint. Magenta is treated the other way round: whatever its alpha was, it ends at
// 0, which is the exact value the library's masked copies skip.
TEST_F(Draw2d, ColourKeyWithoutAlphaChannelMakesTheRestOpaque)
{
    BITMAP *b = create_bitmap_ex(32, 4, 1);
    _putpixel32(b, 0, 0, makeacol32(200, 10, 10, 0));
    _putpixel32(b, 1, 0, makeacol32(255, 0, 255, 0));
    _putpixel32(b, 2, 0, makeacol32(255, 0, 255, 200));
    _putpixel32(b, 3, 0, makeacol32(0, 250, 0, 30));
    apply_colour_key(b);
    EXPECT_EQ(at(b, 0, 0), makeacol32(200, 10, 10, 255));
    EXPECT_EQ(at(b, 1, 0), makeacol32(255, 0, 255, 0));
    EXPECT_EQ(at(b, 2, 0), makeacol32(255, 0, 255, 0));
    EXPECT_EQ(at(b, 3, 0), makeacol32(0, 250, 0, 255));
    EXPECT_EQ(_drawing_mode, DRAW_MODE_TRANS) << "ends in translucent drawing";
    destroy_bitmap(b);
}

// Here the alpha 40 must survive, unlike the 30 in the test before, because this picture also
// holds an opaque ordinary pixel and its alphas carry meaning. Magenta still drops to alpha 0.
TEST_F(Draw2d, ColourKeyKeepsAnAlphaChannel)
{
    BITMAP *b = create_bitmap_ex(32, 3, 1);
    _putpixel32(b, 0, 0, makeacol32(1, 2, 3, 255));
    _putpixel32(b, 1, 0, makeacol32(4, 5, 6, 40));
    _putpixel32(b, 2, 0, makeacol32(255, 0, 255, 255));
    apply_colour_key(b);
    EXPECT_EQ(at(b, 0, 0), makeacol32(1, 2, 3, 255));
    EXPECT_EQ(at(b, 1, 0), makeacol32(4, 5, 6, 40));
    EXPECT_EQ(at(b, 2, 0), makeacol32(255, 0, 255, 0));
    destroy_bitmap(b);
}

// The blocks hang over each edge of the 6 x 6 target, lie wholly outside it, leave the source, or
// have no width. Every target pixel is compared, so a stray write anywhere in the bitmap fails the
// test.
TEST_F(Draw2d, MaskedCopiesStayInsideSourceAndDestinationOnEveryEdge)
{
    struct Case {
        int sx, sy, dx, dy, w, h;
    } cases[] = {
        {0, 0, 1, 1, 4, 4},  {0, 0, -2, 1, 4, 4}, {0, 0, 1, -3, 4, 4}, {0, 0, 4, 1, 4, 4},
        {0, 0, 1, 5, 4, 4},  {0, 0, -4, -4, 4, 4}, {0, 0, 6, 6, 4, 4}, {1, 2, 0, 0, 3, 2},
        {1, 0, 0, 0, 4, 4},  {0, 1, 0, 0, 4, 4},   {-1, 0, 0, 0, 2, 2}, {0, -1, 0, 0, 2, 2},
        {0, 0, 0, 0, 0, 4},  {0, 0, -1000000, 3, 4, 4},
    };
    BITMAP *source = masked_source();
    const int background = makeacol32(7, 7, 7, 255);
    // copy_masked_pixels is the OpenGL renderer's masked copy; the software
    // renderer uses the library's, which skips the keyed magenta only.
    for (int renderer : {display_opengl, display_software}) {
        for (const Case &c : cases) {
            BITMAP *target = picture(6, 6, background);
            display_mode = renderer;
            // The renderers differ when a block leaves the source. For source x 1 and width 4 the
            // OpenGL copy draws nothing, since 1 + 4 is more than 4, while the library still
            // copies the three columns that exist.
            masked_blit_checked(source, target, c.sx, c.sy, c.dx, c.dy, c.w, c.h);
            display_mode = display_software;
            bool inside = c.sx >= 0 && c.sy >= 0 && c.sx + c.w <= 4 && c.sy + c.h <= 4;
            for (int y = 0; y < 6; y++)
                for (int x = 0; x < 6; x++) {
                    // Maps the target pixel back to its source pixel. With source (1, 2) and
                    // destination (0, 0), target (1, 1) comes from (2, 3), the magenta of alpha
                    // 255: the OpenGL copy leaves the background there and the library copies it.
                    int from_x = x - c.dx + c.sx, from_y = y - c.dy + c.sy;
                    int expected = background;
                    if (x - c.dx >= 0 && x - c.dx < c.w && y - c.dy >= 0 && y - c.dy < c.h) {
                        bool in_source = from_x >= 0 && from_y >= 0 && from_x < 4 && from_y < 4;
                        // The source is read only inside its bounds, because the pixel read does
                        // no check of its own.
                        int colour = in_source ? at(source, from_x, from_y) : background;
                        bool skipped = renderer == display_opengl ? magenta(colour) : colour == makeacol32(255, 0, 255, 0);
                        // The library copies the part of a block that lies inside the source.
                        bool copied = renderer == display_opengl ? inside : in_source;
                        if (copied && !skipped)
                            expected = colour;
                    }
                    ASSERT_EQ(at(target, x, y), expected)
                        << (renderer == display_opengl ? "pixel copy" : "library copy") << " case " << c.sx << ","
                        << c.sy << " -> " << c.dx << "," << c.dy << " " << c.w << "x" << c.h << " at " << x << ","
                        << y;
                }
            destroy_bitmap(target);
        }
    }
    destroy_bitmap(source);
}

// Enlarging 2 x 2 to 4 x 4 turns each source pixel into a 2 x 2 square without blending. Both
// renderers have to agree on the scaled pixels and on the clipping.
TEST_F(Draw2d, StretchRepeatsPixelsAndClipsTheSourceBlock)
{
    BITMAP *source = create_bitmap_ex(32, 2, 2);
    const int c[4] = {makeacol32(255, 0, 0, 255), makeacol32(0, 255, 0, 255), makeacol32(0, 0, 255, 255),
                      makeacol32(9, 9, 9, 255)};
    _putpixel32(source, 0, 0, c[0]);
    _putpixel32(source, 1, 0, c[1]);
    _putpixel32(source, 0, 1, c[2]);
    _putpixel32(source, 1, 1, c[3]);
    const int background = makeacol32(1, 1, 1, 255);
    for (int renderer : {display_opengl, display_software}) {
        BITMAP *target = picture(6, 6, background);
        display_mode = renderer;
        stretch_blit_checked(source, target, 0, 0, 2, 2, 1, 1, 4, 4);
        display_mode = display_software;
        for (int y = 0; y < 6; y++)
            for (int x = 0; x < 6; x++) {
                bool inside = x >= 1 && x < 5 && y >= 1 && y < 5;
                // The integer divisions find the source pixel: target (3, 2) gives row (2 - 1) / 2
                // = 0 and column (3 - 1) / 2 = 1, so c[1].
                int expected = inside ? c[((y - 1) / 2) * 2 + (x - 1) / 2] : background;
                EXPECT_EQ(at(target, x, y), expected) << renderer << " " << x << "," << y;
            }

        // A block half outside the source is cut to its inside half, and the
        // destination block with it.
        clear_to_color(target, background);
        display_mode = renderer;
        // Only source column 1 exists, so one of two columns is left and the destination shrinks
        // from 4 to 2 columns. Stretching the remaining column over all 4 would be wrong.
        stretch_blit_checked(source, target, 1, 0, 2, 2, 0, 0, 4, 4);
        stretch_blit_checked(source, target, -5, -5, 3, 3, 0, 0, 6, 6);  // wholly outside: nothing
        stretch_blit_checked(source, target, 0, 0, 2, 2, 4, 4, 8, 8);    // cut at the destination edge
        display_mode = display_software;
        // Stops before row and column 4, where the third call has drawn.
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++)
                EXPECT_EQ(at(target, x, y), x < 2 ? c[1 + (y / 2) * 2] : background) << renderer << " " << x << "," << y;
        // The third call enlarges four times, so the two visible rows and columns all lie within
        // the first source pixel. Had the picture been squeezed into the visible part instead,
        // this corner would show c[3].
        EXPECT_EQ(at(target, 5, 5), c[0]);
        destroy_bitmap(target);
    }
    destroy_bitmap(source);
}

// A width and height of -1 stand for the source's own size, here 4 x 4. This copy has no colour
// key, so the magenta pixels must arrive as well; pixel (6, 3), one past the right edge, stays
// untouched.
TEST_F(Draw2d, BlitWithMinusOneCopiesTheWholeSource)
{
    BITMAP *source = masked_source();
    BITMAP *target = picture(8, 8, 0);
    blit_checked(source, target, 0, 0, 2, 3, -1, -1);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(at(target, x + 2, y + 3), at(source, x, y));
    EXPECT_EQ(at(target, 6, 3), 0);
    destroy_bitmap(source);
    destroy_bitmap(target);
}

// The two renderers fill different areas for the same corners: for (2, 3) to (5, 6) software
// covers 4 x 4 pixels and OpenGL 3 x 3. Callers that need the same size in both have to allow for
// that.
TEST_F(Draw2d, RectanglesLinesAndPixels)
{
    const int red = makeacol32(255, 0, 0, 255), black = makeacol32(0, 0, 0, 255);
    clear_to_colour(back_buffer, black);
    fill_rect(2, 3, 5, 6, red);
    EXPECT_EQ(at(back_buffer, 2, 3), red);
    EXPECT_EQ(at(back_buffer, 5, 6), red) << "software includes both corners";
    EXPECT_EQ(at(back_buffer, 6, 6), black);

    // The OpenGL rectangle is a stretched dot over (x2 - x1) x (y2 - y1) pixels.
    clear_to_colour(back_buffer, black);
    display_mode = display_opengl;
    fill_rect(2, 3, 5, 6, red);
    // The horizontal line includes its end column 14 in OpenGL mode too, unlike the rectangle.
    draw_hline(back_buffer, 10, 10, 14, red);
    display_mode = display_software;
    EXPECT_EQ(at(back_buffer, 4, 5), red);
    EXPECT_EQ(at(back_buffer, 5, 5), black);
    EXPECT_EQ(at(back_buffer, 4, 6), black);
    EXPECT_EQ(at(back_buffer, 14, 10), red);

    clear_to_colour(back_buffer, black);
    draw_vline(back_buffer, 3, 1, 4, red);
    draw_line(back_buffer, 0, 10, 9, 10, red);
    put_pixel(back_buffer, 20, 20, red);
    put_pixel(back_buffer, -1, 500, red);  // clipped
    EXPECT_EQ(at(back_buffer, 3, 4), red);
    EXPECT_EQ(at(back_buffer, 9, 10), red);
    EXPECT_TRUE(same_rgb(at(back_buffer, 20, 20), red));
    EXPECT_EQ(_drawing_mode, DRAW_MODE_TRANS);

    // The two ways of clearing differ: this one leaves the keyed magenta, which masked copies
    // skip, and clear_image leaves plain 0.
    clear_to_transparent(back_buffer);
    EXPECT_EQ(at(back_buffer, 0, 0), makeacol32(255, 0, 255, 0));
    clear_image(back_buffer);
    EXPECT_EQ(at(back_buffer, 0, 0), 0);
}

// Text passed as an argument must not be formatted a second time. A second pass would shorten "%%"
// to "%" and make "%d" and "%n" fetch arguments that were not given. The library's textout_ex
// takes its string as it stands, so it draws the reference picture.
TEST_F(Draw2d, TextIsFormattedOnceAndDrawnAsItStands)
{
    // The fixture's 32 x 24 screen is too small for these strings.
    vektest::use_memory_screen(200, 40);
    const int white = makeacol32(255, 255, 255, 255);
    BITMAP *expected = picture(200, 40, 0);
    struct Case {
        const char *shown;
    } cases[] = {{"100% sure"}, {"%d %s %n"}, {"%%"}};
    for (const Case &c : cases) {
        clear_to_color(back_buffer, 0);
        clear_to_color(expected, 0);
        draw_text(back_buffer, font, 3, 4, white, "%s", c.shown);
        textout_ex(expected, font, c.shown, 3, 4, white, -1);
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 200; x++)
                ASSERT_EQ(at(back_buffer, x, y), at(expected, x, y)) << c.shown;
    }

    // Centred on (x, y) with integer halves of the text's width and height.
    clear_to_color(back_buffer, 0);
    clear_to_color(expected, 0);
    draw_text_centred(back_buffer, font, 101, 21, white, "%d%%", 5);
    // The reference position uses the same integer halves: a text 16 pixels wide and 8 high
    // centred on (101, 21) starts at (93, 17).
    textout_ex(expected, font, "5%", 101 - text_length(font, "5%") / 2, 21 - text_height(font) / 2, white, -1);
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 200; x++)
            ASSERT_EQ(at(back_buffer, x, y), at(expected, x, y));

    // Longer than the 512-character buffer: cut, nothing written past it.
    std::string long_text(3000, 'w');
    draw_text(back_buffer, font, 0, 0, white, "%s", long_text.c_str());
    destroy_bitmap(expected);
}

TEST_F(Draw2d, AlphaSpriteLeavesKeyedPixelsAlone)
{
    BITMAP *sprite = masked_source();
    // Has to come before drawing: it takes the alpha 255 magenta at (2, 3) down to alpha 0, so
    // that blending adds nothing there.
    apply_colour_key(sprite);
    const int background = makeacol32(0, 0, 90, 255);
    clear_to_colour(back_buffer, background);
    draw_sprite_alpha(sprite, 5, 6);
    EXPECT_EQ(at(back_buffer, 6, 7), background) << "keyed";
    EXPECT_EQ(at(back_buffer, 7, 9), background) << "magenta of alpha 255 is keyed too";
    // The sprite's corner lies at (5, 6), so this is its pixel (0, 0) and the one below is (3, 3),
    // with green 20 + 3 * 40 = 140. Full alpha must leave both values unchanged.
    EXPECT_EQ(getr32(at(back_buffer, 5, 6)), 10);
    EXPECT_EQ(getg32(at(back_buffer, 8, 9)), 140);
    EXPECT_EQ(_drawing_mode, DRAW_MODE_TRANS);
    destroy_bitmap(sprite);
}

// Presenting has to copy the frame and not swap or clear it, because the caller goes on drawing
// over the same back buffer. The whole area must match, alpha included.
TEST_F(Draw2d, PresentKeepsThePictureInTheBackBuffer)
{
    clear_to_colour(back_buffer, makeacol32(3, 4, 5, 255));
    put_pixel(back_buffer, 10, 10, makeacol32(200, 0, 0, 255));
    present_frame_keep();
    for (int y = 0; y < back_buffer->h; y++)
        for (int x = 0; x < back_buffer->w; x++) {
            ASSERT_EQ(at(present_target, x, y), at(back_buffer, x, y));
        }
    EXPECT_TRUE(same_rgb(at(back_buffer, 10, 10), makeacol32(200, 0, 0, 255)));
}

TEST_F(Draw2d, PicturesLoadAs32BitUnderEveryRegisteredName)
{
    vektest::TempDir dir;
    BITMAP *source = masked_source();
    save_bitmap_file((dir / "shot.tga").c_str(), source);
    save_bitmap_file((dir / "shot.png").c_str(), source);
    // The same TGA bytes are stored under the other names, so those extensions must lead to the
    // TGA reader.
    std::string tga = vektest::read_file(dir / "shot.tga");
    for (const char *name : {"tex.high", "tex.low", "tex.0", "tex.9"})
        vektest::write_file(dir / name, tga);
    // Data paths name files the Windows way, in any case.
    for (const char *name : {"shot.tga", "SHOT.PNG", "tex.high", "Tex.Low", "tex.0", "tex.9"}) {
        // The path is joined with a backslash and some names differ in case from the file on disk,
        // so loading has to translate both. "SHOT.PNG" must find shot.png.
        BITMAP *loaded = load_bitmap32((dir.path() + "\\" + name).c_str());
        ASSERT_NE(loaded, nullptr) << name;
        EXPECT_EQ(bitmap_color_depth(loaded), 32);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) {
                // Only the colour channels are compared; the alpha of a loaded picture is not part
                // of this check.
                int a = at(loaded, x, y), b = at(source, x, y);
                EXPECT_EQ(getr32(a), getr32(b)) << name;
                EXPECT_EQ(getg32(a), getg32(b)) << name;
                EXPECT_EQ(getb32(a), getb32(b)) << name;
            }
        destroy_bitmap(loaded);
    }
    // A file that is absent or a name that is empty gives null and leaves the decision to the
    // caller, unlike a picture of the wrong depth, which is fatal.
    EXPECT_EQ(load_bitmap32((dir / "absent.tga").c_str()), nullptr);
    EXPECT_EQ(load_bitmap32(""), nullptr);
    destroy_bitmap(source);
}

namespace {

// Runs the road in a child inside a temporary folder and looks for the message at the end of a
// line in the log written there. The road is a plain function pointer, so the lambdas passed in
// cannot capture and must build what they need themselves.
void expect_fatal(void (*road)(), const char *message)
{
    vektest::TempDir dir;
    vektest::ChildResult result = vektest::run_forked(dir.path(), road);
    EXPECT_EQ(result.exit_code, 1) << message;
    std::string log = vektest::read_file(dir / "allegro.log");
    EXPECT_NE(log.find(std::string(message) + "\n"), std::string::npos) << log;
}

// Closes the log inherited from the parent, so that the child's message lands in its own folder,
// and sets up a small back buffer for the call.
void child_screen()
{
    trace_close();
    vektest::use_memory_screen(8, 8);
}

}  // namespace

// Each call needs its own child, since the first null bitmap ends the process. Source and
// destination are both covered, and all calls must give the same message.
TEST_F(Draw2d, NullBitmapsEndTheProgram)
{
    const char *message = "Tried to blit to/from something that doesn't exist";
    expect_fatal([] { child_screen(); blit_checked(nullptr, back_buffer, 0, 0, 0, 0, 1, 1); }, message);
    expect_fatal([] { child_screen(); masked_blit_to_back_buffer(nullptr, 0, 0, 0, 0, -1, -1); }, message);
    expect_fatal([] { child_screen(); stretch_blit_checked(back_buffer, nullptr, 0, 0, 1, 1, 0, 0, 2, 2); }, message);
    expect_fatal([] { child_screen(); draw_sprite_alpha(nullptr, 0, 0); }, message);
    expect_fatal(
        [] {
            child_screen();
            BITMAP *sprite = create_bitmap_ex(32, 2, 2);
            destroy_bitmap(back_buffer);
            // destroy_bitmap leaves the pointer as it was, so it must be set to null by hand;
            // otherwise a null check would not notice that the back buffer is gone.
            back_buffer = nullptr;
            draw_sprite_alpha(sprite, 0, 0);
        },
        message);
}

TEST_F(Draw2d, PictureOfAnotherDepthEndsTheProgram)
{
    expect_fatal(
        [] {
            child_screen();
            BITMAP *eight = create_bitmap_ex(8, 4, 4);
            clear_to_color(eight, 3);
            PALETTE palette = {};
            save_bitmap("eight.pcx", eight, palette);
            // By default Allegro converts a loaded picture to the current colour depth. Without
            // this line the 8-bit file could arrive as 32 bits and the depth check would have
            // nothing to refuse.
            set_color_conversion(COLORCONV_NONE);
            load_bitmap32("eight.pcx");
        },
        "Invalid color depth for bitmap");
}
