#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/ModuleService.h"
#include "plugin/module/PluginReport.h"
#include "support/LzrcEncoder.h"
#include "support/TestEnv.h"
#include "support/ZuptAssembler.h"

namespace fs = std::filesystem;
using namespace ModuleService;

namespace {

// A small page script: total counted up to 10 in a loop, and twice(n), which the module calls.
std::vector<uint8_t> ScriptImage() {
    ZuptAssembler z;
    z.DeclareGlobal("total");
    z.DeclareGlobal("twice");
    auto loop = z.NewLabel();
    auto done = z.NewLabel();
    auto twice = z.NewLabel();
    z.PUSH_GLOBAL("total").PUSH_INT(0).ASSIGN().POP();
    z.PUSH_GLOBAL("twice").NEW_FUNCTION(twice, 1, 2).ASSIGN().POP();
    z.Bind(loop).PUSH_GLOBAL("total").PUSH_INT(10).LT().JUMP_IF_FALSE(done);
    z.PUSH_GLOBAL("total").PUSH_GLOBAL("total").PUSH_INT(1).ADD().ASSIGN().POP();
    z.JUMP(loop);
    z.Bind(done).END();
    z.Bind(twice).PUSH_LOCAL(1).PUSH_INT(2).MUL().RETURN();
    return z.Build();
}

}  // namespace

// The host process links neither copy of the framework: the module brings libhux.so with it,
// as a plug-in does, and reports on every family of the exported interface.
TEST(PluginModule, EveryFamilyWorksFromAModuleLinkingTheSharedLibraryAlone) {
    ASSERT_EQ(::dlsym(RTLD_DEFAULT, "qorHuxMalloc"), nullptr);
    TestEnv::DataRoot();
    fs::path folder = fs::path(HostControl::DeviceFolder("flash0:")) / "module";
    fs::create_directories(folder);
    fs::copy_file(PLUGIN_TEST_MODULE, folder / "plugin_test.so", fs::copy_options::overwrite_existing);

    std::vector<uint8_t> script = ScriptImage();
    const std::string text = "a plug-in decodes what the host coded, a plug-in decodes it again";
    const std::span<const uint8_t> plain(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    std::vector<uint8_t> lzrc = lzrc::Compress(plain);
    PluginInput inputs[] = {{"script", script.data(), script.size()},
                            {"lzrc", lzrc.data(), lzrc.size()},
                            {"lzrc-plain", plain.data(), plain.size()}};
    auto kept = std::make_unique<PluginReport>();  // on the heap: too large for a frame
    PluginReport& report = *kept;
    PluginArgument argument{&report, inputs, static_cast<int32_t>(std::size(inputs))};

    int id = LoadModule("flash0:/module/plugin_test.so", 0, nullptr);
    ASSERT_GE(id, 0);
    int status = -1;
    ASSERT_EQ(StartModule(id, sizeof argument, &argument, &status, nullptr), 0);
    EXPECT_EQ(status, 0);

    ASSERT_GT(report.familyCount, 0);
    for (int i = 0; i < report.familyCount; ++i) {
        const PluginFamilyResult& family = report.families[i];
        SCOPED_TRACE(family.family);
        EXPECT_GT(family.checks, 0);
        EXPECT_EQ(family.failures, 0) << family.firstFailure;
    }
    ASSERT_EQ(StopModule(id, 0, nullptr, &status, nullptr), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(UnloadModule(id), 0);
}
