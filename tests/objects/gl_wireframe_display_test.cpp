// OpenGL's line drawing of whole objects against the plain road of one
// polygon primitive each in line mode: the same picture, pixel for pixel,
// from several views, with culling on and off, with polygons crossing the
// view's edges and behind the eye, hidden polygons, and meshes that change
// between drawings.
#include "objects/object3d.h"

#include "core/engine.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "support/display.h"
#include "world/records.h"

#include <gtest/gtest.h>

#include <allegro.h>
#include <alleggl.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

const int width = 320, height = 240;

// A picture whose colour changes with every texel, so that an edge drawn with
// the wrong polygon's texture co-ordinates shows.
Texture *gradient_texture(const char *key, int blue)
{
    Texture *texture = texture_list.find_or_create(key);
    texture->no_frames = 1;
    texture->frames[0] = create_bitmap_ex(32, 16, 16);
    solid_mode();
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            putpixel(texture->frames[0], x, y, makeacol32(40 + x * 13, 40 + y * 13, blue, 255));
    set_translucent_drawing();
    texture->loaded = 1;
    texture->make_gl_textures();
    return texture;
}

// A rippled sheet of columns x rows vertices: triangles, quads and, every
// fifth cell, one pentagon made of a cell and half its neighbour's edge; two
// textures in runs, so the batches change within the mesh.
void build_sheet(Object3D &object, int columns, int rows, Texture *first, Texture *second)
{
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            float x = (c - columns / 2) * 6.0f + 0.37f, y = (r - rows / 2) * 5.0f + 0.21f;
            Vertex3D *v = new Vertex3D;
            v->set(x, y, 7 * std::sin(x * 0.11f) * std::cos(y * 0.13f));
            object.vertices[r * columns + c] = v;
        }
    auto at = [&](int r, int c) { return object.vertices[r * columns + c]; };
    int n = 0;
    for (int r = 0; r + 1 < rows; r++)
        for (int c = 0; c + 1 < columns; c++) {
            Texture *texture = (c / 3 + r) % 2 ? first : second;
            Vertex3D *a = at(r, c), *b = at(r, c + 1), *d = at(r + 1, c), *e = at(r + 1, c + 1);
            auto add = [&](std::initializer_list<Vertex3D *> corners) {
                Polygon3D *p = new Polygon3D;
                int k = 0;
                for (Vertex3D *corner : corners) {
                    p->corners[k] = corner;
                    p->u[k] = 0.1f + 0.8f * (k % 2), p->v[k] = 0.1f + 0.25f * k;
                    k++;
                }
                p->texture = texture;
                p->compute_normal();
                object.polygons[n++] = p;
            };
            if ((r + c) % 3 == 0) {
                add({a, d, e, b});
            } else {
                add({a, d, b});
                add({b, d, e});
            }
        }
    object.calculate_radius();
}

// A cube of side 30: every edge of the silhouette is shared by a culled face.
void build_cube(Object3D &object, Texture *texture)
{
    const float p[8][3] = {{-15, -15, -15}, {15, -15, -15}, {15, 15, -15}, {-15, 15, -15},
                           {-15, -15, 15},  {15, -15, 15},  {15, 15, 15},  {-15, 15, 15}};
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 4, 7, 3}, {1, 2, 6, 5}};
    for (int i = 0; i < 8; i++) {
        object.vertices[i] = new Vertex3D;
        object.vertices[i]->set(p[i][0], p[i][1], p[i][2]);
    }
    for (int f = 0; f < 6; f++) {
        Polygon3D *polygon = new Polygon3D;
        for (int c = 0; c < 4; c++) {
            polygon->corners[c] = object.vertices[faces[f][c]];
            polygon->u[c] = c == 1 || c == 2 ? 0.9f : 0.1f;
            polygon->v[c] = c >= 2 ? 0.9f : 0.1f;
        }
        polygon->texture = texture;
        polygon->compute_normal();
        object.polygons[f] = polygon;
    }
}

