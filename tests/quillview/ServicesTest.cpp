// The viewer's services under the framework: connection requests, message boxes, the keyboard,
// host coordination by host kind, and suspend and resume from the shell's thread.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "huxhost/kernel/ThreadService.h"
#include "huxhost/shell/TzoKeyboard.h"
#include "quillview/ViewerFixture.h"

namespace {

class ViewerServices : public ViewerFixture {
protected:
    // Loads the viewer for `caller` up to the engine page and keeps the engine's start block.
    void StartViewer(const char* caller, std::vector<Param> params = {}) {
        m_kit.SetAnswer([this](const QuillViewKit::Call& call) -> intptr_t {
            if (call.who == "engine" && call.entry == KitEngine::kStart)
                m_block = reinterpret_cast<EngineCallbackTable*>(call.args[0]);
            return 0;
        });
        ASSERT_NE(LoadViewer(caller, params), nullptr);
        ASSERT_TRUE(FramesUntil([&] { return m_viewer->GetPageSceneByName("page_quillview") != nullptr; }));
        ASSERT_NE(m_block, nullptr);
    }
    // The calls of a fake plug-in with their first `words` words.
    std::vector<std::string> CallsOf(const std::string& who, size_t words) {
        std::vector<std::string> texts;
        for (const QuillViewKit::Call& call : m_kit.Calls()) {
            if (call.who != who) continue;
            std::string text = std::to_string(call.entry) + "(";
            for (size_t i = 0; i < words && i < call.args.size(); ++i) text += (i ? ", " : "") + std::to_string(call.args[i]);
            texts.push_back(text + ")");
        }
        return texts;
    }
    EngineCallbackTable* m_block = nullptr;
};

struct ConnectAnswer {
    std::atomic<int> calls{0};
    std::atomic<int> result{-1};
};
void ConnectDone(int result, void* argument) {
    auto* answer = static_cast<ConnectAnswer*>(argument);
    answer->result = result;
    ++answer->calls;
}

TEST_F(ViewerServices, ConnectRequestsFromTheMainThreadAndAnother) {
    StartViewer("huxrun");
    InstallFake("linkset_plugin");
    ConnectAnswer answer;
    // On the main thread the request runs at once (through the sync call it would wait for itself).
    EXPECT_EQ(Interface()->requestConnectDialog(2, ConnectDone, &answer), 0u);
    EXPECT_EQ(Interface()->requestConnectDialog(2, ConnectDone, &answer), 0x80108e02u);  // one at a time
    ASSERT_TRUE(FramesUntil([] { return qorHuxFindPlugin("linkset_plugin") != nullptr; }));
    const Plugin* linkset = qorHuxFindPlugin("linkset_plugin");
    EXPECT_EQ(const_cast<Plugin*>(linkset)->GetParam("action").GetInt(), 0);  // mode 2 forces the dialog
    auto result = reinterpret_cast<void (*)(int)>(const_cast<Plugin*>(linkset)->GetParam("result").GetInt());
    ASSERT_NE(result, nullptr);
    result(0);  // the dialog connected
    EXPECT_EQ(answer.calls.load(), 1);
    EXPECT_EQ(answer.result.load(), 0);
    ASSERT_TRUE(FramesUntil([] { return qorHuxFindPlugin("linkset_plugin") == nullptr; }));

    // From another thread the request waits for the main thread's frame.
    std::atomic<uint32_t> fromThread{1};
    std::atomic<bool> done{false};
    std::thread other([&] {
        fromThread = Interface()->requestConnectDialog(7, ConnectDone, &answer);  // a bad mode
        done = true;
    });
    ASSERT_TRUE(FramesUntil([&] { return done.load(); }));
    other.join();
    EXPECT_EQ(fromThread.load(), 0x80108e01u);
}

TEST_F(ViewerServices, ExitMessageAnsweredToLeaveRefusesConnectRequests) {
    StartViewer("huxrun", {});
    Interface()->setExitMessage(0, "Leave?");
    ASSERT_EQ(m_block->callbacks.message(3), 0);
    std::vector<TzoCommonGuiControl::Message> open = TzoCommonGuiControl::OpenMessages();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].text, u"Leave?");
    EXPECT_EQ(open[0].type, 0);
    ASSERT_TRUE(TzoCommonGuiControl::Answer(open[0].handle, 0));
    std::vector<QuillViewKit::Call> results = EngineCalls(KitEngine::kDialogResult);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].args[0], 3);
    EXPECT_EQ(results[0].args[1], 0);
    ConnectAnswer answer;
    EXPECT_EQ(Interface()->requestConnectDialog(0, ConnectDone, &answer), 0x80108e03u);
    // Busy-only codes change the count without a box.
    EXPECT_EQ(m_block->callbacks.message(0x40000009u), 1);
    EXPECT_EQ(m_block->callbacks.message(0xC0000009u), 0);
    EXPECT_TRUE(TzoCommonGuiControl::OpenMessages().empty());
}

