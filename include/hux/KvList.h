// The menu bar column's draw object: the column header of five textured planes (elements 25 and
// 28-31) and a title text (element 26), moved when the column gains or loses the bar's focus.
// The items of the column are widgets of their own with their own draw objects.
#pragma once
#include <cstdint>

#include "hux/DrawObject.h"
#include "hux/Prim.h"

class AnimValue;
class PhHandler;
class PhKvListDraw;
class PhTextPrim;
class PhWidget;

namespace KvListElement {
constexpr int kIcon = 25;
constexpr int kTitle = 26;
constexpr int kSide = 28;
constexpr int kSideShadow = 29;
constexpr int kIconFrame = 30;
constexpr int kIconBack = 31;
}  // namespace KvListElement

// Animated properties of the column draw object.
namespace KvListAnim {
constexpr uint32_t kFocusRun = 0x1000009;  // shared by focus in and focus out
constexpr uint32_t kFocusIn = 0x100000a;
constexpr uint32_t kFocusOut = 0x100000b;
constexpr uint32_t kSideOpacity = 0x100000c;
constexpr uint32_t kSidePosition = 0x100000d;
constexpr uint32_t kTitleTint = 0x100000e;
constexpr uint32_t kFade = 0x100000f;
constexpr uint32_t kFocusedTint = 0x1000010;
constexpr uint32_t kUnfocusedTint = 0x1000011;
}  // namespace KvListAnim

// From and to values of every running column animation.
struct KvListTransitions {
    struct Pair {
        Vector4 from, to;
    };
    PhKvListDraw* self;
    Pair size[3];     // planes 25, 30, 31
    Pair position[2]; // planes 25, 30 (31 follows 30)
    Pair colour[3];   // planes 25, 30, 31
    Pair title;       // title colours 38 and 39
    Pair sideOpacity, sidePosition, titleTint, iconOpacity, titleOpacity, focusedTint, unfocusedTint;
};

class PhKvListDraw : public PhDrawObject {
public:
    explicit PhKvListDraw(PhWidget* owner);
    ~PhKvListDraw() override;

    int DoSetElementParamByte(int element, int id, uint8_t value) override;
    int DoSetElementParamInt(int element, int id, int32_t value) override;
    int DoSetElementParamFloat(int element, int id, float value) override;
    int DoSetElementParamVector(int element, int id, const Vector4* value) override;
    int SetParamInt(int id, int32_t value) override;
    // Ids 74-79: focused and unfocused tint, focused and unfocused icon position, title tint and
    // title colour.
    int SetParamVector(int id, const Vector4* value) override;
    int SetElementParamByte(int element, int id, uint8_t value) override;
    int SetElementParamInt(int element, int id, int32_t value) override;
    int SetElementParamFloat(int element, int id, float value) override;
    int SetElementParamVector(int element, int id, const Vector4* value) override;
    int SetTexture(const SurfaceRef& texture, int element) override;
    int GetTexture(SurfaceRef* out, int element) override;
    int SetString(const String16& text, int element) override;
    // Focus transitions have fixed targets; the other ids move toward target. Both times 0 apply
    // the end values at once. -1 for ids outside 0x100000a-0x1000011.
    int AnimateParam(uint32_t id, uint32_t easing, const Vector4* target, float durationMs,
                     float delayMs) override;
    int Draw() override;
    // Records the from and to values of an id; -1 for ids without transitions.
    virtual int PrepareTransition(uint32_t id, const Vector4* target);

    PhPlanePrim* Plane(int element);
    PhTextPrim* Title() const { return m_title; }
    int Focused() const { return m_focused; }
    const Vector4& FocusedTint() const { return m_focusedTint; }
    const Vector4& UnfocusedTint() const { return m_unfocusedTint; }
    const Vector4& TitleTint() const { return m_titleTint; }

private:
    using FrameFn = int (*)(PhHandler*, AnimValue*, uint32_t, void*);

    static int FocusFrame(PhHandler*, AnimValue*, uint32_t, void*);
    static int SideOpacityFrame(PhHandler*, AnimValue*, uint32_t, void*);
    static int SidePositionFrame(PhHandler*, AnimValue*, uint32_t, void*);
    static int TitleTintFrame(PhHandler*, AnimValue*, uint32_t, void*);
    static int FadeFrame(PhHandler*, AnimValue*, uint32_t, void*);
    static int TintFrame(PhHandler*, AnimValue*, uint32_t, void*);

    PhPlanePrim m_icon;
    PhTextPrim* m_title = nullptr;
    PhPlanePrim m_side;
    PhPlanePrim m_iconFrame;
    PhPlanePrim m_iconBack;
    PhPlanePrim m_sideShadow;
    KvListTransitions m_transitions{};
    uint8_t m_focused = 0;
    Vector4 m_focusedTint{1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 m_unfocusedTint{1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 m_focusedIconPos{0.0f, -115.0f, 1.0f, 1.0f};
    Vector4 m_unfocusedIconPos{0.0f, -115.0f, 1.0f, 1.0f};
    Vector4 m_titleTint{1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 m_titleColour{1.0f, 1.0f, 1.0f, 1.0f};
};
