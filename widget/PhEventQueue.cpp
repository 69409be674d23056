/*
 * Keeps events by value in a vector whose index 0 is the oldest, so removing from the front shifts
 * the rest down.
 */
#include "widget/PhEventQueue.h"

PhEventQueue::PhEventQueue(int32_t capacity) { m_events.Reserve(capacity); }

PhEventQueue::~PhEventQueue() = default;

int PhEventQueue::Push(const PhEvent* event) {
    if (event == nullptr) return 0;
    return m_events.PushBack(*event) ? 1 : 0;
}

int PhEventQueue::PopFront(PhEvent* out) {
    if (m_events.Count() == 0) return 0;
    *out = m_events[0];
    m_events.Erase(0, 1);
    return 1;
}

int PhEventQueue::GetAt(PhEvent* out, int32_t i) const {
    if (i < 0 || i >= m_events.Count()) return 0;
    *out = m_events[i];
    return 1;
}

int PhEventQueue::InsertAt(const PhEvent* event, int32_t i) {
    // An index equal to the count is refused, so appending, even to an empty queue, needs Push.
    if (event == nullptr || i < 0 || i >= m_events.Count()) return 0;
    return m_events.Insert(i, *event) >= 0 ? 1 : 0;
}

int PhEventQueue::RemoveAt(int32_t i) {
    if (i < 0 || i >= m_events.Count()) return 0;
    m_events.Erase(i, i + 1);
    return 1;
}

int PhEventQueue::RemoveMatching(const PhEvent* pattern, uint32_t filter) {
    int32_t kept = 0;
    const int32_t count = m_events.Count();
    for (int32_t i = 0; i < count; ++i) {
        if (PhEvent::Matches(&m_events[i], pattern, filter, 0xFFFFFFFFu)) continue;
        // Survivors move down in order: if only event 1 of 4 matches, events 2 and 3 move to 1 and
        // 2, and Erase(3, 4) drops the leftover tail.
        if (kept != i) m_events[kept] = m_events[i];
        ++kept;
    }
    if (kept == count) return 0;
    m_events.Erase(kept, count);
    return 1;
}