TEST_F(ViewerServices, KeyboardCountsAsEditingUntilAFieldFinishes) {
    TzoKeyboardControl::Reset();
    StartViewer("huxrun");
    InstallFake("osk");
    alignas(8) uint8_t fields[2][68] = {};
    auto status = [&](int field, int32_t value) { std::memcpy(&fields[field][44], &value, 4); };
    status(0, 7);
    status(1, 0);
    ASSERT_EQ(m_block->callbacks.keyboardRequest(2, fields, 0, 0, 0), 0);
    ASSERT_TRUE(FramesUntil([&] { return qorHuxFindPlugin("osk") != nullptr; }));
    Plugin* osk = qorHuxFindPlugin("osk");
    ASSERT_NE(osk, nullptr);
    auto* block = reinterpret_cast<int32_t*>(osk->GetParam("osk_param").GetInt());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(TzoKeyboardControl::Calls(), 1);
    FramesUntil([] { return false; }, 3);
    EXPECT_TRUE(EngineCalls(KitEngine::kDialogResult).empty());  // 7 skipped, 0: still editing
    block[7] = 42;                                                 // the keyboard's result word
    status(1, 1);
    ASSERT_TRUE(FramesUntil([&] { return !EngineCalls(KitEngine::kDialogResult).empty(); }));
    std::vector<QuillViewKit::Call> results = EngineCalls(KitEngine::kDialogResult);
    EXPECT_EQ(results[0].args[0], 1);
    EXPECT_EQ(results[0].args[1], 42);
    EXPECT_EQ(results[0].args[2], 1);
}

TEST_F(ViewerServices, HostCallsByHostKind) {
    struct Case {
        const char* caller;
        const char* host;
        std::vector<std::string> calls;  // the host's entries after the viewer asks to leave
    };
    const Case cases[] = {
        // token, "page up" notice (14), then the top menu resumes with the token and mode 2
        {"crest_plugin", "crest_plugin", {"11()", "4(14)", "6(55)", "0(2)"}},
        // the other host takes control back through its return callback: no resume entries
        {"brenlow_plugin", "brenlow_plugin", {"4()", "1(14)"}},
        {"huxrun", "crest_plugin", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caller);
        SetUp();
        LoadFake(c.host);
        LoadFake("hearth_plugin");
        m_kit.SetAnswer([&](const QuillViewKit::Call& call) -> intptr_t {
            if (call.who == "engine" && call.entry == KitEngine::kStart)
                m_block = reinterpret_cast<EngineCallbackTable*>(call.args[0]);
            const bool token = (call.who == "crest_plugin" && call.entry == 11) ||
                               (call.who == "brenlow_plugin" && call.entry == 4);
            return token ? 55 : 0;
        });
        ASSERT_NE(LoadViewer(c.caller), nullptr);
        ASSERT_TRUE(FramesUntil([&] { return m_viewer->GetPageSceneByName("page_quillview") != nullptr; }));
        ASSERT_EQ(m_block->callbacks.closeRequest(1), 0);  // leave: request 1 gives control back
        // The leave runs on the viewer's thread, which a busy machine may hold for many frames:
        // wait for the calls due, then a few frames more for any that should not come.
        FramesUntil([&] { return CallsOf(c.host, 1).size() >= c.calls.size(); });
        FramesUntil([&] { return false; }, 20);
        std::vector<std::string> calls;
        for (const std::string& call : CallsOf(c.host, 1)) {
            // Entries without arguments show their first word as garbage: keep the entry alone.
            const bool bare = call.rfind("11(", 0) == 0 || (c.host == std::string("brenlow_plugin") && call.rfind("4(", 0) == 0);
            calls.push_back(bare ? call.substr(0, call.find('(')) + "()" : call);
        }
        // The first system-state call keeps what the settings plug-in answered.
        EXPECT_EQ(calls, c.calls);
        EXPECT_FALSE(CallsOf("hearth_plugin", 2).empty());
        TearDown();
    }
}

