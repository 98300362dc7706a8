// The collision kit's models: a bounding-box tree over the triangles, built once
// at finalize in the model's own co-ordinates. Placements never touch the tree: a
// test between two models works in the frame of one of them, carrying the other's
// boxes and triangles across by the relative transform, so moving a model every
// frame costs a copy of its matrix.
#include "platform/collision.h"

#include "core/big_memory.h"
#include "platform/collision_geometry.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// Up to this many triangles share a leaf.
static const int leaf_triangles = 3;
// Pairs waiting in a tree-against-tree descent: every step down adds at most
// one waiting pair, and a tree is at most 63 splits of its cells' grid plus 28
// splits of runs within one cell deep.
static const int pair_stack_size = 256;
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

// The tables of a large model span megabytes: they come in huge pages.
template <class T>
using Table = std::vector<T, BigAllocator<T>>;

struct CollisionTree {
    // Until finalize: the triangles that can collide, and the extents of their
    // centres.
    Table<CollisionTriangle> pending;
    float centre_lo[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF}, centre_hi[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    int added = 0;
    bool finalized = false;
    Table<CollisionNode> nodes;
    Table<CollisionTriangle> triangles;  // in leaf order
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

static const float identity_axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// The tree's shape comes from one sort: the triangles in the order of their
// centres along a curve that visits a grid of cubes cell by cell (bits of x, y
// and z interleaved). Each node holds a run of that order and is split where
// the highest bit that differs within the run turns over: a plane of the grid,
// so both halves are compact. Built bottom up, each node takes its box's axes
// from its triangles' spread, summed from its children's, and is fitted to its
// triangles along them, or to its children's boxes along the model's axes when
// that is smaller. No node looks at anything but its own triangles once.
namespace {

// A box along the model's axes.
struct AlignedBox {
    float lo[3], hi[3];
};

// What a node's boxes are chosen from: sums over its triangles' corners
// (taken about the model's middle, against rounding) and their area normals.
struct Spread {
    double corners = 0;
    double sum[3] = {0, 0, 0};
    double products[6] = {0, 0, 0, 0, 0, 0};  // xx, yy, zz, xy, xz, yz
    double normal[3] = {0, 0, 0};
    double area = 0;
};

struct TreeBuilder {
    CollisionNode *nodes;  // the tree's, with room for every node
    int used;              // the next node's place
    const Table<CollisionTriangle> &triangles;  // in leaf order
    const uint64_t *keys;                       // their places along the curve, ascending
    double origin[3];

    void fit_leaf(int begin, int end, CollisionNode &node, AlignedBox &aligned) const;
    int split(int begin, int end) const;
    int nodes_over(int begin, int end) const;
    int build(int begin, int end, Spread &spread, AlignedBox &aligned);
};

}  // namespace

// Centre, half sizes and padding of a box from the extents of its corners
// along its axes. The box is widened by 1/65536 of its size and distance from
// the origin, far more than the float rounding of its axes, of the
// projections and of the float box tests, so that no rounding can cut off a
// touching triangle. Returns the volume.
static double finish_box(const double lo[3], const double hi[3], const float axes[3][3], CollisionNode &node)
{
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
    std::memcpy(node.axes, axes, sizeof node.axes);
    return volume;
}

// The smaller of a box along axes and one along the model's axes (compared by
// their extents; the padding is alike), finished.
static void finish_smaller_box(const double lo[3], const double hi[3], const float axes[3][3], const double alo[3],
                               const double ahi[3], CollisionNode &node)
{
    double own = 1, model = 1;
    for (int k = 0; k < 3; k++) {
        own *= hi[k] - lo[k];
        model *= ahi[k] - alo[k];
    }
    if (model < own)
        finish_box(alo, ahi, identity_axes, node);
    else
        finish_box(lo, hi, axes, node);
}

static inline double length3(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

static void cross3(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Two unit axes at right angles to the unit normal n.
static void plane_basis(const double n[3], double u[3], double w[3])
{
    double other[3] = {0, 0, 0};
    other[std::fabs(n[0]) < 0.6 ? 0 : std::fabs(n[1]) < 0.6 ? 1 : 2] = 1;
    cross3(n, other, u);
    double length = length3(u);
    for (int k = 0; k < 3; k++)
        u[k] /= length;
    cross3(n, u, w);
}

// Axes for an inner node's box from its spread. A patch that mostly faces one
// way gets its mean normal as one axis and the directions of its spread
// within that plane as the others, so that a box over a curved patch is as
// thin as the patch; anything else (the whole of a closed surface) takes the
// principal axes of the corners' spread.
static void axes_of(const Spread &spread, float axes[3][3])
{
    double mean[3], cov[3][3], result[3][3];
    for (int k = 0; k < 3; k++)
        mean[k] = spread.sum[k] / spread.corners;
    const double *p = spread.products;
    double n = spread.corners;
    cov[0][0] = p[0] / n - mean[0] * mean[0];
    cov[1][1] = p[1] / n - mean[1] * mean[1];
    cov[2][2] = p[2] / n - mean[2] * mean[2];
    cov[0][1] = cov[1][0] = p[3] / n - mean[0] * mean[1];
    cov[0][2] = cov[2][0] = p[4] / n - mean[0] * mean[2];
    cov[1][2] = cov[2][1] = p[5] / n - mean[1] * mean[2];
    double facing = length3(spread.normal);
    if (spread.area > 0 && facing >= 0.5 * spread.area) {
        double nz[3] = {spread.normal[0] / facing, spread.normal[1] / facing, spread.normal[2] / facing}, u[3], w[3];
        plane_basis(nz, u, w);
        // The spread within the plane, in (u, w), and its principal direction.
        double cu[3], cw[3];
        for (int r = 0; r < 3; r++) {
            cu[r] = cov[r][0] * u[0] + cov[r][1] * u[1] + cov[r][2] * u[2];
            cw[r] = cov[r][0] * w[0] + cov[r][1] * w[1] + cov[r][2] * w[2];
        }
        double a = u[0] * cu[0] + u[1] * cu[1] + u[2] * cu[2];
        double c = w[0] * cw[0] + w[1] * cw[1] + w[2] * cw[2];
        double b = u[0] * cw[0] + u[1] * cw[1] + u[2] * cw[2];
        double largest = 0.5 * (a + c) + std::sqrt(0.25 * (a - c) * (a - c) + b * b);
        double x = b, y = largest - a;
        if (std::fabs(largest - c) > std::fabs(y))
            x = largest - c, y = b;
        double length = std::sqrt(x * x + y * y);
        if (length > 0)
            x /= length, y /= length;
        else
            x = 1, y = 0;
        for (int k = 0; k < 3; k++) {
            result[0][k] = x * u[k] + y * w[k];
            result[1][k] = -y * u[k] + x * w[k];
            result[2][k] = nz[k];
        }
    } else {
        eigenvectors3(cov, result);
    }
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            axes[r][c] = (float)result[r][c];
}

static void add_spread(Spread &to, const Spread &from)
{
    to.corners += from.corners;
    for (int k = 0; k < 3; k++) {
        to.sum[k] += from.sum[k];
        to.normal[k] += from.normal[k];
    }
    for (int k = 0; k < 6; k++)
        to.products[k] += from.products[k];
    to.area += from.area;
}

static void triangle_spread(const float *v, const double origin[3], Spread &spread)
{
    double p[3][3];
    for (int corner = 0; corner < 3; corner++)
        for (int k = 0; k < 3; k++)
            p[corner][k] = v[3 * corner + k] - origin[k];
    for (int corner = 0; corner < 3; corner++) {
        const double *q = p[corner];
        for (int k = 0; k < 3; k++)
            spread.sum[k] += q[k];
        spread.products[0] += q[0] * q[0];
        spread.products[1] += q[1] * q[1];
        spread.products[2] += q[2] * q[2];
        spread.products[3] += q[0] * q[1];
        spread.products[4] += q[0] * q[2];
        spread.products[5] += q[1] * q[2];
    }
    double e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    double e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]}, c[3];
    cross3(e1, e2, c);
    for (int k = 0; k < 3; k++)
        spread.normal[k] += c[k];
    spread.area += length3(c);
    spread.corners += 3;
}

// A leaf's box, fitted to its triangles: in the frame of its first triangle
// (its normal, its longest edge), in which that triangle's box is flat, or
// along the model's axes when that is smaller. box gets the latter's extents.
void TreeBuilder::fit_leaf(int begin, int end, CollisionNode &node, AlignedBox &aligned) const
{
    const float *v = triangles[begin].v;
    double e[3][3];
    for (int k = 0; k < 3; k++) {
        e[0][k] = (double)v[3 + k] - v[k];
        e[1][k] = (double)v[6 + k] - v[3 + k];
        e[2][k] = (double)v[k] - v[6 + k];
    }
    double lengths[3];
    for (int i = 0; i < 3; i++)
        lengths[i] = e[i][0] * e[i][0] + e[i][1] * e[i][1] + e[i][2] * e[i][2];
    int longest = lengths[1] > lengths[0] ? 1 : 0;
    if (lengths[2] > lengths[longest])
        longest = 2;
    double normal[3], side[3];
    cross3(e[0], e[1], normal);
    double facing = length3(normal);
    float axes[3][3];
    if (facing > 0 && lengths[longest] > 0) {
        double edge = std::sqrt(lengths[longest]);
        double along[3] = {e[longest][0] / edge, e[longest][1] / edge, e[longest][2] / edge};
        for (double &c : normal)
            c /= facing;
        cross3(normal, along, side);
        for (int k = 0; k < 3; k++) {
            axes[0][k] = (float)along[k];
            axes[1][k] = (float)side[k];
            axes[2][k] = (float)normal[k];
        }
    } else {
        std::memcpy(axes, identity_axes, sizeof axes);
    }
    float flo[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF}, fhi[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    float falo[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF}, fahi[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    for (int i = begin; i < end; i++) {
        const float *t = triangles[i].v;
        for (int corner = 0; corner < 9; corner += 3)
            for (int k = 0; k < 3; k++) {
                float p = t[corner] * axes[k][0] + t[corner + 1] * axes[k][1] + t[corner + 2] * axes[k][2];
                flo[k] = std::min(flo[k], p);
                fhi[k] = std::max(fhi[k], p);
                falo[k] = std::min(falo[k], t[corner + k]);
                fahi[k] = std::max(fahi[k], t[corner + k]);
            }
    }
    double lo[3], hi[3], alo[3], ahi[3];
    for (int k = 0; k < 3; k++) {
        lo[k] = flo[k], hi[k] = fhi[k], alo[k] = falo[k], ahi[k] = fahi[k];
        aligned.lo[k] = falo[k];
        aligned.hi[k] = fahi[k];
    }
    finish_smaller_box(lo, hi, axes, alo, ahi, node);
}

typedef float Lanes4 __attribute__((vector_size(16)));

static inline Lanes4 lanes_min(Lanes4 a, Lanes4 b) { return a < b ? a : b; }
static inline Lanes4 lanes_max(Lanes4 a, Lanes4 b) { return a > b ? a : b; }

// An inner node's box, fitted to its triangles along its own axes, or its
// box along the model's axes (its children's together) when that is smaller.
static void fit_inner(const CollisionTriangle *entries, int begin, int end, const float axes[3][3],
                      const AlignedBox &aligned, CollisionNode &node)
{
    Lanes4 column[3];
    for (int c = 0; c < 3; c++)
        column[c] = Lanes4{axes[0][c], axes[1][c], axes[2][c], 0};
    const float huge = HUGE_VALF;
    Lanes4 lo = {huge, huge, huge, huge}, hi = -lo;
    for (int i = begin; i < end; i++) {
        const float *v = entries[i].v;
        #pragma GCC unroll 3
        for (int corner = 0; corner < 9; corner += 3) {
            Lanes4 along = v[corner] * column[0] + v[corner + 1] * column[1] + v[corner + 2] * column[2];
            lo = lanes_min(lo, along);
            hi = lanes_max(hi, along);
        }
    }
    double dlo[3], dhi[3], alo[3], ahi[3];
    for (int k = 0; k < 3; k++) {
        dlo[k] = lo[k], dhi[k] = hi[k];
        alo[k] = aligned.lo[k], ahi[k] = aligned.hi[k];
    }
    finish_smaller_box(dlo, dhi, axes, alo, ahi, node);
}

// Where a run of more than a leaf's triangles is split: where the highest bit
// that differs within the run turns to 1, a plane of the cells' grid. A run of
// one cell is split at its middle.
// An inner node over a run from its two children: their spreads and boxes
// along the model's axes taken together (into the first child's), and its box
// fitted along the axes of that spread.
static void fit_parent(const CollisionTriangle *triangles, int begin, int end, Spread &spread, AlignedBox &aligned,
                       const Spread &second_spread, const AlignedBox &second_aligned, CollisionNode &node)
{
    add_spread(spread, second_spread);
    for (int k = 0; k < 3; k++) {
        aligned.lo[k] = std::min(aligned.lo[k], second_aligned.lo[k]);
        aligned.hi[k] = std::max(aligned.hi[k], second_aligned.hi[k]);
    }
    float axes[3][3];
    axes_of(spread, axes);
    fit_inner(triangles, begin, end, axes, aligned, node);
}

int TreeBuilder::split(int begin, int end) const
{
    uint64_t differ = keys[begin] ^ keys[end - 1];
    if (!differ)
        return begin + (end - begin) / 2;
    int bit = 63;
    while (!(differ >> bit & 1))
        bit--;
    uint64_t mask = (uint64_t)1 << bit;
    return (int)(std::partition_point(keys + begin, keys + end, [mask](uint64_t key) { return !(key & mask); }) -
                 keys);
}

// How many nodes the tree over a run has: its shape alone, without its boxes.
int TreeBuilder::nodes_over(int begin, int end) const
{
    if (end - begin <= leaf_triangles)
        return 1;
    int middle = split(begin, end);
    return 1 + nodes_over(begin, middle) + nodes_over(middle, end);
}

int TreeBuilder::build(int begin, int end, Spread &spread, AlignedBox &aligned)
{
    int index = used++;
    CollisionNode &node = nodes[index];
    if (end - begin <= leaf_triangles) {
        fit_leaf(begin, end, node, aligned);
        node.link = -1 - (begin * 4 + (end - begin));
        for (int i = begin; i < end; i++)
            triangle_spread(triangles[i].v, origin, spread);
    } else {
        int middle = split(begin, end);
        Spread second_spread;
        AlignedBox second_aligned;
        build(begin, middle, spread, aligned);
        int second = build(middle, end, second_spread, second_aligned);
        fit_parent(triangles.data(), begin, end, spread, aligned, second_spread, second_aligned, node);
        node.link = second;
    }
    return index;
}

// A large model's tree is built by a crew of threads: the keys and the sorted
// triangles a piece at a time, then the tree in parts: its top levels are cut
// into subtrees, each built by the next free thread in its place in the tree,
// and each top node is fitted as soon as both its children are. Every node
// comes out as one thread building the whole tree makes it.
static const int parallel_triangles = 8192;  // below this one thread builds the tree
static const unsigned most_threads = 4;
static const int parts_per_thread = 4;  // parts of uneven sizes still share the work out evenly
static const size_t piece_triangles = 4096;

namespace {

// The calling thread and its helpers, which wait between jobs. A job is a
// number of pieces, each taken by whichever thread is free.
class Crew {
public:
    explicit Crew(unsigned threads)
    {
        for (unsigned t = 1; t < threads; t++) {
            try {
                helpers.emplace_back(&Crew::serve, this);
            } catch (const std::system_error &) {
                break;  // the threads there are do the work
            }
        }
    }
    Crew(const Crew &) = delete;
    Crew &operator=(const Crew &) = delete;
    ~Crew()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            leaving = true;
        }
        wake.notify_all();
        for (std::thread &helper : helpers)
            helper.join();
    }
    int size() const { return (int)helpers.size() + 1; }

    void run(size_t count, const std::function<void(size_t)> &piece)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            job = &piece;
            pieces = count;
            next = 0;
            busy = (int)helpers.size();
            generation++;
        }
        wake.notify_all();
        work(piece, count);
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return busy == 0; });
        job = nullptr;
    }

