/*
 * Tests job queues that run each posted function on a thread of its own, one at a time per queue,
 * and report its end through a callback. A controllable job function and a recording callback
 * supply the evidence: the first can be held, released or made deaf to cancel requests, the second
 * stores each report under a lock. Completions come out only when the queues are polled, and the
 * same poll starts the next job, so tests must wait for a thread to end, poll, and then look at
 * the reports. The fixture gives each test two queues and expects them to be running again when
 * the test ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "hux/Heap.h"
#include "hux/Job.h"
#include "runtime/Allocation.h"
#include "hux/Thread.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/ThreadService.h"
#include "support/TestEnv.h"

namespace {

using namespace std::chrono_literals;

// What a job does: it may wait to be released and may honour a cancel request.
struct Probe {
    // The atomic members are shared with the job's thread while it runs. The plain ones are set
    // before the job is posted and not changed afterwards.
    std::atomic<bool> started{false};
    std::atomic<bool> release{true};
    bool honourCancel = true;
    int result = 0;
    std::atomic<int> runs{0};
};

// The probe belongs to the test and must outlive the job, since only its address is passed. The
// run is counted before started is set, so a test that has seen started also sees the count. A
// cancelled job returns -1; one that does not honour the request loops until it is released.
int RunProbe(void* argument, QorHuxJob* job) {
    auto* probe = static_cast<Probe*>(argument);
    ++probe->runs;
    probe->started = true;
    while (!probe->release.load()) {
        if (probe->honourCancel && qorHuxIsJobCancelRequested(job)) return -1;
        std::this_thread::sleep_for(1ms);
    }
    return probe->result;
}

// The first four members repeat the callback's arguments; thread is the one the callback ran on,
// which shows who delivered the report.
struct Report {
    int code;
    void* argument;
    QorHuxJob* job;
    int result;
    int thread;
};

std::mutex s_reportLock;
std::vector<Report> s_reports;

void Record(int code, void* argument, QorHuxJob* job, int result) {
    std::lock_guard guard(s_reportLock);
    s_reports.push_back({code, argument, job, result, ThreadService::GetThreadId()});
}

// Returns a copy, so a test can index the reports without holding the lock.
std::vector<Report> Reports() {
    std::lock_guard guard(s_reportLock);
    return s_reports;
}

class JobQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedParam = *qorHuxGetSystemParam();
        // The tests below rely on two of these values: 0x4000 is the stack size a job gets when it
        // asks for -1, and 66 is the base that job priorities are added to.
        const SystemParam param{0, 0, 5, 0x4000, 66, 16, nullptr, nullptr};
        qorHuxSetSystemParam(&param);
        ASSERT_EQ(qorHuxInitJobQueues(2), 1);
        std::lock_guard guard(s_reportLock);
        s_reports.clear();
    }
    void TearDown() override {
        // Expects running queues, so a test that terminates them itself has to initialise them
        // again before it returns.
        EXPECT_EQ(qorHuxTermJobQueues(), 1);
        qorHuxSetSystemParam(&m_savedParam);
    }

    static QorHuxJob* Post(int queue, Probe& probe, int priority = 0, int stackSize = -1) {
        return qorHuxPostJob(queue, &RunProbe, &probe, priority, stackSize, &Record);
    }
    // Waits until the job's function has returned and its state is recorded.
    static void WaitEnded(QorHuxJob* job) { ThreadService::WaitThreadEnd(job->threadId, nullptr); }
    // Polls over and over because one poll reports at most one job per queue: three jobs in one
    // queue take at least three polls. A timeout fails the test but returns only from this helper.
    static void PollUntilReports(size_t count) {
        ASSERT_TRUE(TestEnv::WaitFor([&] {
            qorHuxPollJobQueues();
            return Reports().size() >= count;
        }));
    }

    SystemParam m_savedParam{};
};

// Each refused post breaks one rule: a priority above 19, no function, no callback, or a queue
// number outside 0 and 1. The last post, at the highest priority allowed, shows that the queue
// still works, and its report is awaited because the job uses the local probe.
TEST_F(JobQueueTest, RefusedPostsQueueNothing) {
    Probe probe;
    EXPECT_EQ(qorHuxPostJob(0, &RunProbe, &probe, 20, -1, &Record), nullptr);
    EXPECT_EQ(qorHuxPostJob(0, nullptr, &probe, 0, -1, &Record), nullptr);
    EXPECT_EQ(qorHuxPostJob(0, &RunProbe, &probe, 0, -1, nullptr), nullptr);
    EXPECT_EQ(qorHuxPostJob(-1, &RunProbe, &probe, 0, -1, &Record), nullptr);
    EXPECT_EQ(qorHuxPostJob(2, &RunProbe, &probe, 0, -1, &Record), nullptr);
    EXPECT_EQ(qorHuxGetPendingJobCount(0), 0);
    EXPECT_EQ(qorHuxGetPendingJobCount(2), -1);
    EXPECT_EQ(qorHuxGetJobQueueCount(), 2);
    EXPECT_EQ(probe.runs.load(), 0);
    EXPECT_NE(Post(0, probe, 19), nullptr);
    PollUntilReports(1);
}

// Priorities from 0 up are added to the base of 66, so 5 gives 71 and 19 gives 85. Below zero, -1
// and -161113 both give 66 while -161114 gives 65. Negative stack sizes fall back to 0x4000, but 0
// is passed on as it is.
TEST_F(JobQueueTest, ThreadPriorityAndStackSize) {
    struct Case {
        int priority, stackSize, threadPriority, threadStack;
    } cases[] = {
        {5, -1, 71, 0x4000},       {-1, 0, 66, 0},           {-161113, 0x8000, 66, 0x8000},
        {-161114, -5, 65, 0x4000}, {19, 0x2000, 85, 0x2000},
    };
    for (const Case& c : cases) {
        Probe probe;
        QorHuxJob* job = Post(0, probe, c.priority, c.stackSize);
        ASSERT_NE(job, nullptr);
        // The id is taken before the poll, because the job's handle is no longer valid once the
        // poll has reported it.
        const int id = job->threadId;
        WaitEnded(job);
        qorHuxPollJobQueues();
        bool found = false;
        for (const auto& creation : HostControl::ThreadCreations()) {
            if (creation.id != id) continue;
            found = true;
            EXPECT_EQ(creation.name, "QorHuxJob");
            EXPECT_EQ(creation.priority, c.threadPriority) << c.priority;
            EXPECT_EQ(creation.stackSize, c.threadStack) << c.stackSize;
            EXPECT_EQ(creation.attributes, 0u);
        }
        // Without this check, a creation missing from the list would skip all the comparisons
        // above and pass.
        EXPECT_TRUE(found);
    }
}

TEST_F(JobQueueTest, OneQueueRunsInOrderAndTwoQueuesRunTogether) {
    Probe first, second, other;
    first.release = false;
    other.release = false;
    ASSERT_NE(Post(0, first), nullptr);
    ASSERT_NE(Post(0, second), nullptr);
    ASSERT_NE(Post(1, other), nullptr);
    ASSERT_TRUE(TestEnv::WaitFor([&] { return first.started && other.started; }));
    // Gives the second job time to start wrongly; checking at once would prove little.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(second.started.load());
    EXPECT_EQ(qorHuxGetPendingJobCount(0), 2);  // the running head counts too
    first.release = true;
    other.release = true;
    PollUntilReports(3);
    // Queue 1 may report before, between or after queue 0's two jobs; only queue 0's order is fixed.
    const auto reports = Reports();
    // Gives -1 for a job with no report. The checks that first and other are at 0 or above come
    // before the order check, which would otherwise pass with first missing.
    auto position = [&](const Probe& probe) {
        for (size_t i = 0; i < reports.size(); ++i) {
            if (reports[i].argument == &probe) return static_cast<int>(i);
        }
        return -1;
    };
    EXPECT_GE(position(first), 0);
    EXPECT_GE(position(other), 0);
    EXPECT_GT(position(second), position(first));
}

TEST_F(JobQueueTest, CompletionsWaitForThePollOnePerQueue) {
    Probe a, b, c;
    a.result = 10;
    b.result = 20;
    c.result = 30;
    QorHuxJob* jobA = Post(0, a);
    QorHuxJob* jobB = Post(0, b);
    QorHuxJob* jobC = Post(1, c);
    WaitEnded(jobA);
    WaitEnded(jobC);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(qorHuxPollJobQueues(), 1);
    auto reports = Reports();
    ASSERT_EQ(reports.size(), 2u);  // one per queue; b has only just started
    EXPECT_EQ(reports[0].job, jobA);
    EXPECT_EQ(reports[0].code, kJobCompleted);
    EXPECT_EQ(reports[0].result, 10);
    EXPECT_EQ(reports[0].thread, ThreadService::GetThreadId());
    EXPECT_EQ(reports[1].result, 30);
    // This wait is possible only now: b was queued behind a and got its thread from the poll that
    // reported a.
    WaitEnded(jobB);
    qorHuxPollJobQueues();
    reports = Reports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[2].result, 20);
    EXPECT_EQ(qorHuxGetPendingJobCount(0), 0);
}

enum class Ask { kCancel, kDiscard };
enum class At { kQueued, kRunning, kFinished, kCancelRequested, kCancelled };

// Cancel and discard in every state, with the code each job is finally reported with.
TEST_F(JobQueueTest, CancelAndDiscardInEveryState) {
    struct Case {
        Ask ask;
        At at;
        int code;
    } cases[] = {
        {Ask::kCancel, At::kQueued, kJobCancelledQueued},
        {Ask::kDiscard, At::kQueued, kJobCancelledQueued},
        {Ask::kCancel, At::kRunning, kJobCancelledRunning},
        {Ask::kDiscard, At::kRunning, kJobCancelledRunning},
        {Ask::kCancel, At::kFinished, kJobCompleted},
        {Ask::kDiscard, At::kFinished, kJobCancelledRunning},
        {Ask::kCancel, At::kCancelRequested, kJobCancelledRunning},
        {Ask::kDiscard, At::kCancelRequested, kJobCancelledRunning},
        {Ask::kCancel, At::kCancelled, kJobCancelledRunning},
        {Ask::kDiscard, At::kCancelled, kJobCancelledRunning},
    };
    auto ask = [](Ask kind, QorHuxJob* job) {
        return kind == Ask::kCancel ? qorHuxCancelJob(0, job) : qorHuxDiscardJob(0, job);
    };
    for (const Case& c : cases) {
        // Numbers the cases in table order from 0: a discard of a finished job is 2 * 2 + 1 = 5.
        SCOPED_TRACE(static_cast<int>(c.at) * 2 + static_cast<int>(c.ask));
        {
            // The lock must be released before any queue call below, because cancelling a queued
            // job calls Record on this thread, and Record takes the same mutex.
            std::lock_guard guard(s_reportLock);
            s_reports.clear();
        }
        Probe blocker, probe;
        blocker.release = false;
        // Only the two states that need a live job hold it back. For kCancelRequested the job also
        // ignores the request; otherwise it could end before the second request reaches it.
        probe.release = c.at != At::kRunning && c.at != At::kCancelRequested;
        probe.honourCancel = c.at != At::kCancelRequested;
        if (c.at == At::kQueued) {
            // Occupies the head of the queue so that the probe posted next stays queued.
            ASSERT_NE(Post(0, blocker), nullptr);
        }
        QorHuxJob* job = Post(0, probe);
        ASSERT_NE(job, nullptr);
        if (c.at == At::kRunning || c.at == At::kCancelRequested) {
            ASSERT_TRUE(TestEnv::WaitFor([&] { return probe.started.load(); }));
        }
        if (c.at == At::kCancelRequested) {
            ASSERT_EQ(qorHuxCancelJob(0, job), 1);
        }
        if (c.at == At::kFinished) WaitEnded(job);
        if (c.at == At::kCancelled) {
            ASSERT_EQ(qorHuxDiscardJob(0, job), 1);  // it may be running or finished: both end up cancelled
            WaitEnded(job);
        }

        ASSERT_EQ(ask(c.ask, job), 1);
        if (c.at == At::kQueued) {
            auto reports = Reports();  // reported before the call returned, on this thread
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].code, kJobCancelledQueued);
            EXPECT_EQ(reports[0].thread, ThreadService::GetThreadId());
            EXPECT_EQ(probe.runs.load(), 0);
            EXPECT_EQ(qorHuxGetPendingJobCount(0), 1);
            blocker.release = true;
            // Also waits for the blocker, since both probes go out of scope at the end of this
            // pass.
            PollUntilReports(2);
        } else {
            // Needed for the job that ignores cancelling, which would otherwise never end. For the
            // others it changes nothing in the expected code.
            probe.release = true;
            PollUntilReports(1);
            auto reports = Reports();
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].job, job);
            EXPECT_EQ(reports[0].code, c.code);
        }
        EXPECT_EQ(qorHuxGetPendingJobCount(0), 0);
        EXPECT_EQ(ask(c.ask, job), 0);  // the handle is gone
    }
    EXPECT_EQ(qorHuxCancelJob(5, nullptr), 0);
}

// In an empty queue the post itself starts the thread, so a failed creation shows at once as a
// null handle. The job is taken out again without a callback, and the later poll succeeds because
// nothing is left to start.
TEST_F(JobQueueTest, AFailedStartWithdrawsTheNewJob) {
    Probe probe;
    HostControl::FailThreadCreations(1);
    EXPECT_EQ(Post(0, probe), nullptr);
    EXPECT_EQ(qorHuxGetPendingJobCount(0), 0);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(qorHuxPollJobQueues(), 1);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(probe.runs.load(), 0);
}

TEST_F(JobQueueTest, AJobThatCouldNotStartIsTriedAgainByTheNextPost) {
    Probe first, second, third, fourth;
    first.release = false;
    QorHuxJob* jobA = Post(0, first);
    ASSERT_TRUE(TestEnv::WaitFor([&] { return first.started.load(); }));
    ASSERT_NE(Post(0, second), nullptr);  // queued behind the running job
    // Set while the first job is still held. The second gets its thread from the poll, not from
    // the end of the first, so it is the poll that meets this failure.
    HostControl::FailThreadCreations(1);
    first.release = true;
    WaitEnded(jobA);
    EXPECT_EQ(qorHuxPollJobQueues(), 0);  // reported the first, could not start the second
    EXPECT_EQ(Reports().size(), 1u);
    EXPECT_EQ(qorHuxGetPendingJobCount(0), 1);

    HostControl::FailThreadCreations(1);
    // A post to a queue whose head has no thread tries to start that head, not the new job. When
    // this fails only the new job is dropped; the second keeps its place, so the count stays at 1.
    EXPECT_EQ(Post(0, third), nullptr);  // the second still cannot start: the third is withdrawn
    EXPECT_EQ(qorHuxGetPendingJobCount(0), 1);
    ASSERT_NE(Post(0, fourth), nullptr);  // starts the second
    // The three reports are those of first, second and fourth; the third never gets one.
    PollUntilReports(3);
    EXPECT_EQ(second.runs.load(), 1);
    EXPECT_EQ(third.runs.load(), 0);
    EXPECT_EQ(fourth.runs.load(), 1);
}

TEST_F(JobQueueTest, PostsFromSeveralThreadsWhileTheMainThreadPolls) {
    constexpr int kThreads = 4;
    constexpr int kPostsEach = 15;
    // Sized once and never grown: the jobs hold pointers to the elements, and atomics cannot be
    // moved.
    std::vector<Probe> probes(kThreads * kPostsEach);
    std::atomic<int> posted{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPostsEach; ++i) {
                // Gives each job its own number from 0 to 59; thread 2 with i = 3 gets 33. After
                // sorting, results equal to their indexes show that no job was lost or reported
                // twice.
                Probe& probe = probes[t * kPostsEach + i];
                probe.result = t * kPostsEach + i;
                if (Post(t % 2, probe) != nullptr) ++posted;
            }
        });
    }
    ASSERT_TRUE(TestEnv::WaitFor([&] {
        qorHuxPollJobQueues();
        return Reports().size() == static_cast<size_t>(kThreads * kPostsEach);
    }));
    for (auto& poster : posters) poster.join();
    EXPECT_EQ(posted.load(), kThreads * kPostsEach);
    std::vector<int> results;
    for (const Report& report : Reports()) results.push_back(report.result);
    std::sort(results.begin(), results.end());
    for (int i = 0; i < kThreads * kPostsEach; ++i) EXPECT_EQ(results[i], i);
}

// Termination cancels what runs, waits for it, and reports queue 0 before queue 1. The job that
// had ended but was never polled is still reported as completed.
TEST_F(JobQueueTest, TerminationReportsEveryJob) {
    Probe running, queued, finished, stubborn;
    running.release = false;
    stubborn.release = false;
    stubborn.honourCancel = false;
    QorHuxJob* jobFinished = Post(1, finished);
    WaitEnded(jobFinished);
    ASSERT_NE(Post(0, running), nullptr);
    ASSERT_NE(Post(0, queued), nullptr);
    ASSERT_TRUE(TestEnv::WaitFor([&] { return running.started.load(); }));
    EXPECT_EQ(qorHuxTermJobQueues(), 1);
    auto reports = Reports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].argument, &running);
    EXPECT_EQ(reports[0].code, kJobCancelledRunning);
    EXPECT_EQ(reports[0].result, -1);  // it saw the request and returned
    EXPECT_EQ(reports[1].code, kJobCancelledQueued);
    EXPECT_EQ(reports[2].code, kJobCompleted);
    EXPECT_EQ(queued.runs.load(), 0);

    // A job that ignores the request: termination gives up after its bound. The thread ends
    // at its next wait once the function returns, and what it still owned goes with it: the
    // job's block and the semaphore.
    uint32_t freeBefore[2] = {};
    // Measured while no queues exist, so an equal figure at the end shows that the job's block and
    // everything else the queues took from the heap has been returned.
    qorHuxGetHeapInfo(qorHuxGetMainHeap(), freeBefore);
    ASSERT_EQ(qorHuxInitJobQueues(1), 1);
    QorHuxJob* job = Post(0, stubborn);
    // Saved now because termination reports the job, after which its handle must not be read,
    // though the thread itself is still running.
    const int thread = job->threadId;
    ASSERT_TRUE(TestEnv::WaitFor([&] { return stubborn.started.load(); }));
    EXPECT_EQ(qorHuxTermJobQueues(), 1);
    reports = Reports();
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[3].code, kJobCancelledRunning);
    EXPECT_EQ(HostControl::SemaphoreCount("QorHuxJob"), 1);  // the thread may still need it
    stubborn.release = true;
    ThreadService::WaitThreadEnd(thread, nullptr);
    uint32_t freeAfter[2] = {};
    qorHuxGetHeapInfo(qorHuxGetMainHeap(), freeAfter);
    EXPECT_EQ(freeAfter[0], freeBefore[0]);
    EXPECT_EQ(HostControl::SemaphoreCount("QorHuxJob"), 0);
    ASSERT_EQ(qorHuxInitJobQueues(2), 1);  // for TearDown
}

// The poll calls back first and unlinks afterwards: the callback still sees its own job
// pending and may discard it.
TEST_F(JobQueueTest, TheCallbackSeesItsOwnJobPending) {
    // The callback is a plain function pointer, so the lambda cannot capture and passes its
    // findings through statics. Starting at -1 tells a callback that never ran from a real answer
    // of 0 or 1.
    static int s_pending;
    static int s_discarded;
    s_pending = s_discarded = -1;
    Probe probe;
    auto callback = [](int code, void* argument, QorHuxJob* job, int result) {
        s_pending = qorHuxGetPendingJobCount(0);
        s_discarded = qorHuxDiscardJob(0, job);
        Record(code, argument, job, result);
    };
    QorHuxJob* job = qorHuxPostJob(0, &RunProbe, &probe, 0, -1, callback);
    ASSERT_NE(job, nullptr);
    WaitEnded(job);
    EXPECT_EQ(qorHuxPollJobQueues(), 1);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(s_pending, 1);
    EXPECT_EQ(s_discarded, 1);
    EXPECT_EQ(qorHuxGetPendingJobCount(0), 0);
    qorHuxPollJobQueues();  // the discard does not report it a second time
    EXPECT_EQ(Reports().size(), 1u);
}

TEST(JobSleep, DelaysByMilliseconds) {
    // Takes out delays recorded by earlier tests so that only this sleep is compared. 17
    // milliseconds must arrive as 17 * 1000 = 17000 in the unit the host records.
    HostControl::TakeDelays();
    EXPECT_EQ(qorHuxSleep(17), 0);
    EXPECT_EQ(HostControl::TakeDelays(), std::vector<uint32_t>{17000});
}

}  // namespace
