// The test plug-in's checks: one source file per family of the exported interface, each
// holding one PLUGIN_FAMILY block. A block registers itself when the module loads; the start
// entry runs every block and reports each family's result to the host.
//
//   PLUGIN_FAMILY(Sha1) {
//       uint8_t digest[20];
//       EXPECT_TRUE(qorSha1Digest("abc", 3, digest) == 0);
//   }
#pragma once
#include <cstddef>

#include "PluginReport.h"

class PluginCheck {
public:
    using Body = void (*)(PluginCheck& check);

    // Registers the family; runs at module load (static initialisation).
    PluginCheck(const char* family, Body body);

    void Expect(bool ok, const char* expression, const char* file, int line);
    // The host's input of that name, or null.
    const PluginInput* Input(const char* name) const;

    // Runs every registered family into the report; the number of failed families.
    static int RunAll(const PluginArgument& argument);

private:
    const char* m_family;
    Body m_body;
    PluginCheck* m_next;
    PluginFamilyResult* m_result = nullptr;
    const PluginArgument* m_argument = nullptr;
};

#define PLUGIN_FAMILY(name)                                      \
    static void name##Family(PluginCheck& check);                \
    static PluginCheck s_##name##Check(#name, name##Family);     \
    static void name##Family([[maybe_unused]] PluginCheck& check)

#define EXPECT_TRUE(expression) check.Expect(static_cast<bool>(expression), #expression, __FILE__, __LINE__)

// True when the member (an exported operation a plug-in cannot call on an object it cannot
// make) resolves: its address, kept through a volatile copy, makes the module refer to it.
template <class Member>
bool PluginResolved(Member member) {
    Member volatile copy = member;
    return copy != nullptr;
}
