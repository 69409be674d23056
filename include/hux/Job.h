// The job queue: long work on threads of its own while the main thread keeps drawing. Jobs of
// one queue run one after the other, each on a fresh thread; different queues run side by side.
// Completion callbacks run on the thread that polls the queues (the main thread, once a frame),
// or, for a queued job that is cancelled, on the cancelling thread. The job record's address is
// the handle; it is invalid once its callback has returned.
#pragma once

#include <cstdint>

#include "hux/Export.h"

struct QorHuxJob;

// Runs on the job's thread; its result is kept for the callback.
using QorHuxJobFunction = int (*)(void* argument, QorHuxJob* job);
// code: a QorHuxJobCompletion value.
using QorHuxJobCallback = void (*)(int code, void* argument, QorHuxJob* job, int result);

enum QorHuxJobState : int32_t {
    kJobQueued = 0,
    kJobRunning = 1,
    kJobFinished = 2,
    kJobCancelRequested = 3,
    kJobCancelled = 4,
};

enum QorHuxJobCompletion : int32_t {
    kJobCompleted = 0,        // finished and reported normally
    kJobCancelledQueued = 1,  // cancelled before it started
    kJobCancelledRunning = 2, // cancelled while or after running, or its result discarded
};

constexpr int32_t kJobPriorityLimit = 20;  // priorities must be below this

struct QorHuxJob {
    QorHuxJobFunction function;
    void* argument;
    int32_t priority;   // offset from the base job priority; below kJobPriorityLimit
    int32_t stackSize;  // bytes; negative for the default
    int32_t result;
    QorHuxJobCallback callback;
    int32_t state;      // QorHuxJobState, changed under the job semaphore
    int32_t threadId;   // or the creation error
};

extern "C" {
// Queues a job; null when refused (bad index, priority 20 or more, null function or callback),
// without memory, or when its queue's next job could not be started: null always means that
// nothing was queued.
HUX_EXPORT QorHuxJob* qorHuxPostJob(int queue, QorHuxJobFunction function, void* argument,
                                    int priority, int stackSize, QorHuxJobCallback callback);
// 1, or 0 for a bad index or a job that is not in the queue. A queued job is reported with
// code 1 before this returns; a running one is asked to stop (code 2 once its function returns).
HUX_EXPORT int qorHuxCancelJob(int queue, QorHuxJob* job);
// As qorHuxCancelJob; a finished job that is not yet reported is then reported with code 2.
HUX_EXPORT int qorHuxDiscardJob(int queue, QorHuxJob* job);
// Polled by job functions: 1 when the job was asked to stop.
HUX_EXPORT int qorHuxIsJobCancelRequested(QorHuxJob* job);
// Delays the calling thread; the delay's status.
HUX_EXPORT int qorHuxSleep(uint32_t milliseconds);

// Used by the framework object.
int qorHuxInitJobQueues(int count);   // 1, or 0 on failure
int qorHuxTermJobQueues();            // reports and frees every job; 1
int qorHuxPollJobQueues();            // 1, or 0 when a queue's next job could not be started
int qorHuxGetJobQueueCount();
int qorHuxGetPendingJobCount(int queue);  // jobs in any state, -1 for a bad index
}
