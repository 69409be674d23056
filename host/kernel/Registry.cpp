// qorReg over one text file. The file is read when the first registry handle opens and dropped
// when the last one closes, so a reopen sees what was written. Changes through a handle are kept
// until a flush (or the last close) writes them all at once, so a caller's set of changes is one
// write; the file is written through a temporary file that is synced and then renamed over the
// old one: a crash leaves either the old file or the new one, never a mix. A writer killed before
// its rename leaves its temporary file, named with its process id; the next open removes it.
//
// The file, one entry a line:
//   # comment
//   [/CONFIG/BROWSER]              a category
//   home_uri str "http://a/\x7f"   a string (\\ \" \n \t \xHH escapes; stored with its NUL)
//   cookie_mode int 1              a 32-bit integer, decimal
//   blob bin 00ff10                binary, in hex (nothing after "bin" when empty)
#include "huxhost/kernel/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "huxhost/kernel/HostControl.h"
#include "kernel/DevicePath.h"
#include "kernel/OwnFile.h"

namespace {

constexpr size_t kMaxValueSize = 64 * 1024;
constexpr size_t kMaxFileSize = 16 * 1024 * 1024;
constexpr uint32_t kRegistryType = 1;
constexpr int kModeRead = 1;
constexpr int kModeReadWrite = 2;

struct Key {
    int32_t type;
    std::vector<unsigned char> value;
};
using Category = std::map<std::string, Key>;

struct OpenCategory {
    QorRegHandle registry;
    std::string path;
    int mode;
    std::map<std::string, QorRegHandle> keyHandles;
};

struct KeyRef {
    QorRegHandle category;
    std::string name;
};

struct State {
    std::mutex lock;
    bool loaded = false;
    std::map<std::string, Category> tree;  // category path → its keys
    std::set<QorRegHandle> registries;
    std::map<QorRegHandle, OpenCategory> categories;
    std::map<QorRegHandle, KeyRef> keys;
    QorRegHandle nextHandle = 1;
    bool dirty = false;        // changes made through handles and not yet written
    bool otherForm = false;    // the file read was saved by another editor (SetRegistryKeys writes it)
    int writesBeforeStop = -1; // test hook: writes that still complete; -1 all of them
};

State& S() {
    static State* state = new State;
    return *state;
}

QorRegHandle NewHandle(State& s) {
    QorRegHandle handle = s.nextHandle++;
    if (s.nextHandle == 0) s.nextHandle = 1;
    return handle;
}

// Names: printable ASCII without the characters the file format uses.
bool ValidName(std::string_view name, bool allowSlash) {
    if (name.empty() || name.size() > 255) return false;
    for (char c : name) {
        if (c < 0x21 || c > 0x7E || c == '"' || c == '\\' || c == '[' || c == ']' || c == '#')
            return false;
        if (c == '/' && !allowSlash) return false;
    }
    return true;
}

bool ValidCategoryPath(std::string_view path) {
    return path.size() > 1 && path.front() == '/' && path.back() != '/' &&
           path.find("//") == std::string_view::npos && ValidName(path, true);
}

// The stored form of a value set as `type`; false when it cannot be stored.
bool Normalize(int32_t type, const void* buffer, uint32_t size, std::vector<unsigned char>* out) {
    if ((size > 0 && !buffer) || size > kMaxValueSize) return false;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    switch (type) {
    case QOR_REG_TYPE_INT:
        if (size != 4) return false;
        out->assign(bytes, bytes + 4);
        return true;
    case QOR_REG_TYPE_STR: {
        size_t length = size > 0 ? ::strnlen(static_cast<const char*>(buffer), size) : 0;
        if (length + 1 > kMaxValueSize) return false;
        out->assign(bytes, bytes + length);
        out->push_back(0);
        return true;
    }
    case QOR_REG_TYPE_BIN:
        out->assign(bytes, bytes + size);
        return true;
    default:
        return false;
    }
}

// Writing.

std::string Serialize(const std::map<std::string, Category>& tree) {
    static const char kHex[] = "0123456789abcdef";
    std::string text = "# hux registry\n";
    for (const auto& [path, keys] : tree) {
        text += "\n[" + path + "]\n";
        for (const auto& [name, key] : keys) {
            text += name;
            if (key.type == QOR_REG_TYPE_INT) {
                int32_t value;
                std::memcpy(&value, key.value.data(), 4);
                text += " int " + std::to_string(value);
            } else if (key.type == QOR_REG_TYPE_STR) {
                text += " str \"";
                for (size_t i = 0; i + 1 < key.value.size(); ++i) {
                    unsigned char c = key.value[i];
                    if (c == '"' || c == '\\') {
                        text += '\\';
                        text += static_cast<char>(c);
                    } else if (c == '\n') {
                        text += "\\n";
                    } else if (c == '\t') {
                        text += "\\t";
                    } else if (c < 0x20 || c > 0x7E) {
                        text += "\\x";
                        text += kHex[c >> 4];
                        text += kHex[c & 15];
                    } else {
                        text += static_cast<char>(c);
                    }
                }
                text += '"';
            } else {
                text += " bin";
                if (!key.value.empty()) text += ' ';
                for (unsigned char c : key.value) {
                    text += kHex[c >> 4];
                    text += kHex[c & 15];
                }
            }
            text += '\n';
        }
    }
    return text;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int WriteFile(State& s) {
    std::string path = HostControl::RegistryFile();
    if (path.empty()) return HostError::kNotFound;
    std::string text = Serialize(s.tree);
    // A new file under a fresh name, created exclusively and renamed over the old one: nothing
    // planted at a fixed name (a symlink to another file) is written through, and writers sharing
    // the folder never share it. The process id in it tells the next open whether its writer is
    // still alive.
    const int folder = ::open(FolderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        DevicePath::NoteError(errno);
        return HostError::kIoError;
    }
    const bool stop = s.writesBeforeStop == 0;  // as a crash before the rename would leave it
    if (s.writesBeforeStop > 0) --s.writesBeforeStop;
    OwnFile::ReplaceOptions options;
    options.mode = 0600;
    options.stopBeforeRename = stop;
    const int written = OwnFile::Replace(folder, BaseName(path), text.data(), text.size(), options);
    ::close(folder);
    if (written != 0) {
        DevicePath::NoteError(-written);
        return HostError::kIoError;
    }
    s.dirty = false;
    s.otherForm = false;
    return 0;
}

// Removes the temporary files of writers that died before their rename: those of processes
// that are gone, and this process's own (its writes run under the state's lock, so none is
// under way). Names are matched exactly; nothing is followed.
void RemoveDeadWritersFiles(const std::string& path) {
    const int folder = ::open(FolderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    const std::string name = BaseName(path);
    OwnFile::RemoveLeftovers(folder, [&name](std::string_view base) { return base == name; }, true);
    ::close(folder);
}

// Reading.

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ParseInt(std::string_view text, std::vector<unsigned char>* out) {
    if (text.empty() || text.size() > 11) return false;
    bool negative = text.front() == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty()) return false;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > int64_t{UINT32_MAX}) return false;
    uint32_t word = static_cast<uint32_t>(value);
    out->resize(4);
    std::memcpy(out->data(), &word, 4);
    return true;
}

bool ParseString(std::string_view text, std::vector<unsigned char>* out) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
    text = text.substr(1, text.size() - 2);
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Strings end at their first NUL: one inside would not survive a write.
        if (c == '"' || c == '\0') return false;
        if (c != '\\') {
            out->push_back(static_cast<unsigned char>(c));
            continue;
        }
        if (++i == text.size()) return false;
        switch (text[i]) {
        case '\\': out->push_back('\\'); break;
        case '"': out->push_back('"'); break;
        case 'n': out->push_back('\n'); break;
        case 't': out->push_back('\t'); break;
        case 'x': {
            if (i + 2 >= text.size()) return false;
            int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
            if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
            out->push_back(static_cast<unsigned char>(high << 4 | low));
            i += 2;
            break;
        }
        default: return false;
        }
    }
    if (out->size() >= kMaxValueSize) return false;
    out->push_back(0);
    return true;
}

