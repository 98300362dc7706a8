// The collision kit's models: a bounding-box tree over the triangles, built once
// at finalize in the model's own co-ordinates. Placements never touch the tree: a
// test between two models works in the frame of one of them, carrying the other's
// boxes and triangles across by the relative transform, so moving a model every
// frame costs a copy of its matrix.
#include "platform/collision.h"

#include "platform/collision_geometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// Up to this many triangles share a leaf.
static const int leaf_triangles = 2;
// Pairs waiting in a tree-against-tree descent: the trees are split at the median
// (depth at most 32 each), and every step down adds at most one waiting pair.
static const int pair_stack_size = 128;
// A leaf's first triangle index has 29 bits; triangles beyond 2^28 are left out.
static const int most_triangles = 1 << 28;

// An oriented box: centre + s0 half[0] axes[0] + s1 half[1] axes[1] + s2 half[2]
// axes[2] for every s in [-1, 1]. Fitted to its triangles' spread, a box over a
// curved patch of surface is as thin as the patch, which is what keeps
// near-misses from descending to the triangles. One node fills one cache line.
struct alignas(64) CollisionNode {
    float axes[3][3];  // unit rows, in model co-ordinates
    float centre[3];
    float half[3];
    // An inner node has its first child right after itself and its second at
    // link; a leaf has link = -1 - (first triangle x 4 + triangle count).
    int32_t link;

    bool leaf() const { return link < 0; }
    int first() const { return (-1 - link) >> 2; }
    int count() const { return (-1 - link) & 3; }
};
static_assert(leaf_triangles <= 3, "a leaf's count has two bits");

struct CollisionTriangle {
    float v[9];
};

struct CollisionTree {
    std::vector<float> pending;  // nine floats a triangle until finalize
    int added = 0;
    bool finalized = false;
    std::vector<CollisionNode> nodes;
    std::vector<CollisionTriangle> triangles;  // in leaf order
    double reach = 0;  // radius of the ball around the root box, about its centre
    float placement[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// ---------------------------------------------------------------- building

// Eigenvectors of a symmetric 3x3 matrix by Jacobi rotations; the rows of
// vectors come out orthonormal.
static void eigenvectors3(double a[3][3], double vectors[3][3])
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            vectors[r][c] = r == c;
    for (int sweep = 0; sweep < 12; sweep++) {
        double off = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
        double diagonal = std::fabs(a[0][0]) + std::fabs(a[1][1]) + std::fabs(a[2][2]);
        if (!(off > 1e-15 * diagonal))
            return;
        for (int p = 0; p < 2; p++)
            for (int q = p + 1; q < 3; q++) {
                if (a[p][q] == 0)
                    continue;
                double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < 3; k++) {
                    double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; k++) {
                    double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 3; k++) {
                    double vp = vectors[p][k], vq = vectors[q][k];
                    vectors[p][k] = c * vp - s * vq;
                    vectors[q][k] = s * vp + c * vq;
                }
            }
    }
}

namespace {
struct TreeBuilder {
    const std::vector<CollisionTriangle> &source;
    std::vector<float> centre;  // three floats a triangle
    std::vector<int> order;
    std::vector<CollisionNode> &nodes;

    void fit(int begin, int end, CollisionNode &node) const;
    double box_volume(int begin, int end, const float axes[3][3], CollisionNode &node) const;
    int build(int begin, int end);
};
}  // namespace

