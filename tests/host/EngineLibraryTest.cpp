/*
 * Tests two ways of reaching engine code. In the first, a table of functions is published under a
 * library name, and the engine calls look it up and forward to the fakes below. In the second,
 * engine modules are loaded by name, started and stopped through ModuleService and unloaded by id,
 * while UtilityPrivateControl injects failures and records the load and unload calls. That record
 * is shared state, so the second test clears it first.
 */
#include <gtest/gtest.h>

#include "huxhost/kernel/ModuleService.h"
#include "huxhost/shell/QuillViewEngine.h"
#include "huxhost/shell/UtilityPrivate.h"
#include "support/TestEnv.h"

namespace {

int s_keyCalls;
// Packs its arguments into the result so that one number shows they all arrived: (4, 1, 0x80)
// gives 400 + 10 + 1 = 411. Any nonzero repeat counts as 1.
int FakeKey(int code, int pressed, int repeat) {
    ++s_keyCalls;
    return code * 100 + pressed * 10 + (repeat ? 1 : 0);
}
int FakeAuthClose(void*) { return 7; }

// Builds an option that names its own size first and carries the partition in two fields. The
// loader refuses a size that does not match.
ModuleService::LoadOption EngineLoadOption(int partition) {
    return {sizeof(ModuleService::LoadOption), partition, partition, 0, 0, 1, {0, 0}};
}

}  // namespace

// The engine calls reach a published table and fail while it is absent, withdrawn or too small.
TEST(EngineLibraries, CallsGoThroughThePublishedTable) {
    // The counter is static, so it would carry over if the test ran again in the same process.
    s_keyCalls = 0;
    EXPECT_EQ(qorQVUIKey(2, 1, 0), kEngineLibraryAbsent);
    EXPECT_EQ(qorQVAuthClose(nullptr), kEngineLibraryAbsent);

    // Zero-initialised, so operations not set below are null and count as absent.
    QorQVUIModule ui{};
    ui.size = sizeof ui;
    ui.key = FakeKey;
    QorQVAuthModule auth{};
    auth.size = sizeof auth;
    auth.close = FakeAuthClose;
    ASSERT_EQ(ModuleService::PublishLibrary(kQorQVUILibrary, &ui), 0);
    ASSERT_EQ(ModuleService::PublishLibrary(kQorQVAuthLibrary, &auth), 0);
    EXPECT_EQ(qorQVUIKey(4, 1, 0x80), 411);
    EXPECT_EQ(qorQVUIStop(), kEngineLibraryAbsent);  // an operation the table leaves out
    EXPECT_EQ(qorQVAuthClose(nullptr), 7);
    EXPECT_EQ(qorQVAuthOpen(nullptr, nullptr), kEngineLibraryAbsent);

    // Equal in content but at another address: a withdrawal goes by the table's identity, not by
    // what it holds.
    QorQVUIModule other = ui;
    EXPECT_EQ(ModuleService::WithdrawLibrary(kQorQVUILibrary, &other), HostError::kNotFound);
    EXPECT_EQ(qorQVUIKey(4, 0, 0), 400);  // a withdrawal of another table leaves it

    // The change takes effect without publishing again, because calls read the caller's own table
    // each time. The table must therefore outlive its publication.
    ui.size = sizeof ui - 1;  // an older, shorter table
    EXPECT_EQ(qorQVUIKey(4, 0, 0), kEngineLibraryAbsent);
    ui.size = sizeof ui;
    EXPECT_EQ(ModuleService::WithdrawLibrary(kQorQVUILibrary, &ui), 0);
    EXPECT_EQ(ModuleService::WithdrawLibrary(kQorQVAuthLibrary, &auth), 0);
    EXPECT_EQ(qorQVUIKey(4, 1, 0), kEngineLibraryAbsent);
    // Only the calls that returned 411 and 400 reached the fake.
    EXPECT_EQ(s_keyCalls, 2);
    EXPECT_EQ(ModuleService::FindLibrary(kQorQVAuthLibrary), nullptr);
    EXPECT_EQ(ModuleService::PublishLibrary("", &ui), HostError::kBadArgument);
}