bool ParseBinary(std::string_view text, std::vector<unsigned char>* out) {
    if (text.size() % 2 != 0 || text.size() / 2 > kMaxValueSize) return false;
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        out->push_back(static_cast<unsigned char>(high << 4 | low));
    }
    return true;
}

// What an editor elsewhere adds to a file it saves, read past as the same file: a UTF-8
// byte-order mark before the first line, CR before each line feed (or CR alone as the line end,
// in a file without line feeds), a CR that ends the file. Said in words, or empty.
struct Form {
    bool byteOrderMark = false;
    bool crlf = false;
    bool crOnly = false;
    bool crAtEnd = false;
    bool strayCr = false;  // the line that did not parse holds a CR that ends no line
    bool nul = false;      // the line that did not parse ends in NUL bytes
    std::string Said() const {
        std::string ends = crOnly ? "CR line ends" : crlf ? "CRLF line ends" : crAtEnd ? "CR at its end" : "";
        if (byteOrderMark) return ends.empty() ? "UTF-8 byte-order mark" : "UTF-8 byte-order mark and " + ends;
        return ends;
    }
};

// One line without its line end: false when it is not a category, key or comment.
bool ParseLine(std::string_view line, std::map<std::string, Category>* tree, Category** current) {
    if (line.empty() || line.front() == '#') return true;
    if (line.front() == '[') {
        if (line.back() != ']') return false;
        std::string_view path = line.substr(1, line.size() - 2);
        if (!ValidCategoryPath(path)) return false;
        *current = &(*tree)[std::string(path)];
        return true;
    }
    size_t space = line.find(' ');
    if (!*current || space == std::string_view::npos) return false;
    std::string_view name = line.substr(0, space);
    std::string_view rest = line.substr(space + 1);
    size_t typeEnd = rest.find(' ');
    std::string_view type = rest.substr(0, typeEnd);
    std::string_view value = typeEnd == std::string_view::npos ? std::string_view() : rest.substr(typeEnd + 1);
    if (!ValidName(name, false)) return false;
    Key key;
    bool parsed = false;
    if (type == "int") {
        key.type = QOR_REG_TYPE_INT;
        parsed = ParseInt(value, &key.value);
    } else if (type == "str") {
        key.type = QOR_REG_TYPE_STR;
        parsed = ParseString(value, &key.value);
    } else if (type == "bin") {
        key.type = QOR_REG_TYPE_BIN;
        parsed = ParseBinary(value, &key.value);
    }
    if (!parsed) return false;
    (**current)[std::string(name)] = std::move(key);
    return true;
}

