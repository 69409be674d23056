/*
 * Adds and drops references to media data; the last drop deletes the object after the shared lock
 * is released.
 */
#include "media/PhMiconData.h"

#include <mutex>

namespace {
std::mutex s_countLock;
}

void PhMiconData::AddRef(PhMiconData* data) {
    if (!data) return;
    std::lock_guard guard(s_countLock);
    ++data->m_refCount;
}

void PhMiconData::Release(PhMiconData* data) {
    if (!data) return;
    bool last;
    {
        std::lock_guard guard(s_countLock);
        last = --data->m_refCount <= 0;
    }
    if (last) delete data;
}
