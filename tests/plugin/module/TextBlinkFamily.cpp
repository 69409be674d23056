// The exported variables of the text cursor's blink, shared with the framework.
#include "PluginCheck.h"
#include "hux/TextBlink.h"

PLUGIN_FAMILY(TextBlink) {
    EXPECT_TRUE(qorHuxTextBlinkOnFrames == 30 && qorHuxTextBlinkOffFrames == 30);
    const uint32_t kept = qorHuxTextBlinkCounter;
    qorHuxTextBlinkCounter = 7;
    EXPECT_TRUE(qorHuxTextBlinkCounter == 7);
    qorHuxTextBlinkCounter = kept;
}
