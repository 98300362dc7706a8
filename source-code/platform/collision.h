// The collision-detection kit: triangle models tested against each other and
// against spheres. Models are built by object loading (one per loaded mesh) and
// tested by the entity simulation.
//
// Placements are 4x4 float matrices in the engine's Matrix4 layout: 16 floats,
// row-major, points as row vectors, translation in elements 12, 13 and 14.
#pragma once

struct CollisionTree;

class CollisionModel3D {
public:
    CollisionModel3D();
    ~CollisionModel3D();
    CollisionModel3D(const CollisionModel3D &) = delete;
    CollisionModel3D &operator=(const CollisionModel3D &) = delete;

    // One triangle by its three corners (x, y, z each), in model space.
    void addTriangle(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3, float z3);
    // Builds the search tree; the model is testable afterwards. Triangles added
    // after finalize are ignored.
    void finalize();
    // This model's placement for the following tests.
    void setTransform(const float matrix[16]);
    // True when this model at its placement and other at other_transform (or at
    // its own placement when null) intersect. accuracy_depth and max_process_time
    // are accepted for the callers' sake; the answer is always exact.
    bool collision(CollisionModel3D *other, int accuracy_depth = -1, int max_process_time = 0,
                   const float *other_transform = nullptr);
    // True when this model at its placement intersects the sphere (world space).
    bool sphereCollision(const float centre[3], float radius);

    int triangle_count() const;

private:
    CollisionTree *tree;
};

// A new, empty model. The flag is accepted for the callers' sake (every model
// may be moved with setTransform).
CollisionModel3D *newCollisionModel3D(bool is_static = false);
