// Formatted output, single-precision math and the debug print.
#include "PluginCheck.h"
#include "hux/DebugPrint.h"
#include "hux/Format.h"
#include "hux/Libc.h"
#include "hux/Math.h"

PLUGIN_FAMILY(Formatting) {
    char text[8];
    // The full length comes back also when the text is cut.
    EXPECT_TRUE(qorHuxSnprintf(text, sizeof text, "%d-%s", 42, "abcdef") == 9);
    EXPECT_TRUE(qorHuxStrcmp(text, "42-abcd") == 0);
    char wide8[32];
    EXPECT_TRUE(qorHuxSprintf(wide8, "%x|%5d|%c", 255, -7, 'q') == 10);
    EXPECT_TRUE(qorHuxStrcmp(wide8, "ff|   -7|q") == 0);
    char16_t wide[8];
    EXPECT_TRUE(qorHuxSwprintf(wide, 4, u"%d", 12345) == 5 && qorHuxWcscmp(wide, u"123") == 0);
    qorHuxPrintf("discarded %d\n", 1);
}

PLUGIN_FAMILY(Math) {
    EXPECT_TRUE(qorHuxSqrtf(16.0f) == 4.0f && qorHuxFabsf(-2.5f) == 2.5f);
    EXPECT_TRUE(qorHuxFloorf(2.75f) == 2.0f && qorHuxCeilf(2.25f) == 3.0f);
    EXPECT_TRUE(qorHuxSinf(0.0f) == 0.0f && qorHuxCosf(0.0f) == 1.0f);
    EXPECT_TRUE(qorHuxPowf(2.0f, 10.0f) == 1024.0f);
}
