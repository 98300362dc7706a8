// The outline edges of a mesh drawn as lines: which polygons share which
// edge is worked out once per change of the polygons' corners, and each
// drawing only decides culling and the first polygon to show every edge.
#include "objects/gl_wireframe.h"

#include "objects/object3d.h"

#include <GL/gl.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The edges of one mesh, kept while its polygons keep their corners: the
// editor moves vertices far more often than it changes polygons.
struct MeshEdges {
    const Object3D *object = nullptr;
    unsigned last_use = 0;
    std::vector<const Vertex3D *> corners;   // every polygon's corners, in order
    std::vector<int32_t> first_corner;       // per polygon, and one past the last
    std::vector<const Vertex3D *> vertices;  // each vertex once, in address order
    std::vector<int32_t> corner_vertex;      // per corner: its vertex's number
    std::vector<int32_t> corner_edge;        // per corner: the edge from it to the next corner
    std::vector<uint32_t> shown_in;          // per edge: the drawing that last showed it
    uint32_t drawing = 0;
};

// The editor draws one mesh; a few slots keep the labels and any other
// line-drawn object from throwing its edges away.
const int mesh_slots = 4;
MeshEdges meshes[mesh_slots];
unsigned use_clock = 0;

struct ClipPoint {
    double x, y, w;
};
std::vector<ClipPoint> clip_points;
std::vector<uint32_t> polygon_edges;

bool has_same_corners(const Object3D &object, const MeshEdges &mesh)
{
    if (mesh.object != &object)
        return false;
    size_t polygons = mesh.first_corner.size() - 1;
    const Vertex3D *const *expected = mesh.corners.data();
    for (size_t p = 0; p < polygons; p++) {
        const Polygon3D *polygon = object.polygons[p];
        if (!polygon)
            return false;
        int32_t n = mesh.first_corner[p + 1] - mesh.first_corner[p];
        for (int32_t c = 0; c < n; c++)
            if (polygon->corners[c] != expected[c])
                return false;
        if (n < max_polygon_corners && polygon->corners[n])
            return false;
        expected += n;
    }
    return polygons == static_cast<size_t>(max_object_polygons) || !object.polygons[polygons];
}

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

    mesh.vertices = mesh.corners;
    std::sort(mesh.vertices.begin(), mesh.vertices.end());
    mesh.vertices.erase(std::unique(mesh.vertices.begin(), mesh.vertices.end()), mesh.vertices.end());
    mesh.corner_vertex.resize(mesh.corners.size());
    for (size_t k = 0; k < mesh.corners.size(); k++)
        mesh.corner_vertex[k] = static_cast<int32_t>(
            std::lower_bound(mesh.vertices.begin(), mesh.vertices.end(), mesh.corners[k]) - mesh.vertices.begin());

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
    mesh.shown_in.assign(static_cast<size_t>(edge + 1), 0);
    mesh.drawing = 0;
    mesh.object = &object;
}

MeshEdges &edges_of(const Object3D &object)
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
    if (!has_same_corners(object, *slot))
        build_edges(object, *slot);
    // A new stamp per drawing marks no edge as shown yet.
    if (++slot->drawing == 0) {
        std::fill(slot->shown_in.begin(), slot->shown_in.end(), 0);
        slot->drawing = 1;
    }
    return *slot;
}

// Where each vertex lands before the division by w, from OpenGL's projection
// and the model-view matrix as loaded (the engine's rows are OpenGL's columns).
void place_vertices(const MeshEdges &mesh, const Matrix4 &model_view)
{
    GLfloat projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    double mvp[4][4];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            double sum = 0;
            for (int k = 0; k < 4; k++)
                sum += static_cast<double>(projection[k * 4 + r]) * model_view.m[c][k];
            mvp[r][c] = sum;
        }
    clip_points.resize(mesh.vertices.size());
    for (size_t i = 0; i < mesh.vertices.size(); i++) {
        const Vertex3D &v = *mesh.vertices[i];
        double p[4];
        for (int r : {0, 1, 3})
            p[r] = mvp[r][0] * v.x + mvp[r][1] * v.y + mvp[r][2] * v.z + mvp[r][3];
        clip_points[i] = {p[0], p[1], p[3]};
    }
}

// OpenGL's cull test of a triangle. The sign of the determinant of its
// homogeneous x, y and w is the sign of its area on the screen for whatever
// part of it lies in front of the eye, so no clipping is needed; a triangle
// of no area is culled, as the renderer does.
struct CullTest {
    bool culling = false;
    bool front_ccw = true;
    GLint cull_face = GL_BACK;

    CullTest()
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

}  // namespace

const uint32_t *plan_wireframe_edges(const Object3D &object, const Matrix4 &model_view)
{
    MeshEdges &mesh = edges_of(object);
    place_vertices(mesh, model_view);
    CullTest cull;
    size_t polygons = mesh.first_corner.size() - 1;
    polygon_edges.assign(polygons, 0);
    for (size_t p = 0; p < polygons; p++) {
        int32_t first = mesh.first_corner[p], n = mesh.first_corner[p + 1] - first;
        if (object.polygons[p]->hidden || n < 3)
            continue;
        const int32_t *vertex = &mesh.corner_vertex[first];
        // Polygons are drawn as fans of triangles (0, k, k + 1), each culled on
        // its own; a triangle shows the outline edges it holds, in the order
        // the renderer draws them.
        uint32_t shown = 0;
        for (int32_t k = 1; k + 1 < n; k++) {
            if (cull.culled(clip_points[vertex[0]], clip_points[vertex[k]], clip_points[vertex[k + 1]]))
                continue;
            int32_t edges[3], count = 0;
            if (k == 1)
                edges[count++] = 0;
            edges[count++] = k;
            if (k + 1 == n - 1)
                edges[count++] = n - 1;
            for (int32_t e = 0; e < count; e++) {
                uint32_t &shown_in = mesh.shown_in[static_cast<size_t>(mesh.corner_edge[first + edges[e]])];
                if (shown_in == mesh.drawing)
                    continue;
                shown_in = mesh.drawing;
                shown |= 1u << edges[e];
            }
        }
        polygon_edges[p] = shown;
    }
    return polygon_edges.data();
}
