// The densest honest pages the viewer opens show with room to spare: each fits in half the memory
// a page may take, and in half what its page process may hold; it loads in half the processor
// time a page may take, and each tile painted ahead of a step takes half what a cancelled request
// may spend; a load cancelled at any point of its work stops within what it may spend after.
#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <sstream>
#include <string>

#include "DensePages.h"
#include "EngineFixture.h"
#include "EnginePage.h"
#include "EngineRemote.h"
#include "huxhost/EngineLimits.h"
#include "huxhost/Sanitizers.h"

using namespace EngineTest;
namespace Control = QuillViewEngineControl;

namespace {

// A field of the page process's status, in bytes.
size_t StatusBytes(int pid, const std::string& field) {
    std::istringstream line(ProcLine(pid, "status", field + ":").substr(field.size() + 1));
    size_t kilobytes = 0;
    line >> kilobytes;
    return kilobytes << 10;
}

std::chrono::nanoseconds DenseThreadTime(pthread_t thread = pthread_self()) {
    clockid_t clock{};
    timespec now{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &now) != 0) return {};
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// What a request may spend once cancelled before its process is ended.
constexpr std::chrono::milliseconds kDenseCancelAllowance{HUX_SANITIZED ? 2000 : 500};

class EngineDense : public EngineFixture {};

}  // namespace

TEST_F(EngineDense, TheDensestPagesShowWithHalfTheirLimits) {
    struct Case {
        const char* name;
        std::string html;
        const char* word;  // one of its first screen
        double margin;     // how many times its memory fits in each limit
    };
    const Case cases[] = {
        {"table.html", DenseTable(), "00000", 2},  // to row 09999
        {"elements.html", DenseElements(), "element000", 2},
        {"scripts.html", MixedScripts(), "quick", 2},
        // A million words and spaces in one link: litehtml's element for each (256 bytes) take
        // 268 MiB, more than half a page's memory alone.
        {"link.html", DenseLink(), "a", 1.5},
    };
    WritePage("good.html", "<html><body><p>good</p></body></html>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.html.size(), kDensePageBytes);
        ASSERT_GT(c.html.size(), kDensePageBytes - (size_t(32) << 10));
        WritePage(c.name, c.html);
        // A page process of its own, measured from its start.
        ASSERT_EQ(qorQVUIStop(), 0);
        ASSERT_EQ(qorQVUIStart(&m_block), 0);
        Show("file:///good.html");
        const int pid = Control::PagesProcess();
        ASSERT_GT(pid, 0);
        const size_t before = StatusBytes(pid, "VmRSS");
        Control::LimitLoads(0, size_t(double(EngineBudget::kPageMemory) / c.margin));
        Show(std::string("file:///") + c.name);
        EXPECT_EQ(Control::Address(), std::string("file:///") + c.name);
        EXPECT_EQ(Control::PageError(), "");
        EXPECT_TRUE(Word(c.word));
        ASSERT_EQ(Control::PagesProcess(), pid);
        const size_t peak = StatusBytes(pid, "VmHWM") - before;
        // What its data limit counts: its heap, and the stacks its threads reserve.
        const size_t data = StatusBytes(pid, "VmData");
        const std::string name = "Max data size";
        std::istringstream limitField(ProcLine(pid, "limits", name).substr(name.size()));
        size_t dataLimit = 0;
        limitField >> dataLimit;
        // A sanitizer's shadow memory, red zones and quarantine are its own.
        if (!HUX_SANITIZED) {
            std::printf("%s: the page process's resident memory rose by %zu MiB at most, its data is %zu MiB\n",
                        c.name, peak >> 20, data >> 20);
            EXPECT_LT(c.margin * double(peak), double(EngineRemote::kProcessMemory)) << (peak >> 20) << " MiB";
            EXPECT_LT(c.margin * double(data), double(dataLimit)) << (data >> 20) << " MiB of " << (dataLimit >> 20);
        }
        Control::LimitLoads(0, 0);
        // Its processor time, loaded here on a thread of its own, and each tile ahead of the
        // first screens.
        EnginePage::RunWithLargeStack([&] {
            EngineBudget::Budget budget(EngineBudget::kPageTime, SIZE_MAX);
            const auto loading = DenseThreadTime();
            std::unique_ptr<EnginePage::Page> page =
                EnginePage::Load(m_folder, {}, std::string("file:///") + c.name, kEngineScreenWidth,
                                 kEngineScreenHeight, &budget);
            const auto loaded = DenseThreadTime() - loading;
            EXPECT_EQ(page->Error(), "");
            EXPECT_LT(2 * loaded, EngineBudget::kPageTime) << loaded.count() / 1000000 << " ms";
            std::printf("%s: loaded in %lld ms of processor time\n", c.name, (long long)(loaded.count() / 1000000));
            for (int row = 0; row < 4; ++row) {
                const auto painting = DenseThreadTime();
                EXPECT_TRUE(page->PaintAhead(kEngineScreenWidth, kEngineScreenHeight, 0, row * kEngineScreenHeight));
                const auto painted = DenseThreadTime() - painting;
                EXPECT_LT(2 * painted, kDenseCancelAllowance) << "row " << row << ": " << painted.count() / 1000 << " us";
            }
            page.reset();
            // Loads cancelled once they spent a share of that time: what each spends after.
            for (int tenths : {3, 5, 7, 9}) {
                EngineBudget::Budget cancelled(EngineBudget::kPageTime, SIZE_MAX);
                const pthread_t loader = pthread_self();
                const auto start = DenseThreadTime(loader);
                std::atomic<bool> done{false};
                std::chrono::nanoseconds atCancel{};
                std::thread canceller([&] {
                    while (!done && DenseThreadTime(loader) - start < loaded * tenths / 10)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    atCancel = DenseThreadTime(loader);
                    cancelled.Cancel();
                });
                page = EnginePage::Load(m_folder, {}, std::string("file:///") + c.name, kEngineScreenWidth,
                                        kEngineScreenHeight, &cancelled);
                page.reset();
                const auto end = DenseThreadTime();
                done = true;
                canceller.join();
                // Within the allowance, not half of it: a load cancelled while litehtml makes its
                // elements goes on through gumbo's tree (making plain ones), and what it made is
                // freed before it answers (up to 0.4 s here, a table's).
                EXPECT_LT(end - atCancel, kDenseCancelAllowance)
                    << "cancelled at " << tenths << " tenths: " << (end - atCancel).count() / 1000 << " us after";
            }
        });
    }
}
