// Helper sessions: the slot's protocol, its lock, sources and the helper library.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "huxhost/kernel/FileService.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/ModuleService.h"
#include "huxhost/kernel/ThreadService.h"
#include "quillview/QuillViewContent.h"
#include "quillview/QuillViewHelperSessions.h"
#include "quillview/QuillViewNatives.h"
#include "ViewerCoreStub.h"
#include "support/TestEnv.h"

namespace {

// A helper that runs in a plug-in already there (kind 2): its start function registers the
// operations, which record what the viewer calls.
struct HelperLog {
    std::vector<std::string> calls;
    // Stays -1 until OpStart runs. The tests then expect 1 for the row with keep 0 and 2 for the
    // row with keep 1.
    int mode = -1;
    std::string source;
    uintptr_t answerValue = 0;
};
// The operations are plain functions with no pointer to the fixture, so they reach its log through
// this. It is valid only between SetUp and TearDown; an operation called outside that span would
// go through null.
HelperLog* s_log = nullptr;

int OpStart(int, HelperSessionInfo* info, uintptr_t, const char* source, int mode) {
    s_log->calls.push_back("start");
    s_log->mode = mode;
    s_log->source = source;
    // The source arrives twice, as an argument and in the session record, and the two must agree.
    EXPECT_STREQ(source, info->source);
    return 0;
}
int OpStop(int, uintptr_t, uintptr_t) {
    s_log->calls.push_back("stop");
    return 0;
}
int OpAnswer(int, uintptr_t a, uintptr_t b, uintptr_t value, void*, const void*) {
    s_log->calls.push_back("answer(" + std::to_string(a) + ", " + std::to_string(b) + ")");
    s_log->answerValue = value;
    // A value of its own, so the test can see that the helper's result is what
    // QuillViewEngineAnswer returns.
    return 77;
}
const HelperOps kOps = {OpStart, OpStop, OpAnswer};
// Runs inside QuillViewStartHelperSession. Because the operations are registered before that call
// returns, the session is already running afterwards, with no separate notice that a plug-in is
// up.
int StartDirect(uintptr_t) { return qorQuillViewHelperRegisterOps(1, &kOps); }
// Adds its inputs at different decimal scales, so a lost or swapped word shows in the total. With
// w 10, user 100, count 2 and more1 3 the value is 10 + 100 + 2 + 30000 = 30112.
int DataCallback(uintptr_t w, int count, const char* const*, uintptr_t user, int* kind, intptr_t* value,
                 uintptr_t more1, uintptr_t, uintptr_t more3) {
    *kind = 0;
    *value = static_cast<intptr_t>(w + user + static_cast<uintptr_t>(count) + more1 * 10000 + more3 * 100000);
    return 0;
}

const HelperDirectDescription kDirect = {0, "reader_plugin", StartDirect, 5};
const char* const kReaderMimes[] = {"application/x-reader", nullptr};
const char* const kReaderExtensions[] = {"rdr", nullptr};
// The fourth field is keep: with 0 the source counts as temporary and may be removed when the
// session ends, with 1 it stays. Both rows list the same MIME type and extension, which does no
// harm because the tests start them by name.
const HelperRecord kTemporaryRow = {"reader", "sysHelperReader", 2, 0, kReaderMimes, kReaderExtensions, &kDirect};
const HelperRecord kKeptRow = {"keeper", "sysHelperKeeper", 2, 1, kReaderMimes, kReaderExtensions, &kDirect};

// The test plays the engine: a request is accepted here with 0, and its answer is given later by
// calling QuillViewEngineAnswer.
int ReqFake(EngineWord, EngineWord, EngineWord, EngineWord) { return 0; }
QorQVUIModule MakeSessionUi() {
    QorQVUIModule ui{};
    ui.size = sizeof ui;
    ui.helperRequest = ReqFake;
    return ui;
}
const QorQVUIModule kSessionUi = MakeSessionUi();

class ViewerHelperSession : public ::testing::Test {
protected:
    void SetUp() override {
        TestEnv::DataRoot();  // the device folders
        ViewerCoreStub::Reset();
        qv->prepareUnloadFlag = ThreadService::CreateEventFlag("test-prepare", 0x200, 0x3f, nullptr);
        // Must come before the helper rows go in, because a row registers its page method as a
        // native; a reset afterwards would take those methods away.
        QuillViewResetNatives();
        QuillViewHelperSetUp(nullptr);
        QuillViewAddHelperRow(kTemporaryRow);
        QuillViewAddHelperRow(kKeptRow);
        ModuleService::PublishLibrary(kQorQVUILibrary, &kSessionUi);
        s_log = &log;
        temp = HostControl::DeviceFolder("flash2:") + "/quillview/temp";
        std::filesystem::create_directories(temp);
        // The default helpers' modules are installed (the stand-in loader never opens them).
        const std::string modules = HostControl::DeviceFolder("flash0:") + "/tzo/module";
        std::filesystem::create_directories(modules);
        for (const char* module : {"/dlaid.zmo", "/feedkeeper.zmo"}) std::ofstream(modules + module) << "";
        // Drops the calls recorded during set-up, so that a test can compare whole lists.
        ViewerCoreStub::TakeCalls();
    }
    void TearDown() override {
        // Shut down first, while the library, the event flag and the log still exist: ending a
        // session that is still running calls OpStop, which writes through s_log.
        QuillViewHelperShutDown();
        ModuleService::WithdrawLibrary(kQorQVUILibrary, &kSessionUi);
        ThreadService::DeleteEventFlag(qv->prepareUnloadFlag);
        s_log = nullptr;
    }
    // A file in the engine's temporary folder; its device path.
    std::string TempFile(const char* name) {
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before its path is used. It is written by host path but returned as a device
        // path, the form the viewer takes.
        std::ofstream(temp + "/" + name) << "data";
        return std::string(kQuillViewEngineTempFolder) + "/" + name;
    }
    bool Exists(const std::string& devicePath) {
        FileService::FileStatus status;
        return FileService::GetStatus(devicePath.c_str(), &status) == 0;
    }
    // Looks the slot up by method name and passes the dispatch that slot's own address. It returns
    // the callback's value on success, otherwise the failing code. A method with no slot gives
    // -99, so the -1 the tests expect is a refusal and not a missing native.
    int CallNative(const char* method, EngineWord w, EngineWord more = 0) {
        void* table = nullptr;
        int count = 0;
        QuillViewGetNativeTable(&table, &count);
        for (int i = 0; i < count; ++i) {
            auto* slot = static_cast<ExtNativeSlot**>(table)[i];
            if (std::strcmp(slot->method, method) != 0) continue;
            int kind = -1;
            EngineWord value = 0;
            int result = slot->dispatch(w, 2, nullptr, reinterpret_cast<EngineWord>(slot), &kind, &value, more, 0, 0);
            return result == 0 ? static_cast<int>(value) : result;
        }
        return -99;
    }
    HelperLog log;
    std::string temp;
};

TEST_F(ViewerHelperSession, RunsAndEndsARunningPluginHelper) {
    const std::string source = TempFile("a.rdr");
    ASSERT_EQ(0, QuillViewStartHelperSession("reader", "application/x-reader", source.c_str(), 4, 5, 6));
    EXPECT_EQ(kSessionRunning, QuillViewSessionState());
    EXPECT_EQ(std::vector<std::string>{"start"}, log.calls);
    EXPECT_EQ(1, log.mode);
    EXPECT_EQ(0, qv->engineInput);
    // The helper is told the page method of its row, not the row's name "reader". Id 1 belongs to
    // no session and gets null.
    EXPECT_STREQ("sysHelperReader", qorQuillViewHelperGetName(0));
    EXPECT_EQ(nullptr, qorQuillViewHelperGetName(1));

    EXPECT_EQ(-1, CallNative("sysHelperReader", 10));  // no data callback yet
    EXPECT_EQ(kHelperRefusedFlag, qorQuillViewHelperSetDataCallback(1, DataCallback, 100));
    ASSERT_EQ(0, qorQuillViewHelperSetDataCallback(0, DataCallback, 100));
    EXPECT_EQ(112, CallNative("sysHelperReader", 10));
    EXPECT_EQ(30112, CallNative("sysHelperReader", 10, 3));  // the further words reach the helper
    EXPECT_EQ(-1, CallNative("sysHelperKeeper", 10));  // another helper's native

    EXPECT_EQ(kHelperRefusedFlag, qorQuillViewHelperRequestEngine(1, 1, 2, 3, 4, 9));
    EXPECT_EQ(0, qorQuillViewHelperRequestEngine(0, 1, 2, 3, 4, 9));
    EXPECT_EQ(kHelperBusy, qorQuillViewHelperRequestEngine(0, 1, 2, 3, 4, 9));  // one outstanding
    EXPECT_EQ(77, QuillViewEngineAnswer(20, 21));
    // The last word of the request is kept while it is outstanding and handed back with the
    // answer.
    EXPECT_EQ(9u, log.answerValue);
    EXPECT_EQ(0, QuillViewEngineAnswer(20, 21));  // nothing outstanding

    // This helper has no module to unload, so one finish takes the session all the way to idle; a
    // helper loaded from a module passes through closing first.
    ASSERT_EQ(0, qorQuillViewHelperFinish(0, 0));
    EXPECT_EQ(kSessionIdle, QuillViewSessionState());
    EXPECT_EQ((std::vector<std::string>{"start", "answer(20, 21)", "stop"}), log.calls);
    EXPECT_FALSE(Exists(source));  // the temporary source went with the session
    EXPECT_EQ(1, qv->engineInput);
    // With the session gone, the id that was valid before answers busy, not the refused flag that
    // a wrong id gets.
    EXPECT_EQ(kHelperBusy, qorQuillViewHelperRequestEngine(0, 1, 2, 3, 4, 9));
}

TEST_F(ViewerHelperSession, RefusesAndRemovesOnlyTheEnginesTemporaryFiles) {
    const std::string outside = HostControl::DeviceFolder("flash2:") + "/keep.rdr";
    std::ofstream(outside) << "mine";
    std::filesystem::remove(temp + "/link.rdr");  // an earlier repeat's
    std::filesystem::create_symlink(outside, temp + "/link.rdr");
    std::filesystem::create_directories(temp + "/sub");
    std::ofstream(temp + "/sub/deep.rdr") << "deep";
    struct Case {
        std::string source;
        bool removed;
        std::string hostPath;
    };
    const std::string base = kQuillViewEngineTempFolder;
    // Only a regular file directly in the temporary folder is removed. The third path begins with
    // that folder but climbs back out to keep.rdr, so the beginning of a path does not decide it.
    // The file in sub lies one level too deep, and the last path is a folder.
    const Case cases[] = {
        {TempFile("t.rdr"), true, temp + "/t.rdr"},
        {"flash2:/keep.rdr", false, outside},
        {base + "/../../keep.rdr", false, outside},
        {base + "/link.rdr", false, temp + "/link.rdr"},  // a link is not a regular file of the folder
        {base + "/sub/deep.rdr", false, temp + "/sub/deep.rdr"},
        {"http://host.example/t.rdr", false, ""},
        {base + "/sub", false, temp + "/sub"},
    };
    for (const Case& c : cases) {
        // A start refused because the slot is taken removes a temporary source of a keep-0 row.
        ASSERT_EQ(0, QuillViewStartHelperSession("keeper", "", "x", 0, 0, 0));
        EXPECT_EQ(-4, QuillViewStartHelperSession("reader", "", c.source.c_str(), 0, 0, 0));
        if (!c.hostPath.empty()) {
            // symlink_status looks at the link itself. A plain exists would follow link.rdr to its
            // target and could not tell whether the link had been removed.
            EXPECT_EQ(!c.removed, std::filesystem::exists(std::filesystem::symlink_status(c.hostPath))) << c.source;
        }
        // Frees the slot; without it the start of keeper in the next round would be refused.
        qorQuillViewHelperFinish(0, 0);
    }
    EXPECT_TRUE(std::filesystem::exists(outside));
    // A kept source stays; an unknown helper is -1.
    const std::string kept = TempFile("k.rdr");
    ASSERT_EQ(0, QuillViewStartHelperSession("keeper", "", kept.c_str(), 0, 0, 0));
    EXPECT_EQ(2, log.mode);
    qorQuillViewHelperFinish(0, 0);
    EXPECT_TRUE(Exists(kept));
    EXPECT_EQ(-1, QuillViewStartHelperSession("nobody", "", kept.c_str(), 0, 0, 0));
    // The slot is free at this point, so the -4 comes from no longer accepting sessions; the code
    // is the same as for a taken slot.
    QuillViewSetAccepting(0);
    EXPECT_EQ(-4, QuillViewStartHelperSession("keeper", "", kept.c_str(), 0, 0, 0));
    // The order matters: sub can be removed only once deep.rdr is gone, because remove takes a
    // folder only when it is empty.
    for (const std::string& left :
         {temp + "/link.rdr", temp + "/sub/deep.rdr", temp + "/sub", temp + "/k.rdr", outside})
        std::filesystem::remove(left);
}

TEST_F(ViewerHelperSession, SharedMethodRowsAnswerForTheSessionsHelper) {
    // Both default "dlaid_urlfile" rows register "sysHelperDlaidUrlFile"; the slot holds the later
    // row while the session holds the first.
    ASSERT_EQ(0, QuillViewStartHelperSession("dlaid_urlfile", "", "http://h/list.opml", 0, 0, 0));
    EXPECT_EQ(kSessionStarting, QuillViewSessionState());
    // This helper lives in a module, so the start returns while the session is still starting. The
    // test plays the module's part: it registers the operations, which needs a session being
    // started, and then reports the plug-in as up.
    ASSERT_EQ(0, qorQuillViewHelperRegisterOps(1, &kOps));
    QuillViewHelperRunning(nullptr);  // the plug-in is up
    ASSERT_EQ(kSessionRunning, QuillViewSessionState());
    ASSERT_EQ(0, qorQuillViewHelperSetDataCallback(0, DataCallback, 1000));
    // 1 from the call, 1000 from the user word and 2 for the count make 1003, so the session's
    // callback was reached through the other row's slot.
    EXPECT_EQ(1003, CallNative("sysHelperDlaidUrlFile", 1));
}

TEST_F(ViewerHelperSession, EndingAStartingSessionCallsNoStop) {
    ASSERT_EQ(0, QuillViewStartHelperSession("dlaid", "", "x", 0, 0, 0));
    // With the operations registered a stop could be called, so the empty log below shows that it
    // was left out on purpose of the state: the session never got as far as running.
    ASSERT_EQ(0, qorQuillViewHelperRegisterOps(1, &kOps));
    EXPECT_EQ(-4, QuillViewStartHelperSession("feedkeeper", "", "y", 0, 0, 0));
    ASSERT_EQ(0, qorQuillViewHelperFinish(0, 0));
    // The module still has to unload, so the slot stays taken in the closing state until the
    // unload's callback arrives.
    EXPECT_EQ(kSessionClosing, QuillViewSessionState());
    EXPECT_TRUE(log.calls.empty());
    QuillViewHelperGone("dlaid");  // the unload's callback
    EXPECT_EQ(kSessionIdle, QuillViewSessionState());
    EXPECT_EQ(-1, qorQuillViewHelperRegisterOps(1, &kOps));  // no session being started
}

TEST_F(ViewerHelperSession, ExitWhileAHelperLoadsEndsAtOnce) {
    ASSERT_EQ(0, QuillViewStartHelperSession("dlaid", "", "x", 0, 0, 0));
    EXPECT_EQ(kSessionStarting, QuillViewSessionState());
    QuillViewHelperShutDown();  // must not wait for an unload that runs after exit
    EXPECT_EQ(kSessionIdle, QuillViewSessionState());
    QuillViewHelperEmptyTable();
    EXPECT_EQ(0, QuillViewHelperTable().Count());
    QuillViewHelperSetUp(nullptr);  // for TearDown
}

TEST_F(ViewerHelperSession, FinishRowAndArgumentsOutliveTheSession) {
    ASSERT_EQ(0, QuillViewStartHelperSession("keeper", "", "x", 0, 0, 0));
    ViewerCoreStub::TakeCalls();
    const char* strings[] = {"movie.mp4", "second"};
    ASSERT_EQ(0, qorQuillViewHelperFinishWithArgs(0, "application/x-vel-pdl", 2, strings));
    // The handler runs last, after the busy state has been left and the key released.
    EXPECT_EQ((std::vector<std::string>{"BusyLeave(4)", "ReleaseKey", "PdlHandler(3, movie.mp4, second)"}),
              ViewerCoreStub::TakeCalls());
    // The session is over, yet its strings can still be read, because they are held apart from it.
    EXPECT_STREQ("movie.mp4", QuillViewHelperFirstArg());
    // A later session ending plainly runs the same handler with the same block.
    ASSERT_EQ(0, QuillViewStartHelperSession("keeper", "", "x", 0, 0, 0));
    const char* other[] = {"other.mp4"};
    ASSERT_EQ(0, qorQuillViewHelperFinishWithArgs(0, "application/x-vel-pdl", 1, other));  // no new block
    std::vector<std::string> calls = ViewerCoreStub::TakeCalls();
    EXPECT_EQ("PdlHandler(3, movie.mp4, second)", calls.back());
    // Another type forgets the row: no handler.
    ASSERT_EQ(0, QuillViewStartHelperSession("keeper", "", "x", 0, 0, 0));
    ASSERT_EQ(0, qorQuillViewHelperFinishWithArgs(0, "text/plain", 0, nullptr));
    calls = ViewerCoreStub::TakeCalls();
    EXPECT_EQ("ReleaseKey", calls.back());
}

TEST_F(ViewerHelperSession, DownloadOnlyEndPostsExitOrShowsTheError) {
    qv->startAction = StartAction::kDownloadOnly;
    // In a download-only start the end of the session decides what the viewer does next: code 0
    // posts the request to exit, an error code shows a message. The finish itself returns 0 both
    // times, since the code reports the helper's outcome and not a failure of the call.
    for (auto [code, expected] : {std::pair{0, "PostRequest(1)"}, {static_cast<int>(0x80410a07u), "ShowMessage(900)"}}) {
        ASSERT_EQ(0, QuillViewStartHelperSession("keeper", "", "x", 0, 0, 0));
        EXPECT_EQ(2, log.mode);
        ASSERT_EQ(0, qorQuillViewHelperFinish(0, code));
        EXPECT_EQ(expected, ViewerCoreStub::TakeCalls().back());
    }
    EXPECT_EQ(0, QuillViewHelperErrorCode());  // cleared once shown
    // Preset to 5 to show that the query writes -1 itself. It still returns 0 although the session
    // has ended.
    intptr_t out = 5;
    EXPECT_EQ(0, qorQuillViewHelperQueryEngine(0, &out, 0, 0, 0));
    EXPECT_EQ(-1, out);
}

TEST(ViewerDownloadExtension, LastSegmentBeforeQueryOrFragment) {
    struct Case {
        const char* address;
        const char* extension;
    };
    // The query or fragment is cut off before the dot is looked for, so "list.opml?v=1.2" gives
    // opml and not 2. Only the last segment counts: the dot in dir.d or in a bare host name gives
    // no extension. Of several dots the last one wins, so a.tar.gz gives gz.
    for (const Case& c : {Case{"http://host.example/file.xds", "xds"}, Case{"http://host.example/dir.d/file", ""},
                          Case{"http://h/list.opml?v=1.2", "opml"}, Case{"http://h/a.tar.gz#p.q", "gz"},
                          Case{"http://host.example", ""}, Case{"", ""}, Case{"file.", ""}}) {
        // Filled beforehand, so an address without an extension passes only if the function writes
        // an empty string.
        char out[64] = "junk";
        QuillViewDownloadExtension(c.address, out, sizeof out);
        EXPECT_STREQ(c.extension, out) << c.address;
    }
}

}  // namespace
