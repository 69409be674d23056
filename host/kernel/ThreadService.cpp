// host/kernel stands in for the console's kernel: threads, dispatch and interrupts, files behind
// device prefixes, modules, the registry, clocks and the device window at the console's addresses.
// Threads, semaphores, event flags and callbacks over pthreads.
//
// One kernel lock guards every table and wait queue. A waiter sleeps on its own thread's
// condition; whoever releases it (a signal, a set, a cancel, a delete) takes it off the queue,
// applies its effect on the object and decides its result in the same locked step, so with
// clear-on-release exactly one waiter takes a bit.
//
// Threads that the service did not create (the process's main thread, a test's std::thread) get
// an id on first use, so they can wait and be told apart; they cannot be started, waited for,
// deleted or terminated.
//
// A running thread cannot be stopped safely from outside: a terminate request marks it, wakes it
// if it waits, and the thread ends (by pthread_exit, which unwinds its stack) at its next wait or
// delay. Ending runs destructors; a wait inside a noexcept function ends the process instead.
#include "huxhost/kernel/ThreadService.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "huxhost/kernel/HostControl.h"

namespace ThreadService {

namespace {

constexpr int kMinPriority = 1;
constexpr int kMaxPriority = 127;
constexpr int kForeignPriority = 32;  // threads the service did not create
constexpr size_t kStackFloor = kMinStackSize;  // the same in every build
constexpr size_t kCreationLogSize = 256;
constexpr size_t kDelayLogSize = 1024;
constexpr size_t kThreadNameMax = 15;  // what pthread_setname_np takes

constexpr int kPending = 1;     // a waiter's result while it still waits
constexpr int kTerminated = 2;  // the waiting thread must end

struct Thread;

struct Waiter {
    Thread* thread = nullptr;
    int result = kPending;
    int count = 0;                               // semaphore: units wanted
    uint32_t bits = 0, mode = 0, pattern = 0;   // event flag: wanted, clear mode, seen at release
};

enum class ThreadState { kDormant, kRunning, kEnded };

struct Thread {
    int id = 0;
    std::string name;
    ThreadEntry entry = nullptr;
    int priority = kForeignPriority;
    size_t stackSize = 0;
    uint32_t attributes = 0;
    bool foreign = false;
    ThreadState state = ThreadState::kDormant;
    int exitStatus = 0;
    bool terminateRequested = false;
    bool deleteAtEnd = false;
    std::vector<unsigned char> argument;
    std::deque<Waiter*>* waitQueue = nullptr;  // where its waiter sits, for a terminate request
    Waiter* waiter = nullptr;
    std::condition_variable wake;
};

struct Semaphore {
    std::string name;
    uint32_t attributes;
    int initial;
    int count;
    int max;
    std::deque<Waiter*> waiters;
};

struct EventFlag {
    std::string name;
    uint32_t attributes;
    uint32_t pattern;
    std::deque<Waiter*> waiters;
};

struct Callback {
    std::string name;
    CallbackFunction function;
    void* argument;
};

struct Kernel {
    std::mutex lock;
    std::condition_variable threadEnded;
    int nextId = 1;
    std::unordered_map<int, std::shared_ptr<Thread>> threads;
    std::unordered_map<int, std::unique_ptr<Semaphore>> semaphores;
    std::unordered_map<int, std::unique_ptr<EventFlag>> eventFlags;
    std::map<int, Callback> callbacks;  // notified in id order
    std::deque<HostControl::ThreadCreation> creations;
    int failCreations = 0;
    std::deque<uint32_t> delays;
};

// Never destroyed: detached threads may still use it while the process exits.
Kernel& K() {
    static Kernel* kernel = new Kernel;
    return *kernel;
}

using Lock = std::unique_lock<std::mutex>;

// Ids are positive and shared by every kind of object, so a stale id never names another kind.
int NewId() {
    Kernel& k = K();
    for (;;) {
        int id = k.nextId;
        k.nextId = id == INT_MAX ? 1 : id + 1;
        if (!k.threads.count(id) && !k.semaphores.count(id) && !k.eventFlags.count(id) &&
            !k.callbacks.count(id))
            return id;
    }
}

thread_local Thread* t_self = nullptr;

// Removes a foreign thread's record when the thread ends.
struct ForeignRecord {
    int id = 0;
    ~ForeignRecord() {
        if (id == 0) return;
        std::lock_guard guard(K().lock);
        K().threads.erase(id);
    }
};
thread_local ForeignRecord t_foreign;

Thread* Self() {  // kernel lock held
    if (t_self) return t_self;
    auto thread = std::make_shared<Thread>();
    thread->id = NewId();
    thread->name = "host";
    thread->foreign = true;
    thread->state = ThreadState::kRunning;
    K().threads[thread->id] = thread;
    t_foreign.id = thread->id;
    t_self = thread.get();
    return t_self;
}

std::shared_ptr<Thread> FindThread(int id) {  // kernel lock held
    auto found = K().threads.find(id);
    return found == K().threads.end() ? nullptr : found->second;
}

[[noreturn]] void EndTerminated(Lock& lock) {
    t_self->exitStatus = HostError::kDeleted;
    lock.unlock();
    ::pthread_exit(nullptr);
}

// Every wait starts here: a thread marked for termination ends at its next wait.
void CheckTerminate(Lock& lock) {
    if (Self()->terminateRequested) EndTerminated(lock);
}

// Queues the waiter and sleeps until a releaser decides its result.
int Block(Lock& lock, Waiter& waiter, std::deque<Waiter*>& queue) {
    Thread* self = Self();
    waiter.thread = self;
    queue.push_back(&waiter);
    self->waitQueue = &queue;
    self->waiter = &waiter;
    self->wake.wait(lock, [&] { return waiter.result != kPending; });
    self->waitQueue = nullptr;
    self->waiter = nullptr;
    if (waiter.result == kTerminated) EndTerminated(lock);
    return waiter.result;
}

// Threads that releases under the kernel lock decided, woken once the lock is let go (declared
// before the lock's guard): woken under it, each would wake only to wait for the lock. Each
// record is held, so a thread that ends in between leaves its condition to the wake.
class Wakes {
public:
    Wakes() = default;
    Wakes(const Wakes&) = delete;
    Wakes& operator=(const Wakes&) = delete;
    ~Wakes() {
        for (const std::shared_ptr<Thread>& thread : m_threads) thread->wake.notify_all();
    }
    // Kernel lock held.
    void Add(Thread* thread) {
        auto found = K().threads.find(thread->id);
        if (found != K().threads.end() && found->second.get() == thread)
            m_threads.push_back(found->second);
        else
            thread->wake.notify_all();
    }

private:
    std::vector<std::shared_ptr<Thread>> m_threads;
};

// The caller has taken the waiter off its queue; the waiter's thread is woken now, or by
// `wakes` once the kernel lock is let go.
void Release(Waiter* waiter, int result, Wakes* wakes = nullptr) {
    waiter->result = result;
    waiter->thread->waitQueue = nullptr;
    waiter->thread->waiter = nullptr;
    if (wakes != nullptr)
        wakes->Add(waiter->thread);
    else
        waiter->thread->wake.notify_all();
}

void ReleaseAll(std::deque<Waiter*>& queue, int result) {
    while (!queue.empty()) {
        Waiter* waiter = queue.front();
        queue.pop_front();
        Release(waiter, result);
    }
}

// Runs when a created thread ends, by return, exit or termination.
void Finish(const std::shared_ptr<Thread>& thread, bool returned, int status) {
    std::lock_guard guard(K().lock);
    if (returned) thread->exitStatus = status;
    thread->state = ThreadState::kEnded;
    if (thread->deleteAtEnd) {
        auto found = K().threads.find(thread->id);
        if (found != K().threads.end() && found->second == thread) K().threads.erase(found);
    }
    K().threadEnded.notify_all();
}

struct EndGuard {
    std::shared_ptr<Thread> thread;
    bool returned = false;
    int status = 0;
    ~EndGuard() { Finish(thread, returned, status); }
};

void* Trampoline(void* raw) {
    std::unique_ptr<std::shared_ptr<Thread>> owned(static_cast<std::shared_ptr<Thread>*>(raw));
    EndGuard guard{*owned};
    owned.reset();
    Thread* thread = guard.thread.get();
    t_self = thread;
    ::pthread_setname_np(::pthread_self(), thread->name.substr(0, kThreadNameMax).c_str());
    // The argument block is only read by this thread once started, so no lock is needed.
    void* block = thread->argument.empty() ? nullptr : thread->argument.data();
    guard.status = thread->entry(thread->argument.size(), block);
    guard.returned = true;
    return nullptr;
}

bool ValidPriority(int priority) { return priority >= kMinPriority && priority <= kMaxPriority; }

// Threads made without the service (std::thread in the stand-ins and the runner) take the
// process's default stack, which follows the stack limit of the shell that started it: never
// less than the service's floor.
[[maybe_unused]] const bool s_defaultStackRaised = [] {
    pthread_attr_t attr;
    size_t size = 0;
    if (::pthread_getattr_default_np(&attr) != 0) return false;
    bool raised = ::pthread_attr_getstacksize(&attr, &size) == 0 && size < kStackFloor &&
                  ::pthread_attr_setstacksize(&attr, kStackFloor) == 0 && ::pthread_setattr_default_np(&attr) == 0;
    ::pthread_attr_destroy(&attr);
    return raised;
}();

}  // namespace

// Threads.

int CreateThread(const char* name, ThreadEntry entry, int priority, int stackSize,
                 uint32_t attributes, const ThreadOption* option) {
    if (!entry || !ValidPriority(priority) || stackSize < 0) return HostError::kBadArgument;
    if (option && option->size != sizeof(ThreadOption)) return HostError::kBadArgument;
    std::lock_guard guard(K().lock);
    Kernel& k = K();
    if (k.failCreations > 0) {
        --k.failCreations;
        return HostError::kNoMemory;
    }
    auto thread = std::make_shared<Thread>();
    thread->id = NewId();
    thread->name = name ? name : "";
    thread->entry = entry;
    thread->priority = priority;
    thread->stackSize = static_cast<size_t>(stackSize);
    thread->attributes = attributes;
    k.threads[thread->id] = thread;
    k.creations.push_back({thread->id, thread->name, priority, stackSize, attributes});
    if (k.creations.size() > kCreationLogSize) k.creations.pop_front();
    return thread->id;
}

int StartThread(int id, size_t argSize, const void* argBlock) {
    if (argSize > 0 && !argBlock) return HostError::kBadArgument;
    Lock lock(K().lock);
    std::shared_ptr<Thread> thread = FindThread(id);
    if (!thread) return HostError::kNotFound;
    if (thread->foreign || thread->state != ThreadState::kDormant) return HostError::kBadState;
    const auto* bytes = static_cast<const unsigned char*>(argBlock);
    thread->argument.assign(bytes, bytes + argSize);

    pthread_attr_t attr;
    ::pthread_attr_init(&attr);
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    size_t stack = std::max(thread->stackSize, kStackFloor);
    ::pthread_attr_setstacksize(&attr, (stack + page - 1) / page * page);
    thread->state = ThreadState::kRunning;
    auto* handoff = new std::shared_ptr<Thread>(thread);
    pthread_t handle;
    int error = ::pthread_create(&handle, &attr, Trampoline, handoff);
    ::pthread_attr_destroy(&attr);
    if (error != 0) {
        delete handoff;
        thread->state = ThreadState::kDormant;
        thread->argument.clear();
        return HostError::kNoMemory;
    }
    return 0;
}

void ExitThread(int status) {
    {
        std::lock_guard guard(K().lock);
        Self()->exitStatus = status;
    }
    ::pthread_exit(nullptr);
}

void ExitDeleteThread(int status) {
    {
        std::lock_guard guard(K().lock);
        Thread* self = Self();
        self->exitStatus = status;
        self->deleteAtEnd = true;
    }
    ::pthread_exit(nullptr);
}

int TerminateDeleteThread(int id) {
    std::lock_guard guard(K().lock);
    std::shared_ptr<Thread> thread = FindThread(id);
    if (!thread) return HostError::kNotFound;
    if (thread->foreign || thread.get() == t_self) return HostError::kBadState;
    if (thread->state != ThreadState::kRunning) {
        K().threads.erase(id);
        return 0;
    }
    thread->terminateRequested = true;
    thread->deleteAtEnd = true;
    if (thread->waiter) {
        auto& queue = *thread->waitQueue;
        queue.erase(std::find(queue.begin(), queue.end(), thread->waiter));
        Release(thread->waiter, kTerminated);
    }
    thread->wake.notify_all();        // a delay
    K().threadEnded.notify_all();     // a wait for another thread's end
    return 0;
}

int DeleteThread(int id) {
    std::lock_guard guard(K().lock);
    std::shared_ptr<Thread> thread = FindThread(id);
    if (!thread) return HostError::kNotFound;
    if (thread->foreign || thread->state == ThreadState::kRunning) return HostError::kBadState;
    K().threads.erase(id);
    return 0;
}

int WaitThreadEnd(int id, uint32_t* timeout) {
    Lock lock(K().lock);
    CheckTerminate(lock);
    std::shared_ptr<Thread> thread = FindThread(id);
    if (!thread) return HostError::kNotFound;
    Thread* self = Self();
    if (thread->foreign || thread.get() == self) return HostError::kBadState;
    if (thread->state == ThreadState::kDormant) return HostError::kBadState;  // would never end
    auto ended = [&] { return thread->state == ThreadState::kEnded || self->terminateRequested; };
    if (timeout == nullptr) {
        K().threadEnded.wait(lock, ended);
    } else if (!K().threadEnded.wait_for(lock, std::chrono::microseconds(*timeout), ended)) {
        *timeout = 0;
        return HostError::kTimedOut;
    }
    if (thread->state != ThreadState::kEnded) EndTerminated(lock);
    return thread->exitStatus;
}

int ChangeThreadPriority(int id, int priority) {
    if (!ValidPriority(priority)) return HostError::kBadArgument;
    std::lock_guard guard(K().lock);
    Thread* thread = id == 0 ? Self() : FindThread(id).get();
    if (!thread) return HostError::kNotFound;
    thread->priority = priority;
    return 0;
}

int GetThreadCurrentPriority() {
    std::lock_guard guard(K().lock);
    return Self()->priority;
}

int GetThreadId() {
    std::lock_guard guard(K().lock);
    return Self()->id;
}

int DelayThread(uint32_t microseconds) {
    Lock lock(K().lock);
    Kernel& k = K();
    k.delays.push_back(microseconds);
    if (k.delays.size() > kDelayLogSize) k.delays.pop_front();
    CheckTerminate(lock);
    Thread* self = Self();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    self->wake.wait_until(lock, deadline, [&] { return self->terminateRequested; });
    CheckTerminate(lock);
    return 0;
}

// Semaphores.

int CreateSema(const char* name, uint32_t attributes, int initialCount, int maxCount,
               const void* /*option*/) {
    if (maxCount < 1 || initialCount < 0 || initialCount > maxCount) return HostError::kBadArgument;
    std::lock_guard guard(K().lock);
    int id = NewId();
    K().semaphores[id] = std::make_unique<Semaphore>(
        Semaphore{name ? name : "", attributes, initialCount, initialCount, maxCount, {}});
    return id;
}

namespace {
Semaphore* FindSema(int id) {
    auto found = K().semaphores.find(id);
    return found == K().semaphores.end() ? nullptr : found->second.get();
}
}  // namespace

int DeleteSema(int id) {
    std::lock_guard guard(K().lock);
    Semaphore* sema = FindSema(id);
    if (!sema) return HostError::kNotFound;
    ReleaseAll(sema->waiters, HostError::kDeleted);
    K().semaphores.erase(id);
    return 0;
}

int WaitSema(int id, int count, uint32_t* timeout) {
    if (timeout) return HostError::kUnsupported;
    Lock lock(K().lock);
    CheckTerminate(lock);
    Semaphore* sema = FindSema(id);
    if (!sema) return HostError::kNotFound;
    if (count < 1 || count > sema->max) return HostError::kBadArgument;
    if (sema->waiters.empty() && sema->count >= count) {
        sema->count -= count;
        return 0;
    }
    Waiter waiter;
    waiter.count = count;
    int result = Block(lock, waiter, sema->waiters);
    return result;
}

int SignalSema(int id, int count) {
    Wakes wakes;
    std::lock_guard guard(K().lock);
    Semaphore* sema = FindSema(id);
    if (!sema) return HostError::kNotFound;
    if (count < 1) return HostError::kBadArgument;
    if (static_cast<int64_t>(sema->count) + count > sema->max) return HostError::kBadState;
    sema->count += count;
    // FIFO: the first waiter is served before any later one, even if a later one wants less.
    while (!sema->waiters.empty() && sema->waiters.front()->count <= sema->count) {
        Waiter* waiter = sema->waiters.front();
        sema->waiters.pop_front();
        sema->count -= waiter->count;
        Release(waiter, 0, &wakes);
    }
    return 0;
}

int PollSema(int id, int count) {
    std::lock_guard guard(K().lock);
    Semaphore* sema = FindSema(id);
    if (!sema) return HostError::kNotFound;
    if (count < 1) return HostError::kBadArgument;
    if (!sema->waiters.empty() || sema->count < count) return HostError::kNotAvailable;
    sema->count -= count;
    return 0;
}

int CancelSema(int id, int setCount, int* numWaitThreads) {
    std::lock_guard guard(K().lock);
    Semaphore* sema = FindSema(id);
    if (!sema) return HostError::kNotFound;
    if (setCount == -1) setCount = sema->initial;
    if (setCount < 0 || setCount > sema->max) return HostError::kBadArgument;
    if (numWaitThreads) *numWaitThreads = static_cast<int>(sema->waiters.size());
    ReleaseAll(sema->waiters, HostError::kCancelled);
    sema->count = setCount;
    return 0;
}

// Event flags.

namespace {

EventFlag* FindFlag(int id) {
    auto found = K().eventFlags.find(id);
    return found == K().eventFlags.end() ? nullptr : found->second.get();
}

bool ValidWait(uint32_t bits, uint32_t mode) {
    return bits != 0 && (mode == kEventWaitAnd || mode == kEventWaitClearAll || mode == kEventWaitClear);
}

// Tests the wait and, when it is satisfied, applies its clear mode at once.
bool TakeBits(EventFlag& flag, uint32_t bits, uint32_t mode, uint32_t* seen) {
    if ((flag.pattern & bits) != bits) return false;
    *seen = flag.pattern;
    if (mode == kEventWaitClearAll) flag.pattern = 0;
    if (mode == kEventWaitClear) flag.pattern &= ~bits;
    return true;
}

}  // namespace

int CreateEventFlag(const char* name, uint32_t attributes, uint32_t initialPattern,
                    const void* /*option*/) {
    std::lock_guard guard(K().lock);
    int id = NewId();
    K().eventFlags[id] =
        std::make_unique<EventFlag>(EventFlag{name ? name : "", attributes, initialPattern, {}});
    return id;
}

int SetEventFlag(int id, uint32_t bits) {
    Wakes wakes;
    std::lock_guard guard(K().lock);
    EventFlag* flag = FindFlag(id);
    if (!flag) return HostError::kNotFound;
    flag->pattern |= bits;
    // Waiters in arrival order; each release clears before the next waiter is considered.
    for (auto it = flag->waiters.begin(); it != flag->waiters.end();) {
        Waiter* waiter = *it;
        if (TakeBits(*flag, waiter->bits, waiter->mode, &waiter->pattern)) {
            it = flag->waiters.erase(it);
            Release(waiter, 0, &wakes);
        } else {
            ++it;
        }
    }
    return 0;
}

int ClearEventFlag(int id, uint32_t mask) {
    std::lock_guard guard(K().lock);
    EventFlag* flag = FindFlag(id);
    if (!flag) return HostError::kNotFound;
    flag->pattern &= mask;
    return 0;
}

int WaitEventFlag(int id, uint32_t bits, uint32_t mode, uint32_t* outPattern, uint32_t* timeout) {
    if (timeout) return HostError::kUnsupported;
    Lock lock(K().lock);
    CheckTerminate(lock);
    EventFlag* flag = FindFlag(id);
    if (!flag) return HostError::kNotFound;
    if (!ValidWait(bits, mode)) return HostError::kBadArgument;
    // No queued waiter is satisfied by the pattern (each set releases those it satisfies), so a
    // newcomer whose bits are set takes them without passing anyone.
    uint32_t seen = 0;
    if (TakeBits(*flag, bits, mode, &seen)) {
        if (outPattern) *outPattern = seen;
        return 0;
    }
    if (!(flag->attributes & kEventFlagMultipleWaiters) && !flag->waiters.empty())
        return HostError::kBadState;
    Waiter waiter;
    waiter.bits = bits;
    waiter.mode = mode;
    int result = Block(lock, waiter, flag->waiters);
    if (result == 0 && outPattern) *outPattern = waiter.pattern;
    return result;
}

int PollEventFlag(int id, uint32_t bits, uint32_t mode, uint32_t* outPattern) {
    std::lock_guard guard(K().lock);
    EventFlag* flag = FindFlag(id);
    if (!flag) return HostError::kNotFound;
    if (!ValidWait(bits, mode)) return HostError::kBadArgument;
    uint32_t seen = 0;
    if (!TakeBits(*flag, bits, mode, &seen)) return HostError::kNotAvailable;
    if (outPattern) *outPattern = seen;
    return 0;
}

int CancelEventFlag(int id, uint32_t newPattern, int* numWaitThreads) {
    std::lock_guard guard(K().lock);
    EventFlag* flag = FindFlag(id);
    if (!flag) return HostError::kNotFound;
    if (numWaitThreads) *numWaitThreads = static_cast<int>(flag->waiters.size());
    ReleaseAll(flag->waiters, HostError::kCancelled);
    flag->pattern = newPattern;
    return 0;
}

int DeleteEventFlag(int id) {
    std::lock_guard guard(K().lock);
    EventFlag* flag = FindFlag(id);
    if (!flag) return HostError::kNotFound;
    ReleaseAll(flag->waiters, HostError::kDeleted);
    K().eventFlags.erase(id);
    return 0;
}

// Callbacks.

int CreateCallback(const char* name, CallbackFunction function, void* argument) {
    if (!function) return HostError::kBadArgument;
    std::lock_guard guard(K().lock);
    int id = NewId();
    K().callbacks[id] = Callback{name ? name : "", function, argument};
    return id;
}

int DeleteCallback(int id) {
    std::lock_guard guard(K().lock);
    return K().callbacks.erase(id) ? 0 : HostError::kNotFound;
}

}  // namespace ThreadService

