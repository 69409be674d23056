// Browser settings in the registry, the engine's data files and the request header lists.
#include "quillview/QuillViewSettings.h"

#include <cstring>
#include <mutex>

#include "huxhost/kernel/FileService.h"
#include "huxhost/shell/Kord.h"
#include "huxhost/shell/NetApctlInfo.h"
#include "huxhost/kernel/Registry.h"
#include "huxhost/shell/TzoErrorReport.h"

namespace {

// Moves the browser settings block between memory and the registry, opens the engine's data files
// by name and builds the request header lists. The key table below drives both the registry loops
// and the typed accessors, so a field's type, offset and size are stated once. A block has to pass
// through SettingsInit before it can be read or written. Header lists exist in pairs: a builder
// fills the back one under s_headerLock and then makes it the front one, which the lookups use.
constexpr SettingsKey kKeys[kSettingsKeyCount] = {
    {"home_uri", QOR_REG_TYPE_STR, 4, 512},
    {"cookie_mode", QOR_REG_TYPE_INT, 516, 4},
    {"proxy_mode", QOR_REG_TYPE_INT, 520, 4},
    {"proxy_address", QOR_REG_TYPE_STR, 524, 128},
    {"proxy_port", QOR_REG_TYPE_INT, 652, 4},
    {"picture", QOR_REG_TYPE_INT, 656, 4},
    {"animation", QOR_REG_TYPE_INT, 660, 4},
    {"javascript", QOR_REG_TYPE_INT, 664, 4},
    {"cache_size", QOR_REG_TYPE_INT, 668, 4},
    {"char_size", QOR_REG_TYPE_INT, 672, 4},
    {"disp_mode", QOR_REG_TYPE_INT, 676, 4},
    {"flash_activated", QOR_REG_TYPE_INT, 680, 4},
    {"flash_play", QOR_REG_TYPE_INT, 684, 4},
    {"connect_mode", QOR_REG_TYPE_INT, 688, 4},
    {"proxy_protect", QOR_REG_TYPE_INT, 692, 4},
    {"proxy_autoauth", QOR_REG_TYPE_INT, 696, 4},
    {"proxy_user", QOR_REG_TYPE_STR, 700, 128},
    {"proxy_password", QOR_REG_TYPE_STR, 828, 128},
    {"webpage_quality", QOR_REG_TYPE_INT, 956, 4},
};
// The fields follow each other without gaps, as in proxy_address at 524 plus 128 giving
// proxy_port's 652. Only the end is checked here, 956 + 4 = 960; a changed size means moving every
// later offset by hand.
static_assert(kKeys[kSettingsKeyCount - 1].offset + 4 == kBrowserSettingsSize);

constexpr int kRegistryMode = 2;

// An open registry and category, closed (and flushed when asked) on the way out.
class RegistryCategory {
public:
    // The registry is opened before the category, and a flag notes each success, so the destructor
    // closes just what was opened.
    explicit RegistryCategory(const char* path) {
        QorRegParam param;
        std::memset(&param, 0, sizeof param);
        param.regtype = 1;
        m_result = qorRegOpenRegistry(&param, kRegistryMode, &m_registry);
        if (m_result < 0) return;
        m_registryOpen = true;
        m_result = qorRegOpenCategory(m_registry, path, kRegistryMode, &m_category);
        if (m_result >= 0) m_categoryOpen = true;
    }
    ~RegistryCategory() {
        if (m_categoryOpen) qorRegCloseCategory(m_category);
        if (m_registryOpen) {
            // The flush needs the registry still open, so it comes before the close. Its result
            // reaches nobody.
            if (m_flush) qorRegFlushRegistry(m_registry);
            qorRegCloseRegistry(m_registry);
        }
    }
    RegistryCategory(const RegistryCategory&) = delete;
    RegistryCategory& operator=(const RegistryCategory&) = delete;