struct View {
    const char *name;
    bool perspective;
    float scale;                  // orthographic pixels per unit
    float turn_x, turn_y, turn_z;  // the object's turn, degrees
    float depth;                  // its distance in front of the camera
};

const View views[] = {
    {"front, orthographic", false, 2.5f, 0, 0, 0, 300},
    {"turned, orthographic, past the edges", false, 4, 35, 50, 10, 300},
    {"edge on, orthographic", false, 3, 90, 0, 0, 300},
    {"perspective", true, 0, 20, -30, 0, 140},
    {"perspective, close, partly behind the eye", true, 0, 70, 15, 0, 12},
};

void set_view(const View &view)
{
    if (view.perspective)
        set_perspective(0, 0, width, height);
    else
        set_orthographic(0, 0, width, height, view.scale);
}

Matrix4 placement(const View &view)
{
    Matrix4 m;
    m.set_rotation_xyz(view.turn_x, view.turn_y, view.turn_z);
    m.translate(0, 0, view.depth);
    return m;
}

void clear_screen()
{
    begin_2d();
    clear_to_colour(back_buffer, make_colour(0, 0, 0, 255));
    end_2d();
    clear_frame();
}

// The object drawn as the plain road does: each polygon one primitive with
// its texture bound, in table order.
BITMAP *draw_polygon_by_polygon(Object3D &object, const Matrix4 &at)
{
    clear_screen();
    enable_depth_test();
    Matrix4 mirrored = at;
    mirrored.negate_z();
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(&mirrored.m[0][0]);
    for (int i = 0; i < max_object_polygons && object.polygons[i]; i++) {
        Polygon3D &polygon = *object.polygons[i];
        if (polygon.texture)
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(polygon.texture->gl_name(0)));
        polygon.draw();
    }
    return vektest::read_back_buffer();
}

BITMAP *draw_object(Object3D &object, Matrix4 at)
{
    clear_screen();
    enable_depth_test();
    object.draw(at);
    return vektest::read_back_buffer();
}

// Where the current matrices put each of the object's vertices on the
// screen, in the picture's rows (from the top).
std::vector<std::pair<double, double>> screen_vertices(const Object3D &object, const Matrix4 &at)
{
    Matrix4 mirrored = at;
    mirrored.negate_z();
    GLdouble model_view[16], projection[16];
    for (int i = 0; i < 16; i++)
        model_view[i] = mirrored.m[i / 4][i % 4];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < max_object_vertices && object.vertices[i]; i++) {
        const Vertex3D &v = *object.vertices[i];
        GLdouble x, y, z;
        if (gluProject(v.x, v.y, v.z, model_view, projection, viewport, &x, &y, &z) == GL_TRUE)
            points.push_back({x, height - y});
    }
    return points;
}

// How the two pictures differ. A shared edge is drawn once, in the direction
// of the polygon whose line would stand, and the line rule does not always
// pick the same pixels both ways along a line: where the other direction took
// a step one row or column over, or at a line's ends, that one pixel is not
// drawn. A stray pixel, lit in one picture only otherwise, is a fault: a
// missing or extra edge, a wrong cull. A recoloured one, lit in both, is one
// too (the wrong polygon's colours), unless depth rounding along the two
// directions of one edge decided it.
struct Difference {
    int lit = 0, differing = 0, stray = 0, recoloured = 0;
};

