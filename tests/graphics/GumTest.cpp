// The matrix stacks: layout, push and pop, the matrices they build and their upload order.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstring>
#include <numbers>
#include <vector>

#include "GuTestFixture.h"
#include "graphics/Gu.h"
#include "graphics/Gum.h"
#include "huxhost/kernel/Interrupt.h"

using namespace gutest;
using GumWords = std::vector<uint32_t>;

namespace {

// The 6 + 6 + 12 + 4 layout of SetUp takes slots 0 to 27; the last four stay free for a test that
// needs a second layout beside the first.
Matrix4 s_memory[32];

// Copies the sixteen floats out so that row and column can be loop indices. Row 3, column 0 is
// f[12], the same value as m.m[3].x.
float At(const Matrix4& m, int row, int column) {
    float f[16];
    std::memcpy(f, &m, sizeof f);
    return f[row * 4 + column];
}

// The top of whichever stack is active, so the result depends on the last qorGumMatrixMode or
// layout call.
Matrix4 Current() {
    Matrix4 m;
    qorGumStoreMatrix(&m);
    return m;
}

// The tolerance is absolute, 1e-5 for each element, and a failure prints the row and column that
// differ.
void ExpectGumNear(const Matrix4& actual, const Matrix4& expected) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(At(actual, r, c), At(expected, r, c), 1e-5f) << r << "," << c;
    }
}

// Compares bytes, not values: a -0.0 where the identity has 0.0 counts as a difference.
bool IsIdentity(const Matrix4* m) { return std::memcmp(m, Matrix4::Identity(), sizeof *m) == 0; }

// Runs each test with four matrix stacks in s_memory and a list open, because matrix uploads and
// draws are checked by the words they append to that list. The base SetUp must come first, as it
// initialises the library that qorGuStart needs; TearDown goes the other way and finishes the list
// before the base terminates the library.
class GumTest : public GuTest {
protected:
    void SetUp() override {
        GuTest::SetUp();
        // The depths are projection, view, model and texture, which puts their bases at slots 0,
        // 6, 12 and 24.
        qorGumSetMatrixStack(s_memory, 6, 6, 12, 4);
        list = ListBuffer(3);
        ASSERT_EQ(qorGuStart(kGuContextSend, list, kListBytes), 0);
    }
    void TearDown() override {
        qorGuFinish();
        GuTest::TearDown();
    }
    // Words written by f.
    template <typename F>
    GumWords Emitted(F f) {
        // Cursor strips the uncached alias, so both ends are plain pointers into the list and the
        // words between them can be read directly.
        uint32_t* from = Cursor();
        f();
        return WordsBetween(from, Cursor());
    }
    uint32_t* list = nullptr;
};

// The projection upload is one command word and 16 values, the other three are one command word
// and 12 values each. The uploads therefore start at words 0, 17, 30 and 43, and the draw command
// is word 56 of 57.
TEST_F(GumTest, LayoutMakesIdentitiesAndTheFirstDrawUploadsAllFourInOrder) {
    for (int slot : {0, 6, 12, 24}) EXPECT_TRUE(IsIdentity(&s_memory[slot])) << slot;
    GumSavedState state;
    qorGumSaveState(&state);
    EXPECT_EQ(state.active, kGumProjection);
    EXPECT_EQ(state.current, &s_memory[0]);
    EXPECT_EQ(state.stacks[kGumTexture].base, &s_memory[24]);
    EXPECT_EQ(state.stacks[kGumTexture].end, &s_memory[28]);  // 28 slots, 1,792 bytes

    GumWords words = Emitted([] { qorGumDrawArray(6, 0, 2, nullptr, nullptr); });
    ASSERT_EQ(words.size(), 17u + 13 * 3 + 1);
    EXPECT_EQ(words[0], 0x3E000000u);
    // A value word carries the top 24 bits of a float under its command: 1.0f is 0x3F800000, which
    // leaves 0x3F8000 below the command 0x3F.
    EXPECT_EQ(words[1], 0x3F3F8000u);
    EXPECT_EQ(words[17], 0x3C000000u);
    EXPECT_EQ(words[30], 0x3A000000u);
    EXPECT_EQ(words[43], 0x40000000u);
    EXPECT_EQ(words[56], 0x04060002u);

    // Nothing changed: the next draw uploads nothing; a model change uploads only the model.
    EXPECT_EQ(Emitted([] { qorGumDrawArray(6, 0, 2, nullptr, nullptr); }), (GumWords{0x04060002}));
    qorGumMatrixMode(kGumModel);
    const Vector4 move{1, 2, 3, 0};
    qorGumTranslate(&move);
    words = Emitted([] { qorGumDrawBezier(0, 4, 4, nullptr, nullptr); });
    ASSERT_EQ(words.size(), 14u);
    // After the command word, row 3 of the model matrix starts at 1 + 3 * 3 = 10, since the fourth
    // column is not sent. The draw follows the 13 upload words.
    EXPECT_EQ(words[0], 0x3A000000u);
    EXPECT_EQ(words[10], 0x3B3F8000u);  // row 3: 1, 2, 3
    EXPECT_EQ(words[13], 0x05000404u);
}

