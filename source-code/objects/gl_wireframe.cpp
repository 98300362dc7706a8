// The outline edges of a mesh drawn as lines: which polygons share which
// edge is worked out once per change of the polygons' corners, and each
// drawing only decides culling and which polygon's line of every edge stands.
#include "objects/gl_wireframe.h"

#include "objects/object3d.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// Where a vertex lands before the division by w, and the sides of the view
// it lies surely beyond (a bit each).
struct ClipPoint {
    double x = 0, y = 0, w = 0;
    uint8_t beyond = 0;
};

// The edges of one mesh, kept while its polygons keep their corners: the
// editor moves vertices far more often than it changes polygons. The corner
// table is only compared with the polygons, never followed.
struct MeshEdges {
    const Object3D *object = nullptr;
    unsigned last_use = 0;
    std::vector<const Vertex3D *> corners;  // every polygon's corners, in order
    std::vector<int32_t> first_corner;      // per polygon, and one past the last
    std::vector<int32_t> corner_vertex;     // per corner: its vertex's number
    std::vector<int32_t> corner_edge;       // per corner: the edge from it to the next corner
    std::vector<uint32_t> edge_shown_in;    // per edge: the drawing that last showed it
    std::vector<uint32_t> vertex_placed_in; // per vertex: the drawing that last placed it
    std::vector<ClipPoint> placed;          // per vertex
    uint32_t drawing = 0;
};

// The editor draws one mesh; a few slots keep its edges while other objects
// are drawn as lines in between.
const int mesh_slots = 4;
MeshEdges meshes[mesh_slots];
unsigned use_clock = 0;

void build_edges(const Object3D &object, MeshEdges &mesh)
{
    mesh.corners.clear();
    mesh.first_corner.assign(1, 0);
    for (int p = 0; p < max_object_polygons && object.polygons[p]; p++) {
        const Polygon3D &polygon = *object.polygons[p];
        for (int c = 0, n = polygon.corner_count(); c < n; c++)
            mesh.corners.push_back(polygon.corners[c]);
        mesh.first_corner.push_back(static_cast<int32_t>(mesh.corners.size()));
    }

    std::vector<const Vertex3D *> vertices = mesh.corners;
    std::sort(vertices.begin(), vertices.end());
    vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
    mesh.corner_vertex.resize(mesh.corners.size());
    for (size_t k = 0; k < mesh.corners.size(); k++)
        mesh.corner_vertex[k] = static_cast<int32_t>(
            std::lower_bound(vertices.begin(), vertices.end(), mesh.corners[k]) - vertices.begin());

    // An edge is its two vertices, whichever way a polygon runs along it.
    std::vector<std::pair<uint64_t, int32_t>> keyed;
    keyed.reserve(mesh.corners.size());
    for (size_t p = 0; p + 1 < mesh.first_corner.size(); p++) {
        int32_t first = mesh.first_corner[p], n = mesh.first_corner[p + 1] - first;
        for (int32_t c = 0; c < n; c++) {
            uint64_t a = static_cast<uint32_t>(mesh.corner_vertex[first + c]);
            uint64_t b = static_cast<uint32_t>(mesh.corner_vertex[first + (c + 1) % n]);
            keyed.push_back({std::min(a, b) << 32 | std::max(a, b), first + c});
        }
    }
    std::sort(keyed.begin(), keyed.end());
    mesh.corner_edge.resize(mesh.corners.size());
    int32_t edge = -1;
    for (size_t i = 0; i < keyed.size(); i++) {
        if (i == 0 || keyed[i].first != keyed[i - 1].first)
            edge++;
        mesh.corner_edge[keyed[i].second] = edge;
    }
    mesh.edge_shown_in.assign(static_cast<size_t>(edge + 1), 0);
    mesh.vertex_placed_in.assign(vertices.size(), 0);
    mesh.placed.resize(vertices.size());
    mesh.drawing = 1;
    mesh.object = &object;
}

