// The script execution queue with native jobs: order of back and front posts, suspend and
// resume with their notifications, termination with a final job, refusals. Also run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "hux/JsExecQueue.h"
#include "huxhost/kernel/ThreadService.h"

namespace {

// What ran, in order, as "name:run" texts, and on which thread.
struct Log {
    // Guards entries, threads and open.
    std::mutex lock;
    // Shared by waits for an entry count and for the open flag, so changes use notify_all:
    // notify_one could wake the waiter whose condition is still false.
    std::condition_variable changed;
    std::vector<std::string> entries;
    // Parallel to entries: both grow under one lock, so threads[i] ran entries[i].
    std::vector<int> threads;
    bool open = false;  // releases the gate job

    void Add(const std::string& text) {
        std::lock_guard<std::mutex> hold(lock);
        entries.push_back(text);
        threads.push_back(ThreadService::GetThreadId());
        changed.notify_all();
    }
    // The count runs from the start of the log, as entries are never removed. There is no timeout,
    // so a job that never runs hangs the test.
    void WaitFor(size_t count) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return entries.size() >= count; });
    }
    // Returns a copy, so the caller can compare it while jobs go on logging.
    std::vector<std::string> Taken() {
        std::lock_guard<std::mutex> hold(lock);
        return entries;
    }
    // The flag is never reset, so a gate posted later passes straight through.
    void Open() {
        std::lock_guard<std::mutex> hold(lock);
        open = true;
        changed.notify_all();
    }
};

// argument 1: the log, argument 2: a name (a static text).
void Record(void* log, void* name, uint32_t, uint8_t run) {
    static_cast<Log*>(log)->Add(std::string(static_cast<const char*>(name)) + ":" + std::to_string(run));
}

// Keeps the thread busy until the log is opened.
void Gate(void* log, void*, uint32_t, uint8_t) {
    auto* l = static_cast<Log*>(log);
    // Logged before waiting, so that Block can tell the thread has arrived. Add takes the same
    // non-recursive mutex, so it must come before the lock below.
    l->Add("gate");
    std::unique_lock<std::mutex> hold(l->lock);
    l->changed.wait(hold, [&] { return l->open; });
}

using Names = std::vector<std::string>;

class ExecQueueTest : public ::testing::Test {
protected:
    void SetUp() override { queue = new JsExecQueue(68, 51200); }
    // The log member still exists at this point, which matters because jobs carry a pointer to it.
    void TearDown() override { JsExecQueue::Delete(&queue); }

    // Only the name's pointer is passed on and it is read later on the queue's thread, so it must
    // be a static text. A non-zero keep makes the job run normally even during termination.
    int Post(const char* name, uint8_t keep = 0) {
        return JsExecQueue::Post(&queue, &Record, &log, const_cast<char*>(name), 0, keep);
    }
    int PostFront(const char* name) {
        return JsExecQueue::PostFront(&queue, &Record, &log, const_cast<char*>(name), 0, 0);
    }
    // Posts the gate and waits until the thread is inside it.
    void Block() {
        // Taken before the post, so that earlier entries are not mistaken for this gate's.
        const size_t before = log.Taken().size();
        ASSERT_GT(JsExecQueue::Post(&queue, &Gate, &log, nullptr, 0, 0), 0);
        log.WaitFor(before + 1);
    }

    Log log;
    JsExecQueue* queue = nullptr;
};

TEST_F(ExecQueueTest, BackPostsRunInOrderAndAFrontPostOvertakesThem) {
    Block();
    // The result counts the new job and those still unfinished, including the running gate: 1 + 1
    // = 2.
    EXPECT_EQ(2, Post("a"));
    EXPECT_EQ(3, Post("b"));
    EXPECT_EQ(4, Post("c"));
    EXPECT_EQ(5, PostFront("urgent"));
    log.Open();
    log.WaitFor(5);
    EXPECT_EQ((Names{"gate", "urgent:1", "a:1", "b:1", "c:1"}), log.Taken());
}

TEST_F(ExecQueueTest, SuspendHoldsJobsAndNotificationsRunOnTheQueueThreadBeforeThem) {
    Block();
    ASSERT_EQ(1, JsExecQueue::Suspend(&queue, &Record, &log, const_cast<char*>("suspended"), 0));
    // A second request is refused while the first is pending, and its notification never appears
    // in the log.
    EXPECT_EQ(0, JsExecQueue::Suspend(&queue, &Record, &log, const_cast<char*>("again"), 0));
    // With the suspend job at the head, a front post goes right behind it.
    Post("later");
    PostFront("front");
    log.Open();
    log.WaitFor(2);
    // The thread now sits in the suspend job: nothing else runs.
    for (int i = 0; i < 20; ++i) ThreadService::DelayThread(1000);
    EXPECT_EQ((Names{"gate", "suspended:1"}), log.Taken());
    EXPECT_EQ(0, JsExecQueue::Suspend(&queue, nullptr, nullptr, nullptr, 0));

    ASSERT_EQ(1, JsExecQueue::Resume(&queue, &Record, &log, const_cast<char*>("resumed"), 0));
    log.WaitFor(5);
    EXPECT_EQ((Names{"gate", "suspended:1", "resumed:1", "front:1", "later:1"}), log.Taken());
    // The thread list is read directly, without Taken, so the lock is held here. Entries 1 and 2
    // are the two notifications.
    std::lock_guard<std::mutex> hold(log.lock);
    EXPECT_EQ(queue->ThreadId(), log.threads[1]);
    EXPECT_EQ(queue->ThreadId(), log.threads[2]);
}

