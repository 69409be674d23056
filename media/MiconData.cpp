// The counts of the moving icon's media data and the system-wide player flags.
#include "hux/MiconData.h"

#include "graphics/SemaGuard.h"
#include "media/MiconGlobal.h"

namespace MiconGlobal {

std::atomic<uint8_t> g_movieActive{0};
std::atomic<uint8_t> g_musicActive{0};

}  // namespace MiconGlobal

namespace {

// The one semaphore over every count, made when the library is loaded.
struct CountLock {
    int id = GraphicsLock::Create();
    ~CountLock() { GraphicsLock::Delete(id); }
};
CountLock s_countLock;

}  // namespace

void PhMiconData::AddRef() {
    GraphicsLock::Guard guard(s_countLock.id);
    ++m_refCount;
}

void PhMiconData::Release() {
    bool last;
    {
        GraphicsLock::Guard guard(s_countLock.id);
        last = --m_refCount <= 0;
    }
    if (last) delete this;
}
