/*
 * Follows a model from its file name to a finished object: resolving the path, reading the file,
 * checking the winding, applying the flip and scale settings, and building normals and collision
 * triangles. A second group fuses trees of scene nodes into one object, either moving the polygons
 * out of the nodes or exporting without touching them. The cases are made from cubes of side 2, so
 * counts and positions follow from 8 vertices and 6 quads a cube. Settings, the hardpoint list and
 * the trace log are shared global state, so tests set up a fresh data tree and close the trace
 * before its folder goes away.
 */
#include "objects/object3d.h"

#include "core/catalogue.h"
#include "core/trace.h"
#include "platform/collision.h"
#include "support/data_tree.h"
#include "support/support.h"
#include "world/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// An axis-aligned cube of side 2 about the origin, every face wound so that it
// turns clockwise seen from outside (the engine's front faces), or the other way.
void add_cube(Object3D &object, bool inside_out, float offset_z = 0)
{
    const float p[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                           {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    // Each row lists a face's corners as indices into p. Faces share the eight vertices instead of
    // having their own copies.
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 4, 7, 3}, {1, 2, 6, 5}};
    int base = object.vertex_count();
    for (int i = 0; i < 8; i++) {
        object.vertices[base + i] = new Vertex3D;
        object.vertices[base + i]->set(p[i][0], p[i][1], p[i][2] + offset_z);
    }
    // Read before the loop, because the count grows with each polygon stored. Together with base
    // it lets a cube be added to an object that already has contents.
    int first = object.polygon_count();
    for (int f = 0; f < 6; f++) {
        Polygon3D *polygon = new Polygon3D;
        for (int c = 0; c < 4; c++)
            polygon->corners[inside_out ? 3 - c : c] = object.vertices[base + faces[f][c]];
        object.polygons[first + f] = polygon;
    }
}

// Returns the corner pointers in use, so comparing two results tests the order of the corners and
// not their positions.
std::vector<Vertex3D *> corners_of(const Polygon3D &polygon)
{
    return std::vector<Vertex3D *>(polygon.corners, polygon.corners + polygon.corner_count());
}


// For tests that load by short name: the object folder exists and v3d_scale is 2, so loaded models
// come out at twice their saved size unless a test rewrites the settings.
class ObjectLoad : public ::testing::Test {
protected:
    ObjectLoad() : tree(dir, "objects = data\\models\\\nv3d_scale = 2\n") { vektest::make_folders(dir / "data/models"); }
    void TearDown() override { trace_close(); }
    // The tree is built inside this folder, so the folder must be declared first.
    vektest::TempDir dir;
    vektest::DataTree tree;
};

}  // namespace

TEST(ObjectPaths, ResolvedOnce)
{
    vektest::TempDir dir;
    vektest::DataTree tree(dir, "objects = data\\models\\\n");
    // The object folder is put in front of a relative name unless the name already begins with
    // data. Drive and root paths are kept as they are, and backslashes turn into slashes in every
    // case.
    struct Case {
        const char *given;
        const char *resolved;
    } cases[] = {
        {"ship.v3d", "data/models/ship.v3d"},
        {"ships\\big.3ds", "data/models/ships/big.3ds"},
        {"data\\models\\ship.v3d", "data/models/ship.v3d"},
        {"data/other/x.v3d", "data/other/x.v3d"},
        {"Data\\x.v3d", "data/models/Data/x.v3d"},  // the prefix is compared with case
        {"c:\\models\\x.v3d", "c:/models/x.v3d"},
        {"/abs/x.v3d", "/abs/x.v3d"},
    };
    // Put in the list so that the count of 0 after the loop shows it was removed.
    append_hardpoint(new Hardpoint);
    for (const Case &c : cases)
        EXPECT_EQ(resolve_object_path(c.given), c.resolved) << c.given;
    EXPECT_EQ(hardpoint_count(), 0) << "every resolution empties the hardpoint list";
}

TEST_F(ObjectLoad, UnknownExtensionGivesAnEmptyLoadedObject)
{
    // The file does exist, so the message can only concern its extension.
    vektest::write_file(dir / "data/models/thing.xyz", "whatever");
    std::unique_ptr<Object3D> object(new Object3D);
    testing::internal::CaptureStderr();
    object->load("thing.xyz");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Object format not understood"), std::string::npos);
    EXPECT_EQ(object->loaded, 1);
    EXPECT_EQ(object->polygon_count(), 0);
    EXPECT_EQ(object->radius, 0.0f);
    // Even an object without polygons gets a collision model, with no triangles in it.
    ASSERT_NE(object->collision_model, nullptr);
    EXPECT_EQ(object->collision_model->triangle_count(), 0);
    EXPECT_STREQ(object->get_file_name(), "data/models/thing.xyz");
    object->clear();
}

