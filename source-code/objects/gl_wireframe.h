// Which polygon outlines OpenGL's line drawing of an object shows. Drawn as
// polygons in line mode, every edge two polygons share is set up twice and
// every polygon goes through the renderer's polygon road; drawn as plain
// lines, each edge is set up once, but culling must then be decided here.
#pragma once

#include <cstdint>

class Object3D;
struct Matrix4;

// For the object about to be drawn with the given model-view matrix, in the
// current projection and culling state: per polygon (in table order) one bit
// per corner c for the outline edge from corner c to the next, set when this
// drawing shows that edge. An edge is shown by the first polygon, in drawing
// order, whose fan triangle holding the edge is drawn and not culled, as the
// depth test lets the first of two equal lines win; hidden polygons and those
// of fewer than three corners show nothing. The table lasts until the next call.
const uint32_t *plan_wireframe_edges(const Object3D &object, const Matrix4 &model_view);
