// What a file offered as a page holds, told by its first bytes and then its name, and the words a
// refusal of it is given in: the one rule that huxrun (for a page given on its command line) and
// the browser engine stand-in (for a page opened or reached by a link) share.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "huxhost/HostApi.h"

namespace PageKind {

// The bytes looked at: enough for every signature and for the start of a text.
constexpr size_t kSniffBytes = 1024;
// The most a page or a text file may hold to be shown.
constexpr size_t kMaxBytes = 1024 * 1024;

// In this order: a known signature (PDF, PNG, JPEG, GIF, zip, gzip, ELF) is another kind; a name
// ending .html, .htm or .xhtml is HTML; a control byte that no text holds is binary data (UTF-16
// with its byte-order mark is read a code unit at a time); the name of a picture, document,
// archive, sound or movie is another kind; a file that begins as HTML does is HTML; the rest is text.
enum class Kind {
    kHtml,
    kText,   // UTF-8, a single-byte set, or UTF-16 with its byte-order mark
    kOther,
};

struct Verdict {
    Kind kind = Kind::kText;
    std::string what;  // for kOther: "a PDF document", "binary data", "a .png file"
};

// Classifies by the first kSniffBytes of `head` (more are ignored) and the last segment of `name`.
HOST_API Verdict Classify(std::string_view name, std::string_view head);
// Whether the name says HTML (.html, .htm, .xhtml, case aside).
HOST_API bool NamesPage(std::string_view name);

// Why a page is not shown, in the same words wherever it is refused.
inline constexpr const char* kOnlyLocal = "only local files open";
inline constexpr const char* kMalformed = "not a valid address";
inline constexpr const char* kNoSuchFile = "no such file";
inline constexpr const char* kPermissionDenied = "permission denied";
inline constexpr const char* kFolder = "is a folder";
inline constexpr const char* kNotRegular = "not a regular file";
inline constexpr const char* kUnreadable = "not readable";
inline constexpr const char* kTooLarge = "too large to show (over 1 MiB, the most a page or a text file may hold)";
// A link to a file the page folder does not hold: nothing outside it is read.
inline constexpr const char* kOutsideFolder = "outside the page folder";
// "not a page or a text file (a PDF document)".
HOST_API std::string Refusal(const Verdict& verdict);
// The words for an open's errno: a device that cannot be opened (no controlling terminal for
// /dev/tty, no device behind a node) is not a regular file; an errno of no known kind gives null.
HOST_API const char* OpenRefusal(int error);

}  // namespace PageKind
