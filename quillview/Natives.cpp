// The page-callable natives: registry, dispatch, the six built-in methods and the two hooks.
#include "quillview/QuillViewNatives.h"

#include <algorithm>
#include <cstring>

#include "hux/Plugin.h"
#include "huxhost/shell/TzoCommonGui.h"
#include "quillview/QuillView.h"
#include "quillview/QuillViewSettings.h"

namespace {

// Lets a page call native functions: methods are registered in fixed slots, the slot table is
// handed out, and calls come back through one dispatcher that finds the slot and supplies its user
// word. Setting the proxy spans several calls. The arguments are checked and put in a static
// block, the user is asked, and the answer saves or drops the block, then adds a result code to
// the page address waiting in qv->urlBuffer. The block, that buffer and the authentication context
// are shared, so these steps rely on one exchange at a time. Two optional hooks receive plug-in
// and method callbacks.
ExtNativeSlot s_slots[kNativeSlotCount];
// Entry i points at s_slots[i] for i below s_slotCount; the entries beyond stay null.
ExtNativeSlot* s_slotTable[kNativeSlotCount];
int s_slotCount = 0;

// Handed to qorQVAuth; the engine leaves the authenticated page's text at byte 8.
struct AuthContext {
    EngineWord header;
    char text[248];
};
// The engine gets only the address of the struct, so a change in the header's size would make
// AuthOpen return the wrong bytes.
static_assert(offsetof(AuthContext, text) == 8);
AuthContext s_authContext;
// Static because its address, not its value, is the user word of the heap and environment methods.
int s_hostFlag = 0;

PluginCallbackHook s_pluginHook;
MethodCallbackHook s_methodHook;
// The id for the next open; it moves on only when an open succeeds.
int s_nextPluginCallId = 1;

// The block the save question carries; its password is wiped once the answer is handled.
BrowserSettings s_proxySettings;

constexpr size_t kProxyTokenLength = 40;
constexpr size_t kProxyTextLimit = 128;  // address, user and password must be shorter
constexpr const char* kResultQuery = "method=SetProxyConf&result=";
// Leaves room for the separator, the 27 characters of the query, one result digit and the
// terminator. An address of exactly this length grows by 29 characters to kUrlBufferSize - 1.
constexpr size_t kResultAddressLimit = kUrlBufferSize - 3 - 27;
static_assert(27 == sizeof "method=SetProxyConf&result=" - 1);
// In order: token, mode, address, port, protect, autoauth, user, password, and the page address
// that receives the result.
constexpr int kProxyArgumentCount = 9;
constexpr int kMaxPort = 65535;

// Turns the message's integer argument back into the block pointer that SetProxyConf passed.
void SaveSettingsAnswered(int answer, intptr_t block) {
    QuillViewSaveSettingsAnswer(answer, reinterpret_cast<void*>(block));
}

bool Empty(const char* text) { return !text || !*text; }

// A decimal argument: spaces, signs, digits; anything else ends it.
long Decimal(const char* text) {
    if (!text) return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    long sign = 1;
    // Each minus flips the sign, so "--5" reads as 5 and "+-5" as -5.
    for (; *text == '+' || *text == '-'; ++text)
        if (*text == '-') sign = -sign;
    unsigned long value = 0;
    // Stops at the first character that is not a digit: "80abc" gives 80, and text without digits
    // gives 0. Too many digits wrap around in the unsigned value.
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<unsigned long>(*text - '0');
    return static_cast<long>(value) * sign;
}

int AuthOpen(EngineWord w, int count, const char* const* texts, EngineWord user, int* kind, EngineWord* value,
             EngineWord, EngineWord, EngineWord) {
    if (!kind || !value) return -1;
    *kind = kNativeAnswerText;
    *value = 0;
    // Packs the call's arguments as words in the order they arrived; words past the sixth are
    // zero.
    const EngineWord words[kEngineNativeWords] = {w, count, reinterpret_cast<EngineWord>(texts), user,
                                                  reinterpret_cast<EngineWord>(kind),
                                                  reinterpret_cast<EngineWord>(value)};
    auto* context = reinterpret_cast<AuthContext*>(user);
    // A refused open still returns 0, with a text answer of null: the return value says whether
    // the call was well formed, the answer carries the outcome.
    if (qorQVAuthOpen(context, words) == 0) {
        // Guarantees an end within the array, so the page gets at most 247 characters. The answer
        // points into the static context, and the next open can overwrite it.
        context->text[sizeof context->text - 1] = '\0';
        *value = reinterpret_cast<EngineWord>(context->text);
    }
    return 0;
}

int AuthClose(EngineWord, int, const char* const*, EngineWord user, int* kind, EngineWord* value, EngineWord,
              EngineWord, EngineWord) {
    if (!kind || !value) return -1;
    *kind = kNativeAnswerInt;
    *value = 0;
    // A failed close is reported to the page as -1 in the answer, while the call itself still
    // returns 0.
    if (qorQVAuthClose(reinterpret_cast<void*>(user)) != 0) *value = -1;
    return 0;
}

void ShowSavedMessage(bool failed) {
    Plugin* plugin = qv->plugin;
    PhScene* scene = plugin ? plugin->GetPageSceneByName("page_quillview") : nullptr;
    if (!scene) return;
    const char* name = failed ? "msgshare_error_save_misc" : "msgshare_saved";
    int handle = qorTzoCommonGuiOpenMessage(scene, static_cast<const char16_t*>(plugin->GetString(name)), 2,
                                                  QuillViewSavedShown, failed ? 7 : 4, 0, 0);
    // Set only when the message really opened, because QuillViewSavedShown, which sets the analog
    // state back, runs from that message.
    if (handle) QuillViewSetAnalog(2, 0);
}

// Returns before the user has decided: the question's answer arrives later in
// QuillViewSaveSettingsAnswer. Until then the settings stay in the static block, since a local one
// would be gone by that time.
int SetProxyConf(EngineWord, int count, const char* const* texts, EngineWord user, int* kind, EngineWord* value,
                 EngineWord, EngineWord, EngineWord) {
    if (!kind || !value) return -1;
    *kind = kNativeAnswerInt;
    *value = 0;
    BrowserSettings& block = s_proxySettings;
    if (QuillViewFillProxySettings(texts, count, &block) != 0) return -1;
    char token[kProxyTokenLength + 1];
    // Copies 41 bytes, the 40 characters and the terminator; the fill step has already insisted on
    // exactly that length.
    std::memcpy(token, texts[0], sizeof token);
    char* url = qv->urlBuffer;
    std::memset(url, 0, kUrlBufferSize);
    // Fits because the fill step limits this address to kResultAddressLimit. It is kept here until
    // the answer adds the result.
    std::strcpy(url, texts[8]);

    int result = qorQVAuthSetProxy(reinterpret_cast<void*>(user), token);
    if (result == kQVAuthProxyRefusedA || result == kQVAuthProxyRefusedB) *value = -1;
    else if (result == kQVAuthProxyRefusedC) *value = -2;
    // Without the engine's consent no question is asked, and the block, which may hold a password,
    // is wiped at once.
    if (result != 0) {
        SettingsWipe(&block);
        return 0;
    }
    Plugin* plugin = qv->plugin;
    PhScene* scene = plugin ? plugin->GetPageSceneByName("page_quillview") : nullptr;
    int handle = 0;
    if (scene) {
        handle = qorTzoCommonGuiOpenMessage(scene, static_cast<const char16_t*>(plugin->GetString("msg_save_settings_ask")),
                                            0, SaveSettingsAnswered, 4, 1, reinterpret_cast<intptr_t>(&block));
    }
    // When no question could be opened no answer will come to wipe the block, so it is done here.
    if (handle) QuillViewSetAnalog(3, 0);
    else SettingsWipe(&block);
    return 0;
}

int GetHeapUsePeak(EngineWord w, int count, const char* const* texts, EngineWord user, int* kind,
                   EngineWord* value, EngineWord, EngineWord, EngineWord) {
    if (!kind || !value) return -1;
    *kind = kNativeAnswerInt;
    const EngineWord words[kEngineNativeWords] = {w, count, reinterpret_cast<EngineWord>(texts), user,
                                                  reinterpret_cast<EngineWord>(kind),
                                                  reinterpret_cast<EngineWord>(value)};
    // The answer is not written here; the engine gets the pointer for it as the sixth word.
    qorQVUIGetHeapUsePeak(1, words);
    return 0;
}

int GetEnv(EngineWord, int count, const char* const* texts, EngineWord, int* kind, EngineWord* value, EngineWord,
           EngineWord, EngineWord) {
    // Only the first text is used, as the name to look up, so a count of zero or a null name is
    // refused.
    if (!kind || !value || count <= 0 || !texts || !texts[0]) return -1;
    *kind = kNativeAnswerText;
    *value = reinterpret_cast<EngineWord>(QuillViewHeaderValue(texts[0]));
    return 0;
}

int GetTotalHeapSize(EngineWord, int, const char* const*, EngineWord, int* kind, EngineWord* value, EngineWord,
                     EngineWord, EngineWord) {
    if (!kind || !value) return -1;
    *kind = kNativeAnswerInt;
    *value = static_cast<EngineWord>(QuillViewGetTotalEngineMemory());
    return 0;
}

// Appends to the URL buffer as much of text as the buffer holds with its terminator.
void AppendBounded(char* url, const char* text) {
    const size_t used = std::strlen(url);
    // Also keeps the subtraction below from wrapping round to a huge length.
    if (used >= kUrlBufferSize) return;
    // The terminator may land at url[kUrlBufferSize], so the buffer needs one byte more than that
    // constant. With two characters of room left, a 27-character text is cut to its first two.
    const size_t length = std::min(std::strlen(text), kUrlBufferSize - used);
    std::memcpy(url + used, text, length);
    url[used + length] = '\0';
}

}  // namespace

