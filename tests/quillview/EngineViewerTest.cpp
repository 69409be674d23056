// The viewer with the engine stand-in it ships with (host/engine), not the fake: start and load,
// links, a download handed to a helper plug-in, a helper that cannot load, leaving with a
// confirmation, the proxy question, suspend and resume, and exit while a page loads.
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>

#include "EngineControl.h"
#include "hux/Event.h"
#include "hux/Job.h"
#include "hux/Widget.h"
#include "huxhost/kernel/FileService.h"
#include "huxhost/kernel/ModuleService.h"
#include "huxhost/shell/TzoKeyboard.h"
#include "quillview/QuillViewHelper.h"
#include "quillview/QuillViewNatives.h"
#include "quillview/ViewerFixture.h"

namespace {

namespace Control = QuillViewEngineControl;
namespace fs = std::filesystem;

// Framework keys and what the viewer maps them to for a host of kind 2.
constexpr int kPadDown = 2;
constexpr int kPadEnter = 0x1A;
constexpr int kPadBack = 0x1B;

struct BusyRecord {
    std::mutex lock;
    std::vector<std::pair<int, int>> changes;  // (kind, count)
    std::vector<std::pair<int, int>> Take() {
        std::lock_guard guard(lock);
        return std::exchange(changes, {});
    }
};
void NoteBusy(int kind, int count, void* argument) {
    auto* record = static_cast<BusyRecord*>(argument);
    std::lock_guard guard(record->lock);
    record->changes.emplace_back(kind, count);
}

class ViewerOnEngine : public ViewerFixture {
protected:
    void SetUp() override {
        ViewerFixture::SetUp();
        UtilityPrivateControl::SetEngineModulePath("");  // the stand-in beside the host library
        m_pages = TestEnv::MakeTempFolder(std::string("viewer-pages-") +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        Control::SetPageFolder(m_pages);
        Control::SetConfirmLeave(false);
        Control::Reset();
        Control::KeepCalls(true);
    }
    void TearDown() override {
        ViewerFixture::TearDown();
        Control::SetConfirmLeave(false);
        Control::SetPageFolder("");
    }

    void WriteFile(const std::string& name, const std::string& bytes) {
        const fs::path path = fs::path(m_pages) / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // Loads the viewer on `address` and waits until the engine shows it.
    void StartOn(const std::string& address, std::vector<Param> params = {}) {
        ASSERT_NE(LoadViewer("huxrun", std::move(params), address.c_str()), nullptr);
        ASSERT_TRUE(FramesUntil([&] { return Control::Address() == address; })) << Control::Address();
    }

    // A key event at the engine page, as the widget system fires it.
    void Key(int key, bool pressed) {
        PhScene* scene = m_viewer->GetPageSceneByName("page_quillview");
        ASSERT_NE(scene, nullptr);
        PhEvent event(pressed ? PhEventCode::kKeyDown : PhEventCode::kKeyUp, PhEventBits::kInput,
                      static_cast<uint32_t>(key), 0, 0, 0, 0);
        qorHuxGlobalLock.Lock();
        scene->FireCallback(pressed ? PhCallbackId::kKeyDown : PhCallbackId::kKeyUp, &event);
        qorHuxGlobalLock.Unlock();
    }
    void Press(int key) {
        Key(key, true);
        Key(key, false);
    }

    static const QuillViewHelperLibrary* Library() {
        return static_cast<const QuillViewHelperLibrary*>(ModuleService::FindLibrary(kQuillViewHelperLibraryName));
    }

    // The engine's calls of these operations, in order.
    static std::vector<std::string> EngineCallsOf(std::initializer_list<const char*> names) {
        std::vector<std::string> found;
        for (const std::string& call : Control::TakeCalls())
            for (const char* name : names)
                if (call.rfind(std::string(name) + "(", 0) == 0) found.push_back(call);
        return found;
    }

    static fs::path TempFolder() { return fs::path(HostControl::DeviceFolder("flash2:")) / "quillview/temp"; }

    // The proxy-settings native among the page natives of the engine's start block (null: none).
    static const ExtNativeSlot* ProxySlot() {
        const EngineCallbackTable block = Control::StartBlock();
        const auto* const* slots = static_cast<ExtNativeSlot* const*>(block.nativeTable);
        for (int i = 0; i < block.nativeCount; ++i)
            if (std::strcmp(slots[i]->method, "sysQuillviewSetProxyConf") == 0) return slots[i];
        return nullptr;
    }

    std::string m_pages;
};

// A started viewer shows its initial address; the load is one busy change each way; down and enter
// follow a link; back returns.
TEST_F(ViewerOnEngine, StartsLoadsAndFollowsLinks) {
    WriteFile("a.html", "<html><body><a href='b.html'>to b</a></body></html>");
    WriteFile("b.html", "<html><body><p>page b</p></body></html>");
    BusyRecord busy;
    ASSERT_NE(LoadViewer("huxrun", {}, "file:///a.html"), nullptr);
    Interface()->setBusyCallback(NoteBusy, &busy);
    ASSERT_TRUE(FramesUntil([&] { return Control::Address() == "file:///a.html"; }));
    EXPECT_TRUE(Control::Running());
    Press(kPadDown);
    Press(kPadEnter);
    ASSERT_TRUE(FramesUntil([&] { return Control::Address() == "file:///b.html"; }));
    FramesUntil([] { return false; }, 3);
    // Each load: busy in and out again (the message kind).
    const std::vector<std::pair<int, int>> changes = busy.Take();
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().second, 0);
    for (const auto& change : changes) EXPECT_GE(change.second, 0);
    Press(kPadBack);
    ASSERT_TRUE(FramesUntil([&] { return Control::Address() == "file:///a.html"; }));
}

struct HelperSeen {
    std::atomic<int> starts{0};
    std::string source;
    std::string bytes;
    int mode = 0;
    std::atomic<int> answers{0};
    uintptr_t answerWord = 0, answerValue = 0;
};
HelperSeen* s_seen = nullptr;

int HelperStart(int, HelperSessionInfo*, uintptr_t, const char* source, int mode) {
    s_seen->source = source;
    s_seen->mode = mode;
    FileService::FileStatus status;
    if (FileService::GetStatus(source, &status) == 0) {
        std::ifstream in(HostControl::DeviceFolder("flash2:") + (source + std::strlen("flash2:")), std::ios::binary);
        s_seen->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ++s_seen->starts;
    return 0;
}

int HelperAnswer(int, uintptr_t, uintptr_t word, uintptr_t value, void*, const void*) {
    s_seen->answerWord = word;
    s_seen->answerValue = value;
    ++s_seen->answers;
    return 0;
}

// A followed link to a file the helper table names goes to that helper: the engine copies it, asks
// the viewer on its main thread, the helper's plug-in loads and its start sees the copy; when the
// helper finishes, the plug-in goes and so does the copy.
TEST_F(ViewerOnEngine, ADownloadGoesToItsHelperPlugin) {
    InstallFake("dlaid");
    WriteFile("a.html", "<html><body><a href='setup.xds'>get</a></body></html>");
    WriteFile("setup.xds", std::string("XDS\0\x01", 5));
    StartOn("file:///a.html");
    HelperSeen seen;
    s_seen = &seen;
    HelperOps ops{};
    ops.start = HelperStart;
    ops.answer = HelperAnswer;
    const QuillViewHelperLibrary* library = Library();
    ASSERT_NE(library, nullptr);
    Press(kPadDown);
    Press(kPadEnter);
    // The session starts on the main thread in one frame; the plug-in comes up in a later one.
    ASSERT_TRUE(FramesUntil([&] { return library->getName(0) != nullptr; }));
    EXPECT_STREQ(library->getName(0), "sysHelperDlaid");
    ASSERT_EQ(library->registerOps(1, &ops), 0);
    ASSERT_TRUE(FramesUntil([&] { return seen.starts.load() == 1; }));
    EXPECT_NE(qorHuxFindPlugin("dlaid"), nullptr);
    EXPECT_EQ(seen.source.rfind("flash2:/quillview/temp/download", 0), 0u) << seen.source;
    EXPECT_EQ(seen.bytes, std::string("XDS\0\x01", 5));
    EXPECT_EQ(seen.mode, 1);
    EXPECT_EQ(Control::PageError(), "");

    // The helper's requests: one at a time, each answered through the viewer at a later frame.
    constexpr uint32_t kBusy = 0x80000021;
    ASSERT_EQ(library->requestEngine(0, 11, 2, 3, 4, 77), 0);
    EXPECT_EQ(static_cast<uint32_t>(library->requestEngine(0, 12, 2, 3, 4, 78)), kBusy);
    ASSERT_TRUE(FramesUntil([&] { return seen.answers.load() == 1; }));
    EXPECT_EQ(seen.answerWord, 11u);
    EXPECT_EQ(seen.answerValue, 77u);
    ASSERT_EQ(library->requestEngine(0, 13, 0, 0, 0, 79), 0);
    ASSERT_TRUE(FramesUntil([&] { return seen.answers.load() == 2; }));
    EXPECT_EQ(seen.answerValue, 79u);

    ASSERT_EQ(library->finish(0, 0), 0);
    // The session is over once the plug-in is gone (its unload's completion).
    ASSERT_TRUE(FramesUntil([&] { return qorHuxFindPlugin("dlaid") == nullptr && library->getName(0) == nullptr; }));
    FileService::FileStatus status;
    EXPECT_NE(FileService::GetStatus(seen.source.c_str(), &status), 0);  // a temporary copy: removed
    s_seen = nullptr;
}

// A helper whose module is not installed opens nothing: the engine hears the failure and says that
// no helper opens the type (a picture: that it is no page, as huxrun says), and its copy does not
// stay.
class ViewerDownloadNobodyOpens : public ViewerOnEngine {
protected:
    // Follows the page's one link to a file that is not text; what the engine then shows.
    std::string FollowLinkTo(const std::string& name, const std::string& bytes) {
        fs::remove(fs::path(HostControl::DeviceFolder("flash0:")) / "tzo/module/dlaid.zmo");
        WriteFile("a.html", "<html><body><a href='" + name + "'>get</a></body></html>");
        WriteFile(name, bytes);
        StartOn("file:///a.html");
        Press(kPadDown);
        Press(kPadEnter);
        EXPECT_TRUE(FramesUntil([] { return Control::PageError() != ""; }));
        EXPECT_EQ(Library()->getName(0), nullptr);  // no session left starting
        for (const fs::directory_entry& entry : fs::directory_iterator(TempFolder()))
            EXPECT_NE(entry.path().extension(), fs::path(name).extension()) << entry.path();
        return Control::PageError();
    }
};

TEST_F(ViewerDownloadNobodyOpens, ItsOwnHelperMissing) {
    EXPECT_EQ(FollowLinkTo("setup.xds", std::string("XDS\0\x01", 5)), "no helper opens .xds files");
}

TEST_F(ViewerDownloadNobodyOpens, APicture) {
    EXPECT_EQ(FollowLinkTo("quill.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)),
              "not a page or a text file (a PNG picture)");
}

// A .txt holding what is no text: refused in the words huxrun refuses the same file with, not as
// a type no helper opens.
TEST_F(ViewerDownloadNobodyOpens, ATextNameOnAPicture) {
    EXPECT_EQ(FollowLinkTo("notes.txt", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)),
              "not a page or a text file (a PNG picture)");
}

TEST_F(ViewerDownloadNobodyOpens, AUtf16NameOnBinaryData) {
    EXPECT_EQ(FollowLinkTo("notes16.txt", std::string("\xFF\xFEn\0\0\0t\0", 8)),
              "not a page or a text file (binary data)");
}

// A session ended while its plug-in's load is under way ends when the load completes: the
// plug-in goes again and the slot is free for the next session.
TEST_F(ViewerOnEngine, ASessionEndedWhileItsHelperLoadsEnds) {
    InstallFake("dlaid");
    WriteFile("a.html", "<html><body>a</body></html>");
    StartOn("file:///a.html");
    const EngineCallbackTable block = Control::StartBlock();
    const QuillViewHelperLibrary* library = Library();
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(block.callbacks.startHelperSession("dlaid", "", "x", 0, 0, 0), 0);
    ASSERT_EQ(library->finish(0, 0), 0);  // before the load's job is done
    ASSERT_TRUE(FramesUntil([] { return qorHuxFindPlugin("dlaid") == nullptr && Library()->getName(0) == nullptr; }));
    FramesUntil([] { return false; }, 5);
    EXPECT_EQ(qorHuxFindPlugin("dlaid"), nullptr);
    // The slot is idle again: a new session starts.
    EXPECT_EQ(block.callbacks.startHelperSession("dlaid", "", "y", 0, 0, 0), 0);
    ASSERT_TRUE(FramesUntil([] { return qorHuxFindPlugin("dlaid") != nullptr; }));
    ASSERT_EQ(library->finish(0, 0), 0);
    ASSERT_TRUE(FramesUntil([] { return qorHuxFindPlugin("dlaid") == nullptr; }));
}

// Back with no history asks to leave; the confirming answer makes the engine ask to close from
// inside its dialog answer. The viewer takes that close once, after the answer: the engine sees
// one answer and one closing, the busy count goes in and out once, and the viewer refuses a
// connection request afterwards as a viewer that is leaving.
TEST_F(ViewerOnEngine, LeavingConfirmedFromInsideTheDialogAnswerIsTakenOnce) {
    WriteFile("a.html", "<html><body>a</body></html>");
    StartOn("file:///a.html");
    FramesUntil([] { return false; }, 3);
    Control::SetConfirmLeave(true);
    Interface()->setExitMessage(0, "Leave?");
    BusyRecord busy;
    Interface()->setBusyCallback(NoteBusy, &busy);
    Control::TakeCalls();
    Press(kPadBack);
    const std::vector<TzoCommonGuiControl::Message> open = TzoCommonGuiControl::OpenMessages();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].text, u"Leave?");
    ASSERT_TRUE(TzoCommonGuiControl::Answer(open[0].handle, 0));
    EXPECT_EQ(EngineCallsOf({"dialogResult", "setClosing"}),
              (std::vector<std::string>{"dialogResult(3, 0, 0)", "setClosing(1)"}));
    EXPECT_EQ(busy.Take(), (std::vector<std::pair<int, int>>{{1, 1}, {1, 0}}));
    auto noAnswer = [](int, void*) {};
    EXPECT_EQ(Interface()->requestConnectDialog(0, noAnswer, nullptr), 0x80108e02u);
    FramesUntil([] { return false; }, 5);
}

// The proxy question is answered after the home address (511 characters) filled the address
// buffer: the result query is cut at the buffer's end and nothing after the buffer is touched,
// so exit still unloads every engine module.
TEST_F(ViewerOnEngine, ProxyAnswerStaysInsideTheAddressBuffer) {
    const std::string home = "file:///" + std::string(503, 'h');
    ASSERT_EQ(home.size(), 511u);
    ASSERT_EQ(HostControl::SetRegistryKey("/CONFIG/BROWSER", "home_uri", QOR_REG_TYPE_STR, home.c_str(),
                                          static_cast<uint32_t>(home.size() + 1)),
              0);
    // Start action 2 shows the fixed link 2 first.
    WriteFile("links/link2.html", "<html><body>link 2</body></html>");
    ASSERT_NE(LoadViewer("huxrun", {{"action", 2}}), nullptr);
    ASSERT_TRUE(FramesUntil([] { return Control::Address() == "file:///links/link2.html"; })) << Control::Address();
    ASSERT_GT(Control::StartBlock().nativeCount, 0);
    const ExtNativeSlot* proxy = ProxySlot();
    ASSERT_NE(proxy, nullptr);
    const std::string token(40, 't');
    const char* texts[] = {token.c_str(), "0", "", "0", "0", "0", "", "", "file:///result.html"};
    int kind = -1;
    EngineWord value = -1;
    ASSERT_EQ(proxy->dispatch(0, 9, texts, reinterpret_cast<EngineWord>(proxy), &kind, &value, 0, 0, 0), 0);
    EXPECT_EQ(value, 0);
    const std::vector<TzoCommonGuiControl::Message> open = TzoCommonGuiControl::OpenMessages();
    ASSERT_EQ(open.size(), 1u);
    ASSERT_EQ(Interface()->launch(0), 0);  // reads the home address into the buffer
    Control::TakeCalls();
    ASSERT_TRUE(TzoCommonGuiControl::Answer(open[0].handle, 1));  // declined
    const std::vector<std::string> opened = EngineCallsOf({"openUrl"});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "openUrl(\"" + home + "?\", null, 0)");
    m_shell->Destroy();
    EXPECT_TRUE(UtilityPrivateControl::LoadedModules().empty());
    EXPECT_FALSE(Control::Running());
}

