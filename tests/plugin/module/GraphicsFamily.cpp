// Display lists, matrix stacks, render parameters and primitives: lists built by the module in
// framework memory and run by the host's graphics engine, whose trace shows what was drawn.
#include "PluginCheck.h"
#include "hux/Gu.h"
#include "hux/Gum.h"
#include "hux/Heap.h"
#include "hux/Prim.h"
#include "hux/RenderParam.h"
#include "huxhost/graphics/Ge.h"

namespace {

constexpr int kListBytes = 64 * 1024;
constexpr int kTriangles = 3;
constexpr int kFloatPositions = 0x180;

// One immediate list over matrix stacks of depth 2 each, the model stack current.
class ListSession {
public:
    explicit ListSession(PluginCheck& check) : m_list(qorHuxMemalign(64, kListBytes)) {
        qorGumSetMatrixStack(m_stacks, 2, 2, 2, 2);
        qorGumMatrixMode(kGumModel);
        qorGumLoadIdentity();
        GeTrace::Clear();
        qorGuDrawBuffer(3, 0, 512);
        EXPECT_TRUE(m_list != nullptr && qorGuStart(kGuContextImmediate, m_list, kListBytes) == 0);
    }
    ~ListSession() {
        qorGuFinish();
        qorGuSync(0, 0);
        qorHuxFree(m_list);
    }
    Matrix4* Stacks() { return m_stacks; }

private:
    void* m_list;
    Matrix4 m_stacks[8];
};

}  // namespace

PLUGIN_FAMILY(DisplayLists) {
    EXPECT_TRUE(qorGuInit() == 0);
    struct Vertex {
        float x, y, z;
    };
    auto* triangle = static_cast<Vertex*>(qorHuxMalloc(3 * sizeof(Vertex)));
    triangle[0] = {0, 0, 0};
    triangle[1] = {1, 0, 0};
    triangle[2] = {0, 1, 0};
    {
        ListSession session(check);
        qorGuClearColor(0xFF00FF00);
        qorGuClear(1);
        const Vector4 step{1.0f, 2.0f, 3.0f, 0.0f};
        qorGumTranslate(&step);
        qorGumPushMatrix();
        qorGumTranslate(&step);
        // The model stack is the third, after two projection and two view matrices.
        EXPECT_TRUE(session.Stacks()[4].m[3].x == 1.0f && session.Stacks()[5].m[3].y == 4.0f);
        qorGumDrawArray(kTriangles, kFloatPositions, 3, nullptr, triangle);
        qorGumPopMatrix();
    }
    // The trace's containers come from the host's allocator, which this module's delete does
    // not serve: only its plain answers are read here.
    EXPECT_TRUE(GeTrace::DrawCount() == 2);
    EXPECT_TRUE(GeTrace::Register(0x04) == (kTriangles << 16 | 3u));
    qorHuxFree(triangle);
}

PLUGIN_FAMILY(Primitives) {
    RenderParam param;
    EXPECT_TRUE(param.SetParamInt(RenderParamId::kBlendMode, RenderBlend::kAdd) == 0);
    int value = 0;
    EXPECT_TRUE(param.GetParamInt(RenderParamId::kBlendMode, &value) == 0 && value == RenderBlend::kAdd);
    EXPECT_TRUE(param.SetParamFloat(RenderParamId::kBlendMode, 1.0f) == -1);
    EXPECT_TRUE(param.SetParamInt(RenderParamId::kLast + 1, 0) == -1);
    EXPECT_TRUE(qorHuxGetDefaultRenderParam() != nullptr && qorHuxGetAdditiveRenderParam() != nullptr);
    const int previous = qorHuxSetDefaultBlendMode(RenderBlend::kReplace);
    EXPECT_TRUE(qorHuxSetDefaultBlendMode(previous) == RenderBlend::kReplace);

    // Primitives live in framework memory: the module's new puts them there.
    auto* plane = new PhPlanePrim(&param);
    auto* frame = new PhFramePrim(&param);
    const Vector4 position{10.0f, 20.0f, 0.0f, 1.0f};
    const Vector4 size{64.0f, 32.0f, 1.0f, 1.0f};
    EXPECT_TRUE(plane->SetParamVector(PrimParam::kPosition, &position) == 0);
    EXPECT_TRUE(plane->SetParamVector(PrimParam::kSize, &size) == 0);
    Vector4 read{};
    EXPECT_TRUE(plane->GetParamVector(PrimParam::kPosition, &read) == 0 && read.y == 20.0f);
    EXPECT_TRUE(plane->SetParamInt(PrimParam::kEdgeMode, 1) == -1);  // frames only
    EXPECT_TRUE(plane->GetParamInt(RenderParamId::kBlendMode, &value) == 0 && value == RenderBlend::kAdd);
    EXPECT_TRUE(frame->GetParamInt(PrimParam::kEdgeMode, &value) == 0 && value == 3);
    EXPECT_TRUE(frame->SetParamInt(PrimParam::kEdgeMode, 1) == 0);
    {
        ListSession session(check);
        const Vector4 white{1.0f, 1.0f, 1.0f, 1.0f};
        EXPECT_TRUE(plane->Draw(nullptr, &white) == 0);
        EXPECT_TRUE(plane->SetParamByte(PrimParam::kVisible, 0) == 0 && plane->Draw(nullptr, &white) == 1);
    }
    EXPECT_TRUE(GeTrace::DrawCount() == 1);
    delete plane;
    delete frame;
}