private:
    void work(const std::function<void(size_t)> &piece, size_t count)
    {
        for (size_t i; (i = next++) < count;)
            piece(i);
    }

    void serve()
    {
        int seen = 0;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this, seen] { return leaving || generation != seen; });
            if (leaving)
                return;
            seen = generation;
            const std::function<void(size_t)> &piece = *job;
            size_t count = pieces;
            lock.unlock();
            work(piece, count);
            lock.lock();
            if (--busy == 0)
                done.notify_one();
        }
    }

    std::mutex mutex;
    std::condition_variable wake, done;
    const std::function<void(size_t)> *job = nullptr;
    size_t pieces = 0;
    std::atomic<size_t> next{0};
    int busy = 0, generation = 0;
    bool leaving = false;
    std::vector<std::thread> helpers;
};

struct TreePart {
    int begin, end;
    int parent;    // the top node above it, or -1
    int used = 0;  // its nodes
    int place = 0;  // of its first node in the tree
    Spread spread;
    AlignedBox aligned;
};

// A node of the top levels; a child is a top node (>= 0) or a part (-1 - its number).
struct TopNode {
    int begin, end;
    int parent;
    int child[2];
    int place;
    Spread spread;
    AlignedBox aligned;
};

struct PartedBuild {
    const TreeBuilder &shape;  // its keys, triangles and origin
    int part_size;
    std::vector<TopNode> top;
    std::vector<TreePart> parts;
    std::unique_ptr<std::atomic<int>[]> finished;  // children finished, a top node

