// Vector, matrix and quaternion math on the scalar unit, with the framework's own sine,
// cosine, tangent, arc functions and square root.
#include "hux/VectorMath.h"

#include <bit>
#include <cstdint>

#include "runtime/Math.h"

namespace {

constexpr Matrix4 kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Limit of |sin| of the middle angle before the Euler conversions take the pole branch.
constexpr float kEulerPoleLimit = std::bit_cast<float>(0x3F7FFCB9u);  // 0.99995

// Toggles the sign bit without arithmetic, so 0 becomes -0 and the other bits stay as they are.
float FlipSign(float v) { return std::bit_cast<float>(std::bit_cast<uint32_t>(v) ^ 0x80000000u); }

// Weights the four rows by x, y, z and w and adds them up, that is, a row vector times the matrix.
// Row 3 is the translation: w = 1 adds it, w = 0 leaves it out.
Vector4 Combine(const Matrix4& m, float x, float y, float z, float w) {
    return {x * m.m[0].x + y * m.m[1].x + z * m.m[2].x + w * m.m[3].x,
            x * m.m[0].y + y * m.m[1].y + z * m.m[2].y + w * m.m[3].y,
            x * m.m[0].z + y * m.m[1].z + z * m.m[2].z + w * m.m[3].z,
            x * m.m[0].w + y * m.m[1].w + z * m.m[2].w + w * m.m[3].w};
}

// Treats x, y, z and w of a row as an array, so the members must stay four adjacent floats in that
// order. Column runs from 0 to 3.
float& Element(Matrix4& m, int row, int column) { return (&m.m[row].x)[column]; }
float Element(const Matrix4& m, int row, int column) { return (&m.m[row].x)[column]; }

// Divides by w and keeps 1 / w in the last component: (2, 4, 6, 2) becomes (1, 2, 3, 0.5). A point
// with w = 0 is passed on undivided.
Vector4* Project(Vector4* out, const Vector4& p) {
    if (p.w == 0) {
        *out = p;
        return out;
    }
    *out = {p.x / p.w, p.y / p.w, p.z / p.w, 1 / p.w};
    return out;
}

// Inverts without elimination, relying on the three axis rows being perpendicular. The 3x3 part is
// transposed, and the translation is projected on each axis and negated. The w column of the input
// is not read and is taken as 0, 0, 0, 1.
Matrix4* InverseScaled(Matrix4* out, const Matrix4* m, bool orthogonal) {
    // A copy, because out may be the same matrix as m.
    const Matrix4 a = *m;
    float g[3] = {1, 1, 1};
    if (orthogonal) {
        for (int i = 0; i < 3; ++i) {
            const float squared = Vector4::Dot3(&a.m[i], &a.m[i]);
            // One factor 1 / length² both removes the row's scale and applies the inverse scale:
            // an axis of length 2 gives 0.25, so a translation of 6 along it becomes -(2 * 6) *
            // 0.25 = -3. An axis of zero length gives a zero column instead of an infinity.
            g[i] = squared == 0 ? 0 : 1 / squared;
        }
    }
    for (int r = 0; r < 3; ++r) {
        out->m[r] = {Element(a, 0, r) * g[0], Element(a, 1, r) * g[1], Element(a, 2, r) * g[2], 0};
    }
    out->m[3] = {-Vector4::Dot3(&a.m[0], &a.m[3]) * g[0], -Vector4::Dot3(&a.m[1], &a.m[3]) * g[1],
                 -Vector4::Dot3(&a.m[2], &a.m[3]) * g[2], 1};
    return out;
}

}  // namespace

// ---- Vector4 ----

Vector4* Vector4::Add(Vector4* out, const Vector4* a, const Vector4* b) {
    *out = {a->x + b->x, a->y + b->y, a->z + b->z, a->w + b->w};
    return out;
}

Vector4* Vector4::Sub(Vector4* out, const Vector4* a, const Vector4* b) {
    *out = {a->x - b->x, a->y - b->y, a->z - b->z, a->w - b->w};
    return out;
}

Vector4* Vector4::Mul(Vector4* out, const Vector4* a, const Vector4* b) {
    *out = {a->x * b->x, a->y * b->y, a->z * b->z, a->w * b->w};
    return out;
}

