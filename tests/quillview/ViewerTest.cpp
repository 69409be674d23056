// The built viewer under the framework: its kernel objects, the start flow, the engine start
// block by host kind, a failed engine start, the key hooks and the traffic log.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "hux/Event.h"
#include "hux/Widget.h"
#include "quillview/ViewerFixture.h"

namespace {

// Runs the built viewer in a simulated shell and checks what it leaves visible outside itself:
// kernel objects, loaded modules, calls into the fake engine and sibling plug-ins, and the log
// file. A test sets registry values and fake answers first, then loads the viewer and runs frames
// until the engine page is up. Key events are fired at that page, and the kit's recorded calls
// show what reached the engine. Tests with a case table call SetUp and TearDown themselves, so
// that each case gets a new shell.
bool HasThread(const char* name, int priority, int stack) {
    for (const HostControl::ThreadCreation& thread : HostControl::ThreadCreations())
        if (thread.name == name && thread.priority == priority && thread.stackSize == stack) return true;
    return false;
}

// Counts of the viewer's named kernel objects. The defaulted comparison covers every field, so one
// check finds both a missing object and a duplicate.
struct KernelCounts {
    int exitSema, suspendFlag, prepareFlag, powerCallback, helperLock;
    bool operator==(const KernelCounts&) const = default;
};

KernelCounts CountKernelObjects() {
    return {HostControl::SemaphoreCount("QorTzoQuillViewExit"), HostControl::EventFlagCount("QorTzoQuillViewSuspend"),
            HostControl::EventFlagCount("QorTzoQuillViewPrepareUnload"),
            HostControl::CallbackCount("QorTzoQuillViewPowerCB"),
            HostControl::EventFlagCount("QorUtilityQuillViewHelper")};
}

class ViewerTest : public ViewerFixture {
protected:
    // Needs m_viewer set by LoadViewer. The scene is looked up anew after each frame because it
    // appears only some frames after the plug-in has loaded; false means that the wait ran out.
    bool PageUp() {
        return FramesUntil([&] { return m_viewer->GetPageSceneByName("page_quillview") != nullptr; });
    }

    // Fires a key event at the engine page as the widget system would.
    void Key(int key, bool pressed, bool repeat = false) {
        PhScene* scene = m_viewer->GetPageSceneByName("page_quillview");
        // A failed assertion here ends only this helper, and the calling test goes on.
        ASSERT_NE(scene, nullptr);
        // The key code sits in the low bits with the flags shifted above it. A repeat reaches the
        // host's key callback as 0x80, not as 1.
        const uint32_t parameter = static_cast<uint32_t>(key) | (repeat ? PhKeyParam::kRepeatFlag << PhKeyParam::kFlagsShift : 0);
        PhEvent event(pressed ? PhEventCode::kKeyDown : PhEventCode::kKeyUp, PhEventBits::kInput, parameter, 0, 0, 0, 0);
        // The callback is fired on the test's own thread with the framework's global lock held, so
        // no frame is needed before the engine's calls are read.
        qorHuxGlobalLock.Lock();
        scene->FireCallback(pressed ? PhCallbackId::kKeyDown : PhCallbackId::kKeyUp, &event);
        qorHuxGlobalLock.Unlock();
    }

