// Widget transforms against GLM: local, world and inverse matrices over three levels with
// mirror flags, conversions between branches, both Euler orders, look rotations, and the lazy
// marking that the draw primitives read as the change word.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/euler_angles.hpp>

#include "hux/Widget.h"
#include "tests/support/FrameDriver.h"
#include "tests/widget/WidgetProbe.h"
#include "widget/ChangeWord.h"
#include "widget/PhSystem.h"

namespace {

using namespace PhWidgetDirty;

// A widget whose mirror flags are set at construction; its children inherit them.
class MirrorProbe : public Probe {
public:
    MirrorProbe(PhWidget* parent, uint32_t mirror) : Probe(parent, 0) { m_mirror = mirror; }
};

glm::vec3 TransformGlmVec(const Vector4& v) { return {v.x, v.y, v.z}; }

glm::vec3 TransformMirrored(const Vector4& v, uint32_t mirror) {
    return {(mirror & 1) ? -v.x : v.x, (mirror & 2) ? -v.y : v.y, (mirror & 4) ? -v.z : v.z};
}

// Euler angles applied Z, then X, then Y (column vectors: Ry Rx Rz).
glm::mat4 TransformEulerZXY(const Vector4& a) { return glm::eulerAngleYXZ(a.y, a.x, a.z); }

glm::mat4 TransformLocalOracle(const Vector4& position, const Vector4& angles, const Vector4& scale, uint32_t mirror) {
    return glm::translate(glm::mat4(1.0f), TransformMirrored(position, mirror)) * TransformEulerZXY(angles) *
           glm::scale(glm::mat4(1.0f), TransformGlmVec(scale));
}

// Ours keeps rows for row vectors: our row i is GLM's column i.
void ExpectMatrixNear(const Matrix4& ours, const glm::mat4& theirs, const std::string& what) {
    for (int i = 0; i < 4; ++i) {
        const float* row = &ours.m[i].x;
        for (int j = 0; j < 4; ++j) {
            const float expected = theirs[i][j];
            EXPECT_NEAR(row[j], expected, 2e-4f * std::max(1.0f, std::fabs(expected))) << what << " [" << i << "][" << j << "]";
        }
    }
}

void ExpectSameRotation(const Quaternion& a, const Quaternion& b, const std::string& what) {
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f) << what;
}

int TransformIdleStep(PhHandler*, AnimValue*, uint32_t, void*) { return 0; }

FrameDriver::Options TransformDriverOptions() {
    FrameDriver::Options options;
    options.mode = 1;  // the caller's display: no buffers to flip
    return options;
}

class WidgetTransformTest : public ::testing::Test {
protected:
    void SetUp() override { m_scene = new PhScene; }
    void TearDown() override {
        m_scene->Destroy();
        m_driver.Frame();
        EXPECT_EQ(Probe::s_live, 0);
    }
    FrameDriver m_driver{TransformDriverOptions()};
    PhScene* m_scene = nullptr;
};

}  // namespace

