// The cookie store: the input (or the store an "@R" program writes) is loaded, checked against
// what the store promises, saved, and loaded again:
// - what is kept is whole lines of the store, the newest of them within the store's bound, in
//   their order (a line longer than the bound on its own never is);
// - a store within the bound is kept whole;
// - a save writes what was kept, one line each, and loading that gives the same cookies.
// "@R" then records of four bytes writes a store of lines near the bound from a few bytes:
// length (21 bits), a fill byte and a repeat count, and whether the last line ends.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzDataRoot.h"
#include "FuzzOptions.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/shell/Http.h"

HUX_FUZZ_MAX_LEN(64 * 1024)

namespace {

// The store's bound on the bytes of the lines it keeps (Http.h).
constexpr size_t kBound = size_t{1} << 20;
// A generated store stays a few bounds long.
constexpr size_t kMaxGenerated = 3 * kBound;
constexpr char kFills[] = {'a', 'b', '=', ';', ' ', '\r', '\0', '\t'};

std::string Generate(std::string_view program) {
    std::string store;
    size_t index = 0;
    for (size_t at = 0; at + 4 <= program.size() && store.size() < kMaxGenerated; at += 4) {
        const auto* r = reinterpret_cast<const uint8_t*>(program.data() + at);
        const size_t length = r[0] | r[1] << 8 | (r[2] & 0x1F) << 16;
        const char fill = kFills[r[2] >> 5];
        const int repeat = 1 + (r[3] & 0x3F);
        const bool ends = (r[3] & 0x40) == 0 || at + 8 <= program.size();
        for (int i = 0; i < repeat && store.size() < kMaxGenerated; ++i) {
            // Each line starts with its number, so that lines of one record differ.
            std::string line = length == 0 ? std::string() : std::to_string(index++) + "=";
            line.append(length, fill);
            store += line;
            if (ends || i + 1 < repeat) store += '\n';
        }
    }
    return store;
}

// The store's lines as it reads them: every line end ends one, the last may have none, empty
// ones are no cookies.
std::vector<std::string> Lines(std::string_view store) {
    std::vector<std::string> lines;
    while (!store.empty()) {
        const size_t end = store.find('\n');
        const std::string_view line = store.substr(0, end);
        if (!line.empty()) lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        store.remove_prefix(end + 1);
    }
    return lines;
}

// The newest whole lines within the bound, each counted with its line end.
std::vector<std::string> Expected(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    size_t bytes = 0;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (line->size() + 1 > kBound) continue;  // longer than the bound on its own
        if (bytes + line->size() + 1 > kBound) break;
        bytes += line->size() + 1;
        kept.push_back(*line);
    }
    return {std::make_move_iterator(kept.rbegin()), std::make_move_iterator(kept.rend())};
}

std::string StorePath() {
    static const FuzzDataRoot root;
    static const std::string path = [] {
        const std::string device = HttpControl::CookieFile();
        const std::string folder = HostControl::DeviceFolder(device.substr(0, device.find(':') + 1));
        std::filesystem::create_directories(folder);
        if (qorHttpStorageAttach() != 0) std::abort();
        return folder + "/" + device.substr(device.find('/') + 1);
    }();
    return path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string store = input.substr(0, 2) == "@R" ? Generate(input.substr(2)) : std::string(input);
    const std::string& path = StorePath();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << store;

    if (qorHttpLoadSystemCookie() != 0) std::abort();
    const std::vector<std::string> cookies = HttpControl::Cookies();
    const std::vector<std::string> lines = Lines(store);
    if (cookies != Expected(lines)) std::abort();  // not the newest whole lines within the bound
    size_t bytes = 0;
    for (const std::string& line : lines) bytes += line.size() + 1;
    if (bytes <= kBound && cookies != lines) std::abort();  // a store within the bound not kept whole

    if (qorHttpSaveSystemCookie() != 0) std::abort();
    std::string saved;
    for (const std::string& cookie : cookies) saved += cookie + "\n";
    if (ReadFile(path) != saved) std::abort();
    if (qorHttpLoadSystemCookie() != 0 || HttpControl::Cookies() != cookies) std::abort();
    return 0;
}
