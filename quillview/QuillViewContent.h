// Content classification (content types, save folders, MIME and extension tables) and the helper
// table: the rows naming the helpers that take what the engine does not show itself.
#pragma once
#include <cstddef>
#include <cstdint>

#include "quillview/QuillViewHelper.h"

constexpr const char* kCommonFolder = "/VEL/COMMON";
constexpr int kContentTypeCount = 26;
constexpr size_t kMimeCopyLimit = 63;
constexpr size_t kExtensionCopyLimit = 7;

// Engine callbacks: 0, or -1 for a missing argument or an unknown type / list.
int QuillViewClassifyContent(const char* extension, const char* mime, int* outType, const char** outFolder,
                             int hostFlag);
int QuillViewContentTypeList(int list, int* outCount, const int** outList, int hostFlag);
int QuillViewSaveFolderOf(int type, const char** outFolder);
int QuillViewFindHelper(const char* extension, const char* mime, const char** outName, int* outKeepSource);

// The type of the first MIME prefix the lower-cased type starts with (0 when none); -1 for null.
int QuillViewMimeType(const char* mime, int* outType);
// The type of the lower-cased extension (0 when unknown); -1 for null.
int QuillViewExtensionType(const char* extension, int* outType);

// The helper rows. Each row is stored in a block of its own on the second heap, so that a row's
// address (a native's user word, a session's helper) stays valid while the table grows.
class HelperTable {
public:
    static constexpr int kGrowth = 10;

    HelperTable() = default;
    ~HelperTable();
    HelperTable(const HelperTable&) = delete;
    HelperTable& operator=(const HelperTable&) = delete;

    void Clear();
    // The five default rows, without the duplicate check.
    void AppendDefaults();
    // Appends each row unless an identical one is already there.
    void AddRows(const HelperRecord* rows, int count);
    // The stored row (the existing one for a duplicate), null when out of memory.
    const HelperRecord* AddRow(const HelperRecord& row);
    void RemoveByName(const char* name);
    int Count() const { return m_count; }
    const HelperRecord* Row(int index) const;
    const HelperRecord* FindByName(const char* name) const;
    // 1 when the address is one of the stored rows.
    bool Holds(const HelperRecord* row) const;
    int Capacity() const { return m_capacity; }

private:
    const HelperRecord* Append(const HelperRecord& row);
    bool Reserve(int capacity);

    HelperRecord** m_rows = nullptr;
    int m_count = 0;
    int m_capacity = 0;
};

HelperTable& QuillViewHelperTable();
