// The editor's frame on a real screen, in each renderer: the grid, the
// dividers and the overlay where they belong, a model covering the region its
// projection gives, vertex labels straight in front of every view's camera,
// and the labels' textures given back every frame.
#include "editor_fixture.h"

#include "graphics/draw2d.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <memory>

using editortest::EditorTree;
using vektest::Backend;

namespace {

const int width = 800, height = 600;

struct Colour {
    int r, g, b;
};

Colour pixel(BITMAP *frame, int x, int y)
{
    int c = getpixel(frame, x, y);
    return {getr32(c), getg32(c), getb32(c)};
}

bool near(Colour c, int r, int g, int b, int tolerance = 0)
{
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
}

// Whether some pixel of the box (corners included) has the colour.
bool box_has(BITMAP *frame, int x1, int y1, int x2, int y2, int r, int g, int b, int tolerance = 0)
{
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            if (near(pixel(frame, x, y), r, g, b, tolerance))
                return true;
    return false;
}

struct Box {
    int left = width, top = height, right = -1, bottom = -1;
};

Box covered(BITMAP *frame, int x1, int y1, int x2, int y2)
{
    Box box;
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            if (!near(pixel(frame, x, y), 0, 0, 0)) {
                box.left = std::min(box.left, x), box.right = std::max(box.right, x);
                box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
            }
    return box;
}

// One whole frame as the loop draws it; the caller destroys the picture.
BITMAP *draw_frame(EditorDocument &d, bool overlay = true)
{
    clear_frame();
    d.draw_grid();
    d.draw_views();
    if (overlay)
        d.draw_overlay();
    return vektest::read_back_buffer();
}

class EditorScreen : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (!vektest::open_display(GetParam(), width, height))
            GTEST_SKIP() << "no X display for the " << vektest::backend_name(GetParam()) << " renderer";
        tree.reset(new EditorTree(editortest::demo_tech, false));
        document = &tree->open_editor();
    }
    void TearDown() override { tree.reset(); }

    std::unique_ptr<EditorTree> tree;
    EditorDocument *document = nullptr;
};

std::string renderer_name(const ::testing::TestParamInfo<Backend> &info) { return vektest::backend_name(info.param); }

}  // namespace

TEST_P(EditorScreen, GridDividersAndOverlayWhereTheyBelong)
{
    EditorDocument &d = *document;
    input_load_script_text("mouse 600 450\n");

    // With the grid off the frame still starts cleared.
    begin_2d();
    clear_to_colour(back_buffer, make_colour(200, 0, 0, 255));
    end_2d();
    d.show_grid = 0;
    BITMAP *frame = draw_frame(d, false);
    EXPECT_TRUE(near(pixel(frame, 432, 310), 0, 0, 0));
    EXPECT_TRUE(near(pixel(frame, 5, 595), 0, 0, 0));
    destroy_bitmap(frame);

    // One view, perspective at depth 200: a line every 643.35 x 10 / 200 pixels.
    d.show_grid = 1;
    frame = draw_frame(d, false);
    EXPECT_TRUE(near(pixel(frame, 400, 310), 0, 0, 255)) << "the centre line";
    EXPECT_TRUE(near(pixel(frame, 432, 310), 0, 0, 255)) << "the next one";
    EXPECT_TRUE(near(pixel(frame, 420, 310), 0, 0, 0));
    EXPECT_TRUE(near(pixel(frame, 420, 332), 0, 0, 255)) << "a horizontal line";
    destroy_bitmap(frame);

    // Four views: the top view's orthographic grid every 8 x 10 pixels about its
    // quadrant's centre, the dividers, and the texts.
    d.four_views = 1;
    frame = draw_frame(d);
    EXPECT_TRUE(near(pixel(frame, 280, 100), 0, 0, 255));
    EXPECT_TRUE(near(pixel(frame, 270, 100), 0, 0, 0));
    EXPECT_TRUE(near(pixel(frame, 400, 100), 0, 255, 0)) << "vertical divider";
    EXPECT_TRUE(near(pixel(frame, 100, 300), 0, 255, 0)) << "horizontal divider";
    EXPECT_TRUE(box_has(frame, 10, 10, 490, 18, 125, 145, 133)) << "the menu bar";
    EXPECT_FALSE(box_has(frame, 492, 10, 560, 18, 125, 145, 133)) << "the bar ends after Hardpoints";
    EXPECT_TRUE(box_has(frame, 570, 10, 790, 18, 250, 120, 0)) << "Editing: ?";
    EXPECT_TRUE(box_has(frame, 10, 585, 300, 593, 255, 0, 0)) << "the mouse's point";
    EXPECT_FALSE(box_has(frame, 10, 560, 300, 568, 250, 120, 0)) << "no transformation mode";
    destroy_bitmap(frame);

    d.transform_mode = transform_rotate;
    frame = draw_frame(d);
    EXPECT_TRUE(box_has(frame, 10, 560, 300, 568, 250, 120, 0)) << "Transformation Mode:Rotation";
    destroy_bitmap(frame);
}

