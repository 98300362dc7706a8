// Model against model between two 20,000-triangle meshes, this engine's
// collision kit against FCL (oriented-box trees, first contact) on the same
// meshes and placements in the same run. Prints each kit's time a test, the
// ratio (ours / FCL, below 1 is faster) and whether the answers agree.
#include "platform/collision.h"

#include <fcl/geometry/bvh/BVH_model.h>
#include <fcl/math/bv/OBBRSS.h>
#include <fcl/narrowphase/collision.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

// Triangles index into points, so the generators lay the points out row by row, point r * columns
// + c, before quad_grid writes indices by that same formula.
struct Mesh {
    std::vector<fcl::Vector3d> points;
    std::vector<fcl::Triangle> triangles;

    // Adds 2 * columns * rows triangles, so 100 x 100 quads give 20,000. It reads points up to row
    // rows when the rows don't wrap, so a caller passing false must have stored rows + 1 rows.
    void quad_grid(int columns, int rows, bool wrap_rows)
    {
        // Corners are (row, column) with columns wrapping; rows wrap for a torus.
        int row_count = wrap_rows ? rows : rows + 1;
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < columns; c++) {
                // Column 99 of 100 joins back to column 0. For the torus row 199 of 200 joins to
                // row 0; for the sphere row_count is 101, so row 99 joins to row 100 and the
                // modulo never wraps.
                int c1 = (c + 1) % columns, r1 = (r + 1) % row_count;
                int a = r * columns + c, b = r * columns + c1, d = r1 * columns + c, e = r1 * columns + c1;
                // Both halves share the diagonal a-e and go round the quad in the same direction,
                // so the winding stays the same over the whole surface.
                triangles.emplace_back(a, b, e);
                triangles.emplace_back(a, e, d);
            }
    }
};

// A sphere of 100 x 100 quads (20,000 triangles) whose radius wanders by up to
// noise; the poles are rings of coincident points, so their triangles have no area.
Mesh noisy_sphere(double radius, double noise, unsigned seed)
{
    Mesh m;
    // The generator is local and seeded by the caller, so a seed gives the same surface at each
    // run, while seeds 1 and 2 give two spheres of equal size with different bumps.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> wander(-noise, noise);
    const int columns = 100, rows = 100;
    // The end is inclusive: the unwrapped grid needs 101 rings of points for its 100 rows of
    // quads.
    for (int r = 0; r <= rows; r++) {
        double polar = M_PI * r / rows;
        for (int c = 0; c < columns; c++) {
            // Each point draws its own length, for radius 1 and noise 0.01 between 0.99 and 1.01.
            // The placements in main count on those bounds for their hits and misses.
            double around = 2 * M_PI * c / columns, length = radius * (1 + wander(random));
            m.points.emplace_back(length * std::sin(polar) * std::cos(around), length * std::cos(polar),
                                  length * std::sin(polar) * std::sin(around));
        }
    }
    m.quad_grid(columns, rows, false);
    return m;
}

// A torus in the xy plane, 200 x 50 quads (20,000 triangles).
Mesh torus(double ring, double tube)
{
    Mesh m;
    const int columns = 50, rows = 200;
    for (int r = 0; r < rows; r++) {
        double around = 2 * M_PI * r / rows;
        for (int c = 0; c < columns; c++) {
            // The distance from the z axis runs from ring - tube to ring + tube, for 1.0 and 0.49
            // from 0.51 to 1.49. The hole stays open as long as tube is below ring.
            double turn = 2 * M_PI * c / columns, spread = ring + tube * std::cos(turn);
            m.points.emplace_back(spread * std::cos(around), spread * std::sin(around), tube * std::sin(turn));
        }
    }
    m.quad_grid(columns, rows, true);
    return m;
}