// False at the first line that does not parse; `lineAt` then holds its number (from 1).
bool Parse(std::string_view text, std::map<std::string, Category>* tree, size_t* lineAt, Form* form) {
    Category* current = nullptr;
    *lineAt = 0;
    *form = {};
    if (text.starts_with("\xEF\xBB\xBF")) {
        form->byteOrderMark = true;
        text.remove_prefix(3);
    }
    // A file with no line feed at all ends its lines with CR alone.
    const char lineEnd =
        text.find('\n') == std::string_view::npos && text.find('\r') != std::string_view::npos ? '\r' : '\n';
    form->crOnly = lineEnd == '\r';
    while (!text.empty()) {
        ++*lineAt;
        size_t end = text.find(lineEnd);
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Only a CR that ends a line (or the file); one anywhere else is the line's and fails
        // it, a comment's too, so that no line swallows the lines after it.
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
            (end != std::string_view::npos ? form->crlf : form->crAtEnd) = true;
        }
        if (line.find('\r') != std::string_view::npos) {
            // Said as the cause when the line would parse without it.
            std::string without(line);
            std::erase(without, '\r');
            std::map<std::string, Category> scratch;
            Category* scratchCurrent = current != nullptr ? &scratch[""] : nullptr;
            form->strayCr = ParseLine(without, &scratch, &scratchCurrent);
            return false;
        }
        if (!ParseLine(line, tree, &current)) {
            // Zeros to its end: what a file cut short by a crash holds where its bytes were lost.
            const size_t zero = line.find('\0');
            form->nul = zero != std::string_view::npos &&
                        line.find_first_not_of('\0', zero) == std::string_view::npos;
            return false;
        }
    }
    return true;
}

