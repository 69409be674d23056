// Plug-ins with page scripts loaded and unloaded as the shell does: handlers that close their own
// page in the middle of what they do, an unload while script jobs are queued and one runs, and
// a load that fails to list its plug-in while a script job waits for the framework lock.
// A handler tells the test what it found by opening the page "done".
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "PluginFixture.h"
#include "framework/ResourceFormat.h"
#include "hux/Heap.h"
#include "hux/JsHeap.h"
#include "hux/Page.h"
#include "huxhost/kernel/HostControl.h"
#include "support/RcoFixtures.h"
#include "support/ZuptAssembler.h"

namespace scriptplugin {
namespace {

using pluginmgr::Log;
using pluginmgr::PluginTest;

// Script:
//   done = function () { resource.pagetable.done.open(); }
//   initClose = function () {                      // onInit of "init_close"
//     resource.pagetable.init_close.close(); this.setPos(1, 2, 3); if (!this.visible) done(); }
//   shut = function () { resource.pagetable.value_close.close(); return 7; }
//   valueClose = function () {                     // onInit of "value_close"
//     this.setPos({valueOf: shut}, 2, 3); if (!this.visible) done(); }
//   spin = function () { n = 0; while (n < 20000) n++; }
//   if (busy) timer.setInterval(spin, 0);
std::vector<uint8_t> Script(bool busy) {
    ZuptAssembler z;
    for (const char* g : {"resource", "timer", "done", "initClose", "shut", "valueClose", "spin", "n"})
        z.DeclareGlobal(g);
    auto done = z.NewLabel(), initClose = z.NewLabel(), shut = z.NewLabel(), valueClose = z.NewLabel(),
         spin = z.NewLabel();
    z.PUSH_GLOBAL("done").NEW_FUNCTION(done, 0, 1).ASSIGN().POP();
    z.PUSH_GLOBAL("initClose").NEW_FUNCTION(initClose, 0, 1).ASSIGN().POP();
    z.PUSH_GLOBAL("shut").NEW_FUNCTION(shut, 0, 1).ASSIGN().POP();
    z.PUSH_GLOBAL("valueClose").NEW_FUNCTION(valueClose, 0, 1).ASSIGN().POP();
    z.PUSH_GLOBAL("spin").NEW_FUNCTION(spin, 0, 1).ASSIGN().POP();
    if (busy) z.PUSH_GLOBAL("timer").GET_METHOD("setInterval").PUSH_GLOBAL("spin").PUSH_INT(0).CALL_METHOD(2).POP();
    z.END();
    auto page = [&](const char* name) -> ZuptAssembler& {
        return z.PUSH_GLOBAL("resource").GET_PROP("pagetable").GET_PROP(name);
    };
    // if (!this.visible) done();
    auto doneWhenGone = [&] {
        auto skip = z.NewLabel();
        z.PUSH_THIS().GET_PROP("visible").JUMP_IF_TRUE(skip);
        z.PUSH_GLOBAL("done").CALL(0).POP();
        z.Bind(skip).PUSH_UNDEFINED().RETURN();
    };
    z.Bind(done);
    page("done").GET_METHOD("open").CALL_METHOD(0).POP().PUSH_UNDEFINED().RETURN();
    z.Bind(initClose);
    page("init_close").GET_METHOD("close").CALL_METHOD(0).POP();
    z.PUSH_THIS().GET_METHOD("setPos").PUSH_INT(1).PUSH_INT(2).PUSH_INT(3).CALL_METHOD(3).POP();
    doneWhenGone();
    z.Bind(shut);
    page("value_close").GET_METHOD("close").CALL_METHOD(0).POP().PUSH_INT(7).RETURN();
    z.Bind(valueClose);
    z.PUSH_THIS().GET_METHOD("setPos").NEW_OBJECT().PUSH_GLOBAL("shut").INIT_PROP("valueOf");
    z.PUSH_INT(2).PUSH_INT(3).CALL_METHOD(3).POP();
    doneWhenGone();
    z.Bind(spin);
    z.PUSH_GLOBAL("n").PUSH_INT(0).ASSIGN().POP();
    auto loop = z.NewLabel(), out = z.NewLabel();
    z.Bind(loop).PUSH_GLOBAL("n").PUSH_INT(20000).LT().JUMP_IF_FALSE(out);
    z.PUSH_GLOBAL("n").POSTINC().POP().JUMP(loop);
    z.Bind(out).PUSH_UNDEFINED().RETURN();
    return z.Build();
}

rco::Entry PageWith(const std::string& name, rco::Description& d, const std::string& onInit) {
    rco::RecordWriter page(rco::kTypePage);
    if (!onInit.empty()) {
        EXPECT_TRUE(page.Ref("onInit", rco::ref::kEventText, d.AddEventText(onInit)));
    }
    rco::RecordWriter plane(rco::kTypePlane);
    EXPECT_TRUE(plane.Numbers("size", std::vector<double>{10, 10, 0}));
    return page.Take(name, {plane.Take(name + "_plane")});
}

rco::Bytes Container(bool busy) {
    rco::Description d;
    d.script = Script(busy);
    d.pages.push_back(PageWith("done", d, ""));
    d.pages.push_back(PageWith("init_close", d, "script:/p/initClose"));
    d.pages.push_back(PageWith("value_close", d, "script:/p/valueClose"));
    return rcofix::Write(d).file;
}

void Destroyed(uintptr_t) { Log().Add("destroyed"); }
void Exit(Plugin*) { Log().Add("exit"); }

std::atomic<Plugin*> s_created{nullptr};
void Created(Plugin* plugin) { s_created.store(plugin, std::memory_order_release); }

class ScriptPluginTest : public PluginTest {
protected:
    // The image stays until the framework (torn down first) is gone.
    PluginLoadParam Param(bool busy) {
        m_image = Container(busy);
        const rco::Bytes& image = m_image;
        PluginLoadParam param;
        param.name.Assign("scripted");
        param.resourceImage = image.data();
        param.create = Created;
        param.exit = Exit;
        param.destroyHook = Destroyed;
        return param;
    }
    bool Opened(Plugin* p, const char* page) {
        return Pump([&] { return p->GetPageSceneByName(page) != nullptr; });
    }

