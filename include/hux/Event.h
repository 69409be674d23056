// The event record of the widget toolkit. Events travel by value: queues, callbacks and
// broadcasts copy them, and each copy carries the state bits that tell handlers whether it has
// been consumed. The code word holds the code (bits 0-15), the state (16-19) and the class
// (20-22); key events carry key, flags and device in the parameter word.
#pragma once
#include <cstdint>

#include "hux/Export.h"

class PhHandler;

namespace PhEventBits {
constexpr uint32_t kCodeMask = 0xFFFF;
constexpr uint32_t kStateMask = 0xF0000;
constexpr uint32_t kPending = 0x10000;
constexpr uint32_t kConsumed = 0x20000;
constexpr uint32_t kPassedOn = 0x40000;
constexpr uint32_t kInput = 0x100000;
constexpr uint32_t kBroadcast = 0x200000;
constexpr uint32_t kTargeted = 0x400000;
// Filter bits of PhEvent::Matches.
constexpr uint32_t kMatchCode = 1;
constexpr uint32_t kMatchUpper = 2;
constexpr uint32_t kMatchParameter = 4;
}  // namespace PhEventBits

namespace PhEventCode {
constexpr uint32_t kKeyDown = 0x11;
constexpr uint32_t kKeyUp = 0x12;
constexpr uint32_t kAnalogMoved = 0x21;
constexpr uint32_t kAnalogCentred = 0x22;
constexpr uint32_t kFocusIn = 0x81;
constexpr uint32_t kFocusOut = 0x82;
constexpr uint32_t kFocusMove = 0x83;
constexpr uint32_t kBecomesCurrent = 0x101;
constexpr uint32_t kStopsBeingCurrent = 0x102;
constexpr uint32_t kInit = 0x103;
constexpr uint32_t kDestroyed = 0x104;
constexpr uint32_t kShown = 0x105;
constexpr uint32_t kHidden = 0x106;
constexpr uint32_t kNotification = 0x200;
constexpr uint32_t kOutputChanged = 0x401;
constexpr uint32_t kOutputChanging = 0x402;
}  // namespace PhEventCode

// Parameter word of key events.
namespace PhKeyParam {
constexpr uint32_t kKeyMask = 0xFF;
constexpr int kFlagsShift = 8;
constexpr uint32_t kRepeatFlag = 0x80;  // in the flags byte
constexpr int kDeviceShift = 16;
constexpr int kHighNibbleShift = 20;
}  // namespace PhKeyParam

class PhEvent {
public:
    // Input class, pending, code 0: the destination of a pop.
    HUX_EXPORT PhEvent();
    // Targeted and pending.
    PhEvent(uint32_t code, PhHandler* target);
    // The class word's upper half (class and state) over the code's lower half.
    HUX_EXPORT PhEvent(uint32_t code, uint32_t classWord, uint32_t parameter, int32_t payload0,
                       int32_t payload1, int32_t payload2, int32_t payload3);

    // 1 when every comparison the filter selects holds (bit 1 codes, bit 2 upper halves, bit 4
    // parameter & mask); 0 for a filter without any of them.
    static int Matches(const PhEvent* event, const PhEvent* pattern, uint32_t filter, uint32_t mask);

    uint32_t Code() const { return m_code & PhEventBits::kCodeMask; }
    bool Is(uint32_t stateBit) const { return (m_code & stateBit) != 0; }
    // The state group changes as a whole.
    void SetState(uint32_t stateBit) { m_code = (m_code & ~PhEventBits::kStateMask) | stateBit; }
    uint32_t Key() const { return m_parameter & PhKeyParam::kKeyMask; }

    uint32_t m_code = 0;
    uint32_t m_parameter = 0;
    int32_t m_payload[4] = {0, 0, 0, 0};
    PhHandler* m_target = nullptr;
};
