// What the set-up program makes in a data folder; the runner starts it when any of it is missing.
#pragma once
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/HostFile.h"

namespace SetupFiles {

// In flash0:/font.
constexpr const char* kImageFont = "imagefont.bin";
constexpr const char* kFallbackFont = "gb3s1518.bwfon";
// The installed fonts, in the registry's order.
constexpr const char* kFonts[] = {"jpn0.fnt", "kr0.fnt",  "kr1.fnt",  "kr2.fnt", "kr3.fnt",
                                  "ltn0.fnt", "ltn1.fnt", "ltn2.fnt", "ltn3.fnt"};
// Fonts of system languages whose characters the installed fonts leave to the fallback bitmap
// font, which draws at about half the size of the others: the shell gives the framework the one
// of the system language in its place (Shell::InitParam). Not in the registry's list; made when
// a run first takes their language.
struct LanguageFont {
    int language;  // system language number
    const char* file;
};
constexpr LanguageFont kLanguageFonts[] = {{10, "zht0.fnt"}, {11, "zhs0.fnt"}};

// The language's own font; null for a language without one.
inline const char* LanguageFontOf(int language) {
    for (const LanguageFont& font : kLanguageFonts)
        if (font.language == language) return font.file;
    return nullptr;
}

// In flash1:, the input method's learning data.
constexpr const char* kDictionaryFolder = "dic";
// In flash0:, the character-set tables built from iconv.
constexpr const char* kCharsetTables = "charset/tables.bin";

inline std::string CharsetTablesFile() {
    return (std::filesystem::path(HostControl::DeviceFolder("flash0:")) / kCharsetTables).string();
}

// In flash0:/font, written by the set-up once every font there has been made or checked to
// open: each file's name, size and CRC-32, and the stamp (inode and change time) it had when
// summed. A font whose stamp differs may have other bytes (any write, rename or copy changes its
// change time), so it is summed again: when its bytes differ from those recorded (cut short by a
// crash or a full disk, overwritten with junk or zeros of the same size) the set-up makes it
// again; when they are the same (a copied folder) the new stamp is recorded. A start over
// unchanged fonts reads none of them.
constexpr const char* kCheckedList = "checked.txt";

inline std::filesystem::path FontFolder() {
    return std::filesystem::path(HostControl::DeviceFolder("flash0:")) / "font";
}

// "inode.change-time-in-ns" of a regular file at the name (a link is not one), or empty.
inline std::string Stamp(const std::filesystem::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    return std::to_string(info.st_ino) + "." + std::to_string(info.st_ctim.tv_sec) +
           std::to_string(1000000000 + info.st_ctim.tv_nsec).substr(1);
}

// The files the list covers, in its order: the installed fonts, and the language fonts made so
// far with the one of `language` (its system language number; -1 for none).
inline std::vector<const char*> CheckedNames(int language = -1) {
    std::vector<const char*> names = {kImageFont, kFallbackFont};
    names.insert(names.end(), std::begin(kFonts), std::end(kFonts));
    for (const LanguageFont& font : kLanguageFonts)
        if (font.language == language || !Stamp(FontFolder() / font.file).empty()) names.push_back(font.file);
    return names;
}

// "size crc32" of a regular file (not through a link, not waiting on a FIFO), or empty when it
// cannot be read.
inline std::string Sum(const std::filesystem::path& file) {
    const int fd = HostFile::OpenRegular(file.string(), nullptr);
    if (fd < 0) return {};
    uLong crc = ::crc32_z(0, nullptr, 0);
    uint64_t size = 0;
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ::close(fd);
            if (got < 0) return {};
            break;
        }
        crc = ::crc32_z(crc, buffer.data(), static_cast<size_t>(got));
        size += static_cast<uint64_t>(got);
    }
    char text[48];
    std::snprintf(text, sizeof text, "%llu %08lx", static_cast<unsigned long long>(size), static_cast<unsigned long>(crc));
    return text;
}

// The list as it would be written for the fonts there now; empty when one is missing. Each stamp
// is taken before its file is read: a write while it is read changes the stamp, and the next
// check sums the file again.
inline std::string CheckedList(int language = -1) {
    std::string list;
    for (const char* name : CheckedNames(language)) {
        const std::string stamp = Stamp(FontFolder() / name);
        const std::string sum = stamp.empty() ? std::string() : Sum(FontFolder() / name);
        if (sum.empty()) return {};
        list += std::string(name) + " " + sum + " " + stamp + "\n";
    }
    return list;
}

struct Record {
    std::string sum;    // "size crc32"
    std::string stamp;  // as Stamp gives it
};

// The list as the set-up last wrote it, by file name; empty when it is not there or not a regular
// file. A line of an older form (a name and a size) records nothing.
inline std::map<std::string, Record> RecordedList() {
    std::string text;
    std::map<std::string, Record> recorded;
    if (HostFile::Read((FontFolder() / kCheckedList).string(), 64 * 1024, &text, nullptr) != 0) return recorded;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // "name size crc32 stamp"
        const size_t first = line.find(' ');
        const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        const size_t third = second == std::string::npos ? second : line.find(' ', second + 1);
        if (third == std::string::npos || third - second - 1 != 8 || line.find(' ', third + 1) != std::string::npos ||
            line.find_first_not_of("0123456789", first + 1) != second ||
            line.find_first_not_of("0123456789abcdef", second + 1) != third)
            continue;
        recorded[line.substr(0, first)] = {line.substr(first + 1, third - first - 1), line.substr(third + 1)};
    }
    return recorded;
}

// True when the data folder the host points at holds all of it (for the system language given),
// with the bytes the set-up recorded. Only a font whose stamp changed is read; when its bytes are
// the recorded ones, its new stamp is written to the list.
inline bool Complete(int language = -1) {
    // Nothing here throws: what cannot be looked at (a folder this user cannot enter) is not
    // complete, and the set-up says why.
    struct stat info {};
    if (::lstat(CharsetTablesFile().c_str(), &info) != 0) return false;
    const std::map<std::string, Record> recorded = RecordedList();
    std::string list;
    bool restamped = false;
    for (const char* name : CheckedNames(language)) {
        const auto record = recorded.find(name);
        const std::string stamp = Stamp(FontFolder() / name);
        if (record == recorded.end() || stamp.empty()) return false;
        if (stamp != record->second.stamp) {
            if (Sum(FontFolder() / name) != record->second.sum) return false;
            restamped = true;
        }
        list += std::string(name) + " " + record->second.sum + " " + stamp + "\n";
    }
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::path(HostControl::DeviceFolder("flash1:")) / kDictionaryFolder,
                                       error))
        return false;
    if (restamped) HostFile::Replace((FontFolder() / kCheckedList).string(), list.data(), list.size());
    return true;
}

}  // namespace SetupFiles