TEST_F(ExecQueueTest, RequestsInTheWrongStateAreRefused) {
    EXPECT_EQ(0, JsExecQueue::Resume(&queue, nullptr, nullptr, nullptr, 0));  // running
    Block();
    // The gate occupies the thread, so this request can only wait in the queue.
    ASSERT_EQ(1, JsExecQueue::Suspend(&queue, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(0, JsExecQueue::Resume(&queue, nullptr, nullptr, nullptr, 0));  // requested, not yet suspended
    // Lets the thread leave the gate before TearDown deletes the queue.
    log.Open();
}

TEST_F(ExecQueueTest, TerminateRunsQueuedJobsWithRunZeroThenTheFinalJob) {
    Block();
    for (const char* name : {"1", "2", "3", "4", "5"}) Post(name);
    Post("kept", 1);
    // The gate and the six queued jobs make 7; the final job is not counted.
    EXPECT_EQ(7, JsExecQueue::Terminate(&queue, &Record, &log, const_cast<char*>("final"), 0));
    EXPECT_EQ(-1, Post("refused"));
    EXPECT_EQ(-1, PostFront("refused"));
    EXPECT_EQ(-1, JsExecQueue::Terminate(&queue, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(0, JsExecQueue::Suspend(&queue, nullptr, nullptr, nullptr, 0));
    log.Open();
    // Gate, five plain jobs, the kept one and the final one make 8. Jobs with run 0 are still
    // called, so they log too.
    log.WaitFor(8);
    EXPECT_EQ(queue->Join(), 0);
    EXPECT_EQ((Names{"gate", "1:0", "2:0", "3:0", "4:0", "5:0", "kept:1", "final:1"}), log.Taken());
}

TEST_F(ExecQueueTest, TerminatingASuspendedQueueReleasesIt) {
    ASSERT_EQ(1, JsExecQueue::Suspend(&queue, &Record, &log, const_cast<char*>("suspended"), 0));
    log.WaitFor(1);
    Post("held");
    // Only the held job counts: neither the suspend job the thread sits in nor the final job is
    // included.
    EXPECT_EQ(1, JsExecQueue::Terminate(&queue, &Record, &log, const_cast<char*>("final"), 0));
    EXPECT_EQ(0, queue->Join());
    EXPECT_EQ((Names{"suspended:1", "held:0", "final:1"}), log.Taken());
}

TEST_F(ExecQueueTest, ASuspendStillQueuedAtTerminationNotifiesNotRunning) {
    Block();
    ASSERT_EQ(1, JsExecQueue::Suspend(&queue, &Record, &log, const_cast<char*>("suspend"), 0));
    // A null final job is accepted, and the queued suspend request is left out of the count, so
    // the 1 is the gate.
    EXPECT_EQ(1, JsExecQueue::Terminate(&queue, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(0, JsExecQueue::Resume(&queue, nullptr, nullptr, nullptr, 0));
    log.Open();
    EXPECT_EQ(0, queue->Join());
    EXPECT_EQ((Names{"gate", "suspend:0"}), log.Taken());
}

// A job that tries to delete the queue it runs on: refused, the queue goes on.
struct SelfDelete {
    // The address of the pointer, not the queue itself, since Delete takes the slot.
    JsExecQueue** slot;
    int result = 0;
};
void DeleteOwnQueue(void* record, void* log, uint32_t, uint8_t) {
    auto* r = static_cast<SelfDelete*>(record);
    // Stored before Add, whose lock makes the result visible to the test thread once WaitFor
    // returns.
    r->result = JsExecQueue::Delete(r->slot);
    static_cast<Log*>(log)->Add("tried");
}

TEST_F(ExecQueueTest, DeletingTheQueueFromItsOwnJobIsRefused) {
    // Lives on the test's stack, so the test must not return before the job has run; WaitFor(2)
    // below ensures that.
    SelfDelete record{&queue};
    ASSERT_GT(JsExecQueue::Post(&queue, &DeleteOwnQueue, &record, &log, 0, 0), 0);
    Post("after");
    log.WaitFor(2);
    EXPECT_EQ(-1, record.result);
    // A refused delete leaves the slot as it was.
    EXPECT_NE(nullptr, queue);
    EXPECT_EQ((Names{"tried", "after:1"}), log.Taken());
}

// Covers both a null slot address and a slot holding null. Posts, terminations and deletes answer
// -1, while suspend and resume answer 0, as they do in a wrong state. Record gets a null log here,
// so it must not be called.
TEST(ExecQueueSlots, NullSlotsAndEmptySlotsAreRefused) {
    JsExecQueue* none = nullptr;
    EXPECT_EQ(-1, JsExecQueue::Post(nullptr, &Record, nullptr, nullptr, 0, 0));
    EXPECT_EQ(-1, JsExecQueue::Post(&none, &Record, nullptr, nullptr, 0, 0));
    EXPECT_EQ(-1, JsExecQueue::PostFront(&none, &Record, nullptr, nullptr, 0, 0));
    EXPECT_EQ(-1, JsExecQueue::Terminate(&none, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(-1, JsExecQueue::TerminateAndDelete(&none, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(-1, JsExecQueue::Delete(&none));
    EXPECT_EQ(0, JsExecQueue::Suspend(&none, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(0, JsExecQueue::Resume(nullptr, nullptr, nullptr, nullptr, 0));
}

}  // namespace
