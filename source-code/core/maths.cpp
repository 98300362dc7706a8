/*
 * Does the vector, matrix and degree arithmetic for positions and orientations. A new rotation is
 * multiplied on the right, so a point feels the rotations in the order they were called. An
 * Orientation's lasting state is its three axes: each turn builds a matrix from them, multiplies
 * it and writes the axes back.
 */
#include "core/maths.h"

#include <cmath>
#include <cstring>

float Vector3::length() const
{
    // Squaring in double keeps large components in range: 1e30 squared is too big for a float but
    // not for a double.
    double dx = x, dy = y, dz = z;
    float result = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
    return result == 0.0f ? 1.0f : result;
}

Vector3 &Vector3::normalise()
{
    // Taken once, before any component changes: (3, 0, 4) is divided by 5 throughout and gives
    // (0.6, 0, 0.8).
    float divisor = length();
    x /= divisor;
    y /= divisor;
    z /= divisor;
    return *this;
}

void Matrix4::set_identity()
{
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            m[r][c] = r == c ? 1.0f : 0.0f;
}

// The product is built apart from m, so other may be this same matrix. Row 3 takes part, so a
// translation already present is turned by a later rotation. The device block is not updated.
Matrix4 &Matrix4::multiply(const Matrix4 &other)
{
    float product[4][4];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            long double sum = 0;
            for (int k = 0; k < 4; k++)
                sum += static_cast<long double>(m[r][k]) * other.m[k][c];
            product[r][c] = static_cast<float>(sum);
        }
    std::memcpy(m, product, sizeof m);
    return *this;
}

// Turning by 90 takes the y axis to -z.
void Matrix4::rotate_x(float degrees)
{
    Matrix4 r;
    float c = cos_deg(degrees), s = sin_deg(degrees);
    r.m[1][1] = c;
    r.m[1][2] = -s;
    r.m[2][1] = s;
    r.m[2][2] = c;
    multiply(r);
}

// Turning by 90 takes the x axis to -z.
void Matrix4::rotate_y(float degrees)
{
    Matrix4 r;
    float c = cos_deg(degrees), s = sin_deg(degrees);
    r.m[0][0] = c;
    r.m[0][2] = -s;
    r.m[2][0] = s;
    r.m[2][2] = c;
    multiply(r);
}

// Turning by 90 takes the x axis to -y.
void Matrix4::rotate_z(float degrees)
{
    Matrix4 r;
    float c = cos_deg(degrees), s = sin_deg(degrees);
    r.m[0][0] = c;
    r.m[0][1] = -s;
    r.m[1][0] = s;
    r.m[1][1] = c;
    multiply(r);
}

// Adds to the rotation already held, whereas set_rotation_xyz clears the matrix first.
void Matrix4::rotate_xyz(float x, float y, float z)
{
    if (x != 0.0f)
        rotate_x(x);
    if (y != 0.0f)
        rotate_y(y);
    if (z != 0.0f)
        rotate_z(z);
}

void Matrix4::set_rotation_xyz(float x, float y, float z)
{
    set_identity();
    rotate_xyz(x, y, z);
}

// The axis must have length 1 for a pure rotation. For one angle, the y axis gives the same turn
// as rotate_y, but the x and z axes turn the opposite way from rotate_x and rotate_z.
void Matrix4::set_axis_rotation(const Vector3 &axis, float degrees)
{
    set_identity();
    float c = cos_deg(degrees), s = sin_deg(degrees), t = 1.0f - c;
    float x = axis.x, y = axis.y, z = axis.z;
    m[0][0] = c + t * x * x;
    m[0][1] = t * x * y + s * z;
    m[0][2] = t * x * z - s * y;
    m[1][0] = t * x * y - s * z;
    m[1][1] = c + t * y * y;
    m[1][2] = t * y * z + s * x;
    m[2][0] = t * x * z + s * y;
    m[2][1] = t * y * z - s * x;
    m[2][2] = c + t * z * z;
}

// Adds straight to row 3, so the move is along the outer axes and not along rotated ones.
void Matrix4::translate(float x, float y, float z)
{
    m[3][0] += x;
    m[3][1] += y;
    m[3][2] += z;
}

void Matrix4::translate_by(const Vector3 &offset) { translate(offset.x, offset.y, offset.z); }

// Touches only the diagonal, so scale before rotating: the other terms of a rotated matrix keep
// their size. The translation is not scaled either.
void Matrix4::scale(float x, float y, float z)
{
    m[0][0] *= x;
    m[1][1] *= y;
    m[2][2] *= z;
}

void Matrix4::scale_uniform(float factor) { scale(factor, factor, factor); }

// Flips column 2, translation included, so every transformed point comes out with its z negated.
void Matrix4::negate_z()
{
    for (int r = 0; r < 4; r++)
        m[r][2] = -m[r][2];
}