    int cut(int begin, int end, int parent);
    int place(int child, int next);
    int first_place(int child) const { return child >= 0 ? top[child].place : parts[-1 - child].place; }
    const Spread &spread_of(int child) const { return child >= 0 ? top[child].spread : parts[-1 - child].spread; }
    const AlignedBox &aligned_of(int child) const
    {
        return child >= 0 ? top[child].aligned : parts[-1 - child].aligned;
    }
    void climb(int index, CollisionNode *nodes);
};

}  // namespace

int PartedBuild::cut(int begin, int end, int parent)
{
    if (end - begin <= part_size) {
        parts.push_back(TreePart{begin, end, parent, 0, 0, Spread(), AlignedBox()});
        return -1 - (int)(parts.size() - 1);
    }
    int index = (int)top.size();
    top.push_back(TopNode{begin, end, parent, {0, 0}, 0, Spread(), AlignedBox()});
    int middle = shape.split(begin, end);
    int first = cut(begin, middle, index);
    int second = cut(middle, end, index);
    top[index].child[0] = first;
    top[index].child[1] = second;
    return index;
}

// The places of the nodes as one thread lays them out: a node, its first
// subtree, its second subtree.
int PartedBuild::place(int child, int next)
{
    if (child < 0) {
        TreePart &part = parts[-1 - child];
        part.place = next;
        return next + part.used;
    }
    top[child].place = next;
    next = place(top[child].child[0], next + 1);
    return place(top[child].child[1], next);
}

