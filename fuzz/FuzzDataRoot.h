// A fresh data folder for a fuzz target's files, under the build folder, removed at exit.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "huxhost/kernel/HostControl.h"

struct FuzzDataRoot {
    std::string path;
    FuzzDataRoot() {
        const std::filesystem::path scratch = HUX_FUZZ_SCRATCH_DIR;
        std::error_code ignored;
        std::filesystem::create_directories(scratch, ignored);
        std::string pattern = (scratch / "huxfuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path = pattern;
        HostControl::SetDataRoot(path);
    }
    ~FuzzDataRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// A data folder with a folder of pages in it, for the engine's loads.
struct FuzzPageFolder {
    FuzzDataRoot root;
    std::string pages;
    FuzzPageFolder() {
        pages = root.path + "/pages";
        std::filesystem::create_directories(pages);
    }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(pages + "/" + name, std::ios::binary | std::ios::trunc) << text;
    }
};
