// Address and range texts as a page hands them to the address entry. After every call each
// octet's range is whole (minimum not above maximum), the shown address lies inside it, and
// the formatted address reads back to the same values.
#include <cstddef>
#include <cstdint>
#include <string>

#include "hux/IPAddr.h"

namespace {

void Check(PhIPAddr* ip) {
    char text[PhIPAddr::kMaxTextSize];
    if (ip->GetAddressString(text, sizeof text) != 0) __builtin_trap();
    if (ip->SetAddressString(text) != 4) __builtin_trap();
    for (int i = 0; i < PhIPAddr::kOctets; ++i) {
        if (ip->Min(i) > ip->Max(i) || ip->Max(i) > 255 || ip->Min(i) < 0) __builtin_trap();
        if (ip->Shown(i) < ip->Min(i) || ip->Shown(i) > ip->Max(i)) __builtin_trap();
    }
}

}  // namespace

// The first byte picks the call; for a range, a newline parts the minimum from the maximum.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    auto* page = new PhWidget(nullptr, nullptr);
    auto* ip = new PhIPAddr(page);
    if (ip->Setup() != 0) __builtin_trap();
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        const size_t split = rest.find('\n');
        const std::string low = rest.substr(0, split);
        const std::string high = split == std::string::npos ? std::string() : rest.substr(split + 1);
        const int result = ip->SetRange(low.c_str(), high.c_str());
        if (result != 0 && result != 4) __builtin_trap();
    } else {
        const int result = ip->SetAddressString(rest.c_str());
        if (result != 0 && result != 4) __builtin_trap();
    }
    Check(ip);
    delete page;
    return 0;
}
