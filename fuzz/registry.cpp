// The registry's text file: load it, read every key, write each back, load the written file
// and compare. Anything the loader accepts must survive a write and a reload unchanged.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/Registry.h"

namespace {

// Puts the input bytes on disk as the registry's file, then splits the same bytes into category
// and key names to look up through the registry calls. That list only proposes names: one the
// registry does not find is dropped. The values read before the first write are the reference for
// the reload, where a missing or different key aborts the process, which the fuzzer reports as a
// crash.
constexpr size_t kMaxKeys = 64;

struct KeyName {
    std::string category;
    std::string name;
};

// The type is compared along with the bytes, so a key that comes back with equal bytes under
// another type counts as changed.
struct Value {
    int32_t type = 0;
    std::vector<unsigned char> bytes;
    bool operator==(const Value&) const = default;
};

// Category and key names as the file lists them; the registry says which of them exist.
std::vector<KeyName> ListedKeys(std::string_view text) {
    std::vector<KeyName> keys;
    std::string category;
    // Stops after kMaxKeys names, repeated ones included, to bound the work per input.
    while (!text.empty() && keys.size() < kMaxKeys) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // A bare "[]" is too short to be a header and is taken as a key line; keys before the
        // first header are dropped.
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            category = std::string(line.substr(1, line.size() - 2));
        } else if (!line.empty() && line.front() != '#' && !category.empty()) {
            // The name ends at the first space, or is the whole line without one: "[/A]" then "key
            // 5" gives {"/A", "key"}.
            keys.push_back({category, std::string(line.substr(0, line.find(' ')))});
        }
    }
    return keys;
}

QorRegHandle OpenRegistry() {
    QorRegParam param{};
    param.regtype = 1;
    QorRegHandle handle = 0;
    return qorRegOpenRegistry(&param, 2, &handle) == 0 ? handle : 0;
}

bool Read(QorRegHandle registry, const KeyName& key, Value* value) {
    QorRegHandle category = 0, handle = 0;
    if (qorRegOpenCategory(registry, key.category.c_str(), 2, &category) != 0) return false;
    uint32_t size = 0;
    bool found = qorRegGetKeyInfo(category, key.name.c_str(), &handle, &value->type, &size) == 0;
    if (found) {
        // The 0xEE fill makes the check below meaningful: the extra byte is 0 only if the call
        // cleared it.
        value->bytes.assign(size + 1, 0xEE);  // one more than needed: the rest is cleared
        found = qorRegGetKeyValue(category, handle, value->bytes.data(), size + 1) == 0 &&
                value->bytes[size] == 0;
        value->bytes.resize(size);
    }
    qorRegCloseCategory(category);
    return found;
}

// Sets the bytes only, with no type. The key has just been read, so a failure here is a finding
// and aborts.
void Write(QorRegHandle registry, const KeyName& key, const Value& value) {
    QorRegHandle category = 0;
    if (qorRegOpenCategory(registry, key.category.c_str(), 2, &category) != 0) std::abort();
    if (qorRegSetKeyValue(category, key.name.c_str(), value.bytes.data(), static_cast<uint32_t>(value.bytes.size())) != 0)
        std::abort();
    qorRegCloseCategory(category);
}

std::string s_folder;

// A folder of its own for the run, removed at exit.
const std::string& RegistryFile() {
    static const std::string file = [] {
        // A writable array, since mkdtemp replaces the X's in place.
        char folder[] = "/tmp/hux-fuzz-registry-XXXXXX";
        if (::mkdtemp(folder) == nullptr) std::abort();
        // Kept in a global because the exit handler captures nothing.
        s_folder = folder;
        std::atexit([] { std::filesystem::remove_all(s_folder); });
        return s_folder + "/registry.txt";
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& file = RegistryFile();
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) std::abort();
    if (size > 0) std::fwrite(data, 1, size, out);
    // Closing flushes the bytes, so it has to come before the registry opens the file.
    std::fclose(out);
    HostControl::SetRegistryFile(file);

    QorRegHandle registry = OpenRegistry();
    if (registry == 0) return 0;  // a file the loader refuses
    std::vector<KeyName> keys;
    std::vector<Value> values;
    // All reads finish before the first write, so a key listed twice has the same value both
    // times.
    for (const KeyName& key : ListedKeys(std::string_view(reinterpret_cast<const char*>(data), size))) {
        Value value;
        if (!Read(registry, key, &value)) continue;
        keys.push_back(key);
        values.push_back(value);
    }
    for (size_t i = 0; i < keys.size(); ++i) Write(registry, keys[i], values[i]);
    qorRegCloseRegistry(registry);

    registry = OpenRegistry();  // the file as written
    // Unlike the first open, a refusal here aborts: the registry is rejecting its own output.
    if (registry == 0) std::abort();
    for (size_t i = 0; i < keys.size(); ++i) {
        Value value;
        if (!Read(registry, keys[i], &value) || !(value == values[i])) std::abort();
    }
    qorRegCloseRegistry(registry);
    return 0;
}