TEST_P(EditorScreen, OriginMarkerOnlyInFrontOfTheCamera)
{
    EditorDocument &d = *document;
    d.show_grid = 0;
    BITMAP *frame = draw_frame(d);
    EXPECT_TRUE(box_has(frame, 396, 306, 404, 314, 255, 255, 255)) << "the origin at the view's centre";
    destroy_bitmap(frame);

    Orientation &o = d.views[3].camera.orientation;
    o.front = Vector3(0, 0, -1);
    o.right = Vector3(-1, 0, 0);
    o.to_matrix();
    frame = draw_frame(d);
    EXPECT_FALSE(box_has(frame, 396, 306, 404, 314, 255, 255, 255)) << "the origin is behind the camera";
    destroy_bitmap(frame);
}

// The labels of the hardpoints, and the current one's three axes in a sod
// model: each axis a line in its colour ending in a white box.
TEST_P(EditorScreen, HardpointLabelsAndTheCurrentOnesAxes)
{
    EditorDocument &d = *document;
    d.show_grid = 0;
    d.show_origin = 1;
    d.set_file_name("data/models/ship.sod");
    hardpoint_axis_size = 40;
    editortest::add_hardpoint("gun", -60, 0, 0);
    current_hardpoint = editortest::add_hardpoint("hp1", 0, 0, 0);
    d.views[3].camera.position = Vector3(0, 0, -300);
    BITMAP *frame = draw_frame(d);
    // In one view at depth 300 a unit is 290 / tan 25 / 300 = 2.07 pixels.
    float unit = 290 / tan_deg(25) / 300;
    int gun_x = static_cast<int>(400 - 60 * unit), axis = static_cast<int>(40 * unit);
    EXPECT_TRUE(box_has(frame, gun_x - 10, 306, gun_x + 10, 314, 250, 120, 0)) << "gun: an orange label";
    EXPECT_TRUE(box_has(frame, 390, 306, 410, 314, 0, 0, 255)) << "the current hardpoint's label is blue";
    EXPECT_TRUE(box_has(frame, 400 + axis / 2, 308, 400 + axis / 2, 312, 255, 0, 0)) << "the right axis";
    EXPECT_TRUE(box_has(frame, 398, 310 - axis / 2 - 2, 402, 310 - axis / 2 + 2, 250, 120, 0)) << "the up axis";
    EXPECT_TRUE(box_has(frame, 400 + axis - 2, 308, 400 + axis + 2, 312, 255, 255, 255)) << "the box at its end";
    destroy_bitmap(frame);

    std::strcpy(hardpoint_filter, "HP");
    frame = draw_frame(d);
    EXPECT_FALSE(box_has(frame, gun_x - 10, 306, gun_x + 10, 314, 250, 120, 0)) << "the filter hides gun";
    destroy_bitmap(frame);
    hardpoint_filter[0] = '\0';
}

// The same model and view drawn by each renderer covers the region the
// projection gives, so both renderers agree.
TEST_P(EditorScreen, AModelCoversItsProjectedRegion)
{
    EditorDocument &d = *document;
    editortest::write_cube("cube.v3d", 10);
    d.load_object("data\\models\\cube.v3d", "");
    d.show_grid = 0;
    Entity &camera = d.views[3].camera;
    camera.position = Vector3(15, 10, -60);

    BITMAP *frame = draw_frame(d, false);
    Box drawn = covered(frame, 0, 20, width - 1, height - 1);
    destroy_bitmap(frame);

    float factor = 290 / tan_deg(25);
    Box expected;
    for (int i = 0; d.vertices[i]; i++) {
        float x = d.vertices[i]->x - camera.position.x, y = d.vertices[i]->y - camera.position.y,
              z = d.vertices[i]->z - camera.position.z;
        int sx = static_cast<int>(factor * x / z + 400), sy = static_cast<int>(-y * factor / z + 310);
        expected.left = std::min(expected.left, sx), expected.right = std::max(expected.right, sx);
        expected.top = std::min(expected.top, sy), expected.bottom = std::max(expected.bottom, sy);
    }
    ASSERT_GE(drawn.right, 0) << "nothing was drawn";
    EXPECT_NEAR(drawn.left, expected.left, 3);
    EXPECT_NEAR(drawn.right, expected.right, 3);
    EXPECT_NEAR(drawn.top, expected.top, 3);
    EXPECT_NEAR(drawn.bottom, expected.bottom, 3);
}