TEST(WindingCheck, InsideOutCubeFlipsOnceConsistentOneStays)
{
    std::unique_ptr<Object3D> good(new Object3D), bad(new Object3D);
    add_cube(*good, false);
    add_cube(*bad, true);
    // Polygon 1 stands for the whole cube: it is the face at z = 1. The order is noted before the
    // check so that a flip can be recognised afterwards.
    std::vector<Vertex3D *> good_before = corners_of(*good->polygons[1]);
    std::vector<Vertex3D *> bad_before = corners_of(*bad->polygons[1]);
    good->auto_flip_winding(Matrix4());
    bad->auto_flip_winding(Matrix4());
    EXPECT_EQ(corners_of(*good->polygons[1]), good_before) << "a consistent cube is left alone";
    // A flip reverses the corner list, so the last corner becomes the first.
    std::vector<Vertex3D *> flipped(bad_before.rbegin(), bad_before.rend());
    EXPECT_EQ(corners_of(*bad->polygons[1]), flipped) << "an inside-out cube is turned";
    // The cube is consistent now, so a second check must leave it as it is.
    bad->auto_flip_winding(Matrix4());
    EXPECT_EQ(corners_of(*bad->polygons[1]), flipped) << "and only once";

    // Polygons that all turn one way are never flipped.
    std::unique_ptr<Object3D> flat(new Object3D);
    Vertex3D a, b, c;
    // All three polygons use this same triangle, so they cannot disagree about which way they
    // turn.
    a.set(0, 0, 5), b.set(1, 0, 5), c.set(0, 1, 5);
    for (int i = 0; i < 3; i++) {
        flat->polygons[i] = new Polygon3D;
        flat->polygons[i]->corners[0] = &a, flat->polygons[i]->corners[1] = &b, flat->polygons[i]->corners[2] = &c;
    }
    flat->auto_flip_winding(Matrix4());
    EXPECT_EQ(flat->polygons[0]->corners[0], &a);
    good->clear();
    bad->clear();
    // The vertices are local variables that flat never lists, so the polygons alone were allocated
    // and need deleting. The slots are cleared so that flat keeps no dangling pointers.
    for (int i = 0; i < 3; i++)
        delete flat->polygons[i], flat->polygons[i] = nullptr;
}

TEST_F(ObjectLoad, FlipAndScaleSettingsAfterTheCheck)
{
    std::unique_ptr<Object3D> source(new Object3D);
    add_cube(*source, false);
    std::string path = dir / "data/models/cube.v3d";
    // Saved at its original size; the scale is applied on loading.
    source->save_v3d(path.c_str());
    source->clear();

    // v3d_scale = 2 doubles the positions; with v3d_flip = 1 every polygon is reversed.
    tree.append("data/settings/tech.txt", "v3d_flip = 1\n");
    std::unique_ptr<Object3D> object(new Object3D);
    object->load("cube.v3d");
    // The half side of 1 becomes 2, and the farthest corner (2, 2, 2) lies at the square root of 4
    // + 4 + 4 = 12.
    EXPECT_FLOAT_EQ(object->extent_x, 2.0f);
    EXPECT_FLOAT_EQ(object->radius, std::sqrt(12.0f));
    // Face 0 is built as 0 3 2 1, which reversed is 1 2 3 0, so vertex 1 comes first. A winding
    // check made after the flip would see an inside-out cube and turn it back.
    EXPECT_EQ(object->polygons[0]->corners[0], object->vertices[1]) << "face 0 1 2 3 read back as 1 2 3 0... reversed";
    object->clear();

    // Scales of 1 and 0 both leave the size alone; a 0 taken literally would shrink the model to a
    // point.
    for (const char *scale : {"v3d_scale = 1\n", "v3d_scale = 0\n"}) {
        // Rewrites the whole settings file, which also drops the v3d_flip line added above.
        vektest::write_file(dir / "data/settings/tech.txt", std::string("objects = data\\models\\\n") + scale);
        tree.append("data/settings/tech.txt", "");
        std::unique_ptr<Object3D> plain(new Object3D);
        plain->load("cube.v3d");
        EXPECT_FLOAT_EQ(plain->extent_x, 1.0f) << scale;
        plain->clear();
    }
}

