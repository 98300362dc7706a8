/*
 * Exercises the records that hold a loaded model: construction values, release, radius, polygon
 * winding and normals, name search in the node tree, and the hardpoint list. Objects and nodes are
 * built by hand, so no model file is read. The hardpoint list is global rather than part of an
 * object, so the test that fills it empties it before and after.
 */
#include "objects/object3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

TEST(ObjectRecords, ConstructionValues)
{
    std::unique_ptr<Object3D> object(new Object3D);
    EXPECT_STREQ(object->get_name(), "?");
    EXPECT_STREQ(object->get_file_name(), "?");
    EXPECT_EQ(object->loaded, 0);
    EXPECT_EQ(object->extent_x, 100000.0f);
    EXPECT_EQ(object->radius, 100000.0f);
    EXPECT_EQ(object->user_count, 1);
    EXPECT_EQ(object->display_list, -1);
    EXPECT_EQ(object->vertex_count(), 0);
    // Index max_object_vertices is itself a valid slot, one past the last usable vertex; it holds
    // null so that a full array still has an end.
    EXPECT_EQ(object->vertices[max_object_vertices], nullptr);
    EXPECT_EQ(object->polygons[max_object_polygons], nullptr);

    Polygon3D polygon;
    EXPECT_EQ(polygon.selection_order, -1);
    EXPECT_EQ(polygon.ambient.red, 127);
    EXPECT_EQ(polygon.diffuse.blue, 127);
    EXPECT_EQ(polygon.texture, nullptr);

    Hardpoint point;
    EXPECT_STREQ(point.name, "unset");
    EXPECT_STREQ(point.parent_name, "hardpoints");
    EXPECT_EQ(point.orientation.front.z, 1.0f);

    Vertex3D vertex;
    vertex.selection_order = 4;
    vertex.set(1, 2, 3);
    EXPECT_EQ(vertex.selection_order, -1);

    object->set_name("ship");
    EXPECT_STREQ(object->get_name(), "ship");
    object->release();
    EXPECT_EQ(object->get_name(), nullptr);
    EXPECT_EQ(object->get_file_name(), nullptr);
    object->clear();  // a second release frees nothing twice
}

TEST(ObjectRecords, RadiusFromLargestCoordinates)
{
    std::unique_ptr<Object3D> object(new Object3D);
    object->calculate_radius();
    EXPECT_EQ(object->extent_x, 0.0f);
    EXPECT_EQ(object->radius, 0.0f);

    // The largest absolute value of each axis comes from a different point: 5, 2 and 12. The
    // radius is the root of 173, about 13.15, so it can exceed the distance of the farthest
    // vertex, here 12.
    const float points[][3] = {{-5, 1, 0}, {3, -2, 0}, {0, 0, 12}};
    for (int i = 0; i < 3; i++) {
        object->vertices[i] = new Vertex3D;
        object->vertices[i]->set(points[i][0], points[i][1], points[i][2]);
    }
    object->calculate_radius();
    EXPECT_EQ(object->extent_x, 5.0f);
    EXPECT_EQ(object->extent_y, 2.0f);
    EXPECT_EQ(object->extent_z, 12.0f);
    EXPECT_FLOAT_EQ(object->radius, std::sqrt(25.0f + 4.0f + 144.0f));
    object->clear();
    EXPECT_EQ(object->vertex_count(), 0);
    EXPECT_EQ(object->display_list, -1);
}

TEST(ObjectRecords, PolygonFlipAndNormal)
{
    Vertex3D a, b, c, d;
    a.set(0, 0, 0);
    b.set(1, 0, 0);
    c.set(1, 1, 0);
    d.set(0, 1, 0);
    Polygon3D quad;
    quad.set_quad(&a, &b, &c, &d, nullptr);
    EXPECT_EQ(quad.corner_count(), 4);
    EXPECT_EQ(quad.v[1], 1.0f);
    EXPECT_EQ(quad.u[3], 1.0f);
    // Reversal makes the order d, c, b, a. d brings its (1, 0) to slot 0, and b's v of 1 moves
    // from slot 1 to slot 2.
    quad.flip();
    EXPECT_EQ(quad.corners[0], &d);
    EXPECT_EQ(quad.corners[3], &a);
    EXPECT_EQ(quad.u[0], 1.0f) << "each corner keeps its own u and v";
    EXPECT_EQ(quad.v[0], 0.0f);
    EXPECT_EQ(quad.v[2], 1.0f);
    quad.flip();
    EXPECT_EQ(quad.corners[0], &a);
    EXPECT_EQ(quad.v[1], 1.0f);

    quad.compute_normal();
    EXPECT_FLOAT_EQ(quad.normal.z, 1.0f);
    Polygon3D flat;
    flat.corners[0] = flat.corners[1] = flat.corners[2] = &a;
    flat.compute_normal();
    EXPECT_EQ(flat.normal.z, 0.0f) << "a degenerate polygon keeps a zero normal";

    Polygon3D triangle;
    triangle.corners[0] = &a;
    triangle.corners[1] = &b;
    triangle.corners[2] = &c;
    triangle.u[0] = 0.25f;
    // With three corners the first and last change places and the middle one stays; the empty
    // fourth slot takes no part.
    triangle.flip();
    EXPECT_EQ(triangle.corners[2], &a);
    EXPECT_EQ(triangle.u[2], 0.25f);
    EXPECT_EQ(triangle.corners[1], &b);
}

TEST(ObjectRecords, FindNodeByNameOrPrefixedName)
{
    SceneNode root;
    std::snprintf(root.name, sizeof root.name, "root");
    // "xengine" lacks the underscore of a prefix and "s_eng" is too short, so neither matches.
    // "ENGINE" matches whatever its case, and "s_engine2" matches although text follows the sought
    // name.
    const char *names[] = {"xengine", "s_eng", "ENGINE", "s_engine2"};
    for (int i = 0; i < 4; i++) {
        root.children[i] = new SceneNode;
        std::snprintf(root.children[i]->name, sizeof root.children[i]->name, "%s", names[i]);
    }
    EXPECT_EQ(root.find_node("engine"), root.children[2]);
    std::snprintf(root.children[2]->name, sizeof root.children[2]->name, "other");
    EXPECT_EQ(root.find_node("engine"), root.children[3]) << "a two-letter prefix is passed over";
    EXPECT_EQ(root.find_node("Root"), &root);
    EXPECT_EQ(root.find_node("missing"), nullptr);

    // Depth first: a grandchild before a later child.
    root.children[0]->children[0] = new SceneNode;
    std::snprintf(root.children[0]->children[0]->name, sizeof root.children[0]->children[0]->name, "a_engine");
    EXPECT_EQ(root.find_node("engine"), root.children[0]->children[0]);
}

TEST(ObjectRecords, HardpointListStaysEnded)
{
    empty_hardpoint_list();
    int appended = 0;
    // With N slots, N - 1 points go in and the last 6 tries are refused, because the final slot
    // must stay null to end the list. A refused point still belongs to the caller.
    for (int i = 0; i < hardpoint_list_slots + 5; i++) {
        Hardpoint *point = new Hardpoint;
        if (append_hardpoint(point))
            appended++;
        else
            delete point;
    }
    EXPECT_EQ(appended, hardpoint_list_slots - 1);
    EXPECT_EQ(hardpoint_list[hardpoint_list_slots - 1], nullptr);
    EXPECT_EQ(hardpoint_count(), hardpoint_list_slots - 1);
    empty_hardpoint_list();
    EXPECT_EQ(hardpoint_count(), 0);
}
