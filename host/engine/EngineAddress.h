// Addresses the engine stand-in reaches: "file:" only, resolved under one page folder. Other
// schemes are not reachable (the stand-in opens no socket).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace EngineAddress {

enum class Refusal {
    kNone,
    kNotReachable,  // a scheme other than "file:", or a host other than the local one
    kEscape,        // a path that leaves the page folder ("..", encoded or not, or a link)
    kMalformed,     // a bad escape, a NUL byte, an empty address
    kMissing,       // no such file
    kNotRegular,    // a folder or a device
    kTooLarge,      // over the reader's limit
    kUnreadable,
};

struct Resolved {
    Refusal refusal = Refusal::kNone;
    std::string address;  // "file:///a/b.html", still percent-encoded, without fragment
    std::string path;     // "a/b.html": decoded, relative to the page folder
};

// Resolves `reference` against the absolute address `base` (empty: none) the way a link,
// stylesheet or picture reference is resolved.
Resolved Resolve(std::string_view base, std::string_view reference);

// Reads a resolved path beneath the folder (host path): regular files of at most maxBytes.
Refusal Read(const std::string& folder, const std::string& path, size_t maxBytes,
             std::vector<char>* bytes);

const char* RefusalText(Refusal refusal);

}  // namespace EngineAddress
