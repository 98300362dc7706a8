// Drawing of one Object3D at a transform, polygon by polygon: in OpenGL as
// immediate-mode polygons or one display list, in software through the
// library's 3-D routines (transform, clip, project, cull, textured fill).
// Texture animation advances here.
#include "objects/object3d.h"

#include "core/engine.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "objects/gl_wireframe.h"
#include "objects/texture.h"

#include <allegro.h>
#include <alleggl.h>

#include <algorithm>
#include <vector>

namespace {

// The OpenGL texture bound last; -1 forces the next bind.
int bound_gl_texture = -1;

// The library's clipper needs room for about 1.5 times the corners for every
// plane it clips against (six), on top of the 20-corner maximum.
const int clip_capacity = 256;

BITMAP *frame_picture(const Polygon3D &polygon)
{
    Texture *texture = polygon.texture;
    if (!texture)
        return nullptr;
    int frame = polygon.animation_frame;
    if (frame < 0 || frame >= texture->no_frames || !texture->frames[frame])
        frame = 0;
    return texture->frames[frame];
}

void bind_polygon_texture(const Polygon3D &polygon)
{
    if (!polygon.texture)
        return;
    int name = polygon.texture->gl_name(polygon.animation_frame);
    if (name != bound_gl_texture) {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(name));
        bound_gl_texture = name;
    }
}

// The frame timer counts down by the frame time; when it falls below zero the
// frame steps and the overshoot is carried into the next frame's time.
void step_animation(Polygon3D &polygon)
{
    polygon.frame_timer -= frame_time;
    if (polygon.frame_timer >= 0)
        return;
    const Texture *texture = polygon.texture;
    polygon.frame_timer += texture ? texture->frame_delay_length : 0;
    if (polygon.frame_timer < 0)
        polygon.frame_timer = 0;
    polygon.animation_frame++;
    if (!texture || polygon.animation_frame >= texture->no_frames)
        polygon.animation_frame = 0;
}

void set_gl_material(const ColourRGB &ambient_colour, const ColourRGB &diffuse_colour)
{
    const GLfloat ambient[4] = {ambient_colour.red / 255.0f, ambient_colour.green / 255.0f,
                                ambient_colour.blue / 255.0f, 1.0f};
    const GLfloat diffuse[4] = {diffuse_colour.red / 255.0f, diffuse_colour.green / 255.0f,
                                diffuse_colour.blue / 255.0f, 1.0f};
    glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
}

void draw_gl_polygon(const Polygon3D &polygon)
{
    set_gl_material(polygon.ambient, polygon.diffuse);
    glBegin(GL_POLYGON);
    glNormal3f(polygon.normal.x, polygon.normal.y, polygon.normal.z);
    for (int c = 0; c < max_polygon_corners && polygon.corners[c]; c++) {
        // The loaded matrix already turns the engine's z (into the screen) into
        // OpenGL's: a corner goes in as stored, so models are not mirrored.
        glTexCoord2f(polygon.u[c], 1.0f - polygon.v[c]);
        glVertex3f(polygon.corners[c]->x, polygon.corners[c]->y, polygon.corners[c]->z);
    }
    glEnd();
}

// Polygons drawn one primitive each cost OpenGL far more than their corners:
// runs of polygons with one texture and one colour go as one batch. Filled,
// each polygon is a fan of triangles whose inner edges are hidden in line
// mode; drawn as lines, the batch holds the outline edges the wireframe shows,
// as lines between the polygons' corners. The tables only grow.
struct GlBatch {
    std::vector<GLfloat> positions, coordinates, normals;
    std::vector<GLboolean> edges;
    std::vector<GLuint> lines;
    size_t corners = 0, line_ends = 0;
    int texture = -1;
    ColourRGB ambient, diffuse;
    bool open = false;

    // Room for count more corners and as many line ends.
    void make_room(size_t count)
    {
        if (corners + count <= edges.size() && line_ends + count <= lines.size())
            return;
        size_t size = std::max(2 * edges.size(), std::max(corners, line_ends) + count + 4096);
        positions.resize(3 * size);
        coordinates.resize(2 * size);
        normals.resize(3 * size);
        edges.resize(size);
        lines.resize(size);
    }
    GLuint add_corner(const Polygon3D &polygon, int c, GLboolean edge)
    {
        const Vertex3D &v = *polygon.corners[c];
        GLfloat *position = &positions[3 * corners], *coordinate = &coordinates[2 * corners];
        GLfloat *normal = &normals[3 * corners];
        position[0] = v.x, position[1] = v.y, position[2] = v.z;
        coordinate[0] = polygon.u[c], coordinate[1] = 1.0f - polygon.v[c];
        normal[0] = polygon.normal.x, normal[1] = polygon.normal.y, normal[2] = polygon.normal.z;
        edges[corners] = edge;
        return static_cast<GLuint>(corners++);
    }
};