// A save of the proxy settings goes through the engine, which keeps them and has the viewer store
// them; the next start reads them back.
TEST_F(ViewerOnEngine, SavedSettingsAreReadBackAtTheNextStart) {
    // The browser's keys as the system keeps them: integers, and texts of their table sizes.
    const std::pair<const char*, uint32_t> texts[] = {
        {"home_uri", 512}, {"proxy_address", 128}, {"proxy_user", 128}, {"proxy_password", 128}};
    for (const auto& [name, size] : texts) {
        const std::string empty(size, '\0');
        ASSERT_EQ(HostControl::SetRegistryKey("/CONFIG/BROWSER", name, QOR_REG_TYPE_STR, empty.data(), 1), 0);
    }
    for (const char* name : {"cookie_mode", "proxy_mode", "proxy_port", "picture", "animation", "javascript",
                             "cache_size", "char_size", "disp_mode", "flash_activated", "flash_play", "connect_mode",
                             "proxy_protect", "proxy_autoauth", "webpage_quality"})
        SetIntKey("/CONFIG/BROWSER", name, 0);
    WriteFile("a.html", "<html><body>a</body></html>");
    StartOn("file:///a.html");
    const ExtNativeSlot* proxy = ProxySlot();
    ASSERT_NE(proxy, nullptr);
    const std::string token(40, 't');
    const char* arguments[] = {token.c_str(), "1", "proxy.example", "8080", "1", "0", "user", "pass", "file:///a.html"};
    int kind = -1;
    EngineWord value = -1;
    ASSERT_EQ(proxy->dispatch(0, 9, arguments, reinterpret_cast<EngineWord>(proxy), &kind, &value, 0, 0, 0), 0);
    std::vector<TzoCommonGuiControl::Message> open = TzoCommonGuiControl::OpenMessages();
    ASSERT_EQ(open.size(), 1u);
    ASSERT_TRUE(TzoCommonGuiControl::Answer(open[0].handle, 0));  // save
    const int question = open[0].handle;
    const std::vector<uint8_t> saved = Control::Settings();
    ASSERT_EQ(saved.size(), 960u);
    EXPECT_STREQ(reinterpret_cast<const char*>(saved.data() + 524), "proxy.example");  // "proxy_address"
    open = TzoCommonGuiControl::OpenMessages();  // "saved" (the question may still be closing)
    ASSERT_FALSE(open.empty());
    ASSERT_NE(open.back().handle, question);
    ASSERT_TRUE(TzoCommonGuiControl::Answer(open.back().handle, 0));

    // The viewer goes and comes again, on the same system.
    ASSERT_GT(Shell::Plugins::UnloadAll(), 0);
    ASSERT_TRUE(FramesUntil([] { return Shell::Plugins::UnloadsPending() == 0 && !Control::Running(); }));
    Shell::Plugins::Reset();
    StartOn("file:///a.html");
    const std::vector<uint8_t> read = Control::Settings();
    ASSERT_EQ(read.size(), 960u);
    EXPECT_STREQ(reinterpret_cast<const char*>(read.data() + 524), "proxy.example");
    int32_t port = 0;
    std::memcpy(&port, read.data() + 652, sizeof port);  // "proxy_port"
    EXPECT_EQ(port, 8080);
}