// Fits a box with the given axes around the triangles; returns its volume.
// The box is widened by 1/65536 of its size and distance from the origin, far
// more than the float rounding of its axes and of the float box tests, so
// that no rounding can cut off a touching triangle.
double TreeBuilder::box_volume(int begin, int end, const float axes[3][3], CollisionNode &node) const
{
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (int i = begin; i < end; i++) {
        const float *v = source[order[i]].v;
        for (int corner = 0; corner < 3; corner++)
            for (int k = 0; k < 3; k++) {
                double along = (double)v[3 * corner] * axes[k][0] + (double)v[3 * corner + 1] * axes[k][1] +
                               (double)v[3 * corner + 2] * axes[k][2];
                lo[k] = std::min(lo[k], along);
                hi[k] = std::max(hi[k], along);
            }
    }
    double middle[3], big = 0;
    for (int k = 0; k < 3; k++)
        middle[k] = 0.5 * (lo[k] + hi[k]);
    for (int c = 0; c < 3; c++) {
        double x = middle[0] * axes[0][c] + middle[1] * axes[1][c] + middle[2] * axes[2][c];
        node.centre[c] = (float)std::max(-(double)FLT_MAX, std::min((double)FLT_MAX, x));
        big = std::max(big, std::fabs((double)node.centre[c]));
    }
    double half[3], volume = 1;
    for (int k = 0; k < 3; k++) {
        // Measured from the stored (rounded) centre.
        double c = (double)node.centre[0] * axes[k][0] + (double)node.centre[1] * axes[k][1] +
                   (double)node.centre[2] * axes[k][2];
        half[k] = std::max(hi[k] - c, c - lo[k]);
        big = std::max(big, half[k]);
    }
    double pad = big * (1.0 / 65536) + 1e-30;
    for (int k = 0; k < 3; k++) {
        node.half[k] = (float)std::min((double)FLT_MAX, half[k] + pad);
        volume *= node.half[k];
    }
    return volume;
}

void TreeBuilder::fit(int begin, int end, CollisionNode &node) const
{
    // Axes along the corners' spread (principal axes of their covariance),
    // unless the model's own axes give a smaller box.
    double mean[3] = {0, 0, 0}, cov[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    int corners = 3 * (end - begin);
    for (int i = begin; i < end; i++) {
        const float *v = source[order[i]].v;
        for (int k = 0; k < 9; k++)
            mean[k % 3] += v[k];
    }
    for (double &m : mean)
        m /= corners;
    for (int i = begin; i < end; i++) {
        const float *v = source[order[i]].v;
        for (int corner = 0; corner < 3; corner++) {
            double d[3] = {v[3 * corner] - mean[0], v[3 * corner + 1] - mean[1], v[3 * corner + 2] - mean[2]};
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++)
                    cov[r][c] += d[r] * d[c];
        }
    }
    double vectors[3][3];
    eigenvectors3(cov, vectors);
    float spread_axes[3][3];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            spread_axes[r][c] = (float)vectors[r][c];
    static const float model_axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    CollisionNode aligned;
    double spread_volume = box_volume(begin, end, spread_axes, node);
    if (box_volume(begin, end, model_axes, aligned) < spread_volume) {
        node = aligned;
        std::memcpy(node.axes, model_axes, sizeof node.axes);
    } else {
        std::memcpy(node.axes, spread_axes, sizeof node.axes);
    }
}

int TreeBuilder::build(int begin, int end)
{
    int index = (int)nodes.size();
    nodes.push_back(CollisionNode());
    CollisionNode node;
    fit(begin, end, node);
    if (end - begin <= leaf_triangles) {
        node.link = -1 - (begin * 4 + (end - begin));
        nodes[index] = node;
        return index;
    }
    // Split at the median along the box's longest side.
    int axis = 0;
    for (int k = 1; k < 3; k++)
        if (node.half[k] > node.half[axis])
            axis = k;
    float direction[3] = {node.axes[axis][0], node.axes[axis][1], node.axes[axis][2]};
    int middle = begin + (end - begin) / 2;
    const float *c = centre.data();
    auto along = [c, direction](int t) {
        return c[3 * t] * direction[0] + c[3 * t + 1] * direction[1] + c[3 * t + 2] * direction[2];
    };
    std::nth_element(order.begin() + begin, order.begin() + middle, order.begin() + end,
                     [&along](int x, int y) { return along(x) < along(y); });
    build(begin, middle);
    node.link = build(middle, end);
    nodes[index] = node;
    return index;
}

