// Addresses from pages and links through the engine stand-in's resolver and reader. A planted
// page folder holds a file, a folder and links out of it; nothing outside it may be read.
//
// Input: the base address, a 0 byte, then the reference (no 0 byte: the input is the reference
// and the base is a page in a subfolder).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EngineAddress.h"
#include "FuzzDataRoot.h"

namespace {

namespace fs = std::filesystem;

const std::string kSecretText = "outside";

struct Planted {
    FuzzDataRoot root;
    std::string pages;
    Planted() {
        pages = root.path + "/pages";
        const fs::path outside = fs::path(root.path) / "outside";
        fs::create_directories(outside);
        std::ofstream(outside / "secret") << kSecretText;
        fs::create_directories(fs::path(pages) / "dir");
        std::ofstream(fs::path(pages) / "page.html") << "inside";
        std::ofstream(fs::path(pages) / "dir" / "page.html") << "inside";
        fs::create_symlink(outside / "secret", fs::path(pages) / "link");
        fs::create_directory_symlink("../..", fs::path(pages) / "dir" / "up");
    }
};

bool HasDotDot(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (path.substr(start, slash == std::string::npos ? std::string::npos : slash - start) == "..") return true;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Planted planted;
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t split = text.find('\0');
    const std::string base = split == std::string::npos ? "file:///dir/page.html" : text.substr(0, split);
    const std::string reference = split == std::string::npos ? text : text.substr(split + 1);

    const EngineAddress::Resolved resolved = EngineAddress::Resolve(base, reference);
    if (resolved.refusal != EngineAddress::Refusal::kNone) {
        if (!resolved.path.empty() && resolved.refusal != EngineAddress::Refusal::kMalformed &&
            resolved.refusal != EngineAddress::Refusal::kEscape)
            std::abort();
        return 0;
    }
    if (resolved.address.rfind("file:///", 0) != 0 || HasDotDot(resolved.path) ||
        resolved.path.find('\0') != std::string::npos || (!resolved.path.empty() && resolved.path[0] == '/'))
        std::abort();
    // An address resolves to itself.
    const EngineAddress::Resolved again = EngineAddress::Resolve({}, resolved.address);
    if (again.refusal != EngineAddress::Refusal::kNone || again.address != resolved.address ||
        again.path != resolved.path)
        std::abort();
    std::vector<char> bytes;
    if (EngineAddress::Read(planted.pages, resolved.path, 1024, &bytes) == EngineAddress::Refusal::kNone &&
        std::string(bytes.begin(), bytes.end()) == kSecretText)
        std::abort();
    return 0;
}
