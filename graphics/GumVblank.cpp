// Vertical-blank handlers of the display surfaces, on sub-interrupt slots of interrupt 30.
#include "graphics/Gum.h"
#include "huxhost/kernel/Interrupt.h"

extern "C" int qorHuxSetVblankHandler(int slot, HuxVblankHandler handler, void* argument) {
    using namespace InterruptService;
    if (!handler) return ReleaseSubIntrHandler(kVblankInterrupt, slot);
    int result = RegisterSubIntrHandler(kVblankInterrupt, slot, handler, argument);
    if (result < 0) return result;
    return EnableSubIntr(kVblankInterrupt, slot);
}