    // One entry for each key call to the engine, in call order, with its words as code, pressed
    // and a third word that is 0 in the cases here.
    std::vector<std::vector<intptr_t>> EngineKeys() {
        std::vector<std::vector<intptr_t>> keys;
        for (const QuillViewKit::Call& call : EngineCalls(KitEngine::kKey)) keys.push_back(call.args);
        return keys;
    }
};

TEST_F(ViewerTest, OwnsItsKernelObjectsByNameAndLeavesNoneAtExit) {
    // Forget threads created earlier, so that the one found below comes from this load.
    HostControl::ClearThreadCreations();
    ASSERT_NE(LoadViewer("huxrun"), nullptr);
    EXPECT_EQ(CountKernelObjects(), (KernelCounts{1, 1, 1, 1, 1}));
    EXPECT_TRUE(HasThread("QorQuillView", 111, 0x10000));
    EXPECT_EQ(TzoControl::ClientCount(), 1);
    EXPECT_GT(TzoBridgeControl::PowerSlotCallback(2), 0);
    ASSERT_TRUE(PageUp());
    EXPECT_EQ(TzoControl::CallerBlocksHeld(), 1);

    // Destroyed here rather than left to TearDown, so that the counts can be read while the test
    // is still running.
    m_shell->Destroy();
    EXPECT_EQ(CountKernelObjects(), (KernelCounts{0, 0, 0, 0, 0}));
    EXPECT_EQ(TzoControl::ClientCount(), 0);
    EXPECT_EQ(TzoBridgeControl::PowerSlotCallback(2), 0);
    EXPECT_EQ(TzoControl::CallerBlocksHeld(), 0);
    EXPECT_TRUE(UtilityPrivateControl::LoadedModules().empty());
    EXPECT_EQ(TzoCommonUtilControl::ExitsOpen(), 0);
    EXPECT_FALSE(HttpControl::StorageAttached());
    EXPECT_EQ(PowerLockControl::LockCount(), 0);
}

TEST_F(ViewerTest, StartBlockFollowsTheHostKind) {
    struct Case {
        const char* caller;
        int display;
        bool extraBuffers;
        int height;
    };
    // The height sets the frame buffer size at 1920 bytes a line: 272 lines give 522240 bytes, 280
    // give 537600. Only crest_plugin gets the extra buffers.
    const Case cases[] = {{"crest_plugin", 0, true, 272}, {"brenlow_plugin", 1, false, 280}, {"huxrun", 0, false, 272}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caller);
        SetUp();
        TzoBridgeControl::SetDisplayAnswer(c.display);
        EngineCallbackTable block{};
        // Set before the load, since the engine starts during it. The block is copied inside the
        // call, so the checks below do not depend on how long the viewer keeps its own.
        m_kit.SetAnswer([&](const QuillViewKit::Call& call) -> intptr_t {
            if (call.who == "engine" && call.entry == KitEngine::kStart)
                block = *reinterpret_cast<const EngineCallbackTable*>(call.args[0]);
            return 0;
        });
        // Not every parameter arrives as given: num_tab 0 becomes 3 in the block, and
        // auto_disconnect 5 becomes 0.
        ASSERT_NE(LoadViewer(c.caller, {{"num_tab", 0}, {"auto_disconnect", 5}, {"ui_level", 1}}), nullptr);
        ASSERT_TRUE(PageUp());
        EXPECT_EQ(block.size, sizeof(EngineCallbackTable));
        EXPECT_EQ(block.screenWidth, 480);
        EXPECT_EQ(block.screenHeight, c.height);
        EXPECT_EQ(block.frameBufferSize, static_cast<uint32_t>(c.height) * 1920u);
        EXPECT_NE(block.frameBuffers[0], nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block.frameBuffers[1]) % 64, 0u);
        EXPECT_EQ(block.numTab, 3);
        EXPECT_EQ(block.autoDisconnect, 0);
        EXPECT_EQ(block.flags, 0xc0000u);
        EXPECT_STREQ(block.authName, "Auto-HTTP-Auth/1.0");
        EXPECT_NE(block.callbacks.closeRequest, nullptr);
        EXPECT_EQ(block.callbacks.version(), kEngineVersion);
        // The reported total is the caller block plus the extra buffers. For hosts without those,
        // the caller block's size is all of it.
        uint32_t expected = block.callerBlockSize;
        for (const EngineBuffer& buffer : block.extraBuffers) {
            EXPECT_EQ(buffer.size, c.extraBuffers ? kEngineExtraBufferSize : 0u);
            expected += buffer.size;
        }
        EXPECT_EQ(Interface()->getTotalEngineMemory(), expected);
        // The shell has to go before this pass ends, because the kit's answer refers to the local
        // block.
        TearDown();
    }
}

