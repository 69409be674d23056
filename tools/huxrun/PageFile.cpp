#include "PageFile.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PageFile {

namespace {

// What the first bytes tell: files that start with one of these signatures are not pages,
// whatever their name says.
struct Signature {
    std::string_view bytes;
    const char* kind;
};
constexpr Signature kSignatures[] = {
    {"%PDF-", "a PDF document"},
    {"\x89PNG\r\n\x1A\n", "a PNG picture"},
    {"\xFF\xD8\xFF", "a JPEG picture"},
    {"GIF87a", "a GIF picture"},
    {"GIF89a", "a GIF picture"},
    {"PK\x03\x04", "a zip archive"},
    {"\x1F\x8B", "a gzip archive"},
    {"\x7F" "ELF", "a program"},
};

// Names that say the file is something else even when its first bytes could be text (an empty
// or cut picture, say).
constexpr std::string_view kOtherExtensions[] = {
    "pdf", "png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff", "webp", "ico", "zip", "gz",  "tgz",
    "xz",  "bz2", "7z",  "mp3",  "mp4", "wav", "flac", "ogg", "avi",  "mkv",  "mov", "exe", "so",
};

// Schemes of addresses that are written without "//".
constexpr std::string_view kBareSchemes[] = {"about", "data", "javascript", "mailto"};

// The bytes looked at: enough for every signature and for the start of a text.
constexpr size_t kSniffBytes = 1024;

// A UTF-16 text holds zero bytes; its byte-order mark says so.
bool StartsUtf16(std::string_view head) {
    return head.size() >= 2 && ((head[0] == '\xFE' && head[1] == '\xFF') || (head[0] == '\xFF' && head[1] == '\xFE'));
}

// Controls that no text holds (tab, line feed, form feed, carriage return and escape do): the
// rule the browser engine reads text by.
bool HoldsBinary(std::string_view head) {
    for (char c : head) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\f' && byte != '\r' && byte != 0x1B) return true;
    }
    return false;
}

std::string Extension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// Why the bytes and the name are not a page, or null when they may be one.
const char* OtherKind(const std::string& path, std::string_view head, std::string* named) {
    for (const Signature& signature : kSignatures)
        if (head.substr(0, signature.bytes.size()) == signature.bytes) return signature.kind;
    if (!StartsUtf16(head) && HoldsBinary(head)) return "binary data";
    const std::string extension = Extension(path);
    for (std::string_view other : kOtherExtensions) {
        if (extension == other) {
            *named = "a ." + extension + " file";
            return named->c_str();
        }
    }
    return nullptr;
}

std::string OpenError(int error, const std::string& path) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return "no such file: " + path;
    case EACCES:
    case EPERM: return "permission denied: " + path;
    case EISDIR: return "is a folder: " + path;
    default: return std::string(std::strerror(error)) + ": " + path;
    }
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
    // The real open's answer names the reason; a FIFO or a device must not hold the run up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *why = OpenError(errno, path);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        *why = OpenError(errno, path);
        ::close(fd);
        return false;
    }
    if (S_ISDIR(info.st_mode) || !S_ISREG(info.st_mode)) {
        *why = (S_ISDIR(info.st_mode) ? "is a folder: " : "not a regular file: ") + path;
        ::close(fd);
        return false;
    }
    char head[kSniffBytes];
    ssize_t got = 0;
    do got = ::read(fd, head, sizeof head);
    while (got < 0 && errno == EINTR);
    const int readError = errno;
    ::close(fd);
    if (got < 0) {
        *why = OpenError(readError, path);
        return false;
    }
    std::string named;
    if (const char* kind = OtherKind(path, std::string_view(head, static_cast<size_t>(got)), &named)) {
        *why = std::string("not a page or a text file (") + kind + "): " + path;
        return false;
    }
    return true;
}

}  // namespace PageFile
