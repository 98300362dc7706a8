/*
 * Checks whether triangle models that have been placed by a matrix meet one another or a sphere.
 * Helpers turn triangle lists into finalised models and build the placements; the table tests then
 * compare answers worked by hand. The random tests pass the same triangles and placements both to
 * the model and to a slow reference that tries the pairs one by one, and compare the two answers.
 * A model has to be finalised before it is asked, and it keeps the placement last set on it, so
 * queries on a shared model set that placement first.
 */
#include "platform/collision.h"

#include "core/maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- fixtures

typedef std::unique_ptr<CollisionModel3D> Model;

// One triangle as three corners in a row: corner i is at v[3 * i] to v[3 * i + 2], in x, y, z
// order. Zero area is allowed, and several tests depend on it.
struct Tri {
    float v[9];
};

// Adds the triangles and then finalises, in that order: a model that is not finalised collides
// with nothing, and triangles added later are ignored. The caller owns the result.
Model model_of(const std::vector<Tri> &triangles)
{
    Model m(newCollisionModel3D(false));
    for (const Tri &t : triangles)
        m->addTriangle(t.v[0], t.v[1], t.v[2], t.v[3], t.v[4], t.v[5], t.v[6], t.v[7], t.v[8]);
    m->finalize();
    return m;
}

// An axis-aligned box from lo to hi, two triangles a face.
std::vector<Tri> box_triangles(float x0, float y0, float z0, float x1, float y1, float z1)
{
    // The bits of a corner's index choose its side: bit 0 for x, bit 1 for y, bit 2 for z. Corner
    // 5 is therefore (x1, y0, z1).
    float c[8][3];
    for (int i = 0; i < 8; i++) {
        c[i][0] = (i & 1) ? x1 : x0;
        c[i][1] = (i & 2) ? y1 : y0;
        c[i][2] = (i & 4) ? z1 : z0;
    }
    // Each row walks round one face, so that neighbours in the row share an edge of the box.
    // Listing the corners in plain index order would make the two triangles overlap and leave part
    // of the face open.
    static const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<Tri> out;
    for (const auto &f : faces) {
        // Splits the face along the diagonal from f[0] to f[2]. The first face, 0 2 3 1, becomes
        // the triangles 0 2 3 and 3 1 0.
        const int quads[2][3] = {{f[0], f[1], f[2]}, {f[2], f[3], f[0]}};
        for (const auto &q : quads) {
            Tri t;
            for (int k = 0; k < 3; k++)
                for (int a = 0; a < 3; a++)
                    t.v[3 * k + a] = c[q[k]][a];
            out.push_back(t);
        }
    }
    return out;
}

// Twelve triangles reaching 0.5 from the origin on each axis, so two unturned cubes touch at a
// shift of exactly 1.
Model unit_cube() { return model_of(box_triangles(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f)); }

// A placement in the engine's layout: turned about y (degrees), then moved.
struct Placement {
    // Four rows of four for row vectors: a point becomes x * row 0 + y * row 1 + z * row 2 + row
    // 3, which puts the translation in m[12] to m[14].
    float m[16];
};

Placement placed(float x, float y, float z, float turn_y = 0)
{
    Matrix4 matrix;
    if (turn_y != 0)
        matrix.rotate_y(turn_y);
    // The move has to follow the turn. The other way round, the turn would swing the shift about
    // the y axis and the distances in the test tables would no longer hold.
    matrix.translate(x, y, z);
    Placement p;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            p.m[4 * r + c] = matrix.m[r][c];
    return p;
}

// Any 3x3 linear part (rows are the images of the axes) and a translation.
Placement affine(const double rows[3][3], double x = 0, double y = 0, double z = 0)
{
    const double shift[3] = {x, y, z};
    // The last column stays 0, 0, 0, 1, which keeps the map affine; the loops below fill just the
    // linear part and the shift.
    Placement p = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            p.m[4 * r + c] = (float)rows[r][c];
    for (int c = 0; c < 3; c++)
        p.m[12 + c] = (float)shift[c];
    return p;
}

// Places a by storing pa in it, but hands pb to the call alone. That lets a and b be the same
// model at two placements. Afterwards a still holds pa, which matters to a test that goes on to
// query it.
bool models_meet(CollisionModel3D &a, const Placement &pa, CollisionModel3D &b, const Placement &pb)
{
    a.setTransform(pa.m);
    return a.collision(&b, -1, 0, pb.m);
}

// Either model may ask: the answer must not depend on which.
void expect_meet(CollisionModel3D &a, const Placement &pa, CollisionModel3D &b, const Placement &pb, bool meet,
                 const std::string &what)
{
    EXPECT_EQ(models_meet(a, pa, b, pb), meet) << what;
    EXPECT_EQ(models_meet(b, pb, a, pa), meet) << what << " (other way round)";
}

// ---------------------------------------------------------------- reference
// A slow, separately written exact test, templated so that integer inputs are
// decided without rounding: two triangles meet exactly when an edge of one
// meets the other. Zero-area triangles are the union of their edges.

