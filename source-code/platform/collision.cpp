#include "platform/collision.h"

// Placeholder until the tree lands: an empty model that never collides.
struct CollisionTree {
    int triangles = 0;
};

CollisionModel3D::CollisionModel3D() : tree(new CollisionTree) {}
CollisionModel3D::~CollisionModel3D() { delete tree; }
void CollisionModel3D::addTriangle(float, float, float, float, float, float, float, float, float) { tree->triangles++; }
void CollisionModel3D::finalize() {}
void CollisionModel3D::setTransform(const float *) {}
bool CollisionModel3D::collision(CollisionModel3D *, int, int, const float *) { return false; }
bool CollisionModel3D::sphereCollision(const float *, float) { return false; }
int CollisionModel3D::triangle_count() const { return tree->triangles; }
CollisionModel3D *newCollisionModel3D(bool) { return new CollisionModel3D; }
