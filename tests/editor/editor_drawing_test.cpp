// What the editor's drawing computes, without a display: the places of the
// views, the grid's lines, and which hardpoints a view labels, where and in
// what order.
#include "editor_fixture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using editortest::EditorTree;

TEST(EditorLayout, FourQuadrantsUnderTheMenuBarOrOneView)
{
    EditorTree t;
    EditorDocument &d = t.open_editor();
    struct Case {
        int view;
        ViewPlace place;
    };
    d.four_views = 1;
    // The menu bar takes 20 rows from the top quadrants only: they start at y 20 and are 280 high,
    // while quad_h stays 300. The bottom ones keep their full height.
    const Case four[] = {
        {0, {0, 20, 400, 280, 0, 0, 400, 300}},
        {1, {400, 20, 400, 280, 400, 0, 400, 300}},
        {2, {0, 300, 400, 300, 0, 300, 400, 300}},
        {3, {400, 300, 400, 300, 400, 300, 400, 300}},
    };
    for (const Case &c : four) {
        ViewPlace p = d.view_place(c.view);
        EXPECT_EQ(std::vector<int>({p.x, p.y, p.w, p.h, p.offset_x, p.offset_y, p.quad_w, p.quad_h}),
                  std::vector<int>({c.place.x, c.place.y, c.place.w, c.place.h, c.place.offset_x, c.place.offset_y,
                                    c.place.quad_w, c.place.quad_h}))
            << "view " << c.view;
    }
    EXPECT_EQ(d.first_view(), 0);
    d.four_views = 0;
    // The single view spans the whole 800 x 600 screen less the bar, so its height is 580.
    ViewPlace one = d.view_place(3);
    EXPECT_EQ(std::vector<int>({one.x, one.y, one.w, one.h, one.offset_x, one.offset_y, one.quad_w, one.quad_h}),
              std::vector<int>({0, 20, 800, 580, 0, 0, 800, 600}));
    EXPECT_EQ(d.first_view(), 3);
}

