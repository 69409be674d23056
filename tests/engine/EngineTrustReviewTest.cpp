// A page process taken over that paces what the module watches (its threads' states, its
// requests on the two channels, the painter's work) so that each looks fine alone: the reader is
// still never held past the quiet limit, and back frees what the process holds.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DensePages.h"
#include "EngineFixture.h"
#include "EnginePage.h"
#include "EngineRemote.h"
#include "huxhost/EngineLimits.h"
#include "huxhost/Sanitizers.h"
#include "support/TestEnv.h"

using namespace EngineTest;
namespace Control = QuillViewEngineControl;

namespace {

class EngineTrustReview : public StandInFixture {
protected:
    // Back, pressed as the reader would, when a held load must be let go of to go on.
    void ReviewBack() {
        qorQVUIKey(Control::kKeyBack, 1, 0);
        qorQVUIKey(Control::kKeyBack, 0, 0);
    }
    std::vector<uint32_t> FrontCopy() const {
        return {Front(), Front() + kEngineScreenWidth * kEngineScreenHeight};
    }
    // How long until the frame is not `before` (updating meanwhile), or limitMs.
    std::chrono::milliseconds UntilFrameChanges(const std::vector<uint32_t>& before, int limitMs) {
        const auto start = std::chrono::steady_clock::now();
        const auto until = start + std::chrono::milliseconds(limitMs);
        while (std::chrono::steady_clock::now() < until) {
            qorQVUIUpdate(1, 0, 0, 0);
            if (!std::equal(before.begin(), before.end(), Front())) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }
    static std::string ReviewLines(const char* word) {
        std::string lines;
        for (int i = 0; i < 200; ++i) lines += "<p>" + std::string(word) + " " + std::to_string(i) + "</p>";
        return "<html><body>" + lines + "</body></html>";
    }
};

// A process's processor time as its stat file gives it (zero once it is gone).
std::chrono::milliseconds ReviewProcessorTime(int pid) {
    const std::string line = TestEnv::FileText("/proc/" + std::to_string(pid) + "/stat");
    if (line.rfind(')') == std::string::npos) return {};
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i < 14 && fields >> field; ++i) {
    }
    fields >> user >> system;
    return std::chrono::milliseconds((user + system) * 1000 / uint64_t(::sysconf(_SC_CLK_TCK)));
}

// Slack for a loaded machine past the quiet limit itself: its seconds are judged whole.
constexpr int kReviewSlackMs = 3000;

}  // namespace

// A thread the kernel shows as waiting on the disk for good (a parent waiting for a child that
// never ends), once the process asked the disk for megabytes at once: nothing a page needs is
// coming, so the load is ended as quiet, not held for the many minutes of waits those bytes pay for.
TEST_F(EngineTrustReview, AThreadHeldInADiskWaitDoesNotHoldALoad) {
    RunStandIn("disk held");
    Show("file:///good.html");
    constexpr int kQuietMs = 2000;
    Control::LimitNoProgress(kQuietMs);
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(qorQVUIOpenUrl("file:///misbehave.html", nullptr, 0), 0);
    const bool ended = Control::WaitForLoads(kQuietMs + 10000);
    const auto held = std::chrono::steady_clock::now() - asked;
    EXPECT_TRUE(ended);
    EXPECT_LT(held, std::chrono::milliseconds(kQuietMs + kReviewSlackMs));
    std::printf("held %lld ms\n", (long long)std::chrono::duration_cast<std::chrono::milliseconds>(held).count());
    if (ended) {
        qorQVUIUpdate(1, 0, 0, 0);
        EXPECT_EQ(Control::PageError(), EnginePage::kStoppedResponding);
    } else {
        ReviewBack();
        EXPECT_TRUE(Control::WaitForLoads(30000));
    }
    RunRealPages();
}

