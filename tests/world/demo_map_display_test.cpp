// The demo battle drawn in each renderer: the skybox's stars behind, the
// cruiser ahead, a bolt between, and the infobar over them.
#include "core/catalogue.h"
#include "core/engine.h"
#include "core/text.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "support/display.h"
#include "support/support.h"
#include "world/game.h"
#include "world/game_loop.h"
#include "world/records.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

using vektest::Backend;

class DemoMap : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so without a display nothing below is loaded and the test
        // body does not run. TearDown still runs, with no level loaded.
        if (!vektest::open_display(GetParam(), 800, 600))
            GTEST_SKIP() << "no X display for the " << vektest::backend_name(GetParam()) << " renderer";
        trace("Demo map\n");
        // The catalogue path below is relative, so the working directory has to be the source tree
        // before anything is read.
        ASSERT_EQ(chdir(vektest::source_dir().c_str()), 0);
        copy_text(current_catalogue, "data\\default.cat", sizeof current_catalogue);
        game_width = 800;
        game_height = 600;
        build_skybox();
        load_map("test", false);
        ASSERT_NE(camera_entity, nullptr);
        set_perspective(0, 0, 800, 600);
    }
    void TearDown() override { clear_level(); }
};

struct Counts {
    int stars = 0, hull = 0, bolt = 0, panel = 0;
};

// Puts a pixel into at most one count, first by where it lies and then by its colour. The bounds
// are fixed for an 800 by 600 frame, which stays the caller's to destroy.
Counts look(BITMAP *frame)
{
    Counts n;
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 800; x++) {
            int c = getpixel(frame, x, y);
            int r = getr32(c), g = getg32(c), b = getb32(c);
            bool centre = x > 300 && x < 500 && y > 250 && y < 350;
            // A pixel in the infobar's box with another colour adds 0 and goes no further, so
            // bright lettering there is not taken for stars. In the centre (200, 170, 90) counts
            // as bolt for its low blue, and the near grey (100, 95, 110) as hull.
            if (y > 560 && y < 590 && x > 12 && x < 260)
                n.panel += r == 20 && g == 30 && b == 50;  // the infobar's panel
            else if (centre && r > 180 && g > 150 && b < 120)
                n.bolt++;
            else if (centre && r > 60 && std::abs(r - g) < 20 && std::abs(b - r) < 30)
                n.hull++;
            else if (!centre && r > 100 && g > 100 && b > 100)
                n.stars++;
        }
    return n;
}

}  // namespace

TEST_P(DemoMap, SkyboxShipBoltAndInfobar)
{
    // A bolt halfway to the first cruiser, on the line of sight.
    Entity *bolt = sector_list.at(0)->add_sprite_entity("bolt");
    bolt->position = Vector3(0, 0, 120);
    draw_game_frame();
    BITMAP *frame = vektest::read_back_buffer();
    Counts n = look(frame);
    destroy_bitmap(frame);
    // The limits are lower bounds, not exact counts, as the two renderers need not colour each
    // pixel alike.
    EXPECT_GT(n.stars, 20) << "the skybox's stars";
    EXPECT_GT(n.hull, 300) << "the cruiser ahead";
    EXPECT_GT(n.bolt, 4) << "the bolt's glow";
    EXPECT_GT(n.panel, 1000) << "the infobar";
}

INSTANTIATE_TEST_SUITE_P(Renderers, DemoMap, ::testing::Values(Backend::software, Backend::opengl),
                         [](const ::testing::TestParamInfo<Backend> &info) {
                             return std::string(vektest::backend_name(info.param));
                         });
