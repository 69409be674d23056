// The control thread: requests from any thread (the host's interface calls, the shell's suspend
// notification) wait here until nothing they depend on is in flight, then run on the main
// thread through the framework's sync call.
#include "hux/Page.h"
#include "hux/Plugin.h"
#include "huxhost/kernel/ThreadService.h"
#include "huxhost/shell/TzoBridge.h"
#include "quillview/QuillView.h"

namespace {

constexpr int kThreadPriority = 111;
constexpr int kThreadStack = 0x10000;
constexpr uint32_t kMutexAttributes = 0x100;
constexpr int kPowerSlot = 2;
constexpr const char* kVideoPlugin = "rkvideo_plugin";

using VideoPrepare = int (*)(void (*done)(int flag));

void WaitFlag(int flag, uint32_t bits) {
    ThreadService::WaitEventFlag(flag, bits, ThreadService::kEventWaitAnd, nullptr, nullptr);
}

std::atomic<void (*)(QorQuillViewThread*)> s_handOverHook{nullptr};

int HandOver(void* argument) {
    auto* thread = static_cast<QorQuillViewThread*>(argument);
    return thread->Cancelled() ? 0 : QuillViewProcessRequests(thread);
}

}  // namespace

QorQuillViewThread::QorQuillViewThread()
    : QorHuxThread(kThreadPriority, kThreadStack, "QorQuillView", 0),
      m_mutex(ThreadService::CreateSema("QorHuxMutex", kMutexAttributes, 1, 1, nullptr)) {
    m_condition = new QorHuxCond(&m_mutex, "QorHuxCond");
}

// The join may run on the main thread while the thread waits for it in a hand-over: Join serves
// that call, and once cancelled the call does nothing.
QorQuillViewThread::~QorQuillViewThread() {
    m_cancelled = true;
    End();
    delete m_condition;
    ThreadService::DeleteSema(m_mutex);
}

void QorQuillViewThread::End() {
    Lock();
    m_quit = 1;
    if (m_condition != nullptr) m_condition->Signal();
    Unlock();
    // Only this thread waits on the two flags: what it waits for no longer matters.
    if (qv != nullptr) {
        ThreadService::SetEventFlag(qv->suspendFlag, kSuspendFlagFree);
        ThreadService::SetEventFlag(qv->prepareUnloadFlag, PrepareUnload::kAll);
    }
    Join();
}

bool QorQuillViewThread::Quitting() {
    Lock();
    const bool quitting = m_quit != 0;
    Unlock();
    return quitting;
}

void QorQuillViewThread::SetHandOverHook(void (*hook)(QorQuillViewThread* thread)) { s_handOverHook = hook; }

void QorQuillViewThread::Lock() { ThreadService::WaitSema(m_mutex, 1, nullptr); }
void QorQuillViewThread::Unlock() { ThreadService::SignalSema(m_mutex, 1); }

void QorQuillViewThread::Post(uint32_t bits) {
    Lock();
    m_requests |= bits;
    m_condition->Signal();
    Unlock();
}

// Setting hold drops what is pending; bits posted while it is set wait until it clears.
void QorQuillViewThread::SetHold(uint8_t value) {
    Lock();
    m_hold = value;
    if (value != 0) m_requests = 0;
    else if (m_requests != 0) m_condition->Signal();
    Unlock();
}

uint32_t QorQuillViewThread::Requests() {
    Lock();
    const uint32_t requests = m_requests;
    Unlock();
    return requests;
}

void QorQuillViewThread::ClearRequests() {
    Lock();
    m_requests = 0;
    Unlock();
}

uint8_t QorQuillViewThread::Hold() {
    Lock();
    const uint8_t hold = m_hold;
    Unlock();
    return hold;
}

void QorQuillViewThread::Run() {
    Lock();
    while (m_quit == 0) {
        // A held thread waits like an idle one: it must not spin with a request pending.
        while (m_quit == 0 && (m_requests == 0 || m_hold != 0)) {
            m_condition->Wait();
            ++m_wakeups;
        }
        if (m_quit != 0) break;
        const uint32_t requests = m_requests;
        Unlock();
        QuillViewWaitSessionIdle();
        if (requests & Request::kSuspend) {
            WaitFlag(qv->suspendFlag, kSuspendFlagFree);
        } else if (requests & Request::kUnload) {
            WaitFlag(qv->prepareUnloadFlag, PrepareUnload::kAll);
            const void* video = qv->engineState == EngineState::kReleased ? QuillViewFindInterface(kVideoPlugin) : nullptr;
            if (video != nullptr && reinterpret_cast<VideoPrepare const*>(video)[1](QuillViewVideoDone) == 0)
                WaitFlag(qv->prepareUnloadFlag, PrepareUnload::kAll);
        }
        if (Quitting()) {
            Lock();
            break;
        }
        if (auto* hook = s_handOverHook.load()) hook(this);
        qorHuxGlobalSyncCall.Call(HandOver, this);
        Lock();
    }
    Unlock();
}

void QuillViewPostRequest(uint32_t bits) { qv->thread->Post(bits); }
void QuillViewSetHold(uint8_t value) { qv->thread->SetHold(value); }

int QuillViewProcessRequests(void* argument) {
    auto* thread = static_cast<QorQuillViewThread*>(argument);
    const uint32_t requests = thread->Requests();
    const int state = qv->engineState;
    if (requests & Request::kExit) {
        QuillViewReturnToHost();
    } else if (requests & Request::kStop) {
        QuillViewResumeHost(3);
    } else if (requests & Request::kUnload) {
        if (state == EngineState::kDialogShown) QuillViewCloseDialogOfKind(qv->dialogKind);
        if (qv->promptState == PromptState::kClosed) QuillViewCloseAuthDialog();
        if (qv->promptState == PromptState::kShown) QuillViewCloseMessage();
        QuillViewReleaseEngine();
        QuillViewReturnToHost();
        thread->SetHold(1);
    }
    if (requests & Request::kSuspend) {
        const int now = qv->engineState;
        if (now == EngineState::kReleased) {
            QuillViewSaveCookies();
            QuillViewShellClientBusy(0);
        } else if (now >= EngineState::kPageUp) {
            if (DownloadOnly()) {
                QuillViewSaveCookies();
            } else {
                QuillViewSetNetwork(0);
                QuillViewSaveCookies();
                QuillViewUnloadModules(2);
            }
            QuillViewShellClientBusy(0);
        }
        qorTzoBridgeAckPowerSlot(kPowerSlot);
    }
    thread->ClearRequests();
    return 0;
}
