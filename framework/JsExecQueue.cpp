// The script execution queue: its job list and thread.
#include "hux/JsExecQueue.h"

#include <new>

#include "graphics/SemaGuard.h"
#include "hux/JsHeap.h"
#include "huxhost/kernel/ThreadService.h"

namespace {

using Hold = GraphicsLock::Guard;

// Returns null when the heap has no memory. The links stay unset until Link fills them in.
ExecJobList::Node* NewNode(const JsExecJob& job) {
    auto* node = static_cast<ExecJobList::Node*>(JsHeap::Alloc(sizeof(ExecJobList::Node)));
    if (node != nullptr) node->job = job;
    return node;
}

// The ring has a sentinel on it, so neither neighbour is null and the two ends need no special
// case. after->next is used twice before the last line overwrites it.
void Link(ExecJobList::Node* node, ExecJobList::Node* after) {
    node->prev = after;
    node->next = after->next;
    after->next->prev = node;
    after->next = node;
}

}  // namespace

// An empty list is the sentinel pointing at itself both ways. If the sentinel can't be allocated,
// both pushes fail and the count stays at zero.
ExecJobList::ExecJobList() : m_sentinel(static_cast<Node*>(JsHeap::Alloc(sizeof(Node)))) {
    if (m_sentinel != nullptr) m_sentinel->next = m_sentinel->prev = m_sentinel;
}

ExecJobList::~ExecJobList() {
    while (m_count > 0) PopFront();
    JsHeap::Free(m_sentinel);
}

bool ExecJobList::PushBack(const JsExecJob& job) { return m_sentinel != nullptr && InsertAfter(m_sentinel->prev, job); }

bool ExecJobList::PushFront(const JsExecJob& job) { return m_sentinel != nullptr && InsertAfter(m_sentinel, job); }

bool ExecJobList::InsertAfter(Node* at, const JsExecJob& job) {
    Node* node = NewNode(job);
    if (node == nullptr) return false;
    Link(node, at);
    ++m_count;
    return true;
}

void ExecJobList::PopFront() {
    if (m_count == 0) return;
    Node* node = m_sentinel->next;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    --m_count;
    JsHeap::Free(node);
}

JsExecQueue::JsExecQueue(int priority, int stackSize)
    : QorHuxThread(priority, stackSize, nullptr, 0),
      m_mutex(GraphicsLock::Create()),
      m_queueCond(&m_mutex, "nujsexec_queue"),
      m_resumeCond(&m_mutex, "nujsexec_resume") {
    // The thread starts last because Run uses the mutex, the conditions and the job list straight
    // away.
    Start();
}

// The lock is dropped before Join because the thread needs it to take the remaining jobs. After
// DeleteSlot the queue is already terminating, so the call here adds no second terminator.
JsExecQueue::~JsExecQueue() {
    {
        Hold hold(m_mutex);
        TerminateLocked(nullptr, nullptr, nullptr, 0);
    }
    Join();
    GraphicsLock::Delete(m_mutex);
}

bool JsExecQueue::OnQueueThread() const { return ThreadId() > 0 && ThreadService::GetThreadId() == ThreadId(); }

// Returns the job's running number, or -1 when the queue is terminating or memory is short. The
// function must not be null, since Run takes a null one as the end of the thread. A front job
// passes ordinary jobs but stays behind a control job at the head: with suspend, A queued, posting
// B to the front gives suspend, B, A.
int JsExecQueue::PostJob(JsExecJobFunction function, void* argument1, void* argument2, uint32_t argument3,
                         uint8_t keep, bool front) {
    Hold hold(m_mutex);
    if (m_terminating != 0) return -1;
    const JsExecJob job{function, argument1, argument2, argument3, 1, keep, 0};
    bool queued;
    if (!front)
        queued = m_jobs.PushBack(job);
    else if (m_jobs.Count() > 0 && m_jobs.First()->job.control != 0)
        queued = m_jobs.InsertAfter(m_jobs.First(), job);
    else
        queued = m_jobs.PushFront(job);
    if (!queued) return -1;
    const int counter = ++m_jobCounter;
    // The thread waits on this condition only while the list is empty, so only the step from zero
    // to one job has to wake it.
    if (m_jobs.Count() == 1) m_queueCond.Signal();
    return counter;
}

