// The modal prompts, driven by scripted keys and clicks on a memory screen,
// and the loading screen.
#include "graphics/prompts.h"

#include "core/trace.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "platform/input.h"
#include "support/display.h"
#include "support/support.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Feeds scripted keys and clicks to the modal prompts, then checks the text or number they return
// and the pixels they leave in back_buffer and present_target. Each test starts on a 320 x 200
// memory screen, and a script has to be loaded before the prompt is called, since the prompt takes
// its input from it. The loading screen is tested in forked children instead, which answer through
// standard output, exit code and log, so that a program that ends itself does not take the test
// process along.
class Prompts : public ::testing::Test {
protected:
    void SetUp() override { vektest::use_memory_screen(320, 200); }

    void script(const std::string &text)
    {
        std::string error;
        // ASSERT_TRUE returns from this helper alone; the calling test runs on after a script that
        // fails to load.
        ASSERT_TRUE(input_load_script_text(text.c_str(), &error)) << error;
    }
};

}  // namespace

TEST_F(Prompts, EditingWithScriptedKeys)
{
    struct Case {
        const char *what;
        std::string script;
        std::string answer;
    } cases[] = {
        {"ENTER gives the text", "type hello\nkey ENTER\n", "hello"},
        {"ESC gives the empty text", "type hello\nkey ESC\n", ""},
        {"BACKSPACE removes the last character", "type abc\nkey BACKSPACE\ntype d\nkey ENTER\n", "abd"},
        {"BACKSPACE on empty does nothing", "key BACKSPACE\nkey BACKSPACE\ntype x\nkey ENTER\n", "x"},
        {"keys without a character add nothing", "type a\nkey F5\nkey LEFT\ntype b\nkey ENTER\n", "ab"},
        {"61 characters keep 60", "type " + std::string(61, 'q') + "\nkey ENTER\n", std::string(60, 'q')},
        {"a click returns what was typed", "type half\nclick\ntype more\nkey ENTER\n", "half"},
        {"blanks and signs are characters", "type -2.5 m/s\nkey ENTER\n", "-2.5 m/s"},
    };
    for (const Case &c : cases) {
        // Loading has to replace what the case before left unread: the click case stops at "half"
        // with "type more" and ENTER still to come, and the next answer would otherwise be "more".
        script(c.script);
        EXPECT_EQ(std::string(prompt_line("Name?", 10, 50)), c.answer) << c.what;
    }
}

TEST_F(Prompts, NumbersAndTheTwoBuffers)
{
    struct Case {
        const char *typed;
        // Text that is no number and an empty answer both give 0, so the result alone does not
        // tell them from a typed 0.
        float number;
    } cases[] = {{"2.5", 2.5f}, {"abc", 0.0f}, {"", 0.0f}, {"-7", -7.0f}};
    for (const Case &c : cases) {
        script(std::string("type ") + c.typed + "\nkey ENTER\n");
        EXPECT_FLOAT_EQ(prompt_number("How many?"), c.number) << c.typed;
    }
    // The box's answer is a copy of its own: a later prompt_line leaves it.
    script("type first\nkey ENTER\ntype second\nkey ENTER\n");
    const char *box = prompt_box("One?");
    const char *line = prompt_line("Two?", 0, 30);
    // Both answers are compared only after the second prompt; checked earlier, the first would
    // pass even if the two prompts shared one buffer.
    EXPECT_STREQ(box, "first");
    EXPECT_STREQ(line, "second");
}