Difference compare(BITMAP *expected, BITMAP *drawn, const std::vector<std::pair<double, double>> &vertices)
{
    auto colour = [](BITMAP *b, int x, int y) { return getpixel(b, x, y) & 0xffffff; };
    Difference d;
    for (int y = 0; y < expected->h; y++)
        for (int x = 0; x < expected->w; x++) {
            int a = colour(expected, x, y), b = colour(drawn, x, y);
            d.lit += a != 0;
            if (a == b)
                continue;
            d.differing++;
            bool at_vertex = false;
            for (const auto &v : vertices)
                at_vertex = at_vertex || (std::fabs(v.first - (x + 0.5)) < 1.5 && std::fabs(v.second - (y + 0.5)) < 1.5);
            bool beside_line = false;
            for (int j = -1; j <= 1; j++)
                for (int i = -1; i <= 1; i++) {
                    int nx = x + i, ny = y + j;
                    if ((i || j) && nx >= 0 && ny >= 0 && nx < drawn->w && ny < drawn->h)
                        beside_line = beside_line || colour(drawn, nx, ny) != 0;
                }
            if (at_vertex)
                continue;
            if (a != 0 && b != 0)
                d.recoloured++;
            else if (!(b == 0 && beside_line))
                d.stray++;
        }
    return d;
}

// The object drawn both ways in the current state; the difference between them.
Difference draw_both_ways(Object3D &object, const Matrix4 &at)
{
    BITMAP *expected = draw_polygon_by_polygon(object, at);
    BITMAP *drawn = draw_object(object, at);
    Difference d = compare(expected, drawn, screen_vertices(object, at));
    destroy_bitmap(expected);
    destroy_bitmap(drawn);
    return d;
}

class WireframeDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        far_plane = 10000;
        frame_time = 0;
        if (!vektest::open_display(vektest::Backend::opengl, width, height))
            GTEST_SKIP() << "no X display for the OpenGL renderer";
        opened = true;
        first = gradient_texture("first", 90);
        second = gradient_texture("second", 220);
    }
    void TearDown() override
    {
        if (!opened)
            return;
        set_fill_mode(1);
        set_culling(1);
        for (Object3D *object : {sheet.get(), cube.get()})
            object->clear();
        texture_list.destroy_all();
    }

    // Every view, culling on and off: the object's picture is the plain road's
    // but for a few single pixels beside the lines; with a depth buffer, a
    // few of an edge's pixels may also show the other polygon's colours.
    void expect_same_pictures(Object3D &object, const std::string &what, bool depth_buffer = false)
    {
        for (const View &view : views)
            for (int culling : {1, 0}) {
                set_view(view);
                set_culling(culling);
                set_fill_mode(0);
                Difference d = draw_both_ways(object, placement(view));
                std::string where = what + ", " + view.name + (culling ? ", culling" : ", no culling");
                if (!culling) {
                    EXPECT_GT(d.lit, 0) << where << ": the view shows the object";
                }
                EXPECT_EQ(d.stray, 0) << where << ": of " << d.lit << " lit pixels";
                if (depth_buffer) {
                    EXPECT_LE(d.recoloured, d.lit / 50) << where << ": of " << d.lit << " lit pixels";
                } else {
                    EXPECT_EQ(d.recoloured, 0) << where << ": of " << d.lit << " lit pixels";
                    EXPECT_LE(d.differing, d.lit / 500 + 2) << where << ": of " << d.lit << " lit pixels";
                }
            }
    }

    bool opened = false;
    Texture *first = nullptr, *second = nullptr;
    std::unique_ptr<Object3D> sheet{new Object3D}, cube{new Object3D};
};

}  // namespace

TEST_F(WireframeDrawing, SameLinesAsOnePolygonAtATime)
{
    build_sheet(*sheet, 14, 10, first, second);
    expect_same_pictures(*sheet, "sheet");
    build_cube(*cube, first);
    expect_same_pictures(*cube, "cube");
}

TEST_F(WireframeDrawing, HiddenPolygonsLeaveTheirSharedEdgesToTheirNeighbours)
{
    build_sheet(*sheet, 10, 8, first, second);
    for (int i = 0; sheet->polygons[i]; i += 4)
        sheet->polygons[i]->hidden = 1;
    expect_same_pictures(*sheet, "sheet with hidden polygons");
}