// Whether polygon p still has the corners its edges were made from.
bool same_corners(const MeshEdges &mesh, int p, const Polygon3D &polygon)
{
    if (static_cast<size_t>(p) + 1 >= mesh.first_corner.size())
        return false;
    int32_t first = mesh.first_corner[p], n = mesh.first_corner[p + 1] - first;
    for (int32_t c = 0; c < n; c++)
        if (polygon.corners[c] != mesh.corners[first + c])
            return false;
    return n == max_polygon_corners || !polygon.corners[n];
}

// OpenGL's cull test of a triangle. The sign of the determinant of its
// homogeneous x, y and w is the sign of its area on the screen for whatever
// part of it lies in front of the eye, so no clipping is needed; a triangle
// of no area is culled, as the renderer does.
struct CullTest {
    bool culling = false;
    bool front_ccw = true;
    GLint cull_face = GL_BACK;

    void read_gl_state()
    {
        culling = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
        GLint front_face = GL_CCW;
        glGetIntegerv(GL_FRONT_FACE, &front_face);
        glGetIntegerv(GL_CULL_FACE_MODE, &cull_face);
        front_ccw = front_face == GL_CCW;
    }
    bool culled(const ClipPoint &a, const ClipPoint &b, const ClipPoint &c) const
    {
        if (!culling)
            return false;
        double det = a.x * (b.y * c.w - c.y * b.w) - a.y * (b.x * c.w - c.x * b.w) + a.w * (b.x * c.y - c.x * b.y);
        if (!(det != 0))
            return true;
        bool front = (det > 0) == front_ccw;
        return cull_face == GL_FRONT_AND_BACK || (cull_face == GL_BACK && !front) || (cull_face == GL_FRONT && front);
    }
};

// The drawing under way.
struct Wireframe {
    MeshEdges *mesh = nullptr;
    bool last_line_wins = true;
    std::vector<uint32_t> shown;  // per polygon: the outline edges it shows
    double mvp[4][4] = {};
    // How far beyond the view's sides a point must lie, in units of w, to be
    // surely beyond: two pixels, well above the renderer's rounding.
    double reach_x = 1, reach_y = 1;
    CullTest cull;
} current;

const ClipPoint &place(int32_t number, const Vertex3D &v)
{
    MeshEdges &mesh = *current.mesh;
    ClipPoint &point = mesh.placed[static_cast<size_t>(number)];
    if (mesh.vertex_placed_in[static_cast<size_t>(number)] == mesh.drawing)
        return point;
    mesh.vertex_placed_in[static_cast<size_t>(number)] = mesh.drawing;
    const double(&m)[4][4] = current.mvp;
    double p[4];
    for (int r = 0; r < 4; r++)
        p[r] = m[r][0] * v.x + m[r][1] * v.y + m[r][2] * v.z + m[r][3];
    point.x = p[0], point.y = p[1], point.w = p[3];
    double slack = 1e-5 * (std::fabs(p[0]) + std::fabs(p[1]) + std::fabs(p[2]) + std::fabs(p[3]));
    double wx = p[3] * current.reach_x, wy = p[3] * current.reach_y;
    point.beyond = static_cast<uint8_t>((p[0] < -wx - slack ? 1 : 0) | (p[0] > wx + slack ? 2 : 0) |
                                        (p[1] < -wy - slack ? 4 : 0) | (p[1] > wy + slack ? 8 : 0) |
                                        (p[2] < -p[3] - slack ? 16 : 0) | (p[2] > p[3] + slack ? 32 : 0));
    return point;
}