// What a read of the file found. Damaged: nothing can use what is at the name as it is (its
// bytes do not parse, it is too large, or it is not a regular file); unreadable: it cannot be
// opened or read (no access, an I/O error), whatever it holds.
enum class ReadOutcome { kOk, kAbsent, kDamaged, kUnreadable };

// Reads and parses the file (none is an empty tree); otherwise `problem` says what is wrong.
// `form` says what of another editor's form it was read past.
ReadOutcome ReadTree(const std::string& path, std::map<std::string, Category>* tree, std::string* problem,
                     Form* form) {
    // Opened without blocking, not through a link at its name, and read only when it is a
    // regular file: a FIFO or device put in its place must not hold the start up.
    const int folder = ::open(FolderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        if (errno == ENOENT) return ReadOutcome::kAbsent;
        DevicePath::NoteError(errno);
        *problem = std::string("its folder cannot be opened: ") + std::strerror(errno);
        return ReadOutcome::kUnreadable;
    }
    const int fd = OwnFile::OpenRegular(folder, BaseName(path), problem);
    ::close(folder);
    if (fd == -ENOENT) {
        problem->clear();
        return ReadOutcome::kAbsent;
    }
    if (fd < 0) {
        DevicePath::NoteError(-fd);
        // A link, a folder or a FIFO at the name; else the file itself cannot be opened.
        return fd == -ELOOP || fd == -EISDIR || fd == -EINVAL ? ReadOutcome::kDamaged : ReadOutcome::kUnreadable;
    }
    std::string text;
    char chunk[4096];
    ssize_t got = 0;
    while (text.size() <= kMaxFileSize && (got = ::read(fd, chunk, sizeof chunk)) != 0) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(chunk, static_cast<size_t>(got));
    }
    const int error = got < 0 ? errno : 0;
    ::close(fd);
    size_t line = 0;
    if (error != 0) {
        DevicePath::NoteError(error);
        *problem = std::string("it cannot be read: ") + std::strerror(error);
        return ReadOutcome::kUnreadable;
    }
    if (text.size() > kMaxFileSize) {
        *problem = "it is larger than " + std::to_string(kMaxFileSize >> 20) + " MiB";
    } else if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
        *problem = "it is saved as UTF-16 text, not UTF-8";
    } else if (!Parse(text, tree, &line, form)) {
        *problem = "line " + std::to_string(line) +
                   (form->strayCr ? " holds a CR (carriage return) that ends no line"
                    : form->nul   ? " ends in NUL bytes (zeros), as a file cut short by a crash does"
                                  : " is not a category, key or comment");
    } else {
        return ReadOutcome::kOk;
    }
    return ReadOutcome::kDamaged;
}

int Load(State& s) {
    if (s.loaded) return 0;
    std::string path = HostControl::RegistryFile();
    if (path.empty()) return HostError::kNotFound;
    RemoveDeadWritersFiles(path);
    std::map<std::string, Category> tree;
    std::string problem;
    Form form;
    const ReadOutcome read = ReadTree(path, &tree, &problem, &form);
    if (read == ReadOutcome::kDamaged || read == ReadOutcome::kUnreadable) return HostError::kIoError;
    s.tree = std::move(tree);
    s.loaded = true;
    s.dirty = false;
    s.otherForm = !form.Said().empty();
    return 0;
}