// Suspend takes the engine's network module away and resume brings it back, with the page kept.
TEST_F(ViewerOnEngine, SuspendAndResumeKeepThePage) {
    WriteFile("a.html", "<html><body>a</body></html>");
    StartOn("file:///a.html");
    ASSERT_EQ(TzoControl::DeliverSuspend(), 1);
    auto loaded = [](const char* name) {
        for (const std::string& module : UtilityPrivateControl::LoadedModules())
            if (module == name) return true;
        return false;
    };
    ASSERT_TRUE(FramesUntil([&] { return !loaded("libfetch"); }, 600));
    ASSERT_EQ(TzoControl::DeliverResume(), 1);
    ASSERT_TRUE(FramesUntil([&] { return loaded("libfetch"); }, 600));
    FramesUntil([] { return false; }, 5);
    EXPECT_TRUE(Control::Running());
    EXPECT_EQ(Control::Address(), "file:///a.html");
}

// The engine comes up while the viewer is locked again (a suspend while it loaded): the viewer
// keeps the system mode of the page (0) and only applies the saved flags, the way it does for a
// page shown behind the lock dialog.
TEST_F(ViewerOnEngine, EngineReadyBehindTheLockKeepsTheSystemMode) {
    InstallFake("pass_plugin");
    LoadFake("hearth_plugin");
    SetIntKey("/CONFIG/SYSTEM/LOCK", "browser_start", 1);
    WriteFile("a.html", "<html><body>a</body></html>");
    ASSERT_NE(LoadViewer("huxrun", {}, "file:///a.html"), nullptr);
    ASSERT_TRUE(FramesUntil([&] { return !m_kit.Of("pass_plugin").empty(); }));
    const QuillViewKit::Call start = m_kit.Calls().back();
    ASSERT_EQ(start.who, "pass_plugin");
    ASSERT_EQ(start.entry, 3);
    reinterpret_cast<void (*)(int)>(start.args[1])(0);  // unlocked: the engine loads
    reinterpret_cast<void (*)()>(start.args[3])();
    ASSERT_EQ(TzoControl::DeliverSuspend(), 1);  // locked again before the engine is up
    m_kit.Take();
    ASSERT_TRUE(FramesUntil([&] { return m_viewer->GetPageSceneByName("page_quillview") != nullptr; }));
    FramesUntil([] { return false; }, 3);
    std::vector<intptr_t> modes;  // the system modes the settings plug-in was switched to
    for (const QuillViewKit::Call& call : m_kit.Calls())
        if (call.who == "hearth_plugin" && call.entry == 20) modes.push_back(call.args[0]);
    EXPECT_EQ(modes, (std::vector<intptr_t>{0}));
    ASSERT_EQ(TzoControl::DeliverResume(), 1);
    FramesUntil([] { return false; }, 3);
}