// Every check comes before the first write, so a result of -1 leaves the block as it was. Only
// mode 1 carries proxy details; for modes 0 and 2 those texts must be present but are ignored.
int QuillViewFillProxySettings(const char* const* texts, int count, BrowserSettings* block) {
    if (count < kProxyArgumentCount || !texts) return -1;
    for (int i = 0; i < kProxyArgumentCount; ++i)
        if (!texts[i]) return -1;
    if (std::strlen(texts[0]) != kProxyTokenLength) return -1;
    long mode = Decimal(texts[1]);
    if (mode < 0 || mode > 2) return -1;
    if (mode == 1) {
        if (std::strlen(texts[2]) >= kProxyTextLimit || std::strlen(texts[6]) >= kProxyTextLimit ||
            std::strlen(texts[7]) >= kProxyTextLimit)
            return -1;
    }
    if (std::strlen(texts[8]) > kResultAddressLimit) return -1;
    // The save writes every browser setting: start from what is stored, not from zeros.
    SettingsInit(block);
    // A failed read falls back to a freshly initialised block, so nothing half read gets saved.
    if (QuillViewReadSettings(block) != 0) SettingsInit(block);
    SettingsSetInt(block, "proxy_mode", static_cast<int32_t>(mode));
    // Clears the stored proxy first, so that modes 0 and 2 do not save an old address, user or
    // password again.
    SettingsSetText(block, "proxy_address", "");
    SettingsSetInt(block, "proxy_port", 0);
    SettingsSetInt(block, "proxy_protect", 0);
    SettingsSetInt(block, "proxy_autoauth", 0);
    SettingsSetText(block, "proxy_user", "");
    SettingsSetText(block, "proxy_password", "");
    if (mode == 1) {
        const long port = Decimal(texts[3]);
        SettingsSetText(block, "proxy_address", texts[2]);
        // The range is tested on the long, before narrowing: "8080" is stored as 8080, while
        // "70000" and "-1" become 0.
        SettingsSetInt(block, "proxy_port", port < 0 || port > kMaxPort ? 0 : static_cast<int32_t>(port));
        SettingsSetInt(block, "proxy_protect", Decimal(texts[4]) != 0);
        SettingsSetInt(block, "proxy_autoauth", Decimal(texts[5]) != 0);
        SettingsSetText(block, "proxy_user", texts[6]);
        SettingsSetText(block, "proxy_password", texts[7]);
    }
    return 0;
}

