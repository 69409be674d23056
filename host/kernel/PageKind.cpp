#include "huxhost/kernel/PageKind.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace PageKind {

namespace {

// Files that start with one of these are not pages, whatever their name says.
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

constexpr std::string_view kPageExtensions[] = {"html", "htm", "xhtml"};

// How a file of another name that is HTML begins (after spaces, case aside).
constexpr std::string_view kHtmlOpenings[] = {"<!doctype html", "<html", "<head", "<body", "<!--", "<title",
                                              "<h1",            "<div",  "<table", "<p>",  "<p ",  "<script",
                                              "<style"};

std::string Extension(std::string_view name) {
    const size_t slash = name.rfind('/');
    const std::string_view leaf = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const size_t dot = leaf.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string extension(leaf.substr(dot + 1));
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// Controls that no text holds (tab, line feed, form feed, carriage return and escape do).
bool Binary(uint32_t unit) {
    return unit < 0x20 && unit != '\t' && unit != '\n' && unit != '\f' && unit != '\r' && unit != 0x1B;
}

bool StartsLikeHtml(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    for (std::string_view opening : kHtmlOpenings) {
        if (text.size() - at < opening.size()) continue;
        bool same = true;
        for (size_t i = 0; i < opening.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(text[at + i])) == static_cast<unsigned char>(opening[i]);
        if (same) return true;
    }
    return false;
}

Verdict Other(std::string what) { return Verdict{Kind::kOther, std::move(what)}; }

}  // namespace

bool NamesPage(std::string_view name) {
    const std::string extension = Extension(name);
    for (std::string_view page : kPageExtensions)
        if (extension == page) return true;
    return false;
}

Verdict Classify(std::string_view name, std::string_view head) {
    head = head.substr(0, kSniffBytes);
    for (const Signature& signature : kSignatures)
        if (head.substr(0, signature.bytes.size()) == signature.bytes) return Other(signature.kind);
    // Named as HTML, it is read as HTML whatever bytes it holds, as a browser reads it.
    if (NamesPage(name)) return Verdict{Kind::kHtml, {}};
    // The text's code units, each below 0x80 kept as its character (what an HTML opening is
    // written in) and any other as a byte that is neither space nor control: UTF-16 with its
    // byte-order mark holds zero bytes, and is text all the same.
    int unitBytes = 1;
    bool bigEndian = false;
    if (head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF") {
        unitBytes = 2;
        bigEndian = head[0] == '\xFE';
        head.remove_prefix(2);
    } else if (head.substr(0, 3) == "\xEF\xBB\xBF") {
        head.remove_prefix(3);
    }
    std::string units;
    for (size_t at = 0; at + unitBytes <= head.size(); at += unitBytes) {
        uint32_t unit = static_cast<unsigned char>(head[at]);
        if (unitBytes == 2) {
            const uint32_t next = static_cast<unsigned char>(head[at + 1]);
            unit = bigEndian ? unit << 8 | next : next << 8 | unit;
        }
        if (Binary(unit)) return Other("binary data");
        units += unit < 0x80 ? static_cast<char>(unit) : '\x80';
    }
    const std::string extension = Extension(name);
    for (std::string_view other : kOtherExtensions)
        if (extension == other) return Other("a ." + extension + " file");
    if (StartsLikeHtml(units)) return Verdict{Kind::kHtml, {}};
    return Verdict{Kind::kText, {}};
}

std::string Refusal(const Verdict& verdict) {
    return verdict.kind == Kind::kOther ? "not a page or a text file (" + verdict.what + ")" : std::string();
}

const char* OpenRefusal(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return kNoSuchFile;
    case EACCES:
    case EPERM: return kPermissionDenied;
    case EISDIR: return kFolder;
    case ENXIO:
    case ENODEV:
    case ETXTBSY: return kNotRegular;
    default: return nullptr;
    }
}

}  // namespace PageKind
