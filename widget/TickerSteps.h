// The steps that the label and text tickers share: the overflow check and the scroll pass of a
// text primitive on its owner, under the two animation ids each ticker uses.
#pragma once
#include <cstdint>

#include "hux/Handler.h"

class PhTextPrim;
class PhWidget;

namespace TickerSteps {

struct Ids {
    uint32_t check;
    uint32_t pass;
};

// Starts the looping overflow check with the draw object as user word.
void StartCheck(PhWidget* owner, const Ids& ids, PhAnimCallback check, void* draw);
// One check of a ready text; true when it fits (the check is then stopped).
bool Check(PhWidget* owner, PhTextPrim* text, const Ids& ids, PhAnimCallback step, void* draw);
// One frame of a pass; at its end the offset snaps back, the owner fades in and the next pass
// is due.
void Step(PhWidget* owner, PhTextPrim* text, AnimValue* value, const Ids& ids, PhAnimCallback step,
          void* draw);
// Stops both timers, even while the owner's animations are suspended.
void StopTimers(PhWidget* owner, const Ids& ids);

}  // namespace TickerSteps
