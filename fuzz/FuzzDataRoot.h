// A fresh data folder for a fuzz target's files, removed at exit.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "huxhost/HostControl.h"

struct FuzzDataRoot {
    std::string path;
    FuzzDataRoot() {
        char pattern[] = "/tmp/huxfuzz-XXXXXX";
        path = ::mkdtemp(pattern) != nullptr ? pattern : "/tmp/huxfuzz";
        HostControl::SetDataRoot(path);
    }
    ~FuzzDataRoot() { std::system(("rm -rf '" + path + "'").c_str()); }
};