// One mesh in both kits' forms, with the seconds each took to build. The struct owns both models,
// and each Case only points at it.
struct Models {
    std::unique_ptr<CollisionModel3D> ours;
    std::shared_ptr<fcl::BVHModel<fcl::OBBRSSd>> fcl;
    double build_ours = 0, build_fcl = 0;
};

// The steady clock can't be set back or forward while a test runs, so a difference is never
// negative.
double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Models build(const Mesh &mesh)
{
    Models m;
    auto start = std::chrono::steady_clock::now();
    // The clock covers creating the model, adding the triangles and finalize, so our build time
    // includes the copying as well as whatever finalize does.
    m.ours.reset(newCollisionModel3D(false));
    for (const fcl::Triangle &t : mesh.triangles) {
        const fcl::Vector3d &a = mesh.points[t[0]], &b = mesh.points[t[1]], &c = mesh.points[t[2]];
        m.ours->addTriangle(a.x(), a.y(), a.z(), b.x(), b.y(), b.z(), c.x(), c.y(), c.z());
    }
    m.ours->finalize();
    m.build_ours = seconds_since(start);
    // FCL gets the same float corners.
    std::vector<fcl::Vector3d> points;
    // Rounding to float and widening again keeps the two kits on identical geometry. It is done
    // before the clock restarts, so FCL isn't charged for the conversion.
    for (const fcl::Vector3d &p : mesh.points)
        points.emplace_back((float)p.x(), (float)p.y(), (float)p.z());
    start = std::chrono::steady_clock::now();
    m.fcl = std::make_shared<fcl::BVHModel<fcl::OBBRSSd>>();
    // FCL takes geometry only between beginModel and endModel, and endModel builds the box tree,
    // so it belongs inside the timed span.
    m.fcl->beginModel();
    m.fcl->addSubModel(points, mesh.triangles);
    m.fcl->endModel();
    m.build_fcl = seconds_since(start);
    return m;
}

// One placement in both kits' forms: the engine's row-vector matrix, and FCL's
// column-vector transform (its rotation is the transpose).
struct Placement {
    // Row-major: the rotation in rows 0 to 2, the shift in elements 12 to 14, and 0, 0, 0, 1 down
    // the last column.
    float engine[16];
    fcl::Transform3d fcl;
};

Placement placement(const double rows[3][3], const double shift[3])
{
    Placement p;
    p.fcl = fcl::Transform3d::Identity();
    // Row 3 takes the shift and a closing 1; the other rows take the rotation and a closing 0.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            p.engine[4 * r + c] = r == 3 ? (c < 3 ? (float)shift[c] : 1.0f) : (c < 3 ? (float)rows[r][c] : 0.0f);
    // Read back from the float matrix and not from rows, so both kits get the same rounded
    // numbers. The swapped indices transpose: rows[0][1] sits in engine[1] and goes to linear()(1,
    // 0).
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            p.fcl.linear()(c, r) = p.engine[4 * r + c];
    for (int c = 0; c < 3; c++)
        p.fcl.translation()(c) = p.engine[12 + c];
    return p;
}

