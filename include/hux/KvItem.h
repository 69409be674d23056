// The menu bar item's draw object: every primitive of one item on screen (icon with shadow and
// glow, overlay, accent frames, badge, marker, separator line, title, subtitle and side text),
// laid out by one of twenty styles and moved by its animated properties. Layers are addressed by
// element ids 0-22, the same ids the item widget uses for textures, strings and parameters.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "hux/DrawObject.h"
#include "hux/Export.h"
#include "hux/Prim.h"
#include "hux/Widget.h"

class AnimValue;
class PhKvItemDraw;
class PhHandler;
class PhTextPrim;
class PhWidget;

namespace KvElement {
constexpr int kIcon = 0;
constexpr int kOverlay = 1;
constexpr int kMarker = 2;
constexpr int kAccent = 3;
constexpr int kTitle = 4;
constexpr int kSubtitle = 5;
constexpr int kSideText = 6;
constexpr int kGlow = 7;
constexpr int kBadge = 8;
constexpr int kBadgeShadow = 9;
constexpr int kLine = 10;
constexpr int kLineBackdrop = 11;
constexpr int kFocusPlate = 12;
constexpr int kAccent2 = 13;
constexpr int kIconShadow = 14;
constexpr int kMarkerShadow = 15;
constexpr int kAccentShadow = 16;
constexpr int kStrip = 17;        // 17, 18, 19
constexpr int kStripShadow = 20;  // 20, 21, 22
constexpr int kLast = 22;
constexpr int kAllTexts = 24;
}  // namespace KvElement

// Animated property ids of the item draw object.
namespace KvAnim {
constexpr uint32_t kFocusRun = 0x1000009;
constexpr uint32_t kFocusIn = 0x100000a;
constexpr uint32_t kFocusOut = 0x100000b;
constexpr uint32_t kMarkerFade = 0x100000c;
constexpr uint32_t kGlowRun = 0x100000d;
constexpr uint32_t kGlowPulse = 0x100000e;
constexpr uint32_t kGlowOff = 0x100000f;
constexpr uint32_t kColour5 = 0x1000010;
constexpr uint32_t kTextAlpha = 0x1000011;
constexpr uint32_t kSideTextFade = 0x1000012;
constexpr uint32_t kLineRun = 0x1000013;
constexpr uint32_t kLineExtend = 0x1000014;
constexpr uint32_t kLineRestore = 0x1000015;
constexpr uint32_t kIconZoom = 0x1000016;
constexpr uint32_t kIconMove = 0x1000017;
constexpr uint32_t kBadgeColour = 0x1000018;
constexpr uint32_t kBadgeMove = 0x1000019;
constexpr uint32_t kBadgeRun = 0x100001a;
constexpr uint32_t kBadgeFrames = 0x100001b;
constexpr uint32_t kBadgeFramesEnd = 0x100001c;
constexpr uint32_t kScrollRun = 0x100001d;  // also the ticker group timer
constexpr uint32_t kScrollTo = 0x100001e;
constexpr uint32_t kMarquee = 0x100001f;
constexpr uint32_t kColour1 = 0x1000020;  // to kColour1 + 3
constexpr uint32_t kIconScale = 0x1000025;
constexpr uint32_t kTickersOn = 0x1000026;
constexpr uint32_t kTickersOff = 0x1000027;
constexpr uint32_t kTicker = 0x1000028;  // + text index
}  // namespace KvAnim

// Where each animated property starts and ends; one per item, shared by every id.
struct KvItemAnimRecord {
    PhKvItemDraw* self;
    int32_t focusGroup;  // 0 focus in, 1 focus out
    struct FocusGroup {
        Vector4 sizeFrom[4], sizeTo[4];  // icon, overlay, icon shadow frame, glow frame
        Vector4 iconFrom, iconTo, markerFrom, markerTo, lineFrom, lineTo, plateFrom, plateTo;
        Vector4 textFrom[3][2], textTo[3][2];  // colours 38 and 39 of the three texts
    };
    struct Pair {
        Vector4 from, to;
    };
    FocusGroup focus[2];  // in, out
    float glowStart, glowHigh, glowLow;
    float glowFrom, glowTo;
    float markerFrom, markerTo, sideFrom, sideTo;
    Pair colours[5];  // parameters 53-57
    Pair badgeColour, badgePosition;
    Pair textAlpha[2];  // colour 38 of title and subtitle
    Pair linePosition, lineSize;
    Pair zoom[3];  // icon, icon shadow frame, glow frame
    Pair move[5];  // icon, overlay, strips 17-19
    float scaleFrom, scaleTo, scaleCurrent, scaleFull;
    float sheetCount, sheetPerStrip, sheetFrame, sheetDirection, sheetInterval, sheetTimer;
    struct Scroll {
        float current, target, width, box;
    } scroll[2];
    struct Marquee {
        float offset, passes, gap, width;
    } marquee[2];
};