GlBatch gl_batch;

bool same_colour(const ColourRGB &a, const ColourRGB &b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

void flush_gl_batch()
{
    GlBatch &b = gl_batch;
    if (b.corners > 0) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, b.positions.data());
        glTexCoordPointer(2, GL_FLOAT, 0, b.coordinates.data());
        glNormalPointer(GL_FLOAT, 0, b.normals.data());
        if (b.line_ends > 0) {
            glDrawRangeElements(GL_LINES, 0, static_cast<GLuint>(b.corners - 1), static_cast<GLsizei>(b.line_ends),
                                GL_UNSIGNED_INT, b.lines.data());
        } else {
            glEnableClientState(GL_EDGE_FLAG_ARRAY);
            glEdgeFlagPointer(0, b.edges.data());
            glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(b.corners));
            glDisableClientState(GL_EDGE_FLAG_ARRAY);
        }
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    b.corners = b.line_ends = 0;
    b.open = false;
}

// Starts a new batch unless the open one has the polygon's texture and colours.
void open_gl_batch(const Polygon3D &polygon)
{
    GlBatch &b = gl_batch;
    int texture = polygon.texture ? polygon.texture->gl_name(polygon.animation_frame) : -1;
    if (b.open && texture == b.texture && same_colour(polygon.ambient, b.ambient) &&
        same_colour(polygon.diffuse, b.diffuse))
        return;
    flush_gl_batch();
    if (polygon.texture && texture != bound_gl_texture) {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        bound_gl_texture = texture;
    }
    set_gl_material(polygon.ambient, polygon.diffuse);
    b.texture = texture;
    b.ambient = polygon.ambient;
    b.diffuse = polygon.diffuse;
    b.open = true;
}

void batch_gl_polygon(const Polygon3D &polygon)
{
    int n = polygon.corner_count();
    if (n < 3)
        return;
    open_gl_batch(polygon);
    GlBatch &b = gl_batch;
    b.make_room(3 * static_cast<size_t>(n - 2));
    // The edge flag of a corner marks the edge that starts there.
    for (int i = 1; i + 1 < n; i++) {
        b.add_corner(polygon, 0, i == 1 ? GL_TRUE : GL_FALSE);
        b.add_corner(polygon, i, GL_TRUE);
        b.add_corner(polygon, i + 1, i + 1 == n - 1 ? GL_TRUE : GL_FALSE);
    }
}

// The outline edges of the polygon that shown marks (bit c: corner c to the
// next); only the corners they join are given.
void batch_gl_outline(const Polygon3D &polygon, uint32_t shown)
{
    if (!shown)
        return;
    open_gl_batch(polygon);
    GlBatch &b = gl_batch;
    int n = polygon.corner_count();
    b.make_room(2 * static_cast<size_t>(n));
    GLuint number[max_polygon_corners];
    uint32_t given = 0;
    auto corner = [&](int c) {
        if (!(given & (1u << c))) {
            number[c] = b.add_corner(polygon, c, GL_TRUE);
            given |= 1u << c;
        }
        return number[c];
    };
    for (int c = 0; c < n; c++)
        if (shown & (1u << c)) {
            b.lines[b.line_ends++] = corner(c);
            b.lines[b.line_ends++] = corner((c + 1) % n);
        }
}

// Whether both faces are drawn as lines (the views' wireframe mode).
bool gl_line_mode()
{
    GLint modes[2] = {GL_FILL, GL_FILL};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    return modes[0] == GL_LINE && modes[1] == GL_LINE;
}