// Empty engine modules load by name, start and stop through the module service, and unload by id;
// refusals and requested failures are recorded like loads.
TEST(EngineLibraries, UtilityLoadsEngineModulesByName) {
    TestEnv::DataRoot();
    // Drops loaded modules, pending failures and recorded calls that would upset the counts below.
    UtilityPrivateControl::Reset();
    UtilityPrivateControl::TakeCalls();
    ModuleService::LoadOption option = EngineLoadOption(5);
    ModuleService::LoadOption shared = EngineLoadOption(2);
    ModuleService::LoadOption wrongPartition = EngineLoadOption(3);
    ModuleService::LoadOption wrongSize = option;
    wrongSize.size = 16;

    int fetch = qorUtility_privateLoadModule("libfetch", &option);
    ASSERT_GT(fetch, 0);
    int trim = qorUtility_privateLoadModule("libtrim", &shared);
    ASSERT_GT(trim, 0);
    EXPECT_EQ(qorUtility_privateLoadModule("libfetch", &option), HostError::kBadState);
    EXPECT_EQ(qorUtility_privateLoadModule("unknown", &option), HostError::kNotFound);
    EXPECT_EQ(qorUtility_privateLoadModule("libfont_qv", &wrongPartition), HostError::kBadArgument);
    EXPECT_EQ(qorUtility_privateLoadModule("libfont_qv", &wrongSize), HostError::kBadArgument);
    EXPECT_EQ(qorUtility_privateLoadModule("libfont_qv", nullptr), HostError::kBadArgument);
    // The failure waits for its own name: the load of libtrim2 in between does not use it up.
    UtilityPrivateControl::FailNextLoad("libfont_qv", -3);
    EXPECT_EQ(qorUtility_privateLoadModule("libtrim2", &option), HostError::kNotFound);  // other name
    EXPECT_EQ(qorUtility_privateLoadModule("libfont_qv", &option), -3);
    EXPECT_EQ((UtilityPrivateControl::LoadedModules()), (std::vector<std::string>{"libfetch", "libtrim"}));

    ModuleService::StartOption start{sizeof(ModuleService::StartOption), 0, 4096, 32, 0};
    int status = -1;
    ASSERT_EQ(ModuleService::StartModule(fetch, 0, nullptr, &status, &start), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(qorUtility_privateUnloadModule(fetch), HostError::kBadState);  // still started
    ASSERT_EQ(ModuleService::StopModule(fetch, 0, nullptr, &status, &start), 0);
    // Applies to one unload only. The module stays loaded after the failure, so the next attempt
    // succeeds.
    UtilityPrivateControl::FailNextUnload(-9);
    EXPECT_EQ(qorUtility_privateUnloadModule(fetch), -9);
    EXPECT_EQ(qorUtility_privateUnloadModule(fetch), 0);
    EXPECT_EQ(qorUtility_privateUnloadModule(trim), 0);
    EXPECT_EQ(qorUtility_privateUnloadModule(trim), HostError::kNotFound);
    EXPECT_TRUE(UtilityPrivateControl::LoadedModules().empty());

    std::vector<UtilityPrivateControl::Call> calls = UtilityPrivateControl::TakeCalls();
    // Nine loads, refused ones included, come at 0 to 8 and five unloads at 9 to 13. Starting,
    // stopping and arming a failure add no entry.
    ASSERT_EQ(calls.size(), 14u);
    EXPECT_TRUE(calls[0].load);
    EXPECT_EQ(calls[0].name, "libfetch");
    EXPECT_EQ(calls[0].partition, 5);
    EXPECT_EQ(calls[0].id, fetch);
    EXPECT_EQ(calls[1].partition, 2);
    EXPECT_FALSE(calls[9].load);
    EXPECT_EQ(calls[9].name, "libfetch");
    EXPECT_EQ(calls[9].result, HostError::kBadState);
    EXPECT_EQ(calls[10].result, -9);
}