class PhKvItemDraw : public PhDrawObject {
public:
    explicit PhKvItemDraw(PhWidget* owner);
    ~PhKvItemDraw() override;

    int DoSetElementParamByte(int element, int id, uint8_t value) override;
    int DoSetElementParamInt(int element, int id, int32_t value) override;
    int DoSetElementParamFloat(int element, int id, float value) override;
    int DoSetElementParamVector(int element, int id, const Vector4* value) override;
    int SetParamInt(int id, int32_t value) override;
    int SetParamVector(int id, const Vector4* value) override;
    int SetElementParamByte(int element, int id, uint8_t value) override;
    int SetElementParamInt(int element, int id, int32_t value) override;
    int SetElementParamFloat(int element, int id, float value) override;
    int SetElementParamVector(int element, int id, const Vector4* value) override;
    int GetElementParamVector(int element, int id, Vector4* out) override;
    int SetTexture(const SurfaceRef& texture, int element) override;
    int GetTexture(SurfaceRef* out, int element) override;
    int SetString(const String16& text, int element) override;
    int AnimateParam(uint32_t id, uint32_t easing, const Vector4* target, float durationMs,
                     float delayMs) override;
    int IsReady() override;
    int Draw() override;
    // Records the from and to values of an animated property; -1 for ids without a case.
    virtual int PrepareAnimation(uint32_t id, KvItemAnimRecord* record, const Vector4* v);

    int Reset(int stopGlow);
    int HideText(int element);
    int ApplyTitleColor();
    int SetAnchor(float x, float width);
    int SetBadgeSheet(const Vector4* sheet);
    int SetTextScroll(int element, float offset);
    int GetTextLineCount(int element);
    PhTextPrim* GetText(int index);
    int StartTicker(int index);
    int StopTicker(int index);
    int StopAllTickers();
    // Sets the alpha of colours 38 and 39; returns the old alpha.
    float SetTextAlpha(PhTextPrim* text, float alpha);
    // The item's attached child widget, tinted like the side text at every draw; null forgets it.
    void SetAttachedChild(PhWidget* child) { m_attachedChild = child; }

    // The plane or frame of an element (null for texts, missing layers and unknown ids).
    PhPlanePrim* Plane(int element);
    PhTextPrim* Text(int element) const;
    int Style() const { return m_style; }
    int Focused() const { return m_focused; }
    int LayoutMode() const { return m_layoutMode; }
    int FadeMode() const { return m_fadeMode; }
    int StripMode() const { return m_stripMode; }
    bool ZoomActive() const { return m_zoomActive != 0; }
    bool TickersEnabled() const { return m_tickerEnabled != 0; }
    bool HasTickerCell(int index) const { return index >= 0 && index < 3 && m_tickerCell[index] != nullptr; }
    float UnfocusedIconScale() const { return m_unfocusedScale; }
    const Vector4& GlowMargin() const { return m_glowMargin; }
    const Vector4& ShadowOffset() const { return m_shadowOffset; }
    const Vector4& BadgeOffset() const { return m_badgeOffset; }
    const Vector4& Colour(int i) const { return m_colours[i]; }
    const Vector4& TextColour() const { return m_textColour; }
    RenderParam* SpareParams() { return &m_spare; }
    RenderParam* ShadowParams() { return &m_shadowParams; }
    const KvItemAnimRecord& Record() const { return m_record; }

private:
    struct TickerUser {
        PhKvItemDraw* self;
        int index;
    };
    using FrameFn = int (*)(PhHandler*, AnimValue*, uint32_t, void*);

    PhPlanePrim* CreatePlane(int element, RenderParam* params);
    PhFramePrim* CreateFrame(int element, RenderParam* params);
    int ApplyStyle(int style);
    void ApplyStyleCommon(int style, int mode, int fade, float unfocusedScale, float titleWidth,
                          float subtitleWidth);
    int ApplyLayout(int low, int high);
    void PlaceMarker(float x, bool withShadow);
    void CreateSideText();
    void CreateOverlay(const Vector4& position, RenderParam* params);
    void CreateAccent();
    void CreateAccentShadow();
    // The accent frame and its shadow, created when missing, at position with that anchor.
    void PlaceAccentPair(int anchor, const Vector4& position);
    void Hide(std::initializer_list<int> elements);
    int SetStripMode(int mode);
    void RecordSizeTargets(int element, const Vector4& v);
    void SetTextWidths(float title, float subtitle);
    float FadeAlpha() const;
    int RunOrApply(uint32_t runId, uint32_t easing, FrameFn fn, void* user, float durationMs,
                   float delayMs);
    int StartTimerOn(uint32_t id, FrameFn fn, void* user, float periodMs, float delayMs, bool looping);
    void StopOwnerAnimation(uint32_t id);
    bool OwnerAnimating(uint32_t id) const;
    void DrawLayer(PhPrim* prim, const Vector4* colour);
    bool TickerParticipates(int index, bool* notLaidOut) const;
    void StartTextScroll(int index, float delayMs);