    // An open category counts as 0 even if the open call answered with a positive number.
    int Result() const { return m_categoryOpen ? 0 : m_result; }
    QorRegHandle Handle() const { return m_category; }
    void FlushOnClose() { m_flush = true; }

private:
    QorRegHandle m_registry = 0;
    QorRegHandle m_category = 0;
    int m_result = 0;
    bool m_registryOpen = false;
    bool m_categoryOpen = false;
    bool m_flush = false;
};

// Registry failures go to the shell's error report as well as to the caller.
int Reported(int result) {
    if (result != 0) tzoReportError(result);
    return result;
}

// The size word is what SettingsInit writes. SettingsWipe clears it as well, so a wiped block is
// refused until it is initialised again.
bool ValidBlock(const void* block) {
    if (!block) return false;
    uint32_t size;
    std::memcpy(&size, block, sizeof size);
    return size == kBrowserSettingsSize;
}

struct DataFile {
    const char* name;
    const char* folder;
};
const DataFile kDataFiles[] = {
    {"quillview.res", "flash0:/tzo/resource/"},
    {"cptbl.dat", "flash0:/tzo/etc/"},
};
constexpr size_t kDataPathLimit = 63;

// One code for each region from kFirstRegion to kLastRegion, indexed by region - 3: region 5 gives
// "CEL", region 13 the last, "CN9".
const char* const kRegionCodes[] = {"J1", "UC2", "CEL", "KR2", "CEK", "MX2", "AU3", "E12", "TW1", "RU3", "CN9"};
constexpr int kFirstRegion = 3;
constexpr int kLastRegion = 13;
constexpr const char* kUserAgent = "Mozilla/4.0 (VEL (Glyndor Portable); 2.00)";
constexpr const char* kVersionText = "3.90";

// The header lists are rebuilt on the main thread while the engine's threads may read them: a
// list is filled completely before the published pointer moves to it.
std::mutex s_headerLock;
// Five rows hold the four possible headers and the null row that ends the list.
EngineHeaderRow s_headers[2][5];
// Header rows point into these buffers, so each list has its own set and filling the back one
// leaves the front one's texts alone. A pointer handed out earlier outlasts one rebuild; the
// second writes over its buffer.
char s_browserValue[2][kBrowserValueSize];
char s_appHeader[2][kAppHeaderLimit];
char s_productCode[2][8];
int s_headerFront = 0;
EngineHeaderRow s_environment[2][2];
int s_environmentFront = 0;

// Two caps apply: limit bounds the piece taken from text, and the buffer as a whole stays within
// 31 characters plus the terminator. The buffer must already be terminated.
void AppendLimited(char* buffer, const char* text, size_t limit) {
    size_t used = std::strlen(buffer);
    size_t length = std::strlen(text);
    if (length > limit) length = limit;
    if (used + length >= kBrowserValueSize) length = kBrowserValueSize - 1 - used;
    std::memcpy(buffer + used, text, length);
    buffer[used + length] = '\0';
}

// A header value must not hold a control character: the engine writes it into requests.
bool PlainHeaderValue(const char* text) {
    // Read as unsigned, since bytes from 0x80 up could be negative as plain char and would then
    // fail the 0x20 test.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
        if (*c < 0x20 || *c == 0x7f) return false;
    return true;
}

}  // namespace

const SettingsKey* QuillViewSettingsKeys() { return kKeys; }

const SettingsKey* QuillViewSettingsKey(const char* name) {
    for (const SettingsKey& key : kKeys)
        if (name && std::strcmp(key.name, name) == 0) return &key;
    return nullptr;
}

void SettingsInit(BrowserSettings* block) {
    std::memset(block, 0, sizeof *block);
    uint32_t size = kBrowserSettingsSize;
    std::memcpy(block->bytes, &size, sizeof size);
}

void SettingsWipe(BrowserSettings* block) {
    // Volatile keeps the compiler from dropping these writes when the block is not read again.
    volatile uint8_t* bytes = block->bytes;
    for (size_t i = 0; i < sizeof block->bytes; ++i) bytes[i] = 0;
}

// An unknown name or a text key is ignored without a sign to the caller; SettingsGetInt answers 0
// in the same cases.
void SettingsSetInt(BrowserSettings* block, const char* name, int32_t value) {
    const SettingsKey* key = QuillViewSettingsKey(name);
    if (key && key->type == QOR_REG_TYPE_INT) std::memcpy(block->bytes + key->offset, &value, sizeof value);
}

int32_t SettingsGetInt(const BrowserSettings* block, const char* name) {
    const SettingsKey* key = QuillViewSettingsKey(name);
    int32_t value = 0;
    if (key && key->type == QOR_REG_TYPE_INT) std::memcpy(&value, block->bytes + key->offset, sizeof value);
    return value;
}

