// Vector, matrix and quaternion math: the edge list, and the identities that tie the
// operations together (composition order, inverses, rotations agreeing across forms).
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include "hux/VectorMath.h"

namespace {

constexpr float kTolerance = 2e-5f;
// Given as bits to fix the exact float, the one nearest to a quarter turn, about 1.5707964.
const float kHalfPi = std::bit_cast<float>(0x3FC90FDBu);

// The tolerance is absolute and applies to each component, w included, so callers must supply the
// w they expect.
void ExpectNear(const Vector4& a, const Vector4& b, float tolerance = kTolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

void ExpectNear(const Matrix4& a, const Matrix4& b, float tolerance = kTolerance) {
    for (int i = 0; i < 4; ++i) ExpectNear(a.m[i], b.m[i], tolerance);
}

// Compares bit patterns: unlike ==, this tells -0 from +0.
bool SameBits(const Vector4& a, const Vector4& b) {
    return std::bit_cast<std::array<uint32_t, 4>>(a) == std::bit_cast<std::array<uint32_t, 4>>(b);
}

// The generator is passed by reference and moves on with each call, so successive matrices differ
// while a whole run stays repeatable.
Matrix4 RandomMatrix(std::mt19937& rng) {
    std::uniform_real_distribution<float> d(-2, 2);
    Matrix4 m;
    for (auto& row : m.m) row = {d(rng), d(rng), d(rng), d(rng)};
    return m;
}

Quaternion RandomRotation(std::mt19937& rng) {
    std::uniform_real_distribution<float> d(-1, 1);
    Quaternion q{d(rng), d(rng), d(rng), d(rng)};
    // Normalises in place: source and result are the same object, and the returned pointer is
    // copied out before q goes away.
    return *Quaternion::Normalize(&q, &q);
}

TEST(VectorMath, VectorEdges) {
    const Vector4 v{0, 0, 0, 5};
    Vector4 out;
    // With x, y and z all zero there is no direction to scale, and the input comes back unchanged,
    // w of 5 included.
    EXPECT_TRUE(SameBits(*Vector4::Normalize3(&out, &v), v));
    EXPECT_TRUE(SameBits(*Vector4::Normalize4(&out, &kVector4UnitW), kVector4UnitW));
    const Vector4 u{1, -2, 3, -4};
    // Dividing by zero copies the input instead of producing infinities, and still returns the
    // output pointer.
    EXPECT_EQ(Vector4::Div(&out, &u, 0), &out);
    EXPECT_TRUE(SameBits(out, u));
    Vector4 w = u;
    EXPECT_TRUE(SameBits(*Vector4::DivAssign(&w, 0), u));
    ExpectNear(*Vector4::Div(&out, &u, 2), {0.5f, -1, 1.5f, -2});

    const Vector4 zero{0, 0, 0, 0};
    Vector4::Negate(&out, &zero);
    // Negating +0 must set the sign bit. Computing 0 - x would give +0, which an ordinary
    // comparison could not tell apart.
    EXPECT_TRUE(std::signbit(out.x) && std::signbit(out.y) && std::signbit(out.z) && std::signbit(out.w));

    const Vector4 a{1, 0, 0, 7};
    const Vector4 b{0, 1, 0, 9};
    // The cross product fills x, y and z only; w is taken from the first operand, 7 and not 9.
    ExpectNear(*Vector4::Cross3(&out, &a, &b), {0, 0, 1, 7});
    // The length leaves w out: 1 + 4 + 9 = 14, and the -4 passes through.
    ExpectNear(*Vector4::Normalize3(&out, &u), {1 / std::sqrt(14.0f), -2 / std::sqrt(14.0f), 3 / std::sqrt(14.0f), -4});
    EXPECT_FLOAT_EQ(Vector4::Length4(&u), std::sqrt(30.0f));
    ExpectNear(*Vector4::Lerp3(&out, &a, &b, 0.25f), {0.75f, 0.25f, 0, 7});
    // The four-component form also blends w: 7 + 0.25 x (9 - 7) = 7.5, where Lerp3 keeps 7.
    ExpectNear(*Vector4::Lerp4(&out, &a, &b, 0.25f), {0.75f, 0.25f, 0, 7.5f});
    const Vector4 lo{0, 0, 0, 0};
    const Vector4 hi{1, 1, 1, 1};
    ExpectNear(*Vector4::Clamp(&out, &u, &lo, &hi), {1, 0, 1, 0});
    // The three-component form leaves w at -4, although it lies outside the limits.
    ExpectNear(*Vector4::Clamp3(&out, &u, &lo, &hi), {1, 0, 1, -4});
    ExpectNear(*Vector4::MinScalar(&out, &u, 0), {0, -2, 0, -4});
    ExpectNear(*Vector4::MaxScalar(&out, &u, 0), {1, 0, 3, 0});
    w = u;
    ExpectNear(*Vector4::ScaleAssign(&w, 2), {2, -4, 6, -8});
    ExpectNear(*Vector4::Mul(&out, &u, &u), {1, 4, 9, 16});
    ExpectNear(*Vector4::Sub(&out, &u, &u), {0, 0, 0, 0});
}

TEST(VectorMath, MultiplyAppliesTheSecondMatrixFirst) {
    std::mt19937 rng(1);
    for (int i = 0; i < 20; ++i) {
        const Matrix4 a = RandomMatrix(rng);
        const Matrix4 b = RandomMatrix(rng);
        const Vector4 p{0.5f, -1.5f, 2, 1};
        Matrix4 ab;
        Matrix4::Multiply(&ab, &a, &b);
        Vector4 direct, viaB, viaBA;
        Matrix4::Transform4(&direct, &ab, &p);
        // The inner call returns the address of viaB, so b acts on the point before a does.
        Matrix4::Transform4(&viaBA, &a, Matrix4::Transform4(&viaB, &b, &p));
        ExpectNear(direct, viaBA, 1e-4f);
        Matrix4 m = a;
        // Here the left operand is also the destination, so overwriting elements before they are
        // read would spoil the product.
        ExpectNear(*Matrix4::MultiplyAssign(&m, &b), ab);  // aliasing the result is fine
    }
}

TEST(VectorMath, Inverses) {
    std::mt19937 rng(2);
    for (int i = 0; i < 20; ++i) {
        const Matrix4 m = RandomMatrix(rng);
        Matrix4 inverse, product;
        Matrix4::Multiply(&product, &m, Matrix4::Inverse(&inverse, &m));
        // The tolerance is wider than elsewhere, since a random matrix can be close to singular
        // and its inverse magnifies rounding.
        ExpectNear(product, *Matrix4::Identity(), 1e-3f);
    }
    // The second element of each row is zero, so no inverse exists and the identity is expected
    // instead.
    Matrix4 zeroColumn{{{1, 0, 2, 3}, {4, 0, 5, 6}, {7, 0, 8, 9}, {1, 0, 2, 4}}};
    Matrix4 out;
    EXPECT_EQ(std::memcmp(Matrix4::Inverse(&out, &zeroColumn), Matrix4::Identity(), sizeof out), 0);

    // The zeros on the diagonal defeat elimination without row exchanges. The inverse of a
    // permutation is its transpose, and the bit comparison also rules out stray -0 values.
    const Matrix4 permutation{{{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}}};
    Matrix4 transpose;
    Matrix4::Transpose(&transpose, &permutation);
    Matrix4::Inverse(&out, &permutation);
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(SameBits(out.m[r], transpose.m[r])) << r;

    // Rotation, scale and translation: the shortcut inverses agree with the general one.
    Matrix4 rotation, scale, translation, rigid, scaled;
    Matrix4::RotationXYZ(&rotation, 0.3f, -1.1f, 2.0f);
    Matrix4::Translation(&translation, 3, -4, 5);
    Matrix4::Multiply(&rigid, &translation, &rotation);
    // The right-hand matrix acts first, so points are scaled, then rotated, then moved.
    Matrix4::Multiply(&scaled, &rigid, Matrix4::Scaling(&scale, 2, 0.5f, 4));
    Matrix4 general, shortcut;
    // This shortcut suits rotation with translation only, hence rigid here; the next one has to
    // cope with a different scale on each axis.
    ExpectNear(*Matrix4::InverseRigid(&shortcut, &rigid), *Matrix4::Inverse(&general, &rigid), 1e-4f);
    ExpectNear(*Matrix4::InverseOrthogonal(&shortcut, &scaled), *Matrix4::Inverse(&general, &scaled), 1e-4f);
    Matrix4 normalized;
    Matrix4::NormalizeRotation(&normalized, &scaled);
    ExpectNear(normalized.m[3], kVector4UnitW);
    EXPECT_NEAR(Vector4::Length3(&normalized.m[0]), 1, 1e-6);
}

TEST(VectorMath, TransformsAndProjections) {
    Matrix4 m;
    Matrix4::Translation(&m, 1, 2, 3);
    // The w of 0 separates the variants: TransformPoint takes w as 1 and moves the point, while
    // Transform4 uses the 0 and ignores the translation.
    const Vector4 v{1, 1, 1, 0};
    Vector4 out;
    ExpectNear(*Matrix4::TransformPoint(&out, &m, &v), {2, 3, 4, 1});
    ExpectNear(*Matrix4::Transform4(&out, &m, &v), {1, 1, 1, 0});
    // The last argument replaces w: 1 + 2 x 1 = 3, 1 + 2 x 2 = 5 and 1 + 2 x 3 = 7.
    ExpectNear(*Matrix4::Transform(&out, &m, &v, 2), {3, 5, 7, 2});
    // On the camera plane the homogeneous result comes back undivided.
    EXPECT_TRUE(SameBits(*Matrix4::TransformProject4(&out, &m, &v), Vector4{1, 1, 1, 0}));
    // The same (3, 5, 7) divided by the w of 2; the fourth component receives the reciprocal, 0.5.
    ExpectNear(*Matrix4::TransformProject(&out, &m, &v, 2), {1.5f, 2.5f, 3.5f, 0.5f});

    Matrix4 projection;
    // The view looks down -z and maps the near plane to depth -1 and the far plane to 1. With a
    // quarter-turn field of view the half height at distance 1 is 1, so the corner lands on y = 1.
    Matrix4::PerspectiveFov(&projection, kHalfPi, 480.0f / 272.0f, 1, 100);
    const Vector4 nearPoint{0, 0, -1, 1};
    const Vector4 farPoint{0, 0, -100, 1};
    const Vector4 corner{1, 1, -1, 1};
    EXPECT_NEAR(Matrix4::TransformProject4(&out, &projection, &nearPoint)->z, -1, 1e-5);
    EXPECT_NEAR(Matrix4::TransformProject4(&out, &projection, &farPoint)->z, 1, 1e-5);
    EXPECT_NEAR(Matrix4::TransformProject4(&out, &projection, &corner)->y, 1, 1e-5);

    Matrix4 frustum;
    Matrix4::Frustum(&frustum, -2, 2, -1, 1, 1, 10);
    const Vector4 frustumCorner{2, 1, -1, 1};
    ExpectNear(*Matrix4::TransformProject4(&out, &frustum, &frustumCorner), {1, 1, -1, 1});

    Matrix4 ortho;
    // Bottom is 272 and top is 0, so y grows downwards and the point (0, 0) maps to the upper left
    // corner (-1, 1).
    Matrix4::Ortho(&ortho, 0, 480, 272, 0, -1, 1);
    const Vector4 topLeft{0, 0, 1, 1};
    ExpectNear(*Matrix4::TransformPoint(&out, &ortho, &topLeft), {-1, 1, -1, 1});

    Matrix4 viewport;
    Matrix4::Viewport(&viewport, 0, 0, 480, 272, 0, 1);
    const Vector4 ndc{-1, 1, -1, 1};
    // The upper left corner becomes pixel (0, 0), and depth -1 becomes the near end of the range 0
    // to 1.
    ExpectNear(*Matrix4::TransformPoint(&out, &viewport, &ndc), {0, 0, 0, 1});

    Matrix4 view;
    Matrix4::LookAt(&view, 0, 0, 5, 0, 0, 0, 0, 1, 0);
    const Vector4 eye{0, 0, 5, 1};
    const Vector4 target{0, 0, 0, 1};
    const Vector4 above{0, 1, 0, 1};
    ExpectNear(*Matrix4::TransformPoint(&out, &view, &eye), {0, 0, 0, 1});
    // The target is 5 units ahead of the eye, and ahead is negative z in view space.
    ExpectNear(*Matrix4::TransformPoint(&out, &view, &target), {0, 0, -5, 1});
    ExpectNear(*Matrix4::TransformPoint(&out, &view, &above), {0, 1, -5, 1});
}

TEST(VectorMath, RotationsAgreeAcrossForms) {
    Matrix4 fromQuaternion, direct;
    // Deliberately not of unit length: the axis has to be normalised, or the matrix would not
    // match RotationX.
    const Vector4 xAxis{3, 0, 0, 0};
    Quaternion q;
    Quaternion::ToMatrix(&fromQuaternion, Quaternion::FromAxisAngle(&q, &xAxis, 0.7f));
    ExpectNear(fromQuaternion, *Matrix4::RotationX(&direct, 0.7f));
    ExpectNear(*Matrix4::RotationAxis(&fromQuaternion, 0.7f, 0, 2, 0), *Matrix4::RotationY(&direct, 0.7f));
    ExpectNear(*Matrix4::RotationAxis(&fromQuaternion, 0.7f, 0, 0, 1), *Matrix4::RotationZ(&direct, 0.7f));

    // The X axis turned a quarter about Z lands on Y.
    Vector4 out;
    const Vector4 x{1, 0, 0, 1};
    ExpectNear(*Matrix4::TransformPoint(&out, Matrix4::RotationZ(&direct, kHalfPi), &x), {0, 1, 0, 1});

    // The w of 1 matches what the conversions back to angles return, as ExpectNear compares it
    // too.
    const Vector4 angles{0.4f, -0.9f, 1.3f, 1};
    Matrix4 rotation;
    ExpectNear(*Quaternion::ToMatrix(&fromQuaternion, Quaternion::FromEulerXYZ(&q, &angles)),
               *Matrix4::RotationXYZ(&rotation, &angles));
    // The angles themselves come back because the middle rotation, y at -0.9, stays within a
    // quarter turn; beyond that another triple describes the same rotation.
    ExpectNear(*Quaternion::ToEulerXYZ(&out, &q), angles, 1e-4f);
    ExpectNear(*Quaternion::ToMatrix(&fromQuaternion, Quaternion::FromEulerZXY(&q, &angles)),
               *Matrix4::RotationZXY(&rotation, &angles));
    ExpectNear(*Quaternion::ToEulerZXY(&out, &q), angles, 1e-4f);
    Matrix4 zyx, rx, ry, rz, step;
    Matrix4::RotationZYX(&zyx, &angles);
    Matrix4::RotationX(&rx, angles.x);
    Matrix4::RotationY(&ry, angles.y);
    Matrix4::RotationZ(&rz, angles.z);
    // Z acts first, then Y, then X. The outer product reads and overwrites step, so this relies on
    // Multiply allowing its result to be an operand.
    ExpectNear(zyx, *Matrix4::Multiply(&step, Matrix4::Multiply(&step, &rx, &ry), &rz));

    // Hamilton product composes like the matrices; matrix to quaternion takes every branch.
    std::mt19937 rng(3);
    for (int i = 0; i < 20; ++i) {
        const Quaternion a = RandomRotation(rng);
        const Quaternion b = RandomRotation(rng);
        Quaternion ab;
        Matrix4 ma, mb, product;
        Quaternion::Multiply(&ab, &a, &b);
        Quaternion::ToMatrix(&ma, &a);
        Quaternion::ToMatrix(&mb, &b);
        ExpectNear(*Quaternion::ToMatrix(&fromQuaternion, &ab), *Matrix4::Multiply(&product, &ma, &mb), 1e-4f);
    }
    const Quaternion branches[] = {{0.1f, 0.2f, 0.3f, 0.927f}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0},
                                   {0.6f, 0.8f, 0, 0}, {0, 0.6f, 0.8f, 0}};
    // Taken by value, since each entry is normalised in place.
    for (Quaternion b : branches) {
        Quaternion::Normalize(&b, &b);
        Matrix4 m;
        Quaternion back;
        Quaternion::FromMatrix(&back, Quaternion::ToMatrix(&m, &b));
        // A quaternion and its negative describe the same rotation, so the result is flipped to
        // the side of the original before comparing.
        const float sign = (back.x * b.x + back.y * b.y + back.z * b.z + back.w * b.w) < 0 ? -1.0f : 1.0f;
        ExpectNear(Vector4{back.x * sign, back.y * sign, back.z * sign, back.w * sign}, Vector4{b.x, b.y, b.z, b.w}, 1e-4f);
    }
}

TEST(VectorMath, EulerPoleAndSlerp) {
    const Vector4 yAxis{0, 1, 0, 0};
    Quaternion q;
    Quaternion::FromAxisAngle(&q, &yAxis, kHalfPi);
    Vector4 angles;
    Quaternion::ToEulerXYZ(&angles, &q);
    // At the pole x and z turn about the same axis and cannot be separated; x is fixed at exactly
    // +0.
    EXPECT_EQ(std::bit_cast<uint32_t>(angles.x), 0u);
    // The sine is flat near a quarter turn: an error of 6e-8 in it shifts the recovered angle by
    // about 3.5e-4, hence the wide tolerance.
    EXPECT_NEAR(angles.y, kHalfPi, 1e-3);
    EXPECT_EQ(angles.w, 1);

    const Quaternion identity{0, 0, 0, 1};
    const Quaternion negated{0, 0, 0, -1};
    Quaternion out;
    Quaternion::Slerp(&out, &identity, &identity, 0.3f);
    EXPECT_EQ(std::memcmp(&out, &identity, sizeof out), 0);
    Quaternion::Slerp(&out, &identity, &negated, 0.3f);
    // Both ends are the same rotation with opposite signs, and the result is the second one bit
    // for bit.
    EXPECT_EQ(std::memcmp(&out, &negated, sizeof out), 0);

    const Vector4 zAxis{0, 0, 1, 0};
    Quaternion quarter, eighth;
    Quaternion::FromAxisAngle(&quarter, &zAxis, kHalfPi);
    Quaternion::FromAxisAngle(&eighth, &zAxis, kHalfPi / 2);
    Quaternion::Slerp(&out, &identity, &quarter, 0.5f);
    // Halfway through a quarter turn about Z must be an eighth turn about Z.
    ExpectNear(Vector4{out.x, out.y, out.z, out.w}, Vector4{eighth.x, eighth.y, eighth.z, eighth.w}, 1e-4f);
}

TEST(VectorMath, MatrixElementwise) {
    std::mt19937 rng(4);
    const Matrix4 a = RandomMatrix(rng);
    const Matrix4 b = RandomMatrix(rng);
    Matrix4 sum, back, negated, scaled, divided;
    Matrix4::Sub(&back, Matrix4::Add(&sum, &a, &b), &b);
    // Adding and then subtracting b rounds twice, so a returns only approximately.
    ExpectNear(back, a, 1e-5f);
    Matrix4::Negate(&negated, &a);
    EXPECT_EQ(negated.m[1].z, -a.m[1].z);
    Matrix4::Scale(&scaled, &a, 4);
    ExpectNear(*Matrix4::Div(&divided, &scaled, 4), a);
    EXPECT_EQ(std::memcmp(Matrix4::Div(&divided, &a, 0), &a, sizeof a), 0);
    Matrix4 m = a;
    // Dividing by zero leaves m equal to a, so the steps below start from a and should end at
    // twice a.
    EXPECT_EQ(std::memcmp(Matrix4::DivAssign(&m, 0), &a, sizeof a), 0);
    Matrix4::AddAssign(&m, &b);
    Matrix4::SubAssign(&m, &b);
    Matrix4::ScaleAssign(&m, 2);
    ExpectNear(m, *Matrix4::Scale(&scaled, &a, 2), 1e-5f);
}

}  // namespace
