// Object drawing on a real screen, in each renderer: the same cube covers the
// same screen region, and the OpenGL renderer's display lists follow the rules.
#include "objects/object3d.h"

#include "core/engine.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "support/display.h"
#include "support/support.h"
#include "world/records.h"

#include <allegro.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace {

using vektest::Backend;

const int width = 320, height = 240;

struct Box {
    int left = width, top = height, right = -1, bottom = -1;
};

// A cube of side 20 at depth 80, turned so that three faces show; every face a
// solid orange texture.
struct Scene {
    Texture *texture;
    std::unique_ptr<Object3D> cube{new Object3D};
    Matrix4 placement;

    explicit Scene(int frames)
    {
        texture = texture_list.find_or_create(frames == 1 ? "solid" : "animated");
        texture->no_frames = frames;
        for (int f = 0; f < frames; f++) {
            texture->frames[f] = create_bitmap_ex(32, 8, 8);
            solid_mode();
            clear_to_color(texture->frames[f], makeacol32(255, 128, 0, 255));
        }
        set_translucent_drawing();
        texture->loaded = 1;
        texture->make_gl_textures();

        const float p[8][3] = {{-10, -10, -10}, {10, -10, -10}, {10, 10, -10}, {-10, 10, -10},
                               {-10, -10, 10},  {10, -10, 10},  {10, 10, 10},  {-10, 10, 10}};
        const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 4, 7, 3}, {1, 2, 6, 5}};
        for (int i = 0; i < 8; i++) {
            cube->vertices[i] = new Vertex3D;
            cube->vertices[i]->set(p[i][0], p[i][1], p[i][2]);
        }
        for (int f = 0; f < 6; f++) {
            Polygon3D *polygon = new Polygon3D;
            for (int c = 0; c < 4; c++)
                polygon->corners[c] = cube->vertices[faces[f][c]];
            polygon->texture = texture;
            polygon->compute_normal();
            cube->polygons[f] = polygon;
        }
        placement.set_rotation_xyz(25, 35, 0);
        placement.translate(0, 0, 80);
    }
    ~Scene()
    {
        cube->clear();
        texture_list.destroy_all();
    }

    // Where the software projection puts the cube's corners.
    Box projected() const
    {
        Box box;
        for (int i = 0; i < 8; i++) {
            float x = cube->vertices[i]->x, y = cube->vertices[i]->y, z = cube->vertices[i]->z;
            placement.transform_xyz(x, y, z);
            float sx, sy;
            project_point(sx, sy, x, y, z, width, height);
            box.left = std::min(box.left, static_cast<int>(sx));
            box.right = std::max(box.right, static_cast<int>(sx));
            box.top = std::min(box.top, static_cast<int>(sy));
            box.bottom = std::max(box.bottom, static_cast<int>(sy));
        }
        return box;
    }
};

Box drawn_box(int background)
{
    BITMAP *frame = vektest::read_back_buffer();
    Box box;
    for (int y = 0; y < frame->h; y++)
        for (int x = 0; x < frame->w; x++) {
            int c = getpixel(frame, x, y);
            if (getr32(c) == getr32(background) && getg32(c) == getg32(background) && getb32(c) == getb32(background))
                continue;
            box.left = std::min(box.left, x), box.right = std::max(box.right, x);
            box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
        }
    destroy_bitmap(frame);
    return box;
}

// Clears the picture to black and the depth for a new frame; the background colour.
int blank_screen()
{
    int background = make_colour(0, 0, 0, 255);
    begin_2d();
    clear_to_colour(back_buffer, background);
    end_2d();
    clear_frame();
    return background;
}

class ObjectDrawing : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        far_plane = 10000;
        if (!vektest::open_display(GetParam(), width, height))
            GTEST_SKIP() << "no X display for the " << vektest::backend_name(GetParam()) << " renderer";
    }
};

}  // namespace

TEST_P(ObjectDrawing, CubeCoversItsProjectedRegion)
{
    Scene scene(1);
    if (display_mode == display_opengl)
        scene.cube->compile_display_list();
    int background = blank_screen();
    Matrix4 before = scene.placement;
    scene.cube->draw(scene.placement);
    EXPECT_EQ(std::memcmp(before.m, scene.placement.m, sizeof before.m), 0) << "the caller's matrix is unchanged";

    Box expected = scene.projected(), drawn = drawn_box(background);
    ASSERT_GE(drawn.right, 0) << "nothing was drawn";
    EXPECT_NEAR(drawn.left, expected.left, 3);
    EXPECT_NEAR(drawn.right, expected.right, 3);
    EXPECT_NEAR(drawn.top, expected.top, 3);
    EXPECT_NEAR(drawn.bottom, expected.bottom, 3);
}

