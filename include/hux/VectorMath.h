// Single-precision vectors, 4x4 matrices and rotation quaternions of the graphics core.
// Vectors are rows multiplied from the left (v' = v M); row 3 of a matrix is the
// translation. Every operation that produces a value takes the result first and returns
// it; the result may be one of the operands.
#pragma once

#include "hux/Export.h"

// Four floats: a position, direction or colour (r, g, b, a in 0..1).
struct Vector4 {
    float x, y, z, w;

    HUX_EXPORT static Vector4* Add(Vector4* out, const Vector4* a, const Vector4* b);
    HUX_EXPORT static Vector4* Sub(Vector4* out, const Vector4* a, const Vector4* b);
    HUX_EXPORT static Vector4* Mul(Vector4* out, const Vector4* a, const Vector4* b);
    static Vector4* AddAssign(Vector4* a, const Vector4* b);
    static Vector4* SubAssign(Vector4* a, const Vector4* b);
    static Vector4* MulAssign(Vector4* a, const Vector4* b);
    // Flips each sign bit (0 becomes -0).
    static Vector4* Negate(Vector4* out, const Vector4* v);
    HUX_EXPORT static Vector4* Scale(Vector4* out, const Vector4* v, float s);
    HUX_EXPORT static Vector4* ScaleAssign(Vector4* v, float s);
    // v * (1/s); a copy of v when s is 0.
    HUX_EXPORT static Vector4* Div(Vector4* out, const Vector4* v, float s);
    static Vector4* DivAssign(Vector4* v, float s);
    static float Dot3(const Vector4* a, const Vector4* b);
    static float Dot4(const Vector4* a, const Vector4* b);
    // Cross product of x, y, z; w from a.
    static Vector4* Cross3(Vector4* out, const Vector4* a, const Vector4* b);
    static float Length3(const Vector4* v);
    static float Length4(const Vector4* v);
    // x, y, z scaled to unit length, w copied; a copy when the length is 0.
    static Vector4* Normalize3(Vector4* out, const Vector4* v);
    static Vector4* Normalize4(Vector4* out, const Vector4* v);
    // x, y, z: (b - a) t + a; w from a.
    static Vector4* Lerp3(Vector4* out, const Vector4* a, const Vector4* b, float t);
    static Vector4* Lerp4(Vector4* out, const Vector4* a, const Vector4* b, float t);
    // Each of x, y, z into lo..hi per component; w copied.
    static Vector4* Clamp3(Vector4* out, const Vector4* v, const Vector4* lo, const Vector4* hi);
    HUX_EXPORT static Vector4* Clamp(Vector4* out, const Vector4* v, const Vector4* lo, const Vector4* hi);
    static Vector4* MinScalar(Vector4* out, const Vector4* v, float s);
    static Vector4* MaxScalar(Vector4* out, const Vector4* v, float s);
};

// The vector (0, 0, 0, 1).
inline constexpr Vector4 kVector4UnitW{0.0f, 0.0f, 0.0f, 1.0f};

// Four rows: the images of the x, y and z axes and the translation.
struct Matrix4 {
    Vector4 m[4];