// Called by the thread that finished a child of a top node: the second of its
// two children to finish fits the node, and so on up, so that the top levels
// are fitted side by side too.
void PartedBuild::climb(int index, CollisionNode *nodes)
{
    while (index >= 0 && finished[index].fetch_add(1, std::memory_order_acq_rel) == 1) {
        TopNode &node = top[index];
        node.spread = spread_of(node.child[0]);
        node.aligned = aligned_of(node.child[0]);
        CollisionNode &out = nodes[node.place];
        fit_parent(shape.triangles.data(), node.begin, node.end, node.spread, node.aligned,
                   spread_of(node.child[1]), aligned_of(node.child[1]), out);
        out.link = first_place(node.child[1]);
        index = node.parent;
    }
}

static void build_parted(Crew &crew, const TreeBuilder &shape, int count, Table<CollisionNode> &nodes)
{
    int pieces = crew.size() * parts_per_thread;
    PartedBuild build{shape, (count + pieces - 1) / pieces, {}, {}, nullptr};
    int root = build.cut(0, count, -1);
    build.finished.reset(new std::atomic<int>[build.top.size()]);
    for (size_t i = 0; i < build.top.size(); i++)
        build.finished[i] = 0;
    // The largest parts first, so that no thread is left with a large one at the end.
    std::vector<int> queue(build.parts.size());
    for (size_t i = 0; i < queue.size(); i++)
        queue[i] = (int)i;
    std::sort(queue.begin(), queue.end(), [&build](int a, int b) {
        return build.parts[a].end - build.parts[a].begin > build.parts[b].end - build.parts[b].begin;
    });
    // The parts' sizes first, which place every part; then each part is built
    // straight into its place, and the top nodes above it once they can be.
    crew.run(queue.size(), [&build, &queue, &shape](size_t i) {
        TreePart &part = build.parts[queue[i]];
        part.used = shape.nodes_over(part.begin, part.end);
    });
    nodes.resize((size_t)build.place(root, 0));
    crew.run(queue.size(), [&build, &queue, &shape, &nodes](size_t i) {
        TreePart &part = build.parts[queue[i]];
        TreeBuilder builder{nodes.data(), part.place, shape.triangles, shape.keys,
                            {shape.origin[0], shape.origin[1], shape.origin[2]}};
        builder.build(part.begin, part.end, part.spread, part.aligned);
        build.climb(part.parent, nodes.data());
    });
}

