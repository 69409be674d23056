// The widget system's first-in first-out queue of events, held by value.
#pragma once
#include <cstdint>

#include "hux/Event.h"
#include "hux/Vector.h"

class PhEventQueue {
public:
    explicit PhEventQueue(int32_t capacity);
    ~PhEventQueue();
    PhEventQueue(const PhEventQueue&) = delete;
    PhEventQueue& operator=(const PhEventQueue&) = delete;

    int Push(const PhEvent* event);                       // 1, or 0 for null or without room
    int PopFront(PhEvent* out);                           // 0 when empty
    int GetAt(PhEvent* out, int32_t i) const;             // 0 out of range
    int InsertAt(const PhEvent* event, int32_t i);        // before i, i < count
    int RemoveAt(int32_t i);
    int RemoveMatching(const PhEvent* pattern, uint32_t filter);
    int32_t Count() const { return m_events.Count(); }
    void Clear() { m_events.Clear(); }

private:
    Vector<PhEvent> m_events;
};
