// The browser settings block and its registry keys, the engine's data files, the request header
// lists and the engine callbacks that are not another service's.
#pragma once
#include <cstddef>
#include <cstdint>

#include "huxhost/shell/QuillViewEngine.h"
#include "quillview/QuillView.h"

constexpr uint32_t kBrowserSettingsSize = 960;
constexpr int kSettingsKeyCount = 19;
constexpr const char* kBrowserCategory = "/CONFIG/BROWSER";
constexpr int kSettingsMismatch = static_cast<int>(0x8008271cu);
constexpr int kSettingsBufferSmall = static_cast<int>(0x80082723u);
constexpr int kDataFileUnknown = static_cast<int>(0x80010002u);
constexpr size_t kAppHeaderLimit = 64;  // an application header must be shorter
constexpr size_t kBrowserValueSize = 32;

// The 960-byte block: word 0 its size, the fields at the key table's offsets.
struct BrowserSettings {
    uint8_t bytes[kBrowserSettingsSize];
};

struct SettingsKey {
    const char* name;
    int32_t type;  // 2 integer, 3 text
    uint32_t offset;
    uint32_t size;
};
const SettingsKey* QuillViewSettingsKeys();  // kSettingsKeyCount rows
const SettingsKey* QuillViewSettingsKey(const char* name);

// Typed access to a block's fields; texts are read terminated within the field.
void SettingsSetInt(BrowserSettings* block, const char* key, int32_t value);
int32_t SettingsGetInt(const BrowserSettings* block, const char* key);
void SettingsSetText(BrowserSettings* block, const char* key, const char* text);
// The field's text, terminated within the field (its last byte is forced to 0).
const char* SettingsGetText(BrowserSettings* block, const char* key);
void SettingsInit(BrowserSettings* block);
// Clears the block (the stored password with it) so that it does not linger in memory.
void SettingsWipe(BrowserSettings* block);

int QuillViewReadSettings(void* block);
int QuillViewWriteSettings(const void* block);
int QuillViewOpenDataFile(const char* name);
int QuillViewExtraHeaders(EngineWord ignored, const EngineHeaderRow** out);
int QuillViewEngineBridgeSetting(int a, int b, int c);
int QuillViewEngineAlwaysOne(void);
uint32_t QuillViewEngineVersion(void);
int QuillViewEngineConnectRequest(int kind, EngineWord, EngineWord, EngineWord);
int QuillViewEngineKeyboardRequest(int fieldCount, void* fieldRecords, EngineWord, EngineWord, EngineWord);
int QuillViewEngineAuthRequest(void);
int QuillViewEngineMessage(uint32_t code);
int QuillViewEngineCloseRequest(int kind);


// The request header list (EngineHeaderRow rows) is built by QuillViewBuildHeaders (QuillView.h).
// The header named, or null.
const char* QuillViewHeaderValue(const char* name);
void QuillViewBuildEnvironmentHeader();
