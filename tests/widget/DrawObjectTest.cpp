// The base draw object: routing of parameter ids and elements to its render parameters, the
// refusals of textures and strings, readiness, and the intercept points derived draw objects
// use; reached through a widget's forwarders as the page builder reaches it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hux/Plane.h"
#include "hux/Widget.h"
#include "huxhost/kernel/Heaparea.h"
#include "tests/widget/WidgetProbe.h"

namespace drawtest {

// Records what reaches the routing slots, so a test sees which path a call took.
class RoutingDraw : public PhDrawObject {
public:
    // Inner slot, reached from the base SetParamInt and directly by calls for element 0. It logs
    // and then lets the base do the work, so results stay those of a plain draw object.
    int DoSetParamInt(int id, int32_t value) override {
        m_seen.push_back("do-int " + std::to_string(id));
        return PhDrawObject::DoSetParamInt(id, value);
    }
    // Outer slot, which a widget's SetParamInt calls first. An id answered here never reaches
    // DoSetParamInt, so its log has no "do-int" entry.
    int SetParamInt(int id, int32_t value) override {
        m_seen.push_back("int " + std::to_string(id));
        if (id == 25) return 0;  // taken before the routing
        return PhDrawObject::SetParamInt(id, value);
    }
    int DoSetParamByte(int id, uint8_t value) override {
        // std::to_string takes the byte as an integer, so 0xFE is logged as 254 and not as a
        // character.
        m_seen.push_back("do-byte " + std::to_string(id) + "=" + std::to_string(value));
        return PhDrawObject::DoSetParamByte(id, value);
    }
    // Kept in call order, because the test compares the whole list.
    std::vector<std::string> m_seen;
};

// A draw object whose members want more than the heap's usual alignment.
class alignas(64) DrawObjectWideDraw : public PhDrawObject {
public:
    // Sixteen floats are 64 bytes, one full unit of the class's alignment, so the object is also
    // larger than its base.
    float m_block[16] = {};
};

// Works for any address inside a block, not just its start, which lets the caller check the last
// byte too. If the heap cannot be queried the answer is false and the test fails.
bool DrawObjectInMainHeap(const void* block) {
    void* base = nullptr;
    uint32_t size = 0;
    if (qorHuxHeapareaGetMainArea(&base, &size) < 0) return false;
    const auto start = reinterpret_cast<uintptr_t>(base);
    const auto address = reinterpret_cast<uintptr_t>(block);
    // The first comparison keeps the subtraction from wrapping below zero; comparing the offset
    // with the size avoids computing start + size, which could overflow.
    return address >= start && address - start < size;
}


TEST(DrawObjectTest, IntegerIdsRouteToTheRenderParameters) {
    // The stored value can be narrower than the one passed: id 1 keeps four bits (0x1F reads back
    // 0xF), id 7 eight (0x1AB gives 0xAB) and id 9 sixteen (0x12345 gives 0x2345). Ids 0, 4 and 11
    // are accepted, while 12, 16 and 26 are refused for setting and getting alike.
    struct Case {
        int id;
        int32_t value;
        int result;
        int32_t readBack;  // -1: nothing stored (reads 0 or -1 as the result says)
    } cases[] = {
        {1, 0x1F, 0, 0xF},  {6, 2, 0, 2},      {7, 0x1AB, 0, 0xAB}, {8, 0x33, 0, 0x33},
        {9, 0x12345, 0, 0x2345}, {0, 5, 0, -1}, {4, 5, 0, -1},    {11, 5, 0, -1},
        {12, 5, -1, -1},    {16, 5, -1, -1},   {26, 5, -1, -1},
    };
    for (const Case& c : cases) {
        // A new widget for each row, so no value stored by an earlier id can be read back by
        // mistake.
        Probe widget(nullptr);
        EXPECT_EQ(widget.SetParamInt(c.id, c.value), c.result) << c.id;
        int32_t out = 77;
        const int got = widget.GetParamInt(c.id, &out);
        EXPECT_EQ(got, c.result) << c.id;
        // Rows marked -1 check only the result; what the getter leaves in out is not compared.
        if (c.readBack >= 0) {
            EXPECT_EQ(out, c.readBack) << c.id;
        }
    }
}

TEST(DrawObjectTest, BaseHasNoByteFloatOrVectorParameters) {
    Probe widget(nullptr);
    Vector4 v = {1, 2, 3, 4};
    uint8_t b = 0;
    float f = 0;
    // Ids 1 and 6 work as integers in the test above, so it is the type of the call that is
    // refused here, not the id.
    for (int id : {1, 6, 13, 20, 23}) {
        EXPECT_EQ(widget.SetParamByte(id, 1), -1) << id;
        EXPECT_EQ(widget.SetParamFloat(id, 0.5f), -1) << id;
        EXPECT_EQ(widget.SetParamVector(id, &v), -1) << id;
        EXPECT_EQ(widget.GetParamByte(id, &b), -1) << id;
        EXPECT_EQ(widget.GetParamFloat(id, &f), -1) << id;
        EXPECT_EQ(widget.GetParamVector(id, &v), -1) << id;
    }
    // A missing vector is no crash.
    EXPECT_EQ(widget.SetParamVector(16, nullptr), -1);
    EXPECT_EQ(widget.GetParamVector(16, nullptr), -1);
}

TEST(DrawObjectTest, ElementZeroIsTheObjectItselfOthersAreRefused) {
    Probe widget(nullptr);
    int32_t out = 0;
    // The refused call must also leave the object itself alone, which the read of id 6 that
    // follows confirms.
    EXPECT_EQ(widget.SetElementParamInt(1, 6, 2), -1);
    EXPECT_EQ(widget.GetParamInt(6, &out), 0);
    EXPECT_EQ(out, 1);  // the default blend word, unchanged
    EXPECT_EQ(widget.SetElementParamInt(0, 6, 2), 0);
    EXPECT_EQ(widget.GetElementParamInt(0, 6, &out), 0);
    EXPECT_EQ(out, 2);
    EXPECT_EQ(widget.GetElementParamInt(1, 6, &out), -1);
    EXPECT_EQ(widget.GetElementParamInt(-1, 6, &out), -1);
    Vector4 v = {0, 0, 0, 0};
    uint8_t b = 0;
    float f = 0;
    // Element 0 is refused too, because the base object has no parameters of these types for it to
    // route to.
    for (int element : {0, 1, 0x10003}) {
        EXPECT_EQ(widget.SetElementParamByte(element, 1, 1), -1);
        EXPECT_EQ(widget.SetElementParamFloat(element, 1, 1.0f), -1);
        EXPECT_EQ(widget.SetElementParamVector(element, 1, &v), -1);
        EXPECT_EQ(widget.GetElementParamByte(element, 1, &b), -1);
        EXPECT_EQ(widget.GetElementParamFloat(element, 1, &f), -1);
        EXPECT_EQ(widget.GetElementParamVector(element, 1, &v), -1);
    }
}

TEST(DrawObjectTest, DefaultsOwnerReadinessAndRefusedTexturesAndStrings) {
    // Created without a widget, so the defaults are read before any owner or setter could change
    // them.
    PhDrawObject* loose = new PhDrawObject;
    EXPECT_EQ(loose->Owner(), nullptr);
    const RenderParam* params = loose->Params();
    EXPECT_EQ(params->m_mode, 0u);
    EXPECT_EQ(params->m_blend, 1u);
    EXPECT_EQ(params->m_filter, 0x01110140u);
    EXPECT_EQ(params->m_fifth, 0u);
    EXPECT_EQ(loose->ReservedSlot(), 0);
    EXPECT_EQ(loose->AnimateParam(PhAnimId::kFirstDrawObjectId, 0, nullptr, 100.0f, 0.0f), 0);
    EXPECT_EQ(loose->OnResize(nullptr), 0);
    EXPECT_EQ(loose->Draw(), 0);

    Probe widget(nullptr);
    // From here the widget owns the object, so the test must not delete it, and loose stays valid
    // only as long as the widget keeps it.
    widget.SetDrawObject(loose);  // the widget deletes it
    EXPECT_EQ(loose->SetOwner(&widget), 0);
    EXPECT_EQ(loose->Owner(), &widget);
    EXPECT_EQ(widget.DrawObject()->IsReady(), 1);

    ListenerBoard board;
    // Listening starts before the refused calls, so a widget hidden by one of them would show up
    // in the board.
    board.Log(&widget, PhCallbackId::kHidden, "hidden");
    SurfaceRef texture;
    String16 text;
    EXPECT_EQ(widget.SetTexture(texture, 0), -1);
    EXPECT_EQ(widget.GetTexture(&texture, 0), -1);
    EXPECT_EQ(widget.SetString(String16(u"x"), 0), -1);
    EXPECT_EQ(widget.GetString(&text, 0), -1);
    EXPECT_TRUE(board.Seen().empty());  // always ready: a plain widget is never hidden
}

TEST(DrawObjectTest, WidgetCallsReachThePublicSlotsAndElementsTheRouting) {
    // The widget deletes it, but only at the end of the test, so its log can still be read after
    // the calls.
    RoutingDraw* draw = new RoutingDraw;
    Probe widget(nullptr);
    widget.SetDrawObject(draw);
    EXPECT_EQ(widget.SetParamInt(25, 1), 0);
    EXPECT_EQ(widget.SetParamInt(6, 3), 0);
    EXPECT_EQ(widget.SetElementParamInt(0, 6, 4), 0);
    EXPECT_EQ(widget.SetElementParamInt(2, 6, 5), -1);
    EXPECT_EQ(widget.SetElementParamByte(0, 13, 0xFE), -1);
    // Id 25 stops at the outer slot, and id 6 passes through both. Element 0 goes straight to the
    // inner slot, so its entry has no "int 6" before it. Element 2 is refused before any slot and
    // leaves no entry. The byte call is logged although its result is -1: reaching the routing
    // does not mean the id is accepted.
    const std::vector<std::string> want = {"int 25", "int 6", "do-int 6", "do-int 6", "do-byte 13=254"};
    EXPECT_EQ(draw->m_seen, want);
}

// The engine reads vertices from draw objects: every one, whichever class made it, is taken from
// the framework's main heap by plain new.
TEST(DrawObjectTest, PlainNewTakesEveryDrawObjectFromTheMainHeap) {
    struct Case {
        const char* name;
        // The size of the concrete class, taken here because sizeof through the base pointer would
        // give only the base's.
        size_t size;
        // Each lambda names the concrete class in its new expression, so that class's size and
        // alignment apply. The derived ones spell out the return type, since without it they would
        // return their own pointer type and not convert to this one.
        PhDrawObject* (*make)();
        size_t alignment;
    } cases[] = {
        {"base", sizeof(PhDrawObject), [] { return new PhDrawObject; }, 16},
        {"plane", sizeof(PhPlaneDraw), []() -> PhDrawObject* { return new PhPlaneDraw; }, 16},
        {"frame", sizeof(PhFramePlaneDraw), []() -> PhDrawObject* { return new PhFramePlaneDraw; }, 16},
        {"over-aligned", sizeof(DrawObjectWideDraw), []() -> PhDrawObject* { return new DrawObjectWideDraw; },
         64},
    };
    for (const Case& c : cases) {
        PhDrawObject* draw = c.make();
        ASSERT_NE(draw, nullptr) << c.name;
        EXPECT_TRUE(DrawObjectInMainHeap(draw)) << c.name;
        // Checks the object's last byte, so a block that starts in the heap but runs past its end
        // fails as well.
        EXPECT_TRUE(DrawObjectInMainHeap(reinterpret_cast<const char*>(draw) + c.size - 1)) << c.name;
        // The over-aligned class must land on a multiple of 64; the others need 16.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(draw) % c.alignment, 0u) << c.name;
        delete draw;
    }
}

TEST(DrawObjectTest, WithoutADrawObjectForwardersAnswerTheirDefaults) {
    Probe widget(nullptr);
    // Removes the draw object, so each forwarder below has to answer by itself.
    widget.SetDrawObject(nullptr);
    ListenerBoard board;
    board.Log(&widget, PhCallbackId::kShown, "shown");
    board.Log(&widget, PhCallbackId::kHidden, "hidden");
    Vector4 v = {1, 2, 3, 4};
    uint8_t b = 0;
    int32_t i = 0;
    float f = 0;
    SurfaceRef texture;
    String16 text;
    // Every setter, and the getters for parameters, answer 0 here, even for calls that a base draw
    // object refuses with -1, such as SetParamByte(1, 1). A result of 0 therefore does not prove
    // that a value was stored or read.
    const int results[] = {
        widget.SetParamByte(1, 1),           widget.SetParamInt(6, 2),
        widget.SetParamFloat(20, 1),         widget.SetParamVector(16, &v),
        widget.SetElementParamByte(1, 1, 1), widget.SetElementParamInt(1, 6, 2),
        widget.SetElementParamFloat(1, 1, 1), widget.SetElementParamVector(1, 1, &v),
        widget.GetParamByte(1, &b),          widget.GetParamInt(6, &i),
        widget.GetParamFloat(20, &f),        widget.GetParamVector(16, &v),
        widget.GetElementParamByte(1, 1, &b), widget.GetElementParamInt(1, 6, &i),
        widget.GetElementParamFloat(1, 1, &f), widget.GetElementParamVector(1, 1, &v),
        widget.SetTexture(texture, 0),       widget.SetString(text, 0),
    };
    for (int r : results) EXPECT_EQ(r, 0);
    // These two getters are the exception and report failure, so a caller can tell that nothing
    // was fetched.
    EXPECT_EQ(widget.GetTexture(&texture, 0), -1);
    EXPECT_EQ(widget.GetString(&text, 0), -1);
    // Neither shown nor hidden was sent: setting a texture or string without a draw object does
    // not touch the widget's visibility.
    EXPECT_TRUE(board.Seen().empty());
}

}  // namespace drawtest