// With the last handle gone, changes nobody flushed are written and the tree is dropped.
int DropIfUnused(State& s) {
    if (!s.registries.empty()) return 0;
    int result = s.dirty ? WriteFile(s) : 0;
    s.tree.clear();
    s.loaded = false;
    s.dirty = false;
    return result;
}

bool CategoryExists(const State& s, const std::string& path) {
    if (s.tree.count(path)) return true;
    auto below = s.tree.lower_bound(path + "/");  // a parent of stored categories
    return below != s.tree.end() && below->first.compare(0, path.size() + 1, path + "/") == 0;
}

OpenCategory* FindCategory(State& s, QorRegHandle handle) {
    auto found = s.categories.find(handle);
    return found == s.categories.end() ? nullptr : &found->second;
}

Key* FindKey(State& s, const OpenCategory& category, const char* name) {
    if (!name) return nullptr;
    auto keys = s.tree.find(category.path);
    if (keys == s.tree.end()) return nullptr;
    auto key = keys->second.find(name);
    return key == keys->second.end() ? nullptr : &key->second;
}

int ReadValue(const Key& key, void* buffer, uint32_t size) {
    if (!buffer || size < key.value.size()) return HostError::kBadArgument;
    if (!key.value.empty()) std::memcpy(buffer, key.value.data(), key.value.size());
    std::memset(static_cast<char*>(buffer) + key.value.size(), 0, size - key.value.size());
    return 0;
}

// Applies a change and writes the file; the change is undone when the write fails.
int Store(State& s, const std::string& path, const std::string& name, Key key) {
    bool hadCategory = s.tree.count(path) != 0;
    Category& category = s.tree[path];
    auto found = category.find(name);
    bool hadKey = found != category.end();
    Key old = hadKey ? found->second : Key{};
    category[name] = std::move(key);
    int result = WriteFile(s);
    if (result < 0) {
        if (hadKey) category[name] = std::move(old);
        else category.erase(name);
        if (!hadCategory) s.tree.erase(path);
    }
    return result;
}

}  // namespace