// Scale, then rotation, then translation at every level; the mirror flags of a widget negate
// only its position and pass to the widgets built under it; the scene's world is its own
// local whatever the root does.
TEST_F(WidgetTransformTest, ThreeLevelsUnderASceneMatchGlm) {
    struct Level {
        Vector4 position, angles, scale;
    };
    struct Case {
        const char* name;
        uint32_t mirror;  // of the first level below the scene
        Level scene, levels[3];
    };
    const Vector4 one{1, 1, 1, 1};
    const Case cases[] = {
        {"translations only", 0, {{5, 6, 7, 1}, {}, one}, {{{10, 0, 0, 1}, {}, one}, {{0, 20, 0, 1}, {}, one}, {{1, 2, 3, 1}, {}, one}}},
        {"rotated and scaled", 0, {{-40, 12, 3, 1}, {0.3f, -1.1f, 0.7f, 0}, {2, 2, 2, 1}},
         {{{10, -5, 2, 1}, {1.2f, 0.4f, -0.2f, 0}, {0.5f, 0.5f, 0.5f, 1}},
          {{3, 4, -8, 1}, {-0.6f, 2.5f, 1.9f, 0}, {3, 3, 3, 1}},
          {{-7, 1, 0.5f, 1}, {0.1f, 0.2f, -3.0f, 0}, {1.5f, 0.25f, 4, 1}}}},
        {"mirrored x", 1, {{0, 0, 0, 1}, {0, 0, 0.5f, 0}, one},
         {{{10, 20, 30, 1}, {0.5f, 0, 0, 0}, one}, {{4, -2, 1, 1}, {0, 1, 0, 0}, {2, 2, 2, 1}}, {{-3, 0, 9, 1}, {}, {1, 2, 3, 1}}}},
        {"mirrored y and z", 6, {{1, 1, 1, 1}, {}, one},
         {{{10, 20, 30, 1}, {0, 0, 1, 0}, one}, {{4, -2, 1, 1}, {0.7f, 0.7f, 0.7f, 0}, one}, {{-3, 5, 9, 1}, {}, {0.5f, 1, 2, 1}}}},
    };
    PhWidget* root = PhSystem::GetRootWidget();
    const Vector4 far{1000, -1000, 50, 1};
    root->SetPosition(&far, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* scene = new PhScene;
        PhWidget* chain[3];
        chain[0] = new MirrorProbe(scene, c.mirror);
        chain[1] = new Probe(chain[0], 0);
        chain[2] = new Probe(chain[1], 0);
        EXPECT_EQ(chain[2]->MirrorFlags(), c.mirror);
        scene->SetPosition(&c.scene.position, nullptr);
        scene->SetRotation(&c.scene.angles, nullptr, 0);
        scene->SetScale(&c.scene.scale);
        for (int i = 0; i < 3; ++i) {
            chain[i]->SetPosition(&c.levels[i].position, nullptr);
            chain[i]->SetRotation(&c.levels[i].angles, nullptr, 0);
            chain[i]->SetScale(&c.levels[i].scale);
        }
        // The leaf first: its parents are rebuilt on demand.
        chain[2]->UpdateTransform();
        const glm::mat4 sceneWorld = TransformLocalOracle(c.scene.position, c.scene.angles, c.scene.scale, 0);
        ExpectMatrixNear(scene->WorldMatrix(), sceneWorld, "scene world");
        ExpectMatrixNear(scene->LocalMatrix(), sceneWorld, "scene local");
        glm::mat4 world = sceneWorld;
        glm::quat rotation = glm::quat_cast(TransformEulerZXY(c.scene.angles));
        for (int i = 0; i < 3; ++i) {
            const Level& l = c.levels[i];
            const glm::mat4 local = TransformLocalOracle(l.position, l.angles, l.scale, c.mirror);
            world = world * local;
            rotation = rotation * glm::quat_cast(TransformEulerZXY(l.angles));
            const std::string level = "level " + std::to_string(i + 1);
            ExpectMatrixNear(chain[i]->LocalMatrix(), local, level + " local");
            ExpectMatrixNear(chain[i]->WorldMatrix(), world, level + " world");
            ExpectMatrixNear(chain[i]->InverseWorldMatrix(), glm::inverse(world), level + " inverse");
            ExpectSameRotation(chain[i]->WorldRotation(), {rotation.x, rotation.y, rotation.z, rotation.w},
                               level + " world rotation");
        }
        scene->Destroy();
    }
    m_driver.Frame();
}

