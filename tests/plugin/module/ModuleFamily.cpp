// Modules as a plug-in reaches them, with no framework object: a load the loader refuses still
// leaves a shared record that holds interfaces and answers its path's digest.
#include <cstring>

#include "PluginCheck.h"
#include "hux/Framework.h"
#include "hux/Module.h"
#include "hux/Sha1.h"

namespace {
int s_loads = 0;
// Fails every load. The answer is -2 when the record arrives with the size this module knows, -3
// otherwise, and s_loads counts how often the loader was really asked.
int RefusingLoader(const char*, int, const ModuleLoadRecord* record) {
    ++s_loads;
    return record != nullptr && record->size == sizeof(ModuleLoadRecord) ? -2 : -3;
}
// Serves only as an address to store and find again; its value is not read.
const int kTable = 7;
}  // namespace

PLUGIN_FAMILY(Modules) {
    // Kept so that the last check can put it back; the loader is shared with whatever runs later.
    const QorHuxModuleLoader previous = qorHuxSetModuleLoader(RefusingLoader);
    EXPECT_TRUE(previous != nullptr);
    const char* path = "flash0:/module/family-nothing.zmo";
    QorHuxModuleHandle first = nullptr, second = nullptr;
    EXPECT_TRUE(qorHuxLoadModule(&first, path, 0, 0, 0, nullptr) < 0);
    // The refused load still left a record for this path. A second load joins it and answers 0
    // without asking the loader, so s_loads stays at 1 and both handles are equal.
    EXPECT_TRUE(qorHuxLoadModule(&second, path, 0, 0, 0, nullptr) == 0);
    EXPECT_TRUE(first != nullptr && first == second && s_loads == 1);

    EXPECT_TRUE(qorHuxGetModuleInterface(&first, 1) == nullptr);
    EXPECT_TRUE(qorHuxSetModuleInterface(&first, 1, &kTable) == 0);
    // Set through first and found through second, because both handles name the same record.
    EXPECT_TRUE(qorHuxGetModuleInterface(&second, 1) == &kTable);

    uint8_t digest[20], expected[20];
    EXPECT_TRUE(qorHuxGetModulePathDigest(&first, digest) == 0);
    // The digest covers the path's characters without the closing zero.
    qorSha1Digest(path, static_cast<uint32_t>(std::strlen(path)), expected);
    EXPECT_TRUE(std::memcmp(digest, expected, sizeof digest) == 0);

    // Two loads succeeded in giving a handle, so two unloads are needed.
    EXPECT_TRUE(qorHuxUnloadModule(&first) == 0 && qorHuxUnloadModule(&second) == 0);
    EXPECT_TRUE(qorHuxSetModuleLoader(previous) == RefusingLoader);
}

PLUGIN_FAMILY(Framework) {
    EXPECT_TRUE(qorHuxGetFramework() == nullptr);
    FrameworkInitParam param;
    EXPECT_TRUE(param.jobQueueCount == 1 && param.poolSize == 0x400000 && param.vramBase == 0x4000000);
    EXPECT_TRUE(param.fontSlot0.data == nullptr && param.systemParam.jobBasePriority == 66);
    // Both calls work without a framework object, and the release pairs with the hold so that none
    // is left standing.
    Framework::HoldOutputChange();
    Framework::ReleaseOutputChange();
}