// With a depth buffer whose test fails equal depths the first of two equal
// lines stands, not the last: the edge goes to the first polygon showing it.
TEST_F(WireframeDrawing, FirstLineStandsWhenEqualDepthsFail)
{
    // The screen again, with a depth buffer this time.
    allegro_gl_set(AGL_Z_DEPTH, 24);
    allegro_gl_set(AGL_REQUIRE, AGL_Z_DEPTH);
    set_display_mode(width, height);
    GLint bits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &bits);
    if (bits == 0)
        GTEST_SKIP() << "no screen with a depth buffer";
    first->make_gl_textures();
    second->make_gl_textures();
    build_sheet(*sheet, 10, 8, first, second);
    for (GLenum function : {GL_LESS, GL_LEQUAL}) {
        glDepthFunc(function);
        expect_same_pictures(*sheet, function == GL_LESS ? "depth test" : "depth test passing equal depths", true);
    }
    glDepthFunc(GL_LESS);
}

// The editor changes polygons between frames: the next drawing follows them,
// whichever polygon changed and however the table's length changed.
TEST_F(WireframeDrawing, FollowsTheMeshWhenItsPolygonsChange)
{
    build_sheet(*sheet, 10, 8, first, second);
    const View &view = views[1];
    set_view(view);
    set_fill_mode(0);
    Matrix4 at = placement(view);
    destroy_bitmap(draw_object(*sheet, at));

    struct Change {
        const char *name;
        void (*apply)(Object3D &);
    };
    const Change changes[] = {
        {"a corner moved to another vertex", [](Object3D &o) { o.polygons[7]->corners[1] = o.vertices[30]; }},
        {"a polygon gained a corner",
         [](Object3D &o) {
             Polygon3D &p = *o.polygons[3];
             p.corners[p.corner_count()] = o.vertices[40];
         }},
        {"the last polygon removed",
         [](Object3D &o) {
             int n = o.polygon_count();
             delete o.polygons[n - 1];
             o.polygons[n - 1] = nullptr;
         }},
        {"a polygon added at the end",
         [](Object3D &o) {
             Polygon3D *p = new Polygon3D;
             p->corners[0] = o.vertices[0], p->corners[1] = o.vertices[55], p->corners[2] = o.vertices[9];
             p->texture = o.polygons[0]->texture;
             p->compute_normal();
             o.polygons[o.polygon_count()] = p;
         }},
        {"the first polygon removed, the last moved into its slot",
         [](Object3D &o) {
             int n = o.polygon_count();
             delete o.polygons[0];
             o.polygons[0] = o.polygons[n - 1];
             o.polygons[n - 1] = nullptr;
         }},
        {"a vertex moved", [](Object3D &o) { o.vertices[22]->set(-10, 12, -20); }},
        {"a polygon hidden", [](Object3D &o) { o.polygons[12]->hidden = 1; }},
    };
    for (const Change &change : changes) {
        change.apply(*sheet);
        for (int culling : {1, 0}) {
            set_culling(culling);
            Difference d = draw_both_ways(*sheet, at);
            EXPECT_EQ(d.stray + d.recoloured, 0) << change.name << (culling ? ", culling" : ", no culling");
        }
    }
}

// Other objects drawn as lines in between keep neither from its own edges.
TEST_F(WireframeDrawing, ObjectsDrawnInTurn)
{
    build_sheet(*sheet, 10, 8, first, second);
    build_cube(*cube, second);
    std::unique_ptr<Object3D> others[5];
    for (auto &other : others) {
        other.reset(new Object3D);
        build_cube(*other, first);
    }
    const View &view = views[3];
    set_view(view);
    set_fill_mode(0);
    for (int round = 0; round < 3; round++)
        for (Object3D *object : {sheet.get(), cube.get(), others[round].get(), others[round + 2].get()}) {
            Difference d = draw_both_ways(*object, placement(view));
            EXPECT_EQ(d.stray + d.recoloured, 0) << "round " << round;
        }
    for (auto &other : others)
        other->clear();
}
