// Motions: curve evaluation of every kind, frame advance, the cross-fade, weighted channels
// and settling back to the rest values; curves and channels that would read or write out of
// bounds are skipped.
#include <cmath>

#include "GmoFixture.h"
#include "models/GmoInternal.h"

using namespace GmoWriter;
using namespace gmo;

namespace {

// Drives motions at two levels: curves are evaluated straight from their chunk bytes, and whole
// models are loaded with Motion chunks whose Animate entries tie a curve to a channel of a bone or
// material. In the model tests a motion first gets a weight, directly or through
// qorGmoModelSetMotion; then qorGmoModelAnimate samples the curves into the targets, and settled
// values and world matrices are read after qorGmoModelUpdate. The weight has to come first, since
// a motion at weight 0 neither advances nor writes.
class GmoMotionTest : public GmoFixture {};

// The curve chunk's payload is what qorGmoEvalFcurve reads.
struct CurveCase {
    const char* what;
    Bytes curve;
    float frame;
    std::vector<float> values;
};

TEST_F(GmoMotionTest, CurvesOfEveryKindAtChosenFrames) {
    const float third = 10.0f;  // time handles a third of a 30-frame span
    // A key row is the frame and then the values; kind 2 adds an in and an out value handle, kind
    // 3 an in and an out pair of time and value. Handles are offsets from their key. The hermite
    // row at its middle: 0.375 x (0 + 1) + 0.375 x (1 + 1) + 0.125 x 1 = 1.25. With time handles
    // at thirds the curve parameter equals the share of the span, so the last row gives 0.375 x 2
    // + 0.375 x 2 = 1.5.
    const CurveCase cases[] = {
        {"one key", Curve(1, 2, {{5, 7, 8}}), -100, {7, 8}},
        {"before the first key", Curve(1, 1, {{0, 1}, {10, 2}}), -1, {1}},
        {"after the last key", Curve(1, 1, {{0, 1}, {10, 2}}), 11, {2}},
        {"constant holds", Curve(0, 1, {{0, 1}, {10, 5}}), 9.5f, {1}},
        {"constant at a key", Curve(0, 1, {{0, 1}, {10, 5}, {20, 9}}), 10, {5}},
        {"linear", Curve(1, 1, {{0, 0}, {10, 100}}), 2.5f, {25}},
        {"linear, third span", Curve(1, 2, {{0, 0, 0}, {10, 4, 8}, {20, 8, 0}, {40, 0, 0}}), 15, {6, 4}},
        {"hermite", Curve(2, 1, {{0, 0, 0, 1}, {10, 1, 1, 0}}), 5, {1.25f}},
        {"cubic, thirds", Curve(3, 1, {{0, 0, 0, 0, third, 0}, {30, 1, -third, 0, 0, 0}}), 15, {0.5f}},
        {"cubic, value handles", Curve(3, 1, {{0, 0, 0, 0, third, 2}, {30, 0, -third, 2, 0, 0}}), 15, {1.5f}},
    };
    for (const CurveCase& c : cases) {
        float out[16];
        ASSERT_EQ(qorGmoEvalFcurve(c.curve.data(), out, c.frame), static_cast<int>(c.values.size())) << c.what;
        for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(out[i], c.values[i]) << c.what << " " << i;
    }
}

// Cubic keys whose four handles all differ, read at a frame off the middle: the value follows
// the lower key's out handles and the upper key's in handles, at the curve parameter whose time
// Bezier reaches the frame (found here by bisection of that Bezier).
TEST_F(GmoMotionTest, CubicCurvesWithAsymmetricHandlesAtAnOffCentreFrame) {
    struct Key {
        // The lower key's in handles and the upper key's out handles belong to the neighbouring
        // spans. They hold numbers of their own so that mixing them in would move the result.
        float frame, value, inTime, inValue, outTime, outValue;
    };
    const auto bezier = [](float p0, float p1, float p2, float p3, double u) {
        const double v = 1.0 - u;
        return p0 * v * v * v + p1 * 3 * u * v * v + p2 * 3 * u * u * v + p3 * u * u * u;
    };
    struct Case {
        const char* what;
        Key lo, hi;
        float frame;
        // Tight where the time handles make the parameter equal to the share of the span, looser
        // where the library has to solve for it.
        float tolerance;
    } cases[] = {
        // Time handles a third of the span (u = t = 0.2): 3 x 0.384 + 1.5 x 0.096 + 0.008.
        {"value handles", {0, 0, -7, 9, 10, 3}, {30, 1, -10, 0.5f, 4, -8}, 6, 1e-5f},
        {"time and value handles", {0, 0, -7, 9, 4, 3}, {30, 1, -22, 0.5f, 4, -8}, 6, 2e-3f},
        {"late frame, steep out handle", {10, 2, -1, 5, 18, -1}, {40, -1, -3, 4, 9, 9}, 33, 2e-3f},
    };
    for (const Case& c : cases) {
        const Key& a = c.lo;
        const Key& b = c.hi;
        Bytes curve = Curve(3, 1, {{a.frame, a.value, a.inTime, a.inValue, a.outTime, a.outValue},
                                   {b.frame, b.value, b.inTime, b.inValue, b.outTime, b.outValue}});
        const float p1 = a.frame + a.outTime, p2 = b.frame + b.inTime;
        double low = 0.0, high = 1.0;
        // Halving works because the time Bezier rises from key to key: its points stay in order,
        // such as 0, 4, 8, 30 in the second case.
        for (int i = 0; i < 60; ++i) {
            const double mid = (low + high) / 2;
            (bezier(a.frame, p1, p2, b.frame, mid) < c.frame ? low : high) = mid;
        }
        const double expected = bezier(a.value, a.value + a.outValue, b.value + b.inValue, b.value, low);
        float out[1];
        ASSERT_EQ(1, qorGmoEvalFcurve(curve.data(), out, c.frame)) << c.what;
        EXPECT_NEAR(expected, out[0], c.tolerance) << c.what;
    }
}

TEST_F(GmoMotionTest, SphericalCurvesAndSlerp) {
    float out[4];
    const float s = 0.70710678f;
    // From no rotation to 90 degrees about z, so the middle is 45 degrees: sin 22.5 = 0.3826834
    // and cos 22.5 = 0.9238795.
    Bytes curve = Curve(4, 4, {{0, 0, 0, 0, 1}, {10, 0, 0, s, s}});
    ASSERT_EQ(qorGmoEvalFcurve(curve.data(), out, 5), 4);
    EXPECT_NEAR(out[2], 0.3826834f, 1e-6f);
    EXPECT_NEAR(out[3], 0.9238795f, 1e-6f);
    EXPECT_EQ(out[0], 0.0f);
    // A quaternion and its negative are the same rotation. The first must be flipped to the
    // second's sign; a plain mix at 0.5 would add up to zero.
    const float q[4] = {0.5f, -0.5f, 0.5f, 0.5f}, minus[4] = {-0.5f, 0.5f, -0.5f, -0.5f};
    qorGmoSlerp(out, q, minus, 0.5f);
    EXPECT_EQ(std::memcmp(out, minus, sizeof out), 0);
}

TEST_F(GmoMotionTest, BezierSolverSubdividesSteepHandles) {
    EXPECT_NEAR(qorGmoSolveBezier(0, 0, 30, 30, 15), 0.5f, 1e-3f);
    // Frames 5 and 25 mirror each other on this symmetric curve, so their parameters add up to 1.
    // For frame 5, 3u^2 - 2u^3 = 1/6 gives u of about 0.26.
    float early = qorGmoSolveBezier(0, 0, 30, 30, 5), late = qorGmoSolveBezier(0, 0, 30, 30, 25);
    EXPECT_GT(early, 0.1f);
    EXPECT_NEAR(early + late, 1.0f, 1e-2f);
    // Evenly spaced points make time linear in the parameter, so the result is 6 / 30 = 0.2.
    EXPECT_EQ(qorGmoSolveBezier(0, 10, 20, 30, 6), 0.2f);
}

TEST_F(GmoMotionTest, BadCurvesAreNeverEvaluated) {
    struct Case {
        const char* what;
        Bytes curve;
    };
    Bytes beyond = Curve(1, 3, {{0, 1, 2, 3}, {10, 1, 2, 3}});
    // After 8 bytes of chunk header come the kind and the value count, so this is the low byte of
    // the key count. The chunk's size stays as it was.
    beyond[8 + 8] = 3;  // three keys in the room of two
    const Case cases[] = {
        {"no keys", Curve(1, 1, {})},
        {"kind 5", Curve(5, 1, {{0, 1}})},
        {"17 values", Curve(1, 17, {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}})},
        {"spherical with 3", Curve(4, 3, {{0, 0, 0, 1}, {1, 0, 0, 1}})},
        {"keys past the chunk", beyond},
        {"header cut short", Short(kCurve, Words({1, 1}))},
    };
    for (const Case& c : cases) {
        float out[16];
        EXPECT_EQ(qorGmoEvalFcurve(c.curve.data(), out, 0.5f), 0) << c.what;
        // The last argument of Animate is the curve index. A refused curve therefore keeps its
        // slot as null; if it were dropped, curve 1 would become 0 and the second entry would miss
        // it.
        GmoModel* model = Load(ModelFile({
            Bone({Short(kTranslation, Floats({1, 2, 3}))}),
            Motion({c.curve, Curve(1, 1, {{0, 9}}), Animate(4, 0, kTranslation, 0, 0), Animate(4, 0, kTranslation, 1, 1)}),
        }));
        ASSERT_NE(model, nullptr) << c.what;
        GmoMotion* motion = model->motions[0];
        ASSERT_EQ(motion->curveCount, 2) << c.what << ": the index stays";
        EXPECT_EQ(qorGmoMotionGetCurve(motion, 0), nullptr);
        qorGmoMotionSetWeight(motion, 1.0f);
        qorGmoModelAnimate(model, 0.0f);
        EXPECT_EQ(model->bones[0]->translation[0], 9.0f) << c.what << ": the good curve still runs";
        EXPECT_EQ(model->bones[0]->translation[1], 2.0f) << c.what;
        qorGmoModelRelease(model);
    }
}