TEST(EditorGrid, LinesAroundTheCentreOrNoneForAUselessSpacing)
{
    int lines[2000];
    int count = -1;
    // The centre is 0 + 400 / 2 = 200. Lines come in pairs, plus then minus, starting at distance
    // 0, so the centre appears twice; the next pair, 440 and -40, would fall outside.
    ASSERT_TRUE(grid_lines(80, 0, 400, lines, 2000, count));
    EXPECT_EQ(std::vector<int>(lines, lines + count), std::vector<int>({200, 200, 280, 120, 360, 40}));
    // With an offset of 400 the centre is 600; 632.17 becomes 632 and 567.83 becomes 567.
    ASSERT_TRUE(grid_lines(32.17f, 400, 400, lines, 2000, count));
    EXPECT_EQ(std::vector<int>(lines, lines + 4), std::vector<int>({600, 600, 632, 567}))
        << "positions are truncated";
    // The distances 0 to 399 give 400 pairs, from 400 out to 799 and 1.
    ASSERT_TRUE(grid_lines(1, 0, 800, lines, 2000, count));
    EXPECT_EQ(count, 800);
    const float useless[] = {0, -5, 0.99f, std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    for (float spacing : useless) {
        // A spacing under one pixel is refused, as are infinity and NaN; a step of 0 would never
        // leave the centre. The count still held 800 from the call above, so the 0 shows that a
        // refusal resets it.
        EXPECT_FALSE(grid_lines(spacing, 0, 800, lines, 2000, count)) << spacing;
        EXPECT_EQ(count, 0);
    }
    ASSERT_TRUE(grid_lines(1, 0, 800, lines, 10, count));
    EXPECT_EQ(count, 10) << "never more than the caller's room";
}

namespace {

// Keeps the order in which the labels are returned, so the tests check the sorting along with the
// choice.
std::vector<std::string> label_names(const EditorDocument &d, int view)
{
    HardpointLabel labels[hardpoint_list_slots];
    int n = hardpoint_labels(d, view, labels, hardpoint_list_slots);
    std::vector<std::string> names;
    for (int i = 0; i < n; i++)
        names.push_back(labels[i].hardpoint->name);
    return names;
}

}  // namespace

TEST(EditorHardpointLabels, FarthestFirstFilteredAndNeverBehindTheCamera)
{
    EditorTree t;
    EditorDocument &d = t.open_editor();
    d.set_file_name("data/models/ship.mod");
    editortest::add_hardpoint("Engine1", 0, 0, 0);
    editortest::add_hardpoint("hp3", 0, 0, 200);
    editortest::add_hardpoint("l_engine", 10, 0, 100);
    editortest::add_hardpoint("behind", 0, 0, -2000);

    // View 3 looks along z from (0, 0, -1000); in one view it spans the screen.
    EXPECT_EQ(label_names(d, 3), std::vector<std::string>({"hp3", "l_engine", "Engine1"}));
    EXPECT_STREQ(hardpoint_list[0]->name, "Engine1") << "the list keeps its order";

    HardpointLabel labels[8];
    ASSERT_EQ(hardpoint_labels(d, 3, labels, 8), 3);
    // Half the view's height of 580 over the tangent of 25 degrees, about 622 pixels. An x of 10
    // at depth 1,100 is thus 5.65 pixels to the right, cut to 405.
    float factor = 290 / tan_deg(25);
    EXPECT_EQ(labels[2].screen_x, 400);
    EXPECT_EQ(labels[2].screen_y, 310) << "the centre of the view under the menu bar";
    EXPECT_EQ(labels[1].screen_x, static_cast<int>(400 + factor * 10 / 1100));
    EXPECT_EQ(labels[2].grey, 127) << "z 0 of a camera 1,000 away";
    // hp3 is at z 200, a fifth of the camera's distance, so the grey is 1.2 / 2 * 255 = 153:
    // farther labels are lighter in this view.
    EXPECT_EQ(labels[0].grey, static_cast<int>((0.2f + 1) / 2 * 255));

    // The filter matches anywhere in the name and in any case, so it finds the middle of l_engine
    // too.
    std::strcpy(hardpoint_filter, "ENG");
    EXPECT_EQ(label_names(d, 3), std::vector<std::string>({"l_engine", "Engine1"}));
    hardpoint_filter[0] = '\0';

    // Without the origin shown only the current hardpoint is labelled.
    d.show_origin = 0;
    EXPECT_TRUE(label_names(d, 3).empty());
    // The current hardpoint is labelled even with show_origin at 0.
    current_hardpoint = hardpoint_list[1];
    EXPECT_EQ(label_names(d, 3), std::vector<std::string>({"hp3"}));
    d.show_origin = 1;

    // A sod model's hardpoint at exactly the origin is left out unless current.
    d.set_file_name("data/models/ship.SOD");
    EXPECT_EQ(label_names(d, 3), std::vector<std::string>({"hp3", "l_engine"}));
    current_hardpoint = hardpoint_list[0];
    EXPECT_EQ(label_names(d, 3), std::vector<std::string>({"hp3", "l_engine", "Engine1"}));

    // The top view, four views: its own quadrant, 8 pixels a unit, up is +z.
    d.four_views = 1;
    // Both hardpoints now have y 0 and so the same depth of 1,000 from the top camera. The one
    // named behind is in front of this camera, but its z of -2,000 puts it far below the quadrant.
    hardpoint_list[1]->x = 5, hardpoint_list[1]->z = 10;
    ASSERT_EQ(hardpoint_labels(d, 0, labels, 8), 2) << "l_engine lies above the quadrant";
    EXPECT_STREQ(labels[0].hardpoint->name, "Engine1") << "at one depth the list's order stays";
    EXPECT_STREQ(labels[1].hardpoint->name, "hp3");
    EXPECT_EQ(labels[1].screen_x, 200 + 5 * 8);
    EXPECT_EQ(labels[1].screen_y, 160 - 10 * 8) << "the view's centre is 20 + 280 / 2 down its quadrant";
}

// With every editor setting absent the scales, depths and the far plane are
// 0: the frame is drawn without a grid, and nothing hangs.
TEST(EditorFrame, EverySettingAbsentStillDraws)
{
    EditorTree t("objects = data\\models\\\n");
    editortest::write_cube("cube.v3d", 10);
    EditorDocument &d = t.open_editor();
    d.load_object("data\\models\\cube.v3d", "");
    editortest::add_hardpoint("gun", 0, 0, 0);
    // The flags are switched on by hand, so the drawing really runs with a scale and spacing of 0
    // instead of being skipped.
    d.show_grid = d.show_origin = d.four_views = 1;
    for (EditorViewport &view : d.views)
        view.show_vertex_numbers = 1;
    // The background is a dark grey that cannot be counted as blue below, so any pure blue pixel
    // was drawn by one of the three calls.
    clear_to_color(back_buffer, makecol32(9, 9, 9));
    d.draw_grid();
    d.draw_views();
    d.draw_overlay();
    int blue = 0;
    for (int y = 0; y < back_buffer->h; y++)
        for (int x = 0; x < back_buffer->w; x++) {
            int c = getpixel(back_buffer, x, y);
            blue += getr32(c) == 0 && getg32(c) == 0 && getb32(c) == 255;
        }
    EXPECT_EQ(blue, 0) << "no grid at spacing 0";
}