// A failed start takes everything down again: modules, cookie storage, memory, the state.
TEST_F(ViewerTest, FailedEngineStartLeavesNothingBehind) {
    struct Case {
        const char* what;
        const char* failModule;
        intptr_t startResult;
    };
    // The first case fails while modules are loading, the second only when the engine's start
    // returns -7, so the cleanup is checked from two depths.
    const Case cases[] = {{"a module does not load", "libtrim", 0}, {"the engine refuses to start", nullptr, -7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Must follow SetUp, which resets the module control.
        if (c.failModule != nullptr) UtilityPrivateControl::FailNextLoad(c.failModule, -5);
        m_kit.SetAnswer([&](const QuillViewKit::Call& call) -> intptr_t {
            return call.who == "engine" && call.entry == KitEngine::kStart ? c.startResult : 0;
        });
        ASSERT_NE(LoadViewer("huxrun"), nullptr);
        ASSERT_TRUE(FramesUntil([] { return !TzoCommonGuiControl::BusyShown() && PowerLockControl::LockCount() == 0; }));
        // The condition is never true, so this just runs 5 more frames for anything that comes
        // late.
        FramesUntil([] { return false; }, 5);
        EXPECT_TRUE(UtilityPrivateControl::LoadedModules().empty());
        EXPECT_EQ(TzoControl::CallerBlocksHeld(), 0);
        EXPECT_FALSE(HttpControl::StorageAttached());
        // The viewer itself stays loaded after the failed start and still answers through its
        // interface.
        EXPECT_EQ(Interface()->getTotalEngineMemory(), 0u);
        EXPECT_EQ(m_viewer->GetPageSceneByName("page_quillview"), nullptr);
        TearDown();
    }
}

// "browser_start" x "disable_start_ctrl" x "action": a prompt, the lock dialog or the engine.
TEST_F(ViewerTest, StartFlowChoosesPromptLockOrEngine) {
    enum Outcome { kPrompt, kLock, kEngine, kDownload };
    struct Case {
        int browserStart, disable, action;
        Outcome outcome;
    };
    // With action 0, the lock dialog comes only if browser_start is 1 and disable_start_ctrl is 0.
    // Action 3 prompts with either browser_start value. For kDownload the checks below expect no
    // message box, no lock dialog and no engine.
    const Case cases[] = {
        {0, 0, 0, kEngine}, {1, 0, 0, kLock},   {1, 1, 0, kEngine}, {0, 1, 0, kEngine},
        {1, 0, 3, kPrompt}, {0, 0, 3, kPrompt}, {1, 0, 4, kDownload}, {0, 1, 4, kDownload},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.browserStart << " " << c.disable << " " << c.action);
        SetUp();
        InstallFake("pass_plugin");
        // Replaces the 0 that SetUp wrote, and must be in place before the viewer loads.
        SetIntKey("/CONFIG/SYSTEM/LOCK", "browser_start", c.browserStart);
        ASSERT_NE(LoadViewer("huxrun", {{"disable_start_ctrl", c.disable}, {"action", c.action}}), nullptr);
        // Stops at the first sign of an outcome, or after 100 frames. The result is not asserted,
        // because the checks below decide.
        FramesUntil([&] { return EngineStarted() || !m_kit.Of("pass_plugin").empty() || !TzoCommonGuiControl::OpenMessages().empty() ||
                                 !HttpControl::TakeCalls().empty(); }, 100);
        // Ten more frames let a second, unwanted outcome show itself.
        FramesUntil([] { return false; }, 10);
        const auto messages = TzoCommonGuiControl::OpenMessages();
        EXPECT_EQ(!messages.empty(), c.outcome == kPrompt);
        if (!messages.empty()) {
            EXPECT_EQ(messages[0].type, 1);
        }
        EXPECT_EQ(!m_kit.Of("pass_plugin").empty(), c.outcome == kLock);
        EXPECT_EQ(EngineStarted(), c.outcome == kEngine);
        EXPECT_EQ(!UtilityPrivateControl::LoadedModules().empty(), c.outcome == kEngine);
        TearDown();
    }
}

// The lock dialog's answer 0 and its close load the engine.
TEST_F(ViewerTest, UnlockedByTheLockDialogLoadsTheEngine) {
    InstallFake("pass_plugin");
    SetIntKey("/CONFIG/SYSTEM/LOCK", "browser_start", 1);
    ASSERT_NE(LoadViewer("huxrun"), nullptr);
    ASSERT_TRUE(FramesUntil([&] { return !m_kit.Of("pass_plugin").empty(); }));
    // The newest recorded call has to be the lock dialog's start, because its words are used as
    // function pointers below.
    const QuillViewKit::Call start = m_kit.Calls().back();
    ASSERT_EQ(start.who, "pass_plugin");
    ASSERT_EQ(start.entry, 3);
    // Word 1 is the result callback and word 3 the close callback. They are called in the order a
    // dialog would use: answer first, then close.
    reinterpret_cast<void (*)(int)>(start.args[1])(0);
    reinterpret_cast<void (*)()>(start.args[3])();
    EXPECT_TRUE(PageUp());
    EXPECT_TRUE(EngineStarted());
}