// Spreads the lowest 21 bits of n out to every third bit.
static inline uint64_t spread_bits(uint64_t n)
{
    n &= 0x1FFFFF;
    n = (n | n << 32) & 0x1F00000000FFFFull;
    n = (n | n << 16) & 0x1F0000FF0000FFull;
    n = (n | n << 8) & 0x100F00F00F00F00Full;
    n = (n | n << 4) & 0x10C30C30C30C30C3ull;
    n = (n | n << 2) & 0x1249249249249249ull;
    return n;
}

// Sorts the keys ascending, and their triangles' indices with them: 11 bits a
// pass from the lowest, every pass's digits counted in one read; a pass in
// which every key has the same digit is left out. The sorted arrays end where
// keys and index point; other_keys and other_index are room for the passes.
static const int sort_passes = 6, sort_digits = 2048;

static void radix_sort(size_t n, uint64_t *&keys, uint32_t *&index, uint64_t *other_keys, uint32_t *other_index,
                       uint32_t count[sort_passes * sort_digits])
{
    std::fill(count, count + sort_passes * sort_digits, 0);
    for (size_t i = 0; i < n; i++) {
        uint64_t key = keys[i];
        #pragma GCC unroll 6
        for (int pass = 0; pass < sort_passes; pass++)
            count[pass * sort_digits + ((key >> (11 * pass)) & (sort_digits - 1))]++;
    }
    for (int pass = 0; pass < sort_passes; pass++) {
        uint32_t *c = count + pass * sort_digits;
        bool one_digit = false;
        uint32_t sum = 0;
        for (int d = 0; d < sort_digits; d++) {
            one_digit |= c[d] == n;
            uint32_t here = c[d];
            c[d] = sum;
            sum += here;
        }
        if (one_digit)
            continue;
        int shift = 11 * pass;
        for (size_t i = 0; i < n; i++) {
            uint32_t at = c[(keys[i] >> shift) & (sort_digits - 1)]++;
            other_keys[at] = keys[i];
            other_index[at] = index[i];
        }
        std::swap(keys, other_keys);
        std::swap(index, other_index);
    }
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
    const Table<CollisionTriangle> &pending = tree.pending;
    size_t count = pending.size();
    const float *lo = tree.centre_lo, *hi = tree.centre_hi;
    if (count == 0) {
        Table<CollisionTriangle>().swap(tree.pending);
        return;
    }

    // Each centre's cell along the curve: cubes, 2^21 of them along the
    // longest side, so that the splits cut the longest sides first.
    double origin[3], size = 0;
    for (int k = 0; k < 3; k++) {
        origin[k] = 0.5 * ((double)lo[k] + hi[k]);
        size = std::max(size, (double)hi[k] - lo[k]);
    }
    double scale = size > 0 ? 2097151.0 / size : 0;
    // (Asking for the number of processors reads a file: only a large model asks.)
    unsigned threads = count >= (size_t)parallel_triangles ? std::min(most_threads, std::thread::hardware_concurrency()) : 1;
    Crew crew(threads);
    auto in_pieces = [&crew, count](const std::function<void(size_t begin, size_t end)> &part) {
        crew.run((count + piece_triangles - 1) / piece_triangles, [&part, count](size_t piece) {
            part(piece * piece_triangles, std::min(count, (piece + 1) * piece_triangles));
        });
    };
    // The sort's room, in one table: the keys twice and the indices twice. A
    // large model's is rounded up to whole huge pages, which cost less to
    // clear than its small pages cost to fault in.
    size_t words = 3 * count;
    const size_t huge_words = (size_t(2) << 20) / sizeof(uint64_t);
    if (count >= (size_t)parallel_triangles)
        words = (words + huge_words - 1) / huge_words * huge_words;
    Table<uint64_t> scratch(words);
    uint64_t *keys = scratch.data(), *other_keys = keys + count;
    uint32_t *index = reinterpret_cast<uint32_t *>(other_keys + count), *other_index = index + count;
    uint32_t digit_count[sort_passes * sort_digits];
    in_pieces([&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; i++) {
            const float *v = pending[i].v;
            uint64_t key = 0;
            for (int k = 0; k < 3; k++) {
                double centre = ((double)v[k] + v[3 + k] + v[6 + k]) / 3;
                double cell = (centre - lo[k]) * scale;
                uint64_t step = cell > 0 ? (uint64_t)std::min(cell, 2097151.0) : 0;
                key |= spread_bits(step) << k;
            }
            keys[i] = key;
            index[i] = (uint32_t)i;
        }
    });
    if (count > 1)
        radix_sort(count, keys, index, other_keys, other_index, digit_count);
    // The leaves hold the triangles in the curve's order.
    tree.triangles.resize(count);
    in_pieces([&tree, &pending, index](size_t begin, size_t end) {
        for (size_t i = begin; i < end; i++)
            tree.triangles[i] = pending[index[i]];
    });
    Table<CollisionTriangle>().swap(tree.pending);

    Table<CollisionNode> nodes;
    TreeBuilder builder{nullptr, 0, tree.triangles, keys, {origin[0], origin[1], origin[2]}};
    if (crew.size() > 1) {
        build_parted(crew, builder, (int)count, nodes);
    } else {
        // A tree over n triangles has fewer than 2n nodes.
        nodes.resize(2 * count);
        builder.nodes = nodes.data();
        Spread spread;
        AlignedBox aligned;
        builder.build(0, (int)count, spread, aligned);
        nodes.resize((size_t)builder.used);
    }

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

