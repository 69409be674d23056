// Loads the built viewer under the framework as the shell does, with the fake engine and fake
// sibling plug-ins of the kit, and the host's stand-ins reset.
#pragma once
#include <gtest/gtest.h>
#include <time.h>


#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hux/Plugin.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/shell/Http.h"
#include "huxhost/shell/NetApctl.h"
#include "huxhost/shell/PowerLock.h"
#include "huxhost/shell/QuillViewEngine.h"
#include "huxhost/kernel/Registry.h"
#include "huxhost/shell/Tzo.h"
#include "huxhost/shell/TzoBridge.h"
#include "huxhost/shell/TzoCommonGui.h"
#include "huxhost/shell/TzoCommonUtil.h"
#include "huxhost/shell/UtilityPrivate.h"
#include "quillview/QuillViewInterface.h"
#include "support/QuillViewKit.h"
#include "support/ShellDriver.h"
#include "support/TestEnv.h"
#include "tools/shell/Shell.h"

class ViewerFixture : public ::testing::Test {
protected:
    // Also called again inside a test, to run a table of cases each on a fresh framework.
    void SetUp() override {
        m_shell.reset();
        m_viewer = nullptr;
        m_kit.SetAnswer(nullptr);
        m_kit.Take();
        TzoControl::Reset();
        TzoCommonGuiControl::Reset();
        TzoCommonUtilControl::Reset();
        PowerLockControl::Reset();
        NetApctlControl::Reset();
        HttpControl::Reset();
        TzoBridgeControl::Reset();
        UtilityPrivateControl::Reset();
        UtilityPrivateControl::SetEngineModulePath(FAKE_ENGINE_MODULE);
        m_shell = std::make_unique<ShellDriver>();
        ASSERT_TRUE(ShellDriver::Install(QUILLVIEW_PLUGIN_DIR, "quillview_plugin"));
        const std::filesystem::path kd = std::filesystem::path(HostControl::DeviceFolder("flash0:")) / "kd";
        std::filesystem::create_directories(kd);
        std::filesystem::copy_file(HTTP_STORAGE_MODULE, kd / "http_storage.zmo",
                                   std::filesystem::copy_options::overwrite_existing);
        SetIntKey("/CONFIG/SYSTEM/LOCK", "browser_start", 0);
    }

    void TearDown() override {
        m_shell.reset();
        UtilityPrivateControl::SetEngineModulePath("");
    }

    static void SetIntKey(const char* category, const char* name, int32_t value) {
        ASSERT_EQ(HostControl::SetRegistryKey(category, name, QOR_REG_TYPE_INT, &value, sizeof value), 0);
    }

    // Installs the kit's fake plug-in under `name`.
    static void InstallFake(const std::string& name) {
        const std::string folder = TestEnv::MakeTempFolder("fake-" + name);
        for (const char* suffix : {".zmo", ".rco"})
            std::filesystem::copy_file(std::string(FAKE_PLUGIN_DIR) + "/quillview_fake_plugin" + suffix,
                                       folder + "/" + name + suffix);
        ASSERT_TRUE(ShellDriver::Install(folder, name));
    }

    Plugin* LoadFake(const std::string& name) {
        InstallFake(name);
        return m_shell->Load(name);
    }

    struct Param {
        const char* name;
        intptr_t value;
    };

    // Loads the viewer for `caller` with integer parameters and an optional initial address.
    Plugin* LoadViewer(const char* caller, std::vector<Param> params = {}, const char* initialUrl = nullptr) {
        Shell::Plugins::Load("quillview_plugin", [&](PluginLoadParam& param) {
            param.callerName.Assign(caller);
            param.flags = 12;
            for (const Param& p : params) param.params.Insert(String8(p.name), Variant(p.value));
            if (initialUrl != nullptr) param.params.Insert(String8("initial_url"), Variant(initialUrl));
        });
        FramesUntil([] { return Shell::Plugins::Loaded("quillview_plugin") != nullptr; });
        m_viewer = Shell::Plugins::Loaded("quillview_plugin");
        return m_viewer;
    }

    const QuillViewPluginInterface* Interface() const {
        return m_viewer != nullptr ? static_cast<const QuillViewPluginInterface*>(m_viewer->GetInterface(1)) : nullptr;
    }

    // Frames until done, at most `limit` frames and 30 seconds of this process's processor time:
    // loads run on job threads and in the page process, which a busy machine starves as it
    // starves the frames, so that a wall clock would end a wait that is only slow. Five minutes
    // of wall clock end a wait whose frames take no processor time.
    bool FramesUntil(const std::function<bool()>& done, int limit = 1 << 30) {
        auto processor = [] {
            timespec now{};
            ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
            return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
        };
        const auto deadline = processor() + std::chrono::seconds(30);
        const auto wallDeadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        for (int frame = 0; frame < limit && !done() && processor() < deadline &&
                            std::chrono::steady_clock::now() < wallDeadline;
             ++frame)
            m_shell->Frame();
        return done();
    }

    // The engine's start block, as handed to the fake engine's start.
    bool EngineStarted() const {
        for (const QuillViewKit::Call& call : m_kit.Calls())
            if (call.who == "engine" && call.entry == KitEngine::kStart) return true;
        return false;
    }

    std::vector<QuillViewKit::Call> EngineCalls(int entry) const {
        std::vector<QuillViewKit::Call> found;
        for (const QuillViewKit::Call& call : m_kit.Calls())
            if (call.who == "engine" && call.entry == entry) found.push_back(call);
        return found;
    }

    QuillViewKit m_kit;
    std::unique_ptr<ShellDriver> m_shell;
    Plugin* m_viewer = nullptr;
};
