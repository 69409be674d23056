// A button event handed to its page script: the forwarder posts to the plug-in's script
// execution queue and the handler job calls the script's onPush, which moves the button with
// setPos. Beside it, the same hand-off over a std::mutex and std::condition_variable queue: its
// thread looks the wrapper up and calls the same handler. Each iteration sends 64 events and
// waits for a fence behind them.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "WidgetBench.h"
#include "framework/PluginInternal.h"
#include "framework/ResourceFormat.h"
#include "framework/ScriptHost.h"
#include "hux/Page.h"
#include "hux/Plugin.h"
#include "hux/Widget.h"
#include "huxhost/kernel/Interrupt.h"
#include "support/ZuptAssembler.h"
#include "tools/rcowriter/RcoWriter.h"

namespace {

constexpr int kEvents = 64;
constexpr uint32_t kPush = 0x80001;

// n = 0; pushed = function () { n++; this.setPos(n, 0, 0); }
std::vector<uint8_t> Script() {
    ZuptAssembler z;
    for (const char* g : {"n", "pushed"}) z.DeclareGlobal(g);
    auto pushed = z.NewLabel();
    z.PUSH_GLOBAL("n").PUSH_INT(0).ASSIGN().POP();
    z.PUSH_GLOBAL("pushed").NEW_FUNCTION(pushed, 0, 1).ASSIGN().POP().END();
    z.Bind(pushed).PUSH_GLOBAL("n").POSTINC().POP();
    z.PUSH_THIS().GET_METHOD("setPos").PUSH_GLOBAL("n").PUSH_INT(0).PUSH_INT(0).CALL_METHOD(3).POP();
    z.PUSH_UNDEFINED().RETURN();
    return z.Build();
}

std::vector<uint8_t> Container() {
    rco::Description d;
    d.script = Script();
    rco::RecordWriter button(rco::kTypeButton);
    button.Numbers("size", std::vector<double>{40, 20, 0});
    button.Ref("onPush", rco::ref::kEventText, d.AddEventText("script:/page/pushed"));
    d.pages.push_back(rco::RecordWriter(rco::kTypePage).Take("page", {button.Take("ok")}));
    rco::Written written;
    std::string error;
    rco::Write(d, &written, &error);
    return written.file;
}

void Fence(void* flag, void*, uint32_t, uint8_t) {
    static_cast<std::atomic<bool>*>(flag)->store(true, std::memory_order_release);
}

// Waits for the flag a job behind the events sets.
void Await(std::atomic<bool>& done) {
    while (!done.load(std::memory_order_acquire)) std::this_thread::yield();
    done.store(false, std::memory_order_relaxed);
}

// A plug-in over the container with its page open (its handler bound) on a started widget system.
struct Scripted {
    std::vector<uint8_t> image = Container();
    Plugin* plugin = nullptr;
    PhWidget* button = nullptr;

    explicit Scripted(benchmark::State& state) {
        if (!StartWidgetBench(state, 0x40000)) return;
        PluginLoadParam param;
        param.resourceImage = image.data();
        param.flags = 0;
        plugin = new Plugin(nullptr, param);
        PageOpenByName(plugin, "page", 1, 0);
        button = plugin->FindWidgetByName("ok");
        // The page's binding job, and with it the button's wrapper, is done behind this.
        std::atomic<bool> bound{false};
        JsExecQueue::Post(&script::Of(plugin)->queue, &Fence, &bound, nullptr, 0, 1);
        Await(bound);
    }
    ~Scripted() {
        if (plugin == nullptr) return;
        PageCloseAll(plugin);
        delete plugin;
        InterruptService::StartVblankClock();  // shutdown waits for a blank
        qorHuxPhiTerm();
        InterruptService::StopVblankClock();
    }
};

void ScriptHandlerBench(benchmark::State& state) {
    Scripted scripted(state);
    if (scripted.button == nullptr) return;
    PluginScript* s = script::Of(scripted.plugin);
    std::atomic<bool> done{false};
    PhEvent push(kPush, 0, 0, 0, 0, 0, 0);
    for (auto _ : state) {
        {
            CriticalScope hold(qorHuxGlobalLock);  // as the frame's event dispatch holds it
            for (int i = 0; i < kEvents; ++i) scripted.button->FireCallback(kPush, &push);
            JsExecQueue::Post(&s->queue, &Fence, &done, nullptr, 0, 1);
        }
        Await(done);
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

// The same hand-off with the standard library: a job queue under a mutex and a condition.
class StdQueue {
public:
    StdQueue() : m_thread([this] { Run(); }) {}
    ~StdQueue() {
        Post(nullptr);
        m_thread.join();
    }
    void Post(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_cond.notify_one();
    }

private:
    void Run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> hold(m_mutex);
                m_cond.wait(hold, [this] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            if (!job) return;
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<std::function<void()>> m_jobs;
    std::thread m_thread;
};

void StdQueueBench(benchmark::State& state) {
    Scripted scripted(state);
    if (scripted.button == nullptr) return;
    Plugin* plugin = scripted.plugin;
    auto* entry = static_cast<ResourceEntry*>(scripted.button->m_userWord);
    JsContextRef* cx = &script::Of(plugin)->context;
    std::atomic<bool> done{false};
    {
        StdQueue queue;
        // The queue's thread is the script thread from here on: the handler is fetched there.
        JsValueRef pushed;
        queue.Post([&] { JsContext::GetGlobal(&pushed, cx, "pushed"); });
        auto handler = [plugin, entry, cx, &pushed] {
            JsValueRef wrapper;
            qorHuxGlobalLock.Lock();
            const int found = plugin->FindWidgetWrapper(entry, &wrapper);
            qorHuxGlobalLock.Unlock();
            if (found != 0) script::CallHandler(cx, pushed.Get(), wrapper.Get());
        };
        for (auto _ : state) {
            {
                CriticalScope hold(qorHuxGlobalLock);
                for (int i = 0; i < kEvents; ++i) queue.Post(handler);
                queue.Post([&done] { done.store(true, std::memory_order_release); });
            }
            Await(done);
        }
        queue.Post([&pushed] { pushed.Clear(); });
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

}  // namespace

BENCHMARK(ScriptHandlerBench)->Name("hux/button event to script setPos")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(StdQueueBench)->Name("std mutex+condition/button event to setPos")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_MAIN();
