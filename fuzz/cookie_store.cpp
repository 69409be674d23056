// The cookie store: the input (or the store an "@R" program writes) is loaded, checked against
// what the store promises, saved, and loaded again:
// - what is kept is whole lines of the store, the newest of them within the store's bound, in
//   their order (a line longer than the bound on its own never is);
// - a store within the bound is kept whole;
// - a save writes what was kept, one line each, and loading that gives the same cookies.
// "@R" then records of four bytes writes a store of lines near the bound from a few bytes:
// length (21 bits), a fill byte and a repeat count, and whether the last line ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzDataRoot.h"
#include "FuzzOptions.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/shell/Http.h"

// Its inputs reach their length from the start: libFuzzer lengthens them only after hundreds of runs
// without new coverage, which a store's many line shapes keep finding.
HUX_FUZZ_FULL_LENGTH(64 * 1024)

namespace {

// The store's bound on the bytes of the lines it keeps (Http.h).
constexpr size_t kBound = size_t{1} << 20;
// A generated store stays within two bounds: room for a line past the bound and a bound's worth
// of newer ones. Each line past 128 KiB is a mapping of its own under AddressSanitizer (several
// as the store's reader grows it), and each unmapping stops every processor the run has used to
// flush its address cache: on a busy machine, most of what an input costs.
constexpr size_t kMaxGenerated = 2 * kBound;
constexpr char kFills[] = {'a', 'b', '=', ';', ' ', '\r', '\0', '\t'};

// Writes the store a program describes into `store` (its room kept from input to input).
void Generate(std::string_view program, std::string* store) {
    store->clear();
    size_t index = 0;
    for (size_t at = 0; at + 4 <= program.size() && store->size() < kMaxGenerated; at += 4) {
        const auto* r = reinterpret_cast<const uint8_t*>(program.data() + at);
        const size_t length = r[0] | r[1] << 8 | (r[2] & 0x1F) << 16;
        const char fill = kFills[r[2] >> 5];
        const int repeat = 1 + (r[3] & 0x3F);
        const bool ends = (r[3] & 0x40) == 0 || at + 8 <= program.size();
        for (int i = 0; i < repeat && store->size() < kMaxGenerated; ++i) {
            // Each line starts with its number, so that lines of one record differ.
            if (length != 0) *store += std::to_string(index++) + "=";
            store->append(length, fill);
            if (ends || i + 1 < repeat) *store += '\n';
        }
    }
}

// The store's lines as it reads them: every line end ends one, the last may have none, empty
// ones are no cookies. Views into the store.
void Lines(std::string_view store, std::vector<std::string_view>* lines) {
    lines->clear();
    while (!store.empty()) {
        const size_t end = store.find('\n');
        const std::string_view line = store.substr(0, end);
        if (!line.empty()) lines->push_back(line);
        if (end == std::string_view::npos) break;
        store.remove_prefix(end + 1);
    }
}

// The newest whole lines within the bound, each counted with its line end: where they begin
// among `lines` (they run to its end, less those longer than the bound on their own).
size_t FirstKept(const std::vector<std::string_view>& lines, size_t* bytes) {
    size_t first = lines.size();
    *bytes = 0;
    for (size_t i = lines.size(); i-- > 0;) {
        if (lines[i].size() + 1 > kBound) continue;
        if (*bytes + lines[i].size() + 1 > kBound) break;
        *bytes += lines[i].size() + 1;
        first = i;
    }
    return first;
}

// Whether the cookies are the lines from `first` on, those longer than the bound left out.
bool AreKept(const std::vector<std::string>& cookies, const std::vector<std::string_view>& lines, size_t first) {
    size_t at = 0;
    for (size_t i = first; i < lines.size(); ++i) {
        if (lines[i].size() + 1 > kBound) continue;
        if (at == cookies.size() || cookies[at] != lines[i]) return false;
        ++at;
    }
    return at == cookies.size();
}

std::string StorePath() {
    static const FuzzDataRoot root;
    static const std::string path = [] {
        const std::string device = HttpControl::CookieFile();
        const std::string folder = HostControl::DeviceFolder(device.substr(0, device.find(':') + 1));
        std::filesystem::create_directories(folder);
        if (qorHttpStorageAttach() != 0) std::abort();
        // Two syncs a save, each waiting on the disk, would hold the run to a few inputs a second
        // on a busy machine: too few for its inputs to grow. What a sync adds is no power cut's.
        HttpControl::SyncCookieSaves(false);
        return folder + "/" + device.substr(device.find('/') + 1);
    }();
    return path;
}

// Reads a whole regular file into `bytes` (its room kept from input to input): never through a
// link, never waiting on a FIFO.
void ReadFile(const std::string& path, std::string* bytes) {
    bytes->clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        constexpr size_t kBlock = 64 * 1024;
        for (ssize_t got = 1; got > 0;) {
            const size_t at = bytes->size();
            bytes->resize(at + kBlock);
            got = ::read(fd, bytes->data() + at, kBlock);
            bytes->resize(at + size_t(std::max<ssize_t>(got, 0)));
        }
    }
    ::close(fd);
}

// Puts the store in place as a new file made exclusively beside it and renamed over the name, so
// that nothing at the name (a link, a FIFO) is written through.
void WriteFile(const std::string& path, std::string_view bytes) {
    const std::string fresh = path + ".fuzz-new";
    ::unlink(fresh.c_str());
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (wrote <= 0) std::abort();
        at += size_t(wrote);
    }
    ::close(fd);
    if (::rename(fresh.c_str(), path.c_str()) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Kept from input to input: a generated store of megabytes made anew each time would be
    // mapped and unmapped anew, which costs more than the store's own work.
    static std::string generated, saved, file;
    static std::vector<std::string_view> lines;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view store = input;
    if (input.substr(0, 2) == "@R") {
        Generate(input.substr(2), &generated);
        store = generated;
    }
    const std::string& path = StorePath();
    WriteFile(path, store);

    if (qorHttpLoadSystemCookie() != 0) std::abort();
    const std::vector<std::string> cookies = HttpControl::Cookies();
    Lines(store, &lines);
    size_t keptBytes = 0;
    const size_t first = FirstKept(lines, &keptBytes);
    if (!AreKept(cookies, lines, first)) std::abort();  // not the newest whole lines within the bound
    size_t bytes = 0;
    for (const std::string_view line : lines) bytes += line.size() + 1;
    if (bytes <= kBound && !AreKept(cookies, lines, 0)) std::abort();  // a store within the bound not kept whole

    if (qorHttpSaveSystemCookie() != 0) std::abort();
    saved.clear();
    for (const std::string& cookie : cookies) (saved += cookie) += '\n';
    ReadFile(path, &file);
    if (file != saved) std::abort();
    if (qorHttpLoadSystemCookie() != 0 || HttpControl::Cookies() != cookies) std::abort();
    HttpControl::TakeCalls();  // the host's call log, which would otherwise grow with every input
    // The store's cookies go with the input that made them: an input that leaves more allocations
    // than it found has libFuzzer run it again and search the whole heap for a leak.
    HttpControl::SetCookies({});
    return 0;
}
