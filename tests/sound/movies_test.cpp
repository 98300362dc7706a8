#include "sound/movies.h"

#include <gtest/gtest.h>

TEST(Movies, FitAndCentre)
{
    struct Case {
        int image_w, image_h, screen_w, screen_h, x, y, w, h;
    } cases[] = {
        {320, 240, 800, 600, 0, 0, 800, 600},    // f = 2.5
        {352, 240, 800, 600, 0, 27, 800, 545},   // the width limits
        {320, 200, 640, 480, 0, 40, 640, 400},
        {800, 600, 320, 200, 27, 0, 266, 200},   // shrunk to fit
        {1280, 720, 1280, 720, 0, 0, 1280, 720},
    };
    for (const Case &c : cases) {
        int x, y, w, h;
        movie_fit(c.image_w, c.image_h, c.screen_w, c.screen_h, x, y, w, h);
        EXPECT_EQ(x, c.x) << c.image_w << "x" << c.image_h;
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

TEST(Movies, Pacing)
{
    // Ahead of time: the lag is slept off. Behind: it builds up and frames are
    // decoded without being shown until it is paid back.
    EXPECT_EQ(movie_lag_after(0, 40, 10), 0);
    EXPECT_EQ(movie_lag_after(0, 40, 70), -30);
    EXPECT_EQ(movie_lag_after(-30, 40, 50), -40);
    EXPECT_EQ(movie_lag_after(-40, 40, 5), -5);
    EXPECT_EQ(movie_lag_after(-5, 40, 5), 0);
}
