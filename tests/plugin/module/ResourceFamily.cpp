// The resource container reader.
#include "PluginCheck.h"
#include "hux/ResourceContainer.h"

// Checks that the reader refuses a missing file and a buffer that holds no container, and that
// both failures leave the caller's container pointer null.
PLUGIN_FAMILY(Resources) {
    ResourceContainer* container = nullptr;
    uint32_t loaded = 0;
    EXPECT_TRUE(ResourceContainer::Open("flash0:/module/missing.rco", 0, 0, 1, &container, &loaded) ==
                ResourceResult::kOpenFailed);
    EXPECT_TRUE(container == nullptr);
    const char junk[200] = "not a container";
    EXPECT_TRUE(ResourceContainer::OpenImage(junk, 1, &container) < 0 && container == nullptr);
}
