// Device paths and names from outside: a path string through the file service (open, status,
// remove, rename), and UTF-16 components of a memory-card picture path through the picture
// source. A planted tree holds links that point out of the device folders and a file beside
// the data root; nothing outside the device folders may be read, made, changed or removed.
//
// Input: byte 0 the operation (low 3 bits) and open flags (high bits); then one or two paths
// separated by a 0 byte. Card paths are the input read as UTF-16 units, components split at 0.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hux/Stream.h"
#include "huxhost/kernel/FileService.h"
#include "huxhost/kernel/HostControl.h"
#include "image/ImageSource.h"

namespace {

namespace fs = std::filesystem;

struct Planted {
    std::string base;     // holds the data root and the outside folder
    std::string outside;  // a folder no device reaches
    std::string secret;   // a file in it
    ino_t secretInode = 0;
};

const std::string kSecretText = "outside";
std::string s_base;  // removed at exit

const Planted& Plant() {
    static const Planted planted = [] {
        Planted p;
        char folder[] = "/tmp/hux-fuzz-paths-XXXXXX";
        if (::mkdtemp(folder) == nullptr) std::abort();
        p.base = folder;
        p.outside = p.base + "/outside";
        p.secret = p.outside + "/secret";
        fs::create_directories(p.outside);
        std::ofstream(p.secret) << kSecretText;
        struct stat info;
        if (::stat(p.secret.c_str(), &info) != 0) std::abort();
        p.secretInode = info.st_ino;
        HostControl::SetDataRoot(p.base + "/root");
        // Each device folder holds a plain file, a folder, and links out of the folder.
        for (const std::string& prefix : HostControl::DevicePrefixes()) {
            const fs::path device = HostControl::DeviceFolder(prefix);
            fs::create_directories(device / "dir");
            std::ofstream(device / "file") << "inside";
            std::ofstream(device / "dir" / "file") << "inside";
            fs::create_symlink(p.secret, device / "link");
            fs::create_symlink(p.outside, device / "dir" / "out");
            fs::create_directory_symlink("../..", device / "up");
        }
        s_base = p.base;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(s_base, ignored);
        });
        return p;
    }();
    return planted;
}

// The outside folder still holds exactly the secret, unchanged.
void CheckOutside(const Planted& p) {
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(p.outside)) {
        (void)entry;
        ++entries;
    }
    std::ifstream in(p.secret);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (entries != 1 || text != kSecretText) std::abort();
    // Nothing made beside the data root and the outside folder.
    size_t top = 0;
    for (const auto& entry : fs::directory_iterator(p.base)) {
        (void)entry;
        ++top;
    }
    if (top != 2) std::abort();
}

// An open file must not be the secret.
void CheckNotSecret(const Planted& p, int fd) {
    (void)p;
    char buffer[16];
    const int n = FileService::Read(fd, buffer, sizeof buffer);
    if (n == static_cast<int>(kSecretText.size()) && std::string(buffer, n) == kSecretText) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Planted& p = Plant();
    if (size < 1 || size > 4096) return 0;
    const uint8_t op = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t split = text.find('\0');
    const std::string first = text.substr(0, split);
    const std::string second = split == std::string::npos ? "flash0:/file" : text.substr(split + 1).c_str();

    switch (op & 7) {
    case 0:
    case 1: {
        // Opens for reading; with the top bits, for writing, creating or truncating too.
        int flags = FileService::kOpenRead;
        if (op & 1) flags = FileService::kOpenReadWrite | FileService::kOpenCreate;
        if (op & 0x80) flags |= FileService::kOpenTruncate;
        if (op & 0x40) flags |= FileService::kOpenAppend;
        const int fd = FileService::Open(first.c_str(), flags, 0644);
        if (fd >= 0) {
            CheckNotSecret(p, fd);
            if (op & 0x20) FileService::Write(fd, "x", 1);
            FileService::Close(fd);
        }
        break;
    }
    case 2: {
        FileService::FileStatus status{};
        FileService::GetStatus(first.c_str(), &status);
        break;
    }
    case 3:
        FileService::Remove(first.c_str());
        break;
    case 4:
        FileService::Rename(first.c_str(), second.c_str());
        break;
    case 5: {
        FileStream* stream = qorHuxFopen(first.c_str(), op & 0x80 ? "w" : "r");
        if (stream != nullptr) qorHuxFclose(stream);
        break;
    }
    default: {
        // A memory-card path of UTF-16 components.
        std::vector<std::u16string> components(1);
        for (size_t i = 1; i + 1 < size; i += 2) {
            const char16_t unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
            if (unit == 0)
                components.emplace_back();
            else
                components.back() += unit;
        }
        std::vector<const char16_t*> pointers;
        for (const std::u16string& c : components) pointers.push_back(c.c_str());
        pointers.push_back(nullptr);
        const CardPath path{pointers.data(), 0, 0, "fuzz"};
        ImageSource source(&path);
        FileStream* stream = source.Open("r");
        if (stream != nullptr) {
            char buffer[16];
            const size_t n = qorHuxFread(buffer, 1, sizeof buffer, stream);
            if (std::string(buffer, n) == kSecretText) std::abort();
            qorHuxFclose(stream);
        }
        break;
    }
    }
    CheckOutside(p);
    return 0;
}
