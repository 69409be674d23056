// A target's own defaults for libFuzzer's -max_len (and -len_control): without -max_len
// libFuzzer stops its inputs at 4,096 bytes (or the longest seed), short of what some targets
// read. A flag given on the command line still wins. Replays have no such options.
#pragma once
#include <cstring>
#include <string>
#include <vector>

namespace FuzzOptions {

inline bool Given(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
    return false;
}

// fullLength: also -len_control=0, for targets too slow for libFuzzer to lengthen their inputs
// a few bytes at a time (it does so after hundreds of runs without new coverage).
inline void DefaultMaxLen(int* argc, char*** argv, size_t bytes, bool fullLength) {
    // libFuzzer keeps reading the arguments after this returns: they live to the end.
    static std::string maxLen = "-max_len=" + std::to_string(bytes);
    static std::string lenControl = "-len_control=0";
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    if (!Given(*argc, *argv, "-max_len=")) args.insert(args.begin() + 1, maxLen.data());
    if (fullLength && !Given(*argc, *argv, "-len_control=")) args.insert(args.begin() + 1, lenControl.data());
    *argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    *argv = args.data();
}

}  // namespace FuzzOptions

#if defined(HUX_LIBFUZZER)
#define HUX_FUZZ_DEFAULTS(bytes, fullLength)                                   \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {             \
        FuzzOptions::DefaultMaxLen(argc, argv, bytes, fullLength);             \
        return 0;                                                              \
    }
#else
#define HUX_FUZZ_DEFAULTS(bytes, fullLength)
#endif
#define HUX_FUZZ_MAX_LEN(bytes) HUX_FUZZ_DEFAULTS(bytes, false)
#define HUX_FUZZ_FULL_LENGTH(bytes) HUX_FUZZ_DEFAULTS(bytes, true)