namespace HostControl {

using ThreadService::K;

std::vector<ThreadCreation> ThreadCreations() {
    std::lock_guard guard(K().lock);
    return {K().creations.begin(), K().creations.end()};
}

void ClearThreadCreations() {
    std::lock_guard guard(K().lock);
    K().creations.clear();
}

void FailThreadCreations(int count) {
    std::lock_guard guard(K().lock);
    K().failCreations = count > 0 ? count : 0;
}

std::vector<uint32_t> TakeDelays() {
    std::lock_guard guard(K().lock);
    std::vector<uint32_t> delays(K().delays.begin(), K().delays.end());
    K().delays.clear();
    return delays;
}

int WaitingThreads(int id) {
    std::lock_guard guard(K().lock);
    if (auto* sema = ThreadService::FindSema(id)) return static_cast<int>(sema->waiters.size());
    if (auto* flag = ThreadService::FindFlag(id)) return static_cast<int>(flag->waiters.size());
    return HostError::kNotFound;
}

int SemaphoreCount(const std::string& name) {
    std::lock_guard guard(K().lock);
    int count = 0;
    for (const auto& entry : K().semaphores) count += entry.second->name == name ? 1 : 0;
    return count;
}

int EventFlagCount(const std::string& name) {
    std::lock_guard guard(K().lock);
    int count = 0;
    for (const auto& entry : K().eventFlags) count += entry.second->name == name ? 1 : 0;
    return count;
}

int CallbackCount(const std::string& name) {
    std::lock_guard guard(K().lock);
    int count = 0;
    for (const auto& entry : K().callbacks) count += entry.second.name == name ? 1 : 0;
    return count;
}

int NotifyCallbacks(int arg1, int arg2) {
    std::vector<ThreadService::Callback> callbacks;
    {
        std::lock_guard guard(K().lock);
        for (const auto& entry : K().callbacks) callbacks.push_back(entry.second);
    }
    for (const auto& callback : callbacks) callback.function(arg1, arg2, callback.argument);
    return static_cast<int>(callbacks.size());
}

}  // namespace HostControl