// A wireframe view outlines each polygon, and only its outline: a quad shows
// no diagonal in either renderer.
TEST_P(EditorScreen, WireframeOutlinesPolygonsWithoutTheirDiagonals)
{
    EditorDocument &d = *document;
    editortest::write_model("quad.v3d", {{-20, -20, 0}, {-20, 20, 0}, {20, 20, 0}, {20, -20, 0}}, {{0, 1, 2, 3}});
    d.load_object("data\\models\\quad.v3d", "");
    d.show_grid = 0;
    d.views[3].wireframe = 1;
    d.views[3].culling_off = 1;
    d.views[3].camera.position = Vector3(0, 0, -100);
    BITMAP *frame = draw_frame(d, false);
    // The quad spans 40 units at depth 100: 248 pixels about (400, 310).
    int half = static_cast<int>(290 / tan_deg(25) * 20 / 100);
    auto lit = [&](int x, int y) { return !near(pixel(frame, x, y), 0, 0, 0); };
    EXPECT_TRUE(lit(400 - half, 310) || lit(400 - half + 1, 310) || lit(400 - half - 1, 310)) << "left edge";
    EXPECT_TRUE(lit(400, 310 - half) || lit(400, 310 - half + 1) || lit(400, 310 - half - 1)) << "top edge";
    auto near_lit = [&](int x, int y) {
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++)
                if (lit(x + dx, y + dy))
                    return true;
        return false;
    };
    for (int k = -half / 2; k <= half / 2; k += 7)
        EXPECT_FALSE(near_lit(400 + k, 310 + k) || near_lit(400 + k, 310 - k)) << "no diagonal at " << k;
    destroy_bitmap(frame);
}

// A vertex straight in front of a view's camera is labelled in every view,
// also when the camera has been turned away from its starting axes.
TEST_P(EditorScreen, AVertexInFrontOfEachCameraIsLabelled)
{
    EditorDocument &d = *document;
    d.show_grid = 0;
    d.show_origin = 0;
    d.vertex_size = 50;
    d.add_vertex(0, 0, 0);
    d.select_all_vertices();
    d.four_views = 1;
    for (int v = 0; v < editor_view_count; v++) {
        d.views[v].show_vertex_numbers = 1;
        d.views[v].orthographic_scale = 2;
        d.current_view = &d.views[v];
        for (int i = 0; i < 4; i++)
            d.orbit_camera(KEY_RIGHT);  // 45 degrees round: the origin stays straight ahead
    }
    BITMAP *frame = draw_frame(d, false);
    for (int v = 0; v < editor_view_count; v++) {
        ViewPlace p = d.view_place(v);
        int cx = p.x + p.w / 2, cy = p.y + p.h / 2;
        // The disc is 50 units across: 100 pixels at scale 2, 16 in perspective at 1,000.
        int out = d.views[v].perspective ? 10 : 40;
        EXPECT_TRUE(near(pixel(frame, cx + out, cy), 250, 120, 0, 8) &&
                    near(pixel(frame, cx - out, cy + 1), 250, 120, 0, 8))
            << "view " << v << ": the selected vertex's disc at its centre";
        EXPECT_TRUE(box_has(frame, cx - 10, cy - 10, cx + 10, cy + 10, 255, 255, 255, 40))
            << "view " << v << ": its number";
    }
    destroy_bitmap(frame);
}

TEST_P(EditorScreen, LabelTexturesAreGivenBackEveryFrame)
{
    if (GetParam() != Backend::opengl)
        GTEST_SKIP() << "only the OpenGL renderer makes textures of the labels";
    EditorDocument &d = *document;
    for (int i = 0; i < 20; i++)
        d.add_vertex(static_cast<float>(i * 5 - 50), 0, 0);
    d.vertex_size = 10;
    d.views[3].show_vertex_numbers = 1;
    d.views[3].camera.position = Vector3(0, 0, -200);
    auto live_textures = [] {
        GLuint probe = 0;
        glGenTextures(1, &probe);
        glDeleteTextures(1, &probe);
        int live = 0;
        for (GLuint name = 1; name < probe + 64; name++)
            live += glIsTexture(name) == GL_TRUE;
        return live;
    };
    BITMAP *frame = draw_frame(d, false);
    destroy_bitmap(frame);
    int after_one = live_textures();
    for (int i = 0; i < 30; i++) {
        frame = draw_frame(d, false);
        destroy_bitmap(frame);
    }
    EXPECT_EQ(live_textures(), after_one);
    frame = draw_frame(d, false);
    EXPECT_TRUE(box_has(frame, 380, 290, 420, 330, 150, 90, 15, 8)) << "the labels were drawn";
    destroy_bitmap(frame);
}

INSTANTIATE_TEST_SUITE_P(Renderers, EditorScreen, ::testing::Values(Backend::software, Backend::opengl), renderer_name);
