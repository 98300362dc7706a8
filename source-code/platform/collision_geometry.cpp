// Triangle against triangle by orientation predicates: each triangle is first
// tested against the other's plane, then the two intervals the triangles cut on
// the planes' common line are compared with two more orientation signs, so no
// intersection point is ever computed. Coplanar pairs are decided in the plane.
#include "platform/collision_geometry.h"

#include <cmath>
#include <utility>

typedef CollisionPoint Point;

static inline Point sub(const Point &a, const Point &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
static inline double dot(const Point &a, const Point &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static inline Point cross(const Point &a, const Point &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Positive when d lies on the side of plane (a, b, c) that (b - a) x (c - a) points to.
static inline double orient(const Point &a, const Point &b, const Point &c, const Point &d)
{
    return dot(cross(sub(b, a), sub(c, a)), sub(d, a));
}

// Corners closer to one line than this fraction of the edge lengths make a
// segment: far below float resolution, far above the rounding of the cross product.
static const double flat_sine_squared = 1e-20;

static inline bool is_flat(const Point t[3], const Point &normal)
{
    return dot(normal, normal) <= flat_sine_squared * dot(sub(t[1], t[0]), sub(t[1], t[0])) *
                                      dot(sub(t[2], t[0]), sub(t[2], t[0]));
}

// The segment a flat triangle covers: its longest edge (possibly of length 0).
static void flat_extent(const Point t[3], Point &s0, Point &s1)
{
    double best = -1;
    for (int i = 0; i < 3; i++) {
        Point e = sub(t[(i + 1) % 3], t[i]);
        double length = dot(e, e);
        if (length > best) {
            best = length;
            s0 = t[i];
            s1 = t[(i + 1) % 3];
        }
    }
}

// Plane co-ordinates after dropping one axis.
struct Flat {
    double u, v;
};

static inline Flat drop_axis(const Point &p, int axis)
{
    if (axis == 0)
        return {p.y, p.z};
    if (axis == 1)
        return {p.z, p.x};
    return {p.x, p.y};
}

static inline int dominant_axis(const Point &n)
{
    double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ax >= ay && ax >= az)
        return 0;
    return ay >= az ? 1 : 2;
}

static inline double orient2(const Flat &a, const Flat &b, const Flat &c)
{
    return (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
}

// p is known to be on the line through a and b.
static inline bool within(const Flat &a, const Flat &b, const Flat &p)
{
    return std::fmin(a.u, b.u) <= p.u && p.u <= std::fmax(a.u, b.u) && std::fmin(a.v, b.v) <= p.v &&
           p.v <= std::fmax(a.v, b.v);
}

// Closed segments, either of which may have length 0.
static bool segments_meet2(const Flat &a, const Flat &b, const Flat &c, const Flat &d)
{
    double d1 = orient2(c, d, a), d2 = orient2(c, d, b), d3 = orient2(a, b, c), d4 = orient2(a, b, d);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return true;
    return (d1 == 0 && within(c, d, a)) || (d2 == 0 && within(c, d, b)) || (d3 == 0 && within(a, b, c)) ||
           (d4 == 0 && within(a, b, d));
}

// Closed triangle of non-zero area, either winding.
static bool inside2(const Flat &p, const Flat t[3])
{
    double a = orient2(t[0], t[1], p), b = orient2(t[1], t[2], p), c = orient2(t[2], t[0], p);
    return (a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0);
}

static bool segment_meets_triangle2(const Flat &s0, const Flat &s1, const Flat t[3])
{
    if (inside2(s0, t) || inside2(s1, t))
        return true;
    for (int i = 0; i < 3; i++)
        if (segments_meet2(s0, s1, t[i], t[(i + 1) % 3]))
            return true;
    return false;
}

static bool coplanar_triangles_meet(const Point a[3], const Point b[3], const Point &normal)
{
    int axis = dominant_axis(normal);
    Flat fa[3], fb[3];
    for (int i = 0; i < 3; i++) {
        fa[i] = drop_axis(a[i], axis);
        fb[i] = drop_axis(b[i], axis);
    }
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            if (segments_meet2(fa[i], fa[(i + 1) % 3], fb[j], fb[(j + 1) % 3]))
                return true;
    return inside2(fa[0], fb) || inside2(fb[0], fa);
}

// Segment (possibly a point) against a triangle of non-zero area.
static bool segment_meets_triangle(const Point &s0, const Point &s1, const Point t[3], const Point &normal)
{
    double d0 = dot(normal, sub(s0, t[0])), d1 = dot(normal, sub(s1, t[0]));
    if ((d0 > 0 && d1 > 0) || (d0 < 0 && d1 < 0))
        return false;
    if (d0 == 0 && d1 == 0) {
        int axis = dominant_axis(normal);
        Flat ft[3] = {drop_axis(t[0], axis), drop_axis(t[1], axis), drop_axis(t[2], axis)};
        return segment_meets_triangle2(drop_axis(s0, axis), drop_axis(s1, axis), ft);
    }
    // The segment crosses the plane; its line passes through the triangle when
    // it turns the same way around all three edges.
    double o0 = orient(s0, s1, t[0], t[1]), o1 = orient(s0, s1, t[1], t[2]), o2 = orient(s0, s1, t[2], t[0]);
    return (o0 >= 0 && o1 >= 0 && o2 >= 0) || (o0 <= 0 && o1 <= 0 && o2 <= 0);
}

// Two segments (either possibly a point). Off one plane they cannot meet; in one
// plane (or on one line) they meet exactly when all three axis projections
// meet, since at least one projection keeps that plane or line undistorted.
static bool segments_meet(const Point &a, const Point &b, const Point &c, const Point &d)
{
    if (orient(a, b, c, d) != 0)
        return false;
    for (int axis = 0; axis < 3; axis++)
        if (!segments_meet2(drop_axis(a, axis), drop_axis(b, axis), drop_axis(c, axis), drop_axis(d, axis)))
            return false;
    return true;
}

// Index of the corner alone on its side of the other plane, the others being on
// the other side or on the plane. A corner on the plane is alone only when both
// others are off it, so that the two edges from the lone corner each cross the
// plane at one point.
static inline int lone_corner(const double s[3])
{
    for (int v = 0; v < 2; v++) {
        double su = s[(v + 1) % 3], sw = s[(v + 2) % 3];
        if (s[v] == 0 && (su == 0 || sw == 0))
            continue;
        if ((s[v] >= 0 && su <= 0 && sw <= 0) || (s[v] <= 0 && su >= 0 && sw >= 0))
            return v;
    }
    return 2;
}

bool triangles_meet(const Point a[3], const Point b[3])
{
    Point nb = cross(sub(b[1], b[0]), sub(b[2], b[0]));
    bool flat_b = is_flat(b, nb);
    double da[3] = {0, 0, 0};
    if (!flat_b) {
        for (int i = 0; i < 3; i++)
            da[i] = dot(nb, sub(a[i], b[0]));
        if ((da[0] > 0 && da[1] > 0 && da[2] > 0) || (da[0] < 0 && da[1] < 0 && da[2] < 0))
            return false;
    }
    Point na = cross(sub(a[1], a[0]), sub(a[2], a[0]));
    bool flat_a = is_flat(a, na);
    if (flat_a || flat_b) {
        Point s0, s1, t0, t1;
        if (flat_a && flat_b) {
            flat_extent(a, s0, s1);
            flat_extent(b, t0, t1);
            return segments_meet(s0, s1, t0, t1);
        }
        if (flat_a) {
            flat_extent(a, s0, s1);
            return segment_meets_triangle(s0, s1, b, nb);
        }
        flat_extent(b, t0, t1);
        return segment_meets_triangle(t0, t1, a, na);
    }
    double db[3];
    for (int i = 0; i < 3; i++)
        db[i] = dot(na, sub(b[i], a[0]));
    if ((db[0] > 0 && db[1] > 0 && db[2] > 0) || (db[0] < 0 && db[1] < 0 && db[2] < 0))
        return false;
    if ((da[0] == 0 && da[1] == 0 && da[2] == 0) || (db[0] == 0 && db[1] == 0 && db[2] == 0))
        return coplanar_triangles_meet(a, b, na);

    // Rotate each triangle so that its first corner is the lone one, then turn
    // the other triangle over where needed so that this corner lies on the
    // positive side of the other plane. Each triangle then cuts the common line
    // in an interval bounded on its two edges from that corner, and the
    // intervals overlap exactly when both orientations below are not positive.
    int ia = lone_corner(da), ib = lone_corner(db);
    Point p1 = a[ia], q1 = a[(ia + 1) % 3], r1 = a[(ia + 2) % 3];
    Point p2 = b[ib], q2 = b[(ib + 1) % 3], r2 = b[(ib + 2) % 3];
    if (da[ia] < 0 || da[(ia + 1) % 3] > 0 || da[(ia + 2) % 3] > 0)
        std::swap(q2, r2);
    if (db[ib] < 0 || db[(ib + 1) % 3] > 0 || db[(ib + 2) % 3] > 0)
        std::swap(q1, r1);
    return orient(p1, q1, p2, q2) <= 0 && orient(p1, r1, r2, p2) <= 0;
}

static double point_segment_distance2(const Point &c, const Point &a, const Point &b)
{
    Point ab = sub(b, a), ac = sub(c, a);
    double length = dot(ab, ab), t = dot(ac, ab);
    if (!(length > 0) || t <= 0)
        return dot(ac, ac);
    if (t >= length)
        return dot(sub(c, b), sub(c, b));
    t /= length;
    Point off = {ac.x - t * ab.x, ac.y - t * ab.y, ac.z - t * ab.z};
    return dot(off, off);
}

bool triangle_meets_sphere(const Point t[3], const Point &centre, double radius)
{
    double reach = radius * radius;
    Point n = cross(sub(t[1], t[0]), sub(t[2], t[0]));
    if (!is_flat(t, n)) {
        // Over the face (inside all three edges): the plane distance decides.
        bool over = true;
        for (int i = 0; i < 3 && over; i++)
            over = dot(cross(sub(t[(i + 1) % 3], t[i]), sub(centre, t[i])), n) >= 0;
        if (over) {
            double h = dot(n, sub(centre, t[0]));
            return h * h <= reach * dot(n, n);
        }
    }
    for (int i = 0; i < 3; i++)
        if (point_segment_distance2(centre, t[i], t[(i + 1) % 3]) <= reach)
            return true;
    return false;
}
