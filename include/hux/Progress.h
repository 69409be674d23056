// PhProgress, the horizontal progress bar: two bars over one track against a common maximum,
// bar 0 opaque over bar 1 at half opacity, each set at once or animated to a value. Any thread
// may request a value; the request waits, under the widget's own semaphore, for the widget's
// next update on the main thread. Everything else belongs to the main thread.
//
// PhProgressDraw, its draw object, owns the track, the track's shadow (drawn first, offset by
// (3, -3)) and the two bar frames, which it lays out from the track's size and each bar's ratio.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hux/DrawObject.h"
#include "hux/Export.h"
#include "hux/Prim.h"
#include "hux/Widget.h"

class PhProgressDraw;

class PhProgress : public PhWidget {
public:
    static constexpr int kBars = 2;

    // Without a draw object the widget makes its own PhProgressDraw.
    PhProgress(PhWidget* parent, PhProgressDraw* drawObject);
    HUX_EXPORT static const char* StaticTypeName();
    bool IsKindOf(const char* typeId) const override;
    const char* GetTypeName() const override;
    ~PhProgress() override;
    // Carries out the requests other threads made since the last frame, bar 0 first.
    int Update() override;

    // 0, or -1 for a bar other than 0 or 1, a maximum that is not positive or a negative
    // duration. Values are clamped into 0..maximum. Main thread only.
    HUX_EXPORT int SetMax(float maximum);
    HUX_EXPORT int SetValue(int bar, float value);
    // A duration of 0 takes the default 250 milliseconds.
    HUX_EXPORT int AnimateValue(int bar, float value, float durationMs);
    // Where the bar is going or stands (not where an animation shows it now); 0 for another bar.
    HUX_EXPORT float GetValue(int bar) const;
    // 1 when the bar's animation was running and is now removed.
    // (Hides PhHandler::StopAnimation: call that one through a PhHandler.)
    HUX_EXPORT int StopAnimation(int bar);
    // Any thread: only the last request per bar survives until the next update.
    HUX_EXPORT int RequestValue(int bar, float value);
    HUX_EXPORT int RequestAnimateValue(int bar, float value, float durationMs);
    // Render parameters of the shadow; the caller keeps them alive while the widget exists.
    HUX_EXPORT int SetShadowRenderParam(RenderParam* param);

    float Maximum() const { return m_max; }
    float DisplayedValue(int bar) const { return m_bars[bar & 1].displayed; }
    // Called by a PhProgressDraw of this widget that is going away.
    void ForgetDraw(const PhProgressDraw* drawObject);

private:
    enum RequestKind : int32_t { kNone = 0, kSet = 1, kAnimate = 2 };
    struct Bar {
        float displayed = 0.0f;
        float start = 0.0f;
        float end = 0.0f;
        float target = 0.0f;
    };
    struct Request {
        int32_t kind = kNone;
        float value = 0.0f;
        float durationMs = 0.0f;
    };

    PhProgress(PhWidget* parent, PhProgressDraw* drawObject, int tag);
    float Clamp(float value) const;
    int Post(int bar, RequestKind kind, float value, float durationMs);
    // The draw object while it is still this widget's own PhProgressDraw.
    PhProgressDraw* Bars() const;
    void ShowRatio(int bar);
    static int Step(PhHandler* handler, AnimValue* value, uint32_t id, void* user);

    float m_defaultDurationMs = 250.0f;
    float m_max = 100.0f;
    Bar m_bars[kBars];
    Request m_requests[kBars];
    int m_requestLock;
    PhProgressDraw* m_barDraw;
};

class PhProgressDraw : public PhDrawObject {
public:
    explicit PhProgressDraw(PhWidget* owner);
    ~PhProgressDraw() override;

    int SetParamInt(int id, int32_t value) override;
    // Element 1 the track, 2 the shadow, 3 one bar (bar number in the high 16 bits), 4 both
    // bars; the base takes element 0 and answers -1 for the rest.
    int SetElementParamByte(int element, int id, uint8_t value) override;
    int SetElementParamInt(int element, int id, int32_t value) override;
    int SetElementParamFloat(int element, int id, float value) override;
    int SetElementParamVector(int element, int id, const Vector4* value) override;
    int OnResize(const Vector4* size) override;
    int SetTexture(const SurfaceRef& texture, int element) override;
    int Draw() override;

    // Stores the bar's fill ratio and lays the bar out.
    void SetBarRatio(int bar, float ratio);
    void SetShadowRenderParam(RenderParam* param) { m_shadow.m_param = param; }

    float m_anchorOffset[3] = {0.0f, 0.0f, 0.0f};
    uint32_t m_anchor = 0;
    PhFramePrim m_track;
    PhFramePrim m_shadow;
    PhFramePrim* m_barFrames[PhProgress::kBars] = {nullptr, nullptr};
    float m_ratios[PhProgress::kBars] = {0.0f, 0.0f};

private:
    void LayoutBar(int bar);
    void UpdateAnchorOffset();
    // The frames an element names (up to two); the count, 0 for none.
    int FramesOf(int element, PhPlanePrim* frames[2]);
};
