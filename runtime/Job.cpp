#include "hux/Job.h"

#include <atomic>
#include <cstddef>
#include <new>

#include "hux/Heap.h"
#include "hux/Thread.h"
#include "huxhost/kernel/ThreadService.h"

namespace {

constexpr const char* kJobName = "QorHuxJob";  // the semaphore and every job thread
constexpr uint32_t kSemaphoreAttributes = 0x100;
// Job priorities below this lower the thread below the base; those in between use the base.
constexpr int32_t kLowPriorityThreshold = -161113;
constexpr int kJobThreadExitStatus = 1;
// Internal state after termination gave up waiting: the function is still running.
constexpr int32_t kJobAbandoned = 5;
// How long termination waits for running jobs to return once asked to stop.
constexpr uint32_t kTermWaitMicroseconds = 1'000'000;
constexpr uint32_t kTermPollMicroseconds = 1'000;

struct JobNode {
    JobNode* next;
    QorHuxJob* job;
};

// The "QorHuxJob" semaphore of one set of queues. Every job block counts as a user, and so do
// the queues until termination: a job thread that outlives termination still needs it.
struct JobSemaphore {
    int id;
    std::atomic<int> users;
};

// One main-heap block per job: the queue node, the record, and the semaphore of the queues it
// was posted to. Its owners are the queue until the job is reported, and the job's thread from
// its start until it ends, however it ends (a terminated thread ends at its next wait); the
// last owner frees it.
struct JobBlock {
    JobNode node;
    QorHuxJob job;
    JobSemaphore* semaphore;
    std::atomic<int> owners;
    bool reporting;  // its callback is running: a nested poll leaves it alone
};

struct QueueHead {
    JobNode* first;
    JobNode** lastLink;  // the last node's next word, or &first when empty
};

int s_queueCount = 0;
QueueHead* s_queues = nullptr;
JobSemaphore* s_semaphore = nullptr;

// Holds the job semaphore, which guards the queue lists and every job's state.
class JobLock {
public:
    explicit JobLock(const JobSemaphore* semaphore) : m_semaphore(semaphore->id) { Lock(); }
    ~JobLock() { Unlock(); }
    JobLock(const JobLock&) = delete;
    JobLock& operator=(const JobLock&) = delete;
    void Lock() {
        ThreadService::WaitSema(m_semaphore, 1, nullptr);
        m_held = true;
    }
    void Unlock() {
        if (m_held) ThreadService::SignalSema(m_semaphore, 1);
        m_held = false;
    }

private:
    int m_semaphore;
    bool m_held = false;
};

bool IsValidQueue(int queue) { return s_queues != nullptr && queue >= 0 && queue < s_queueCount; }

JobBlock* BlockOf(QorHuxJob* job) {
    return reinterpret_cast<JobBlock*>(reinterpret_cast<char*>(job) - offsetof(JobBlock, job));
}

JobNode* UnlinkHead(QueueHead& queue) {
    JobNode* node = queue.first;
    queue.first = node->next;
    if (queue.first == nullptr) queue.lastLink = &queue.first;
    return node;
}

// The link word that points at job's node in queue, or null.
JobNode** FindLink(QueueHead& queue, const QorHuxJob* job) {
    for (JobNode** link = &queue.first; *link != nullptr; link = &(*link)->next) {
        if ((*link)->job == job) return link;
    }
    return nullptr;
}

void Unlink(QueueHead& queue, JobNode** link) {
    JobNode* node = *link;
    *link = node->next;
    if (queue.lastLink == &node->next) queue.lastLink = link;
}

void ReleaseSemaphore(JobSemaphore* semaphore) {
    if (semaphore->users.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    ThreadService::DeleteSema(semaphore->id);
    semaphore->~JobSemaphore();
    qorHuxFree(semaphore);
}

// Drops one owner of the job's block; the last one frees it.
void ReleaseJob(QorHuxJob* job) {
    JobBlock* block = BlockOf(job);
    if (block->owners.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    JobSemaphore* semaphore = block->semaphore;
    block->~JobBlock();
    qorHuxFree(block);
    ReleaseSemaphore(semaphore);
}

// The thread's share of its job, given up however the thread ends: by returning, by exit or
// unwound by a terminate request at a wait.
class ThreadShare {
public:
    explicit ThreadShare(QorHuxJob* job) : m_job(job) {}
    ~ThreadShare() { ReleaseJob(m_job); }
    ThreadShare(const ThreadShare&) = delete;
    ThreadShare& operator=(const ThreadShare&) = delete;

private:
    QorHuxJob* m_job;
};

int JobThreadPriority(int32_t jobPriority, int32_t base) {
    if (jobPriority < kLowPriorityThreshold) return base + jobPriority - kLowPriorityThreshold;
    if (jobPriority < 0) return base;
    return base + jobPriority;
}

bool IsRunning(int32_t state) { return state == kJobRunning || state == kJobCancelRequested; }

}  // namespace

extern "C" {

// The job's thread: runs the function, then records how it ended.
static int qorHuxJobThreadEntry(size_t argSize, void* argBlock) {
    if (argSize < sizeof(QorHuxJob*)) ThreadService::ExitDeleteThread(kJobThreadExitStatus);
    QorHuxJob* job = *static_cast<QorHuxJob**>(argBlock);
    {
        ThreadShare share(job);
        const int result = job->function(job->argument, job);
        JobLock lock(BlockOf(job)->semaphore);
        job->result = result;
        if (job->state == kJobRunning) {
            job->state = kJobFinished;
        } else if (job->state == kJobCancelRequested) {
            job->state = kJobCancelled;
        }
    }
    ThreadService::ExitDeleteThread(kJobThreadExitStatus);
}

// Starts the head job of the queue when it is still waiting; the caller holds the semaphore.
// False when its thread could not be created or started (the job stays queued).
static bool qorHuxStartNextJob(int queue) {
    JobNode* head = s_queues[queue].first;
    if (head == nullptr) return true;
    QorHuxJob* job = head->job;
    if (job->state != kJobQueued) return true;

    const SystemParam* param = qorHuxGetSystemParam();
    const int priority = JobThreadPriority(job->priority, param->jobBasePriority);
    const int stackSize = job->stackSize >= 0 ? job->stackSize : param->defaultStackSize;
    const ThreadService::ThreadOption option{sizeof(ThreadService::ThreadOption), param->stackPartition};
    const int id = ThreadService::CreateThread(kJobName, &qorHuxJobThreadEntry, priority, stackSize, 0,
                                               &option);
    job->threadId = id;
    if (id <= 0) return false;
    QorHuxJob* argument = job;
    BlockOf(job)->owners.fetch_add(1, std::memory_order_relaxed);  // the thread's share
    if (ThreadService::StartThread(id, sizeof argument, &argument) < 0) {
        BlockOf(job)->owners.fetch_sub(1, std::memory_order_relaxed);
        ThreadService::TerminateDeleteThread(id);
        return false;
    }
    job->state = kJobRunning;
    return true;
}

// Calls the callback of the head job, then unlinks and frees it. The job stays at the head
// while its callback runs, so the callback sees it pending and may cancel or discard it; the
// caller holds the semaphore, which is held again on return.
static void ReportHead(int queue, JobLock& lock, int code) {
    QorHuxJob* job = s_queues[queue].first->job;
    JobBlock* block = BlockOf(job);
    block->reporting = true;
    const int result = job->result;
    lock.Unlock();
    job->callback(code, job->argument, job, result);
    lock.Lock();
    if (JobNode** link = FindLink(s_queues[queue], job)) Unlink(s_queues[queue], link);
    lock.Unlock();
    ReleaseJob(job);
    lock.Lock();
}

static bool IsReportable(int queue, int32_t state) {
    JobNode* head = s_queues[queue].first;
    return head != nullptr && head->job->state == state && !BlockOf(head->job)->reporting;
}

// Reports and frees the cancelled jobs at the head of the queue; the caller holds the semaphore.
static void qorHuxFlushCancelledJobs(int queue, JobLock& lock) {
    while (IsReportable(queue, kJobCancelled)) ReportHead(queue, lock, kJobCancelledRunning);
}

int qorHuxInitJobQueues(int count) {
    if (count < 0 || static_cast<size_t>(count) > 0x7FFFFFF0u / sizeof(QueueHead)) return 0;
    auto* queues = static_cast<QueueHead*>(qorHuxMalloc(static_cast<uint32_t>(count * sizeof(QueueHead))));
    if (queues == nullptr) return 0;
    for (int i = 0; i < count; ++i) queues[i] = QueueHead{nullptr, &queues[i].first};
    void* memory = qorHuxMalloc(sizeof(JobSemaphore));
    const int id = memory != nullptr
                       ? ThreadService::CreateSema(kJobName, kSemaphoreAttributes, 1, 1, nullptr)
                       : 0;
    if (id <= 0) {
        qorHuxFree(memory);
        qorHuxFree(queues);
        return 0;
    }
    auto* semaphore = new (memory) JobSemaphore{id, 1};
    s_queues = queues;
    s_queueCount = count;
    s_semaphore = semaphore;
    return 1;
}

int qorHuxTermJobQueues() {
    if (s_queues == nullptr) return 1;
    // A running thread cannot be killed safely: ask every running job to stop and give the
    // functions a bounded time to return.
    auto anyRunning = [](bool requestStop) {
        JobLock lock(s_semaphore);
        bool running = false;
        for (int i = 0; i < s_queueCount; ++i) {
            for (JobNode* node = s_queues[i].first; node != nullptr; node = node->next) {
                if (requestStop && node->job->state == kJobRunning) node->job->state = kJobCancelRequested;
                running = running || IsRunning(node->job->state);
            }
        }
        return running;
    };
    bool running = anyRunning(true);
    for (uint32_t waited = 0; running && waited < kTermWaitMicroseconds; waited += kTermPollMicroseconds) {
        ThreadService::DelayThread(kTermPollMicroseconds);
        running = anyRunning(false);
    }

    for (int i = 0; i < s_queueCount; ++i) {
        for (;;) {
            JobLock lock(s_semaphore);
            if (s_queues[i].first == nullptr) break;
            QorHuxJob* job = UnlinkHead(s_queues[i])->job;
            const int32_t state = job->state;
            const int result = job->result;
            if (IsRunning(state)) ThreadService::TerminateDeleteThread(job->threadId);
            lock.Unlock();

            const int code = state == kJobQueued     ? kJobCancelledQueued
                             : state == kJobFinished ? kJobCompleted
                                                     : kJobCancelledRunning;
            job->callback(code, job->argument, job, result);

            if (IsRunning(state)) {
                // A function still running sees the request; its thread frees the block.
                lock.Lock();
                if (IsRunning(job->state)) job->state = kJobAbandoned;
                lock.Unlock();
            }
            ReleaseJob(job);
        }
    }
    qorHuxFree(s_queues);
    s_queues = nullptr;
    s_queueCount = 0;
    // Deleted now, or by the last job thread that outlived termination.
    ReleaseSemaphore(s_semaphore);
    s_semaphore = nullptr;
    return 1;
}

QorHuxJob* qorHuxPostJob(int queue, QorHuxJobFunction function, void* argument, int priority,
                         int stackSize, QorHuxJobCallback callback) {
    if (!IsValidQueue(queue) || priority >= kJobPriorityLimit || function == nullptr ||
        callback == nullptr) {
        return nullptr;
    }
    void* memory = qorHuxMalloc(sizeof(JobBlock));
    if (memory == nullptr) return nullptr;
    auto* block = new (memory) JobBlock{};
    block->job = QorHuxJob{function, argument, priority, stackSize, 0, callback, kJobQueued, 0};
    block->node = JobNode{nullptr, &block->job};
    block->semaphore = s_semaphore;
    block->owners.store(1, std::memory_order_relaxed);
    s_semaphore->users.fetch_add(1, std::memory_order_relaxed);

    JobLock lock(s_semaphore);
    QueueHead& head = s_queues[queue];
    JobNode** previousLast = head.lastLink;
    *head.lastLink = &block->node;
    head.lastLink = &block->node.next;
    if (qorHuxStartNextJob(queue)) return &block->job;
    // The queue could not start its next job: withdraw this one, so that null means that
    // nothing was queued and the caller still owns its argument.
    *previousLast = nullptr;
    head.lastLink = previousLast;
    lock.Unlock();
    ReleaseJob(&block->job);
    return nullptr;
}

int qorHuxPollJobQueues() {
    for (int i = 0; i < s_queueCount; ++i) {
        JobLock lock(s_semaphore);
        if (IsReportable(i, kJobFinished)) {
            ReportHead(i, lock, kJobCompleted);
        } else if (IsReportable(i, kJobCancelled)) {
            qorHuxFlushCancelledJobs(i, lock);
        } else {
            continue;
        }
        if (!qorHuxStartNextJob(i)) return 0;
    }
    return 1;
}

}  // extern "C"

namespace {

enum class CancelKind { kCancel, kDiscard };

int CancelOrDiscard(int queue, QorHuxJob* job, CancelKind kind) {
    if (!IsValidQueue(queue) || job == nullptr) return 0;
    JobLock lock(s_semaphore);
    // The handle is looked up rather than trusted, so a stale one is simply not found. A job
    // that has started counts in any queue, a queued one only in its own.
    JobNode** link = nullptr;
    int owner = 0;
    for (; owner < s_queueCount; ++owner) {
        link = FindLink(s_queues[owner], job);
        if (link != nullptr) break;
    }
    if (link == nullptr) return 0;
    if (job->state == kJobQueued) {
        if (owner != queue) return 0;
        Unlink(s_queues[queue], link);
        lock.Unlock();
        job->callback(kJobCancelledQueued, job->argument, job, job->result);
        ReleaseJob(job);
        return 1;
    }
    if (job->state == kJobRunning) {
        job->state = kJobCancelRequested;
    } else if (kind == CancelKind::kDiscard && job->state == kJobFinished) {
        job->state = kJobCancelled;
    }
    return 1;
}

}  // namespace

extern "C" {

int qorHuxCancelJob(int queue, QorHuxJob* job) { return CancelOrDiscard(queue, job, CancelKind::kCancel); }

int qorHuxDiscardJob(int queue, QorHuxJob* job) {
    return CancelOrDiscard(queue, job, CancelKind::kDiscard);
}

int qorHuxIsJobCancelRequested(QorHuxJob* job) {
    if (job == nullptr) return 0;
    JobLock lock(BlockOf(job)->semaphore);
    return job->state == kJobCancelRequested || job->state == kJobAbandoned ? 1 : 0;
}

int qorHuxSleep(uint32_t milliseconds) {
    const uint64_t microseconds = static_cast<uint64_t>(milliseconds) * 1000;
    return ThreadService::DelayThread(microseconds > UINT32_MAX ? UINT32_MAX
                                                                : static_cast<uint32_t>(microseconds));
}

int qorHuxGetJobQueueCount() { return s_queueCount; }

int qorHuxGetPendingJobCount(int queue) {
    if (!IsValidQueue(queue)) return -1;
    JobLock lock(s_semaphore);
    int count = 0;
    for (JobNode* node = s_queues[queue].first; node != nullptr; node = node->next) ++count;
    return count;
}

}  // extern "C"
