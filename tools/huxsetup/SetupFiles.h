// What the set-up program makes in a data folder; the runner starts it when any of it is missing.
#pragma once
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <thread>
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
// In flash1:, the input method's learning data.
constexpr const char* kDictionaryFolder = "dic";
// In flash0:, the character-set tables built from iconv.
constexpr const char* kCharsetTables = "charset/tables.bin";

inline std::string CharsetTablesFile() {
    return (std::filesystem::path(HostControl::DeviceFolder("flash0:")) / kCharsetTables).string();
}

// In flash0:/font, written by the set-up once every font there has been made or checked to
// open: each file's name, size and CRC-32. A font whose bytes changed since (cut short by a crash
// or a full disk, overwritten with junk or zeros of the same size) no longer matches, and the
// set-up makes it again.
constexpr const char* kCheckedList = "checked.txt";

inline std::filesystem::path FontFolder() {
    return std::filesystem::path(HostControl::DeviceFolder("flash0:")) / "font";
}

// The files the list covers, in its order.
inline std::vector<const char*> CheckedNames() {
    std::vector<const char*> names = {kImageFont, kFallbackFont};
    names.insert(names.end(), std::begin(kFonts), std::end(kFonts));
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

// The list as it would be written for the fonts there now; empty when one is missing. The files
// (some 23 MB) are summed side by side.
inline std::string CheckedList() {
    const std::vector<const char*> names = CheckedNames();
    std::vector<std::string> sums(names.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < names.size(); ++i)
        threads.emplace_back([&sums, &names, i] { sums[i] = Sum(FontFolder() / names[i]); });
    for (std::thread& thread : threads) thread.join();
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
        if (sums[i].empty()) return {};
        list += std::string(names[i]) + " " + sums[i] + "\n";
    }
    return list;
}

// The list as the set-up last wrote it: "size crc32" by file name; empty when it is not there or
// not a regular file.
inline std::map<std::string, std::string> RecordedList() {
    std::string text;
    std::map<std::string, std::string> recorded;
    if (HostFile::Read((FontFolder() / kCheckedList).string(), 64 * 1024, &text, nullptr) != 0) return recorded;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        // "name size crc32"; a list of an older form (names and sizes) records no bytes.
        const size_t space = line.find(' ');
        const size_t second = space == std::string::npos ? space : line.find(' ', space + 1);
        if (second != std::string::npos && line.size() - second - 1 == 8 &&
            line.find_first_not_of("0123456789", space + 1) == second &&
            line.find_first_not_of("0123456789abcdef", second + 1) == std::string::npos)
            recorded[line.substr(0, space)] = line.substr(space + 1);
        at = end + 1;
    }
    return recorded;
}

// True when the data folder the host points at holds all of it, unchanged since it was checked.
inline bool Complete() {
    if (!std::filesystem::exists(CharsetTablesFile())) return false;
    const std::string list = CheckedList();
    if (list.empty()) return false;
    // Read only as a regular file: a FIFO or link planted at the name counts as not checked.
    std::string checked;
    if (HostFile::Read((FontFolder() / kCheckedList).string(), list.size() + 1, &checked, nullptr) != 0 ||
        checked != list)
        return false;
    return std::filesystem::is_directory(std::filesystem::path(HostControl::DeviceFolder("flash1:")) /
                                         kDictionaryFolder);
}

}  // namespace SetupFiles