TEST_F(GmoMotionTest, FramesLoopOrClampOnlyOnTheCrossingStep) {
    GmoMotion* motion = qorGmoMotionCreate(nullptr);
    qorGmoMotionSetFrameRange(motion, 0, 30);
    qorGmoMotionSetSpeed(motion, 1);
    qorGmoMotionSetWeight(motion, 1);
    struct Case {
        bool loop;
        float from, step, to;
    };
    // Crossing goes to an end of the range and drops the remainder: 29 + 2 = 31 gives 0 when
    // looping, not 1, and 30 when clamping. Starting on 30 is no crossing, so the frame runs on to
    // 32.
    for (Case c : {Case{true, 29, 2, 0}, Case{false, 29, 2, 30}, Case{false, 30, 2, 32}, Case{true, 1, -2, 30},
                   Case{false, 1, -2, 0}, Case{true, 10, 5, 15}}) {
        qorGmoMotionSetLoop(motion, c.loop);
        qorGmoMotionSetFrame(motion, c.from);
        qorGmoMotionAnimate(motion, nullptr, c.step);
        EXPECT_EQ(qorGmoMotionGetFrame(motion), c.to) << c.loop << " " << c.from << " " << c.step;
    }
    // Weight 0: the frame stays.
    qorGmoMotionSetWeight(motion, -1);
    // A negative weight is raised to 0. The 15 below is left from the last case, 10 + 5.
    EXPECT_EQ(qorGmoMotionGetWeight(motion), 0.0f);
    qorGmoMotionAnimate(motion, nullptr, 5);
    EXPECT_EQ(qorGmoMotionGetFrame(motion), 15.0f);
    qorGmoMotionRelease(motion);
}