TEST_F(ViewerServices, FirstSystemStateIsTheOneRestored) {
    LoadFake("brenlow_plugin");
    LoadFake("hearth_plugin");
    int calls15 = 0;
    m_kit.SetAnswer([&](const QuillViewKit::Call& call) -> intptr_t {
        if (call.who == "engine" && call.entry == KitEngine::kStart)
            m_block = reinterpret_cast<EngineCallbackTable*>(call.args[0]);
        if (call.who != "hearth_plugin") return 0;
        // The first state call finds settings 0 and 7; later ones find 1 and 1.
        if (call.entry == 15) return calls15++ == 0 ? 0 : 1;
        if (call.entry == 14) return calls15 == 1 ? 7 : 1;
        return 0;
    });
    ASSERT_NE(LoadViewer("brenlow_plugin"), nullptr);
    ASSERT_TRUE(FramesUntil([&] { return m_viewer->GetPageSceneByName("page_quillview") != nullptr; }));
    const size_t before = CallsOf("hearth_plugin", 1).size();
    ASSERT_EQ(m_block->callbacks.closeRequest(1), 0);
    // The restore runs on the viewer's thread, which a busy machine may hold for many frames.
    FramesUntil([&] {
        const std::vector<std::string> calls = CallsOf("hearth_plugin", 1);
        return calls.size() >= before + 3 && calls.back().rfind("2(", 0) == 0;
    });
    // Restoring hands back the first answers: entry 15 with 0 (was 0), entry 14 with 1 (was 7).
    std::vector<std::string> calls = CallsOf("hearth_plugin", 1);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 3], "15(0)");
    EXPECT_EQ(calls[calls.size() - 2], "14(1)");
    EXPECT_EQ(calls.back().substr(0, 2), "2(");
}

struct ExitWatch {
    std::mutex lock;
    std::vector<std::string> events;  // busy changes "kind:count", then "exited"
    void Note(std::string event) {
        std::lock_guard guard(lock);
        events.push_back(std::move(event));
    }
};
ExitWatch* s_exitWatch = nullptr;

TEST_F(ViewerServices, ExitWhileAHelperLoadsNeitherHangsNorCallsBack) {
    StartViewer("huxrun");
    InstallFake("dlaid");
    ExitWatch watch;
    s_exitWatch = &watch;
    Interface()->setBusyCallback(
        [](int kind, int count, void*) { s_exitWatch->Note(std::to_string(kind) + ":" + std::to_string(count)); },
        nullptr);
    // The viewer's exit tells the shell's common utility first: from then on nothing may call it.
    m_kit.SetAnswer([&](const QuillViewKit::Call& call) -> intptr_t {
        if (call.who == "engine" && call.entry == KitEngine::kStop) watch.Note("exited");
        return 0;
    });
    ASSERT_EQ(m_block->callbacks.startHelperSession("dlaid", "application/x-vel-dstartup", "x", 0, 0, 0), 0);
    // The helper's load is queued; the viewer goes before it is up.
    const auto begun = std::chrono::steady_clock::now();
    m_shell->Destroy();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(60));
    EXPECT_EQ(qorHuxFindPlugin("dlaid"), nullptr);
    // The helper may come up and go before the exit; nothing reaches the viewer's host after it.
    std::lock_guard guard(watch.lock);
    ASSERT_FALSE(watch.events.empty());
    EXPECT_EQ(watch.events.back(), "exited") << ::testing::PrintToString(watch.events);
    int count = 0;  // the busy count each change left, never below 0 and back at 0 by the exit
    for (size_t i = 0; i + 1 < watch.events.size(); ++i) {
        count = std::stoi(watch.events[i].substr(watch.events[i].find(':') + 1));
        EXPECT_GE(count, 0) << watch.events[i];
    }
    EXPECT_EQ(count, 0);
    s_exitWatch = nullptr;
}

TEST_F(ViewerServices, SuspendAndResumeFromTheShellsThread) {
    StartViewer("huxrun");
    Interface()->setExitMessage(0, "Leave?");
    ASSERT_EQ(m_block->callbacks.message(3), 0);  // a message box open
    ASSERT_EQ(TzoCommonGuiControl::OpenMessages().size(), 1u);
    ASSERT_EQ(TzoControl::DeliverSuspend(), 1);
    EXPECT_TRUE(TzoCommonGuiControl::OpenMessages().empty());  // closed by the suspend
    FramesUntil([] { return false; }, 10);
    ASSERT_EQ(TzoControl::DeliverResume(), 1);
    FramesUntil([] { return false; }, 10);
    // A suspend while exit holds its semaphore is not acted on (and does not block exit).
    std::atomic<int> told{-1};
    m_kit.SetAnswer([&](const QuillViewKit::Call& call) -> intptr_t {
        if (call.who == "engine" && call.entry == KitEngine::kStop) told = TzoControl::DeliverSuspend();
        return 0;
    });
    m_shell->Destroy();
    EXPECT_EQ(told.load(), 1);
}

}  // namespace
