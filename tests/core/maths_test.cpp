/*
 * Pins down the conventions of the matrix, orientation and vector code: angles in degrees, row
 * vectors, and a translation kept in row 3. Most expected values are worked out by hand for
 * quarter turns and unit axes, where a swapped sign or index shows at once. The inverse is checked
 * with random rigid matrices multiplied back to the identity.
 */
#include "core/maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

void expect_identity(const Matrix4 &m, float tolerance)
{
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(m.m[r][c], r == c ? 1.0f : 0.0f, tolerance) << "element " << r << "," << c;
}

}  // namespace

TEST(Maths, RotationLayoutAndSkippedZeros)
{
    Matrix4 m;
    m.rotate_xyz(90, 0, 0);
    EXPECT_FLOAT_EQ(m.m[1][2], -1.0f);
    EXPECT_FLOAT_EQ(m.m[2][1], 1.0f);
    // cos 90 with pi = 3.141592654 is not quite zero.
    EXPECT_NEAR(m.m[1][1], -2.05e-10, 1e-11);
    EXPECT_NE(m.m[1][1], 0.0f);

    Matrix4 untouched;
    untouched.m[0][1] = 7;  // not a rotation: rotate_xyz (0, 0, 0) must not even renormalise it
    untouched.rotate_xyz(0, 0, 0);
    EXPECT_EQ(untouched.m[0][1], 7.0f);

    Matrix4 y, z;
    y.rotate_y(90);
    EXPECT_NEAR(y.m[0][2], -1, 1e-6);
    EXPECT_NEAR(y.m[2][0], 1, 1e-6);
    z.rotate_z(90);
    EXPECT_NEAR(z.m[0][1], -1, 1e-6);
    EXPECT_NEAR(z.m[1][0], 1, 1e-6);

    // Row vectors: rotating the x axis by 90 degrees about z.
    float x = 1, py = 0, pz = 0;
    // The vector is changed in place. As a row, (1, 0, 0) picks out row 0 of the matrix, which is
    // (0, -1, 0).
    z.transform_xyz(x, py, pz);
    EXPECT_NEAR(x, 0, 1e-6);
    EXPECT_NEAR(py, -1, 1e-6);
}

TEST(Maths, RigidInverseAndTranspose)
{
    Matrix4 t;
    t.translate(5, 0, 0);
    Matrix4 *inverse = t.rigid_inverse();
    EXPECT_FLOAT_EQ(inverse->m[3][0], -5.0f);
    EXPECT_FLOAT_EQ(inverse->m[3][1], 0.0f);

    // The fixed seed repeats the same 50 matrices from run to run, so a failure can be reproduced.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> angle(-180, 180), offset(-1000, 1000);
    for (int i = 0; i < 50; i++) {
        Matrix4 m;
        m.set_rotation_xyz(angle(random), angle(random), angle(random));
        m.translate(offset(random), offset(random), offset(random));
        // multiply changes the matrix it is called on, so the product starts as a copy and m stays
        // intact for its inverse.
        Matrix4 product = m;
        product.multiply(*m.rigid_inverse());
        expect_identity(product, 2e-4f);
    }

    Matrix4 m;
    // The values 1 to 16 are all different, so an element copied from the wrong place cannot pass.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            m.m[r][c] = static_cast<float>(r * 4 + c + 1);
    Matrix4 *transposed = m.transpose();
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(transposed->m[r][c], m.m[c][r]) << "diagonal included";
}