int JsExecQueue::Post(JsExecQueue** slot, JsExecJobFunction function, void* argument1, void* argument2,
                      uint32_t argument3, uint8_t keep) {
    if (slot == nullptr || *slot == nullptr) return -1;
    return (*slot)->PostJob(function, argument1, argument2, argument3, keep, false);
}

int JsExecQueue::PostFront(JsExecQueue** slot, JsExecJobFunction function, void* argument1, void* argument2,
                           uint32_t argument3, uint8_t keep) {
    if (slot == nullptr || *slot == nullptr) return -1;
    return (*slot)->PostJob(function, argument1, argument2, argument3, keep, true);
}

// The caller holds the mutex.
int JsExecQueue::TerminateLocked(JsExecJobFunction function, void* argument1, void* argument2, uint32_t argument3) {
    const uint8_t was = m_terminating;
    m_terminating = 1;
    // Jobs queued without keep are not dropped: Run still calls them, but with 0 as the last
    // argument. Only the first termination does this.
    if (was == 0) {
        for (ExecJobList::Node* node = m_jobs.First(); node != nullptr && node != m_jobs.End(); node = node->next)
            if (node->job.keep == 0) node->job.run = 0;
    }
    // Frees a thread held in SuspendJob; it would otherwise not reach the terminator, and Join
    // would not return.
    if (m_state != 0) {
        m_state = 0;
        m_resumeCond.Signal();
    }
    if (was != 0) return -1;
    if (function != nullptr) m_jobs.PushBack(JsExecJob{function, argument1, argument2, argument3, 1, 1, 0});
    // Without a node for the terminator the thread ends at the first empty list instead.
    m_jobs.PushBack(JsExecJob{nullptr, nullptr, nullptr, 0, 1, 1, 0});
    // Signalled whatever the count is: even if both pushes failed, a waiting thread has to wake
    // and see m_terminating.
    m_queueCond.Signal();
    return m_jobCounter;
}

int JsExecQueue::Terminate(JsExecQueue** slot, JsExecJobFunction function, void* argument1, void* argument2,
                           uint32_t argument3) {
    if (slot == nullptr || *slot == nullptr) return -1;
    JsExecQueue* queue = *slot;
    Hold hold(queue->m_mutex);
    return queue->TerminateLocked(function, argument1, argument2, argument3);
}

int JsExecQueue::DeleteSlot(JsExecQueue** slot, JsExecJobFunction function, void* argument1, void* argument2,
                            uint32_t argument3) {
    if (slot == nullptr || *slot == nullptr) return -1;
    JsExecQueue* queue = *slot;
    // Deleting waits for the thread to end, which a job of that thread never sees.
    if (queue->OnQueueThread()) return -1;
    // Terminate reads the slot, so it comes before the slot is cleared. Clearing the slot before
    // the delete means that jobs posting through it while the thread drains get -1. A queue that
    // was already terminating makes the result -1 but is deleted all the same.
    const int result = Terminate(slot, function, argument1, argument2, argument3);
    *slot = nullptr;
    delete queue;
    return result;
}

int JsExecQueue::TerminateAndDelete(JsExecQueue** slot, JsExecJobFunction function, void* argument1,
                                    void* argument2, uint32_t argument3) {
    return DeleteSlot(slot, function, argument1, argument2, argument3);
}

int JsExecQueue::Delete(JsExecQueue** slot) { return DeleteSlot(slot, nullptr, nullptr, nullptr, 0); }