    static Matrix4* Add(Matrix4* out, const Matrix4* a, const Matrix4* b);
    static Matrix4* Sub(Matrix4* out, const Matrix4* a, const Matrix4* b);
    static Matrix4* AddAssign(Matrix4* a, const Matrix4* b);
    static Matrix4* SubAssign(Matrix4* a, const Matrix4* b);
    static Matrix4* Negate(Matrix4* out, const Matrix4* m);
    static Matrix4* Scale(Matrix4* out, const Matrix4* m, float s);
    static Matrix4* ScaleAssign(Matrix4* m, float s);
    static Matrix4* Div(Matrix4* out, const Matrix4* m, float s);
    static Matrix4* DivAssign(Matrix4* m, float s);
    // B A: applies b first, then a.
    static Matrix4* Multiply(Matrix4* out, const Matrix4* a, const Matrix4* b);
    // m = n m: applies n, then the old m.
    static Matrix4* MultiplyAssign(Matrix4* m, const Matrix4* n);
    // x m[0] + y m[1] + z m[2] + w m[3].
    static Vector4* Transform(Vector4* out, const Matrix4* m, const Vector4* v, float w);
    static Vector4* Transform4(Vector4* out, const Matrix4* m, const Vector4* v);
    static Vector4* TransformPoint(Vector4* out, const Matrix4* m, const Vector4* v);
    // Transform, then divided by w (x/w, y/w, z/w, 1/w) unless w is 0.
    static Vector4* TransformProject(Vector4* out, const Matrix4* m, const Vector4* v, float w);
    static Vector4* TransformProject4(Vector4* out, const Matrix4* m, const Vector4* v);
    static Matrix4* Transpose(Matrix4* out, const Matrix4* m);
    // Gauss-Jordan without pivot search; a singular matrix gives the identity.
    static Matrix4* Inverse(Matrix4* out, const Matrix4* m);
    // For orthogonal rows 0-2 (rotation and scale) plus translation.
    static Matrix4* InverseOrthogonal(Matrix4* out, const Matrix4* m);
    // For a rotation plus translation.
    static Matrix4* InverseRigid(Matrix4* out, const Matrix4* m);
    static Matrix4* NormalizeRotation(Matrix4* out, const Matrix4* m);
    static const Matrix4* Identity();
    static Matrix4* Translation(Matrix4* out, const Vector4* v);
    static Matrix4* Translation(Matrix4* out, float x, float y, float z);
    static Matrix4* Scaling(Matrix4* out, const Vector4* v);
    static Matrix4* Scaling(Matrix4* out, float x, float y, float z);
    static Matrix4* RotationX(Matrix4* out, float angle);
    static Matrix4* RotationY(Matrix4* out, float angle);
    static Matrix4* RotationZ(Matrix4* out, float angle);
    // Rotates about Z, then Y, then X.
    static Matrix4* RotationZYX(Matrix4* out, const Vector4* angles);
    static Matrix4* RotationZYX(Matrix4* out, float x, float y, float z);
    // Rotates about Z, then X, then Y.
    static Matrix4* RotationZXY(Matrix4* out, const Vector4* angles);
    static Matrix4* RotationZXY(Matrix4* out, float x, float y, float z);
    // Rotates about X, then Y, then Z.
    static Matrix4* RotationXYZ(Matrix4* out, const Vector4* angles);
    static Matrix4* RotationXYZ(Matrix4* out, float x, float y, float z);
    static Matrix4* RotationAxis(Matrix4* out, const Vector4* axis, float angle);
    static Matrix4* RotationAxis(Matrix4* out, float angle, float x, float y, float z);
    static Matrix4* Viewport(Matrix4* out, float x, float y, float width, float height, float zmin, float zmax);
    // tangent: the tangent of half the vertical view angle.
    static Matrix4* Perspective(Matrix4* out, float tangent, float aspect, float nearZ, float farZ);
    static Matrix4* PerspectiveFov(Matrix4* out, float angle, float aspect, float nearZ, float farZ);
    static Matrix4* Frustum(Matrix4* out, float left, float right, float bottom, float top, float nearZ,
                            float farZ);
    static Matrix4* Ortho(Matrix4* out, float left, float right, float bottom, float top, float nearZ,
                          float farZ);
    // The camera looks along its own -z.
    static Matrix4* LookAt(Matrix4* out, const Vector4* eye, const Vector4* target, const Vector4* up);
    static Matrix4* LookAt(Matrix4* out, float eyeX, float eyeY, float eyeZ, float targetX, float targetY,
                           float targetZ, float upX, float upY, float upZ);
};

// Rotation (n sin(a/2), cos(a/2)) about a unit axis n; w is the scalar part.
struct Quaternion {
    float x, y, z, w;

    // The Hamilton product a b: rotation b first, then a.
    static Quaternion* Multiply(Quaternion* out, const Quaternion* a, const Quaternion* b);
    static Quaternion* Normalize(Quaternion* out, const Quaternion* q);
    static Matrix4* ToMatrix(Matrix4* out, const Quaternion* q);
    static Matrix4* ToMatrix(Matrix4* out, float x, float y, float z, float w);
    static Quaternion* FromMatrix(Quaternion* out, const Matrix4* m);
    static Quaternion* FromAxisAngle(Quaternion* out, const Vector4* axis, float angle);
    // Rotates about X, then Y, then Z.
    static Quaternion* FromEulerXYZ(Quaternion* out, const Vector4* angles);
    // Rotates about Z, then X, then Y.
    static Quaternion* FromEulerZXY(Quaternion* out, const Vector4* angles);
    static Vector4* ToEulerXYZ(Vector4* out, const Quaternion* q);
    static Vector4* ToEulerZXY(Vector4* out, const Quaternion* q);
    // Spherical interpolation, not normalised; a copy of q1 when the angle is 0.
    static Quaternion* Slerp(Quaternion* out, const Quaternion* q0, const Quaternion* q1, float t);
};

static_assert(sizeof(Vector4) == 16 && sizeof(Matrix4) == 64 && sizeof(Quaternion) == 16);
