/*
 * Turns a polled button mask into key-down, key-up and repeat events, using the rows given to
 * Reset. Each Step compares the mask with the held bits and posts at most one event: a release
 * first, then a press, then a repeat. A held bit changes only when its event is posted, so
 * simultaneous changes come out over successive steps. InputLock separately keeps a lock count,
 * changed while the dispatch thread is suspended.
 */
#include "widget/KeyRepeat.h"

#include "huxhost/kernel/ThreadService.h"
#include "widget/PhSystem.h"

namespace {

constexpr uint32_t kKeyDown = 0x11;
constexpr uint32_t kKeyUp = 0x12;
constexpr uint32_t kRepeatFlag = 0x80;
constexpr float kFirstRepeatMs = -200.0f;  // the press sets -1; 199 ms until the first repeat
constexpr float kNextRepeatMs = 49.9f;
constexpr float kPressedTimer = -1.0f;

}  // namespace

void KeyRepeat::Reset(const KeyRow* rows, int count) {
    m_count = count < kMaxRows ? count : kMaxRows;
    for (int i = 0; i < m_count; ++i) {
        m_rows[i] = rows[i];
        m_timers[i] = 0.0f;
    }
    // A button still down after this is reported as a new press.
    m_held = 0;
}

void KeyRepeat::Post(uint32_t code, uint32_t flags, const KeyRow& row, uint32_t device, int* gate) {
    qorHuxPhiPostKeyEvent(code, 0, device, flags, row.key);
    if (gate != nullptr) *gate = 0;
}

void KeyRepeat::Step(uint32_t buttons, uint32_t flags, float elapsedMs, uint32_t device, int* gate) {
    if (const uint32_t released = m_held & ~buttons) {
        for (int i = 0; i < m_count; ++i) {
            if (!(m_rows[i].bit & released)) continue;
            m_held &= ~m_rows[i].bit;
            m_timers[i] = 0.0f;
            Post(kKeyUp, flags, m_rows[i], device, gate);
            return;
        }
    }
    // Pressed bits that no row names fall through, so they do not hold up repeats.
    if (const uint32_t pressed = buttons & ~m_held) {
        for (int i = 0; i < m_count; ++i) {
            if (!(m_rows[i].bit & pressed)) continue;
            m_held |= m_rows[i].bit;
            m_timers[i] = kPressedTimer;
            Post(kKeyDown, flags, m_rows[i], device, gate);
            return;
        }
    }
    for (int i = 0; i < m_count; ++i) {
        if (!(m_rows[i].bit & buttons & m_held)) continue;
        float& timer = m_timers[i];
        bool fire;
        // A negative timer runs down to the first repeat, any other runs up to the next. With 16
        // ms steps, -1 reaches -209 on the 13th and fires; later repeats take four steps (64 ms).
        if (timer < 0.0f) {
            timer -= elapsedMs;
            fire = timer <= kFirstRepeatMs;
        } else {
            timer += elapsedMs;
            fire = timer >= kNextRepeatMs;
        }
        if (fire) {
            timer = 0.0f;
            Post(kKeyDown, flags | kRepeatFlag, m_rows[i], device, gate);
            return;
        }
    }
}

void InputLock::Lock() {
    const int state = ThreadService::SuspendDispatchThread();
    m_count.fetch_add(1, std::memory_order_acq_rel);
    ThreadService::ResumeDispatchThread(state);
}

void InputLock::Unlock() {
    const int state = ThreadService::SuspendDispatchThread();
    int32_t count = m_count.load(std::memory_order_acquire);
    // A failed exchange reloads count, and the loop stops at 0, so a surplus Unlock cannot make it
    // negative.
    while (count > 0 && !m_count.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
    }
    ThreadService::ResumeDispatchThread(state);
}