// The in-place forms pass a as input and output. This works because the functions they call
// compute all four components before storing any.
Vector4* Vector4::AddAssign(Vector4* a, const Vector4* b) { return Add(a, a, b); }
Vector4* Vector4::SubAssign(Vector4* a, const Vector4* b) { return Sub(a, a, b); }
Vector4* Vector4::MulAssign(Vector4* a, const Vector4* b) { return Mul(a, a, b); }

Vector4* Vector4::Negate(Vector4* out, const Vector4* v) {
    *out = {FlipSign(v->x), FlipSign(v->y), FlipSign(v->z), FlipSign(v->w)};
    return out;
}

Vector4* Vector4::Scale(Vector4* out, const Vector4* v, float s) {
    *out = {v->x * s, v->y * s, v->z * s, v->w * s};
    return out;
}

Vector4* Vector4::ScaleAssign(Vector4* v, float s) { return Scale(v, v, s); }

// Divides by multiplying with the reciprocal, so the last bit can differ from four true divisions.
Vector4* Vector4::Div(Vector4* out, const Vector4* v, float s) {
    // Dividing by zero copies the vector unchanged and gives the caller no other sign.
    if (s == 0) {
        *out = *v;
        return out;
    }
    return Scale(out, v, 1 / s);
}

Vector4* Vector4::DivAssign(Vector4* v, float s) { return Div(v, v, s); }

float Vector4::Dot3(const Vector4* a, const Vector4* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

float Vector4::Dot4(const Vector4* a, const Vector4* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}

// The result's w is taken from a. The order of the operands sets the sign: x axis by y axis gives
// the z axis, and the reverse gives its negative.
Vector4* Vector4::Cross3(Vector4* out, const Vector4* a, const Vector4* b) {
    *out = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x, a->w};
    return out;
}

float Vector4::Length3(const Vector4* v) { return qorHuxSqrtf(Dot3(v, v)); }
float Vector4::Length4(const Vector4* v) { return qorHuxSqrtf(Dot4(v, v)); }

// Scales x, y and z to length 1 and leaves w alone: (3, 0, 4, w) becomes (0.6, 0, 0.8, w).
Vector4* Vector4::Normalize3(Vector4* out, const Vector4* v) {
    const float length = Length3(v);
    // The test is for exactly zero. Such a vector comes back as it is, so callers can't count on a
    // unit length.
    if (length == 0) {
        *out = *v;
        return out;
    }
    const float k = 1 / length;
    *out = {v->x * k, v->y * k, v->z * k, v->w};
    return out;
}

// Here w counts towards the length and is scaled with the rest, unlike in Normalize3.
Vector4* Vector4::Normalize4(Vector4* out, const Vector4* v) {
    const float length = Length4(v);
    if (length == 0) {
        *out = *v;
        return out;
    }
    return Scale(out, v, 1 / length);
}

// The result's w is that of a. t is not limited to 0-1, so t = 2 goes as far beyond b as b is from
// a.
Vector4* Vector4::Lerp3(Vector4* out, const Vector4* a, const Vector4* b, float t) {
    *out = {(b->x - a->x) * t + a->x, (b->y - a->y) * t + a->y, (b->z - a->z) * t + a->z, a->w};
    return out;
}

Vector4* Vector4::Lerp4(Vector4* out, const Vector4* a, const Vector4* b, float t) {
    *out = {(b->x - a->x) * t + a->x, (b->y - a->y) * t + a->y, (b->z - a->z) * t + a->z,
            (b->w - a->w) * t + a->w};
    return out;
}

namespace {

// The lower limit is tested first, which matters when the limits are crossed: with lo 5 and hi 2,
// a value of 3 gives 5 while 6 gives 2. A NaN fails both tests and is returned as it is.
float ClampComponent(float c, float lo, float hi) {
    if (lo > c) return lo;
    if (hi < c) return hi;
    return c;
}

}  // namespace

// Limits x, y and z only; w is passed through from v.
Vector4* Vector4::Clamp3(Vector4* out, const Vector4* v, const Vector4* lo, const Vector4* hi) {
    *out = {ClampComponent(v->x, lo->x, hi->x), ClampComponent(v->y, lo->y, hi->y),
            ClampComponent(v->z, lo->z, hi->z), v->w};
    return out;
}

