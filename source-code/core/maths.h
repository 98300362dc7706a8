// Vectors, 4x4 matrices, orientation frames and degree trigonometry. Every angle
// in the engine is in degrees, converted with pi = 3.141592654.
#pragma once

struct Vector3 {
    float x = 0, y = 0, z = 0;

    Vector3() = default;
    Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    // sqrt(x² + y² + z²), or 1.0 for a zero vector (so dividing by it is safe).
    float length() const;
    // Divides by length(); a zero vector stays zero.
    Vector3 &normalise();
};

// Row-major; points are row vectors (p' = p x M), so row 3 holds the translation
// and rows 0 to 2 the images of the x, y and z axes. Operations taking or building
// a second matrix multiply in place: this = this x other.
struct Matrix4 {
    float m[4][4];
    float device[4][4];  // filled only for the device back-end

    Matrix4() : device{} { set_identity(); }

    void set_identity();
    Matrix4 &multiply(const Matrix4 &other);
    void rotate_x(float degrees);
    void rotate_y(float degrees);
    void rotate_z(float degrees);
    void rotate_xyz(float x, float y, float z);  // x, then y, then z; exact zeros skipped
    void set_rotation_xyz(float x, float y, float z);
    void set_axis_rotation(const Vector3 &axis, float degrees);  // axis used as given
    void translate(float x, float y, float z);
    void translate_by(const Vector3 &offset);
    void scale(float x, float y, float z);
    void scale_uniform(float factor);
    void negate_z();
    void from_axes(const Vector3 &right, const Vector3 &up, const Vector3 &front, const Vector3 *position = nullptr);
    void get_axes(Vector3 &right, Vector3 &up, Vector3 &front) const;
    void get_angles(float &x, float &y, float &z) const;
    void transform_vector(Vector3 &point) const;
    void transform_xyz(float &x, float &y, float &z) const;
    // Inverse of a rotation plus translation. Returns a static matrix that the
    // next call overwrites.
    Matrix4 *rigid_inverse() const;
    // Transposed copy. Returns a static matrix that the next call overwrites.
    Matrix4 *transpose() const;
    // Fills the device block from this matrix (device back-end only).
    void to_device_matrix();
};

// The frame of an entity, camera or hardpoint; positions are kept by the owner.
struct Orientation {
    Vector3 right{1, 0, 0};
    Vector3 up{0, 1, 0};
    Vector3 front{0, 0, 1};
    Matrix4 matrix;

    Matrix4 &to_matrix();
    void rotate_about_right(float degrees);
    void rotate_about_up(float degrees);
    void rotate_about_front(float degrees);
    void rotate_about_vertical(float degrees);

private:
    void rotate_about(const Vector3 &axis, float degrees);
};

const double engine_pi = 3.141592654;

float sin_deg(float degrees);
float cos_deg(float degrees);
float tan_deg(float degrees);
float asin_deg(float value);
float acos_deg(float value);
float atan_deg(float value);
