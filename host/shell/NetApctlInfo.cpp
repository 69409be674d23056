// The access-point information stand-in.
#include "huxhost/shell/NetApctlInfo.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {
std::mutex s_lock;
// Indexed by the field number itself, so both numbers that Known accepts must stay below 3.
std::string s_fields[3];

bool Known(int field) { return field == kNetApctlInfoProfileName || field == kNetApctlInfoAccessPointName; }
}  // namespace

extern "C" int qorNetApctlGetInfo(int field, char* buffer, size_t size) {
    if (!Known(field) || !buffer) return HostError::kBadArgument;
    std::lock_guard guard(s_lock);
    const std::string& text = s_fields[field];
    // The terminator counts: a five-character name needs a size of 6, and a smaller buffer is
    // refused untouched instead of getting a cut name.
    if (text.size() + 1 > size) return HostError::kBadArgument;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

namespace NetApctlControl {
void SetInfo(int field, const char* text) {
    if (!Known(field)) return;
    std::lock_guard guard(s_lock);
    // Null stores an empty text, which a query then returns as a lone terminator.
    s_fields[field] = text ? text : "";
}
void ResetInfo() {
    std::lock_guard guard(s_lock);
    for (std::string& field : s_fields) field.clear();
}
}  // namespace NetApctlControl