Vector4* Vector4::Clamp(Vector4* out, const Vector4* v, const Vector4* lo, const Vector4* hi) {
    *out = {ClampComponent(v->x, lo->x, hi->x), ClampComponent(v->y, lo->y, hi->y),
            ClampComponent(v->z, lo->z, hi->z), ClampComponent(v->w, lo->w, hi->w)};
    return out;
}

// Caps each component at s, w included. A NaN component fails the comparison and stays.
Vector4* Vector4::MinScalar(Vector4* out, const Vector4* v, float s) {
    auto pick = [s](float c) { return s < c ? s : c; };
    *out = {pick(v->x), pick(v->y), pick(v->z), pick(v->w)};
    return out;
}

// Raises each component to at least s, w included.
Vector4* Vector4::MaxScalar(Vector4* out, const Vector4* v, float s) {
    auto pick = [s](float c) { return s > c ? s : c; };
    *out = {pick(v->x), pick(v->y), pick(v->z), pick(v->w)};
    return out;
}

// ---- Matrix4 ----

Matrix4* Matrix4::Add(Matrix4* out, const Matrix4* a, const Matrix4* b) {
    // Works row by row, each row being complete before it is stored, so out may be a or b.
    for (int i = 0; i < 4; ++i) Vector4::Add(&out->m[i], &a->m[i], &b->m[i]);
    return out;
}

Matrix4* Matrix4::Sub(Matrix4* out, const Matrix4* a, const Matrix4* b) {
    for (int i = 0; i < 4; ++i) Vector4::Sub(&out->m[i], &a->m[i], &b->m[i]);
    return out;
}

Matrix4* Matrix4::AddAssign(Matrix4* a, const Matrix4* b) { return Add(a, a, b); }
Matrix4* Matrix4::SubAssign(Matrix4* a, const Matrix4* b) { return Sub(a, a, b); }

Matrix4* Matrix4::Negate(Matrix4* out, const Matrix4* m) {
    for (int i = 0; i < 4; ++i) Vector4::Negate(&out->m[i], &m->m[i]);
    return out;
}

Matrix4* Matrix4::Scale(Matrix4* out, const Matrix4* m, float s) {
    for (int i = 0; i < 4; ++i) Vector4::Scale(&out->m[i], &m->m[i], s);
    return out;
}

Matrix4* Matrix4::ScaleAssign(Matrix4* m, float s) { return Scale(m, m, s); }

Matrix4* Matrix4::Div(Matrix4* out, const Matrix4* m, float s) {
    // As with vectors, a zero divisor copies the matrix unchanged.
    if (s == 0) {
        *out = *m;
        return out;
    }
    return Scale(out, m, 1 / s);
}

Matrix4* Matrix4::DivAssign(Matrix4* m, float s) { return Div(m, m, s); }

// Each row of b is transformed by a, so the product applies b first and a second: transforming v
// by the result equals transforming v by b and then by a.
Matrix4* Matrix4::Multiply(Matrix4* out, const Matrix4* a, const Matrix4* b) {
    // Collected in a local because out may be a or b, whose rows are still needed until the loop
    // ends.
    Matrix4 result;
    for (int i = 0; i < 4; ++i) {
        const Vector4& r = b->m[i];
        result.m[i] = Combine(*a, r.x, r.y, r.z, r.w);
    }
    *out = result;
    return out;
}

// The result applies n first and the former m after it.
Matrix4* Matrix4::MultiplyAssign(Matrix4* m, const Matrix4* n) { return Multiply(m, m, n); }

// The w argument replaces v->w, which is not read: pass 1 for a position and 0 for a direction.
Vector4* Matrix4::Transform(Vector4* out, const Matrix4* m, const Vector4* v, float w) {
    *out = Combine(*m, v->x, v->y, v->z, w);
    return out;
}

Vector4* Matrix4::Transform4(Vector4* out, const Matrix4* m, const Vector4* v) {
    return Transform(out, m, v, v->w);
}

Vector4* Matrix4::TransformPoint(Vector4* out, const Matrix4* m, const Vector4* v) {
    return Transform(out, m, v, 1);
}

// Transforms, then divides by the resulting w. Where that w is 0 the undivided result is stored,
// see Project.
Vector4* Matrix4::TransformProject(Vector4* out, const Matrix4* m, const Vector4* v, float w) {
    return Project(out, Combine(*m, v->x, v->y, v->z, w));
}

