// Property animation, fades and timers. (Being built.)
#include "hux/Widget.h"

int PhWidget::Animate(uint32_t, uint32_t, const Vector4*, float, float) { return -1; }
int PhWidget::FadeIn(uint8_t, uint32_t, float) { return -1; }
int PhWidget::FadeOut(uint8_t, uint32_t, float) { return -1; }
int PhHandler::StartTimer(uint32_t, PhAnimCallback, void*, float) { return -1; }
int PhHandler::StartLoopingTimer(uint32_t, PhAnimCallback, void*, float) { return -1; }
