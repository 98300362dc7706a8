// The collision-detection kit: triangle models tested against each other and
// against spheres. Models are built by object loading (one per loaded mesh) and
// tested by the entity simulation.
//
// Placements are 4x4 float matrices in the engine's Matrix4 layout: 16 floats,
// row-major, points as row vectors, translation in elements 12, 13 and 14. Any
// affine placement works (turned, stretched, sheared, even flattened); the
// fourth column is not used. A placement holding an infinite or not-a-number
// element makes its model collide with nothing.
//
// Models are surfaces: two models collide when a triangle of one touches a
// triangle of the other (touching counts), so a model wholly inside another's
// closed hull does not collide with it. Answers are exact, not approximated.
#pragma once

struct CollisionTree;

class CollisionModel3D {
public:
    CollisionModel3D();
    ~CollisionModel3D();
    CollisionModel3D(const CollisionModel3D &) = delete;
    CollisionModel3D &operator=(const CollisionModel3D &) = delete;

    // One triangle by its three corners (x, y, z each), in model space. A
    // triangle without area is tested as the segment or point it covers; one
    // with a corner that is not a finite number is counted but never collides.
    // A model keeps at most 2^28 triangles.
    void addTriangle(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3, float z3);
    // Builds the search tree; the model is testable afterwards (before, it
    // collides with nothing). Triangles added after finalize are ignored.
    void finalize();
    // This model's placement for the following tests (a copy of the matrix:
    // cheap enough for every frame).
    void setTransform(const float matrix[16]);
    // True when this model at its placement and other at other_transform (or at
    // its own placement when null) intersect. accuracy_depth and max_process_time
    // are accepted for the callers' sake; the answer is always exact.
    bool collision(CollisionModel3D *other, int accuracy_depth = -1, int max_process_time = 0,
                   const float *other_transform = nullptr);
    // True when this model at its placement comes within radius of the centre
    // (world space). A sphere wholly inside a closed model touches no triangle
    // and gives false; a negative or non-finite radius or centre gives false.
    bool sphereCollision(const float centre[3], float radius);

    // The triangles added before finalize.
    int triangle_count() const;

private:
    CollisionTree *tree;
};

// A new, empty model. The flag is accepted for the callers' sake (every model
// may be moved with setTransform).
CollisionModel3D *newCollisionModel3D(bool is_static = false);