// A curve with one key has the same value at any frame, so the resulting x depends on the weights
// alone.
Bytes TwoTranslationMotions(float a, float b) {
    return ModelFile({
        Bone({Short(kTranslation, Floats({2, 0, 0}))}),
        Motion({Curve(1, 3, {{0, a, 0, 0}}), Animate(4, 0, kTranslation, 0, 0)}),
        Motion({Curve(1, 3, {{0, b, 0, 0}}), Animate(4, 0, kTranslation, 0, 0)}),
    });
}

TEST_F(GmoMotionTest, CrossFadeReachesTheSelectedMotion) {
    GmoModel* model = Load(TwoTranslationMotions(10, 20));
    ASSERT_NE(model, nullptr);
    // A fade time of 0 gives the motion full weight at the next animate.
    qorGmoModelSetMotion(model, 0, 0.0f);
    qorGmoModelAnimate(model, 0.1f);
    EXPECT_EQ(model->motions[0]->weight, 1.0f);
    EXPECT_EQ(model->motions[1]->weight, 0.0f);
    qorGmoModelSetMotion(model, 1, 0.5f);
    qorGmoModelAnimate(model, 0.25f);
    EXPECT_EQ(model->motions[0]->weight, 0.5f);
    EXPECT_EQ(model->motions[1]->weight, 0.5f);
    // What is left of the fade, 0.5 - 0.25; it reads -1 once the fade is done.
    EXPECT_EQ(model->blendTime, 0.25f);
    qorGmoModelAnimate(model, -0.25f);  // the step's size counts
    EXPECT_EQ(model->motions[0]->weight, 0.0f);
    EXPECT_EQ(model->motions[1]->weight, 1.0f);
    EXPECT_EQ(model->blendTime, -1.0f);
    qorGmoModelRelease(model);
}

