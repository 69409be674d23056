// The text primitive: plug-ins get it from the widgets that own it and may scroll it; the
// scroll setter must link against the library alone.
#include "PluginCheck.h"
#include "hux/TextPrim.h"

PLUGIN_FAMILY(TextPrim) {
    int (PhTextPrim::*setWidth)(float) = &PhTextPrim::SetWidth;
    EXPECT_TRUE(setWidth != nullptr);
}
