#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hux/Module.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/ModuleService.h"
#include "support/ShellDriver.h"

namespace {

// What the loader was asked, in order.
struct LoaderCall {
    std::string path;
    ModuleLoadRecord record;
};
std::vector<LoaderCall> s_loaderCalls;
int s_failWith = 0;  // a negative id the loader answers instead of loading

int RecordingLoader(const char* path, int flags, const ModuleLoadRecord* record) {
    s_loaderCalls.push_back({path, *record});
    if (s_failWith < 0) return s_failWith;
    return ModuleService::LoadModule(path, flags, reinterpret_cast<const ModuleService::LoadOption*>(record));
}

class ModuleLoader : public testing::Test {
protected:
    void SetUp() override {
        s_loaderCalls.clear();
        s_failWith = 0;
        m_previous = qorHuxSetModuleLoader(RecordingLoader);
        HostControl::SetDebugPrint(HostControl::kDebugPrintKeep);
    }
    void TearDown() override {
        HostControl::SetDebugPrint(HostControl::kDebugPrintOff);
        qorHuxSetModuleLoader(m_previous);
    }

    // Installs the counting module under flash0:/module/<name>; the device path.
    static std::string Install(const std::string& name) {
        const std::filesystem::path folder = std::filesystem::path(HostControl::DeviceFolder("flash0:")) / "module";
        std::filesystem::create_directories(folder);
        m_hostPath = std::filesystem::canonical(folder).string() + "/" + name;
        std::filesystem::copy_file(COUNTING_MODULE, m_hostPath, std::filesystem::copy_options::overwrite_existing);
        return "flash0:/module/" + name;
    }
    // The module's own symbol while the module is loaded; null once it is unloaded.
    template <class F>
    static F Symbol(const char* name) {
        void* handle = ::dlopen(m_hostPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr) return nullptr;
        auto symbol = reinterpret_cast<F>(::dlsym(handle, name));
        ::dlclose(handle);
        return symbol;
    }
    static bool Loaded() { return Symbol<int (*)()>("counting_starts") != nullptr; }
    static int Starts() { return Symbol<int (*)()>("counting_starts")(); }
    static int Stops() { return Symbol<int (*)()>("counting_stops")(); }
    static bool Printed(const std::string& message) {
        for (const std::string& line : HostControl::TakeDebugPrint())
            if (line == message) return true;
        return false;
    }

    ShellDriver m_shell;  // sets the partitions and priorities the loader hands on
    QorHuxModuleLoader m_previous = nullptr;
    static inline std::string m_hostPath;
};

}  // namespace

TEST_F(ModuleLoader, ASharedLoadStartsOnceAndTheLastUnloadStopsIt) {
    const std::string path = Install("counting.so");
    QorHuxModuleHandle first = nullptr, second = nullptr;
    ASSERT_EQ(qorHuxLoadModule(&first, path.c_str(), 0, ModuleOption::kStartWithHandle, 0, nullptr), 0);
    ASSERT_EQ(qorHuxLoadModule(&second, path.c_str(), 0, ModuleOption::kStartWithHandle, 0, nullptr), 0);
    EXPECT_EQ(first, second);
    ASSERT_EQ(s_loaderCalls.size(), 1u);
    const ModuleLoadRecord& record = s_loaderCalls[0].record;
    EXPECT_EQ(record.size, 20u);
    EXPECT_EQ(record.textPartition, 0);  // the module partition of the shell's parameters
    EXPECT_EQ(record.dataPartition, 0);
    EXPECT_EQ(record.position, 0);
    EXPECT_EQ(record.access, 1);
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(Starts(), 1);

    // Version 1 holds the table registered last; version 2 was never registered.
    const auto secondTable = Symbol<const void* (*)()>("counting_second_table")();
    EXPECT_EQ(qorHuxGetModuleInterface(&second, 1), secondTable);
    HostControl::TakeDebugPrint();
    EXPECT_EQ(qorHuxGetModuleInterface(&first, 2), nullptr);
    EXPECT_TRUE(Printed("Error: interface version 2 not found.\n"));

    uint8_t digest[20], expected[20];
    ASSERT_EQ(qorHuxGetModulePathDigest(&first, digest), 0);
    SHA1(reinterpret_cast<const unsigned char*>(path.data()), path.size(), expected);
    EXPECT_EQ(std::memcmp(digest, expected, sizeof digest), 0);

    EXPECT_EQ(qorHuxUnloadModule(&first), 0);
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(Stops(), 0);
    EXPECT_EQ(qorHuxUnloadModule(&second), 0);
    EXPECT_FALSE(Loaded());
}

