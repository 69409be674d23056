// The key state machine both input sources share: a table of {key code, button bit}, the keys
// held, and a repeat timer per row. One step posts at most one key event: the first released
// row, else the first pressed row, else the first row due to repeat.
#pragma once
#include <atomic>
#include <cstdint>

struct KeyRow {
    uint32_t key;
    uint32_t bit;
};

class KeyRepeat {
public:
    static constexpr int kMaxRows = 13;
    static constexpr float kFrameMilliseconds = 16.666666f;

    void Reset(const KeyRow* rows, int count);
    KeyRow& Row(int i) { return m_rows[i]; }
    int RowCount() const { return m_count; }
    // Release, press or repeat; a posted key closes the gate.
    void Step(uint32_t buttons, uint32_t flags, float elapsedMs, uint32_t device, int* gate);

private:
    void Post(uint32_t code, uint32_t flags, const KeyRow& row, uint32_t device, int* gate);

    KeyRow m_rows[kMaxRows] = {};
    float m_timers[kMaxRows] = {};  // negative: waiting for the first repeat
    int m_count = 0;
    uint32_t m_held = 0;
};

// A nesting lock count that other threads change. An unlock without a lock is ignored: a
// count below zero would keep input locked for good.
class InputLock {
public:
    void Lock();
    void Unlock();
    bool Locked() const { return m_count.load(std::memory_order_acquire) != 0; }
    void Reset() { m_count.store(0, std::memory_order_release); }

private:
    std::atomic<int32_t> m_count{0};
};

// The gate is closed when it points at 0.
inline bool GateClosed(const int* gate) { return gate != nullptr && *gate == 0; }