void random_rotation(std::mt19937 &random, double rows[3][3])
{
    // Four independent normal numbers scaled to length 1 make a quaternion spread evenly over all
    // rotations; uniform numbers from a cube would favour some directions.
    std::normal_distribution<double> normal;
    double q[4], length = 0;
    for (double &x : q) {
        x = normal(random);
        length += x * x;
    }
    length = std::sqrt(length);
    double w = q[0] / length, x = q[1] / length, y = q[2] / length, z = q[3] / length;
    // Row i is where axis i goes. With w = z = 0.7071 and x = y = 0, row 0 comes out as (0, 1, 0):
    // the x axis turns onto y.
    double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                      {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                      {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            rows[i][j] = r[i][j];
}

// rows x other, both in the row-vector convention.
void compose(const double a[3][3], const double b[3][3], double out[3][3])
{
    // For a row vector, a acts first and b second. out must be a different array from a and b,
    // since it is written while both are still being read.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

struct Pose {
    Placement a, b;
};

// Model a at the origin and b at offset, both turned by one random rotation
// (the pair keeps its arrangement), b first turned by its own fixed turn.
std::vector<Pose> poses(std::mt19937 &random, int count, const double offset[3], const double own_turn[3][3],
                        bool turn_each_freely)
{
    std::vector<Pose> out;
    for (int n = 0; n < count; n++) {
        double whole[3][3], turn_a[3][3], turn_b[3][3], local_b[3][3], shift_b[3], zero[3] = {0, 0, 0};
        random_rotation(random, whole);
        // Free turns suit the spheres, whose gap hardly depends on how each is turned; own_turn is
        // then ignored. The rings need the fixed turn, or their clearance would change from one
        // placement to the next.
        if (turn_each_freely) {
            random_rotation(random, turn_a);
            random_rotation(random, local_b);
        } else {
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++)
                    turn_a[i][j] = i == j;
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++)
                    local_b[i][j] = own_turn[i][j];
        }
        double placed_a[3][3], placed_b[3][3];
        // The model's own turn comes first and the shared one second, so whole moves the pair as
        // one rigid body.
        compose(turn_a, whole, placed_a);
        compose(local_b, whole, turn_b);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                placed_b[i][j] = turn_b[i][j];
        // The offset is turned by whole too. Without this b would keep its place while the pair
        // turned, and linked rings could run into each other.
        for (int j = 0; j < 3; j++)
            shift_b[j] = offset[0] * whole[0][j] + offset[1] * whole[1][j] + offset[2] * whole[2][j];
        out.push_back({placement(placed_a, zero), placement(placed_b, shift_b)});
    }
    return out;
}

// a and b point at models owned by main, which must outlive the case. They must be two different
// models, because run sets a transform on each.
struct Case {
    const char *name;
    Models *a, *b;
    std::vector<Pose> poses;
};

void run(const Case &c)
{
    // At most one contact and no contact details, so FCL may stop at the first touching pair of
    // triangles.
    fcl::CollisionRequestd request(1, false);
    int hits_ours = 0, hits_fcl = 0, disagree = 0;
    // Every pass writes the same slots again, so the hits counted below are those of the last
    // pass, not a sum over the repeats.
    std::vector<char> ours_said(c.poses.size()), fcl_said(c.poses.size());
    // Repeat until each kit has run for a while, then take the better of two rounds.
    double best_ours = 1e30, best_fcl = 1e30;
    for (int round = 0; round < 2; round++) {
        for (int kit = 0; kit < 2; kit++) {
            long tests = 0;
            auto start = std::chrono::steady_clock::now();
            // The clock is checked only after a full pass, so each placement weighs the same in
            // the average, and at least one pass is made however slow the kit is.
            do {
                for (size_t i = 0; i < c.poses.size(); i++) {
                    const Pose &p = c.poses[i];
                    if (kit == 0) {
                        // Setting the two matrices is inside the timed work, as FCL also receives
                        // its transforms with each call.
                        c.a->ours->setTransform(p.a.engine);
                        c.b->ours->setTransform(p.b.engine);
                        ours_said[i] = c.a->ours->collision(c.b->ours.get(), -1, 0, p.b.engine);
                    } else {
                        // Contacts gather in a result, so a fresh one for each test keeps an
                        // earlier hit from answering for this placement.
                        fcl::CollisionResultd result;
                        fcl::collide(c.a->fcl.get(), p.a.fcl, c.b->fcl.get(), p.b.fcl, request, result);
                        fcl_said[i] = result.isCollision();
                    }
                    tests++;
                }
            } while (seconds_since(start) < 0.25);
            // Mean seconds a test: 0.25 s over 50,000 tests is 5 us. Keeping the lower of the
            // rounds drops one that was slowed by other work on the machine.
            double each = seconds_since(start) / tests;
            if (kit == 0)
                best_ours = std::min(best_ours, each);
            else
                best_fcl = std::min(best_fcl, each);
        }
    }
    for (size_t i = 0; i < c.poses.size(); i++) {
        hits_ours += ours_said[i];
        hits_fcl += fcl_said[i];
        // Compared placement by placement, so equal hit totals from different placements still
        // count as a disagreement.
        disagree += ours_said[i] != fcl_said[i];
    }
    std::printf("%-36s %10.2f %10.2f %8.2f   %3d/%-3d %3d/%-3zu %s\n", c.name, best_ours * 1e6, best_fcl * 1e6,
                best_ours / best_fcl, hits_ours, (int)c.poses.size(), hits_fcl, c.poses.size(),
                disagree ? "ANSWERS DIFFER" : "");
}

}  // namespace