TEST_F(GmoMotionTest, WeightsBlendAndSettleToTheRest) {
    GmoModel* model = Load(TwoTranslationMotions(10, 20));
    ASSERT_NE(model, nullptr);
    GmoBone* bone = model->bones[0];
    // The weights add up to 1, so the rest value has no share: 0.3 x 10 + 0.7 x 20 = 17.
    qorGmoMotionSetWeight(model->motions[0], 0.3f);
    qorGmoMotionSetWeight(model->motions[1], 0.7f);
    qorGmoModelAnimate(model, 0.0f);
    qorGmoModelUpdate(model);
    EXPECT_NEAR(bone->translation[0], 17.0f, 1e-5f);
    EXPECT_NEAR(bone->world.m[3].x, 17.0f, 1e-5f);

    // One motion at half weight: completed with the rest value (2) to the midpoint.
    qorGmoMotionSetWeight(model->motions[0], 0.0f);
    qorGmoMotionSetWeight(model->motions[1], 0.5f);
    qorGmoModelAnimate(model, 0.0f);
    qorGmoModelUpdate(model);
    EXPECT_EQ(bone->translation[0], 11.0f);
    EXPECT_EQ(bone->world.m[3].x, 11.0f);

    // No motion writes it any more: back to the rest value, and the channel leaves the bits.
    qorGmoMotionSetWeight(model->motions[1], 0.0f);
    qorGmoModelAnimate(model, 0.0f);
    qorGmoModelUpdate(model);
    EXPECT_EQ(bone->translation[0], 2.0f);
    EXPECT_EQ(bone->world.m[3].x, 2.0f);
    // The value has settled after the first update; the bits are checked after one more.
    qorGmoModelUpdate(model);
    EXPECT_EQ(bone->blendBits, 0u);
    qorGmoModelRelease(model);
}