// A point of one branch in another's space, through both mirrors, and back again; without a
// target widget the source's own position; SetPosition through a reference widget.
TEST_F(WidgetTransformTest, ConvertPositionBetweenBranchesBothWays) {
    auto* a = new MirrorProbe(m_scene, 1);
    auto* leafA = new Probe(a, 0);
    auto* b = new MirrorProbe(m_scene, 4);
    auto* leafB = new Probe(b, 0);
    const Vector4 pa{10, 20, 30, 1}, ra{0.4f, 0.9f, -0.3f, 0}, sa{2, 2, 2, 1};
    const Vector4 pb{-5, 7, 1, 1}, rb{-1.2f, 0.1f, 2.2f, 0}, sb{0.5f, 0.5f, 0.5f, 1};
    const Vector4 pl{3, -4, 5, 1}, rl{0.2f, 0.3f, 0.4f, 0}, sl{1, 3, 2, 1};
    a->SetPosition(&pa, nullptr);
    a->SetRotation(&ra, nullptr, 0);
    a->SetScale(&sa);
    b->SetPosition(&pb, nullptr);
    b->SetRotation(&rb, nullptr, 0);
    b->SetScale(&sb);
    leafA->SetPosition(&pl, nullptr);
    leafA->SetRotation(&rl, nullptr, 0);
    leafA->SetScale(&sl);

    const glm::mat4 worldA = TransformLocalOracle(pa, ra, sa, 1) * TransformLocalOracle(pl, rl, sl, 1);
    const glm::mat4 worldB = TransformLocalOracle(pb, rb, sb, 4);
    const Vector4 point{1.5f, -2.5f, 4, 0};  // w is ignored: a point
    const glm::vec4 expected = glm::inverse(worldB) * worldA * glm::vec4(TransformMirrored(point, 1), 1.0f);
    Vector4 out;
    EXPECT_EQ(PhWidget::ConvertPosition(&out, leafA, leafB, &point), &out);
    const Vector4 mirroredBack{expected.x, expected.y, -expected.z, expected.w};
    EXPECT_NEAR(out.x, mirroredBack.x, 1e-3f);
    EXPECT_NEAR(out.y, mirroredBack.y, 1e-3f);
    EXPECT_NEAR(out.z, mirroredBack.z, 1e-3f);
    EXPECT_NEAR(out.w, 1.0f, 1e-5f);
    Vector4 back;
    PhWidget::ConvertPosition(&back, leafB, leafA, &out);
    EXPECT_NEAR(back.x, point.x, 1e-3f);
    EXPECT_NEAR(back.y, point.y, 1e-3f);
    EXPECT_NEAR(back.z, point.z, 1e-3f);

    PhWidget::ConvertPosition(&out, leafA, nullptr, &point);
    EXPECT_EQ(out.x, pl.x);
    EXPECT_EQ(out.z, pl.z);

    // Placed at a point of another branch: its world origin lands where that point is.
    auto* placed = new Probe(b, 0);
    placed->SetPosition(&point, leafA);
    placed->UpdateTransform();
    const glm::vec4 there = worldA * glm::vec4(TransformMirrored(point, 1), 1.0f);
    const Vector4& origin = placed->WorldMatrix().m[3];
    EXPECT_NEAR(origin.x, there.x, 1e-3f);
    EXPECT_NEAR(origin.y, there.y, 1e-3f);
    EXPECT_NEAR(origin.z, there.z, 1e-3f) << "b's z mirror is undone by the one the widget inherits";

    // Without a parent the reference's own position is taken.
    Probe loose(nullptr, 0);
    loose.SetPosition(&point, leafA);
    EXPECT_EQ(loose.Position().y, pl.y);
}

// Setters only mark: the widget local- and world-stale, its subtree world-stale, and marking
// stops at a widget already marked. Rebuilding sets the bit the primitives read until drawn.
TEST_F(WidgetTransformTest, SettersMarkTheSubtreeAndTheChangeWordFollowsTheField) {
    auto* w = new Probe(m_scene, 0);
    auto* c1 = new Probe(w, 0);
    auto* c2 = new Probe(c1, 0);
    auto* c3 = new Probe(c2, 0);
    PhWidget* all[] = {w, c1, c2, c3};
    EXPECT_EQ(c3->DirtyBits(), kLocal | kWorld);
    m_driver.Frames(2);  // the page joins the draw snapshot, then it is updated
    for (PhWidget* x : all) {
        EXPECT_EQ(x->DirtyBits(), kRebuilt);
        EXPECT_EQ(PhWidgetTransformChanges(x), kRebuilt);
        x->Draw();
        EXPECT_EQ(PhWidgetTransformChanges(x), 0u);
    }
    const Vector4 p{1, 2, 3, 1};
    for (int call = 0; call < 2; ++call) {
        w->SetPosition(&p, nullptr);
        EXPECT_EQ(w->DirtyBits(), kLocal | kWorld);
        for (PhWidget* x : {c1, c2, c3}) EXPECT_EQ(x->DirtyBits(), kWorld);
    }
    EXPECT_EQ(PhWidgetTransformChanges(w), kLocal | kWorld);
    EXPECT_EQ(PhWidgetTransformChanges(nullptr), 0u);

    c3->UpdateTransform();
    for (PhWidget* x : all) EXPECT_EQ(x->DirtyBits(), kRebuilt) << "each stale matrix rebuilt once";
    for (PhWidget* x : all) x->ClearDirtyBits(kRebuilt);
    c2->InvalidateTransform(kWorld);
    c3->ClearDirtyBits(kWorld);
    w->SetScale(&p);
    EXPECT_EQ(c2->DirtyBits(), kWorld);
    EXPECT_EQ(c3->DirtyBits(), 0u) << "marking stopped at c2";

    // A hidden widget does not draw, so its change stays for the primitives.
    c3->InvalidateTransform(kLocal);
    c3->UpdateTransform();
    c3->m_visible = 0;
    c3->Draw();
    EXPECT_EQ(c3->DirtyBits(), kRebuilt);

    // An unknown rotation mode keeps the rotation but still marks.
    const Quaternion before = w->Rotation();
    w->UpdateTransform();
    const Vector4 angles{1, 2, 3, 0};
    w->SetRotation(&angles, nullptr, 2);
    EXPECT_EQ(w->DirtyBits() & (kLocal | kWorld), kLocal | kWorld);
    EXPECT_EQ(w->Rotation().z, before.z);
    EXPECT_EQ(w->Rotation().w, before.w);
}

