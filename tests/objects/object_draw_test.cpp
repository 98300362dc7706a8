// Software drawing of objects into a memory back buffer, without a screen.
#include "objects/object3d.h"

#include "core/engine.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "support/support.h"
#include "world/records.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Width and height of the back buffer, which puts the optical centre at pixel (100, 100).
const int size = 200;

// Builds by hand the global drawing state that a display would otherwise set up, plus one texture
// and an empty object. Tests add squares, draw, and read pixels back from the memory bitmap.
class SoftwareDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Allegro has to be installed before any bitmap is created.
        vektest::install_headless_allegro();
        display_mode = display_software;
        back_buffer = create_bitmap_ex(32, size, size);
        z_buffer = create_zbuffer(back_buffer);
        set_zbuffer(z_buffer);
        far_plane = 10000;
        // The render state is global, so it is replaced here to keep an earlier test's changes out
        // of this one.
        software_render_state = SoftwareRenderState();
        set_perspective(0, 0, size, size);
        set_translucent_drawing();
        clear_to_colour(back_buffer, background());
        // Allegro's depth buffer holds 1/z, so 0 means infinitely far and anything drawn passes
        // the first test.
        clear_zbuffer(z_buffer, 0);

        // An 8 x 8 texture: green, with one magenta texel in its first corner
        // and a blue top-right quarter.
        texture = texture_list.find_or_create("test");
        texture->frames[0] = create_bitmap_ex(32, 8, 8);
        // In translucent mode the rectangle and the pixel below would be blended with the bitmap
        // instead of written as given.
        solid_mode();
        clear_to_color(texture->frames[0], makeacol32(0, 255, 0, 255));
        // Both corners are included, so this fills columns 4 to 7 of rows 0 to 3.
        rectfill(texture->frames[0], 4, 0, 7, 3, makeacol32(0, 0, 255, 255));
        putpixel(texture->frames[0], 0, 0, makeacol32(255, 0, 255, 255));
        apply_colour_key(texture->frames[0]);  // ends in translucent drawing, the resting state
        texture->no_frames = 1;
        texture->loaded = 1;
        object.reset(new Object3D);
    }
    void TearDown() override
    {
        // The polygons point at the texture, so they go before the texture list is emptied.
        object->clear();
        texture_list.destroy_all();
        destroy_zbuffer(z_buffer);
        destroy_bitmap(back_buffer);
        z_buffer = back_buffer = nullptr;
    }
    // A grey that occurs neither in the texture nor in the wireframe, so that covered() can tell
    // drawn pixels by comparing with it.
    static int background() { return makeacol32(10, 10, 10, 255); }

    // A square of side 2 at depth z facing the camera (clockwise on screen), or reversed.
    Polygon3D *add_square(float z, bool reversed = false, float half = 1)
    {
        // Taken once before vertices are added, so that several squares can share one object.
        int base = object->vertex_count();
        const float p[4][2] = {{-half, half}, {half, half}, {half, -half}, {-half, -half}};
        Polygon3D *polygon = new Polygon3D;
        for (int i = 0; i < 4; i++) {
            object->vertices[base + i] = new Vertex3D;
            object->vertices[base + i]->set(p[i][0], p[i][1], z);
            // Reversing changes the corner order only. The texture co-ordinates follow the vertex,
            // so the top right one has u = 1, v = 0 whether it is corner 1 or corner 2.
            int c = reversed ? 3 - i : i;
            polygon->corners[c] = object->vertices[base + i];
            polygon->u[c] = i == 1 || i == 2 ? 1.0f : 0.0f;
            polygon->v[c] = i >= 2 ? 1.0f : 0.0f;
        }
        polygon->texture = texture;
        object->polygons[object->polygon_count()] = polygon;
        return polygon;
    }
    int pixel(int x, int y) { return getpixel(back_buffer, x, y); }
    // Compares red, green and blue and ignores alpha.
    bool is(int colour, int r, int g, int b) { return getr32(colour) == r && getg32(colour) == g && getb32(colour) == b; }
    int covered()
    {
        int n = 0;
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++)
                n += pixel(x, y) != background();
        return n;
    }

    Texture *texture = nullptr;
    std::unique_ptr<Object3D> object;
    // Left as constructed, so a square appears at the depth it was given.
    Matrix4 camera;
};

}  // namespace

TEST_F(SoftwareDraw, TexturedQuadWithTransparentKey)
{
    add_square(10);
    object->draw(camera);
    // Projection factor for a 200-pixel viewport: 100 / tan 25 degrees.
    float factor = 100 / std::tan(25 * 3.141592654f / 180);
    // The factor is about 214.5, so at depth 10 a half side of 1 covers 21 pixels and the square
    // spans roughly 79 to 121 both ways. One texel is then about 5 pixels wide, which puts the
    // pixel (80, 80) tested below well inside the magenta one.
    int half = static_cast<int>(factor / 10);
    EXPECT_NEAR(projection_factor_y, factor, 1e-3);
    EXPECT_TRUE(is(pixel(100 - half / 2, 100 + half / 2), 0, 255, 0)) << "the green of the texture";
    EXPECT_TRUE(is(pixel(100 + half / 2, 100 - half / 2), 0, 0, 255)) << "the blue quarter: u runs right, v down";
    EXPECT_EQ(pixel(100 - half + 1, 100 - half + 1), background()) << "the magenta texel is transparent";
    EXPECT_EQ(pixel(100 + half + 3, 100), background()) << "nothing outside the square";
    // The shared vertices are not moved by drawing.
    EXPECT_EQ(object->vertices[0]->z, 10.0f);
}

