// The font library, the input-method session and the layout thread's priority setter, as far as a plug-in reaches them alone.
#include "PluginCheck.h"
#include "hux/Font.h"
#include "hux/Ime.h"
#include "hux/TextLayout.h"

PLUGIN_FAMILY(Text) {
    int32_t error = 0;
    EXPECT_TRUE(qorHuxFontCreateLibrary(nullptr, &error) == nullptr && error != 0);
    EXPECT_TRUE(qorHuxFontClose(nullptr) != 0);
    EXPECT_TRUE(qorHuxImeCreate(nullptr) == nullptr);
    qorHuxTextSetWorkerPriority(0, 0);  // no text system started: nothing happens
}
