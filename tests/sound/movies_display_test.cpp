// The demo's movies played on a real screen in each renderer, and ended early
// by a key.
#include "sound/movies.h"

#include "core/catalogue.h"
#include "core/engine.h"
#include "core/text.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "platform/input.h"
#include "support/display.h"
#include "support/support.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <unistd.h>

namespace {

using vektest::Backend;

// Each test runs once per renderer. play() returns only when the movie is over, so count_pixels()
// afterwards reads the last picture shown.
class Movies : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (!vektest::open_display(GetParam(), 640, 480))
            GTEST_SKIP() << "no X display for the " << vektest::backend_name(GetParam()) << " renderer";
        // Traced before the chdir below, which moves to the source tree so that the movies'
        // relative paths resolve.
        trace("Movies\n");  // the trace log stays in the test's own folder
        ASSERT_EQ(chdir(vektest::source_dir().c_str()), 0);
        copy_text(current_catalogue, "data\\default.cat", sizeof current_catalogue);
    }
    // Plays, and gives the seconds it took.
    double play(void (*player)(const char *), const char *path)
    {
        auto start = std::chrono::steady_clock::now();
        player(path);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // How much of the back buffer is lit, and how much of it is gold.
    void count_pixels(int &lit, int &gold)
    {
        // The bitmap belongs to the caller and is destroyed below.
        BITMAP *frame = vektest::read_back_buffer();
        lit = gold = 0;
        // Every second pixel both ways: a 640x480 frame gives 320 * 240 = 76,800 samples, so a
        // count of 500 stands for about 2,000 pixels.
        for (int y = 0; y < frame->h; y += 2)
            for (int x = 0; x < frame->w; x += 2) {
                int c = getpixel(frame, x, y);
                lit += getr32(c) + getg32(c) + getb32(c) > 60;
                // Each comparison adds 0 or 1. A colour of 200, 150, 50 counts as lit and gold;
                // white is lit only, because its blue is too high.
                gold += getr32(c) > 150 && getg32(c) > 80 && getb32(c) < 100;
            }
        destroy_bitmap(frame);
    }
};

}  // namespace

TEST_P(Movies, FliPlaysToItsEnd)
{
    double seconds = play(play_fli, "data/movies/intro.fli");
    // 48 * 4 / 70 is about 2.7 seconds, so the bound leaves some slack but still catches a movie
    // that stops early.
    EXPECT_GT(seconds, 2.0) << "48 frames of four seventieths of a second";
    int lit, gold;
    count_pixels(lit, gold);
    EXPECT_GT(gold, 500) << "the last frame's title fills the screen";
}

TEST_P(Movies, MpegPlaysToItsEnd)
{
    double seconds = play(play_mpeg, "data/movies/victory.mpg");
    EXPECT_GT(seconds, 2.5) << "a second's wait, then 50 frames at 25 a second";
    int lit, gold;
    count_pixels(lit, gold);
    EXPECT_GT(lit, 5000) << "the last picture fills the screen";
    EXPECT_GT(gold, 100) << "with the word in the middle";
}

TEST_P(Movies, AKeyEndsThem)
{
    // One script serves both movies in turn: the first ESC ends the FLI, the second the MPEG. Both
    // time limits lie below the full playing times.
    input_load_script_text("wait 300\nkey ESC\nwait 300\nkey ESC\n");
    EXPECT_LT(play(play_fli, "data/movies/intro.fli"), 1.5);
    EXPECT_LT(play(play_mpeg, "data/movies/victory.mpg"), 2.0) << "seen after the first frame";
    EXPECT_TRUE(input_script_finished());
}

INSTANTIATE_TEST_SUITE_P(Renderers, Movies, ::testing::Values(Backend::software, Backend::opengl),
                         [](const ::testing::TestParamInfo<Backend> &info) {
                             // The name becomes part of the test's name, where googletest accepts
                             // only letters, digits and underscores.
                             return std::string(vektest::backend_name(info.param));
                         });