// Tiles ahead of one page held asleep, then the next page's load held asleep beside them: the
// tiles' quiet limit ends the process first, and the load, ended for what the other channel did,
// must not start its limits afresh in the next process (that holds the reader twice as long).
TEST_F(EngineTrustReview, ALoadHeldBesideHeldTilesAheadIsEndedWithinOneQuietLimit) {
    WritePage("misbehave-long.html", ReviewLines("line"));
    WritePage("misbehave-held.html", ReviewLines("held"));
    RunStandIn("ahead then held");
    constexpr int kQuietMs = 6000;
    Control::LimitNoProgress(kQuietMs);
    Show("file:///misbehave-long.html");
    ASSERT_EQ(Control::PageError(), "");
    // A step down: its paint, then the tiles ahead of it, which the process holds.
    qorQVUIKey(Control::kKeyDown, 1, 0);
    qorQVUIKey(Control::kKeyDown, 0, 0);
    ASSERT_TRUE(Control::WaitForLoads(30000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(qorQVUIOpenUrl("file:///misbehave-held.html", nullptr, 0), 0);
    EXPECT_TRUE(Control::WaitForLoads(30000));
    const auto held = std::chrono::steady_clock::now() - asked;
    EXPECT_LT(held, std::chrono::milliseconds(kQuietMs + kReviewSlackMs));
    std::printf("held %lld ms\n", (long long)std::chrono::duration_cast<std::chrono::milliseconds>(held).count());
    Settle();
    EXPECT_EQ(Control::Address(), "file:///misbehave-held.html");
    EXPECT_EQ(Control::PageError(), EnginePage::kStoppedResponding);
    RunRealPages();
}

// A paint of the view (a step down) held asleep: back to the page before, or another page opened,
// shows it and frees the painter within a second or so, as it does tiles ahead; the next step
// there paints at once, not when the held paint reaches the quiet limit.
TEST_F(EngineTrustReview, BackOrANewPageFreesAPainterHeldByAViewPaint) {
    WritePage("long.html", ReviewLines("row"));
    WritePage("misbehave-long.html", ReviewLines("line"));
    for (const bool back : {true, false}) {
        SCOPED_TRACE(back ? "back" : "a new page");
        RunStandIn("view held");
        constexpr int kQuietMs = 8000;
        Control::LimitNoProgress(kQuietMs);
        Show("file:///long.html");
        Show("file:///misbehave-long.html");
        ASSERT_EQ(Control::PageError(), "");
        ASSERT_TRUE(Control::WaitForRest(30000));
        qorQVUIKey(Control::kKeyDown, 1, 0);
        qorQVUIKey(Control::kKeyDown, 0, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::vector<uint32_t> held = FrontCopy();
        if (back) {
            ReviewBack();
        } else {
            ASSERT_EQ(qorQVUIOpenUrl("file:///long.html", nullptr, 0), 0);
        }
        const auto shown = UntilFrameChanges(held, 20000);
        EXPECT_LT(shown, std::chrono::milliseconds(kReviewSlackMs));
        EXPECT_EQ(Control::Address(), "file:///long.html");
        // Then a step down on the page now shown.
        const std::vector<uint32_t> before = FrontCopy();
        qorQVUIKey(Control::kKeyDown, 1, 0);
        qorQVUIKey(Control::kKeyDown, 0, 0);
        const auto step = UntilFrameChanges(before, 20000);
        EXPECT_LT(step, std::chrono::milliseconds(kReviewSlackMs));
        std::printf("%s: shown after %lld ms, the step after it %lld ms\n", back ? "back" : "a new page",
                    (long long)shown.count(), (long long)step.count());
        EXPECT_TRUE(Control::WaitForLoads(30000));
    }
    RunRealPages();
}

// A load that spins while the reader's key leaves a paint of the page shown outstanding, which
// the process holds asleep: the spin is the load's own work, ended at the load's processor time,
// not at twice it because a paint was outstanding meanwhile.
TEST_F(EngineTrustReview, AKeyDuringASpinningLoadDoesNotGrowItsTime) {
    WritePage("misbehave-long.html", ReviewLines("line"));
    WritePage("misbehave-spin.html", ReviewLines("spin"));
    RunStandIn("held view, spin");
    Show("file:///misbehave-long.html");
    ASSERT_EQ(Control::PageError(), "");
    ASSERT_TRUE(Control::WaitForRest(30000));
    constexpr auto kLoadTime = std::chrono::milliseconds(3000);
    Control::LimitLoads(int(kLoadTime.count()), 0);
    const int pid = Control::PagesProcess();
    const uint64_t generation = LatestPages().generation;
    ASSERT_EQ(qorQVUIOpenUrl("file:///misbehave-spin.html", nullptr, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    qorQVUIKey(Control::kKeyDown, 1, 0);
    qorQVUIKey(Control::kKeyDown, 0, 0);
    // Its processor time as last seen before it ended.
    std::chrono::milliseconds spent{};
    const bool ended = TestEnv::WaitFor(
        [&] {
            const auto now = ReviewProcessorTime(pid);
            spent = std::max(spent, now);
            const auto life = PagesOf(generation);
            return life && life->ended;
        },
        60000);
    ASSERT_TRUE(ended);
    EXPECT_EQ(PagesOf(generation)->why, "took too long to show");
    // A look's rounding and a second's slack past its time.
    EXPECT_LT(spent, kLoadTime + std::chrono::milliseconds(1000));
    std::printf("spent %lld ms of processor time\n", (long long)spent.count());
    Control::LimitLoads(0, 0);
    RunRealPages();
}

// A process that ends on a fault holding little memory could not be shown, however much the
// shell itself held before it started the process (a spawned child's usage counts its parent's
// peak at the start).
TEST_F(EngineTrustReview, ACrashWithLittleMemoryIsNotTooLargeWhateverTheShellHeld) {
    const size_t limit = EngineRemote::kProcessMemory * (HUX_SANITIZED ? (HUX_THREAD_SANITIZER ? 6 : 4) : 1);
    const size_t size = limit / 2 + (size_t(64) << 20);
    void* held = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(held, MAP_FAILED);
    std::memset(held, 1, size);
    munmap(held, size);
    RunStandIn("crash");
    Show("file:///misbehave.html");
    EXPECT_EQ(Control::PageError(), "could not be shown");
    RunRealPages();
}

class EngineHonestMargin : public EngineFixture {};

// The honest page with the most boxes to a link, 1 MiB of one-letter words in one link, shows in
// half the memory a page may take, as the other densest pages do: a bound it meets with less to
// spare is met by a slightly larger honest page.
TEST_F(EngineHonestMargin, DISABLED_AMebibyteLinkShowsInHalfAPagesMemory) {
    WritePage("link.html", DenseLink());
    Control::LimitLoads(0, EngineBudget::kPageMemory / 2);
    Show("file:///link.html");
    EXPECT_EQ(Control::PageError(), "");
    EXPECT_TRUE(Word("a"));
    Control::LimitLoads(0, 0);
}
