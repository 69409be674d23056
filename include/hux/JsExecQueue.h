// A plug-in's script execution thread: a first-in first-out list of small job records that
// other threads post and the thread runs one at a time, so that a script context is only ever
// used by that one thread. It can be suspended and resumed with a notification, and terminated
// with or without a final job; termination drains the list, telling each job whose keep flag is
// 0 not to do its work.
#pragma once
#include <cstdint>

#include "hux/Export.h"
#include "hux/Thread.h"

// A job function, and the notification of suspend and resume: (argument 1, argument 2,
// argument 3, run flag). With run flag 0 a job only frees what its record owns; a notification
// gets 1 while the queue is not terminating.
using JsExecJobFunction = void (*)(void* argument1, void* argument2, uint32_t argument3, uint8_t run);

struct JsExecJob {
    JsExecJobFunction function;  // null: the terminator that ends the thread
    void* argument1;
    void* argument2;
    uint32_t argument3;
    uint8_t run;      // termination clears it unless keep is set
    uint8_t keep;
    uint8_t control;  // suspend and resume jobs; a front post goes behind one at the head
};

// Circular doubly linked list of jobs on the script heap, with a sentinel node.
class ExecJobList {
public:
    struct Node {
        Node* next;
        Node* prev;
        JsExecJob job;
    };

    ExecJobList();
    ~ExecJobList();  // frees every node and the sentinel
    ExecJobList(const ExecJobList&) = delete;
    ExecJobList& operator=(const ExecJobList&) = delete;

    bool Valid() const { return m_sentinel != nullptr; }
    int32_t Count() const { return m_count; }
    Node* First() const { return m_count > 0 ? m_sentinel->next : nullptr; }
    Node* End() const { return m_sentinel; }
    // False when no node could be allocated.
    bool PushBack(const JsExecJob& job);
    bool PushFront(const JsExecJob& job);
    bool InsertAfter(Node* at, const JsExecJob& job);
    void PopFront();  // nothing when empty

private:
    Node* m_sentinel;
    int32_t m_count = 0;
};

class JsExecQueue : public QorHuxThread {
public:
    // Creates the kernel thread, the list, the mutex and both conditions, then starts it.
    JsExecQueue(int priority, int stackSize);
    // Terminates without a final job unless already terminating and waits for the thread.
    // Never from one of the queue's own jobs: the delete operations refuse that.
    ~JsExecQueue() override;

    // The operations take the address of the owner's queue pointer; a null slot (or a null
    // pointer in it) means there is no queue.
    // The new job count (1 or more), or -1: no queue, terminating, or no memory for the job.
    // A refused job is not called: the poster frees what it owns.
    HUX_EXPORT static int Post(JsExecQueue** slot, JsExecJobFunction function, void* argument1, void* argument2,
                               uint32_t argument3, uint8_t keep);
    // As Post, at the front (behind a suspend or resume job standing at the head).
    HUX_EXPORT static int PostFront(JsExecQueue** slot, JsExecJobFunction function, void* argument1,
                                    void* argument2, uint32_t argument3, uint8_t keep);
    // Termination with a final job (when function is not null): the job count, or -1 without a
    // queue or when already terminating. The queue object stays.
    static int Terminate(JsExecQueue** slot, JsExecJobFunction function, void* argument1, void* argument2,
                         uint32_t argument3);
    // Terminate, then delete the queue (joining its thread) and clear the slot. -1 and nothing
    // done when called from one of the queue's own jobs.
    HUX_EXPORT static int TerminateAndDelete(JsExecQueue** slot, JsExecJobFunction function, void* argument1,
                                             void* argument2, uint32_t argument3);
    // TerminateAndDelete without a final job.
    HUX_EXPORT static int Delete(JsExecQueue** slot);
    // 1 when accepted (suspend only while running, resume only while suspended), else 0.
    HUX_EXPORT static int Suspend(JsExecQueue** slot, JsExecJobFunction notify, void* argument1, void* argument2,
                                  uint32_t argument3);
    HUX_EXPORT static int Resume(JsExecQueue** slot, JsExecJobFunction notify, void* argument1, void* argument2,
                                 uint32_t argument3);

    // True on the queue's own thread.
    bool OnQueueThread() const;

protected:
    void Run() override;

private:
    int PostJob(JsExecJobFunction function, void* argument1, void* argument2, uint32_t argument3, uint8_t keep,
                bool front);
    int TerminateLocked(JsExecJobFunction function, void* argument1, void* argument2, uint32_t argument3);
    static void SuspendJob(void* queue, void* notify, uint32_t, uint8_t);
    static void ResumeJob(void* queue, void* notify, uint32_t, uint8_t);
    static int DeleteSlot(JsExecQueue** slot, JsExecJobFunction function, void* argument1, void* argument2,
                          uint32_t argument3);

    ExecJobList m_jobs;
    int32_t m_jobCounter = 0;
    uint8_t m_terminating = 0;
    int32_t m_state = 0;  // 0 running, 1 a suspend or resume queued, 2 suspended
    void* m_notifyArgument1 = nullptr;
    void* m_notifyArgument2 = nullptr;
    uint32_t m_notifyArgument3 = 0;
    int m_mutex;
    QorHuxCond m_queueCond;
    QorHuxCond m_resumeCond;
};
