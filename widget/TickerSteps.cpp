#include "widget/TickerSteps.h"

#include <cmath>

#include "hux/Widget.h"
#include "text/PhTextPrim.h"

namespace {

constexpr float kCheckPeriodMs = 1000.0f;
constexpr float kCheckDelayMs = 800.0f;
constexpr float kMsPerPixel = 16.666666f;  // one pixel a frame
constexpr float kFirstPassDelayMs = 400.0f;
constexpr float kNextPassDelayMs = 1600.0f;
constexpr float kFadeInMs = 400.0f;
constexpr float kFadeInDelayMs = 400.0f;

}  // namespace

namespace TickerSteps {

void StartCheck(PhWidget* owner, const Ids& ids, PhAnimCallback check, void* draw) {
    owner->StartAnimation(ids.check, AnimType::kLoop, check, draw, kCheckPeriodMs, kCheckDelayMs);
}

bool Check(PhWidget* owner, PhTextPrim* text, const Ids& ids, PhAnimCallback step, void* draw) {
    Vector4 box;
    text->GetParamVector(TextParam::kSize, &box);
    const float width = text->m_publishedWidth;
    if (width <= box.x) {
        owner->StopAnimation(ids.check);
        return true;
    }
    Vector4 shadowOffset;
    text->GetParamVector(TextParam::kShadowOffset, &shadowOffset);
    if (shadowOffset.x != 0.0f) {
        shadowOffset.x = 0.0f;
        text->SetParamVector(TextParam::kShadowOffset, &shadowOffset);
    }
    int32_t clip = 0;
    text->GetParamInt(TextParam::kClip, &clip);
    if (clip != 0) {
        text->SetParamInt(TextParam::kClip, 0);
        return false;  // the next check starts the pass
    }
    owner->StartAnimation(ids.pass, AnimType::kLinear, step, draw, width * kMsPerPixel, kFirstPassDelayMs);
    owner->StopAnimation(ids.check);
    return false;
}

void Step(PhWidget* owner, PhTextPrim* text, AnimValue* value, const Ids& ids, PhAnimCallback step,
          void* draw) {
    const float width = text->m_publishedWidth;
    const float scrolled = value->m_value * width;
    if (scrolled < width) {
        text->SetWidth(std::floor(scrolled));
        return;
    }
    text->SetWidth(0.0f);
    // The next pass starts before the owner's colour setter runs: an override of it may replace
    // the draw object, whose destructor then stops the pass again.
    owner->StartAnimation(ids.pass, AnimType::kLinear, step, draw, width * kMsPerPixel, kNextPassDelayMs);
    const Vector4 colour = owner->Colour();
    const Vector4 clear{colour.x, colour.y, colour.z, 0.0f};
    owner->SetColor(&clear);
    owner->Animate(PhAnimId::kColour, AnimType::kLinear, &colour, kFadeInMs, kFadeInDelayMs);
}

void StopTimers(PhWidget* owner, const Ids& ids) {
    // A suspended stop would keep the records, and their user word is going away.
    const uint32_t suspended = owner->m_state & PhHandlerState::kAnimationsSuspended;
    owner->m_state &= ~PhHandlerState::kAnimationsSuspended;
    owner->StopAnimation(ids.check);
    owner->StopAnimation(ids.pass);
    owner->m_state |= suspended;
}

}  // namespace TickerSteps