void Matrix4::from_axes(const Vector3 &right, const Vector3 &up, const Vector3 &front, const Vector3 *position)
{
    set_identity();
    const Vector3 *rows[3] = {&right, &up, &front};
    for (int r = 0; r < 3; r++) {
        m[r][0] = rows[r]->x;
        m[r][1] = rows[r]->y;
        m[r][2] = rows[r]->z;
    }
    if (position) {
        m[3][0] = position->x;
        m[3][1] = position->y;
        m[3][2] = position->z;
    }
}

void Matrix4::get_axes(Vector3 &right, Vector3 &up, Vector3 &front) const
{
    Vector3 *rows[3] = {&right, &up, &front};
    for (int r = 0; r < 3; r++)
        *rows[r] = Vector3(m[r][0], m[r][1], m[r][2]);
}

// Averages the two mirrored sine terms of each axis. After rotate_x(30) they are 0.5 and -0.5,
// giving (30 + 30) / 2 = 30. Arcsine stays within 90 degrees, so a turn of 120 reads back as 60,
// and turns about several axes come back only approximately.
void Matrix4::get_angles(float &x, float &y, float &z) const
{
    x = (asin_deg(m[2][1]) - asin_deg(m[1][2])) / 2;
    y = (asin_deg(m[2][0]) - asin_deg(m[0][2])) / 2;
    z = (asin_deg(m[1][0]) - asin_deg(m[0][1])) / 2;
}

void Matrix4::transform_xyz(float &x, float &y, float &z) const
{
    // The inputs are copied because x is overwritten before y and z are worked out from it.
    float px = x, py = y, pz = z;
    x = px * m[0][0] + py * m[1][0] + pz * m[2][0] + m[3][0];
    y = px * m[0][1] + py * m[1][1] + pz * m[2][1] + m[3][1];
    z = px * m[0][2] + py * m[1][2] + pz * m[2][2] + m[3][2];
}

void Matrix4::transform_vector(Vector3 &point) const { transform_xyz(point.x, point.y, point.z); }

// Transposing the 3x3 part undoes the rotation, and each new translation term is minus the old
// translation measured along one axis. This holds only for axes of length 1 at right angles; a
// scaled matrix is not inverted.
Matrix4 *Matrix4::rigid_inverse() const
{
    static Matrix4 inverse;
    inverse.set_identity();
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            inverse.m[r][c] = m[c][r];
    for (int c = 0; c < 3; c++)
        inverse.m[3][c] = -(m[3][0] * m[c][0] + m[3][1] * m[c][1] + m[3][2] * m[c][2]);
    return &inverse;
}

Matrix4 *Matrix4::transpose() const
{
    static Matrix4 transposed;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            transposed.m[r][c] = m[c][r];
    return &transposed;
}

// device is a snapshot: call this again after m changes.
void Matrix4::to_device_matrix()
{
    std::memcpy(device, transpose()->m, sizeof device);
}

// Returns the object's own matrix, rebuilt from the axes without translation; changes made to it
// are lost at the next call.
Matrix4 &Orientation::to_matrix()
{
    matrix.from_axes(right, up, front, nullptr);
    return matrix;
}

void Orientation::rotate_about(const Vector3 &axis, float degrees)
{
    Matrix4 rotation;
    // axis may be this object's own right, up or front, so it must be used before get_axes
    // overwrites them.
    rotation.set_axis_rotation(axis, degrees);
    Matrix4 &frame = to_matrix();
    frame.multiply(rotation);
    frame.get_axes(right, up, front);
}

void Orientation::rotate_about_right(float degrees) { rotate_about(right, degrees); }
void Orientation::rotate_about_up(float degrees) { rotate_about(up, degrees); }
void Orientation::rotate_about_front(float degrees) { rotate_about(front, degrees); }
// Turns about the fixed y axis, not the object's own up, which may be tilted.
void Orientation::rotate_about_vertical(float degrees) { rotate_about(Vector3(0, 1, 0), degrees); }

float sin_deg(float degrees) { return static_cast<float>(std::sin(degrees * engine_pi / 180.0)); }
float cos_deg(float degrees) { return static_cast<float>(std::cos(degrees * engine_pi / 180.0)); }
float tan_deg(float degrees) { return static_cast<float>(std::tan(degrees * engine_pi / 180.0)); }

namespace {

// Corrects by one turn at most, which is enough for input within 540 degrees of zero: 270 becomes
// -90.
double fold_half_turn(double degrees)
{
    if (degrees < -180.0)
        degrees += 360.0;
    if (degrees > 180.0)
        degrees -= 360.0;
    return degrees;
}

}  // namespace

// A value beyond -1 to 1 gives not-a-number, which passes through the fold unchanged.
float asin_deg(float value) { return static_cast<float>(fold_half_turn(std::asin(static_cast<double>(value)) * 180.0 / engine_pi)); }
float acos_deg(float value) { return static_cast<float>(fold_half_turn(std::acos(static_cast<double>(value)) * 180.0 / engine_pi)); }

float atan_deg(float value)
{
    double degrees = std::atan(static_cast<double>(value)) * 180.0 / engine_pi;
    if (degrees < -90.0)
        degrees += 180.0;
    if (degrees > 90.0)
        degrees -= 180.0;
    return static_cast<float>(degrees);
}
