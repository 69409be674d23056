// Progress requests for a message box from another thread while the main thread runs frames
// and, halfway, closes the box: the request path and the frames share only what the open-box
// list's lock guards, so this test also runs under ThreadSanitizer. Requests for a box that is
// gone answer 0 and touch nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "hux/MessageBox.h"
#include "hux/Progress.h"
#include "hux/TextBox.h"
#include "hux/Widget.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "support/FrameDriver.h"
#include "text/FontMgr.h"

TEST(MessageBoxRequests, AnotherThreadRequestsWhileTheMainThreadRunsAndClosesTheBox) {
    DeviceWindow::EnsureMapped();
    ASSERT_EQ(1, qorHuxFontMgrInit(0x40000));
    {
        FrameDriver driver;
        ASSERT_TRUE(driver.Started());
        auto* scene = new PhScene();
        const String16 text(u"Copying");
        MessageBox* box = MessageBox::CreateSimple(scene, &text, MessageBoxType::kProgressNoKeys, nullptr, nullptr);
        ASSERT_NE(box, nullptr);
        PhProgress* bar = box->ProgressBar();
        PhText* value = box->ProgressText();
        // A page takes part in updates from the frame after the one it was made in; without this
        // frame a worker that is done before the loop below runs once leaves the page unupdated
        // when the last request is checked.
        driver.Frame();

        std::atomic<int> accepted{0};
        std::atomic<int> lastResult{-1};
        std::atomic<bool> stop{false};
        std::thread worker([&] {
            for (int i = 1; !stop.load(); ++i) {
                const int result = MessageBox::RequestProgress(box, i % 101, 0.0f);
                if (result == 1) ++accepted;
                lastResult = result;
                if (i % 64 == 0) std::this_thread::yield();
            }
        });
        while (accepted.load() < 200) driver.Frame();

        // Between frames the last request stands: the next update carries it out, text and bar.
        stop = true;
        worker.join();
        const int last = MessageBox::RequestProgress(box, 77, 0.0f);
        EXPECT_EQ(1, last);
        driver.Frame();
        String16 shown;
        value->GetString(&shown, 0);
        EXPECT_EQ(u"77", std::u16string(shown.Data(), static_cast<size_t>(shown.Length())));
        EXPECT_EQ(77.0f, bar->GetValue(0));

        // The box closes and goes while requests keep coming.
        stop = false;
        std::thread late([&] {
            while (!stop.load()) lastResult = MessageBox::RequestProgress(box, 5, 0.0f);
        });
        EXPECT_EQ(0, MessageBox::Close(box));
        for (int frame = 0; frame < 20; ++frame) driver.Frame();
        // On a loaded machine the requesting thread may not have run since the box went: let
        // it ask once more before it stops (bounded, so a box that never goes fails below).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (lastResult.load() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        stop = true;
        late.join();
        EXPECT_FALSE(MessageBox::IsOpen(box));
        EXPECT_EQ(0, lastResult.load());
        EXPECT_EQ(0, MessageBox::RequestProgress(box, 5, 0.0f));
    }
    qorHuxFontMgrTerm();
}