TEST_F(ViewerTest, KeysMapToEngineCodesByHostKind) {
    struct Case {
        const char* caller;
        int key;
        intptr_t code;  // 0: ignored
    };
    // Keys 5 and 6 depend on the host: each gives code 13 under one plug-in host and nothing under
    // huxrun.
    const Case cases[] = {
        {"huxrun", 1, 3},      {"huxrun", 2, 5},          {"huxrun", 3, 6},         {"huxrun", 4, 4},
        {"huxrun", 7, 2},      {"huxrun", 0x1A, 10},      {"huxrun", 0x1B, 11},     {"huxrun", 0x1C, 9},
        {"huxrun", 0x1D, 12},  {"huxrun", 0x1E, 7},       {"huxrun", 0x1F, 8},      {"huxrun", 8, 0},
        {"huxrun", 5, 0},      {"huxrun", 6, 0},          {"crest_plugin", 5, 13},  {"brenlow_plugin", 6, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.caller << " key " << c.key);
        SetUp();
        ASSERT_NE(LoadViewer(c.caller), nullptr);
        ASSERT_TRUE(PageUp());
        // Drops the calls recorded during the start, so that only the two key events below are
        // looked at.
        m_kit.Take();
        Key(c.key, true);
        Key(c.key, false);
        const auto keys = EngineKeys();
        if (c.code == 0) {
            EXPECT_TRUE(keys.empty());
        } else {
            // Key 0x1A, for example, must give {10, 1, 0} for the press and then {10, 0, 0} for
            // the release.
            EXPECT_EQ(keys, (std::vector<std::vector<intptr_t>>{{c.code, 1, 0}, {c.code, 0, 0}}));
        }
        TearDown();
    }
}

// One call of the host's key callback. The repeat field keeps the raw flag, 0 or 0x80.
struct HostKey {
    int key, pressed, repeat;
    bool operator==(const HostKey&) const = default;
};

TEST_F(ViewerTest, KeysPressedWhileStartIsHeldGoToTheHostOnly) {
    ASSERT_NE(LoadViewer("huxrun"), nullptr);
    ASSERT_TRUE(PageUp());
    std::vector<HostKey> host;
    // The callback captures nothing and finds its list through the user pointer.
    Interface()->setKeyCallback(
        [](int key, int pressed, int repeat, void* user) {
            static_cast<std::vector<HostKey>*>(user)->push_back({key, pressed, repeat});
        },
        &host);
    m_kit.Take();
    Key(7, true);
    Key(0x1A, true);
    Key(0x1A, true, true);
    Key(0x1A, false);
    Key(7, false);
    // Not even START's own press and release get through here, though in the key table above START
    // alone reaches the engine as code 2.
    EXPECT_TRUE(EngineKeys().empty());
    EXPECT_EQ(host, (std::vector<HostKey>{{7, 1, 0}, {0x1A, 1, 0}, {0x1A, 1, 0x80}, {0x1A, 0, 0}, {7, 0, 0}}));
    // The masks are clear again: enter alone reaches the engine.
    Key(0x1A, true);
    EXPECT_EQ(EngineKeys(), (std::vector<std::vector<intptr_t>>{{10, 1, 0}}));
}

// Releasing START installs the traffic log; credentials and cookies never reach the file.
TEST_F(ViewerTest, TrafficLogBlanksCredentialsAndIsPrivate) {
    const std::string path = HostControl::DeviceFolder("rk0:") + "/pageweave_log.txt";
    // Removes a log left by an earlier run, so that both the text and the file mode come from this
    // one.
    std::filesystem::remove(path);
    ASSERT_NE(LoadViewer("huxrun"), nullptr);
    ASSERT_TRUE(PageUp());
    Key(7, true);
    Key(7, false);
    ASSERT_GT(HttpControl::LogFunctionInstalls(), 0);
    // The request has CRLF line ends and a header name in capitals, the response below bare LF, so
    // matching must ignore case and cope with both endings.
    ASSERT_TRUE(HttpControl::EmitLog(
        "GET /a HTTP/1.1\r\nHost: local\r\nCookie: sid=s3cr3t\r\nAUTHORIZATION: Basic dXNlcjpwYXNz\r\n"
        "Proxy-Authorization: Basic cHJveHk=\r\n\r\n",
        1));
    ASSERT_TRUE(HttpControl::EmitLog("HTTP/1.1 200 OK\nSet-Cookie: token=abc; Path=/\nContent-Type: text/html\n", 0));
    // Binary mode keeps the carriage returns for the comparison.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Each blanked header keeps its name as written, its colon and its line end; only the value
    // goes. The request is followed by two extra newlines, the response by none.
    EXPECT_EQ(text.str(),
              "GET /a HTTP/1.1\r\nHost: local\r\nCookie:\r\nAUTHORIZATION:\r\nProxy-Authorization:\r\n\r\n\n\n"
              "HTTP/1.1 200 OK\nSet-Cookie:\nContent-Type: text/html\n");
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the owner may read or write the log; the mask removes the file type bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