// A page's requests: each "engine:" link the stand-in follows asks the viewer through its callback
// on the main thread, and the viewer does what it is asked.
TEST_F(ViewerOnEngine, PageRequestsReachTheViewer) {
    struct Case {
        const char* link;
        const char* fake;                     // a plug-in the request loads, or null
        std::function<bool()> done;           // the viewer did it
    };
    auto loaded = [](const char* name) { return [name] { return qorHuxFindPlugin(name) != nullptr; }; };
    static std::vector<std::string> calls;  // the engine's calls while the link was followed
    auto engineCalled = [](const char* prefix) {
        return [prefix] {
            for (const std::string& call : calls)
                if (call.rfind(prefix, 0) == 0) return true;
            return false;
        };
    };
    const Case cases[] = {
        {"engine:connect?2", "linkset_plugin", loaded("linkset_plugin")},
        {"engine:keyboard", "osk", loaded("osk")},
        {"engine:auth", "pass_plugin", loaded("pass_plugin")},
        {"engine:message?1", nullptr, [] { return TzoCommonGuiControl::OpenMessages().size() == 1; }},
        {"engine:close?2", nullptr, engineCalled("setClosing(1)")},
        {"engine:bridge?1", nullptr, [] { return true; }},
        {"engine:plugin", nullptr, [] { return true; }},
        {"engine:method", nullptr, [] { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        SetUp();
        TzoKeyboardControl::Reset();
        if (c.fake) InstallFake(c.fake);
        WriteFile("a.html", std::string("<html><body><a href='") + c.link + "'>ask</a></body></html>");
        StartOn("file:///a.html");
        Press(kPadDown);
        Control::TakeCalls();
        Press(kPadEnter);
        calls = Control::TakeCalls();
        std::vector<std::string> asked;
        for (const std::string& call : calls)
            if (call.rfind("asked(", 0) == 0) asked.push_back(call);
        EXPECT_EQ(asked, (std::vector<std::string>{std::string("asked(") + (c.link + 7) + ") = 0"}));
        EXPECT_TRUE(c.done() || FramesUntil(c.done, 600));
        TearDown();
    }
}

// The keyboard edits the engine's own field: once the field is finished, the keyboard's result
// goes back to the engine as its answer.
TEST_F(ViewerOnEngine, KeyboardAnswersTheEnginesField) {
    TzoKeyboardControl::Reset();
    InstallFake("osk");
    WriteFile("a.html", "<html><body><a href='engine:keyboard'>type</a></body></html>");
    StartOn("file:///a.html");
    Press(kPadDown);
    Press(kPadEnter);
    ASSERT_TRUE(FramesUntil([] { return qorHuxFindPlugin("osk") != nullptr; }));
    auto* block = reinterpret_cast<int32_t*>(qorHuxFindPlugin("osk")->GetParam("osk_param").GetInt());
    ASSERT_NE(block, nullptr);
    Control::TakeCalls();
    FramesUntil([] { return false; }, 3);
    EXPECT_TRUE(EngineCallsOf({"dialogResult"}).empty());  // still editing
    block[7] = 5;  // the keyboard's result word
    Control::FinishKeyboardField(1);
    std::vector<std::string> results;
    ASSERT_TRUE(FramesUntil([&] {
        for (const std::string& call : EngineCallsOf({"dialogResult"})) results.push_back(call);
        return !results.empty();
    }));
    FramesUntil([&] {
        for (const std::string& call : EngineCallsOf({"dialogResult"})) results.push_back(call);
        return false;
    }, 3);
    EXPECT_EQ(results, (std::vector<std::string>{"dialogResult(1, 5, 1)"}));
}

// Exit while a page is still loading stops the engine and unloads its modules.
TEST_F(ViewerOnEngine, ExitWhileAPageLoads) {
    std::string big = "<html><body>";
    for (int i = 0; i < 2000; ++i) big += "<p>line " + std::to_string(i) + "</p>";
    WriteFile("a.html", "<html><body>a</body></html>");
    WriteFile("big.html", big + "</body></html>");
    StartOn("file:///a.html");
    ASSERT_EQ(Interface()->openUrl("file:///big.html", "", 0), 0);
    m_shell->Destroy();
    EXPECT_FALSE(Control::Running());
    EXPECT_TRUE(UtilityPrivateControl::LoadedModules().empty());
}

// Leaving while a page loads and its load is deaf to the stop (a hole in its bounds, made by the
// engine's control surface): the viewer's exit, which holds the framework lock around the engine's
// stop, holds no frame up for long, and the leave is soon over. On an idle machine it takes well
// under a second (the stop itself is held to that by the engine's tests); the bound here leaves
// room for a machine running many copies under a thread checker, while a leave that waited for
// the load would take the whole stall.
TEST_F(ViewerOnEngine, LeavingDuringALoadDoesNotWaitForIt) {
    constexpr auto kStall = std::chrono::seconds(12);
    constexpr auto kLeaveLimit = std::chrono::seconds(5);
    WriteFile("a.html", "<html><body>a</body></html>");
    WriteFile("slow.html", "<html><body>slow</body></html>");
    StartOn("file:///a.html");
    Control::StallLoads(int(std::chrono::milliseconds(kStall).count()), false);
    ASSERT_EQ(Interface()->openUrl("file:///slow.html", "", 0), 0);
    ASSERT_TRUE(FramesUntil([] { return Control::Stalled(); }));
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longestFrame{};
    ASSERT_GT(Shell::Plugins::UnloadAll(), 0);
    while (Shell::Plugins::UnloadsPending() != 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        const auto frame = std::chrono::steady_clock::now();
        m_shell->Frame();
        longestFrame = std::max(longestFrame, std::chrono::steady_clock::now() - frame);
    }
    const auto left = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(Shell::Plugins::UnloadsPending(), 0);
    EXPECT_LT(left, kLeaveLimit);
    EXPECT_LT(longestFrame, kLeaveLimit);
    RecordProperty("leaveMs", int(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
    EXPECT_FALSE(Control::Running());
    EXPECT_EQ(qorHuxFindPlugin("quillview_plugin"), nullptr);
    Control::StallLoads(0, false);  // the load left behind goes on, and ends
    EXPECT_TRUE(FramesUntil([] { return Control::LeftBehind() == 0; }));
}

// Leaving while a followed link's 16 MiB file is copied, at moments from the start of the copy to
// after it: the engine's question for the viewer (which type, which helper) never reaches a viewer
// that has left (a call into its unloaded module would crash), and the copy does not stay. Each
// leave waits for the copy to have begun: a link that copied nothing would test no leave.
TEST_F(ViewerOnEngine, LeavingDuringALargeCopyCallsNothingOfTheViewer) {
    std::string big(16 * 1024 * 1024, '\0');
    big.replace(0, 5, std::string("XDS\0\x01", 5));  // not text: a download
    auto copies = [] {
        int found = 0;
        std::error_code error;
        for (fs::directory_iterator it(TempFolder(), error), end; !error && it != end; it.increment(error))
            if (it->path().extension() == ".xds") ++found;
        return found;
    };
    for (int delayMs : {0, 20, 100, 300, 1000}) {
        SCOPED_TRACE(delayMs);
        SetUp();
        InstallFake("dlaid");
        WriteFile("a.html", "<html><body><a href='big.xds'>get</a></body></html>");
        WriteFile("big.xds", big);
        StartOn("file:///a.html");
        Press(kPadDown);
        Press(kPadEnter);
        ASSERT_TRUE(FramesUntil([&] { return copies() > 0; })) << Control::PageError();
        const auto begun = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - begun < std::chrono::milliseconds(delayMs)) m_shell->Frame();
        ASSERT_GT(Shell::Plugins::UnloadAll(), 0);
        ASSERT_TRUE(FramesUntil([] { return Shell::Plugins::UnloadsPending() == 0; }));
        EXPECT_EQ(qorHuxFindPlugin("quillview_plugin"), nullptr);
        // The copy ends meanwhile, and its question comes to the main thread after the viewer left.
        EXPECT_TRUE(FramesUntil([] { return Control::LeftBehind() == 0; }));
        EXPECT_TRUE(FramesUntil([&] { return copies() == 0 && qorHuxFindPlugin("dlaid") == nullptr; }));
        EXPECT_EQ(copies(), 0);
        TearDown();
    }
}

// The engine asks the viewer on the main thread under the framework lock, until it has stopped;
// the viewer's exit runs on the unload job's thread meanwhile. However far the exit has got while
// the lock is held (here: past its helper sessions' end, which deletes their lock), the question
// finds the helpers it found before: a table emptied beneath it would be read as it is freed.
TEST_F(ViewerOnEngine, LeavingKeepsTheHelpersForTheEnginesQuestions) {
    WriteFile("a.html", "<html><body>a</body></html>");
    StartOn("file:///a.html");
    auto ask = [] {
        std::string helper;
        const int result = Control::Callback(Control::CallbackThread::kCaller, [&](const EngineCallbacks& callbacks) {
            const char* found = nullptr;
            int keepSource = 0;
            const int answer = callbacks.findHelper("xds", "", &found, &keepSource);
            if (answer == 0 && found) helper = found;
            return answer;
        });
        return result == 0 ? helper : "error " + std::to_string(result);
    };
    const std::string helper = ask();
    ASSERT_EQ(helper.rfind("dlaid", 0), 0u) << helper;
    qorHuxGlobalLock.Lock();
    const int queued = Shell::Plugins::UnloadAll();
    const auto start = std::chrono::steady_clock::now();
    while (queued > 0 && HostControl::EventFlagCount("QorUtilityQuillViewHelper") != 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        qorHuxSleep(1);
    const int sessionLocks = HostControl::EventFlagCount("QorUtilityQuillViewHelper");
    const bool running = Control::Running();
    const std::string answer = ask();
    qorHuxGlobalLock.Unlock();  // before any assertion: the exit waits for it
    ASSERT_GT(queued, 0);
    EXPECT_EQ(sessionLocks, 0);
    EXPECT_TRUE(running);
    EXPECT_EQ(answer, helper);
    ASSERT_TRUE(FramesUntil([] { return Shell::Plugins::UnloadsPending() == 0; }));
    EXPECT_FALSE(Control::Running());
    EXPECT_EQ(ask(), "error " + std::to_string(kEngineLibraryAbsent));
}

// Back during a slow first load asks at once whether to leave, and confirming it leaves: the slow
// page never shows.
TEST_F(ViewerOnEngine, BackDuringASlowFirstLoadAsksToLeave) {
    WriteFile("slow.html", "<html><body>slow</body></html>");
    Control::SetConfirmLeave(true);
    Control::StallLoads(600000, true);  // slow as a page that takes long under its budget
    ASSERT_NE(LoadViewer("huxrun", {}, "file:///slow.html"), nullptr);
    Interface()->setExitMessage(0, "Leave?");
    ASSERT_TRUE(FramesUntil([] { return Control::Stalled(); }));
    Press(kPadBack);
    const std::vector<TzoCommonGuiControl::Message> open = TzoCommonGuiControl::OpenMessages();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].text, u"Leave?");
    ASSERT_TRUE(FramesUntil([] { return !Control::Stalled(); }));  // the load stopped
    Control::TakeCalls();
    ASSERT_TRUE(TzoCommonGuiControl::Answer(open[0].handle, 0));
    EXPECT_EQ(EngineCallsOf({"dialogResult", "setClosing"}),
              (std::vector<std::string>{"dialogResult(3, 0, 0)", "setClosing(1)"}));
    FramesUntil([] { return false; }, 5);
    EXPECT_EQ(Control::FrontBuffer(), -1);  // neither the slow page nor an error page was drawn
}

// Declined, the question leaves the reader on that first page and not on a black screen with
// keys that do nothing: the page loads anew and shows, and back asks again.
TEST_F(ViewerOnEngine, DecliningToLeaveAStoppedFirstLoadShowsThePage) {
    WriteFile("slow.html", "<html><body>slow</body></html>");
    Control::SetConfirmLeave(true);
    Control::StallLoads(600000, true);
    ASSERT_NE(LoadViewer("huxrun", {}, "file:///slow.html"), nullptr);
    Interface()->setExitMessage(0, "Leave?");
    ASSERT_TRUE(FramesUntil([] { return Control::Stalled(); }));
    Press(kPadBack);
    std::vector<TzoCommonGuiControl::Message> open = TzoCommonGuiControl::OpenMessages();
    ASSERT_EQ(open.size(), 1u);
    ASSERT_TRUE(FramesUntil([] { return !Control::Stalled(); }));
    Control::StallLoads(0, true);
    Control::TakeCalls();
    ASSERT_TRUE(TzoCommonGuiControl::Answer(open[0].handle, 1));
    EXPECT_EQ(EngineCallsOf({"dialogResult"}), (std::vector<std::string>{"dialogResult(3, 1, 0)"}));
    ASSERT_TRUE(FramesUntil([] { return Control::FrontBuffer() >= 0; }));
    EXPECT_EQ(Control::Address(), "file:///slow.html");
    EXPECT_EQ(Control::PageError(), "");
    EXPECT_TRUE(TzoCommonGuiControl::OpenMessages().empty());
    FramesUntil([] { return false; }, 3);
    Press(kPadBack);
    open = TzoCommonGuiControl::OpenMessages();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].text, u"Leave?");
}

}  // namespace
