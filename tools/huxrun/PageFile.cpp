#include "PageFile.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "huxhost/kernel/PageKind.h"

namespace PageFile {

namespace {

// Schemes of addresses that are written without "//".
constexpr std::string_view kBareSchemes[] = {"about", "data", "javascript", "mailto"};

std::string OpenError(int error, const std::string& path) {
    const char* words = PageKind::OpenRefusal(error);
    return std::string(words != nullptr ? words : std::strerror(error)) + ": " + path;
}

}  // namespace

bool IsRemoteAddress(const std::string& text) {
    const size_t colon = text.find(':');
    // One letter before the colon is no scheme.
    if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    std::string scheme = text.substr(0, colon);
    for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "file") return false;
    if (text.compare(colon + 1, 2, "//") == 0) return true;
    for (std::string_view bare : kBareSchemes)
        if (scheme == bare) return true;
    return false;
}

bool Check(const std::string& path, std::string* why) {
    // A device or a FIFO is not opened at all: an open may act on the device or wait.
    struct stat info {};
    const int node = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (node >= 0) {
        const bool special = ::fstat(node, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
        ::close(node);
        if (special) {
            *why = std::string(PageKind::kNotRegular) + ": " + path;
            return false;
        }
    }
    // The real open's answer names the reason; one that meets a FIFO put in place meanwhile does
    // not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *why = OpenError(errno, path);
        return false;
    }
    if (::fstat(fd, &info) != 0) {
        *why = OpenError(errno, path);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *why = std::string(S_ISDIR(info.st_mode) ? PageKind::kFolder : PageKind::kNotRegular) + ": " + path;
        ::close(fd);
        return false;
    }
    // Over what the engine reads of a page or a text file: it would only show why.
    if (static_cast<uint64_t>(info.st_size) > PageKind::kMaxBytes) {
        *why = std::string(PageKind::kTooLarge) + ": " + path;
        ::close(fd);
        return false;
    }
    char head[PageKind::kSniffBytes];
    ssize_t got = 0;
    do got = ::read(fd, head, sizeof head);
    while (got < 0 && errno == EINTR);
    ::close(fd);
    // Opened and not read (an I/O error, a file of the kernel that refuses the read): the words
    // the engine refuses it with.
    if (got < 0) {
        *why = std::string(PageKind::kUnreadable) + ": " + path;
        return false;
    }
    const PageKind::Verdict verdict = PageKind::Classify(path, std::string_view(head, static_cast<size_t>(got)));
    if (verdict.kind == PageKind::Kind::kOther) {
        *why = PageKind::Refusal(verdict) + ": " + path;
        return false;
    }
    return true;
}

}  // namespace PageFile
