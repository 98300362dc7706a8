// Exact primitive tests of the collision kit, in double precision. Triangles
// are closed sets: touching counts as meeting. A triangle whose corners (nearly)
// lie on one line is tested as the segment it covers, or as a point, so zero-area
// triangles give sound answers instead of a meaningless plane.
#pragma once

struct CollisionPoint {
    double x, y, z;
};

// True when the two triangles share at least one point.
bool triangles_meet(const CollisionPoint a[3], const CollisionPoint b[3]);

// True when the triangle comes within radius of the centre (the ball, not only
// its surface: a triangle wholly inside the ball meets it).
bool triangle_meets_sphere(const CollisionPoint t[3], const CollisionPoint &centre, double radius);