// Methods are matched by name alone, whatever the mime type. A known name has its slot replaced in
// place, which works even with a full table; a new name then gets -1. The mime and method strings
// are kept as pointers and must outlive the table.
int QuillViewRegisterNative(const char* mime, const char* method, ExtNativeFunction function, EngineWord user,
                            EngineWord value) {
    if (Empty(mime) || Empty(method) || !function) return -1;
    int index = 0;
    while (index < s_slotCount && std::strcmp(s_slots[index].method, method) != 0) ++index;
    if (index >= kNativeSlotCount) return -1;
    ExtNativeSlot& slot = s_slots[index];
    // The slot carries its own address, which comes back to QuillViewNativeDispatch as slotWord.
    // The real function and its user word stay behind the dispatcher.
    slot = {mime, method, QuillViewNativeDispatch, &slot, value, function, user};
    s_slotTable[index] = &slot;
    if (index == s_slotCount) ++s_slotCount;
    return 0;
}

int QuillViewRegisterBuiltinNatives(int hostFlag) {
    s_hostFlag = hostFlag;
    const EngineWord auth = reinterpret_cast<EngineWord>(&s_authContext);
    const EngineWord flag = reinterpret_cast<EngineWord>(&s_hostFlag);
    const NativeMethodRow rows[] = {
        {kExtPluginMime, "sysQuillviewAuthOpen", AuthOpen, auth, 0},
        {kExtPluginMime, "sysQuillviewAuthClose", AuthClose, auth, 0},
        {kExtPluginMime, "sysQuillviewSetProxyConf", SetProxyConf, auth, 0},
        {kExtPluginMime, "sysGetHeapUsePeak", GetHeapUsePeak, flag, 0},
        {kExtPluginMime, "sysGetEnv", GetEnv, flag, 0},
        {kExtPluginMime, "sysGetTotalHeapSize", GetTotalHeapSize, flag, 0},
    };
    for (const NativeMethodRow& row : rows) {
        int result = QuillViewRegisterNative(row.mime, row.method, row.function, row.user, row.value);
        // Stops at the first failure; the rows registered before it stay in the table.
        if (result != 0) return result;
    }
    return 0;
}

