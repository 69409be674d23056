#include "EngineAddress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kernel/DevicePath.h"
#include "huxhost/HostApi.h"
#include "huxhost/kernel/PageKind.h"

namespace EngineAddress {

namespace {

constexpr size_t kMaxAddress = 2048;

bool IsSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// The scheme of an absolute reference, lower case; empty for a relative one.
std::string SchemeOf(std::string_view text) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return {};
    std::string scheme;
    for (char c : text.substr(0, colon)) {
        if (!IsSchemeChar(c)) return {};
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return scheme;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Drops "." segments and folds ".." into its parent; a ".." above the root is an escape, or
// with atRoot stays at the root, as a URL's path does.
bool RemoveDotSegments(std::string_view path, std::string* out, bool atRoot = false) {
    std::vector<std::string_view> segments;
    size_t start = 0;
    bool trailingSlash = false;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string_view segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        trailingSlash = segment.empty() || segment == "." || segment == "..";
        if (segment == "..") {
            if (segments.empty() && !atRoot) return false;
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    out->assign("/");
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i) *out += '/';
        *out += segments[i];
    }
    if (trailingSlash && !segments.empty()) *out += '/';
    return true;
}

// Percent-decodes a path; refuses bad escapes, NUL and decoded segments that are "..".
Refusal Decode(std::string_view encoded, std::string* decoded) {
    decoded->clear();
    for (size_t i = 0; i < encoded.size(); ++i) {
        char c = encoded[i];
        if (c == '%') {
            if (i + 2 >= encoded.size()) return Refusal::kMalformed;
            int high = HexValue(encoded[i + 1]), low = HexValue(encoded[i + 2]);
            if (high < 0 || low < 0) return Refusal::kMalformed;
            c = static_cast<char>(high << 4 | low);
            i += 2;
        }
        if (c == '\0' || c == '\\') return Refusal::kMalformed;
        *decoded += c;
    }
    // The device-path rules: no ".." segment (an encoded one survived dot removal).
    std::string relative;
    size_t start = 0;
    while (start <= decoded->size()) {
        size_t slash = decoded->find('/', start);
        std::string segment = decoded->substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (segment == "..") return Refusal::kEscape;
        if (!segment.empty() && segment != ".") {
            if (!relative.empty()) relative += '/';
            relative += segment;
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    *decoded = relative;
    return Refusal::kNone;
}

}  // namespace

namespace {

// The folder's path as written and as the system names it (links resolved), each without a
// trailing slash; the second is empty when the same.
std::vector<std::string> FolderPaths(const std::string& folder) {
    std::vector<std::string> paths;
    std::string own;
    if (!RemoveDotSegments(folder, &own) || folder.empty() || folder.front() != '/') return paths;
    if (own.size() > 1 && own.back() == '/') own.pop_back();
    paths.push_back(own);
    if (char* real = ::realpath(own.c_str(), nullptr)) {
        if (own != real) paths.emplace_back(real);
        std::free(real);
    }
    return paths;
}

// A whole path written in a reference, decoded; empty when it does not decode.
std::string DecodedPath(const std::string& encoded) {
    std::string decoded;
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%' && i + 2 < encoded.size() && HexValue(encoded[i + 1]) >= 0 && HexValue(encoded[i + 2]) >= 0) {
            decoded += static_cast<char>(HexValue(encoded[i + 1]) << 4 | HexValue(encoded[i + 2]));
            i += 2;
        } else {
            decoded += encoded[i];
        }
    }
    return decoded.find('\0') == std::string::npos ? decoded : std::string();
}

}  // namespace

Resolved Resolve(std::string_view base, std::string_view reference, const std::string& folder) {
    Resolved result;
    while (!reference.empty() && std::isspace(static_cast<unsigned char>(reference.front()))) reference.remove_prefix(1);
    while (!reference.empty() && std::isspace(static_cast<unsigned char>(reference.back()))) reference.remove_suffix(1);
    if (reference.size() > kMaxAddress || base.size() > kMaxAddress) {
        result.refusal = Refusal::kMalformed;
        return result;
    }
    std::string_view path;
    std::string merged;
    bool whole = false;  // the reference writes its path whole
    std::string scheme = SchemeOf(reference);
    if (!scheme.empty()) {
        if (scheme != "file") {
            result.refusal = Refusal::kNotReachable;
            return result;
        }
        std::string_view rest = reference.substr(5);
        if (rest.substr(0, 2) == "//") {
            rest.remove_prefix(2);
            size_t slash = rest.find('/');
            std::string_view host = rest.substr(0, slash);
            if (!host.empty() && !(host.size() == 9 && strncasecmp(host.data(), "localhost", 9) == 0)) {
                result.refusal = Refusal::kNotReachable;
                return result;
            }
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        }
        path = rest;
        whole = true;
    } else {
        // Relative to the base address's path.
        std::string_view basePath;
        if (!base.empty()) {
            Resolved resolvedBase = Resolve({}, base);
            if (resolvedBase.refusal != Refusal::kNone) return resolvedBase;
            merged = resolvedBase.address.substr(7);  // after "file://"
        }
        basePath = merged;
        std::string_view ref = reference;
        if (ref.empty() || ref.front() == '#' || ref.front() == '?') {
            merged = std::string(basePath);
        } else if (ref.front() == '/') {
            if (ref.substr(0, 2) == "//") {  // a network-path reference names another host
                result.refusal = Refusal::kNotReachable;
                return result;
            }
            merged = std::string(ref);
            whole = true;
        } else {
            size_t lastSlash = basePath.rfind('/');
            std::string directory = lastSlash == std::string_view::npos ? "/" : std::string(basePath.substr(0, lastSlash + 1));
            merged = directory + std::string(ref);
        }
        path = merged;
    }
    // Fragment and query name nothing in a folder.
    size_t cut = path.find_first_of("?#");
    if (cut != std::string_view::npos) path = path.substr(0, cut);
    if (path.empty()) path = "/";
    std::string normalised;
    if (!RemoveDotSegments(path, &normalised)) {
        // Named by the path it climbs to: the folder's path and this one joined, worked out on
        // the text alone (nothing outside the folder is looked at).
        result.refusal = Refusal::kEscape;
        std::string from;  // a whole path climbs from the host's root
        if (!whole && (folder.empty() || folder.front() != '/' || !RemoveDotSegments(folder, &from, true)))
            return result;
        while (!from.empty() && from.back() == '/') from.pop_back();
        const std::string climbed = DecodedPath(std::string(path));
        if (!climbed.empty() && RemoveDotSegments(from + climbed, &normalised, true)) result.written = normalised;
        return result;
    }
    // A whole path in the folder names its file from the folder; one elsewhere is kept, to be
    // read from the folder's root as before or refused as outside it.
    if (whole && !folder.empty() && normalised.size() > 1) {
        const std::string written = DecodedPath(normalised);
        bool inside = false;
        for (const std::string& own : FolderPaths(folder)) {
            if (own == "/" || written.compare(0, own.size(), own) != 0 ||
                (written.size() > own.size() && written[own.size()] != '/'))
                continue;
            // The part after the folder, decoded: a '%' it holds is one of the name's.
            normalised = "/";
            for (char c : written.substr(std::min(written.size(), own.size() + 1)))
                normalised += c == '%' ? std::string("%25") : std::string(1, c);
            inside = true;
            break;
        }
        if (!inside) result.written = written;
    }
    // Spaces, controls and bytes past ASCII are written escaped, so the address reads back as itself.
    std::string encoded;
    for (char c : normalised) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F) {
            encoded += c;
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    if (encoded.size() + std::strlen("file://") > kMaxAddress) {
        result.refusal = Refusal::kMalformed;
        return result;
    }
    result.refusal = Decode(encoded, &result.path);
    if (result.refusal == Refusal::kNone) result.address = "file://" + encoded;
    return result;
}

Refusal Read(const std::string& folder, const std::string& path, size_t maxBytes, std::vector<char>* bytes, bool head) {
    DevicePath::Mapped mapped;
    mapped.folder = folder;
    // What it is, before it is opened to read: opening a device may act on it.
    int failure = 0;
    int fd = DevicePath::OpenBeneath(mapped, path, O_PATH, 0, &failure);
    struct stat info;
    Refusal refusal = Refusal::kNone;
    if (fd >= 0) {
        if (::fstat(fd, &info) != 0) refusal = Refusal::kUnreadable;
        else if (S_ISDIR(info.st_mode)) refusal = Refusal::kFolder;
        else if (!S_ISREG(info.st_mode)) refusal = Refusal::kNotRegular;
        ::close(fd);
        if (refusal == Refusal::kNone) fd = DevicePath::OpenBeneath(mapped, path, O_RDONLY | O_NONBLOCK, 0, &failure);
    }
    if (refusal != Refusal::kNone) return refusal;
    if (fd < 0) {
        switch (failure) {
        case ENOENT:
        case ENOTDIR: return Refusal::kMissing;
        case EACCES:
        case EPERM: return Refusal::kDenied;
        case ENXIO:
        case ENODEV: return Refusal::kNotRegular;
        default: return fd == HostError::kAccessDenied ? Refusal::kEscape : Refusal::kUnreadable;
        }
    }
    // Replaced meanwhile by something else is no file to read either.
    if (::fstat(fd, &info) != 0) refusal = Refusal::kUnreadable;
    else if (!S_ISREG(info.st_mode)) refusal = S_ISDIR(info.st_mode) ? Refusal::kFolder : Refusal::kNotRegular;
    else if (!head && static_cast<uint64_t>(info.st_size) > maxBytes) refusal = Refusal::kTooLarge;
    if (refusal == Refusal::kNone) {
        // Read to its end, whatever its size said: a file that shrank gives what it had, one that
        // grew past the limit is too large, and a kernel file (size 0) gives what it holds.
        const size_t limit = head ? maxBytes : maxBytes + 1;
        bytes->resize(std::min<size_t>(std::max<size_t>(static_cast<size_t>(info.st_size) + 1, 4096), limit));
        size_t done = 0;
        for (;;) {
            if (done == bytes->size()) {
                if (done == limit) break;
                bytes->resize(std::min(done * 2, limit));
            }
            const ssize_t got = ::read(fd, bytes->data() + done, bytes->size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) refusal = Refusal::kUnreadable;  // not a page of what came before
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        bytes->resize(refusal == Refusal::kNone ? done : 0);
        if (refusal == Refusal::kNone && done > maxBytes) refusal = Refusal::kTooLarge;
    }
    ::close(fd);
    return refusal;
}

std::string WrittenWhole(std::string_view base, std::string_view reference) {
    std::string_view trimmed = reference;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.remove_prefix(1);
    if (!SchemeOf(trimmed).empty() || trimmed.substr(0, 1) == "/") return std::string(reference);
    const Resolved resolved = Resolve(base, trimmed);
    if (resolved.refusal != Refusal::kNone) return std::string(reference);
    const size_t hash = trimmed.find('#');
    return hash == std::string_view::npos ? resolved.address : resolved.address + std::string(trimmed.substr(hash));
}

std::string RealPath(const std::string& folder, const Resolved& resolved, std::string_view address) {
    if (!resolved.written.empty()) return resolved.written;
    if (resolved.address.empty() || folder.empty()) return std::string(address);
    std::string own = folder;
    while (own.size() > 1 && own.back() == '/') own.pop_back();
    return resolved.path.empty() ? own : own + "/" + resolved.path;
}

Refusal ReadResolved(const std::string& folder, const Resolved& resolved, size_t maxBytes, std::vector<char>* bytes,
                     bool head) {
    if (resolved.refusal != Refusal::kNone) return resolved.refusal;
    const Refusal refusal = Read(folder, resolved.path, maxBytes, bytes, head);
    return refusal == Refusal::kMissing && !resolved.written.empty() ? Refusal::kEscape : refusal;
}

std::string RefusalText(Refusal refusal) {
    switch (refusal) {
    case Refusal::kNone: return "";
    case Refusal::kNotReachable: return PageKind::kOnlyLocal;
    case Refusal::kEscape: return PageKind::kOutsideFolder;
    case Refusal::kMalformed: return PageKind::kMalformed;
    case Refusal::kMissing: return PageKind::kNoSuchFile;
    case Refusal::kDenied: return PageKind::kPermissionDenied;
    case Refusal::kFolder: return PageKind::kFolder;
    case Refusal::kNotRegular: return PageKind::kNotRegular;
    case Refusal::kTooLarge: return PageKind::kTooLarge;
    case Refusal::kUnreadable: return PageKind::kUnreadable;
    }
    return "";
}

}  // namespace EngineAddress