TEST_F(ModuleLoader, AFailedStopKeepsTheModuleLoaded) {
    // The module stays loaded for the rest of the process: a later run of this test (repeats)
    // installs a file of its own, as one cannot replace a library that is mapped.
    static int run = 0;
    const std::string path = Install("counting-kept-" + std::to_string(run++) + ".so");
    QorHuxModuleHandle handle = nullptr;
    ASSERT_EQ(qorHuxLoadModule(&handle, path.c_str(), 0, 0, 0, nullptr), 0);
    Symbol<void (*)(int)>("counting_answer_stop")(1);
    HostControl::TakeDebugPrint();
    EXPECT_EQ(qorHuxUnloadModule(&handle), 0);
    EXPECT_TRUE(Printed("stop " + path + " failed 0x1\n"));
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(Stops(), 1);
}

TEST_F(ModuleLoader, TheStartGetsTheCallersArgumentAndItsAnswerIsReturned) {
    const std::string path = Install("counting-argument.so");
    QorHuxModuleHandle handle = nullptr;
    int answer = 5;
    EXPECT_EQ(qorHuxLoadModule(&handle, path.c_str(), 0, 0, sizeof answer, &answer), 5);
    EXPECT_EQ(qorHuxUnloadModule(&handle), 0);
    EXPECT_FALSE(Loaded());
}

// The option word's bits reach the load record; a failed load leaves a record that later loads
// share and whose last unload calls no module service.
TEST_F(ModuleLoader, OptionBitsShapeTheLoadRecordAndAFailedLoadIsShared) {
    s_failWith = -0x7ffffffe;
    const struct {
        uint32_t option;
        int32_t partition;
        uint8_t position;
    } cases[] = {{0, 0, 0}, {ModuleOption::kPositionBit, 0, 1}, {ModuleOption::kAlternatePartition, 5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        s_loaderCalls.clear();
        HostControl::TakeDebugPrint();
        const std::string path = "flash0:/module/missing-" + std::to_string(c.option) + ".so";
        QorHuxModuleHandle first = nullptr, second = nullptr;
        EXPECT_LT(qorHuxLoadModule(&first, path.c_str(), 0, c.option, 0, nullptr), 0);
        EXPECT_TRUE(Printed("load " + path + " failed 0x80000002\n"));
        EXPECT_EQ(qorHuxLoadModule(&second, path.c_str(), 0, c.option, 0, nullptr), 0);
        EXPECT_EQ(first, second);
        ASSERT_EQ(s_loaderCalls.size(), 1u);
        EXPECT_EQ(s_loaderCalls[0].record.textPartition, c.partition);
        EXPECT_EQ(s_loaderCalls[0].record.dataPartition, c.partition);
        EXPECT_EQ(s_loaderCalls[0].record.position, c.position);
        EXPECT_EQ(qorHuxUnloadModule(&first), 0);
        EXPECT_EQ(qorHuxUnloadModule(&second), 0);
        EXPECT_TRUE(HostControl::TakeDebugPrint().empty());  // no stop, no unload
    }
}

TEST_F(ModuleLoader, NoCellNoLoad) {
    EXPECT_LT(qorHuxLoadModule(nullptr, "flash0:/module/any.so", 0, 0, 0, nullptr), 0);
    EXPECT_TRUE(s_loaderCalls.empty());
}


// A sharer gets its handle while the first start may still be registering tables (the race shows
// under ThreadSanitizer).
TEST_F(ModuleLoader, InterfacesMayBeLookedUpWhileTheyAreRegistered) {
    s_failWith = -1;
    QorHuxModuleHandle starter = nullptr, sharer = nullptr;
    qorHuxLoadModule(&starter, "flash0:/module/shared.so", 0, 0, 0, nullptr);
    ASSERT_EQ(qorHuxLoadModule(&sharer, "flash0:/module/shared.so", 0, 0, 0, nullptr), 0);
    HostControl::SetDebugPrint(HostControl::kDebugPrintOff);  // lookups before registration miss
    static const int kTables[2] = {};
    constexpr int kVersions = 500;
    std::thread registering([&] {
        for (int version = 0; version < kVersions; ++version)
            qorHuxSetModuleInterface(&starter, version, &kTables[version % 2]);
    });
    for (int i = 0; i < kVersions; ++i) qorHuxGetModuleInterface(&sharer, i);
    registering.join();
    for (int version = 0; version < kVersions; ++version)
        ASSERT_EQ(qorHuxGetModuleInterface(&sharer, version), &kTables[version % 2]) << version;
    qorHuxUnloadModule(&starter);
    qorHuxUnloadModule(&sharer);
}