TEST(CollisionTriangles, OnePerTriangleTwoPerQuadOnePerEdgeBeyond)
{
    vektest::TempDir dir;
    vektest::DataTree tree(dir);
    // Covers the triangle, the quad and two larger polygons, one with 5 corners and one with 7.
    for (int corners : {3, 4, 5, 7}) {
        std::unique_ptr<Object3D> object(new Object3D);
        Polygon3D *polygon = new Polygon3D;
        for (int c = 0; c < corners; c++) {
            object->vertices[c] = new Vertex3D;
            // Spaces the corners evenly on the unit circle, counter-clockwise in x and y, which is
            // why the normal is expected to point along +z.
            object->vertices[c]->set(std::cos(c * 6.2831853f / corners), std::sin(c * 6.2831853f / corners), 0);
            polygon->corners[c] = object->vertices[c];
        }
        object->polygons[0] = polygon;
        std::string path = dir / ("poly" + std::to_string(corners) + ".v3d");
        object->save_v3d(path.c_str());
        object->clear();
        std::unique_ptr<Object3D> loaded(new Object3D);
        loaded->load(path.c_str());
        int expected = corners == 3 ? 1 : corners == 4 ? 2 : corners;
        EXPECT_EQ(loaded->collision_model->triangle_count(), expected) << corners;
        // The polygon was saved without a texture and comes back with the default one.
        EXPECT_STREQ(loaded->polygons[0]->texture->get_key(), "default");
        EXPECT_FLOAT_EQ(loaded->polygons[0]->normal.z, 1.0f) << "normals are computed";
        // The inner point lies inside: a sphere at the middle of the face meets the model.
        const float centre[3] = {0, 0, 0};
        float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        loaded->collision_model->setTransform(identity);
        // The origin is the middle of every one of these polygons, so this small sphere would miss
        // if the triangles left a gap where they meet.
        EXPECT_TRUE(loaded->collision_model->sphereCollision(centre, 0.05f)) << corners;
        loaded->clear();
    }
}

TEST(SceneFusing, TransformsHardpointsAndSkips)
{
    vektest::TempDir dir;
    vektest::DataTree tree(dir);
    SceneNode root;
    std::snprintf(root.name, sizeof root.name, "root");
    add_cube(*root.mesh, false);

    SceneNode *child = new SceneNode;
    std::snprintf(child->name, sizeof child->name, "arm");
    child->transform.translate(10, 0, 0);
    add_cube(*child->mesh, false);
    root.children[0] = child;
    SceneNode *grandchild = new SceneNode;
    std::snprintf(grandchild->name, sizeof grandchild->name, "hand");
    grandchild->transform.translate(0, 5, 0);
    add_cube(*grandchild->mesh, false);
    child->children[0] = grandchild;

    SceneNode *mount = new SceneNode;
    // 59 letters are more than a hardpoint's name can hold, to show how the copy is cut.
    std::snprintf(mount->name, sizeof mount->name, "%s", std::string(59, 'm').c_str());
    std::snprintf(mount->parent_name, sizeof mount->parent_name, "arm");
    // Marks the node as a mounting point. Its position is taken from its transform, and its mesh
    // stays empty, so it adds no polygons.
    mount->hardpoint = 1;
    mount->transform.translate(1, 2, 3);
    root.children[1] = mount;

    SceneNode *lod1 = new SceneNode;
    std::snprintf(lod1->name, sizeof lod1->name, "lod1");
    add_cube(*lod1->mesh, false);
    // Has a cube of its own, so the polygon count would give it away if skipping a node did not
    // skip its children too.
    lod1->children[0] = new SceneNode;
    add_cube(*lod1->children[0]->mesh, false);
    root.children[2] = lod1;
    SceneNode *upper = new SceneNode;
    // Differs from the skipped name only in case, to show that names are compared with case.
    std::snprintf(upper->name, sizeof upper->name, "LOD1");
    add_cube(*upper->mesh, false);
    root.children[3] = upper;

    int skip_count = 0;
    char skip_list[max_skip_list][60];
    sod_lod_skip_list(skip_count, skip_list);
    ASSERT_EQ(skip_count, 9);
    EXPECT_STREQ(skip_list[0], "lod1") << "sod_lod absent keeps lod0";

    std::unique_ptr<Object3D> target(new Object3D);
    // The hardpoint list is global, so it is emptied to make the count below belong to this fusing
    // alone.
    empty_hardpoint_list();
    root.fuse_into(target.get(), skip_count, skip_list);
    // Four cubes of 6 polygons and 8 vertices give 24 and 32.
    EXPECT_EQ(target->polygon_count(), 24) << "root, arm, hand and LOD1; lod1 and its subtree skipped";
    EXPECT_EQ(target->vertex_count(), 32);
    // The hand moves by its own transform only, not its parent's.
    EXPECT_FLOAT_EQ(target->vertices[16]->x, -1.0f);
    EXPECT_FLOAT_EQ(target->vertices[16]->y, 4.0f);
    EXPECT_FLOAT_EQ(target->vertices[8]->x, 9.0f);
    ASSERT_EQ(hardpoint_count(), 1);
    // The 30 characters include the terminating zero, which leaves 29 letters.
    EXPECT_EQ(std::string(hardpoint_list[0]->name), std::string(29, 'm')) << "node names are cut to the hardpoint's 30";
    EXPECT_STREQ(hardpoint_list[0]->parent_name, "arm");
    EXPECT_EQ(hardpoint_list[0]->x, 1.0f);
    EXPECT_EQ(hardpoint_list[0]->z, 3.0f);
    std::string log = vektest::read_file(dir / "allegro.log");
    EXPECT_NE(log.find("Hard point found: " + std::string(29, 'm') + " x=1.000000 y=2.000000 z=3.000000\n"),
              std::string::npos);
    EXPECT_NE(log.find("Skipping node: lod1\n"), std::string::npos);
    EXPECT_NE(log.find("Processing node: hand\n"), std::string::npos);
    // The target now owns the polygons, so clearing it below releases them.
    EXPECT_EQ(root.mesh->polygon_count(), 0) << "fused polygons moved out of the nodes";
    target->clear();
    // There is no fixture to do this here, and the log lies in dir, which is removed at the end of
    // the test.
    trace_close();
}