int JsExecQueue::Suspend(JsExecQueue** slot, JsExecJobFunction notify, void* argument1, void* argument2,
                         uint32_t argument3) {
    if (slot == nullptr || *slot == nullptr) return 0;
    JsExecQueue* queue = *slot;
    Hold hold(queue->m_mutex);
    // m_state is 0 in normal running, 1 while a suspend or resume is pending and 2 while
    // suspended. Accepting a suspend only in state 0 keeps at most one control job queued, so one
    // set of notify arguments in the members is enough.
    if (queue->m_state != 0 || queue->m_terminating != 0) return 0;
    const JsExecJob job{&SuspendJob, queue, reinterpret_cast<void*>(notify), 0, 1, 1, 1};
    if (!queue->m_jobs.PushFront(job)) return 0;
    queue->m_notifyArgument1 = argument1;
    queue->m_notifyArgument2 = argument2;
    queue->m_notifyArgument3 = argument3;
    queue->m_state = 1;
    if (queue->m_jobs.Count() == 1) queue->m_queueCond.Signal();
    return 1;
}

int JsExecQueue::Resume(JsExecQueue** slot, JsExecJobFunction notify, void* argument1, void* argument2,
                        uint32_t argument3) {
    if (slot == nullptr || *slot == nullptr) return 0;
    JsExecQueue* queue = *slot;
    Hold hold(queue->m_mutex);
    // Only a suspension that has taken effect can be resumed; one that is still pending, in state
    // 1, gives 0.
    if (queue->m_state != 2) return 0;
    const JsExecJob job{&ResumeJob, queue, reinterpret_cast<void*>(notify), 0, 1, 1, 1};
    if (!queue->m_jobs.PushFront(job)) return 0;
    queue->m_notifyArgument1 = argument1;
    queue->m_notifyArgument2 = argument2;
    queue->m_notifyArgument3 = argument3;
    queue->m_state = 1;
    queue->m_resumeCond.Signal();
    return 1;
}

void JsExecQueue::SuspendJob(void* self, void* notify, uint32_t, uint8_t) {
    auto* queue = static_cast<JsExecQueue*>(self);
    // Locked by hand so that notify runs without the mutex and may itself post or resume. The
    // notify arguments are copied first, because a Resume accepted once the state is 2 overwrites
    // them.
    ThreadService::WaitSema(queue->m_mutex, 1, nullptr);
    const uint8_t running = queue->m_terminating == 0 ? 1 : 0;
    void* a1 = queue->m_notifyArgument1;
    void* a2 = queue->m_notifyArgument2;
    const uint32_t a3 = queue->m_notifyArgument3;
    // A termination that came first already released the suspension.
    if (running != 0) queue->m_state = 2;
    ThreadService::SignalSema(queue->m_mutex, 1);
    if (notify != nullptr) reinterpret_cast<JsExecJobFunction>(notify)(a1, a2, a3, running);
    Hold hold(queue->m_mutex);
    while (queue->m_state == 2) queue->m_resumeCond.Wait();
}

void JsExecQueue::ResumeJob(void* self, void* notify, uint32_t, uint8_t) {
    auto* queue = static_cast<JsExecQueue*>(self);
    ThreadService::WaitSema(queue->m_mutex, 1, nullptr);
    const uint8_t running = queue->m_terminating == 0 ? 1 : 0;
    void* a1 = queue->m_notifyArgument1;
    void* a2 = queue->m_notifyArgument2;
    const uint32_t a3 = queue->m_notifyArgument3;
    // From here Suspend accepts a new request and may overwrite the notify arguments, which is why
    // they were copied above.
    queue->m_state = 0;
    ThreadService::SignalSema(queue->m_mutex, 1);
    if (notify != nullptr) reinterpret_cast<JsExecJobFunction>(notify)(a1, a2, a3, running);
}

void JsExecQueue::Run() {
    for (;;) {
        JsExecJob job;
        {
            Hold hold(m_mutex);
            while (m_jobs.Count() == 0) {
                // A termination whose terminator found no memory ends the thread here.
                if (m_terminating != 0) return;
                m_queueCond.Wait();
            }
            // Copied and removed under the lock but called outside it, so a job can post to its
            // own queue. PopFront frees the node, hence the copy.
            job = m_jobs.First()->job;
            m_jobs.PopFront();
        }
        if (job.function == nullptr) return;
        job.function(job.argument1, job.argument2, job.argument3, job.run);
    }
}
