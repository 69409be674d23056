/*
 * Runs the module loader against real files placed in the host folder that stands for "flash0:".
 * One test takes a single module through load, start, stop and unload, checks that a call out of
 * turn is refused, then tries paths and options that must not load. The other shows that the kind
 * of directory entry matters, with a FIFO and a link beside the real module.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/ModuleService.h"
#include "module/TestModule.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;
using namespace ModuleService;

TEST(Modules, LoadStartStopUnload) {
    TestEnv::DataRoot();
    fs::path folder = fs::path(HostControl::DeviceFolder("flash0:")) / "module";
    fs::create_directories(folder);
    fs::copy_file(HOST_TEST_MODULE, folder / "test_module.so", fs::copy_options::overwrite_existing);
    std::ofstream(folder / "not_a_module.so") << "text";

    LoadOption load{sizeof(LoadOption), 0, 0, 0, 0, 1, {0, 0}};
    int id = LoadModule("flash0:/module/test_module.so", 0, &load);
    ASSERT_GE(id, 0);

    TestModuleRecord record;
    TestModuleArgument argument{&record, 1234};
    StartOption start{sizeof(StartOption), 0, 4096, 66, 0};
    int status = 0;
    // An id that no load gave out is kNotFound, while a known id in the wrong state is kBadState.
    EXPECT_EQ(UnloadModule(id + 1000), HostError::kNotFound);
    EXPECT_EQ(StopModule(id, 0, nullptr, &status, &start), HostError::kBadState);  // not started
    ASSERT_EQ(StartModule(id, sizeof argument, &argument, &status, &start), 0);
    EXPECT_EQ(status, 7);
    EXPECT_EQ(record.startValue, 1234);
    EXPECT_EQ(record.startSize, sizeof argument);
    EXPECT_EQ(StartModule(id, sizeof argument, &argument, &status, &start), HostError::kBadState);
    EXPECT_EQ(UnloadModule(id), HostError::kBadState);  // stop first

    ASSERT_EQ(StopModule(id, 0, nullptr, &status, &start), 0);
    EXPECT_EQ(status, 9);
    EXPECT_EQ(record.stopCalls, 1);
    EXPECT_EQ(UnloadModule(id), 0);
    EXPECT_EQ(UnloadModule(id), HostError::kNotFound);

    EXPECT_EQ(LoadModule("flash0:/module/missing.so", 0, nullptr), HostError::kNotFound);
    EXPECT_EQ(LoadModule("flash0:/module/not_a_module.so", 0, nullptr), HostError::kBadArgument);
    // Leaving the device's folder through ".." is kAccessDenied, unlike the plain missing file
    // above, which is kNotFound.
    EXPECT_EQ(LoadModule("flash0:/module/../../flash1/x.so", 0, nullptr), HostError::kAccessDenied);
    EXPECT_EQ(LoadModule(HOST_TEST_MODULE, 0, nullptr), HostError::kAccessDenied);  // a host path
    LoadOption bad = load;
    bad.size = 16;
    EXPECT_EQ(LoadModule("flash0:/module/test_module.so", 0, &bad), HostError::kBadArgument);
}

// A FIFO at a module's name does not hold the load up, and a link at the name is not loaded,
// even one to a module in the same folder: only the file itself.
TEST(Modules, OnlyARegularFileAtTheNameLoadsAndAFifoDoesNotBlock) {
    TestEnv::DataRoot();
    const fs::path folder = fs::path(HostControl::DeviceFolder("flash0:")) / "module-odd";
    // mkfifo and create_symlink fail on a name that exists, so leftovers of an earlier run must go
    // first.
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(HOST_TEST_MODULE, folder / "real.so");
    ASSERT_EQ(::mkfifo((folder / "fifo.so").c_str(), 0600), 0);
    fs::create_symlink(folder / "real.so", folder / "link.so");
    auto loaded = std::async(std::launch::async, [] { return LoadModule("flash0:/module-odd/fifo.so", 0, nullptr); });
    if (loaded.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Opening a FIFO to read waits for a writer, so this open frees a stuck load and lets
        // get() return. O_NONBLOCK makes it fail instead of hanging when nobody reads.
        const int writer = ::open((folder / "fifo.so").c_str(), O_WRONLY | O_NONBLOCK);
        ADD_FAILURE() << "the module load blocked on a FIFO";
        ::close(writer);
    }
    EXPECT_LT(loaded.get(), 0);
    EXPECT_LT(LoadModule("flash0:/module-odd/link.so", 0, nullptr), 0);
    // The real file loads from the same folder, so the refusals above come from the kind of entry.
    const int id = LoadModule("flash0:/module-odd/real.so", 0, nullptr);
    ASSERT_GE(id, 0);
    EXPECT_EQ(UnloadModule(id), 0);
    fs::remove_all(folder);
}
