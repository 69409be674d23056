// Loading and unloading plug-ins: which callback runs when and on which thread, parameters copied
// at once, input held until each request completes, unloads racing a load, and the framework
// destroyed while requests are still queued.
#include <chrono>
#include <filesystem>
#include <thread>

#include "PluginFixture.h"
#include "huxhost/kernel/HostControl.h"
#include "hux/PadInput.h"
#include "modules/Probe.h"

namespace pluginmgr {
namespace {

uint32_t s_buttons = 0;
uint32_t s_buttonsAtLoad = 0;
uint32_t s_buttonsAtUnload = 0;
Plugin* s_loaded = nullptr;

uint32_t ReadButtons() { return s_buttons; }

void Loaded(Plugin* plugin) {
    Log().Add("loaded");
    s_loaded = plugin;
    s_buttonsAtLoad = qorHuxPadGetButtons();
}

void Unloaded(const char* name) {
    Log().Add(std::string("unloaded:") + name);
    s_buttonsAtUnload = qorHuxPadGetButtons();
}
void Destroyed(uintptr_t data) { Log().Add("destroyed:" + std::to_string(data)); }

void Create(Plugin* plugin) { Log().Add(plugin->m_initialised == 0 ? "create" : "create-late"); }
void Start(Plugin*) { Log().Add("start"); }
void Stop(Plugin*) { Log().Add("stop"); }
void Exit(Plugin*) { Log().Add("exit"); }

PluginLoadParam* NewParam(const char* name, uintptr_t hookData) {
    auto* param = new PluginLoadParam;
    param->name.Assign(name);
    param->create = Create;
    param->start = Start;
    param->stop = Stop;
    param->exit = Exit;
    param->destroyHook = Destroyed;
    param->destroyHookData = hookData;
    return param;
}

// Loads a parameter block and frees it as soon as the request returns.
void LoadAndFree(PluginLoadParam* param, PluginLoadCallback callback = Loaded) {
    qorHuxLoadPlugin(param, callback);
    delete param;
}

const Call kMain(const char* what) { return {what, On::kMain}; }
const Call kOther(const char* what) { return {what, On::kOther}; }

TEST_F(PluginTest, ModuleEntriesRunInOrderOnTheirThreadsWithInputHeldUntilEachCompletion) {
    const auto folder = std::filesystem::path(HostControl::DeviceFolder("flash0:")) / "tzo" / "module";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(PROBE_MODULE, folder / "probe.zmo", std::filesystem::copy_options::overwrite_existing);
    ProbeRecord record{Create, Start, Stop, Exit};

    qorHuxPadSetReadHook(ReadButtons);
    s_buttons = 1;
    Frame();
    s_buttons = 2;
    PluginLoadParam* param = NewParam("probe", 9);
    param->create = param->start = param->stop = param->exit = nullptr;  // the module's replace them
    param->modulePath.Assign("flash0:/tzo/module/probe.zmo");
    param->interfaceVersion = 1;
    param->moduleOption = 1;
    param->params.Insert(String8("probe"), Variant(reinterpret_cast<intptr_t>(&record)));
    param->params.Insert(String8("ratio"), Variant(1.5f));
    LoadAndFree(param);

    ASSERT_TRUE(Pump([] { return Log().Has("loaded"); }));
    EXPECT_EQ(s_buttonsAtLoad, 1u) << "the pad was read while the load ran";
    Frame();
    EXPECT_EQ(qorHuxPadGetButtons(), 2u);
    Plugin* plugin = s_loaded;
    EXPECT_EQ(qorHuxFindPlugin("probe"), plugin);
    EXPECT_EQ(plugin->m_initialised, 1);
    EXPECT_NE(plugin->m_module, nullptr);
    EXPECT_EQ(plugin->GetParam("ratio").GetFloat(), 1.5f);
    const Variant absent = plugin->GetParam("absent");
    EXPECT_TRUE(absent.type == Variant::kInt && absent.GetInt() == 0 && absent.text.Length() == 0);

    s_buttons = 3;
    qorHuxUnloadPlugin(plugin, Unloaded);
    EXPECT_EQ(qorHuxFindPlugin("probe"), nullptr) << "detached at the request";
    ASSERT_TRUE(Pump([] { return Log().Has("destroyed:9"); }));
    EXPECT_EQ(s_buttonsAtUnload, 2u) << "the pad was read while the unload ran";
    EXPECT_EQ(qorHuxPadGetButtons(), 3u);
    qorHuxPadSetReadHook(nullptr);

    const std::vector<Call> expected = {kOther("create"), kMain("start"), kMain("loaded"), kMain("stop"),
                                        kOther("exit"), kMain("unloaded:probe"), kMain("destroyed:9")};
    EXPECT_EQ(Log().Calls(), expected);
}

// Unloads by name while the load job still runs: the first finds the plug-in once it is listed,
// the second finds nothing and calls nothing.
void CreateThenUnloadTwice(Plugin* plugin) {
    Create(plugin);
    qorHuxUnloadPluginByName("early", Unloaded);
    qorHuxUnloadPluginByName("early", Unloaded);
}

TEST_F(PluginTest, UnloadByNameDuringTheLoadJobFindsThePluginOnce) {
    PluginLoadParam* param = NewParam("early", 1);
    param->create = CreateThenUnloadTwice;
    LoadAndFree(param);
    ASSERT_TRUE(Pump([] { return Log().Has("destroyed:1"); }));
    for (int frame = 0; frame < 20; ++frame) Frame();  // the second request's job
    const std::vector<Call> expected = {kOther("create"), kMain("start"), kMain("loaded"), kMain("stop"),
                                        kOther("exit"), kMain("unloaded:early"), kMain("destroyed:1")};
    EXPECT_EQ(Log().Calls(), expected);
    EXPECT_EQ(qorHuxFindPlugin("early"), nullptr);
}

// Unloads issued (twice) from the start callback or the load callback: the plug-in is detached
// once and destroyed once, after the load callback has had it.
void StartThenUnloadTwice(Plugin* plugin) {
    Start(plugin);
    qorHuxUnloadPlugin(plugin, Unloaded);
    qorHuxUnloadPlugin(plugin, Unloaded);
}

void LoadedThenUnloadTwice(Plugin* plugin) {
    Loaded(plugin);
    qorHuxUnloadPluginByName("twice", Unloaded);
    qorHuxUnloadPlugin(plugin, Unloaded);
}

TEST_F(PluginTest, UnloadFromStartOrLoadCallbackDestroysOnce) {
    struct Case {
        bool fromStart;
        std::vector<Call> expected;
    };
    const Case cases[] = {
        {true,
         {kOther("create"), kMain("start"), kMain("stop"), kMain("loaded"), kOther("exit"), kMain("unloaded:twice"),
          kMain("destroyed:2")}},
        {false,
         {kOther("create"), kMain("start"), kMain("loaded"), kMain("stop"), kOther("exit"), kMain("unloaded:twice"),
          kMain("destroyed:2")}},
    };
    for (const Case& c : cases) {
        Log().Reset();
        PluginLoadParam* param = NewParam("twice", 2);
        if (c.fromStart) param->start = StartThenUnloadTwice;
        LoadAndFree(param, c.fromStart ? Loaded : LoadedThenUnloadTwice);
        ASSERT_TRUE(Pump([] { return Log().Has("destroyed:2"); }));
        for (int frame = 0; frame < 20; ++frame) Frame();
        EXPECT_EQ(Log().Calls(), c.expected) << (c.fromStart ? "from start" : "from the load callback");
    }
}

void SlowCreate(Plugin* plugin) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Create(plugin);
}

TEST_F(PluginTest, FrameworkDestroyedWithALoadQueuedAndAnUnloadWaitingForTheMainThread) {
    LoadAndFree(NewParam("listed", 1));
    ASSERT_TRUE(Pump([] { return Log().Has("loaded"); }));
    PluginLoadParam* param = NewParam("late", 2);
    param->create = SlowCreate;
    LoadAndFree(param);
    // Not listed yet: the unload job must detach it through the main thread's sync call, which
    // only the framework's destructor is left to run.
    qorHuxUnloadPluginByName("late", Unloaded);
    m_driver->Destroy();
    EXPECT_EQ(qorHuxGetFramework(), nullptr);
    for (const char* what : {"destroyed:1", "destroyed:2", "unloaded:late"}) EXPECT_TRUE(Log().Has(what)) << what;
    int exits = 0;
    for (const Call& call : Log().Calls()) exits += call.what == "exit";
    EXPECT_EQ(exits, 2);
}

}  // namespace
}  // namespace pluginmgr
