/*
 * Builds event words, with the code in the kCodeMask bits and class and state bits above it, and
 * compares events by chosen parts.
 */
#include "hux/Event.h"

using namespace PhEventBits;

PhEvent::PhEvent() : m_code(kInput | kPending) {}

PhEvent::PhEvent(uint32_t code, PhHandler* target)
    : m_code((code & kCodeMask) | kTargeted | kPending), m_target(target) {}

// The event is pending only if classWord carries kPending.
PhEvent::PhEvent(uint32_t code, uint32_t classWord, uint32_t parameter, int32_t payload0,
                 int32_t payload1, int32_t payload2, int32_t payload3)
    : m_code((classWord & ~kCodeMask) | (code & kCodeMask)),
      m_parameter(parameter),
      m_payload{payload0, payload1, payload2, payload3} {}

int PhEvent::Matches(const PhEvent* event, const PhEvent* pattern, uint32_t filter, uint32_t mask) {
    // A filter that selects no part matches nothing. The mask narrows only the parameter: 0x12 and
    // 0x15 match under mask 0xF0.
    if ((filter & (kMatchCode | kMatchUpper | kMatchParameter)) == 0) return 0;
    if ((filter & kMatchCode) && ((event->m_code ^ pattern->m_code) & kCodeMask) != 0) return 0;
    if ((filter & kMatchUpper) && ((event->m_code ^ pattern->m_code) & ~kCodeMask) != 0) return 0;
    if ((filter & kMatchParameter) && ((event->m_parameter ^ pattern->m_parameter) & mask) != 0) return 0;
    return 1;
}