TEST_F(SoftwareDraw, BackFacesOnlyWhenCullingAndFilled)
{
    Polygon3D *back = add_square(10, true);
    object->draw(camera);
    EXPECT_EQ(covered(), 0) << "a reversed polygon is culled";

    // Nothing has been drawn yet, so the buffers need no clearing before this draw.
    back->two_sided = 1;
    object->draw(camera);
    EXPECT_GT(covered(), 0) << "a two-sided polygon is never culled";

    // Taken back so that only the culling switch can explain what the next draw shows. The buffers
    // are cleared too, or the pixels already there would satisfy the check.
    back->two_sided = 0;
    clear_to_colour(back_buffer, background());
    clear_zbuffer(z_buffer, 0);
    set_culling(0);
    object->draw(camera);
    EXPECT_GT(covered(), 0) << "culling off";

    clear_to_colour(back_buffer, background());
    clear_zbuffer(z_buffer, 0);
    // Culling is turned on again for the wireframe pass, to show that a reversed polygon still
    // gets its edges.
    set_culling(1);
    set_fill_mode(0);
    object->draw(camera);
    int red = 0;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
            red += is(pixel(x, y), 255, 0, 0);
    // Each edge is about 42 pixels long, so even one whole side is enough to pass.
    EXPECT_GT(red, 40) << "wireframe draws red edges and culls nothing";
    EXPECT_EQ(object->polygons[0]->u[1], 1.0f);
}

TEST_F(SoftwareDraw, DepthTestAndNearClipping)
{
    add_square(20);                    // far, big enough to be seen around the near one
    add_square(10, false, 0.5f);       // near, drawn second
    object->draw(camera);
    int centre_near = pixel(100, 100);
    clear_to_colour(back_buffer, background());
    clear_zbuffer(z_buffer, 0);
    // Drawn in the other order the near square must still win the centre.
    std::swap(object->polygons[0], object->polygons[1]);
    object->draw(camera);
    EXPECT_EQ(pixel(100, 100), centre_near);

    // A square reaching behind the camera is cut at the near plane, not dropped.
    clear_to_colour(back_buffer, background());
    clear_zbuffer(z_buffer, 0);
    std::unique_ptr<Object3D> floor(new Object3D);
    // Two corners lie behind the camera at z = -5 and two in front at z = 30, one unit below eye
    // level.
    const float p[4][3] = {{-5, -1, -5}, {-5, -1, 30}, {5, -1, 30}, {5, -1, -5}};
    Polygon3D *polygon = new Polygon3D;
    for (int i = 0; i < 4; i++) {
        floor->vertices[i] = new Vertex3D;
        floor->vertices[i]->set(p[i][0], p[i][1], p[i][2]);
        polygon->corners[i] = floor->vertices[i];
        polygon->u[i] = 0.5f;  // the green middle of the texture
        polygon->v[i] = 0.75f;
    }
    polygon->texture = texture;
    // Keeps the winding from deciding whether the floor is seen.
    polygon->two_sided = 1;
    floor->polygons[0] = polygon;
    floor->draw(camera);
    // The far edge projects to about row 100 + 214 / 30 = 107 and the floor reaches the bottom of
    // the picture, so it covers far more than the 20 full rows asked for.
    EXPECT_GT(covered(), size * 20);
    EXPECT_EQ(pixel(100, 10), background()) << "the floor stays below the horizon";
    floor->clear();
}

TEST_F(SoftwareDraw, AnimationStepsOnEveryFourthDraw)
{
    texture->no_frames = 3;
    texture->frames[1] = create_bitmap_ex(32, 8, 8);
    texture->frames[2] = create_bitmap_ex(32, 8, 8);
    texture->frame_delay_length = 1.0f;
    Polygon3D *polygon = add_square(10);
    frame_time = 0.25f;
    std::vector<int> frames;
    for (int i = 0; i < 12; i++) {
        object->draw(camera);
        frames.push_back(polygon->animation_frame);
    }
    // The first draw steps at once from frame 0 to 1. Each frame then lasts four draws, since 4 x
    // 0.25 makes up the delay of 1.0, and after frame 2 the count returns to 0.
    EXPECT_EQ(frames, (std::vector<int>{1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0}));

    // A texture of one frame never changes frame; a hidden polygon still counts time.
    texture->no_frames = 1;
    clear_to_colour(back_buffer, background());
    clear_zbuffer(z_buffer, 0);
    polygon->hidden = 1;
    polygon->animation_frame = 0;
    // Eight draws add up to 2.0, twice the delay, so a texture with more frames would have had
    // time to step.
    for (int i = 0; i < 8; i++)
        object->draw(camera);
    EXPECT_EQ(polygon->animation_frame, 0);
    EXPECT_EQ(covered(), 0) << "hidden polygons are not drawn";
}

TEST_F(SoftwareDraw, TextureCoordinatesWrapOnce)
{
    Polygon3D *polygon = add_square(10);
    polygon->u[0] = 1.5f;
    polygon->v[0] = -0.25f;
    object->draw(camera);
    // Drawing writes the wrapped values back into the polygon: 1.5 - 1 = 0.5 and -0.25 + 1 = 0.75.
    EXPECT_FLOAT_EQ(polygon->u[0], 0.5f);
    EXPECT_FLOAT_EQ(polygon->v[0], 0.75f);
}
