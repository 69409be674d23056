// The address entry as a plug-in meets it: the framework's page builder makes it (its
// constructor is the framework's own), so the module checks that its exported operations
// resolve in libhux.so.
#include <cstring>

#include "PluginCheck.h"
#include "hux/IPAddr.h"

namespace {

template <class Member>
bool AddressEntryResolved(Member member) {
    Member volatile copy = member;
    return copy != nullptr;
}

}  // namespace

PLUGIN_FAMILY(AddressEntry) {
    EXPECT_TRUE(std::strcmp(PhIPAddr::StaticTypeName(), "PhIPAddr") == 0);
    EXPECT_TRUE(AddressEntryResolved(&PhIPAddr::SetAddressString) && AddressEntryResolved(&PhIPAddr::SetRange));
    EXPECT_TRUE(AddressEntryResolved(&PhIPAddr::GetAddressString) &&
                AddressEntryResolved(&PhIPAddr::SetShadowRenderParam));
}