template <class T>
struct V3 {
    // The reference is run with int64_t for exact answers. In the grid tests world coordinates
    // stay within 6 of zero, and the largest products, in orient2 on scaled corners, stay near
    // 1e11: too big for 32 bits, well within 64.
    T x, y, z;
};
template <class T>
V3<T> operator-(const V3<T> &a, const V3<T> &b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
template <class T>
V3<T> cross(const V3<T> &a, const V3<T> &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
template <class T>
T dot(const V3<T> &a, const V3<T> &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Six times the signed volume of the tetrahedron a b c d. It is zero exactly when the four points
// share a plane.
template <class T>
T orient3(const V3<T> &a, const V3<T> &b, const V3<T> &c, const V3<T> &d)
{
    return dot(cross(b - a, c - a), d - a);
}
// Drops one axis: 0 leaves (y, z), 1 leaves (x, z) and 2 leaves (x, y). Dropping y flips the
// winding compared with the other two, so callers must accept either sign of orientation.
template <class T>
void project(const V3<T> &p, int axis, T &u, T &v)
{
    u = axis == 0 ? p.y : p.x;
    v = axis == 2 ? p.y : p.z;
}
// Twice the signed area of the triangle a b c: positive when it turns from the u axis toward the v
// axis, zero when the points are on one line.
template <class T>
T orient2(T au, T av, T bu, T bv, T cu, T cv)
{
    return (bu - au) * (cv - av) - (bv - av) * (cu - au);
}
// Signs are multiplied in place of the values themselves, so the products can neither overflow nor
// vanish through underflow.
template <class T>
int sgn(T v)
{
    return (v > 0) - (v < 0);
}

// Tells whether two segments meet in the projection that drops the given axis, end points
// included. A segment of no length works too: its own orientations are zero, so the range test
// decides.
template <class T>
bool segs2(const V3<T> &a, const V3<T> &b, const V3<T> &c, const V3<T> &d, int axis)
{
    T au, av, bu, bv, cu, cv, du, dv;
    project(a, axis, au, av);
    project(b, axis, bu, bv);
    project(c, axis, cu, cv);
    project(d, axis, du, dv);
    int s1 = sgn(orient2(au, av, bu, bv, cu, cv)), s2 = sgn(orient2(au, av, bu, bv, du, dv));
    int s3 = sgn(orient2(cu, cv, du, dv, au, av)), s4 = sgn(orient2(cu, cv, du, dv, bu, bv));
    // A proper crossing: each segment has its ends strictly on opposite sides of the other's line.
    if (s1 * s2 < 0 && s3 * s4 < 0)
        return true;
    // Compares with the bounding box alone, which is enough because it is consulted just for a
    // point already known to be on the line through p and q. For (0,0)-(2,0) against (1,0)-(1,1),
    // s1 is 0 and (1,0) is in range, so they touch.
    auto between = [](T pu, T pv, T qu, T qv, T xu, T xv) {
        return std::min(pu, qu) <= xu && xu <= std::max(pu, qu) && std::min(pv, qv) <= xv && xv <= std::max(pv, qv);
    };
    return (s1 == 0 && between(au, av, bu, bv, cu, cv)) || (s2 == 0 && between(au, av, bu, bv, du, dv)) ||
           (s3 == 0 && between(cu, cv, du, dv, au, av)) || (s4 == 0 && between(cu, cv, du, dv, bu, bv));
}

// Sets in one plane meet exactly when every axis projection of them meets.
template <class T>
bool segs3(const V3<T> &a, const V3<T> &b, const V3<T> &c, const V3<T> &d)
{
    // This has to come before the projections: two skew segments can cross in a projection, as
    // seen from above, without meeting in space.
    if (orient3(a, b, c, d) != 0)
        return false;
    return segs2(a, b, c, d, 0) && segs2(a, b, c, d, 1) && segs2(a, b, c, d, 2);
}

// Point in triangle with the border included. All three signs may be non-negative or all
// non-positive, so the winding of the triangle does not matter.
template <class T>
bool inside2(T pu, T pv, const V3<T> t[3], int axis)
{
    T u[3], v[3];
    for (int i = 0; i < 3; i++)
        project(t[i], axis, u[i], v[i]);
    int s0 = sgn(orient2(u[0], v[0], u[1], v[1], pu, pv)), s1 = sgn(orient2(u[1], v[1], u[2], v[2], pu, pv));
    int s2 = sgn(orient2(u[2], v[2], u[0], v[0], pu, pv));
    if (sgn(orient2(u[0], v[0], u[1], v[1], u[2], v[2])) == 0)
        return false;  // flat in this projection: its edges decide
    return (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
}

// Decides one segment against one triangle in four cases: the triangle has no area, both ends are
// on the same side, the segment lies in the plane, or it reaches the plane at a single point.
template <class T>
bool segment_meets(const V3<T> &s0, const V3<T> &s1, const V3<T> t[3])
{
    V3<T> n = cross(t[1] - t[0], t[2] - t[0]);
    // A zero normal means that the corners are on one line or coincide, so there is no plane to
    // measure from and the three edges stand for the triangle.
    if (n.x == 0 && n.y == 0 && n.z == 0)
        return segs3(s0, s1, t[0], t[1]) || segs3(s0, s1, t[1], t[2]) || segs3(s0, s1, t[2], t[0]);
    T d0 = dot(n, s0 - t[0]), d1 = dot(n, s1 - t[0]);
    // Positive just when both ends are strictly on one side. An end lying on the plane gives 0 and
    // goes on to the tests below, so touching counts as meeting.
    if (sgn(d0) * sgn(d1) > 0)
        return false;
    if (d0 == 0 && d1 == 0) {
        for (int axis = 0; axis < 3; axis++) {
            T u, v;
            project(s0, axis, u, v);
            // Testing one end is enough: if s0 is outside and the segment still reaches the
            // triangle, it must cross or touch an edge, which the loop below finds.
            bool meet = inside2(u, v, t, axis);
            for (int i = 0; i < 3 && !meet; i++)
                meet = segs2(s0, s1, t[i], t[(i + 1) % 3], axis);
            if (!meet)
                return false;
        }
        return true;
    }
    // The crossing point, scaled by w = d0 - d1 to stay exact: w p = d0 s1 - d1 s0.
    T w = d0 - d1;
    // w cannot be zero here, as the cases of equal distances have already returned. With d0 = 2
    // and d1 = -1, w is 3 and q is 2 s1 + s0, three times the point two thirds of the way from s0
    // to s1.
    V3<T> q = {d0 * s1.x - d1 * s0.x, d0 * s1.y - d1 * s0.y, d0 * s1.z - d1 * s0.z};
    V3<T> scaled[3];
    for (int i = 0; i < 3; i++)
        scaled[i] = {t[i].x * w, t[i].y * w, t[i].z * w};
    // Drops the axis along which the normal is largest, so the projected triangle keeps an area.
    // For a normal of (0, 0, 1), dropping x would flatten the triangle and inside2 would answer
    // no.
    int axis = std::abs(n.x) >= std::abs(n.y) && std::abs(n.x) >= std::abs(n.z) ? 0 : std::abs(n.y) >= std::abs(n.z) ? 1 : 2;
    T u, v;
    project(q, axis, u, v);
    return inside2(u, v, scaled, axis);
}

// Tries the three edges of each triangle against the other. Both directions are needed: a large
// triangle pierced by a small one may have none of its own edges touching it.
template <class T>
bool reference_meet(const V3<T> a[3], const V3<T> b[3])
{
    for (int i = 0; i < 3; i++)
        if (segment_meets(a[i], a[(i + 1) % 3], b) || segment_meets(b[i], b[(i + 1) % 3], a))
            return true;
    return false;
}

// With an integer T the cast drops any fraction, so the corners must be whole numbers for the
// reference to see the same triangle as the model.
template <class T>
void corners(const Tri &t, V3<T> out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = {(T)t.v[3 * i], (T)t.v[3 * i + 1], (T)t.v[3 * i + 2]};
}

// A triangle placed in world co-ordinates, in double.
void place(const Tri &t, const Placement &p, V3<double> out[3])
{
    // Widens each corner to double before multiplying, with the row vector layout that affine
    // fills in: world component c takes column c of the matrix.
    for (int i = 0; i < 3; i++) {
        double x = t.v[3 * i], y = t.v[3 * i + 1], z = t.v[3 * i + 2];
        double w[3];
        for (int c = 0; c < 3; c++)
            w[c] = x * p.m[c] + y * p.m[4 + c] + z * p.m[8 + c] + p.m[12 + c];
        out[i] = {w[0], w[1], w[2]};
    }
}

// The squared distance from c to the nearest point of the triangle, which may be on an edge or
// inside the face. Leaving it squared lets the caller compare it with the squared radius without a
// root.
double reference_sphere_gap2(const V3<double> t[3], const V3<double> &c)
{
    auto segment = [&](const V3<double> &a, const V3<double> &b) {
        V3<double> ab = b - a;
        // Clamping s keeps the nearest point between the ends. An edge of no length takes s = 0,
        // its own start, so a triangle shrunk to a point still gives a distance and nothing is
        // divided by zero.
        double len = dot(ab, ab), s = len > 0 ? std::min(1.0, std::max(0.0, dot(c - a, ab) / len)) : 0;
        V3<double> p = {a.x + s * ab.x - c.x, a.y + s * ab.y - c.y, a.z + s * ab.z - c.z};
        return dot(p, p);
    };
    double best = std::min({segment(t[0], t[1]), segment(t[1], t[2]), segment(t[2], t[0])});
    // Barycentric co-ordinates of the centre's foot on the plane.
    V3<double> e0 = t[1] - t[0], e1 = t[2] - t[0], d = c - t[0];
    double a00 = dot(e0, e0), a01 = dot(e0, e1), a11 = dot(e1, e1), b0 = dot(d, e0), b1 = dot(d, e1);
    double det = a00 * a11 - a01 * a01;
    // det is a00 * a11 times the squared sine of the angle between the two edges, so the limit is
    // relative and does not depend on size. Below a sine of about 1e-6 the division would be
    // unreliable and the edge distances stand; with no area, 0 > 0 fails as well.
    if (det > 1e-12 * a00 * a11) {
        double u = (a11 * b0 - a01 * b1) / det, v = (a00 * b1 - a01 * b0) / det;
        // The foot is inside the triangle, so the distance to the plane is the distance to the
        // face. Elsewhere the nearest point is on an edge and is already in best.
        if (u >= 0 && v >= 0 && u + v <= 1) {
            V3<double> foot = {t[0].x + u * e0.x + v * e1.x - c.x, t[0].y + u * e0.y + v * e1.y - c.y,
                               t[0].z + u * e0.z + v * e1.z - c.z};
            best = std::min(best, dot(foot, foot));
        }
    }
    return best;
}

}  // namespace

// ---------------------------------------------------------------- cubes

TEST(CollisionModels, CubePairsAtTable)
{
    // Half widths add up to 1, and contact counts as meeting. With one cube turned the limit is
    // 0.5 + 0.7071 = 1.2071, between the 1.15 and 1.25 used here. With both turned 45 degrees, a
    // shift of 1.5 is 1.5 * 0.7071 = 1.06 along each of the cubes' own axes, just over 1.
    struct Case {
        const char *what;
        Placement a, b;
        bool meet;
    } cases[] = {
        {"overlapping by half", placed(0, 0, 0), placed(0.5f, 0, 0), true},
        {"same place", placed(0, 0, 0), placed(0, 0, 0), true},
        {"faces touching", placed(0, 0, 0), placed(1, 0, 0), true},
        {"faces touching along z, both moved", placed(3, 2, -1), placed(3, 2, 0), true},
        {"edges touching", placed(0, 0, 0), placed(1, 1, 0), true},
        {"corners touching", placed(0, 0, 0), placed(1, 1, 1), true},
        {"a thousandth apart", placed(0, 0, 0), placed(1.001f, 0, 0), false},
        {"far apart", placed(0, 0, 0), placed(3, 0, 0), false},
        {"apart on the diagonal", placed(0, 0, 0), placed(1.01f, 1.01f, 1.01f), false},
        // Turned 45 degrees about y, the cube reaches 0.7071 along x.
        {"turned, within its corner reach", placed(0, 0, 0), placed(1.15f, 0, 0, 45), true},
        {"turned, beyond its corner reach", placed(0, 0, 0), placed(1.25f, 0, 0, 45), false},
        {"frame model turned", placed(0, 0, 0, 45), placed(1.15f, 0, 0), true},
        {"both turned alike, then apart", placed(0, 0, 0, 45), placed(1.5f, 0, 0, 45), false},
        {"both turned alike, overlapping", placed(0, 0, 0, 30), placed(0.9f, 0, 0, 30), true},
        {"quarter turn touching", placed(0, 0, 0), placed(1, 0, 0, 90), true},
    };
    Model a = unit_cube(), b = unit_cube();
    for (const Case &c : cases) {
        expect_meet(*a, c.a, *b, c.b, c.meet, c.what);
    }
}

// The other model's placement can come from its own setTransform or from the fourth argument, and
// the argument wins for that call. The same pair is asked with b near and far by each route.
TEST(CollisionModels, OtherPlacementFromItsModelOrFromTheCall)
{
    Model a = unit_cube(), b = unit_cube();
    Placement here = placed(0, 0, 0), near = placed(0.5f, 0, 0), far = placed(5, 0, 0);
    a->setTransform(here.m);
    b->setTransform(far.m);
    EXPECT_FALSE(a->collision(b.get()));
    EXPECT_TRUE(a->collision(b.get(), -1, 0, near.m));
    // The matrix given for one call does not become the other model's placement.
    EXPECT_FALSE(a->collision(b.get(), -1, 0, nullptr));
    // With b itself moved near, the same null call turns true. This shows that null reads b's
    // stored placement and does not simply answer no.
    b->setTransform(near.m);
    EXPECT_TRUE(a->collision(b.get(), -1, 0, nullptr));
    EXPECT_FALSE(a->collision(nullptr));
    // A model against itself at another placement.
    EXPECT_TRUE(a->collision(a.get(), -1, 0, near.m));
    EXPECT_FALSE(a->collision(a.get(), -1, 0, far.m));
}

TEST(CollisionModels, SurfacesMeetNotVolumes)
{
    // A small cube wholly inside a large one touches none of its triangles.
    Model big = model_of(box_triangles(-2, -2, -2, 2, 2, 2)), small = unit_cube();
    EXPECT_FALSE(models_meet(*big, placed(0, 0, 0), *small, placed(0, 0, 0)));
    // Shifted by 1.6 the small cube spans x = 1.1 to 2.1 and so cuts the large cube's face at x =
    // 2.
    EXPECT_TRUE(models_meet(*big, placed(0, 0, 0), *small, placed(1.6f, 0, 0)));
}

TEST(CollisionModels, PlacementsThatAreNotRigid)
{
    Model a = unit_cube(), b = unit_cube();
    const double stretch_x[3][3] = {{3, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const double sheared[3][3] = {{1, 0, 0}, {1, 1, 0}, {0, 0, 1}};  // y axis leans toward x
    // This matrix has no inverse, so a method that brings one model into the other's space by
    // inverting a placement cannot answer these cases.
    const double flattened[3][3] = {{2, 0, 0}, {0, 0, 0}, {0, 0, 2}};  // a square of side 2 in the plane y = shift
    // A mirror reverses the winding of each triangle, which must not change the answer.
    const double mirrored[3][3] = {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The shifts bracket the limit closely. Stretched, the near face is at 1.9 - 1.5 = 0.4 or 2.1
    // - 1.5 = 0.6, against the cube's 0.5; sheared, the corner is at 1.45 - 1 = 0.45 or 1.55 - 1 =
    // 0.55. The flattened squares reach 1 each, so they part at a shift of 2.
    struct Case {
        const char *what;
        Placement a, b;
        bool meet;
    } cases[] = {
        {"stretched three times along x reaches x = 1.5", placed(0, 0, 0), affine(stretch_x, 1.9, 0, 0), true},
        {"stretched, just out of reach", placed(0, 0, 0), affine(stretch_x, 2.1, 0, 0), false},
        {"stretched frame model", affine(stretch_x), placed(1.9f, 0, 0), true},
        // Leaning, the lower left corner lies 1 left of the shift instead of 0.5.
        {"sheared, reaching back", placed(0, 0, 0), affine(sheared, 1.45, 0, 0), true},
        {"sheared, out of reach", placed(0, 0, 0), affine(sheared, 1.55, 0, 0), false},
        {"flattened square through the cube", placed(0, 0, 0), affine(flattened, 0, 0.3, 0), true},
        {"flattened square above the cube", placed(0, 0, 0), affine(flattened, 0, 0.7, 0), false},
        {"both flattened into one plane", affine(flattened), affine(flattened, 1.9, 0, 0), true},
        {"both flattened, side by side", affine(flattened), affine(flattened, 2.1, 0, 0), false},
        {"mirrored", placed(0, 0, 0), affine(mirrored, 0.99, 0, 0), true},
        {"mirrored, apart", placed(0, 0, 0), affine(mirrored, 1.01, 0, 0), false},
    };
    for (const Case &c : cases) {
        expect_meet(*a, c.a, *b, c.b, c.meet, c.what);
    }
}

// ---------------------------------------------------------------- spheres

TEST(CollisionSpheres, OnAndOffTheCube)
{
    // The sphere is solid while the cube is a shell: a ball around the whole cube meets it, one
    // floating inside does not. From (0.6, 0.6, 0) the edge is 0.1414 away, between radii 0.13 and
    // 0.15; from (0.6, 0.6, 0.6) the corner is 0.1732 away, between 0.17 and 0.18. A bounding box
    // test alone would get the short cases wrong.
    struct Case {
        const char *what;
        Placement cube;
        float centre[3];
        float radius;
        bool meet;
    } cases[] = {
        {"resting on the top face", placed(0, 0, 0), {0, 0.75f, 0}, 0.25f, true},
        {"just above the top face", placed(0, 0, 0), {0, 0.7501f, 0}, 0.25f, false},
        {"crossing a face", placed(0, 0, 0), {0.6f, 0.1f, -0.2f}, 0.2f, true},
        {"near an edge, reaching it", placed(0, 0, 0), {0.6f, 0.6f, 0}, 0.15f, true},
        {"near an edge, short of it", placed(0, 0, 0), {0.6f, 0.6f, 0}, 0.13f, false},
        {"near a corner, reaching it", placed(0, 0, 0), {0.6f, 0.6f, 0.6f}, 0.18f, true},
        {"near a corner, short of it", placed(0, 0, 0), {0.6f, 0.6f, 0.6f}, 0.17f, false},
        {"inside, clear of every face", placed(0, 0, 0), {0, 0, 0}, 0.4f, false},
        {"around the whole cube", placed(0, 0, 0), {0, 0, 0}, 5, true},
        {"a point on a face", placed(0, 0, 0), {0.5f, 0.2f, 0.1f}, 0, true},
        {"moved cube", placed(10, 0, 0), {10, 0.75f, 0}, 0.25f, true},
        {"moved cube, sphere where it was", placed(10, 0, 0), {0, 0.75f, 0}, 0.25f, false},
        // Turned 45 degrees, a vertical edge points along x at 0.7071.
        {"turned cube, at its edge", placed(0, 0, 0, 45), {0.8f, 0, 0}, 0.1f, true},
        {"turned cube, off its edge", placed(0, 0, 0, 45), {0.85f, 0, 0}, 0.1f, false},
        {"negative radius", placed(0, 0, 0), {0, 0, 0}, -1, false},
    };
    Model cube = unit_cube();
    for (const Case &c : cases) {
        // The centre is in world co-ordinates, so moving the cube changes the answer while the
        // sphere stays put.
        cube->setTransform(c.cube.m);
        EXPECT_EQ(cube->sphereCollision(c.centre, c.radius), c.meet) << c.what;
    }
    const double stretch_x[3][3] = {{2, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Placement stretched = affine(stretch_x);
    cube->setTransform(stretched.m);
    // The gap to the stretched face is 0.2, between the two radii. The radius must be measured in
    // world space: scaled back by 2 along x, the gap would look like 0.1 and the smaller sphere
    // would wrongly reach it.
    const float outside_face[3] = {1.2f, 0, 0};
    EXPECT_TRUE(cube->sphereCollision(outside_face, 0.25f)) << "stretched cube's face is at x = 1";
    EXPECT_FALSE(cube->sphereCollision(outside_face, 0.15f));
}

// ---------------------------------------------------------------- odd models

TEST(CollisionModels, EmptyModelNeverCollides)
{
    Model empty(newCollisionModel3D(false));
    empty->finalize();
    Model unfinished(newCollisionModel3D(false));
    unfinished->addTriangle(0, 0, 0, 1, 0, 0, 0, 1, 0);  // never finalised: nothing to test
    Model cube = unit_cube();
    Placement here = placed(0, 0, 0);
    const float centre[3] = {0, 0, 0};
    // Each model is tried as the one asking, as the one asked about and against itself, since any
    // of these could stumble on a tree with nothing in it.
    for (CollisionModel3D *m : {empty.get(), unfinished.get()}) {
        m->setTransform(here.m);
        EXPECT_FALSE(m->collision(cube.get(), -1, 0, here.m));
        EXPECT_FALSE(cube->collision(m, -1, 0, here.m));
        EXPECT_FALSE(m->collision(m, -1, 0, here.m));
        // A radius of 1000 covers the unfinished model's one triangle, so the answer is no because
        // finalize was not called and not because of distance.
        EXPECT_FALSE(m->sphereCollision(centre, 1000));
    }
    EXPECT_EQ(empty->triangle_count(), 0);
    // The count includes triangles as they are added, before finalize.
    EXPECT_EQ(unfinished->triangle_count(), 1);
}

// A late triangle must change neither the count nor the answers, and calling finalize a second
// time must not take it in.
TEST(CollisionModels, TrianglesAfterFinalizeAreIgnored)
{
    Model m = unit_cube();
    m->addTriangle(5, 5, 5, 6, 5, 5, 5, 6, 5);
    m->finalize();
    EXPECT_EQ(m->triangle_count(), 12);
    // This point lies on the late triangle itself, so even a radius of 0.01 would hit had it been
    // accepted.
    const float there[3] = {5.2f, 5.2f, 5};
    EXPECT_FALSE(m->sphereCollision(there, 0.01f));
}

TEST(CollisionModels, DegenerateTriangles)
{
    // Needles (three corners on one line) and points, against the cube's top
    // face (y = 0.5) and against each other.
    const std::vector<Tri> cube = box_triangles(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f);
    // Runs from y = 0.4 to 1 and so passes through the top face, while the next one starts at 0.6
    // and clears it by 0.1.
    const std::vector<Tri> needle = {{{0, 0.4f, 0, 0, 1, 0, 0, 0.7f, 0}}};
    const std::vector<Tri> needle_above = {{{0, 0.6f, 0, 0, 1, 0, 0, 0.7f, 0}}};
    const std::vector<Tri> point = {{{0.1f, 0.5f, 0.2f, 0.1f, 0.5f, 0.2f, 0.1f, 0.5f, 0.2f}}};
    const std::vector<Tri> point_above = {{{0.1f, 0.55f, 0.2f, 0.1f, 0.55f, 0.2f, 0.1f, 0.55f, 0.2f}}};
    const std::vector<Tri> along_x = {{{-1, 0.75f, 0, 1, 0.75f, 0, 0.5f, 0.75f, 0}}};
    const std::vector<Tri> along_z = {{{0, 0.75f, -1, 0, 0.75f, 1, 0, 0.75f, 0.5f}}};
    // Passes 0.05 above along_x. The two cross when seen from above, so this is caught just by a
    // test that notices the segments are skew.
    const std::vector<Tri> along_z_above = {{{0, 0.8f, -1, 0, 0.8f, 1, 0, 0.8f, 0}}};
    const std::vector<Tri> on_needle = {{{0.25f, 0.75f, 0, 0.25f, 0.75f, 0, 0.25f, 0.75f, 0}}};
    const std::vector<Tri> beside_needle = {{{0.25f, 0.76f, 0, 0.25f, 0.76f, 0, 0.25f, 0.76f, 0}}};
    // The area is not zero, but squaring a width of 1e-30 gives 0 in float, so a normal computed
    // that way loses its length even though the triangle still has a usable long edge.
    const std::vector<Tri> sliver = {{{-1, 0.5f, 0, 1, 0.5f, 0, 0, 0.5f, 1e-30f}}};  // far below float detail
    Placement here = placed(0, 0, 0);
    struct Case {
        const char *what;
        const std::vector<Tri> *a, *b;
        bool meet;
    } cases[] = {
        {"needle through a face", &needle, &cube, true},
        {"needle above a face", &needle_above, &cube, false},
        {"point on a face", &point, &cube, true},
        {"point above a face", &point_above, &cube, false},
        {"crossing needles", &along_x, &along_z, true},
        {"skew needles", &along_x, &along_z_above, false},
        {"point on a needle", &along_x, &on_needle, true},
        {"point beside a needle", &along_x, &beside_needle, false},
        {"same point", &point, &point, true},
        {"sliver lying on a face", &sliver, &cube, true},
        {"sliver against a needle", &sliver, &needle, true},
    };
    for (const Case &c : cases) {
        // Builds two separate models even when both lists are the same one, as in the case of a
        // point against itself.
        Model a = model_of(*c.a), b = model_of(*c.b);
        expect_meet(*a, here, *b, here, c.meet, c.what);
    }
    Model p = model_of(point);
    // Straight above the point by 0.75 - 0.5 = 0.25, so the first radius just touches and the
    // second falls short.
    const float above_point[3] = {0.1f, 0.75f, 0.2f};
    EXPECT_TRUE(p->sphereCollision(above_point, 0.25f));
    EXPECT_FALSE(p->sphereCollision(above_point, 0.24f));
    Model n = model_of(needle);
    // The nearest point of the needle is (0, 0.8, 0), 0.3 away and between its ends.
    const float beside[3] = {0.3f, 0.8f, 0};
    EXPECT_TRUE(n->sphereCollision(beside, 0.3f));
    EXPECT_FALSE(n->sphereCollision(beside, 0.29f));
}

// A NaN or an infinity in a corner, a placement, a centre or a radius must give no collision,
// without upsetting the finalize that builds the model.
TEST(CollisionModels, NotANumberNeverCollides)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    Model poisoned(newCollisionModel3D(false));
    poisoned->addTriangle(nan, 0, 0, 1, 0, 0, 0, 1, 0);
    poisoned->addTriangle(0, 0, 0, inf, 0, 0, 0, 1, 0);
    poisoned->finalize();
    // The bad triangles still count, though neither may ever be reported as hit.
    EXPECT_EQ(poisoned->triangle_count(), 2);
    Model cube = unit_cube();
    Placement here = placed(0, 0, 0), bad = here;
    // Element 5 scales y, so one bad entry in the linear part spoils the whole placement; far_off
    // below has the fault in its x translation instead.
    bad.m[5] = nan;
    Placement far_off = here;
    far_off.m[12] = inf;
    const float centre[3] = {0, 0, 0}, bad_centre[3] = {nan, 0, 0};
    EXPECT_FALSE(models_meet(*poisoned, here, *cube, here));
    EXPECT_FALSE(models_meet(*cube, here, *cube, bad));
    EXPECT_FALSE(models_meet(*cube, bad, *cube, here));
    EXPECT_FALSE(models_meet(*cube, far_off, *cube, here));
    // The calls above leave the cube at far_off, so it has to be put back before the sphere
    // checks, or they would answer no because of the placement and not the sphere.
    cube->setTransform(here.m);
    EXPECT_FALSE(cube->sphereCollision(bad_centre, 1));
    EXPECT_FALSE(cube->sphereCollision(centre, nan));
    // An infinite radius is treated as bad input and not as a sphere that reaches everything.
    EXPECT_FALSE(cube->sphereCollision(centre, inf));
    cube->setTransform(bad.m);
    EXPECT_FALSE(cube->sphereCollision(centre, 10));
}

TEST(CollisionModels, ExtremeScalesStayDecided)
{
    // Placements near the ends of the float range: a speck at the cube's centre
    // and a shell far around it touch none of its faces; a speck on a face does.
    Model a = unit_cube(), b = unit_cube();
    // Squares of these scales, 1e-60 and 1e60, are outside the range of float, so an intermediate
    // product held in float would become zero or infinite and could tip the answer.
    const double speck[3][3] = {{1e-30, 0, 0}, {0, 1e-30, 0}, {0, 0, 1e-30}};
    const double huge[3][3] = {{1e30, 0, 0}, {0, 1e30, 0}, {0, 0, 1e30}};
    // Gives a sheet 1e30 wide in x, almost flat in y and 1 deep in z, which mixes both extremes in
    // one triangle.
    const double lopsided[3][3] = {{1e30, 0, 0}, {0, 1e-30, 0}, {0, 0, 1}};
    Placement here = placed(0, 0, 0);
    expect_meet(*a, here, *b, affine(speck), false, "speck at the centre");
    expect_meet(*a, here, *b, affine(speck, 0.5, 0, 0), true, "speck on a face");
    expect_meet(*a, here, *b, affine(huge), false, "shell far around");
    expect_meet(*a, here, *b, affine(lopsided), true, "sheet stretched across the cube");
    // The huge cube reaches 5e29 from the origin and the sheet is at y = 2e30, a gap of about
    // 1.5e30.
    expect_meet(*a, affine(huge), *b, affine(lopsided, 0, 2e30, 0), false, "both huge, apart");
}

// ---------------------------------------------------------------- against the reference

// Single triangles on a small integer grid: many share corners, edges and
// planes, or have no area, and every answer is exact.
TEST(CollisionTriangles, AgreeWithExactReferenceOnAGrid)
{
    // The fixed seed makes a run repeatable, but the standard leaves the distributions' algorithms
    // open, so another library may draw other triangles. The totals at the end are therefore
    // bounded and not pinned to a value.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> grid(-2, 2);
    auto triangle = [&]() {
        Tri t;
        for (float &x : t.v)
            x = (float)grid(random);
        return t;
    };
    Placement here = placed(0, 0, 0);
    int meeting = 0, total = 20000;
    for (int n = 0; n < total; n++) {
        Tri ta = triangle(), tb = triangle();
        // Puts corner 1 of tb on corner 0 of ta, so these pairs always meet, often at that single
        // point, where rounding is most likely to lose the contact.
        if (n % 4 == 1) {  // share a corner
            for (int k = 0; k < 3; k++)
                tb.v[3 + k] = ta.v[k];
        } else if (n % 4 == 2) {  // lie in the plane z = 0
            // Elements 2, 5 and 8 are the z values, so both triangles become coplanar, which plane
            // distances alone cannot decide.
            ta.v[2] = ta.v[5] = ta.v[8] = tb.v[2] = tb.v[5] = tb.v[8] = 0;
        }
        V3<int64_t> ra[3], rb[3];
        corners(ta, ra);
        corners(tb, rb);
        bool expected = reference_meet(ra, rb);
        meeting += expected;
        Model a = model_of({ta}), b = model_of({tb});
        // Stops at the first mismatch and prints both triangles in full, so the case can be
        // repeated by hand. Just one order of asking is tried here, unlike expect_meet.
        ASSERT_EQ(models_meet(*a, here, *b, here), expected)
            << "case " << n << ": " << ta.v[0] << "," << ta.v[1] << "," << ta.v[2] << " " << ta.v[3] << ","
            << ta.v[4] << "," << ta.v[5] << " " << ta.v[6] << "," << ta.v[7] << "," << ta.v[8] << " against "
            << tb.v[0] << "," << tb.v[1] << "," << tb.v[2] << " " << tb.v[3] << "," << tb.v[4] << "," << tb.v[5]
            << " " << tb.v[6] << "," << tb.v[7] << "," << tb.v[8];
    }
    // Both answers must be common for the comparison to mean anything.
    EXPECT_GT(meeting, total / 5);
    // Together the limits demand more than 4000 and fewer than 16000 meetings out of 20000.
    EXPECT_LT(meeting, total * 4 / 5);
}

namespace {

// Scatters centres within spread of the origin on each axis and puts each corner within size of
// its centre. The ratio of the two sets how often soups hit one another.
std::vector<Tri> soup(std::mt19937 &random, int count, float spread, float size)
{
    std::uniform_real_distribution<float> where(-spread, spread), offset(-size, size);
    std::vector<Tri> out;
    for (int n = 0; n < count; n++) {
        Tri t;
        // The braces fix the order of the draws as x, y, z; as function arguments they could be
        // drawn in any order.
        float c[3] = {where(random), where(random), where(random)};
        for (int i = 0; i < 9; i++)
            t.v[i] = c[i % 3] + offset(random);
        out.push_back(t);
    }
    return out;
}

// Gives a random rotation and a shift of up to reach on each axis. Unless rigid is set, the linear
// part is then disturbed so that it stretches and shears.
Placement random_placement(std::mt19937 &random, float reach, bool rigid)
{
    std::uniform_real_distribution<double> unit(-1, 1);
    // A random rotation from a random unit quaternion.
    double q[4], length = 0;
    // Redraws until the point falls inside the unit ball, since keeping the corners of the cube
    // would favour some rotations. Points very near zero are refused too, because dividing by
    // their length would magnify rounding.
    do {
        length = 0;
        for (double &x : q) {
            x = unit(random);
            length += x * x;
        }
    } while (length > 1 || length < 1e-3);
    for (double &x : q)
        x /= std::sqrt(length);
    double w = q[0], x = q[1], y = q[2], z = q[3];
    // Each row is where an axis goes, the transpose of the form for column vectors. A quarter turn
    // about z has w = z = 0.7071, so row 0 becomes (0, 1, 0): x goes to y.
    double rows[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                         {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                         {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
    // Moves each of the nine entries by up to 0.4, enough to make the axes unequal in length and
    // no longer square to each other.
    if (!rigid)
        for (auto &row : rows)
            for (double &e : row)
                e += 0.4 * unit(random);
    double shift[3] = {reach * unit(random), reach * unit(random), reach * unit(random)};
    return affine(rows, shift[0], shift[1], shift[2]);
}

bool brute_force(const std::vector<Tri> &a, const Placement &pa, const std::vector<Tri> &b, const Placement &pb)
{
    // The triangles of b are placed once and kept, since they are needed again for each triangle
    // of a.
    std::vector<std::array<V3<double>, 3>> wb(b.size());
    for (size_t j = 0; j < b.size(); j++)
        place(b[j], pb, wb[j].data());
    for (const Tri &ta : a) {
        V3<double> wa[3];
        place(ta, pa, wa);
        for (const auto &tb : wb)
            if (reference_meet(wa, tb.data()))
                return true;
    }
    return false;
}

// Uses the same matrix as the model but no tree. The radius is widened before it is squared, and
// an exact touch counts as a hit.
bool brute_force_sphere(const std::vector<Tri> &triangles, const Placement &p, const float centre[3], float radius)
{
    V3<double> c = {centre[0], centre[1], centre[2]};
    for (const Tri &t : triangles) {
        V3<double> w[3];
        place(t, p, w);
        if (reference_sphere_gap2(w, c) <= (double)radius * radius)
            return true;
    }
    return false;
}

}  // namespace

TEST(CollisionTrees, AgreeWithBruteForceOnRandomSoups)
{
    std::mt19937 random(777);
    int hits = 0, rounds = 120;
    for (int round = 0; round < rounds; round++) {
        // Sparse soups of small triangles, so that answers near the boundary of
        // hitting are common; every fourth placement stretches or shears.
        std::vector<Tri> ta = soup(random, 150, 2, 0.25f), tb = soup(random, 150, 2, 0.25f);
        Model a = model_of(ta), b = model_of(tb);
        // Rounds 3, 7, 11 and so on are not rigid, for both models at once.
        bool rigid = round % 4 != 3;
        Placement pa = random_placement(random, 1, rigid), pb = random_placement(random, 3, rigid);
        bool expected = brute_force(ta, pa, tb, pb);
        hits += expected;
        expect_meet(*a, pa, *b, pb, expected, std::string("round ") + std::to_string(round));
    }
    // Needs more than 24 and fewer than 96 hits in 120 rounds, so that a model which always gave
    // the same answer could not pass unnoticed because of lopsided data.
    EXPECT_GT(hits, rounds / 5);
    EXPECT_LT(hits, rounds * 4 / 5);
}

// Grid soups under exact placements (quarter turns, mirrors, whole-unit moves):
// touching and coplanar pairs abound and the reference decides them exactly.
TEST(CollisionTrees, AgreeWithBruteForceOnGridSoups)
{
    std::mt19937 random(4242);
    std::uniform_int_distribution<int> grid(-3, 3), axis(0, 2), flip(0, 1), move(-2, 2);
    int hits = 0, rounds = 150;
    for (int round = 0; round < rounds; round++) {
        auto grid_soup = [&](int count) {
            std::vector<Tri> out;
            for (int n = 0; n < count; n++) {
                Tri t;
                int c[3] = {grid(random), grid(random), grid(random)};
                // Corners are within one unit of a centre on the grid, so many triangles share
                // points or have no area. The cast must come before the subtraction, because
                // random() is unsigned and 0 - 1 would wrap round.
                for (int i = 0; i < 9; i++)
                    t.v[i] = (float)(c[i % 3] + (int)(random() % 3) - 1);
                out.push_back(t);
            }
            return out;
        };
        auto exact_placement = [&]() {
            // Picks a random order of the axes. The three indices add up to 3, which gives the
            // last one: first = 2 with a flip of 1 makes second = 4 % 3 = 1 and third = 0.
            int first = axis(random), second = (first + 1 + flip(random)) % 3, third = 3 - first - second;
            double rows[3][3] = {};
            // One entry of 1 or -1 in each row maps whole numbers to whole numbers, and the signs
            // bring in mirrors as well as quarter turns.
            rows[0][first] = flip(random) ? 1 : -1;
            rows[1][second] = flip(random) ? 1 : -1;
            rows[2][third] = flip(random) ? 1 : -1;
            double shift[3] = {(double)move(random), (double)move(random), (double)move(random)};
            return affine(rows, shift[0], shift[1], shift[2]);
        };
        std::vector<Tri> ta = grid_soup(6), tb = grid_soup(6);
        Placement pa = exact_placement(), pb = exact_placement();
        // Integer world corners: decide exactly.
        bool expected = false;
        for (const Tri &x : ta)
            for (const Tri &y : tb) {
                V3<double> wx[3], wy[3];
                place(x, pa, wx);
                place(y, pb, wy);
                V3<int64_t> ix[3], iy[3];
                for (int i = 0; i < 3; i++) {
                    // The placed corners are whole numbers that double holds exactly, so the cast
                    // loses nothing and the int64_t reference decides without rounding.
                    ix[i] = {(int64_t)wx[i].x, (int64_t)wx[i].y, (int64_t)wx[i].z};
                    iy[i] = {(int64_t)wy[i].x, (int64_t)wy[i].y, (int64_t)wy[i].z};
                }
                // Once one pair meets, the short circuit spares the remaining reference tests.
                expected = expected || reference_meet(ix, iy);
            }
        hits += expected;
        Model a = model_of(ta), b = model_of(tb);
        expect_meet(*a, pa, *b, pb, expected, std::string("round ") + std::to_string(round));
    }
    EXPECT_GT(hits, rounds / 5);
    EXPECT_LT(hits, rounds * 4 / 5);
}

// One model of 500 triangles serves all 400 rounds under changing placements, so this also checks
// that a finished tree gives correct answers after each new setTransform.
TEST(CollisionTrees, SpheresAgreeWithBruteForce)
{
    std::mt19937 random(99);
    std::uniform_real_distribution<float> where(-4, 4), size(0.05f, 1.5f);
    int hits = 0, rounds = 400;
    std::vector<Tri> triangles = soup(random, 500, 3, 0.3f);
    Model m = model_of(triangles);
    for (int round = 0; round < rounds; round++) {
        // Every third placement is not rigid; there a sphere in world space is no longer a sphere
        // in the model's own space.
        Placement p = random_placement(random, 1, round % 3 != 2);
        float centre[3] = {where(random), where(random), where(random)}, radius = size(random);
        bool expected = brute_force_sphere(triangles, p, centre, radius);
        hits += expected;
        m->setTransform(p.m);
        EXPECT_EQ(m->sphereCollision(centre, radius), expected) << "round " << round;
    }
    EXPECT_GT(hits, rounds / 5);
    EXPECT_LT(hits, rounds * 4 / 5);
}

// A model of tens of thousands of triangles has its tree built in parts side by
// side: a wavy sheet of small triangles, tested against small soups and spheres
// in every part of it, with answers near the boundary common.
TEST(CollisionTrees, LargeModelsAgreeWithBruteForce)
{
    std::vector<Tri> sheet;
    const int columns = 120, rows = 100;  // 23,562 triangles
    // A wave no higher than 0.4 either way. Neighbouring cells call it with the same column and
    // row, so their shared corners are identical and the sheet has no cracks.
    auto height = [](int c, int r) { return 0.4f * std::sin(c * 0.3f) * std::cos(r * 0.25f); };
    for (int r = 0; r + 1 < rows; r++)
        for (int c = 0; c + 1 < columns; c++) {
            float x0 = c * 0.1f, x1 = (c + 1) * 0.1f, z0 = r * 0.1f, z1 = (r + 1) * 0.1f;
            // Both triangles of a cell run along the diagonal from (c, r) to (c + 1, r + 1). There
            // are 119 * 99 cells with two triangles each.
            Tri a = {{x0, height(c, r), z0, x1, height(c + 1, r), z0, x1, height(c + 1, r + 1), z1}};
            Tri b = {{x1, height(c + 1, r + 1), z1, x0, height(c, r + 1), z1, x0, height(c, r), z0}};
            sheet.push_back(a);
            sheet.push_back(b);
        }
    Model big = model_of(sheet);
    ASSERT_EQ(big->triangle_count(), (int)sheet.size());

    std::mt19937 random(2024);
    // across and along cover the sheet's full extent, while up goes 0.2 beyond the wave's height
    // so that clear misses occur as well as hits.
    std::uniform_real_distribution<float> across(0, 11.9f), along(0, 9.9f), up(-0.6f, 0.6f), size(0.02f, 0.3f);
    int hits = 0, rounds = 24;
    for (int round = 0; round < rounds; round++) {
        std::vector<Tri> small = soup(random, 12, 0.2f, 0.05f);
        Model b = model_of(small);
        // Turns the small soup by 15 degrees more each round, from 0 to 345. The brute force gets
        // this same pb, so both sides judge one and the same placement.
        Placement pa = placed(0, 0, 0), pb = placed(across(random), up(random), along(random), (float)(round * 15));
        bool expected = brute_force(sheet, pa, small, pb);
        hits += expected;
        expect_meet(*big, pa, *b, pb, expected, std::string("round ") + std::to_string(round));
    }
    // In whole numbers 24 / 5 is 4 and 24 * 4 / 5 is 19, so between 5 and 18 rounds must hit.
    EXPECT_GT(hits, rounds / 5);
    EXPECT_LT(hits, rounds * 4 / 5);

    hits = 0, rounds = 200;
    Placement p = placed(0, 0, 0);
    // Sphere queries take no matrix, so the sheet must hold its placement before the loop starts.
    big->setTransform(p.m);
    for (int round = 0; round < rounds; round++) {
        float centre[3] = {across(random), up(random), along(random)}, radius = size(random);
        bool expected = brute_force_sphere(sheet, p, centre, radius);
        hits += expected;
        EXPECT_EQ(big->sphereCollision(centre, radius), expected) << "sphere " << round;
    }
    // The counters now belong to the spheres: more than 40 and fewer than 160 of the 200 must hit.
    EXPECT_GT(hits, rounds / 5);
    EXPECT_LT(hits, rounds * 4 / 5);
}