// Marks the outline edges that polygon p shows, leaving out those a polygon
// met earlier in the walk draws already; the walk meets first the line that
// is left standing.
void plan_polygon(int p, const Polygon3D &polygon)
{
    MeshEdges &mesh = *current.mesh;
    uint32_t &shown = current.shown[static_cast<size_t>(p)];
    shown = 0;
    int32_t first = mesh.first_corner[p], n = mesh.first_corner[p + 1] - first;
    if (polygon.hidden || n < 3)
        return;
    const int32_t *vertex = &mesh.corner_vertex[static_cast<size_t>(first)];
    const ClipPoint *point[max_polygon_corners];
    for (int32_t c = 0; c < n; c++)
        point[c] = &place(vertex[c], *polygon.corners[c]);
    bool backwards = current.last_line_wins;
    for (int32_t i = 1; i + 1 < n; i++) {
        int32_t k = backwards ? n - 1 - i : i;
        if (current.cull.culled(*point[0], *point[k], *point[k + 1]))
            continue;
        // The outline edges of this triangle, in the order the renderer draws them.
        int32_t edges[3], count = 0;
        if (k == 1)
            edges[count++] = 0;
        edges[count++] = k;
        if (k + 1 == n - 1)
            edges[count++] = n - 1;
        for (int32_t j = 0; j < count; j++) {
            int32_t c = edges[backwards ? count - 1 - j : j];
            if (point[c]->beyond & point[(c + 1) % n]->beyond)
                continue;
            uint32_t &shown_in = mesh.edge_shown_in[static_cast<size_t>(mesh.corner_edge[first + c])];
            if (shown_in == mesh.drawing)
                continue;
            shown_in = mesh.drawing;
            shown |= 1u << c;
        }
    }
}

// Whether of two lines over the same pixels the later one is left standing:
// without a depth buffer, or with a depth test that equal depths pass. With
// a test that they fail, the first one is.
bool last_line_wins()
{
    GLint bits = 0, function = GL_LESS;
    GLboolean writes = GL_TRUE;
    glGetIntegerv(GL_DEPTH_BITS, &bits);
    glGetIntegerv(GL_DEPTH_FUNC, &function);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
    if (!glIsEnabled(GL_DEPTH_TEST) || bits <= 0 || !writes)
        return true;
    return function != GL_LESS && function != GL_GREATER && function != GL_NEVER;
}

// One walk over the polygons in the order that decides; polygons whose
// corners changed since the edges were made have them made again, and the
// walk starts over.
void plan_wireframe(const Object3D &object)
{
    MeshEdges &mesh = *current.mesh;
    for (;;) {
        size_t count = mesh.first_corner.size() - 1;
        bool whole = count == static_cast<size_t>(max_object_polygons) || !object.polygons[count];
        bool same = whole;
        current.shown.assign(count, 0);
        for (size_t i = 0; i < count && same; i++) {
            int p = static_cast<int>(current.last_line_wins ? count - 1 - i : i);
            const Polygon3D *polygon = object.polygons[p];
            same = polygon && same_corners(mesh, p, *polygon);
            if (same)
                plan_polygon(p, *polygon);
        }
        if (same)
            return;
        build_edges(object, mesh);
    }
}

}  // namespace

const uint32_t *plan_wireframe_edges(const Object3D &object, const Matrix4 &model_view)
{
    MeshEdges *slot = &meshes[0];
    for (MeshEdges &mesh : meshes) {
        if (mesh.object == &object) {
            slot = &mesh;
            break;
        }
        if (mesh.last_use < slot->last_use)
            slot = &mesh;
    }
    slot->last_use = ++use_clock;
    if (slot->object != &object)
        build_edges(object, *slot);
    // A new stamp per drawing: no edge shown, no vertex placed yet.
    if (++slot->drawing == 0) {
        std::fill(slot->edge_shown_in.begin(), slot->edge_shown_in.end(), 0);
        std::fill(slot->vertex_placed_in.begin(), slot->vertex_placed_in.end(), 0);
        slot->drawing = 1;
    }
    current.mesh = slot;

    // OpenGL's matrices are column by column; the engine's rows, as loaded,
    // are OpenGL's columns.
    GLfloat projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            double sum = 0;
            for (int k = 0; k < 4; k++)
                sum += static_cast<double>(projection[k * 4 + r]) * model_view.m[c][k];
            current.mvp[r][c] = sum;
        }
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    current.reach_x = 1 + 4.0 / std::max(viewport[2], 1);
    current.reach_y = 1 + 4.0 / std::max(viewport[3], 1);
    current.cull.read_gl_state();
    current.last_line_wins = last_line_wins();
    plan_wireframe(object);
    return current.shown.data();
}