static bool finite_triangle(const float *v)
{
    for (int i = 0; i < 9; i++)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

static void build_tree(CollisionTree &tree)
{
    std::vector<CollisionTriangle> source;
    source.reserve(tree.pending.size() / 9);
    for (size_t i = 0; i + 9 <= tree.pending.size(); i += 9) {
        // A corner that is not a number places the triangle nowhere: it is kept
        // out of the tree and so never collides.
        if (!finite_triangle(&tree.pending[i]))
            continue;
        CollisionTriangle t;
        std::memcpy(t.v, &tree.pending[i], sizeof t.v);
        source.push_back(t);
    }
    std::vector<float>().swap(tree.pending);
    if (source.empty())
        return;

    std::vector<CollisionNode> nodes;
    nodes.reserve(2 * source.size() / leaf_triangles + 1);
    TreeBuilder builder{source, std::vector<float>(3 * source.size()), std::vector<int>(source.size()), nodes};
    for (size_t i = 0; i < source.size(); i++) {
        builder.order[i] = (int)i;
        for (int k = 0; k < 3; k++)
            builder.centre[3 * i + k] = (source[i].v[k] + source[i].v[3 + k] + source[i].v[6 + k]) / 3;
    }
    builder.build(0, (int)source.size());

    tree.triangles.resize(source.size());
    for (size_t i = 0; i < source.size(); i++)
        tree.triangles[i] = source[builder.order[i]];
    tree.nodes.swap(nodes);
    const float *h = tree.nodes[0].half;
    tree.reach = std::sqrt((double)h[0] * h[0] + (double)h[1] * h[1] + (double)h[2] * h[2]);
}

// ---------------------------------------------------------------- placements

// An affine map in the row-vector convention: p' = p x linear + shift.
struct Affine {
    double linear[3][3];
    double shift[3];
};

static inline bool finite_placement(const float *m)
{
    // The fourth column of a placement is not used: placements are affine.
    // x - x is 0 exactly for finite x; the twelve tests are independent.
    bool finite = true;
    #pragma GCC unroll 4
    for (int r = 0; r < 4; r++)
        finite &= (m[4 * r] - m[4 * r] == 0) & (m[4 * r + 1] - m[4 * r + 1] == 0) & (m[4 * r + 2] - m[4 * r + 2] == 0);
    return finite;
}

static inline Affine affine_of(const float *m)
{
    Affine a;
    #pragma GCC unroll 3
    for (int r = 0; r < 3; r++)
        #pragma GCC unroll 3
        for (int c = 0; c < 3; c++)
            a.linear[r][c] = m[4 * r + c];
    #pragma GCC unroll 3
    for (int c = 0; c < 3; c++)
        a.shift[c] = m[12 + c];
    return a;
}

static inline double frobenius2(const double m[3][3])
{
    double sum = 0;
    #pragma GCC unroll 3
    for (int r = 0; r < 3; r++)
        #pragma GCC unroll 3
        for (int c = 0; c < 3; c++)
            sum += m[r][c] * m[r][c];
    return sum;
}

// The adjugate: m x out = det(m) x identity, defined for singular m too.
static inline double adjugate3(const double m[3][3], double out[3][3])
{
    out[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    out[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    out[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    out[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    out[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    out[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    out[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    out[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    out[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    return m[0][0] * out[0][0] + m[0][1] * out[1][0] + m[0][2] * out[2][0];
}

// Inverts a 3x3 matrix; false when it is singular or too badly conditioned
// (condition above 1e8) for its inverse to carry boxes and triangles faithfully.
static inline bool invert3(const double m[3][3], double out[3][3])
{
    double det = adjugate3(m, out);
    if (!(det != 0) || !std::isfinite(det))
        return false;
    double scale = 1 / det;
    #pragma GCC unroll 3
    for (int r = 0; r < 3; r++)
        #pragma GCC unroll 3
        for (int k = 0; k < 3; k++)
            out[r][k] *= scale;
    double condition2 = frobenius2(m) * frobenius2(out);
    return std::isfinite(condition2) && condition2 < 1e16;
}

static inline void multiply3(const double a[3][3], const double b[3][3], double out[3][3])
{
    #pragma GCC unroll 3
    for (int r = 0; r < 3; r++)
        #pragma GCC unroll 3
        for (int c = 0; c < 3; c++)
            out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
}

// The dot products of a matrix's rows with one another (m x transposed m).
struct Gram {
    double xx, yy, zz, xy, xz, yz;
};

static inline Gram gram_of(const double m[3][3])
{
    Gram g;
    g.xx = m[0][0] * m[0][0] + m[0][1] * m[0][1] + m[0][2] * m[0][2];
    g.yy = m[1][0] * m[1][0] + m[1][1] * m[1][1] + m[1][2] * m[1][2];
    g.zz = m[2][0] * m[2][0] + m[2][1] * m[2][1] + m[2][2] * m[2][2];
    g.xy = m[0][0] * m[1][0] + m[0][1] * m[1][1] + m[0][2] * m[1][2];
    g.xz = m[0][0] * m[2][0] + m[0][1] * m[2][1] + m[0][2] * m[2][2];
    g.yz = m[1][0] * m[2][0] + m[1][1] * m[2][1] + m[1][2] * m[2][2];
    return g;
}

// What a descent needs about the map that carries one model's co-ordinates into
// the frame of the test.
struct Carry {
    Affine map;
    // The linear part is a rotation (or a mirrored one) to float precision: a
    // carried box stays a box, its axes still the normals of its faces.
    bool rigid;
    double stretch;  // how much the map enlarges boxes, roughly, for choosing which box to split
    float linear[3][3], shift[3];  // the map in float, for the box tests
};

static inline void prepare_carry(Carry &carry, double stretch)
{
    const double(*l)[3] = carry.map.linear;
    Gram g = gram_of(l);
    carry.stretch = stretch;
    double worst = std::max(std::max(std::fabs(g.xx - 1), std::fabs(g.yy - 1)), std::fabs(g.zz - 1));
    worst = std::max(worst, std::max(std::max(std::fabs(g.xy), std::fabs(g.xz)), std::fabs(g.yz)));
    carry.rigid = worst <= 2e-6;
    #pragma GCC unroll 3
    for (int r = 0; r < 3; r++) {
        #pragma GCC unroll 3
        for (int c = 0; c < 3; c++)
            carry.linear[r][c] = (float)l[r][c];
        carry.shift[r] = (float)carry.map.shift[r];
    }
}

static inline CollisionPoint carry_point(const Affine &a, const float *v)
{
    double x = v[0], y = v[1], z = v[2];
    return {x * a.linear[0][0] + y * a.linear[1][0] + z * a.linear[2][0] + a.shift[0],
            x * a.linear[0][1] + y * a.linear[1][1] + z * a.linear[2][1] + a.shift[1],
            x * a.linear[0][2] + y * a.linear[1][2] + z * a.linear[2][2] + a.shift[2]};
}

static inline void carry_triangle(const Affine &a, const CollisionTriangle &t, CollisionPoint out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = carry_point(a, t.v + 3 * i);
}

static inline void plain_triangle(const CollisionTriangle &t, CollisionPoint out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = {t.v[3 * i], t.v[3 * i + 1], t.v[3 * i + 2]};
}

// A box's centre and axes carried across (the axes keep their lengths' scale).
static inline void carry_box(const Affine &a, const CollisionNode &n, double centre[3], double axes[3][3])
{
    CollisionPoint c = carry_point(a, n.centre);
    centre[0] = c.x;
    centre[1] = c.y;
    centre[2] = c.z;
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++)
            axes[i][k] = n.axes[i][0] * a.linear[0][k] + n.axes[i][1] * a.linear[1][k] + n.axes[i][2] * a.linear[2][k];
}

// Half-sizes of the axis-aligned box around a carried box.
static inline void carried_reach(const CollisionNode &n, const double axes[3][3], double reach[3])
{
    for (int k = 0; k < 3; k++)
        reach[k] = n.half[0] * std::fabs(axes[0][k]) + n.half[1] * std::fabs(axes[1][k]) +
                   n.half[2] * std::fabs(axes[2][k]);
}

static inline float largest_half(const CollisionNode &n) { return std::max({n.half[0], n.half[1], n.half[2]}); }

// ---------------------------------------------------------------- model against model

// Widens the carried axes' components a little in the tests, against the float
// rounding of the axes and of a rotation that is orthonormal only to float
// precision.
static const float axis_slack = 1e-5f;

// Box a (of the model whose frame the test runs in) against box b, carried by
// c, along the six face normals. In float: the boxes' padding is far wider than
// the rounding. The short loops are unrolled on request: at -O2 the compiler
// leaves them rolled, at nearly twice the cost.
static inline bool boxes_apart(const CollisionNode &a, const CollisionNode &b, const Carry &c)
{
    const float(*l)[3] = c.linear;
    float bu[3][3], bc[3];
    #pragma GCC unroll 3
    for (int k = 0; k < 3; k++) {
        bc[k] = b.centre[0] * l[0][k] + b.centre[1] * l[1][k] + b.centre[2] * l[2][k] + c.shift[k];
        #pragma GCC unroll 3
        for (int i = 0; i < 3; i++)
            bu[i][k] = b.axes[i][0] * l[0][k] + b.axes[i][1] * l[1][k] + b.axes[i][2] * l[2][k];
    }
    // Everything in a's own axes: D is b's centre, column i of m is b's axis i.
    float d[3] = {bc[0] - a.centre[0], bc[1] - a.centre[1], bc[2] - a.centre[2]}, D[3], m[3][3], am[3][3];
    #pragma GCC unroll 3
    for (int k = 0; k < 3; k++) {
        D[k] = d[0] * a.axes[k][0] + d[1] * a.axes[k][1] + d[2] * a.axes[k][2];
        #pragma GCC unroll 3
        for (int i = 0; i < 3; i++) {
            m[k][i] = a.axes[k][0] * bu[i][0] + a.axes[k][1] * bu[i][1] + a.axes[k][2] * bu[i][2];
            am[k][i] = std::fabs(m[k][i]) + axis_slack;
        }
    }
    const float *ha = a.half, *hb = b.half;
    // a's faces.
    #pragma GCC unroll 3
    for (int k = 0; k < 3; k++)
        if (std::fabs(D[k]) > ha[k] + hb[0] * am[k][0] + hb[1] * am[k][1] + hb[2] * am[k][2])
            return true;
    if (!c.rigid) {
        // b's image is a parallelepiped: its face normals are the cross products
        // of its other two axes.
        float det = m[0][0] * (m[1][1] * m[2][2] - m[2][1] * m[1][2]) - m[0][1] * (m[1][0] * m[2][2] - m[2][0] * m[1][2]) +
                    m[0][2] * (m[1][0] * m[2][1] - m[2][0] * m[1][1]);
        #pragma GCC unroll 3
        for (int i = 0; i < 3; i++) {
            int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
            float n[3] = {m[1][i1] * m[2][i2] - m[2][i1] * m[1][i2], m[2][i1] * m[0][i2] - m[0][i1] * m[2][i2],
                          m[0][i1] * m[1][i2] - m[1][i1] * m[0][i2]};
            float along = D[0] * n[0] + D[1] * n[1] + D[2] * n[2];
            float reach = hb[i] * std::fabs(det) + ha[0] * std::fabs(n[0]) + ha[1] * std::fabs(n[1]) +
                          ha[2] * std::fabs(n[2]);
            if (std::fabs(along) > reach * (1 + axis_slack))
                return true;
        }
        return false;
    }
    // b's faces. (The nine edge-against-edge directions would reject a few more
    // pairs, but cost more than the descents they save.)
    #pragma GCC unroll 3
    for (int i = 0; i < 3; i++)
        if (std::fabs(D[0] * m[0][i] + D[1] * m[1][i] + D[2] * m[2][i]) >
            hb[i] + ha[0] * am[0][i] + ha[1] * am[1][i] + ha[2] * am[2][i])
            return true;
    return false;
}

// Both models carried into world co-ordinates (their placements flatten them):
// the axis-aligned boxes around both carried boxes.
static inline bool world_boxes_apart(const CollisionNode &a, const CollisionNode &b, const Carry &ca,
                                     const Carry &cb)
{
    double ac[3], au[3][3], ar[3], bc[3], bu[3][3], br[3];
    carry_box(ca.map, a, ac, au);
    carry_box(cb.map, b, bc, bu);
    carried_reach(a, au, ar);
    carried_reach(b, bu, br);
    for (int k = 0; k < 3; k++)
        if (std::fabs(bc[k] - ac[k]) > (ar[k] + br[k]) * (1 + axis_slack))
            return true;
    return false;
}

template <bool both_placed>
static bool leaves_meet(const CollisionTree &ta, const CollisionNode &a, const CollisionTree &tb,
                        const CollisionNode &b, const Carry &ca, const Carry &cb)
{
    CollisionPoint pa[leaf_triangles][3];
    int na = a.count(), fa = a.first(), nb = b.count(), fb = b.first();
    for (int i = 0; i < na; i++) {
        if (both_placed)
            carry_triangle(ca.map, ta.triangles[fa + i], pa[i]);
        else
            plain_triangle(ta.triangles[fa + i], pa[i]);
    }
    for (int j = 0; j < nb; j++) {
        CollisionPoint pb[3];
        carry_triangle(cb.map, tb.triangles[fb + j], pb);
        for (int i = 0; i < na; i++)
            if (triangles_meet(pa[i], pb))
                return true;
    }
    return false;
}

template <bool both_placed>
static bool trees_meet(const CollisionTree &ta, const CollisionTree &tb, const Carry &ca, const Carry &cb)
{
    struct NodePair {
        int32_t a, b;
    };
    NodePair stack[pair_stack_size];
    int top = 0;
    stack[top++] = {0, 0};
    double scale_a = both_placed ? ca.stretch : 1.0;
    while (top > 0) {
        NodePair pair = stack[--top];
        const CollisionNode &a = ta.nodes[pair.a];
        const CollisionNode &b = tb.nodes[pair.b];
        if (both_placed ? world_boxes_apart(a, b, ca, cb) : boxes_apart(a, b, cb))
            continue;
        if (a.leaf() && b.leaf()) {
            if (leaves_meet<both_placed>(ta, a, tb, b, ca, cb))
                return true;
            continue;
        }
        // Split the larger box, so that the pair's boxes shrink evenly.
        bool split_a = b.leaf() || (!a.leaf() && largest_half(a) * scale_a >= largest_half(b) * cb.stretch);
        if (split_a) {
            stack[top++] = {a.link, pair.b};
            stack[top++] = {pair.a + 1, pair.b};
        } else {
            stack[top++] = {pair.a, b.link};
            stack[top++] = {pair.a, pair.b + 1};
        }
    }
    return false;
}

// No length grows under m by more than this: the square root of a bound on the
// largest eigenvalue of m x transposed m (its largest row sum, by Gershgorin).
static inline double largest_stretch(const double m[3][3])
{
    Gram g = gram_of(m);
    double xy = std::fabs(g.xy), xz = std::fabs(g.xz), yz = std::fabs(g.yz);
    return std::sqrt(std::max(std::max(g.xx + xy + xz, xy + g.yy + yz), xz + yz + g.zz));
}

// The balls around the two placed root boxes: most pairs of models in a scene
// are far apart, and this settles them before any matrix is inverted.
static inline bool balls_apart(const CollisionTree &ta, const Affine &pa, double sa, const CollisionTree &tb,
                               const Affine &pb, double sb)
{
    CollisionPoint ca = carry_point(pa, ta.nodes[0].centre), cb = carry_point(pb, tb.nodes[0].centre);
    double dx = ca.x - cb.x, dy = ca.y - cb.y, dz = ca.z - cb.z, reach = (ta.reach * sa + tb.reach * sb) * (1 + 1e-5);
    return dx * dx + dy * dy + dz * dz > reach * reach;
}

bool CollisionModel3D::collision(CollisionModel3D *other, int, int, const float *other_transform)
{
    if (!other || tree->triangles.empty() || other->tree->triangles.empty())
        return false;
    const float *ma = tree->placement;
    const float *mb = other_transform ? other_transform : other->tree->placement;
    if (!finite_placement(ma) || !finite_placement(mb))
        return false;
    Affine pa = affine_of(ma), pb = affine_of(mb);
    double sa = largest_stretch(pa.linear), sb = largest_stretch(pb.linear);
    if (balls_apart(*tree, pa, sa, *other->tree, pb, sb))
        return false;

    // Test in the frame of a model whose placement can be inverted (the
    // first's when it can); the other model is carried into it by its
    // placement followed by the inverse of the frame model's.
    double ia[3][3], ib[3][3];
    bool can_a = invert3(pa.linear, ia), can_b = !can_a && invert3(pb.linear, ib);
    if (can_a || can_b) {
        const CollisionTree &frame = can_a ? *tree : *other->tree;
        const CollisionTree &moved = can_a ? *other->tree : *tree;
        const Affine &pf = can_a ? pa : pb, &pm = can_a ? pb : pa;
        const double(*inverse)[3] = can_a ? ia : ib;
        Carry carry;
        multiply3(pm.linear, inverse, carry.map.linear);
        double offset[3] = {pm.shift[0] - pf.shift[0], pm.shift[1] - pf.shift[1], pm.shift[2] - pf.shift[2]};
        for (int c = 0; c < 3; c++)
            carry.map.shift[c] = offset[0] * inverse[0][c] + offset[1] * inverse[1][c] + offset[2] * inverse[2][c];
        prepare_carry(carry, can_a ? sb / sa : sa / sb);
        return trees_meet<false>(frame, moved, carry, carry);
    }
    // Both placements flatten their models: test in world co-ordinates.
    Carry ca, cb;
    ca.map = pa;
    cb.map = pb;
    prepare_carry(ca, sa);
    prepare_carry(cb, sb);
    return trees_meet<true>(*tree, *other->tree, ca, cb);
}

// ---------------------------------------------------------------- model against sphere

bool CollisionModel3D::sphereCollision(const float centre[3], float radius)
{
    if (tree->triangles.empty() || !centre || !std::isfinite(radius) || radius < 0)
        return false;
    if (!std::isfinite(centre[0]) || !std::isfinite(centre[1]) || !std::isfinite(centre[2]))
        return false;
    if (!finite_placement(tree->placement))
        return false;
    Affine world = affine_of(tree->placement);
    CollisionPoint c = {centre[0], centre[1], centre[2]};
    double s[3] = {c.x, c.y, c.z}, r = radius;

    int32_t stack[pair_stack_size];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const CollisionNode &node = tree->nodes[stack[--top]];
        double wc[3], wu[3][3], wr[3];
        carry_box(world, node, wc, wu);
        carried_reach(node, wu, wr);
        double gap = 0;
        for (int k = 0; k < 3; k++) {
            double outside = std::fabs(s[k] - wc[k]) - wr[k] * (1 + axis_slack);
            if (outside > 0)
                gap += outside * outside;
        }
        if (gap > r * r)
            continue;
        if (node.leaf()) {
            for (int i = 0; i < node.count(); i++) {
                CollisionPoint t[3];
                carry_triangle(world, tree->triangles[node.first() + i], t);
                if (triangle_meets_sphere(t, c, r))
                    return true;
            }
            continue;
        }
        stack[top++] = node.link;
        stack[top++] = (int32_t)(&node - tree->nodes.data()) + 1;
    }
    return false;
}

// ---------------------------------------------------------------- the model

CollisionModel3D::CollisionModel3D() : tree(new CollisionTree) {}

CollisionModel3D::~CollisionModel3D() { delete tree; }

void CollisionModel3D::addTriangle(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3,
                                   float z3)
{
    if (tree->finalized || tree->added >= most_triangles)
        return;
    const float v[9] = {x1, y1, z1, x2, y2, z2, x3, y3, z3};
    tree->pending.insert(tree->pending.end(), v, v + 9);
    tree->added++;
}

void CollisionModel3D::finalize()
{
    if (tree->finalized)
        return;
    tree->finalized = true;
    build_tree(*tree);
}

void CollisionModel3D::setTransform(const float matrix[16])
{
    if (matrix)
        std::memcpy(tree->placement, matrix, sizeof tree->placement);
}

int CollisionModel3D::triangle_count() const { return tree->added; }

CollisionModel3D *newCollisionModel3D(bool) { return new CollisionModel3D; }
