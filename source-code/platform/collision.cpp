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

struct CollisionNode {
    float lo[3], hi[3];
    // A leaf holds count triangles from first on; an inner node (count 0) has its
    // first child right after itself and its second child at first.
    int32_t first;
    int32_t count;
};

struct CollisionTriangle {
    float v[9];
};

struct CollisionTree {
    std::vector<float> pending;  // nine floats a triangle until finalize
    int added = 0;
    bool finalized = false;
    std::vector<CollisionNode> nodes;
    std::vector<CollisionTriangle> triangles;  // in leaf order
    float placement[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// ---------------------------------------------------------------- building

namespace {
struct TreeBuilder {
    const std::vector<CollisionTriangle> &source;
    std::vector<float> centre;  // three floats a triangle
    std::vector<int> order;
    std::vector<CollisionNode> &nodes;

    int build(int begin, int end);
};
}  // namespace

// Widens a box by a millionth of its largest co-ordinate, so that the rounding
// of carrying it into another frame can never cut off a touching triangle.
static void pad_box(CollisionNode &node)
{
    float big = 0;
    for (int k = 0; k < 3; k++)
        big = std::max(big, std::max(std::fabs(node.lo[k]), std::fabs(node.hi[k])));
    float pad = big * (1.0f / 1048576) + 1e-30f;
    for (int k = 0; k < 3; k++) {
        node.lo[k] = std::max(node.lo[k] - pad, -FLT_MAX);
        node.hi[k] = std::min(node.hi[k] + pad, FLT_MAX);
    }
}

int TreeBuilder::build(int begin, int end)
{
    int index = (int)nodes.size();
    nodes.push_back(CollisionNode());
    CollisionNode node;
    float clo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, chi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int k = 0; k < 3; k++) {
        node.lo[k] = FLT_MAX;
        node.hi[k] = -FLT_MAX;
    }
    for (int i = begin; i < end; i++) {
        const float *v = source[order[i]].v;
        for (int k = 0; k < 3; k++) {
            node.lo[k] = std::min({node.lo[k], v[k], v[3 + k], v[6 + k]});
            node.hi[k] = std::max({node.hi[k], v[k], v[3 + k], v[6 + k]});
            float c = centre[3 * order[i] + k];
            clo[k] = std::min(clo[k], c);
            chi[k] = std::max(chi[k], c);
        }
    }
    pad_box(node);
    if (end - begin <= leaf_triangles) {
        node.first = begin;
        node.count = end - begin;
        nodes[index] = node;
        return index;
    }
    // Split at the median along the longest spread of the triangle centres.
    int axis = 0;
    for (int k = 1; k < 3; k++)
        if (chi[k] - clo[k] > chi[axis] - clo[axis])
            axis = k;
    int middle = begin + (end - begin) / 2;
    const float *c = centre.data();
    std::nth_element(order.begin() + begin, order.begin() + middle, order.begin() + end,
                     [c, axis](int x, int y) { return c[3 * x + axis] < c[3 * y + axis]; });
    build(begin, middle);
    node.first = build(middle, end);
    node.count = 0;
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
}

// ---------------------------------------------------------------- placements

// An affine map in the row-vector convention: p' = p x linear + shift.
struct Affine {
    double linear[3][3];
    double shift[3];
};

static bool finite_placement(const float *m)
{
    // The fourth column of a placement is not used: placements are affine.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 3; c++)
            if (!std::isfinite(m[4 * r + c]))
                return false;
    return true;
}

static Affine affine_of(const float *m)
{
    Affine a;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            a.linear[r][c] = m[4 * r + c];
    for (int c = 0; c < 3; c++)
        a.shift[c] = m[12 + c];
    return a;
}

static double frobenius(const double m[3][3])
{
    double sum = 0;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            sum += m[r][c] * m[r][c];
    return std::sqrt(sum);
}

// The adjugate: m x out = det(m) x identity, defined for singular m too.
static double adjugate3(const double m[3][3], double out[3][3])
{
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++) {
            int r1 = (r + 1) % 3, r2 = (r + 2) % 3, k1 = (k + 1) % 3, k2 = (k + 2) % 3;
            out[k][r] = m[r1][k1] * m[r2][k2] - m[r1][k2] * m[r2][k1];
        }
    return m[0][0] * out[0][0] + m[0][1] * out[1][0] + m[0][2] * out[2][0];
}