int main()
{
    std::mt19937 random(2024);
    Mesh sphere_mesh = noisy_sphere(1.0, 0.01, 1), sphere_mesh2 = noisy_sphere(1.0, 0.01, 2);
    Mesh small_sphere_mesh = noisy_sphere(0.6, 0.01, 3);
    Mesh ring_thin = torus(1.0, 0.49), ring_thick = torus(1.0, 0.51);
    Models sphere = build(sphere_mesh), sphere2 = build(sphere_mesh2), small_sphere = build(small_sphere_mesh);
    // Each ring is built twice because a model holds one transform at a time, and a pair needs
    // two.
    Models thin = build(ring_thin), thin2 = build(ring_thin), thick = build(ring_thick), thick2 = build(ring_thick);

    std::printf("triangles a model: %d (sphere), %d (torus)\n", sphere.ours->triangle_count(),
                thin.ours->triangle_count());
    std::printf("tree build, sphere: ours %.2f ms, FCL %.2f ms\n\n", sphere.build_ours * 1e3, sphere.build_fcl * 1e3);
    std::printf("%-36s %10s %10s %8s   %-7s %-7s\n", "case (20 placements each)", "ours us", "FCL us", "ratio",
                "hits", "FCL hits");

    const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The second ring stands in the xz plane through the first one's hole: the
    // two core circles stay exactly 1 apart all the way round.
    const double stand_up[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    // The radii lie between 0.99 and 1.01. At 1.97 even two smallest radii, 1.98 together,
    // overlap; at 2.03 two largest, 2.02, leave 0.01.
    const double overlap[3] = {1.97, 0, 0}, near_miss[3] = {2.03, 0, 0}, far_apart[3] = {3.5, 1, 0};
    // The inner sphere reaches at most 0.112 + 0.606 = 0.718 from the centre, well short of the
    // shell at 0.99. Side by side, 3.18 less twice 1.49 leaves 0.2.
    const double linked[3] = {1, 0, 0}, inside[3] = {0.1, 0.05, 0}, side_by_side[3] = {3.18, 0, 0};
    const int count = 20;
    // The braced list is evaluated in order and all cases draw from one generator, so adding or
    // moving a case changes the placements of those after it.
    Case cases[] = {
        {"spheres overlapping (hit)", &sphere, &sphere2, poses(random, count, overlap, identity, true)},
        {"rings linked, tubes touching (hit)", &thick, &thick2, poses(random, count, linked, stand_up, false)},
        {"spheres 0.01 apart (miss)", &sphere, &sphere2, poses(random, count, near_miss, identity, true)},
        {"rings linked, 0.02 clear (miss)", &thin, &thin2, poses(random, count, linked, stand_up, false)},
        {"sphere inside a shell (miss)", &sphere, &small_sphere, poses(random, count, inside, identity, true)},
        {"rings side by side, 0.2 apart (miss)", &thin, &thin2, poses(random, count, side_by_side, identity, false)},
        {"spheres apart (miss)", &sphere, &sphere2, poses(random, count, far_apart, identity, true)},
    };
    for (const Case &c : cases)
        run(c);
    return 0;
}