TEST_P(ObjectDrawing, DisplayListsOnlyForStaticObjectsInOpenGL)
{
    Scene still(1);
    still.cube->compile_display_list();
    if (display_mode == display_opengl)
        EXPECT_NE(still.cube->display_list, -1);
    else
        EXPECT_EQ(still.cube->display_list, -1) << "no lists outside OpenGL";

    Scene animated(2);
    animated.cube->compile_display_list();
    EXPECT_EQ(animated.cube->display_list, -1) << "an animated object is drawn polygon by polygon";

    // After a mode switch the list is made again in the new context.
    if (display_mode == display_opengl) {
        int generation = display_generation;
        set_display_mode(width, height);
        ASSERT_NE(display_generation, generation);
        still.cube->draw(still.placement);
        EXPECT_EQ(still.cube->display_list_generation, display_generation);
        EXPECT_EQ(glIsList(static_cast<GLuint>(still.cube->display_list)), GL_TRUE);
    }
}

INSTANTIATE_TEST_SUITE_P(Renderers, ObjectDrawing, ::testing::Values(Backend::software, Backend::opengl),
                         [](const ::testing::TestParamInfo<Backend> &info) {
                             return std::string(vektest::backend_name(info.param));
                         });

namespace {

class DemoCube : public ObjectDrawing {
protected:
    void SetUp() override
    {
        ObjectDrawing::SetUp();
        if (IsSkipped())
            return;
        // The demo game's own data tree.
        ASSERT_EQ(chdir(vektest::source_dir().c_str()), 0);
    }
};

}  // namespace

TEST_P(DemoCube, LoadsAndDrawsWithItsTexture)
{
    std::unique_ptr<Object3D> cube(new Object3D);
    cube->load("data\\models\\cube.v3d");
    ASSERT_EQ(cube->polygon_count(), 6);
    EXPECT_STREQ(cube->polygons[0]->texture->get_key(), "panel");
    ASSERT_NE(cube->polygons[0]->texture->frames[0], nullptr) << "the panel picture of the demo data";
    if (display_mode == display_opengl) {
        EXPECT_NE(cube->display_list, -1);
    }

    int background = blank_screen();
    Matrix4 placement;
    placement.set_rotation_xyz(20, 30, 0);
    placement.translate(0, 0, 70);
    cube->draw(placement);
    Box drawn = drawn_box(background);
    // A cube of side 20 at depth 70 spans about a third of a 240-line screen.
    EXPECT_GT(drawn.bottom - drawn.top, 60);
    EXPECT_LT(drawn.bottom - drawn.top, 130);
    EXPECT_NEAR((drawn.left + drawn.right) / 2, width / 2, 6);
    cube->clear();
    texture_list.destroy_all();
}

INSTANTIATE_TEST_SUITE_P(Renderers, DemoCube, ::testing::Values(Backend::software, Backend::opengl),
                         [](const ::testing::TestParamInfo<Backend> &info) {
                             return std::string(vektest::backend_name(info.param));
                         });

namespace {

// The same screen as ObjectDrawing, a suite of its own.
class Handedness : public ObjectDrawing {};

}  // namespace

// An object that is not symmetric lands in the same place in both renderers: a
// square 20 units along the object's own z, turned 60 degrees about y, lies to
// the right of the screen's centre (x' = 20 sin 60).
TEST_P(Handedness, ObjectSpaceDepthIsNotMirrored)
{
    Scene scene(1);
    for (int i = 0; i < 8; i++)
        scene.cube->vertices[i]->z += 20;  // the cube now sits 20 units forward in its own frame
    scene.placement.set_rotation_xyz(0, 60, 0);
    scene.placement.translate(0, 0, 80);
    int background = blank_screen();
    set_culling(0);
    scene.cube->draw(scene.placement);
    set_culling(1);
    Box drawn = drawn_box(background), expected = scene.projected();
    ASSERT_GE(drawn.right, 0);
    EXPECT_NEAR((drawn.left + drawn.right) / 2, (expected.left + expected.right) / 2, 4);
    EXPECT_NEAR(drawn.left, expected.left, 4);
    EXPECT_NEAR(drawn.right, expected.right, 4);
}

// A quad wound clockwise on the screen is a front face in both renderers; the
// same quad wound the other way is culled in both.
TEST_P(Handedness, FrontFacesAgree)
{
    for (bool reversed : {false, true}) {
        Scene scene(1);
        Object3D &quad = *scene.cube;
        for (int i = 1; i < 6; i++) {
            delete quad.polygons[i];
            quad.polygons[i] = nullptr;
        }
        const float p[4][2] = {{-10, 10}, {10, 10}, {10, -10}, {-10, -10}};
        for (int c = 0; c < 4; c++) {
            quad.vertices[c]->set(p[c][0], p[c][1], 0);
            quad.polygons[0]->corners[reversed ? 3 - c : c] = quad.vertices[c];
        }
        quad.polygons[0]->compute_normal();
        scene.placement.set_identity();
        scene.placement.translate(0, 0, 80);
        int background = blank_screen();
        quad.draw(scene.placement);
        Box drawn = drawn_box(background);
        if (reversed)
            EXPECT_LT(drawn.right, 0) << "the back face is culled";
        else
            EXPECT_GE(drawn.right, 0) << "the front face is drawn";
    }
}

INSTANTIATE_TEST_SUITE_P(Renderers, Handedness, ::testing::Values(Backend::software, Backend::opengl),
                         [](const ::testing::TestParamInfo<Backend> &info) {
                             return std::string(vektest::backend_name(info.param));
                         });