// The view stack owns slots 6 to 11. Pushes 1 to 5 move the top to slots 7 to 11, and the sixth
// leaves it at 11, hence the min with 5.
TEST_F(GumTest, PushesStopAtTheDepthAndPopsStopAtTheBase) {
    qorGumMatrixMode(kGumView);  // depth 6
    GumSavedState state;
    for (int i = 1; i <= 6; ++i) {
        qorGumPushMatrix();
        qorGumSaveState(&state);
        EXPECT_EQ(state.current, &s_memory[6 + std::min(i, 5)]) << i;
    }
    // A push copies the top and leaves the dirty mark alone.
    qorGumUpdateMatrix();
    EXPECT_TRUE(IsIdentity(&s_memory[11]));
    EXPECT_EQ(Emitted([] { qorGumPushMatrix(); qorGumUpdateMatrix(); }), GumWords{});
    // Five pops undo the five pushes that moved the top, from slot 11 back to slot 6. They also
    // set the dirty mark, because the matrix on top is another one than was uploaded.
    for (int i = 0; i < 5; ++i) qorGumPopMatrix();
    qorGumSaveState(&state);
    EXPECT_EQ(state.current, &s_memory[6]);
    EXPECT_EQ(state.dirty[kGumView], 1);
    // Clears the mark first, so that a pop at the base which set it again would show.
    qorGumUpdateMatrix();
    qorGumPopMatrix();  // at the base: nothing changes, the mark stays clear
    qorGumSaveState(&state);
    EXPECT_EQ(state.dirty[kGumView], 0);

    // A stack of depth 1 takes no push.
    qorGumSetMatrixStack(s_memory, 1, 1, 1, 1);
    // The view stack was active until the new layout, whose view base is slot 1. Finding slot 0
    // current shows both that the push was refused and that a layout makes the projection stack
    // active again.
    qorGumPushMatrix();
    qorGumSaveState(&state);
    EXPECT_EQ(state.current, &s_memory[0]);
}

// With depths 2, 2, 2 and 0 the model stack has slots 4 and 5, and the push makes 5 its top. Each
// refused mode must leave both the active index and that top alone.
TEST_F(GumTest, ModeChangeToAStackWithoutMemoryOrOutOfRangeKeepsTheActiveStack) {
    qorGumSetMatrixStack(s_memory, 2, 2, 2, 0);
    qorGumMatrixMode(kGumModel);
    qorGumPushMatrix();
    for (int stack : {kGumTexture, 4, -1}) {
        qorGumMatrixMode(stack);
        GumSavedState state;
        qorGumSaveState(&state);
        EXPECT_EQ(state.active, kGumModel);
        EXPECT_EQ(state.current, &s_memory[5]);
    }
    // The texture stack is neither uploaded nor dirty.
    qorGumUpdateMatrix();
    // Marks just the model stack, so the update that follows emits one matrix: a command word and
    // 12 values.
    qorGumLoadIdentity();
    EXPECT_EQ(Emitted([] { qorGumUpdateMatrix(); }).size(), 13u);
}

