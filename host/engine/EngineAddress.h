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
    kDenied,        // the file's permissions refuse it
    kFolder,
    kNotRegular,    // a device, a FIFO, a socket
    kTooLarge,      // over the reader's limit
    kUnreadable,
};

struct Resolved {
    Refusal refusal = Refusal::kNone;
    std::string address;  // "file:///a/b.html", still percent-encoded, without fragment
    std::string path;     // "a/b.html": decoded, relative to the page folder
    // A path written whole ("file:///home/me/x.txt", "/home/me/x.txt") that does not lie in the
    // page folder, decoded: read as a path of the folder when the folder has it, else it is
    // outside the folder. A path that climbs above the folder's root ("../x.html" from its
    // top), given the folder, names the path it climbs to from there.
    std::string written;
};

// Resolves `reference` against the absolute address `base` (empty: none) the way a link,
// stylesheet or picture reference is resolved. Addresses name files of the page folder from its
// root ("file:///a/b.html"); given the folder's host path, a reference written as a whole path
// that lies in that folder ("file:///home/me/pages/a/b.html", "/home/me/pages/a/b.html") names
// the same file.
Resolved Resolve(std::string_view base, std::string_view reference, const std::string& folder = {});

// A relative reference resolved against base and written whole ("file:///home/me/x.html#part"),
// for a base that names a path of the host's; any other reference as written.
std::string WrittenWhole(std::string_view base, std::string_view reference);

// The file's own path on the host, to name it to a reader: the written path, else the folder's
// path and the file's; the address as given when it names no file.
std::string RealPath(const std::string& folder, const Resolved& resolved, std::string_view address);

// Reads as Read does; a whole path written outside the folder that the folder lacks is refused
// as outside it (nothing outside the folder is looked at).
Refusal ReadResolved(const std::string& folder, const Resolved& resolved, size_t maxBytes,
                     std::vector<char>* bytes, bool head = false);

// Reads a resolved path beneath the folder (host path): regular files of at most maxBytes (with
// `head`, the first maxBytes of a file of any size), read to their end whatever size they
// state (a kernel file states 0); a read that fails is kUnreadable. Nothing but a regular file is
// opened to read.
Refusal Read(const std::string& folder, const std::string& path, size_t maxBytes,
             std::vector<char>* bytes, bool head = false);

// In the words huxrun refuses a page with, where the reason is the same.
std::string RefusalText(Refusal refusal);

}  // namespace EngineAddress
