// The credits star field on a memory bitmap with a fixed seed.
#include "graphics/starfield.h"

#include "core/text.h"
#include "graphics/display.h"
#include "platform/input.h"
#include "support/display.h"
#include "support/support.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the star field on memory bitmaps with fixed seeds and checks the stars in star_field and
// the pixels drawn. The stars, the projection factors, the random generator and the input script
// are shared globals, so each test sets those it depends on before it draws. To predict a respawn,
// a test calls respawned with a seed, seeds again with the same number and lets draw_starfield
// draw the same random values. SetUp empties the input because a waiting key or button ends a pass
// early.
class StarFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vektest::use_memory_screen(200, 200);
        input_load_script_text("");  // no key waits, no button is down
    }

    // What respawn_star gives after seeding with seed.
    static Star respawned(int32_t seed)
    {
        seed_random(seed);
        // Uses the last slot so that the low slots set up by a test stay as they are. The call
        // uses up random numbers, so a caller that wants the same star from draw_starfield must
        // seed again.
        respawn_star(max_stars - 1);
        return star_field.stars[max_stars - 1];
    }

    static int count_colour(BITMAP *b, int r, int g, int bl)
    {
        int n = 0;
        for (int y = 0; y < b->h; y++)
            for (int x = 0; x < b->w; x++)
                n += _getpixel32(b, x, y) == makeacol32(r, g, bl, 255);
        return n;
    }
};

}  // namespace

TEST_F(StarFieldTest, CountComesFromTheSettingCutToFifty)
{
    // A missing, zero or negative setting gives no stars, and 80 is cut to 50.
    struct Case {
        const char *setting;
        int count;
    } cases[] = {{"", 0}, {"starfield_stars = 0\n", 0}, {"starfield_stars = -3\n", 0},
                 {"starfield_stars = 12\n", 12}, {"starfield_stars = 80\n", 50}};
    for (const Case &c : cases) {
        vektest::use_settings("", c.setting);
        init_starfield();
        EXPECT_EQ(star_field.count, c.count) << c.setting;
        for (int i = 0; i < star_field.count; i++)
            EXPECT_NE(star_field.stars[i].z, 0);
    }
}

TEST_F(StarFieldTest, RespawnedStarsStayInRangeAndOffZero)
{
    // Seeing both -40 for x and 40 for z shows that these ends of the ranges are really reached;
    // the range checks alone would also pass for narrower ranges.
    bool saw_low = false, saw_high = false;
    for (int32_t seed = 1; seed < 3000; seed++) {
        Star s = respawned(seed);
        ASSERT_TRUE(s.x >= -40 && s.x <= 39 && s.x != 0) << seed;
        ASSERT_TRUE(s.y >= -40 && s.y <= 39 && s.y != 0) << seed;
        ASSERT_TRUE(s.z >= 1 && s.z <= 40) << seed;
        saw_low |= s.x == -40;
        saw_high |= s.z == 40;
    }
    EXPECT_TRUE(saw_low && saw_high);
}

TEST_F(StarFieldTest, AStarPassingTheViewerIsRespawnedBeforeItIsDrawn)
{
    BITMAP *picture = create_bitmap_ex(32, 100, 100);
    projection_factor_x = projection_factor_y = 1.0f;  // every point lands on the picture
    star_field.count = 1;
    // One step takes z from 1 to 0, which must lead to a respawn and not to a star at depth 0.
    star_field.stars[0] = {1, 1, 1};
    Star expected = respawned(99);
    seed_random(99);
    draw_starfield(picture);
    EXPECT_EQ(star_field.stars[0].x, expected.x);
    EXPECT_EQ(star_field.stars[0].y, expected.y);
    EXPECT_EQ(star_field.stars[0].z, expected.z);

    star_field.stars[0] = {5, 5, 30};
    draw_starfield(picture);
    EXPECT_EQ(star_field.stars[0].z, 29) << "one step towards the viewer";
    destroy_bitmap(picture);
}

TEST_F(StarFieldTest, AStarLeavingThePictureIsDrawnOnceMoreThenRespawned)
{
    BITMAP *picture = create_bitmap_ex(32, 200, 200);
    projection_factor_x = projection_factor_y = 100.0f;
    star_field.count = 1;
    // After the step z is 9: its red streak runs from x 203 (depth 29) to 161
    // (depth 49), its near point (depth 14) is far off the picture.
    star_field.stars[0] = {30, 1, 10};
    Star expected = respawned(7);
    seed_random(7);
    draw_starfield(picture);
    // The streak covers columns 161 to 203, of which 161 to 199 lie on the picture: 39 columns,
    // safely above 20.
    EXPECT_GT(count_colour(picture, 255, 0, 0), 20) << "the red streak is drawn";
    // At depth 14 the star projects to about 100 + 30 * 100 / 14 = 314, beyond the last column,
    // 199.
    EXPECT_EQ(count_colour(picture, 0, 0, 255), 0) << "the blue part lies off the picture";
    EXPECT_EQ(star_field.stars[0].x, expected.x);
    EXPECT_EQ(star_field.stars[0].z, expected.z);
    destroy_bitmap(picture);
}

TEST_F(StarFieldTest, AWaitingKeyOrButtonEndsThePass)
{
    BITMAP *picture = create_bitmap_ex(32, 200, 200);
    for (const char *script : {"key SPACE\n", "press 1\n"}) {
        // A colour other than black, so that the count of black pixels below proves that
        // draw_starfield cleared the picture itself.
        clear_to_color(picture, makeacol32(9, 9, 9, 255));
        star_field.count = 2;
        star_field.stars[0] = {3, 3, 20};
        star_field.stars[1] = {4, 4, 20};
        input_load_script_text(script);
        draw_starfield(picture);
        EXPECT_EQ(star_field.stars[0].z, 20) << script << ": not moved";
        EXPECT_EQ(star_field.stars[1].z, 20) << script;
        EXPECT_EQ(count_colour(picture, 0, 0, 0), 200 * 200) << script << ": cleared, nothing drawn";
    }
    input_load_script_text("");
    destroy_bitmap(picture);
}

TEST_F(StarFieldTest, AFixedSeedDrawsTheSameSky)
{
    // Other tests overwrite the projection factors, so they are set afresh for a 200 x 200
    // picture.
    set_perspective(0, 0, 200, 200);
    vektest::use_settings("", "starfield_stars = 50\n");
    BITMAP *first = create_bitmap_ex(32, 200, 200), *second = create_bitmap_ex(32, 200, 200);
    for (BITMAP *picture : {first, second}) {
        // Seeding and init_starfield are both repeated, because drawing moves the stars and uses
        // up random numbers; the second run would otherwise start where the first ended.
        seed_random(2024);
        init_starfield();
        for (int frame = 0; frame < 10; frame++)
            draw_starfield(picture);
    }
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 200; x++)
            ASSERT_EQ(_getpixel32(first, x, y), _getpixel32(second, x, y));
    // Guards the comparison above, which two black pictures would pass as well.
    EXPECT_GT(count_colour(first, 255, 0, 0), 0);
    EXPECT_GT(count_colour(first, 0, 255, 0), 0);
    EXPECT_GT(count_colour(first, 0, 0, 255), 0);
    destroy_bitmap(first);
    destroy_bitmap(second);
}
