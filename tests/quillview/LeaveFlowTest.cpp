// Leaving the viewer through the real engine stand-in: a page shown, back pressed with no history,
// the engine asks to close, the viewer gives control back and its host unloads it. The unload's
// completion must never wait for a thread that waits for the frame (the viewer's control thread,
// the engine's loader), whenever in the flow it comes.
#include <atomic>
#include <fstream>

#include "ViewerFixture.h"
#include "huxhost/shell/UtilityPrivate.h"
#include "support/Watchdog.h"

namespace {

constexpr int kKeyBack = 11;  // the engine's code for back
constexpr const char* kLeaveHost = "leave_host";

std::atomic<int> s_returned{0};

void Returned(int, void*) { ++s_returned; }

class LeaveFlow : public ViewerFixture {
protected:
    // Frames until done: run as many parallel copies, the loads can take minutes; a hang is
    // the watchdog's to report.
    bool Until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
        while (!done() && std::chrono::steady_clock::now() < deadline) m_shell->Frame();
        return done();
    }

    void SetUp() override {
        ViewerFixture::SetUp();
        UtilityPrivateControl::SetEngineModulePath(QUILLVIEW_ENGINE_MODULE);
        const std::filesystem::path pages = HostControl::DeviceFolder("flash0:") + "/quillview/pages";
        std::filesystem::create_directories(pages);
        std::ofstream(pages / "start.html") << "<html><body><p>Start</p><a href=\"next.html\">next</a></body></html>";
        s_returned = 0;
    }
};

}  // namespace

TEST_F(LeaveFlow, BackWithoutHistoryLeavesAndTheHostUnloadsTheViewer) {
    Watchdog watchdog(600, "the viewer's leave flow");
    InstallFake(kLeaveHost);
    Shell::Plugins::Load(kLeaveHost);
    ASSERT_TRUE(Until([] { return Shell::Plugins::Loaded(kLeaveHost) != nullptr; }));
    LoadViewer(kLeaveHost);
    ASSERT_TRUE(Until([] { return Shell::Plugins::Loaded("quillview_plugin") != nullptr; }));
    m_viewer = Shell::Plugins::Loaded("quillview_plugin");
    Interface()->setReturnCallback(Returned, nullptr);
    ASSERT_TRUE(Until([&] { return m_viewer->GetPageSceneByName("page_quillview") != nullptr; }));
    // Once the engine is up and shows the page, back with no history asks to leave.
    ASSERT_TRUE(Until([] { return qorQVUIOpenUrl("file:///start.html", nullptr, 0) == 0; }));
    ASSERT_TRUE(Until([] {
        qorQVUIUpdate(1, 0, 0, 0);
        qorQVUIKey(kKeyBack, 1, 0);
        qorQVUIKey(kKeyBack, 0, 0);
        return s_returned > 0;
    }));
    // The viewer is unloaded at once, while the control thread may still be handing over.
    ASSERT_GT(Shell::Plugins::UnloadAll(), 0);
    ASSERT_TRUE(Until([] { return Shell::Plugins::UnloadsPending() == 0; }));
    EXPECT_EQ(qorHuxFindPlugin("quillview_plugin"), nullptr);
}