static inline void carried_centre(const CollisionNode &n, const Carry &c, float out[3])
{
    const float(*l)[3] = c.linear;
    for (int k = 0; k < 3; k++)
        out[k] = n.centre[0] * l[0][k] + n.centre[1] * l[1][k] + n.centre[2] * l[2][k] + c.shift[k];
}

static inline float distance2(const float *p, const float *q)
{
    float x = p[0] - q[0], y = p[1] - q[1], z = p[2] - q[2];
    return x * x + y * y + z * z;
}

// Whether box x of the frame model lies nearer than box y to box b of the
// carried model.
static inline bool nearer(const CollisionNode &x, const CollisionNode &y, const CollisionNode &b, const Carry &c)
{
    float bc[3];
    carried_centre(b, c, bc);
    return distance2(x.centre, bc) < distance2(y.centre, bc);
}

// Whether box x of the carried model lies nearer than box y to box a of the
// frame model.
static inline bool nearer_carried(const CollisionNode &x, const CollisionNode &y, const CollisionNode &a,
                                  const Carry &c)
{
    float xc[3], yc[3];
    carried_centre(x, c, xc);
    carried_centre(y, c, yc);
    return distance2(xc, a.centre) < distance2(yc, a.centre);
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
        // The child nearer the other box is tried first: a contact, when
        // there is one, is then found sooner.
        if (split_a) {
            NodePair first = {pair.a + 1, pair.b}, second = {a.link, pair.b};
            if (!both_placed && nearer(ta.nodes[second.a], ta.nodes[first.a], b, cb))
                std::swap(first, second);
            stack[top++] = second;
            stack[top++] = first;
        } else {
            NodePair first = {pair.a, pair.b + 1}, second = {pair.a, b.link};
            if (!both_placed && nearer_carried(tb.nodes[second.b], tb.nodes[first.b], a, cb))
                std::swap(first, second);
            stack[top++] = second;
            stack[top++] = first;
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
    tree->added++;
    // A corner that is not a number places its triangle nowhere: it is left
    // out of the tree and so never collides.
    CollisionTriangle triangle{{x1, y1, z1, x2, y2, z2, x3, y3, z3}};
    const float *v = triangle.v;
    if (!finite_triangle(v))
        return;
    for (int k = 0; k < 3; k++) {
        float centre = (v[k] + v[3 + k] + v[6 + k]) / 3;
        tree->centre_lo[k] = std::min(tree->centre_lo[k], centre);
        tree->centre_hi[k] = std::max(tree->centre_hi[k], centre);
    }
    // Room doubles, but from a few small pages it grows to one huge page at once.
    Table<CollisionTriangle> &pending = tree->pending;
    const size_t small = 4096, huge = (size_t(2) << 20) / sizeof(CollisionTriangle);
    if (pending.size() == pending.capacity() && pending.size() >= small && pending.size() < huge)
        pending.reserve(huge);
    pending.push_back(triangle);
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