extern "C" {

int qorRegOpenRegistry(const QorRegParam* param, int mode, QorRegHandle* handle) {
    if (!param || !handle || param->regtype != kRegistryType) return HostError::kBadArgument;
    if (mode != kModeRead && mode != kModeReadWrite) return HostError::kBadArgument;
    State& s = S();
    std::lock_guard guard(s.lock);
    int result = Load(s);
    if (result < 0) return result;
    *handle = NewHandle(s);
    s.registries.insert(*handle);
    return 0;
}

int qorRegCloseRegistry(QorRegHandle handle) {
    State& s = S();
    std::lock_guard guard(s.lock);
    if (!s.registries.erase(handle)) return HostError::kNotFound;
    for (auto it = s.categories.begin(); it != s.categories.end();) {
        if (it->second.registry != handle) {
            ++it;
            continue;
        }
        for (const auto& entry : it->second.keyHandles) s.keys.erase(entry.second);
        it = s.categories.erase(it);
    }
    return DropIfUnused(s);
}

int qorRegFlushRegistry(QorRegHandle handle) {
    State& s = S();
    std::lock_guard guard(s.lock);
    if (!s.registries.count(handle)) return HostError::kNotFound;
    return WriteFile(s);
}

int qorRegOpenCategory(QorRegHandle handle, const char* path, int mode, QorRegHandle* category) {
    if (!path || !category) return HostError::kBadArgument;
    if (mode != kModeRead && mode != kModeReadWrite) return HostError::kBadArgument;
    State& s = S();
    std::lock_guard guard(s.lock);
    if (!s.registries.count(handle)) return HostError::kNotFound;
    if (!CategoryExists(s, path)) return HostError::kNotFound;
    *category = NewHandle(s);
    s.categories[*category] = OpenCategory{handle, path, mode, {}};
    return 0;
}

int qorRegCloseCategory(QorRegHandle category) {
    State& s = S();
    std::lock_guard guard(s.lock);
    OpenCategory* open = FindCategory(s, category);
    if (!open) return HostError::kNotFound;
    for (const auto& entry : open->keyHandles) s.keys.erase(entry.second);
    s.categories.erase(category);
    return 0;
}

int qorRegFlushCategory(QorRegHandle category) {
    State& s = S();
    std::lock_guard guard(s.lock);
    if (!FindCategory(s, category)) return HostError::kNotFound;
    return WriteFile(s);
}

int qorRegGetKeyInfo(QorRegHandle category, const char* name, QorRegHandle* key, int32_t* type,
                     uint32_t* size) {
    if (!key || !type || !size) return HostError::kBadArgument;
    State& s = S();
    std::lock_guard guard(s.lock);
    OpenCategory* open = FindCategory(s, category);
    if (!open) return HostError::kNotFound;
    Key* found = FindKey(s, *open, name);
    if (!found) return HostError::kNotFound;
    QorRegHandle& handle = open->keyHandles[name];
    if (handle == 0) {
        handle = NewHandle(s);
        s.keys[handle] = KeyRef{category, name};
    }
    *key = handle;
    *type = found->type;
    *size = static_cast<uint32_t>(found->value.size());
    return 0;
}

int qorRegGetKeyValue(QorRegHandle category, QorRegHandle key, void* buffer, uint32_t size) {
    State& s = S();
    std::lock_guard guard(s.lock);
    auto ref = s.keys.find(key);
    if (ref == s.keys.end() || ref->second.category != category) return HostError::kNotFound;
    Key* found = FindKey(s, s.categories.at(category), ref->second.name.c_str());
    if (!found) return HostError::kNotFound;
    return ReadValue(*found, buffer, size);
}

int qorRegGetKeyInfoByName(QorRegHandle category, const char* name, int32_t* type, uint32_t* size) {
    if (!type || !size) return HostError::kBadArgument;
    State& s = S();
    std::lock_guard guard(s.lock);
    OpenCategory* open = FindCategory(s, category);
    if (!open) return HostError::kNotFound;
    Key* found = FindKey(s, *open, name);
    if (!found) return HostError::kNotFound;
    *type = found->type;
    *size = static_cast<uint32_t>(found->value.size());
    return 0;
}

int qorRegGetKeyValueByName(QorRegHandle category, const char* name, void* buffer, uint32_t size) {
    State& s = S();
    std::lock_guard guard(s.lock);
    OpenCategory* open = FindCategory(s, category);
    if (!open) return HostError::kNotFound;
    Key* found = FindKey(s, *open, name);
    if (!found) return HostError::kNotFound;
    return ReadValue(*found, buffer, size);
}

// Changes an existing key; its type stays. New keys come with the registry file.
int qorRegSetKeyValue(QorRegHandle category, const char* name, const void* buffer, uint32_t size) {
    State& s = S();
    std::lock_guard guard(s.lock);
    OpenCategory* open = FindCategory(s, category);
    if (!open) return HostError::kNotFound;
    if (open->mode != kModeReadWrite) return HostError::kAccessDenied;
    Key* found = FindKey(s, *open, name);
    if (!found) return HostError::kNotFound;
    Key key{found->type, {}};
    if (!Normalize(key.type, buffer, size, &key.value)) return HostError::kBadArgument;
    *found = std::move(key);
    s.dirty = true;
    return 0;
}

}  // extern "C"