Vector4* Matrix4::TransformProject4(Vector4* out, const Matrix4* m, const Vector4* v) {
    return TransformProject(out, m, v, v->w);
}

Matrix4* Matrix4::Transpose(Matrix4* out, const Matrix4* m) {
    // Reads from a copy, since in place the upper half would be overwritten before it was moved.
    const Matrix4 a = *m;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) Element(*out, r, c) = Element(a, c, r);
    }
    return out;
}

// Gauss-Jordan elimination: the row operations that turn left into the identity are applied to
// right as well, which starts as the identity and ends as the inverse. Use it for matrices that
// don't meet the conditions of the two shorter inverses below.
Matrix4* Matrix4::Inverse(Matrix4* out, const Matrix4* m) {
    Matrix4 left = *m;
    Matrix4 right = kIdentity;
    for (int j = 0; j < 4; ++j) {
        // Takes the first non-zero element at or below the diagonal as pivot, not the largest. A
        // very small pivot is accepted and costs precision.
        int k = j;
        while (k < 4 && Element(left, k, j) == 0) ++k;
        // No usable pivot means that the matrix is singular. The caller gets the identity and no
        // other sign of it.
        if (k == 4) {
            *out = kIdentity;
            return out;
        }
        // Rows must be exchanged on both sides, or right would no longer follow the steps done on
        // left.
        if (k != j) {
            const Vector4 l = left.m[j];
            left.m[j] = left.m[k];
            left.m[k] = l;
            const Vector4 r = right.m[j];
            right.m[j] = right.m[k];
            right.m[k] = r;
        }
        // Kept in a local because the loop below divides this very element by it.
        const float pivot = Element(left, j, j);
        for (int c = 0; c < 4; ++c) {
            Element(left, j, c) /= pivot;
            Element(right, j, c) /= pivot;
        }
        // Stored outright so that rounding leaves no residue; the zero written further down does
        // the same for the cleared elements.
        Element(left, j, j) = 1;
        for (int l = 0; l < 4; ++l) {
            if (l == j) continue;
            // Read before the loop, which overwrites this element when c reaches j.
            const float factor = Element(left, l, j);
            for (int c = 0; c < 4; ++c) {
                Element(left, l, c) -= Element(left, j, c) * factor;
                Element(right, l, c) -= Element(right, j, c) * factor;
            }
            Element(left, l, j) = 0;
        }
    }
    *out = right;
    return out;
}

// For axis rows that are perpendicular but may differ in length, such as a rotation with scaling.
Matrix4* Matrix4::InverseOrthogonal(Matrix4* out, const Matrix4* m) { return InverseScaled(out, m, true); }

// For perpendicular axis rows of unit length. The lengths are not checked, so a scaled matrix
// gives a wrong result here.
Matrix4* Matrix4::InverseRigid(Matrix4* out, const Matrix4* m) { return InverseScaled(out, m, false); }

// Brings each axis row to length 1 separately and drops the translation. It does not make the rows
// perpendicular to each other.
Matrix4* Matrix4::NormalizeRotation(Matrix4* out, const Matrix4* m) {
    for (int i = 0; i < 3; ++i) Vector4::Normalize3(&out->m[i], &m->m[i]);
    out->m[3] = kVector4UnitW;
    return out;
}

// Points to one shared constant, which callers must neither change nor free.
const Matrix4* Matrix4::Identity() { return &kIdentity; }

// Only x, y and z of the vector are used.
Matrix4* Matrix4::Translation(Matrix4* out, const Vector4* v) { return Translation(out, v->x, v->y, v->z); }

Matrix4* Matrix4::Translation(Matrix4* out, float x, float y, float z) {
    *out = kIdentity;
    out->m[3] = {x, y, z, 1};
    return out;
}

Matrix4* Matrix4::Scaling(Matrix4* out, const Vector4* v) { return Scaling(out, v->x, v->y, v->z); }

Matrix4* Matrix4::Scaling(Matrix4* out, float x, float y, float z) {
    *out = {{{x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, z, 0}, {0, 0, 0, 1}}};
    return out;
}

