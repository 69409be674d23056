// The font library and the input-method session, as far as a plug-in reaches them alone.
#include "PluginCheck.h"
#include "hux/Font.h"
#include "hux/Ime.h"

PLUGIN_FAMILY(Text) {
    int32_t error = 0;
    EXPECT_TRUE(qorHuxFontCreateLibrary(nullptr, &error) == nullptr && error != 0);
    EXPECT_TRUE(qorHuxFontClose(nullptr) != 0);
    EXPECT_TRUE(qorHuxImeCreate(nullptr) == nullptr);
}