namespace HostControl {

int SetRegistryKey(const std::string& category, const std::string& name, int32_t type,
                   const void* value, uint32_t size) {
    if (!ValidCategoryPath(category) || !ValidName(name, false)) return HostError::kBadArgument;
    Key key{type, {}};
    if (!Normalize(type, value, size, &key.value)) return HostError::kBadArgument;
    State& s = S();
    std::lock_guard guard(s.lock);
    int result = Load(s);
    if (result == 0) result = Store(s, category, name, std::move(key));
    DropIfUnused(s);
    return result;
}

void StopRegistryWriteBeforeRename(bool stop) { StopRegistryWriteAfter(stop ? 0 : -1); }

void StopRegistryWriteAfter(int writes) {
    std::lock_guard guard(S().lock);
    S().writesBeforeStop = writes;
}

std::string RegistryProblem() { return CheckRegistry().problem; }

RegistryCheck CheckRegistry() {
    const std::string path = RegistryFile();
    if (path.empty()) return {RegistryState::kUnreadable, "no registry file is set", {}};
    std::map<std::string, Category> tree;
    std::string problem;
    Form form;
    switch (ReadTree(path, &tree, &problem, &form)) {
    case ReadOutcome::kOk: return {RegistryState::kReadable, {}, form.Said()};
    case ReadOutcome::kAbsent: return {RegistryState::kAbsent, {}, {}};
    case ReadOutcome::kDamaged: return {RegistryState::kDamaged, problem, {}};
    default: return {RegistryState::kUnreadable, problem, {}};
    }
}

std::string SetRegistryAside() {
    State& s = S();
    std::lock_guard guard(s.lock);
    if (!s.registries.empty()) {
        DevicePath::NoteError(EBUSY);
        return {};
    }
    const std::string path = RegistryFile();
    const size_t slash = path.rfind('/');
    const std::string base = BaseName(path);
    const int folder = ::open(FolderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (base.empty() || folder < 0) {
        DevicePath::NoteError(folder < 0 ? errno : EINVAL);
        if (folder >= 0) ::close(folder);
        return {};
    }
    std::string moved;
    const int error = OwnFile::SetAside(folder, base, &moved);
    if (error != 0) DevicePath::NoteError(error);
    else moved = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + moved;
    ::close(folder);
    s.tree.clear();
    s.loaded = false;
    s.dirty = false;
    return moved;
}

int SetRegistryKeys(const std::vector<RegistryKey>& keys, std::vector<std::string>* changed) {
    struct Wanted {
        const RegistryKey* key;
        Key stored;
    };
    std::vector<Wanted> wanted;
    for (const RegistryKey& key : keys) {
        Wanted w{&key, {key.type, {}}};
        if (!ValidCategoryPath(key.category) || !ValidName(key.name, false) ||
            !Normalize(key.type, key.value.data(), static_cast<uint32_t>(key.value.size()), &w.stored.value))
            return HostError::kBadArgument;
        wanted.push_back(std::move(w));
    }
    State& s = S();
    std::lock_guard guard(s.lock);
    int result = Load(s);
    if (result < 0) {
        DropIfUnused(s);
        return result;
    }
    const std::map<std::string, Category> before = s.tree;  // to undo a write that fails
    std::vector<std::string> written;
    for (Wanted& w : wanted) {
        auto category = s.tree.find(w.key->category);
        if (category != s.tree.end()) {
            auto found = category->second.find(w.key->name);
            if (found != category->second.end() && found->second.type == w.stored.type &&
                (w.key->keep || found->second.value == w.stored.value))
                continue;
        }
        s.tree[w.key->category][w.key->name] = std::move(w.stored);
        written.push_back(w.key->category + " " + w.key->name);
    }
    // A file another editor saved is written back in this form, whatever it lacked. When that is
    // all there is to write and the write fails (a read-only folder, a full disk), the file still
    // reads as it is: no error, and the next write tries again.
    if (!written.empty() || s.otherForm) {
        const bool formOnly = written.empty();
        result = WriteFile(s);
        if (result < 0) {
            s.tree = before;
            written.clear();
            if (formOnly) result = 0;
        }
    }
    DropIfUnused(s);
    if (changed) *changed = std::move(written);
    return result;
}

}  // namespace HostControl