TEST(SceneFusing, ExportLeavesTheTreeAlone)
{
    vektest::TempDir dir;
    vektest::DataTree tree(dir);
    SceneNode root;
    add_cube(*root.mesh, false);
    SceneNode *child = new SceneNode;
    child->transform.translate(10, 0, 0);
    // This node has both a mesh and the hardpoint mark; its cube is still exported, as the 12
    // polygons below show.
    child->hardpoint = 1;
    add_cube(*child->mesh, false);
    root.children[0] = child;

    std::string path = dir / "export.v3d";
    EXPECT_EQ(root.export_as(path.c_str()), 0);
    // Unlike fuse_into, the export leaves vertices in place and polygons with their nodes.
    EXPECT_EQ(child->mesh->vertices[0]->x, -1.0f) << "not transformed by the export";
    EXPECT_EQ(child->mesh->polygon_count(), 6);
    EXPECT_EQ(hardpoint_count(), 0);

    std::unique_ptr<Object3D> exported(new Object3D);
    exported->load(path.c_str());
    EXPECT_EQ(exported->polygon_count(), 12);
    // The child's cube is centred at x = 10 and reaches 1 further.
    EXPECT_FLOAT_EQ(exported->extent_x, 11.0f);
    exported->clear();
    trace_close();
}

namespace {

// Passes the count to fuse_many, which takes no arguments. It must be set before the fork, since
// the child works on a copy of the memory.
int fused_polygons_wanted = 0;

// Runs in a child process, because going over the limit ends the whole process. The exit code
// carries the result.
void fuse_many()
{
    vektest::TempDir dir;
    vektest::DataTree tree(dir);
    SceneNode root;
    // One vertex serves every corner, so the vertex count stays at 1 and only the polygon limit
    // can be reached.
    Vertex3D *v = new Vertex3D;
    root.mesh->vertices[0] = v;
    for (int i = 0; i < fused_polygons_wanted; i++) {
        root.mesh->polygons[i] = new Polygon3D;
        root.mesh->polygons[i]->corners[0] = root.mesh->polygons[i]->corners[1] = root.mesh->polygons[i]->corners[2] = v;
    }
    Object3D *target = new Object3D;
    int none = 0;
    root.fuse_into(target, none, nullptr);
    // Leaves at once without running destructors. Code 3 marks a wrong count and stays distinct
    // from the 1 with which fusing itself gives up.
    std::_Exit(target->polygon_count() == fused_polygons_wanted ? 0 : 3);
}

}  // namespace

TEST(SceneFusing, AtMost29999Polygons)
{
    vektest::TempDir dir;
    fused_polygons_wanted = 29999;
    EXPECT_EQ(vektest::run_forked(dir.path(), fuse_many).exit_code, 0);
    // One more than the largest number accepted above, so the pair of runs pins down the exact
    // limit.
    fused_polygons_wanted = 30000;
    vektest::ChildResult result = vektest::run_forked(dir.path(), fuse_many);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("Can't assemble fused mesh: too many polygons"), std::string::npos);
}
