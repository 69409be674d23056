// A target's own default for libFuzzer's -max_len: without one libFuzzer stops its inputs at
// 4,096 bytes (or the longest seed), short of what some targets read. A -max_len given on the
// command line still wins. Replays have no such option.
#pragma once
#include <cstring>
#include <string>
#include <vector>

namespace FuzzOptions {

inline void DefaultMaxLen(int* argc, char*** argv, size_t bytes) {
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) return;
    // libFuzzer keeps reading the arguments after this returns: they live to the end.
    static std::string flag;
    static std::vector<char*> args;
    flag = "-max_len=" + std::to_string(bytes);
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, flag.data());
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
}

}  // namespace FuzzOptions

#if defined(HUX_LIBFUZZER)
#define HUX_FUZZ_MAX_LEN(bytes)                                                \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {             \
        FuzzOptions::DefaultMaxLen(argc, argv, bytes);                         \
        return 0;                                                              \
    }
#else
#define HUX_FUZZ_MAX_LEN(bytes)
#endif