void SettingsSetText(BrowserSettings* block, const char* name, const char* text) {
    const SettingsKey* key = QuillViewSettingsKey(name);
    if (!key || key->type != QOR_REG_TYPE_STR) return;
    char* field = reinterpret_cast<char*>(block->bytes + key->offset);
    // The whole field is cleared first, so a shorter text leaves no tail of the one before. A null
    // text leaves the field empty, and a 128-byte field takes at most 127 characters.
    std::memset(field, 0, key->size);
    if (text) std::strncpy(field, text, key->size - 1);
}

// The result points into the block, so it lasts no longer than the block and changes with it.
const char* SettingsGetText(BrowserSettings* block, const char* name) {
    const SettingsKey* key = QuillViewSettingsKey(name);
    if (!key || key->type != QOR_REG_TYPE_STR) return "";
    block->bytes[key->offset + key->size - 1] = 0;
    return reinterpret_cast<const char*>(block->bytes + key->offset);
}

int QuillViewReadSettings(void* block) {
    if (!ValidBlock(block)) return -1;
    auto* bytes = static_cast<uint8_t*>(block);
    RegistryCategory category(kBrowserCategory);
    int result = category.Result();
    for (int i = 0; result == 0 && i < kSettingsKeyCount; ++i) {
        const SettingsKey& key = kKeys[i];
        QorRegHandle handle;
        int32_t type;
        uint32_t size;
        // Integers must match the field's size exactly, while a text may be stored shorter: 20
        // bytes fit proxy_user's 128, 200 do not. A mismatch ends the loop, and the fields read
        // before it stay in the block.
        if (qorRegGetKeyInfo(category.Handle(), key.name, &handle, &type, &size) < 0 || type != key.type ||
            (type == QOR_REG_TYPE_INT && size != key.size) || size > key.size) {
            result = kSettingsMismatch;
            break;
        }
        result = qorRegGetKeyValue(category.Handle(), handle, bytes + key.offset, key.size);
        // Text fields end inside the field whatever the registry holds.
        if (key.type == QOR_REG_TYPE_STR) bytes[key.offset + key.size - 1] = 0;
    }
    return Reported(result);
}

int QuillViewWriteSettings(const void* block) {
    if (!ValidBlock(block)) return -1;
    const auto* bytes = static_cast<const uint8_t*>(block);
    RegistryCategory category(kBrowserCategory);
    int result = category.Result();
    for (int i = 0; result == 0 && i < kSettingsKeyCount; ++i) {
        const SettingsKey& key = kKeys[i];
        if (key.type == QOR_REG_TYPE_STR) {
            // The registry stores a text up to its terminator; an unterminated field is cut.
            char text[512];
            // The buffer equals the largest text field, home_uri with 512 bytes; a larger field in
            // the key table needs a larger buffer here.
            std::memcpy(text, bytes + key.offset, key.size);
            text[key.size - 1] = 0;
            result = qorRegSetKeyValue(category.Handle(), key.name, text, key.size);
            std::memset(text, 0, sizeof text);
        } else {
            result = qorRegSetKeyValue(category.Handle(), key.name, bytes + key.offset, key.size);
        }
    }
    // Asked for whenever the category opened, so keys written before a failing one are flushed
    // too.
    if (category.Result() == 0) category.FlushOnClose();
    return Reported(result < 0 ? result : 0);
}

// The stored type is not checked, so the caller must know what the key holds. A buffer smaller
// than the stored size is refused before anything is read.
int QuillViewReadKey(const char* categoryPath, const char* name, void* buffer, uint32_t size) {
    RegistryCategory category(categoryPath);
    int result = category.Result();
    if (result < 0) return Reported(result);
    QorRegHandle handle;
    int32_t type;
    uint32_t stored;
    result = qorRegGetKeyInfo(category.Handle(), name, &handle, &type, &stored);
    if (result < 0) return Reported(result);
    if (size < stored) return Reported(kSettingsBufferSmall);
    return Reported(qorRegGetKeyValue(category.Handle(), handle, buffer, size));
}

int QuillViewOpenDataFile(const char* name) {
    if (!name) return kDataFileUnknown;
    for (const DataFile& file : kDataFiles) {
        if (std::strcmp(file.name, name) != 0) continue;
        char path[kDataPathLimit + 1] = {};
        // The path is built from the table's own texts, not from the caller's. The 21-character
        // resource folder leaves 42 of the 63 for the name, and strncat's terminator has the extra
        // byte.
        std::strncat(path, file.folder, kDataPathLimit);
        std::strncat(path, file.name, kDataPathLimit - std::strlen(path));
        return FileService::Open(path, FileService::kOpenRead, 0);
    }
    return kDataFileUnknown;
}