TEST(Maths, AxisRotationAndOrientation)
{
    Orientation o;
    o.rotate_about_up(90);
    // The axes start as right +x, up +y and front +z; the quarter turn about up takes front to +x
    // and right to -z.
    EXPECT_NEAR(o.right.x, 0, 1e-6);
    EXPECT_NEAR(o.right.z, -1, 1e-6);
    EXPECT_NEAR(o.up.y, 1, 1e-6);
    EXPECT_NEAR(o.front.x, 1, 1e-6);
    EXPECT_NEAR(o.front.z, 0, 1e-6);

    Orientation p;
    p.rotate_about_right(30);
    EXPECT_NEAR(p.right.x, 1, 1e-7) << "rotating about the own right axis keeps it";
    EXPECT_NEAR(p.up.y, cos_deg(30), 1e-6);

    Orientation q;
    q.rotate_about_front(90);
    q.rotate_about_vertical(90);
    EXPECT_NEAR(q.front.length(), 1, 1e-6);

    // The axis is used as given, not normalised.
    Matrix4 a;
    a.set_axis_rotation(Vector3(0, 0, 2), 0);
    EXPECT_FLOAT_EQ(a.m[2][2], 1.0f);
    Matrix4 b;
    b.set_axis_rotation(Vector3(0, 0, 2), 180);
    // The element is cos + z * z * (1 - cos): with z = 2 and cos = -1 that is -1 + 4 * 2 = 7,
    // where a unit axis would give 1.
    EXPECT_NEAR(b.m[2][2], -1 + 2 * 4, 1e-5);
}

TEST(Maths, AxesAnglesAndSmallOperations)
{
    for (float a : {-90.0f, -45.0f, 0.0f, 30.0f, 89.0f}) {
        Matrix4 m;
        m.set_rotation_xyz(a, 0, 0);
        float x, y, z;
        m.get_angles(x, y, z);
        EXPECT_NEAR(x, a, 1e-3) << a;
        EXPECT_NEAR(y, 0, 1e-4);
        EXPECT_NEAR(z, 0, 1e-4);
    }

    Vector3 right(1, 0, 0), up(0, 0, 1), front(0, -1, 0), position(4, 5, 6);
    Matrix4 m;
    m.from_axes(right, up, front, &position);
    // The axes fill the rows: row 1 is up, whose z is 1. Stored as columns, this element would be
    // front.y, which is -1.
    EXPECT_EQ(m.m[1][2], 1.0f);
    EXPECT_EQ(m.m[3][1], 5.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
    Vector3 r, u, f;
    m.get_axes(r, u, f);
    EXPECT_EQ(f.y, -1.0f);

    Matrix4 n;
    n.translate(1, 2, 3);
    n.negate_z();
    EXPECT_EQ(n.m[3][2], -3.0f);
    EXPECT_EQ(n.m[2][2], -1.0f);
    n.negate_z();
    // Two negations cancel exactly, so with the translation cleared from a copy the tolerance can
    // be 0.
    expect_identity([&] { Matrix4 t = n; t.m[3][0] = t.m[3][1] = t.m[3][2] = 0; return t; }(), 0);
    n.scale(2, 3, 4);
    EXPECT_EQ(n.m[1][1], 3.0f);
    Vector3 p(1, 1, 1);
    n.transform_vector(p);
    // Scaling leaves the translation alone: x is 1 * 2 + 1 = 3 and z is 1 * 4 + 3 = 7.
    EXPECT_FLOAT_EQ(p.x, 3.0f);
    EXPECT_FLOAT_EQ(p.z, 7.0f);
}

TEST(Maths, VectorsAndDegreeTrigonometry)
{
    Vector3 zero;
    zero.normalise();
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.length(), 1.0f) << "a zero vector's length reads 1 so dividing by it is safe";
    Vector3 v(3, 4, 0);
    v.normalise();
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.y, 0.8f);

    EXPECT_FLOAT_EQ(asin_deg(1), 90.0f);
    EXPECT_FLOAT_EQ(acos_deg(-1), 180.0f);
    EXPECT_NEAR(atan_deg(1e30f), 90.0f, 1e-4);
    EXPECT_NEAR(atan_deg(-1e30f), -90.0f, 1e-4);
    EXPECT_NEAR(sin_deg(30), 0.5f, 1e-7);
    EXPECT_NEAR(tan_deg(45), 1.0f, 1e-6);
    // The sine of no angle is 2, so the result is NaN and a caller has to keep the argument within
    // -1 to 1.
    EXPECT_TRUE(std::isnan(asin_deg(2))) << "arguments are not clamped";
}
