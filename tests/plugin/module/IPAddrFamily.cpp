// The address entry as a plug-in meets it: the framework's page builder makes it (its
// constructor is the framework's own), so the module checks that its exported operations
// resolve in libhux.so.
#include <cstring>

#include "PluginCheck.h"
#include "hux/IPAddr.h"

PLUGIN_FAMILY(AddressEntry) {
    EXPECT_TRUE(std::strcmp(PhIPAddr::StaticTypeName(), "PhIPAddr") == 0);
    EXPECT_TRUE(Resolved(&PhIPAddr::SetAddressString) && Resolved(&PhIPAddr::SetRange));
    EXPECT_TRUE(Resolved(&PhIPAddr::GetAddressString) &&
                Resolved(&PhIPAddr::SetShadowRenderParam));
}
