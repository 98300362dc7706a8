// Which polygon outlines OpenGL's line drawing of an object shows. Drawn as
// polygons in line mode, every edge two polygons share is set up twice and
// every polygon goes through the renderer's polygon road; drawn as plain
// lines, each edge is set up once, and culling is decided here by the rule
// the renderer would apply to the polygons.
#pragma once

#include <cstdint>

class Object3D;
struct Matrix4;

// For the object about to be drawn with the given model-view matrix, in the
// current projection, viewport, culling and depth state: per polygon (in
// table order) one bit per corner c for the outline edge from corner c to the
// next, set when this drawing shows that edge. Every polygon is drawn as a
// fan of triangles (0, k, k + 1), each culled on its own, whose outline edges
// it shows. Of the polygons that show one edge, only the one whose line would
// be left standing draws it: the last, or the first when the depth test fails
// equal depths. Hidden polygons, polygons of fewer than three corners and
// edges wholly beyond one side of the view show nothing. The table lasts
// until the next call.
const uint32_t *plan_wireframe_edges(const Object3D &object, const Matrix4 &model_view);