// A positive quarter turn takes the y axis to z, as row 1 becomes (0, 0, 1).
Matrix4* Matrix4::RotationX(Matrix4* out, float angle) {
    const float c = qorHuxCosf(angle);
    const float s = qorHuxSinf(angle);
    *out = {{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
    return out;
}

// The signs are mirrored against the other two: a positive quarter turn takes z to x, and x to -z.
Matrix4* Matrix4::RotationY(Matrix4* out, float angle) {
    const float c = qorHuxCosf(angle);
    const float s = qorHuxSinf(angle);
    *out = {{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
    return out;
}

// A positive quarter turn takes the x axis to y.
Matrix4* Matrix4::RotationZ(Matrix4* out, float angle) {
    const float c = qorHuxCosf(angle);
    const float s = qorHuxSinf(angle);
    *out = {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    return out;
}

Matrix4* Matrix4::RotationZYX(Matrix4* out, const Vector4* angles) {
    return RotationZYX(out, angles->x, angles->y, angles->z);
}

// The name gives the order in which the turns act on a vector: z, then y, then x. Since Multiply
// applies its second operand first, the calls are nested the other way round.
Matrix4* Matrix4::RotationZYX(Matrix4* out, float x, float y, float z) {
    Matrix4 rx, ry, rz;
    RotationX(&rx, x);
    RotationY(&ry, y);
    RotationZ(&rz, z);
    // out serves as scratch for the inner product, which is allowed because Multiply finishes its
    // result before storing it.
    return Multiply(out, Multiply(out, &rx, &ry), &rz);
}

Matrix4* Matrix4::RotationZXY(Matrix4* out, const Vector4* angles) {
    return RotationZXY(out, angles->x, angles->y, angles->z);
}

// Turns about z first, then x, then y. Quaternion::FromEulerZXY uses the same order.
Matrix4* Matrix4::RotationZXY(Matrix4* out, float x, float y, float z) {
    Matrix4 rx, ry, rz;
    RotationX(&rx, x);
    RotationY(&ry, y);
    RotationZ(&rz, z);
    return Multiply(out, Multiply(out, &ry, &rx), &rz);
}

Matrix4* Matrix4::RotationXYZ(Matrix4* out, const Vector4* angles) {
    return RotationXYZ(out, angles->x, angles->y, angles->z);
}

// Turns about x first, then y, then z. Quaternion::FromEulerXYZ uses the same order.
Matrix4* Matrix4::RotationXYZ(Matrix4* out, float x, float y, float z) {
    Matrix4 rx, ry, rz;
    RotationX(&rx, x);
    RotationY(&ry, y);
    RotationZ(&rz, z);
    return Multiply(out, Multiply(out, &rz, &ry), &rx);
}

// Goes by way of a quaternion, which also normalizes the axis. A zero axis leaves x, y and z of
// the quaternion at 0, and the result is the identity.
Matrix4* Matrix4::RotationAxis(Matrix4* out, const Vector4* axis, float angle) {
    Quaternion q;
    return Quaternion::ToMatrix(out, Quaternion::FromAxisAngle(&q, axis, angle));
}

Matrix4* Matrix4::RotationAxis(Matrix4* out, float angle, float x, float y, float z) {
    const Vector4 axis{x, y, z, 0};
    return RotationAxis(out, &axis, angle);
}

// Maps -1 to 1 onto the rectangle and the depth range, with y turned over. For x = 0 and width
// 480, -1 goes to 0 and 1 to 480; for y = 0 and height 272, 1 goes to 0 and -1 to 272.
Matrix4* Matrix4::Viewport(Matrix4* out, float x, float y, float width, float height, float zmin, float zmax) {
    const float halfWidth = width * 0.5f;
    const float halfHeight = height * 0.5f;
    *out = {{{halfWidth, 0, 0, 0},
             {0, height * -0.5f, 0, 0},
             {0, 0, (zmax - zmin) * 0.5f, 0},
             {x + halfWidth, y + halfHeight, (zmax + zmin) * 0.5f, 1}}};
    return out;
}

// tangent is that of half the vertical angle, and aspect is width over height. The view looks down
// -z: the -1 in row 2 makes w equal to -z, and after the division z = -nearZ gives -1 and z =
// -farZ gives 1. tangent and aspect must not be 0, nor nearZ equal farZ.
Matrix4* Matrix4::Perspective(Matrix4* out, float tangent, float aspect, float nearZ, float farZ) {
    *out = {{{1 / tangent / aspect, 0, 0, 0},
             {0, 1 / tangent, 0, 0},
             {0, 0, (farZ + nearZ) / (nearZ - farZ), -1},
             {0, 0, 2 * farZ * nearZ / (nearZ - farZ), 0}}};
    return out;
}

Matrix4* Matrix4::PerspectiveFov(Matrix4* out, float angle, float aspect, float nearZ, float farZ) {
    // The angle is the full vertical opening; Perspective needs the tangent of half of it.
    return Perspective(out, qorHuxTanf(angle * 0.5f), aspect, nearZ, farZ);
}

// Like Perspective but with the four edges given on the near plane, so the view may be off centre.
// With left = -right and bottom = -top the offsets in row 2 become 0. Opposite edges must differ,
// as must nearZ and farZ.
Matrix4* Matrix4::Frustum(Matrix4* out, float left, float right, float bottom, float top, float nearZ,
                          float farZ) {
    *out = {{{2 * nearZ / (right - left), 0, 0, 0},
             {0, 2 * nearZ / (top - bottom), 0, 0},
             {(right + left) / (right - left), (top + bottom) / (top - bottom), -(farZ + nearZ) / (farZ - nearZ), -1},
             {0, 0, -2 * farZ * nearZ / (farZ - nearZ), 0}}};
    return out;
}

// Row 3 ends in 1 and no other row touches w, so sizes don't depend on distance. With left 0 and
// right 480, x = 0 gives -1 and x = 480 gives 1; z = -nearZ gives -1.
Matrix4* Matrix4::Ortho(Matrix4* out, float left, float right, float bottom, float top, float nearZ,
                        float farZ) {
    *out = {{{2 / (right - left), 0, 0, 0},
             {0, 2 / (top - bottom), 0, 0},
             {0, 0, -2 / (farZ - nearZ), 0},
             {-(right + left) / (right - left), -(top + bottom) / (top - bottom), -(farZ + nearZ) / (farZ - nearZ),
              1}}};
    return out;
}

// Builds a view matrix that moves eye to the origin and turns the direction to target onto -z.
Matrix4* Matrix4::LookAt(Matrix4* out, const Vector4* eye, const Vector4* target, const Vector4* up) {
    Vector4 f, u, s, cross, trueUp;
    Vector4::Sub(&f, target, eye);
    Vector4::Normalize3(&f, &f);
    Vector4::Normalize3(&u, up);
    // up must not be parallel to the view direction: the cross product would then be zero,
    // Normalize3 would leave it so, and the side and up axes would vanish.
    Vector4::Normalize3(&s, Vector4::Cross3(&cross, &f, &u));
    // The given up vector need not be at right angles to the view. This one is, and has unit
    // length because s and f are perpendicular unit vectors.
    Vector4::Cross3(&trueUp, &s, &f);
    *out = {{{s.x, trueUp.x, -f.x, 0},
             {s.y, trueUp.y, -f.y, 0},
             {s.z, trueUp.z, -f.z, 0},
             {-Vector4::Dot3(eye, &s), -Vector4::Dot3(eye, &trueUp), Vector4::Dot3(eye, &f), 1}}};
    return out;
}

Matrix4* Matrix4::LookAt(Matrix4* out, float eyeX, float eyeY, float eyeZ, float targetX, float targetY,
                         float targetZ, float upX, float upY, float upZ) {
    const Vector4 eye{eyeX, eyeY, eyeZ, 1};
    const Vector4 target{targetX, targetY, targetZ, 1};
    const Vector4 up{upX, upY, upZ, 0};
    return LookAt(out, &eye, &target, &up);
}

// ---- Quaternion ----

Quaternion* Quaternion::Multiply(Quaternion* out, const Quaternion* a, const Quaternion* b) {
    // Both operands are copied, so out may be either. As with matrices, the product applies b
    // first and then a.
    const Quaternion p = *a;
    const Quaternion q = *b;
    *out = {p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,
            p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
            p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w,
            p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
    return out;
}

// Borrows Normalize4, so a zero quaternion comes back unchanged.
Quaternion* Quaternion::Normalize(Quaternion* out, const Quaternion* q) {
    Vector4 v{q->x, q->y, q->z, q->w};
    Vector4::Normalize4(&v, &v);
    *out = {v.x, v.y, v.z, v.w};
    return out;
}

Matrix4* Quaternion::ToMatrix(Matrix4* out, const Quaternion* q) { return ToMatrix(out, q->x, q->y, q->z, q->w); }

// Expects a unit quaternion and does not normalize it; other lengths give a matrix that isn't a
// pure rotation.
Matrix4* Quaternion::ToMatrix(Matrix4* out, float x, float y, float z, float w) {
    *out = {{{1 - 2 * y * y - 2 * z * z, 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y, 0},
             {2 * x * y - 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z + 2 * w * x, 0},
             {2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, 1 - 2 * x * x - 2 * y * y, 0},
             {0, 0, 0, 1}}};
    return out;
}

// Expects a pure rotation in the upper 3x3 part. Each branch gets one component from the diagonal
// and the other three by dividing by it, so the branches exist to pick a divisor that isn't near
// zero.
Quaternion* Quaternion::FromMatrix(Quaternion* out, const Matrix4* matrix) {
    const Vector4* m = matrix->m;
    // For a rotation matrix this equals 4w².
    const float d = m[0].x + m[1].y + m[2].z + 1;
    Quaternion q;
    // The limit corresponds to |w| above 0.05. Below it, near a half turn, the largest diagonal
    // element decides which of x, y and z is computed first.
    if (d > 0.01f) {
        const float r = qorHuxSqrtf(d);
        q.w = 0.5f * r;
        // This is 1 / (4w). The differences of mirrored elements are 4wx, 4wy and 4wz, so the
        // factor leaves x, y and z.
        const float k = 0.25f / (0.5f * r);
        q.x = (m[1].z - m[2].y) * k;
        q.y = (m[2].x - m[0].z) * k;
        q.z = (m[0].y - m[1].x) * k;
    } else if (m[0].x > m[1].y && m[2].z < m[0].x) {
        // The root is of 4x². For a half turn about x the diagonal is 1, -1, -1, which gives r = 2
        // and x = 1.
        const float r = qorHuxSqrtf(m[0].x + 1 - m[1].y - m[2].z);
        q.x = 0.5f * r;
        const float k = 0.25f / q.x;
        // Sums of mirrored elements are 4xy and 4xz, while w still comes from a difference.
        q.y = (m[1].x + m[0].y) * k;
        q.z = (m[2].x + m[0].z) * k;
        q.w = (m[1].z - m[2].y) * k;
    } else if (m[0].x <= m[1].y && m[1].y > m[2].z) {
        const float r = qorHuxSqrtf(m[1].y + 1 - m[2].z - m[0].x);
        q.y = 0.5f * r;
        const float k = 0.25f / q.y;
        q.x = (m[1].x + m[0].y) * k;
        q.z = (m[2].y + m[1].z) * k;
        q.w = (m[2].x - m[0].z) * k;
    } else {
        // Reached when z has the largest diagonal element, and for the ties that the two tests
        // above let fall through.
        const float r = qorHuxSqrtf(m[2].z + 1 - m[0].x - m[1].y);
        q.z = 0.5f * r;
        const float k = 0.25f / q.z;
        q.x = (m[2].x + m[0].z) * k;
        q.y = (m[2].y + m[1].z) * k;
        q.w = (m[0].y - m[1].x) * k;
    }
    *out = q;
    return out;
}

// A quaternion holds half the angle: a quarter turn about z gives about (0, 0, 0.707, 0.707). The
// axis may have any length other than zero.
Quaternion* Quaternion::FromAxisAngle(Quaternion* out, const Vector4* axis, float angle) {
    Vector4 n;
    Vector4::Normalize3(&n, axis);
    const float s = qorHuxSinf(angle * 0.5f);
    *out = {n.x * s, n.y * s, n.z * s, qorHuxCosf(angle * 0.5f)};
    return out;
}

namespace {

// Cosine and sine of half of each angle. The members are unpacked by position below, so their
// order must match the bindings there.
struct HalfAngles {
    float cx, sx, cy, sy, cz, sz;
};

HalfAngles HalfAnglesOf(const Vector4* angles) {
    return {qorHuxCosf(angles->x * 0.5f), qorHuxSinf(angles->x * 0.5f), qorHuxCosf(angles->y * 0.5f),
            qorHuxSinf(angles->y * 0.5f), qorHuxCosf(angles->z * 0.5f), qorHuxSinf(angles->z * 0.5f)};
}

}  // namespace

// The product of the three single-axis quaternions, z * y * x written out, which turns about x
// first like Matrix4::RotationXYZ.
Quaternion* Quaternion::FromEulerXYZ(Quaternion* out, const Vector4* angles) {
    const auto [cx, sx, cy, sy, cz, sz] = HalfAnglesOf(angles);
    *out = {cz * cy * sx - sz * sy * cx, cz * sy * cx + sz * cy * sx, sz * cy * cx - cz * sy * sx,
            cz * cy * cx + sz * sy * sx};
    return out;
}

// Written-out product y * x * z, so the turn about z comes first, as in Matrix4::RotationZXY.
Quaternion* Quaternion::FromEulerZXY(Quaternion* out, const Vector4* angles) {
    const auto [cx, sx, cy, sy, cz, sz] = HalfAnglesOf(angles);
    *out = {cy * sx * cz + sy * cx * sz, sy * cx * cz - cy * sx * sz, cy * cx * sz - sy * sx * cz,
            cy * cx * cz + sy * sx * sz};
    return out;
}

Vector4* Quaternion::ToEulerXYZ(Vector4* out, const Quaternion* q) {
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    // Sine of the middle angle, here the one about y.
    const float f = 2 * (w * y - x * z);
    // Near a quarter turn of y the x and z axes line up, and only their combined turn can be told.
    // The other branch then sets x to 0 and gives the whole turn to z. The limit is at roughly
    // 89.4 degrees.
    if (-kEulerPoleLimit <= f && f <= kEulerPoleLimit) {
        *out = {qorHuxAtan2f(2 * y * z + 2 * w * x, 1 - 2 * x * x - 2 * y * y), qorHuxAsinf(f),
                qorHuxAtan2f(2 * x * y + 2 * w * z, 1 - 2 * y * y - 2 * z * z), 1};
    } else {
        *out = {0, qorHuxAtan2f(f, 1 - 2 * x * x - 2 * y * y),
                qorHuxAtan2f(2 * w * z - 2 * x * y, 1 - 2 * x * x - 2 * z * z), 1};
    }
    return out;
}

Vector4* Quaternion::ToEulerZXY(Vector4* out, const Quaternion* q) {
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    // In this order x is the middle angle. Its pole branch sets z to 0 and leaves the remaining
    // turn to y.
    const float f = 2 * (w * x - y * z);
    if (-kEulerPoleLimit <= f && f <= kEulerPoleLimit) {
        *out = {qorHuxAsinf(f), qorHuxAtan2f(2 * x * z + 2 * w * y, 1 - 2 * x * x - 2 * y * y),
                qorHuxAtan2f(2 * x * y + 2 * w * z, 1 - 2 * x * x - 2 * z * z), 1};
    } else {
        *out = {qorHuxAtan2f(f, 1 - 2 * x * x - 2 * z * z),
                qorHuxAtan2f(2 * w * y - 2 * x * z, 1 - 2 * y * y - 2 * z * z), 0, 1};
    }
    return out;
}

Quaternion* Quaternion::Slerp(Quaternion* out, const Quaternion* q0, const Quaternion* q1, float t) {
    // Copies, so out may be q0 or q1.
    const Quaternion a = *q0;
    const Quaternion b = *q1;
    // For unit quaternions this is the cosine of the angle between them; neither input is
    // normalized here.
    const float c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    const float angle = qorHuxAcosf(qorHuxFabsf(c));
    const float s = qorHuxSinf(angle);
    // The two stand for the same rotation, and dividing by s would fail. The result is q1 whatever
    // t is.
    if (s == 0) {
        *out = b;
        return out;
    }
    // The two weights follow the arc at an even speed: for an angle of 60 degrees and t = 0.5 both
    // are sin 30 / sin 60, about 0.577.
    const float k0 = qorHuxSinf((1 - t) * angle) / s;
    float k1 = qorHuxSinf(t * angle) / s;
    // A quaternion and its negative are the same rotation. With a negative cosine, turning q1's
    // sign takes the shorter way round, which matches the absolute value used for the angle.
    if (c < 0) k1 = -k1;
    *out = {a.x * k0 + b.x * k1, a.y * k0 + b.y * k1, a.z * k0 + b.z * k1, a.w * k0 + b.w * k1};
    return out;
}