    static int FocusFrame(PhHandler*, AnimValue*, uint32_t, void*);
    static int GlowPulseFrame(PhHandler*, AnimValue*, uint32_t, void*);
    static int FloatFrame(PhHandler*, AnimValue*, uint32_t, void*);
    static int ColourFrame(PhHandler*, AnimValue*, uint32_t, void*);
    static int TextAlphaFrame(PhHandler*, AnimValue*, uint32_t, void*);
    static int LineFrame(PhHandler*, AnimValue*, uint32_t, void*);
    static int ZoomFrame(PhHandler*, AnimValue*, uint32_t, void*);
    static int MoveFrame(PhHandler*, AnimValue*, uint32_t, void*);
    static int BadgeColourFrame(PhHandler*, AnimValue*, uint32_t, void*);
    static int BadgeMoveFrame(PhHandler*, AnimValue*, uint32_t, void*);
    static int BadgeFramesFrame(PhHandler*, AnimValue*, uint32_t, void*);
    static int BadgeEndFrame(PhHandler*, AnimValue*, uint32_t, void*);
    static int ScrollFrame(PhHandler*, AnimValue*, uint32_t, void*);
    static int MarqueeFrame(PhHandler*, AnimValue*, uint32_t, void*);
    static int ScaleFrame(PhHandler*, AnimValue*, uint32_t, void*);
    static int TickerTick(PhHandler*, AnimValue*, uint32_t, void*);
    static int TickerScroll(PhHandler*, AnimValue*, uint32_t, void*);
    static int TickerFadeIn(PhHandler*, AnimValue*, uint32_t, void*);
    static int GroupTick(PhHandler*, AnimValue*, uint32_t, void*);

    PhPlanePrim m_icon;
    PhPlanePrim* m_overlay = nullptr;
    PhPlanePrim m_marker;
    PhFramePrim* m_accent = nullptr;
    PhPlanePrim m_badge;
    PhTextPrim* m_texts[3] = {};  // title, subtitle, side text
    RenderParam m_spare;
    RenderParam m_shadowParams;
    PhFramePrim m_iconShadow;
    PhPlanePrim m_markerShadow;
    PhFramePrim* m_accentShadow = nullptr;
    PhPlanePrim m_badgeShadow;
    PhPlanePrim m_lineBackdrop;
    PhFramePrim m_glow;
    PhPlanePrim m_line;
    PhPlanePrim* m_focusPlate = nullptr;
    PhFramePrim* m_accent2 = nullptr;
    PhPlanePrim* m_strips[3] = {};
    PhPlanePrim* m_stripShadows[3] = {};
    float m_anchorX = 34.0f;
    float m_anchorWidth = 305.0f;
    KvItemAnimRecord m_record{};
    uint8_t m_tickerEnabled = 0;
    int32_t* m_tickerCell[3] = {};
    TickerUser m_tickerUser[3];
    uint8_t m_zoomActive = 0;
    int32_t m_focused = 0;
    int32_t m_style = 0;
    int32_t m_edgeMode = 0;
    int32_t m_layoutMode = 0;
    int32_t m_fadeMode = 0;
    int32_t m_styleLayoutMode = 2;
    int32_t m_styleFadeMode = 1;
    int32_t m_stripMode = 0;
    float m_focusedScale = 1.0f;
    float m_unfocusedScale = 1.0f;
    Vector4 m_colours[5];
    Vector4 m_shadowOffset{3.0f, -3.0f, 0.0f, 1.0f};
    Vector4 m_badgeOffset{-28.0f, 15.0f, 0.0f, 1.0f};
    Vector4 m_iconShadowMargin{16.0f, 16.0f, 0.0f, 1.0f};
    Vector4 m_glowMargin{40.0f, 40.0f, 0.0f, 1.0f};
    Vector4 m_textColour{1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 m_plateColour[2];  // focused, unfocused
    PhWidget* m_attachedChild = nullptr;
};

extern "C" {
// Replaces the title colour every menu bar item starts from (four floats: r, g, b, a).
HUX_EXPORT void qorHuxSetKvItemTitleColor(const float* colour);
}

// One entry of a menu bar column: an icon with frames, badge, marker, line and texts drawn by
// its PhKvItemDraw, moved by a family of animation starters. It never takes the focus itself.
// Durations and delays are milliseconds.
class PhKvItem : public PhWidget {
public:
    // Without a draw object the item makes its own PhKvItemDraw; the item operations below
    // reach only that one (another draw object receives Animate's ids alone).
    HUX_EXPORT PhKvItem(PhWidget* parent, PhDrawObject* drawObject);
    HUX_EXPORT static const char* StaticTypeName();
    HUX_EXPORT bool IsKindOf(const char* typeId) const override;
    const char* GetTypeName() const override;
    ~PhKvItem() override;
    HUX_EXPORT int OnKeyEvent(PhEvent* event) override;
    // Ids up to 0x1000008 are the widget's own; later ones go to the draw object.
    HUX_EXPORT int Animate(uint32_t id, uint32_t easing, const Vector4* target, float durationMs,
                           float delayMs) override;