TEST_F(GmoMotionTest, ChannelsWriteNoMoreThanTheirTargetHolds) {
    GmoModel* model = Load(ModelFile({
        Bone({Short(kRotationQuat, Floats({0, 0, 0, 1})), Short(kScale, Floats({1, 1, 1}))}),
        Material({Short(kColor1, Floats({1, 1, 1, 1}))}),
        Motion({
            Curve(1, 16, {{0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}}),
            Curve(1, 3, {{0, 0.5f, 0.5f, 0.5f}}),
            Curve(1, 2, {{0, 0.5f, 0.5f}}),
            Animate(4, 0, kTranslation, 0, 0),   // 16 values into 3
            Animate(4, 0, kMorphWeights, 0, 0),  // 16 into at most 8
            Animate(4, 0, kRotationQuat, 0, 1),  // 3 values: too few for a quaternion
            Animate(4, 0, kScale, 0, 2),         // 2 of 3
            Animate(8, 0, kColor1, 0, 2),        // 2: too few for a colour
        }),
    }));
    ASSERT_NE(model, nullptr);
    GmoBone* bone = model->bones[0];
    qorGmoMotionSetWeight(model->motions[0], 1.0f);
    qorGmoModelAnimate(model, 0.0f);
    // Values past the target's size are dropped: x, y, z take 5, 6, 7 and the eight morph weights
    // 5 to 12. Rotation and packed colour need four values and are skipped whole, while scale
    // takes the two it gets and keeps its z.
    EXPECT_EQ(bone->translation[2], 7.0f);
    EXPECT_EQ(bone->rotation.x, 0.0f);
    EXPECT_EQ(bone->rotation.w, 1.0f);
    EXPECT_EQ(bone->morphCount, 8);
    EXPECT_EQ(bone->morphWeights[7], 12.0f);
    EXPECT_EQ(bone->scale[1], 0.5f);
    EXPECT_EQ(bone->scale[2], 1.0f);
    EXPECT_EQ(model->materials[0]->colors[1], 0xFFFFFFFFu);
    qorGmoModelRelease(model);
}

TEST_F(GmoMotionTest, LayerUvChannelLeavesTheOtherChannelsSettling) {
    GmoModel* model = Load(ModelFile({
        Material({Short(kColor1, Floats({1, 1, 1, 1})), Short(kColor4, Floats({0, 0, 0, 1})),
                  Layer({Short(kLayerType, Words({131}))})}),
        Motion({Curve(1, 4, {{0, 0, 0, 0, 1}}), Curve(1, 4, {{0, 0.5f, 0.5f, 2, 2}}),
                Animate(8, 0, kColor1, 0, 0), Animate(8, 0, kLayerUv, 0, 1)}),
    }));
    ASSERT_NE(model, nullptr);
    GmoMaterial* material = model->materials[0];
    ASSERT_EQ(material->layerCount, 2);  // the implicit front layer, then the file's
    // Sub-index 0 of the UV channel means the file's first layer, which the front layer has moved
    // to index 1.
    GmoLayer* layer = material->layers[1];
    qorGmoMotionSetWeight(model->motions[0], 1.0f);
    qorGmoModelAnimate(model, 0.0f);
    qorGmoModelUpdate(model);
    EXPECT_EQ(material->colors[1], 0xFF000000u);
    ASSERT_NE(qorGmoLayerGetUvTransform(layer), nullptr);
    EXPECT_EQ(qorGmoLayerGetUvTransform(layer)[2], 2.0f);
    qorGmoMotionSetWeight(model->motions[0], 0.0f);
    qorGmoModelAnimate(model, 0.0f);
    qorGmoModelUpdate(model);
    EXPECT_EQ(material->colors[1], 0xFFFFFFFFu);
    // Settled means no transform at all, so null and not an identity.
    EXPECT_EQ(qorGmoLayerGetUvTransform(layer), nullptr);
    EXPECT_EQ(material->blendBits, 0u);
    qorGmoModelRelease(model);
}

TEST_F(GmoMotionTest, DiffuseColourAlsoDrivesColour4UntilItIsGiven) {
    GmoModel* model = Load(ModelFile({
        Material({Short(kColor1, Floats({1, 1, 1, 1}))}),
        Motion({Curve(1, 4, {{0, 0, 1, 0, 1}}), Animate(8, 0, kColor1, 0, 0)}),
    }));
    ASSERT_NE(model, nullptr);
    qorGmoMotionSetWeight(model->motions[0], 1.0f);
    qorGmoModelAnimate(model, 0.0f);
    // Read without an update: at full weight the animate step stores the colour itself. Green is
    // the second byte, so 0, 1, 0, 1 packs to 0xFF00FF00.
    EXPECT_EQ(model->materials[0]->colors[1], 0xFF00FF00u);
    EXPECT_EQ(model->materials[0]->colors[4], 0xFF00FF00u);
    qorGmoModelRelease(model);
}

}  // namespace
