/*
 * Feeds short input scripts to the platform input layer as text and checks what a program polling
 * keys, mouse, menu commands and frames would see. The input calls take no script handle, so the
 * loaded script is state shared by the whole process, and each test that plays one loads its own
 * first. Steps are played in order as the program polls, so the sequence of reads, flushes, frame
 * calls and trace lines in a test is part of what it checks.
 */
#include "platform/input.h"

#include "core/trace.h"
#include "platform/window_close.h"
#include "support/support.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// A failed ASSERT here returns only from this helper: the test is marked failed, but its body
// still runs on.
void load(const char *script)
{
    std::string error;
    ASSERT_TRUE(input_load_script_text(script, &error)) << error;
}

}  // namespace

TEST(InputScript, RejectsBadLinesWithTheirNumber)
{
    struct Case {
        const char *script;
        const char *message;
    } cases[] = {
        {"key ENTER\nkey NOSUCHKEY\n", "line 2: unknown key NOSUCHKEY"},
        {"jump 3\n", "line 1: unknown step jump"},
        {"wait\n", "line 1: wait needs milliseconds"},
        {"mouse 10\n", "line 1: mouse needs x and y"},
        {"click 4\n", "line 1: buttons are 1 to 3"},
        {"shifts SHIFT+HYPER\n", "line 1: unknown shift HYPER"},
        {"until\n", "line 1: until needs a text"},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_FALSE(input_load_script_text(c.script, &error)) << c.script;
        // The message is looked for as a substring, so the reported error may carry more text
        // around it.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(InputScript, KeysWaitForAKeyRead)
{
    vektest::TempDir dir;  // the script traces when it finishes
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    load("# a comment\nkey ENTER\ntype ab\nkey 'x'\nkey F2\n");
    EXPECT_TRUE(input_script_active());
    // Reading the mouse does not hand out keys, and a flush throws away only what was given.
    input_mouse_x();
    input_flush();
    ASSERT_TRUE(input_keypressed());
    // A key packs its character in the low byte and its scan code above it, so ENTER reads as
    // (KEY_ENTER << 8) | 13.
    int enter = input_readkey();
    EXPECT_EQ(enter & 0xFF, 13);
    EXPECT_EQ(enter >> 8, KEY_ENTER);
    EXPECT_EQ(input_readkey(), (KEY_A << 8) | 'a');
    EXPECT_EQ(input_readkey(), (KEY_B << 8) | 'b');
    EXPECT_EQ(input_readkey() & 0xFF, 'x');
    EXPECT_EQ(input_readkey() >> 8, KEY_F2);
    EXPECT_TRUE(input_script_finished());
    EXPECT_FALSE(input_keypressed());
    // With the script used up a read gives 0 at once instead of waiting for a key.
    EXPECT_EQ(input_readkey(), 0);
}

TEST(InputScript, ClicksShowDownOnceThenUp)
{
    load("mouse 120 80\nclick\nclick 2\npress 1\n");
    EXPECT_EQ(input_mouse_x(), 120);
    EXPECT_EQ(input_mouse_y(), 80);
    EXPECT_EQ(input_mouse_b(), 1);
    EXPECT_EQ(input_mouse_b(), 2) << "let go at the next read, where the second click goes down";
    EXPECT_EQ(input_mouse_b(), 1) << "the press waits until the click is let go";
    EXPECT_EQ(input_mouse_b(), 1) << "a pressed button stays down";
    input_position_mouse(5, 6);
    EXPECT_EQ(input_mouse_x(), 5);
}

TEST(InputScript, HeldKeysShiftsCommandsAndFrames)
{
    load("hold UP\nshifts SHIFT+CTRL\nframes 3\nrelease UP\ncommand 19\nlimit 5\n");
    EXPECT_TRUE(input_key_down(KEY_UP));
    EXPECT_EQ(input_key_shifts(), KB_SHIFT_FLAG | KB_CTRL_FLAG);
    // The frame count for the limit starts here. The calls below are frames 1 to 5: the third ends
    // the "frames 3" step and so lets UP go, and the fifth reaches "limit 5" and returns true.
    input_loop_begin();
    EXPECT_FALSE(input_frame_done());
    EXPECT_FALSE(input_frame_done());
    EXPECT_TRUE(input_key_down(KEY_UP)) << "still held until three frames have passed";
    EXPECT_FALSE(input_frame_done());
    EXPECT_FALSE(input_key_down(KEY_UP));
    EXPECT_EQ(input_take_menu_command(), 19);
    // Taking a command consumes it; -1 means none is pending.
    EXPECT_EQ(input_take_menu_command(), -1);
    EXPECT_FALSE(input_frame_done());
    EXPECT_TRUE(input_frame_done()) << "the limit counts the frames of this loop";
    // Starting another loop counts from zero again, so its first frame is well short of 5.
    input_loop_begin();
    EXPECT_FALSE(input_frame_done());
}

TEST(InputScript, UntilWaitsForATraceLine)
{
    vektest::TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    load("until Menu shown\nkey ESC\nclose\n");
    EXPECT_FALSE(input_keypressed());
    trace("Something else\n");
    EXPECT_FALSE(input_keypressed());
    // The awaited text need only be part of the traced line: "Menu shown" matches "Menu shown:
    // main".
    trace("Menu shown: main\n");
    EXPECT_TRUE(input_keypressed());
    EXPECT_EQ(input_readkey() & 0xFF, 27);
    EXPECT_TRUE(window_close_requested());
    // The close request outlives the script, so it is cleared to keep it from reaching later tests
    // in the same process.
    clear_window_close_request();
    trace_close();
}

TEST(InputScript, AnUntilAfterAClickSeesWhatTheClickDid)
{
    vektest::TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // A menu pass: the button read, the flush that lets the click go, then the
    // reaction's trace line, before any other input is read.
    load("click\nuntil Button Handled\nkey ESC\n");
    EXPECT_EQ(input_mouse_b(), 1);
    input_flush();
    trace("Button Handled\n");
    EXPECT_TRUE(input_keypressed());
    trace_close();
}

TEST(InputScript, WaitLetsTimePass)
{
    load("wait 30\nkey SPACE\n");
    EXPECT_FALSE(input_keypressed());
    // 40 ms outlasts the 30 ms wait whether that is counted from the load or from the first poll.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_TRUE(input_keypressed());
}