// Null memory, a zero projection depth and a negative view depth are each refused before anything
// is changed. A zero depth is accepted for the texture stack, as the test above relies on.
TEST_F(GumTest, RefusedLayoutsLeaveTheStacksAsTheyWere) {
    GumSavedState before, after;
    qorGumSaveState(&before);
    qorGumSetMatrixStack(nullptr, 6, 6, 12, 4);
    qorGumSetMatrixStack(s_memory, 0, 6, 12, 4);
    qorGumSetMatrixStack(s_memory, 6, -1, 12, 4);
    qorGumSaveState(&after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST_F(GumTest, TranslateScaleAndPerspectiveFollowTheirFormulas) {
    qorGumLoadIdentity();
    const Vector4 move{1, 2, 3, 0};
    qorGumTranslate(&move);
    Matrix4 m = Current();
    EXPECT_EQ(m.m[3].x, 1.0f);
    EXPECT_EQ(m.m[3].y, 2.0f);
    EXPECT_EQ(m.m[3].z, 3.0f);
    EXPECT_EQ(m.m[3].w, 1.0f);

    qorGumLoadIdentity();
    // A 90 degree field of view with aspect 1 gives cot(45) = 1 on the diagonal. With near 1 and
    // far 3, element (2,2) is (3 + 1) / (1 - 3) = -2 and (3,2) is 2 * 3 * 1 / (1 - 3) = -3.
    qorGumPerspective(std::numbers::pi_v<float> / 2, 1, 1, 3);
    m = Current();
    EXPECT_NEAR(At(m, 0, 0), 1.0f, 1e-6f);
    EXPECT_NEAR(At(m, 1, 1), 1.0f, 1e-6f);
    EXPECT_EQ(At(m, 2, 2), -2.0f);
    EXPECT_EQ(At(m, 2, 3), -1.0f);
    EXPECT_EQ(At(m, 3, 2), -3.0f);
    EXPECT_EQ(At(m, 3, 3), 0.0f);

    const Vector4 twice{2, 2, 2, 0};
    // Scaling multiplies x, y and z of the first three rows: (2,2) goes from -2 to -4, while the w
    // column and row 3 keep their values.
    qorGumScale(&twice);
    m = Current();
    EXPECT_EQ(At(m, 2, 3), -1.0f);
    EXPECT_EQ(At(m, 2, 2), -4.0f);
    EXPECT_EQ(At(m, 3, 2), -3.0f);
}

TEST_F(GumTest, RotationsApplyInTheirStatedOrder) {
    const Vector4 angles{0.3f, 0.5f, 0.7f, 0};
    const Vector4 p{1, 2, 3, 1};
    Matrix4 rx, ry, rz;
    Matrix4::RotationX(&rx, angles.x);
    Matrix4::RotationY(&ry, angles.y);
    Matrix4::RotationZ(&rz, angles.z);
    // Applies the rotations one at a time, first in the list first. Source and destination are the
    // same vector, so qorGumTransformPoint must read its input before it overwrites it.
    auto through = [&](std::initializer_list<const Matrix4*> order) {
        Vector4 v = p;
        for (const Matrix4* r : order) qorGumTransformPoint(&v, r, &v);
        return v;
    };
    auto check = [&](const Vector4& expected) {
        Matrix4 m = Current();
        Vector4 v;
        qorGumTransformPoint(&v, &m, &p);
        EXPECT_NEAR(v.x, expected.x, 1e-5f);
        EXPECT_NEAR(v.y, expected.y, 1e-5f);
        EXPECT_NEAR(v.z, expected.z, 1e-5f);
    };
    qorGumLoadIdentity();
    qorGumRotateZYX(&angles);
    check(through({&rz, &ry, &rx}));
    qorGumLoadIdentity();
    qorGumRotateXYZ(&angles);
    check(through({&rx, &ry, &rz}));

    // A quaternion about X is the X rotation.
    qorGumLoadIdentity();
    // A quaternion holds half the angle: 0.15 here stands for the 0.3 radians of rx.
    const Quaternion q{std::sin(0.15f), 0, 0, std::cos(0.15f)};
    qorGumRotateQuaternion(&q);
    ExpectGumNear(Current(), rx);
}

// Each call multiplies onto the current matrix, so the identity is loaded before each one to leave
// the bare matrix for comparison.
TEST_F(GumTest, OrthoFrustumAndLookAtMatchTheVectorLibrary) {
    Matrix4 expected;
    qorGumLoadIdentity();
    qorGumOrtho(0, 480, 272, 0, -1, 1);
    ExpectGumNear(Current(), *Matrix4::Ortho(&expected, 0, 480, 272, 0, -1, 1));
    qorGumLoadIdentity();
    qorGumFrustum(-1, 1, -0.5f, 0.5f, 1, 100);
    ExpectGumNear(Current(), *Matrix4::Frustum(&expected, -1, 1, -0.5f, 0.5f, 1, 100));
    qorGumLoadIdentity();
    const Vector4 eye{1, 2, 5, 1}, centre{0, 0, 0, 1}, up{0, 1, 0, 0};
    qorGumLookAt(&eye, &centre, &up);
    ExpectGumNear(Current(), *Matrix4::LookAt(&expected, &eye, &centre, &up));

    // The product puts b after a.
    Matrix4 a, b, product;
    Matrix4::Translation(&a, 1, 0, 0);
    Matrix4::Scaling(&b, 2, 2, 2);
    qorGumMatrixProduct(&product, &a, &b);
    // Moving first and scaling afterwards would give 2 here.
    EXPECT_EQ(product.m[3].x, 1.0f);  // b x a: scale, then move
}

// SetUp's layout leaves the projection stack active, so the ortho matrix needs no mode call. The
// three matrices are chosen so that a wrong order changes x: the model scales, the view then
// moves, the projection halves last.
TEST_F(GumTest, ProjectPointCombinesModelViewAndProjection) {
    qorGumOrtho(-2, 2, -2, 2, -2, 2);  // projection: halves x and y, z := -z / 2
    qorGumMatrixMode(kGumView);
    const Vector4 move{1, 0, 0, 0};
    qorGumTranslate(&move);
    qorGumMatrixMode(kGumModel);
    const Vector4 twice{2, 2, 2, 0};
    qorGumScale(&twice);
    const Vector4 p{0.5f, 1, 0.5f, 1};
    Vector4 r;
    qorGumProjectPoint(&r, &p);
    EXPECT_FLOAT_EQ(r.x, 1.0f);  // ((0.5 * 2) + 1) / 2
    EXPECT_FLOAT_EQ(r.y, 1.0f);
    EXPECT_FLOAT_EQ(r.z, -0.5f);
    EXPECT_FLOAT_EQ(r.w, 1.0f);
}

TEST_F(GumTest, SavedStateRestoresStacksAndMarks) {
    qorGumMatrixMode(kGumModel);
    qorGumPushMatrix();
    GumSavedState saved;
    qorGumSaveState(&saved);
    // The second layout writes its identities to slots 28 to 31, outside the first layout, so the
    // matrices that the saved pointers refer to survive.
    qorGumSetMatrixStack(&s_memory[28], 1, 1, 1, 1);
    qorGumRestoreState(&saved);
    GumSavedState again;
    qorGumSaveState(&again);
    EXPECT_EQ(std::memcmp(&saved, &again, sizeof saved), 0);
    EXPECT_EQ(again.current, &s_memory[13]);
}

// At file scope because the handler must be a lambda without captures to convert to a plain
// function pointer.
int s_ticks[2];

// The arguments 1 and 10 tell the handlers apart: two ticks give 2 and 20, and a refused install
// that replaced the handler would change the second sum.
TEST_F(GumTest, VblankHandlersInstallOnSlotsAndReleaseWithNull) {
    s_ticks[0] = s_ticks[1] = 0;
    auto handler = [](int slot, void* argument) { s_ticks[slot] += *static_cast<int*>(argument); };
    int one = 1, ten = 10;
    ASSERT_EQ(qorHuxSetVblankHandler(0, handler, &one), 0);
    ASSERT_EQ(qorHuxSetVblankHandler(1, handler, &ten), 0);
    EXPECT_LT(qorHuxSetVblankHandler(1, handler, &one), 0);  // taken: the service's code
    InterruptService::TickVblank();
    InterruptService::TickVblank();
    EXPECT_EQ(s_ticks[0], 2);
    EXPECT_EQ(s_ticks[1], 20);
    EXPECT_EQ(qorHuxSetVblankHandler(1, nullptr, nullptr), 0);
    EXPECT_EQ(qorHuxSetVblankHandler(1, nullptr, nullptr), HostError::kNotFound);
    InterruptService::TickVblank();
    EXPECT_EQ(s_ticks[1], 20);
    // The handler's argument points at a local of this test, so the slot has to be released before
    // the test returns.
    EXPECT_EQ(qorHuxSetVblankHandler(0, nullptr, nullptr), 0);
}

// The offset 0x88000 is 512 * 272 * 4, so the second buffer starts where a 512-wide buffer of
// 4-byte pixels at 0 ends. Two swaps in a tick would cancel out and show the same buffer each
// time.
TEST_F(GumTest, VblankSwapFlipsTheShownBufferOncePerTick) {
    qorGuDrawBuffer(3, 0, 512);
    qorGuDispBuffer(480, 272, 0x88000, 512);
    qorGuDisplay(1);
    InterruptService::TickVblank();
    ASSERT_EQ(qorHuxSetVblankHandler(0, [](int, void*) { qorGuSwapBuffers(); }, nullptr), 0);
    uintptr_t shown[3];
    for (uintptr_t& s : shown) {
        InterruptService::TickVblank();
        s = DisplayControl::GetState().frameBuffer - DeviceWindow::kVramBase;
    }
    EXPECT_EQ(shown[0], 0u);
    EXPECT_EQ(shown[1], 0x88000u);
    EXPECT_EQ(shown[2], 0u);
    qorHuxSetVblankHandler(0, nullptr, nullptr);
}

}  // namespace