// Mode 0 reads angles applied Z, X, Y; mode 1 X, Y, Z; GetRotation reads them back. With a
// reference the widget takes the reference's orientation, whatever lies between.
TEST_F(WidgetTransformTest, RotationsInBothOrdersAndRelativeToAReference) {
    auto* w = new Probe(m_scene, 0);
    const Vector4 anglesTable[] = {{0.3f, -0.7f, 1.1f, 0}, {1.2f, 0.4f, -2.6f, 0}, {-0.5f, 1.0f, 2.9f, 0}};
    for (const Vector4& a : anglesTable) {
        w->SetRotation(&a, nullptr, 0);
        w->UpdateTransform();
        ExpectMatrixNear(w->LocalMatrix(), glm::eulerAngleYXZ(a.y, a.x, a.z), "mode 0");
        Vector4 back;
        w->GetRotation(&back, nullptr, nullptr, 0);
        EXPECT_NEAR(back.x, a.x, 1e-4f);
        EXPECT_NEAR(back.y, a.y, 1e-4f);
        EXPECT_NEAR(back.z, a.z, 1e-4f);

        w->SetRotation(&a, nullptr, 1);
        w->UpdateTransform();
        ExpectMatrixNear(w->LocalMatrix(), glm::eulerAngleZYX(a.z, a.y, a.x), "mode 1");
        w->GetRotation(&back, nullptr, nullptr, 1);
        EXPECT_NEAR(back.x, a.x, 1e-4f);
        EXPECT_NEAR(back.y, a.y, 1e-4f);
        EXPECT_NEAR(back.z, a.z, 1e-4f);
    }

    auto* holder = new Probe(m_scene, 0);
    auto* reference = new Probe(holder, 0);
    auto* parent = new Probe(m_scene, 0);
    auto* follower = new Probe(parent, 0);
    const Vector4 r1{0.4f, 1.0f, 0.2f, 0}, r2{-0.9f, 0.3f, 1.4f, 0}, r3{0.6f, -0.6f, 0.6f, 0};
    holder->SetRotation(&r1, nullptr, 0);
    reference->SetRotation(&r2, nullptr, 1);
    parent->SetRotation(&r3, nullptr, 0);
    for (int mode : {0, 1}) {
        follower->SetRotation(nullptr, reference, mode);
        follower->UpdateTransform();
        ExpectSameRotation(follower->WorldRotation(), reference->WorldRotation(), "Euler through a reference");
    }
    const Quaternion unnormalised{0, 0, 2, 0};
    follower->SetRotationQuaternion(&unnormalised, nullptr);
    EXPECT_EQ(follower->Rotation().z, 1.0f);
    follower->SetRotationQuaternion(nullptr, reference);
    follower->UpdateTransform();
    ExpectSameRotation(follower->WorldRotation(), reference->WorldRotation(), "quaternion through a reference");
    Quaternion relative;
    follower->GetRotationQuaternion(&relative, reference);
    ExpectSameRotation(relative, {0, 0, 0, 1}, "relative to its own orientation");
    follower->GetRotationQuaternion(&relative, nullptr);
    ExpectSameRotation(relative, follower->Rotation(), "as stored");
}

