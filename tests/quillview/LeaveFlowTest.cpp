// Leaving the viewer through the real engine stand-in: a page shown, back pressed with no history,
// the engine asks to close, the viewer gives control back and its host unloads it. The unload's
// completion must never wait for a thread that waits for the frame (the viewer's control thread,
// the engine's loader), whenever in the flow it comes.
#include <atomic>
#include <fstream>

#include "ViewerFixture.h"
#include "huxhost/UtilityPrivate.h"
#include "support/Watchdog.h"

namespace {

constexpr int kKeyBack = 11;  // the engine's code for back
constexpr const char* kLeaveHost = "leave_host";

std::atomic<int> s_returned{0};

void Returned(int, void*) { ++s_returned; }

class LeaveFlow : public ViewerFixture {
protected:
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
    Watchdog watchdog(240, "the viewer's leave flow");
    ASSERT_NE(LoadFake(kLeaveHost), nullptr);
    ASSERT_NE(LoadViewer(kLeaveHost, {}, "file:///start.html"), nullptr);
    Interface()->setReturnCallback(Returned, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return m_viewer->GetPageSceneByName("page_quillview") != nullptr; }));
    // Once the engine is up and shows the page, back with no history asks to leave.
    ASSERT_TRUE(FramesUntil([] { return qorQVUIOpenUrl("file:///start.html", nullptr, 0) == 0; }));
    ASSERT_TRUE(FramesUntil([] {
        qorQVUIUpdate(1, 0, 0, 0);
        qorQVUIKey(kKeyBack, 1, 0);
        qorQVUIKey(kKeyBack, 0, 0);
        return s_returned > 0;
    }));
    // The viewer is unloaded at once, while the control thread may still be handing over.
    ASSERT_GT(Shell::Plugins::UnloadAll(), 0);
    ASSERT_TRUE(FramesUntil([] { return Shell::Plugins::UnloadsPending() == 0; }));
    EXPECT_EQ(qorHuxFindPlugin("quillview_plugin"), nullptr);
}