int QuillViewRegisterMethodRows(const void* rowsWord, int count) {
    auto* rows = static_cast<const NativeMethodRow*>(rowsWord);
    if (!rows) return 0;
    // Rows that are refused are skipped without a report, and a count of zero or less registers
    // nothing.
    for (int i = 0; i < count; ++i)
        QuillViewRegisterNative(rows[i].mime, rows[i].method, rows[i].function, rows[i].user, rows[i].value);
    return 0;
}

// Hands out the live pointer table but only the current count, so a method added later needs
// another call to be seen.
int QuillViewGetNativeTable(void** outTable, int* outCount) {
    if (!outTable || !outCount) return -1;
    *outTable = s_slotTable;
    *outCount = s_slotCount;
    return 0;
}

void QuillViewResetNatives() {
    std::memset(s_slots, 0, sizeof s_slots);
    std::memset(s_slotTable, 0, sizeof s_slotTable);
    s_slotCount = 0;
    s_pluginHook = {};
    s_methodHook = {};
    s_nextPluginCallId = 1;
}

int QuillViewNativeDispatch(EngineWord w, int count, const char* const* texts, EngineWord slotWord, int* kind,
                            EngineWord* value, EngineWord more1, EngineWord more2, EngineWord more3) {
    // Only the start of a slot in use: an address inside a slot would read its words out of place.
    const uintptr_t base = reinterpret_cast<uintptr_t>(s_slots);
    const uintptr_t address = static_cast<uintptr_t>(slotWord);
    // Checked before subtracting, because an unsigned difference below the base would wrap to a
    // large offset.
    if (address < base) return -1;
    const uintptr_t offset = address - base;
    if (offset % sizeof(ExtNativeSlot) != 0) return -1;
    const uintptr_t index = offset / sizeof(ExtNativeSlot);
    // Limits calls to slots already filled: with six registered, index 5 is the last accepted and
    // index 6 gives -1.
    if (index >= static_cast<uintptr_t>(s_slotCount)) return -1;
    const ExtNativeSlot& slot = s_slots[index];
    if (!slot.function) return -1;
    return slot.function(w, count, texts, slot.user, kind, value, more1, more2, more3);
}

