// Image cells and 9-slice frames: parameters handed to the primitive, render parameters given
// by the owner of the widget, texture references and what is drawn.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "hux/LabelPrim.h"
#include "tests/graphics/DrawListFixture.h"

namespace labelprimtest {

// Runs the same checks over two widgets, the image cell and the 9-slice frame, through one table
// of functions that hides their different types. Each test makes a widget, reaches its primitive
// through the draw object and compares what the widget was told with what the primitive holds or
// what the recorded draws contain. Primitive, draw object and render parameters are linked by
// pointers, so the tests follow who uses which and for how long. Widgets are made without a scene
// and deleted directly.
constexpr uint32_t kLabelCmdBlend = 0xDF;
constexpr uint32_t kLabelBlendOwn = 0x032;       // blend mode 1, the default render parameters
constexpr uint32_t kLabelBlendAdditive = 0x0A2;  // blend mode 2

// One of the two widgets, made through its constructor, with its primitive.
struct LabelKind {
    // The name is both the label of the trace and the type name the widget must report.
    const char* name;
    bool frame;
    std::function<PhWidget*()> make;
    // Casts without a check, so it may be called just while the widget still has the draw object
    // made by its constructor. After SetDrawObject the cast would be wrong.
    std::function<PhPlanePrim*(PhWidget*)> prim;
    // SetRenderParam is not reachable through PhWidget, so each entry casts to its own type before
    // the call.
    std::function<void(PhWidget*, RenderParam*)> setRenderParam;
};

const LabelKind kLabelKinds[] = {
    {"PhLabelPrim", false, [] { return new PhLabelPrim(nullptr, nullptr); },
     [](PhWidget* w) -> PhPlanePrim* { return static_cast<PhLabelPrimDraw*>(w->DrawObject())->Prim(); },
     [](PhWidget* w, RenderParam* r) { static_cast<PhLabelPrim*>(w)->SetRenderParam(r); }},
    {"PhLabelPrimDiv", true, [] { return new PhLabelPrimDiv(nullptr, nullptr); },
     [](PhWidget* w) -> PhPlanePrim* { return static_cast<PhLabelPrimDivDraw*>(w->DrawObject())->Prim(); },
     [](PhWidget* w, RenderParam* r) { static_cast<PhLabelPrimDiv*>(w)->SetRenderParam(r); }},
};

using LabelPrimTest = DrawListFixture;

TEST_F(LabelPrimTest, EveryParameterGoesToThePrimitive) {
    for (const LabelKind& kind : kLabelKinds) {
        SCOPED_TRACE(kind.name);
        PhWidget* label = kind.make();
        PhPlanePrim* prim = kind.prim(label);
        EXPECT_STREQ(label->GetTypeName(), kind.name);
        // Neither type counts as the other, so code that asks for an image cell never gets a frame
        // by way of inheritance.
        EXPECT_TRUE(label->IsKindOf(kind.frame ? PhLabelPrimDiv::StaticTypeName() : PhLabelPrim::StaticTypeName()));
        EXPECT_FALSE(label->IsKindOf(kind.frame ? PhLabelPrim::StaticTypeName() : PhLabelPrimDiv::StaticTypeName()));
        // Masking with kFocusable has to leave the state bit alone: the widget takes part in
        // states but lacks the other bits needed for focus.
        EXPECT_EQ(label->m_categories & PhCategory::kFocusable, PhCategory::kState);
        EXPECT_EQ(label->DrawObject()->Owner(), label);
        // By default the primitive points at the render parameters of its own draw object. The
        // next test redirects exactly this pointer.
        EXPECT_EQ(prim->m_param, label->DrawObject()->Params());

        int32_t i = -1;
        // The edge mode exists for frames alone. A cell answers -1 to both calls, and the failed
        // read leaves i at the -1 it started with.
        EXPECT_EQ(label->SetParamInt(PrimParam::kEdgeMode, 1), kind.frame ? 0 : -1);
        EXPECT_EQ(label->GetParamInt(PrimParam::kEdgeMode, &i), kind.frame ? 0 : -1);
        EXPECT_EQ(i, kind.frame ? 1 : -1);
        EXPECT_EQ(label->SetParamInt(PrimParam::kRotation, 2), 0);
        EXPECT_EQ(label->GetParamInt(PrimParam::kRotation, &i), 0);
        EXPECT_EQ(i, 2);
        EXPECT_EQ(label->SetParamInt(25, 3), -1);  // no plane mode here
        EXPECT_EQ(label->SetParamByte(PrimParam::kVisible, 0), 0);
        EXPECT_EQ(prim->m_visible, 0);
        float f = 0.0f;
        EXPECT_EQ(label->SetParamFloat(PrimParam::kOpacity, 0.5f), 0);
        EXPECT_EQ(label->GetParamFloat(PrimParam::kOpacity, &f), 0);
        EXPECT_EQ(f, 0.5f);
        // The window packs the offset in its first two components and the scale in the last two,
        // so reading the scale gives 0.5 and 0.25.
        const Vector4 uv{0.25f, 0.5f, 0.5f, 0.25f};
        Vector4 read{};
        EXPECT_EQ(label->SetParamVector(PrimParam::kUvWindow, &uv), 0);
        EXPECT_EQ(label->GetParamVector(PrimParam::kUvScale, &read), 0);
        EXPECT_EQ(read.x, 0.5f);
        EXPECT_EQ(read.y, 0.25f);
        const Vector4 size{33, 11, 1, 1};
        EXPECT_EQ(label->SetSize(&size), 0);
        EXPECT_EQ(prim->m_size.x, 33.0f);
        EXPECT_EQ(prim->m_size.y, 11.0f);
        // Element 0 reaches the draw object's render parameters; others answer -1.
        EXPECT_EQ(label->SetElementParamInt(0, RenderParamId::kBlendMode, 7), 0);
        EXPECT_EQ(label->SetElementParamInt(1, RenderParamId::kBlendMode, 2), -1);
        EXPECT_EQ(label->GetElementParamInt(0, RenderParamId::kBlendMode, &i), 0);
        EXPECT_EQ(i, 7);
        String16 text;
        // These widgets have no text, so a read fails instead of giving an empty string.
        EXPECT_EQ(label->GetString(&text, 0), -1);
        delete label;
    }
}

// After SetRenderParam the primitive's parameters below 13 are those given; the draw object's own
// stay as they were, and null returns to them. Frames drawn either way blend accordingly.
TEST_F(LabelPrimTest, GivenRenderParametersAreWhatThePrimitiveUsesAndDrawsWith) {
    SurfaceRef texture(new Surface(12, 12, 3, 0, false, 1, nullptr, 0));
    for (const LabelKind& kind : kLabelKinds) {
        SCOPED_TRACE(kind.name);
        // Lives outside the widget, which keeps just a pointer to it. It therefore has to exist
        // until the widget is deleted at the end of the turn.
        RenderParam given;
        PhWidget* label = kind.make();
        const Vector4 size{48, 24, 1, 1};
        label->SetSize(&size);
        // Needed for the draws below, since without a texture nothing is recorded.
        label->SetTexture(texture, 0);
        kind.setRenderParam(label, &given);
        EXPECT_EQ(kind.prim(label)->m_param, &given);
        // The blend mode set through the widget must land in the given parameters. The draw
        // object's own value, checked next, stays at 1.
        EXPECT_EQ(label->SetParamInt(RenderParamId::kBlendMode, RenderBlend::kAdd), 0);
        int32_t i = 0;
        EXPECT_EQ(given.GetParamInt(RenderParamId::kBlendMode, &i), 0);
        EXPECT_EQ(i, RenderBlend::kAdd);
        EXPECT_EQ(label->DrawObject()->Params()->GetParamInt(RenderParamId::kBlendMode, &i), 0);
        EXPECT_EQ(i, 1);
        label->Draw();
        // Null is not stored as a pointer; it puts the primitive back on the draw object's own
        // parameters, so the second draw has something to read.
        kind.setRenderParam(label, nullptr);
        label->Draw();

        const std::vector<GeTrace::Draw> draws = TakeDraws();
        EXPECT_EQ(GeTrace::RejectedCount(), 0u);
        // A frame comes out as three draws and a cell as one. Two Draw calls make six or two,
        // where the front belongs to the given parameters and the back to the own ones.
        const size_t perDraw = kind.frame ? 3 : 1;
        ASSERT_EQ(draws.size(), 2 * perDraw);
        EXPECT_EQ(draws.front().Register(kLabelCmdBlend), kLabelBlendAdditive);
        EXPECT_EQ(draws.back().Register(kLabelCmdBlend), kLabelBlendOwn);

        // A replaced draw object is not the label's: nothing is redirected.
        label->SetDrawObject(new PhDrawObject(label));
        kind.setRenderParam(label, &given);
        // The plain draw object accepts the value itself, hence 0. The given parameters keep kAdd,
        // which shows that SetRenderParam changed nothing after the replacement.
        EXPECT_EQ(label->SetParamInt(RenderParamId::kBlendMode, 9), 0);
        EXPECT_EQ(given.GetParamInt(RenderParamId::kBlendMode, &i), 0);
        EXPECT_EQ(i, RenderBlend::kAdd);
        delete label;
    }
}

TEST_F(LabelPrimTest, TextureIsReleasedWhenReplacedAndWhenTheWidgetGoes) {
    // Both surfaces serve all turns of the loop, so each turn must end with their counts back at 1
    // or the next one starts wrong.
    SurfaceRef first(new Surface(8, 8, 3, 0, false, 1, nullptr, 0));
    SurfaceRef second(new Surface(8, 8, 3, 0, false, 1, nullptr, 0));
    for (const LabelKind& kind : kLabelKinds) {
        SCOPED_TRACE(kind.name);
        PhWidget* label = kind.make();
        PhPlanePrim* prim = kind.prim(label);
        // Without texture nothing is drawn, and the texture read is empty but done.
        EXPECT_EQ(label->DrawObject()->Draw(), 0);
        EXPECT_TRUE(TakeDraws().empty());
        // Starts out holding a texture, so that reading the empty widget has to release it. The
        // count of second falls from 2 to 1.
        SurfaceRef out(second);
        EXPECT_EQ(label->GetTexture(&out, 0), 0);
        EXPECT_FALSE(out);
        EXPECT_EQ(second->m_refCount, 1);

        // Cleared so that the comparison sees just the change raised by SetTexture: size values
        // depending on the texture must be worked out again.
        prim->m_change = 0;
        EXPECT_EQ(label->SetTexture(first, 4), 0);
        EXPECT_EQ(prim->m_change, PrimChange::kSizeFromTexture);
        // One reference is the test's, one the widget's. Reading the texture out adds a third,
        // which ends when out is set to null.
        EXPECT_EQ(first->m_refCount, 2);
        EXPECT_EQ(label->GetTexture(&out, 0), 0);
        EXPECT_EQ(out.Get(), first.Get());
        EXPECT_EQ(first->m_refCount, 3);
        out = nullptr;
        // Replacing swaps the references: first drops to the test's own one, second rises to 2.
        EXPECT_EQ(label->SetTexture(second, 0), 0);
        EXPECT_EQ(first->m_refCount, 1);
        EXPECT_EQ(second->m_refCount, 2);
        // Deleting the widget has to give back the reference held by its primitive.
        delete label;
        EXPECT_EQ(second->m_refCount, 1);
    }
}

}  // namespace labelprimtest