// Regions outside 3 to 13, and a failed query, both come out as 1, so the return value is 0 in
// each case.
int QuillViewRegionIndex(int* out) {
    int index = 0;
    int result = qorKORDGetRegion(&index);
    *out = result == 0 && index >= kFirstRegion && index <= kLastRegion ? index : 1;
    return 0;
}

const void* QuillViewBuildHeaders(int hostFlag, const char* applicationHeader) {
    std::lock_guard guard(s_headerLock);
    // The caller reads the returned list after the lock is released, which is why the next build
    // goes into the other one.
    int back = 1 - s_headerFront;
    EngineHeaderRow* rows = s_headers[back];
    int row = 0;
    rows[row++] = {"User-Agent", kUserAgent};
    int region = 0;
    // Without a region the product code row is left out; a region outside the table is sent as
    // "TOOL".
    if (qorKORDGetRegion(&region) == 0) {
        const char* code = region >= kFirstRegion && region <= kLastRegion ? kRegionCodes[region - kFirstRegion]
                                                                          : "TOOL";
        std::strncpy(s_productCode[back], code, sizeof s_productCode[back] - 1);
        rows[row++] = {"x-vel-productcode", s_productCode[back]};
    }
    char* value = s_browserValue[back];
    value[0] = '\0';
    // With hostFlag 0 the pieces give "3.90 (LX; system=3.90)", 4 + 4 + 9 + 4 + 1 = 22 characters,
    // within the 31 available.
    AppendLimited(value, kVersionText, 31);
    AppendLimited(value, hostFlag ? " (SX" : " (LX", 27);
    AppendLimited(value, "; system=", 24);
    AppendLimited(value, kVersionText, 15);
    AppendLimited(value, ")", 31 - 16 - std::strlen(kVersionText));
    rows[row++] = {"x-vel-browser", value};
    // A header of 64 characters or more is left out, not cut, so the strcpy below fits with its
    // terminator.
    if (applicationHeader && *applicationHeader && std::strlen(applicationHeader) < kAppHeaderLimit &&
        PlainHeaderValue(applicationHeader)) {
        std::strcpy(s_appHeader[back], applicationHeader);
        rows[row++] = {"x-vel-application", s_appHeader[back]};
    }
    rows[row] = {nullptr, nullptr};
    s_headerFront = back;
    return rows;
}

// Before the first build the front list is all zeros, so its null first name ends the search at
// once. Names are compared with case.
const char* QuillViewHeaderValue(const char* name) {
    if (!name) return nullptr;
    std::lock_guard guard(s_headerLock);
    for (const EngineHeaderRow* row = s_headers[s_headerFront]; row->name; ++row)
        if (std::strcmp(row->name, name) == 0) return row->value;
    return nullptr;
}

void QuillViewBuildEnvironmentHeader() {
    char profile[128] = {};
    char accessPoint[128] = {};
    // Both queries run before the lock is taken, so readers of the headers do not wait on them.
    bool match = qorNetApctlGetInfo(kNetApctlInfoProfileName, profile, sizeof profile) == 0 &&
                 qorNetApctlGetInfo(kNetApctlInfoAccessPointName, accessPoint, sizeof accessPoint) == 0 &&
                 std::strcmp(accessPoint, "GLYNDOR") == 0 && std::strcmp(profile, "Lumospot") == 0;
    std::lock_guard guard(s_headerLock);
    int back = 1 - s_environmentFront;
    // Without a match the first row is the null row, so the list is empty and a header from an
    // earlier network is gone.
    s_environment[back][0] = match ? EngineHeaderRow{"x-vel-environment", "ap=Lumospot"} : EngineHeaderRow{};
    s_environment[back][1] = {nullptr, nullptr};
    s_environmentFront = back;
}

// The pointer stays readable after the lock is released because the next build fills the other
// list.
int QuillViewExtraHeaders(EngineWord, const EngineHeaderRow** out) {
    if (!out) return -1;
    std::lock_guard guard(s_headerLock);
    *out = s_environment[s_environmentFront];
    return 0;
}

int QuillViewEngineAlwaysOne(void) { return 1; }

uint32_t QuillViewEngineVersion(void) { return kEngineVersion; }