// Inverts a 3x3 matrix; false when it is singular or too badly conditioned for
// its inverse to carry boxes and triangles faithfully.
static bool invert3(const double m[3][3], double out[3][3])
{
    double det = adjugate3(m, out);
    if (!(det != 0) || !std::isfinite(det))
        return false;
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++)
            out[r][k] /= det;
    double condition = frobenius(m) * frobenius(out);
    return std::isfinite(condition) && condition < 1e8;
}

static void multiply3(const double a[3][3], const double b[3][3], double out[3][3])
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
}

// What a descent needs about the map that carries one model's co-ordinates into
// the frame of the test.
struct Carry {
    Affine map;
    double spread[3][3];  // |linear|: box half-sizes across the map
    // Fast descents only: the adjugate of linear (its columns are the normals of
    // the faces of a carried box) and |det linear|.
    double back[3][3];
    double back_spread[3][3];
    double back_det;
    double stretch;  // largest row length of linear, for choosing which box to split
};

static void prepare_carry(Carry &carry)
{
    carry.stretch = 0;
    for (int r = 0; r < 3; r++) {
        double row = 0;
        for (int c = 0; c < 3; c++) {
            carry.spread[r][c] = std::fabs(carry.map.linear[r][c]);
            row += carry.map.linear[r][c] * carry.map.linear[r][c];
        }
        carry.stretch = std::max(carry.stretch, std::sqrt(row));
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

static inline void box_of(const CollisionNode &n, double centre[3], double half[3])
{
    for (int k = 0; k < 3; k++) {
        centre[k] = 0.5 * ((double)n.lo[k] + n.hi[k]);
        half[k] = 0.5 * ((double)n.hi[k] - n.lo[k]);
    }
}

// A box carried across: its centre and the half-sizes of the box around its image.
static inline void carry_box(const Carry &c, const double centre[3], const double half[3], double out_centre[3],
                             double out_half[3])
{
    for (int k = 0; k < 3; k++) {
        out_centre[k] = centre[0] * c.map.linear[0][k] + centre[1] * c.map.linear[1][k] +
                        centre[2] * c.map.linear[2][k] + c.map.shift[k];
        out_half[k] = half[0] * c.spread[0][k] + half[1] * c.spread[1][k] + half[2] * c.spread[2][k];
    }
}

static inline float largest_side(const CollisionNode &n)
{
    return std::max({n.hi[0] - n.lo[0], n.hi[1] - n.lo[1], n.hi[2] - n.lo[2]});
}

// ---------------------------------------------------------------- model against model

// Box a (in the test frame) against box b (carried by cb). The box around b's
// image is tested along the frame's axes, and both boxes along the normals of
// the faces of b's image (a flattened image has fewer): six separating
// directions. With both models placed (world descents) only the
// frame's axes are used.
template <bool both_placed>
static inline bool boxes_apart(const CollisionNode &a, const CollisionNode &b, const Carry &ca, const Carry &cb)
{
    double ac[3], ah[3], bc[3], bh[3], bwc[3], bwh[3];
    box_of(a, ac, ah);
    box_of(b, bc, bh);
    if (both_placed) {
        double awc[3], awh[3];
        carry_box(ca, ac, ah, awc, awh);
        carry_box(cb, bc, bh, bwc, bwh);
        for (int k = 0; k < 3; k++)
            if (std::fabs(bwc[k] - awc[k]) > awh[k] + bwh[k])
                return true;
        return false;
    }
    carry_box(cb, bc, bh, bwc, bwh);
    double d[3];
    for (int k = 0; k < 3; k++) {
        d[k] = bwc[k] - ac[k];
        if (std::fabs(d[k]) > ah[k] + bwh[k])
            return true;
    }
    for (int j = 0; j < 3; j++) {
        double along = d[0] * cb.back[0][j] + d[1] * cb.back[1][j] + d[2] * cb.back[2][j];
        double reach = ah[0] * cb.back_spread[0][j] + ah[1] * cb.back_spread[1][j] + ah[2] * cb.back_spread[2][j];
        if (std::fabs(along) > bh[j] * cb.back_det + reach)
            return true;
    }
    return false;
}

template <bool both_placed>
static bool leaves_meet(const CollisionTree &ta, const CollisionNode &a, const CollisionTree &tb,
                        const CollisionNode &b, const Carry &ca, const Carry &cb)
{
    CollisionPoint pa[leaf_triangles][3];
    for (int i = 0; i < a.count; i++) {
        if (both_placed)
            carry_triangle(ca.map, ta.triangles[a.first + i], pa[i]);
        else
            plain_triangle(ta.triangles[a.first + i], pa[i]);
    }
    for (int j = 0; j < b.count; j++) {
        CollisionPoint pb[3];
        carry_triangle(cb.map, tb.triangles[b.first + j], pb);
        for (int i = 0; i < a.count; i++)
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
        if (boxes_apart<both_placed>(a, b, ca, cb))
            continue;
        if (a.count && b.count) {
            if (leaves_meet<both_placed>(ta, a, tb, b, ca, cb))
                return true;
            continue;
        }
        // Split the larger box, so that the pair's boxes shrink evenly.
        bool split_a = b.count || (!a.count && largest_side(a) * scale_a >= largest_side(b) * cb.stretch);
        if (split_a) {
            stack[top++] = {a.first, pair.b};
            stack[top++] = {pair.a + 1, pair.b};
        } else {
            stack[top++] = {pair.a, b.first};
            stack[top++] = {pair.a, pair.b + 1};
        }
    }
    return false;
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

    // Test in the frame of whichever model has an invertible placement (the
    // better conditioned one); the other model is carried into it by
    // its placement followed by the inverse of the frame model's.
    double ia[3][3], ib[3][3];
    bool can_a = invert3(pa.linear, ia), can_b = invert3(pb.linear, ib);
    if (can_a && can_b && frobenius(ib) * frobenius(pb.linear) < frobenius(ia) * frobenius(pa.linear))
        can_a = false;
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
        prepare_carry(carry);
        carry.back_det = std::fabs(adjugate3(carry.map.linear, carry.back));
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                carry.back_spread[r][c] = std::fabs(carry.back[r][c]);
        return trees_meet<false>(frame, moved, carry, carry);
    }
    // Both placements flatten their models: test in world co-ordinates.
    Carry ca, cb;
    ca.map = pa;
    cb.map = pb;
    prepare_carry(ca);
    prepare_carry(cb);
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
    Carry world;
    world.map = affine_of(tree->placement);
    prepare_carry(world);
    CollisionPoint c = {centre[0], centre[1], centre[2]};
    double s[3] = {c.x, c.y, c.z}, r = radius;

    int32_t stack[pair_stack_size];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const CollisionNode &node = tree->nodes[stack[--top]];
        double nc[3], nh[3], wc[3], wh[3];
        box_of(node, nc, nh);
        carry_box(world, nc, nh, wc, wh);
        double gap = 0;
        for (int k = 0; k < 3; k++) {
            double outside = std::fabs(s[k] - wc[k]) - wh[k];
            if (outside > 0)
                gap += outside * outside;
        }
        if (gap > r * r)
            continue;
        if (node.count) {
            for (int i = 0; i < node.count; i++) {
                CollisionPoint t[3];
                carry_triangle(world.map, tree->triangles[node.first + i], t);
                if (triangle_meets_sphere(t, c, r))
                    return true;
            }
            continue;
        }
        stack[top++] = node.first;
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
    if (tree->finalized)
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