void draw_software_polygon(Polygon3D &polygon)
{
    const SoftwareRenderState &state = software_render_state;
    if (!back_buffer || !state.model_transform)
        return;
    BITMAP *picture = frame_picture(polygon);
    bool filled = state.fill_mode != 0;
    if (filled && !picture)
        return;

    V3D_f input[max_polygon_corners];
    V3D_f output[clip_capacity], scratch[clip_capacity];
    V3D_f *input_pointers[max_polygon_corners], *output_pointers[clip_capacity], *scratch_pointers[clip_capacity];
    int out_list[clip_capacity];
    int n = 0;
    for (; n < max_polygon_corners && polygon.corners[n]; n++) {
        // A copy of the corner is transformed: vertices are shared by polygons.
        float x = polygon.corners[n]->x, y = polygon.corners[n]->y, z = polygon.corners[n]->z;
        state.model_transform->transform_xyz(x, y, z);
        V3D_f &v = input[n];
        v.x = x, v.y = y, v.z = z, v.c = 0;
        v.u = v.v = 0;
        if (filled) {
            if (polygon.u[n] > 1) polygon.u[n] -= 1;
            else if (polygon.u[n] < 0) polygon.u[n] += 1;
            if (polygon.v[n] > 1) polygon.v[n] -= 1;
            else if (polygon.v[n] < 0) polygon.v[n] += 1;
            v.u = picture->w * polygon.u[n];
            v.v = picture->h * polygon.v[n];
        }
        input_pointers[n] = &input[n];
    }
    if (n < 3)
        return;
    for (int i = 0; i < clip_capacity; i++) {
        output_pointers[i] = &output[i];
        scratch_pointers[i] = &scratch[i];
    }
    int clipped = clip3d_f(POLYTYPE_ATEX, 0.1f, far_plane, n, const_cast<const V3D_f **>(input_pointers),
                           output_pointers, scratch_pointers, out_list);
    if (clipped <= 0)
        return;

    int centre_x = state.viewport_width / 2 + state.viewport_x;
    int centre_y = state.viewport_height / 2 + state.viewport_y;
    for (int i = 0; i < clipped; i++) {
        V3D_f &v = *output_pointers[i];
        float px, py;
        if (state.perspective)
            project_point(px, py, v.x, v.y, v.z, 0, 0);
        else
            px = state.orthographic_scale * v.x, py = -v.y * state.orthographic_scale;
        v.x = px + centre_x;
        v.y = py + centre_y;
    }

    if (!polygon.two_sided && state.culling && filled && clipped >= 3 &&
        polygon_z_normal_f(output_pointers[0], output_pointers[1], output_pointers[2]) < 0)
        return;

    if (!filled) {
        int red = make_colour(255, 0, 0, 255);
        begin_2d();
        for (int i = 0; i < clipped; i++) {
            const V3D_f &a = *output_pointers[i], &b = *output_pointers[(i + 1) % clipped];
            draw_line(back_buffer, static_cast<int>(a.x), static_cast<int>(a.y), static_cast<int>(b.x),
                      static_cast<int>(b.y), red);
        }
        end_2d();
        return;
    }
    int type = POLYTYPE_PTEX_MASK_TRANS | (state.depth_test ? POLYTYPE_ZBUF : 0);
    polygon3d_f(back_buffer, type, picture, clipped, output_pointers);
}

}  // namespace

void Object3D::compile_display_list()
{
    if (display_mode != display_opengl || run_mode == run_mode_editor)
        return;
    for (int i = 0; i < max_object_polygons && polygons[i]; i++)
        if (polygons[i]->texture && polygons[i]->texture->no_frames > 1)
            return;
    bound_gl_texture = -1;
    display_list = static_cast<int32_t>(glGenLists(1));
    display_list_generation = display_generation;
    glNewList(static_cast<GLuint>(display_list), GL_COMPILE);
    for (int i = 0; i < max_object_polygons && polygons[i]; i++) {
        bind_polygon_texture(*polygons[i]);
        polygons[i]->draw();
    }
    glEndList();
    bound_gl_texture = -1;
}

void Object3D::draw(Matrix4 &transform)
{
    Matrix4 mirrored = transform;
    if (display_mode == display_opengl) {
        // A mode switch loses the lists of the old context: make it again.
        if (display_list != -1 && display_list_generation != display_generation) {
            display_list = -1;
            compile_display_list();
        }
        mirrored.negate_z();
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(&mirrored.m[0][0]);
    } else {
        software_render_state.model_transform = &transform;
        if (software_render_state.fill_mode == 1)
            set_alpha_drawing();
    }

    if (display_mode == display_opengl && display_list != -1) {
        glCallList(static_cast<GLuint>(display_list));
    } else if (display_mode == display_opengl) {
        const uint32_t *outlines = gl_line_mode() ? plan_wireframe_edges(*this, mirrored) : nullptr;
        for (int i = 0; i < max_object_polygons && polygons[i]; i++) {
            Polygon3D &polygon = *polygons[i];
            step_animation(polygon);
            if (outlines)
                batch_gl_outline(polygon, outlines[i]);
            else if (!polygon.hidden)
                batch_gl_polygon(polygon);
        }
        flush_gl_batch();
    } else {
        for (int i = 0; i < max_object_polygons && polygons[i]; i++) {
            Polygon3D &polygon = *polygons[i];
            step_animation(polygon);
            if (display_mode == display_opengl)
                bind_polygon_texture(polygon);
            polygon.draw();
        }
    }

    if (display_mode == display_opengl) {
        bound_gl_texture = -1;
    } else {
        software_render_state.model_transform = &transform;
        if (software_render_state.fill_mode == 1)
            set_translucent_drawing();
    }
}

void Polygon3D::draw()
{
    if (hidden)
        return;
    if (display_mode == display_opengl)
        draw_gl_polygon(*this);
    else
        draw_software_polygon(*this);
}