void QuillViewSetHookRecords(intptr_t pluginCallback, intptr_t methodCallback) {
    auto* plugin = reinterpret_cast<const PluginCallbackHook*>(pluginCallback);
    auto* method = reinterpret_cast<const MethodCallbackHook*>(methodCallback);
    // The records are copied, so the caller need not keep them; a null record removes that hook.
    s_pluginHook = plugin ? *plugin : PluginCallbackHook{};
    s_methodHook = method ? *method : MethodCallbackHook{};
}

// The hook sees the id before it is handed out. If id 2 is refused, the caller gets 0 and the next
// open tries 2 again; with no hook, ids are still given out in sequence.
int QuillViewPluginCallbackOpen(EngineWord a, int* outId, EngineWord b, EngineWord c, EngineWord d) {
    if (s_pluginHook.open) {
        int result = s_pluginHook.open(a, s_nextPluginCallId, b, c, d, s_pluginHook.user);
        if (result != 0) {
            if (outId) *outId = 0;
            return result;
        }
    }
    if (outId) *outId = s_nextPluginCallId;
    ++s_nextPluginCallId;
    return 0;
}

int QuillViewPluginCallbackCall(EngineWord a, EngineWord b, EngineWord more1, EngineWord more2, EngineWord more3) {
    if (!b) return -1;
    // With no hook set the call counts as handled and returns 0; only a zero b is an error.
    return s_pluginHook.call ? s_pluginHook.call(a, b, s_pluginHook.user, more1, more2, more3) : 0;
}

int QuillViewMethodCallback(EngineWord a, EngineWord b, EngineWord more1, EngineWord more2, EngineWord more3) {
    if (!b) return -1;
    return s_methodHook.function ? s_methodHook.function(a, b, s_methodHook.user, more1, more2, more3) : 0;
}

// Answer 0 means save; any other value declines. Each path ends by closing the authentication
// context.
void QuillViewSaveSettingsAnswer(int answer, void* blockWord) {
    QuillViewSetAnalog(0, 1);
    auto* block = static_cast<BrowserSettings*>(blockWord);
    if (!block) {
        qorQVAuthClose(&s_authContext);
        return;
    }
    int save = answer == 0 ? qorQVUISaveSettings(block) : 0;
    // Wiped straight after the save, before any page or message opens, so the password does not
    // stay in memory longer than needed.
    SettingsWipe(block);
    char* url = qv->urlBuffer;
    url[kUrlBufferSize] = '\0';
    if (*url) {
        // The buffer may hold another address by now (the home address, read while the question
        // was open): each piece is bounded by what is left of the buffer.
        AppendBounded(url, std::strchr(url, '?') ? "&" : "?");
        AppendBounded(url, kResultQuery);
        // The code is 0 for saved, 1 for a failed save and 2 for declined. A declined "page?x=1"
        // becomes "page?x=1&method=SetProxyConf&result=2".
        AppendBounded(url, answer != 0 ? "2" : save != 0 ? "1" : "0");
    }
    // After a save attempt the address is opened by QuillViewSavedShown, once the message has been
    // shown; a declined question has no message and opens it directly.
    if (answer == 0) ShowSavedMessage(save != 0);
    else if (*url) qorQVUIOpenUrl(url, nullptr, 0);
    qorQVAuthClose(&s_authContext);
}

void QuillViewSavedShown(int, intptr_t) {
    QuillViewSetAnalog(0, 1);
    char* url = qv->urlBuffer;
    // The buffer already ends in the result code added by QuillViewSaveSettingsAnswer; an empty
    // one means there is no page to tell.
    if (*url) qorQVUIOpenUrl(url, nullptr, 0);
}
