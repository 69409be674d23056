// Threads and locks: a thread class of the module's own on the exported thread object, the
// framework lock, a lock of the module's own and a condition over the module's semaphore.
#include "PluginCheck.h"
#include "hux/Thread.h"
#include "huxhost/kernel/ThreadService.h"

namespace {

// Waits for the go signal, then counts under both locks and signals back.
class CountingThread : public QorHuxThread {
public:
    CountingThread(int* mutex, QorHuxCond* go, QorHuxCond* done)
        : QorHuxThread(60, 16 * 1024, "PluginCounting", 0), m_mutex(mutex), m_go(go), m_done(done) {}

    int count = 0;
    bool started = false;

protected:
    void Run() override {
        ThreadService::WaitSema(*m_mutex, 1, nullptr);
        started = true;
        m_go->Wait();
        ThreadService::SignalSema(*m_mutex, 1);
        for (int i = 0; i < 100; ++i) {
            qorHuxGlobalLock.Lock();
            ++count;
            qorHuxGlobalLock.Unlock();
        }
        m_done->Signal();
    }

private:
    int* m_mutex;
    QorHuxCond* m_go;
    QorHuxCond* m_done;
};

}  // namespace

PLUGIN_FAMILY(Threads) {
    int mutex = ThreadService::CreateSema("QorHuxMutex", 0x100, 1, 1, nullptr);
    EXPECT_TRUE(mutex > 0);
    auto* go = new QorHuxCond(&mutex, "QorHuxCond");
    auto* done = new QorHuxCond(&mutex, "QorHuxCond");
    auto* thread = new CountingThread(&mutex, go, done);
    EXPECT_TRUE(thread->ThreadId() > 0);

    // The framework lock is recursive for its owner.
    qorHuxGlobalLock.Lock();
    qorHuxGlobalLock.Lock();
    EXPECT_TRUE(thread->Start() >= 0);
    EXPECT_TRUE(go->Signal() >= 0);
    qorHuxGlobalLock.Unlock();
    EXPECT_TRUE(thread->count == 0);  // still held once
    qorHuxGlobalLock.Unlock();

    ThreadService::WaitSema(mutex, 1, nullptr);
    EXPECT_TRUE(done->Wait() == 0);
    ThreadService::SignalSema(mutex, 1);
    EXPECT_TRUE(thread->Join() >= 0);
    EXPECT_TRUE(thread->started && thread->count == 100);
    delete thread;
    delete go;
    delete done;
    ThreadService::DeleteSema(mutex);

    auto* own = new QorCriticalSection;
    own->Lock();
    own->Lock();
    own->Unlock();
    own->Unlock();
    delete own;
    EXPECT_TRUE(true);
}