TEST_F(Prompts, DrawsTheLabelBoxAndTheBand)
{
    const int grey = makeacol32(60, 60, 60, 255), black = makeacol32(0, 0, 0, 255);
    auto pixel = [](int x, int y) { return _getpixel32(back_buffer, x, y); };

    // With a label the black box starts 20 pixels above y; without, at y.
    for (bool labelled : {true, false}) {
        // The grey wipes out the previous pass. Without it the black of the labelled box would
        // still be at (41, 90) when the unlabelled one is checked.
        clear_to_colour(back_buffer, grey);
        script("key ENTER\n");
        prompt_line(labelled ? "Label" : "", 40, 100);
        // With y = 100 the labelled box starts at row 80, so row 90 is inside it; without a label
        // it starts at row 100 and row 90 stays grey.
        EXPECT_EQ(pixel(41, 90) == black, labelled) << "the box starts 20 pixels above y with a label";
        EXPECT_EQ(pixel(48, 105), black);
        EXPECT_EQ(pixel(48, 111), grey) << "the box ends at y + 10";
        EXPECT_EQ(pixel(51, 105), grey) << "an empty text: 10 pixels wide";
        if (labelled) {
            // An area is searched because the pixels a letter covers depend on the font.
            bool orange = false;
            for (int y = 80; y < 88; y++)
                for (int x = 40; x < 80; x++)
                    orange |= pixel(x, y) == makeacol32(250, 120, 0, 255);
            EXPECT_TRUE(orange) << "the label is drawn in orange";
        }
        // Both buffers show it: presented, then drawn again.
        EXPECT_EQ(_getpixel32(present_target, 48, 105), black);
    }

    clear_to_colour(back_buffer, grey);
    script("type 42\nkey ENTER\n");
    prompt_box("Number?");
    const int green = makeacol32(0, 255, 0, 255);
    // On 200 rows the middle is 100 and the green frame is met at rows 70 and 120, 30 above and 20
    // below it. Its right edge is column 318, so column 319 keeps the grey.
    EXPECT_EQ(pixel(0, 70), green);
    EXPECT_EQ(pixel(318, 120), green);
    EXPECT_EQ(pixel(319, 120), grey);
    EXPECT_EQ(pixel(5, 72), black);
    EXPECT_EQ(pixel(5, 69), grey);
    bool red = false;
    for (int y = 100; y < 108; y++)
        for (int x = 20; x < 40; x++)
            red |= pixel(x, y) == makeacol32(255, 0, 0, 255);
    EXPECT_TRUE(red) << "the typed text is drawn in red at (20, h / 2)";
}

namespace {

void loading_screen_road(const std::string &other)
{
    trace_close();
    vektest::use_memory_screen(64, 48);
    vektest::use_settings("", "", other);
    show_loading_screen();
    // Reached only if show_loading_screen returns; with a missing picture the program is expected
    // to end inside it. The picture is as large as the screen, 64 x 48, so the same coordinates
    // can be compared in both.
    BITMAP *expected = load_bitmap32("loading.tga");
    std::printf("%s\n", _getpixel32(back_buffer, 3, 3) == _getpixel32(expected, 3, 3) &&
                                _getpixel32(present_target, 30, 20) == _getpixel32(expected, 30, 20)
                            ? "shown"
                            : "not shown");
}

}  // namespace

TEST_F(Prompts, LoadingScreenShowsThePictureOrEndsTheProgram)
{
    vektest::TempDir dir;
    BITMAP *picture = create_bitmap_ex(32, 64, 48);
    // Each pixel gets a colour of its own that fits a byte, at most 63 * 4 = 252 and 47 * 5 = 235,
    // so a shifted picture does not match.
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++)
            _putpixel32(picture, x, y, makeacol32(x * 4, y * 5, 90, 255));
    ASSERT_EQ(save_bitmap((dir / "loading.tga").c_str(), picture, nullptr), 0);
    destroy_bitmap(picture);

    vektest::ChildResult shown = vektest::run_forked(dir.path(), [] {
        loading_screen_road("loading_screen = loading.tga\r\n");
        std::exit(0);
    });
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.out, "shown\n");
    // The whole log is compared, so one more trace line on this road fails the test.
    EXPECT_EQ(vektest::read_file(dir / "allegro.log"), "Drawn a loading screen\nEngaged the backbuffer to show it\n");

    // This child makes no std::exit(0) call of its own: the expected code 1 is to come from the
    // loading screen.
    vektest::ChildResult missing = vektest::run_forked(dir.path(), [] { loading_screen_road("loading_screen = none.tga\r\n"); });
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(vektest::read_file(dir / "allegro.log").find("Loading picture missing\n"), std::string::npos);
}
