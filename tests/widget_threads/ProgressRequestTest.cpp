// Progress requests from other threads while the main thread runs the bar's updates: the
// requests and the updates share only the fields the bar's semaphore guards, so this test also
// runs under ThreadSanitizer. The last request of each bar is what the next update carries out.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "hux/Progress.h"
#include "huxhost/kernel/DeviceWindow.h"

TEST(ProgressRequests, TwoThreadsRequestWhileTheMainThreadUpdates) {
    DeviceWindow::EnsureMapped();
    auto* bar = new PhProgress(nullptr, nullptr);
    constexpr int kRequests = 2000;
    std::atomic<int> running{2};
    std::atomic<bool> go{false};
    const auto waitForGo = [&go] {
        while (!go.load()) std::this_thread::yield();
    };
    std::thread first([&] {
        waitForGo();
        for (int i = 1; i <= kRequests; ++i) EXPECT_EQ(bar->RequestValue(0, static_cast<float>(i % 100)), 0);
        --running;
    });
    std::thread second([&] {
        waitForGo();
        for (int i = 1; i <= kRequests; ++i) {
            EXPECT_EQ(bar->RequestAnimateValue(1, static_cast<float>(i % 90), 100.0f), 0);
        }
        --running;
    });
    go = true;
    do {
        bar->Update();
        std::this_thread::yield();
    } while (running.load() > 0);
    first.join();
    second.join();

    // Whatever the updates met on the way, the next one carries out the last request of each.
    bar->Update();
    EXPECT_EQ(bar->GetValue(0), static_cast<float>(kRequests % 100));
    EXPECT_EQ(bar->DisplayedValue(0), bar->GetValue(0));
    EXPECT_EQ(bar->GetValue(1), static_cast<float>(kRequests % 90));
    EXPECT_EQ(bar->IsAnimating(0x100000A), 1);
    // Nothing is left pending: a later set stands.
    bar->SetValue(0, 1.0f);
    bar->Update();
    EXPECT_EQ(bar->GetValue(0), 1.0f);
    delete bar;
}