    // A plain child widget tinted like the side text; null when one exists already.
    HUX_EXPORT PhWidget* CreateChildPlane();
    HUX_EXPORT int Reset(uint8_t stopGlow);
    HUX_EXPORT int HideText(int element);
    HUX_EXPORT int ApplyTitleColor();
    // pair: anchor x and anchor width of the separator line.
    HUX_EXPORT int SetAnchor(const float* pair);
    HUX_EXPORT int GetTextLineCount(int element);
    // A fourth component of -1.0 in offset or size leaves that value as it is.
    HUX_EXPORT int SetBadge(const SurfaceRef& badge, const SurfaceRef& badgeShadow, const Vector4* offset,
                            const Vector4* size, int frameCount, int framesPerStrip);
    // Shows the badge and steps its sheet one cell every abs(1 / rate) frames (0: no cycling).
    HUX_EXPORT int ShowBadge(float rate);
    HUX_EXPORT int SetGauge(float level);

    HUX_EXPORT int AnimateFocusIn(float durationMs, float delayMs);
    HUX_EXPORT int AnimateFocusOut(float durationMs, float delayMs);
    HUX_EXPORT int StartGlowPulse(float durationMs);
    HUX_EXPORT int StopGlow(float durationMs);
    HUX_EXPORT int StartTickers();
    HUX_EXPORT int StopTickers();
    HUX_EXPORT int StartMarquee(const Vector4* target, float durationMs);
    HUX_EXPORT int ScrollTextTo(const Vector4* target, float durationMs, float delayMs);
    HUX_EXPORT int AnimateColor1(const Vector4* target, float durationMs, float delayMs);
    HUX_EXPORT int AnimateColor2(const Vector4* target, float durationMs, float delayMs);
    HUX_EXPORT int AnimateColor3(const Vector4* target, float durationMs, float delayMs);
    HUX_EXPORT int AnimateColor4(const Vector4* target, float durationMs, float delayMs);
    HUX_EXPORT int AnimateColor5(float value, float durationMs, float delayMs);
    HUX_EXPORT int AnimateTextAlpha(float value, float durationMs, float delayMs);
    HUX_EXPORT int FadeSideText(float value, float durationMs, float delayMs);
    HUX_EXPORT int FadeMarker(float value, float durationMs, float delayMs);
    HUX_EXPORT int MoveBadge(const Vector4* target, float durationMs, float delayMs);
    HUX_EXPORT int ZoomIcon(const Vector4* target, float durationMs, float delayMs);
    HUX_EXPORT int ShrinkIcon(uint8_t fullSize, float durationMs, float delayMs);
    HUX_EXPORT int GrowIcon(uint8_t fullSize, float durationMs, float delayMs);
    HUX_EXPORT int ExtendLine(const Vector4* target, float durationMs, float delayMs);
    HUX_EXPORT int RestoreLine(float durationMs, float delayMs);
    HUX_EXPORT int StopBadgeFrames();
    HUX_EXPORT int MoveIcon(const Vector4* target, uint8_t relative, float durationMs, float delayMs);
    HUX_EXPORT int AnimateOpen(uint8_t withOffset, float durationMs, float delayMs);
    HUX_EXPORT int AnimateClose(float durationMs, float delayMs);

    // The item's own draw object while it is still the one in use, else null.
    PhKvItemDraw* ItemDraw() const { return m_drawObject == m_itemDraw ? m_itemDraw : nullptr; }
    // The child plane while it is alive and still the item's child.
    PhWidget* ChildPlane() const;

private:
    static int OnChildDestroyed(PhHandler* handler, PhEvent* event, void* user);

    SurfaceRef m_badgeTexture;
    SurfaceRef m_badgeShadowTexture;
    SurfaceRef m_extraTexture;
    PhWidget* m_childPlane = nullptr;
    PhKvItemDraw* m_itemDraw = nullptr;
};