    rco::Bytes m_image;
};

// A handler that closes its own page, once first thing and once from inside the conversion of
// a method's argument, then uses its wrapper: the method finds no widget, visible reads
// undefined.
TEST_F(ScriptPluginTest, HandlersClosingTheirOwnPageThenUsingTheWrapper) {
    Plugin* p = LoadNow(Param(false));
    ASSERT_NE(p, nullptr);
    for (const char* name : {"init_close", "value_close"}) {
        SCOPED_TRACE(name);
        PageCloseByName(p, "done");
        PageOpenByName(p, name, 0, 0);
        ASSERT_TRUE(Opened(p, "done"));
        EXPECT_EQ(p->GetPageSceneByName(name), nullptr);
    }
    EXPECT_TRUE(UnloadNow(p));
}

// Unloading while interval calls are queued behind one that runs: the queue ends on the unload
// job, its jobs told not to run, and everything the script had is given back.
TEST_F(ScriptPluginTest, UnloadWithScriptJobsQueuedAndOneRunningLeaksNothing) {
    JsHeap::Init();  // keeps the script heap across the plug-in, to compare what is free
    uint32_t before[2] = {};
    qorHuxGetHeapInfo(qorHuxJsHeap, before);
    Plugin* p = LoadNow(Param(true));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 30; ++i) {
        Frame();  // each frame's tick posts a call of spin
        ASSERT_GT(p->QueuePageCloseAll(), 0);
    }
    EXPECT_TRUE(UnloadNow(p));
    EXPECT_TRUE(Log().Has("exit"));
    uint32_t after[2] = {};
    qorHuxGetHeapInfo(qorHuxJsHeap, after);
    EXPECT_EQ(after[0], before[0]);
    JsHeap::Term();
}

// Takes every block the second heap (where the plug-in list lives) can give.
std::vector<void*> FillSecondHeap() {
    std::vector<void*> blocks;
    for (size_t size = 1u << 24; size >= 16; size /= 2)
        while (void* block = qorHuxHeap2Malloc(size)) blocks.push_back(block);
    return blocks;
}

// The load's completion cannot list the plug-in while a script job waits for the framework lock
// the main thread holds: the plug-in is ended by a job, not joined on the main thread, and the
// input is unlocked when it is gone.
TEST_F(ScriptPluginTest, ALoadThatCannotBeListedWhileAScriptJobWaitsForTheLock) {
    s_created = nullptr;
    const PluginLoadParam param = Param(false);
    qorHuxLoadPlugin(&param, [](Plugin*) { Log().Add("loaded"); });
    // No frame may run until the heap is full: the completion would list it.
    for (int i = 0; i < 5000 && s_created.load(std::memory_order_acquire) == nullptr; ++i) qorHuxSleep(1);
    Plugin* p = s_created.load(std::memory_order_acquire);
    ASSERT_NE(p, nullptr);
    // Once the queue exists, a job that takes the lock (closing the pages) waits behind this one.
    for (;;) {
        qorHuxGlobalLock.Lock();
        if (p->QueuePageCloseAll() > 0) break;
        qorHuxGlobalLock.Unlock();
        qorHuxSleep(1);
    }
    // Until the job waits: one still queued would be told not to run and need no lock. The
    // lock's first word is its event flag (a standard-layout class).
    int lockFlag;
    std::memcpy(&lockFlag, &qorHuxGlobalLock, sizeof lockFlag);
    for (int i = 0; i < 5000 && HostControl::WaitingThreads(lockFlag) < 1; ++i) qorHuxSleep(1);
    if (HostControl::WaitingThreads(lockFlag) < 1) {
        qorHuxGlobalLock.Unlock();
        FAIL() << "the job never waited for the lock";
    }
    // Joining the script thread here would never return.
    std::atomic<bool> returned{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 3000 && !returned.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!returned.load()) {
            std::fprintf(stderr, "the frame never returned: the script thread is joined under the lock\n");
            std::abort();
        }
    });
    HostControl::SetDebugPrint(HostControl::kDebugPrintKeep);
    std::vector<void*> blocks = FillSecondHeap();
    bool refused = false;
    for (int frame = 0; frame < 1000 && !refused; ++frame) {
        Frame();
        for (const std::string& message : HostControl::TakeDebugPrint())
            refused = refused || message.find("plugin list full (scripted)") != std::string::npos;
        qorHuxSleep(1);
    }
    for (void* block : blocks) qorHuxHeap2Free(block);
    qorHuxGlobalLock.Unlock();  // the job can have the lock now
    returned = true;
    watchdog.join();
    HostControl::SetDebugPrint(HostControl::kDebugPrintOff);
    ASSERT_TRUE(refused);
    ASSERT_TRUE(Pump([] { return Log().Has("destroyed"); }));
    EXPECT_FALSE(Log().Has("loaded"));
    EXPECT_FALSE(Log().Has("exit")) << "never started, so never exited";
    EXPECT_EQ(qorHuxFindPlugin("scripted"), nullptr);
}

}  // namespace
}  // namespace scriptplugin
