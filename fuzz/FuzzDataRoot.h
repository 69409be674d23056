// A fresh data folder for a fuzz target's files, removed at exit.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "huxhost/kernel/HostControl.h"

struct FuzzDataRoot {
    std::string path;
    FuzzDataRoot() {
        char pattern[] = "/tmp/huxfuzz-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) std::abort();
        path = pattern;
        HostControl::SetDataRoot(path);
    }
    ~FuzzDataRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};