// The look rotation turns the widget's z axis to the target and keeps its x axis level with
// the up direction; a zero forward vector, one parallel to up, or one that is not a number
// gives no rotation, and the widget keeps the one it had.
TEST_F(WidgetTransformTest, LookRotationsAndTheirDegenerateCases) {
    auto* w = new Probe(m_scene, 0);
    const Vector4 position{10, 0, 0, 1};
    w->SetPosition(&position, nullptr);
    auto expectLooksAlong = [&](const glm::vec3& direction, const glm::vec3& up, const char* what) {
        SCOPED_TRACE(what);
        w->UpdateTransform();
        const glm::vec3 f = glm::normalize(direction);
        const glm::vec3 s = glm::normalize(glm::cross(up, f));
        const glm::vec3 t = glm::cross(f, s);
        const Matrix4& m = w->LocalMatrix();
        const glm::vec3 rows[3] = {s, t, f};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(m.m[i].x, rows[i].x, 1e-5f) << i;
            EXPECT_NEAR(m.m[i].y, rows[i].y, 1e-5f) << i;
            EXPECT_NEAR(m.m[i].z, rows[i].z, 1e-5f) << i;
        }
    };
    const Vector4 point{10, 5, 5, 1};
    w->LookAt(&point, nullptr);
    expectLooksAlong({0, 5, 5}, {0, 1, 0}, "LookAt, default up");
    const Vector4 upPoint{10, 0, 10, 1};
    w->LookAt(&point, &upPoint);
    expectLooksAlong({0, 5, 5}, {0, 0, 10}, "LookAt with an up point");
    const Vector4 defaultUp{0, 0, 0, -10.0f};
    w->LookAt(&point, &defaultUp);
    expectLooksAlong({0, 5, 5}, {0, 1, 0}, "up point marked default");

    // Targets in another branch, in that branch's space.
    auto* other = new Probe(m_scene, 0);
    const Vector4 otherAt{0, 0, -20, 1};
    other->SetPosition(&otherAt, nullptr);
    const Vector4 offset{0, 3, 0, 1};
    w->LookAtWidget(other, &offset, nullptr, nullptr);
    expectLooksAlong({-10, 3, -20}, {0, 1, 0}, "LookAtWidget");
    w->LookAtWidget(other, &offset, other, &offset);  // up towards the same point
    expectLooksAlong({-10, 3, -20}, {0, 1, 0}, "up parallel to forward keeps the rotation");
    w->LookAtWidget(nullptr, &offset, nullptr, nullptr);
    expectLooksAlong({-10, 3, -20}, {0, 1, 0}, "no target");

    const Vector4 forward{1, 0, 0, 0}, up{0, 0, 1, 0};
    w->SetDirection(&forward, &up, nullptr);
    expectLooksAlong({1, 0, 0}, {0, 0, 1}, "SetDirection");
    // Directions of a reference rotated a quarter turn about y: x becomes -z.
    auto* turned = new Probe(m_scene, 0);
    const Vector4 quarter{0, 1.5707964f, 0, 0};
    turned->SetRotation(&quarter, nullptr, 0);
    w->SetRotation(&kVector4UnitW, nullptr, 1);
    w->SetDirection(&forward, &up, turned);
    expectLooksAlong({0, 0, -1}, {1, 0, 0}, "SetDirection in the reference's axes");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Degenerate {
        const char* name;
        Vector4 point;
        Vector4 up;
    } degenerate[] = {
        {"zero forward", position, {0, 0, 0, -10.0f}},
        {"forward along up", {10, 7, 0, 1}, {0, 0, 0, -10.0f}},
        {"forward against up", {10, -7, 0, 1}, {0, 0, 0, -10.0f}},
        {"up at the position", {10, 5, 5, 1}, position},
        {"not a number", {nan, 0, 0, 1}, {0, 0, 0, -10.0f}},
    };
    const Vector4 start{0.3f, 0.2f, 0.1f, 0};
    for (const Degenerate& d : degenerate) {
        SCOPED_TRACE(d.name);
        w->SetRotation(&start, nullptr, 0);
        w->UpdateTransform();  // stores the rotation normalised
        const Quaternion before = w->Rotation();
        ASSERT_EQ(w->StartAnimation(PhAnimId::kRotation, 0, TransformIdleStep, nullptr, 1000.0f, 0.0f), 0);
        w->LookAt(&d.point, &d.up);
        EXPECT_EQ(w->Rotation().x, before.x);
        EXPECT_EQ(w->Rotation().y, before.y);
        EXPECT_EQ(w->Rotation().z, before.z);
        EXPECT_EQ(w->Rotation().w, before.w);
        EXPECT_EQ(w->DirtyBits() & kLocal, kLocal);
        EXPECT_EQ(w->IsAnimating(PhAnimId::kRotation), 0);
    }
    const Vector4 zero{0, 0, 0, 0};
    const Quaternion before = w->Rotation();
    w->SetDirection(&zero, &up, nullptr);
    EXPECT_EQ(w->Rotation().w, before.w);
}

// A zero scale leaves rows the inverse cannot divide by: they come out zero, not NaN.
TEST_F(WidgetTransformTest, ZeroScaleGivesAFiniteInverse) {
    auto* w = new Probe(m_scene, 0);
    const Vector4 flat{0, 2, 2, 1};
    const Vector4 p{4, 5, 6, 1};
    w->SetScale(&flat);
    w->SetPosition(&p, nullptr);
    w->UpdateTransform();
    const Matrix4& inverse = w->InverseWorldMatrix();
    for (const Vector4& row : inverse.m) {
        EXPECT_TRUE(std::isfinite(row.x) && std::isfinite(row.y) && std::isfinite(row.z) && std::isfinite(row.w));
    }
    EXPECT_EQ(inverse.m[0].x, 0.0f);
    EXPECT_FLOAT_EQ(inverse.m[1].y, 0.5f);
}
