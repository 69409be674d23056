// Texts of the current language by name and by reference, and the main script.
#include <cstring>

#include "framework/ResourceLookup.h"
#include "hux/ResourceContainer.h"

using namespace ResourceResult;

namespace {

// Hands out texts of the current language, found by name or by row reference, and the main script,
// as pointers to stored bytes with their size. Both text calls clear their outputs, pick the
// language's table with FindTextTable, settle on a row number and leave the rest to RowText, which
// loads the texts and checks the row's text. A row of kNone stands for "not found" and is passed
// along like any other. Offsets and sizes read from the image are checked against their record,
// section or text base before bytes are handed out.
constexpr uint32_t kNone = ResourceNode::kNone;

// The current language's text table: its record and the rows it really holds.
struct TextTable {
    // Row fields are read through this reader relative to the record, while rowsAt is needed for
    // the hash, whose slots hold image offsets.
    ByteReader record;
    uint32_t rowsAt = 0;  // image offset of row 0
    uint32_t rows = 0;
    uint16_t encoding = 0;
};

// Takes the first child whose language matches. The codes differ: kNoData without a text table,
// kNotFound for a table without children, kNoTextTable when no child has the language. `table` is
// complete only with kOk.
int FindTextTable(const ResourceContainerImpl* c, TextTable* table) {
    int result;
    const uint32_t node = ResourceTableNode(c, rco::kTypeTextTable, &result);
    if (node == kNone) return kNoData;
    const ResourceNode& t = c->m_nodes[node];
    if (t.allChildren == 0) return kNotFound;
    for (uint32_t i = 0; i < t.allChildren; ++i) {
        const uint32_t child = c->m_children[t.firstChild + i];
        const ByteReader record = c->Record(child);
        uint16_t language = 0;
        uint32_t rows = 0;
        if (!record.U16At(rco::record::kTextLanguage, &language) || language != c->m_language) continue;
        record.U16At(rco::record::kTextEncoding, &table->encoding);
        // `rows` stays 0 when it cannot be read. The size below is computed in 64 bits, so a huge
        // count cannot wrap to a small product and pass.
        record.U32At(rco::record::kTextRowCount, &rows);
        // A row count the record cannot hold gives a table without rows.
        table->rows = record.Contains(rco::record::kTextRows, uint64_t{rows} * rco::row::kSize) ? rows : 0;
        table->record = record;
        table->rowsAt = c->m_nodes[child].data + rco::record::kTextRows;
        return kOk;
    }
    return kNoTextTable;
}

bool RowNameIs(const ResourceContainerImpl* c, const TextTable& table, uint32_t row, const char* name) {
    uint32_t offset = 0;
    table.record.U32At(rco::record::kTextRows + uint64_t{row} * rco::row::kSize + rco::row::kName, &offset);
    const ResourceSpan& labels = c->m_labels;
    if (!labels.present || offset >= labels.size) return false;
    const char* own = reinterpret_cast<const char*>(c->m_image + labels.offset + offset);
    // The bytes left in the label section from this name on; the check above keeps the subtraction
    // from wrapping.
    const size_t room = labels.size - offset;
    const size_t length = std::strlen(name);
    // Comparing length + 1 bytes includes the ending zero, so "ok" does not match "okay". For "ok"
    // three bytes are read, hence room must be at least 3.
    return length < room && std::memcmp(own, name, length + 1) == 0;
}

// The row's index through the language's part of the text hash, or kNone.
uint32_t HashFindText(const ResourceContainerImpl* c, const TextTable& table, const char* name) {
    const uint32_t parts = rco::TextHashParts(c->Word(rco::header::kVersion));
    // The language number picks the part. One that is not below `parts`, including a negative one
    // made huge by the cast, gives kNone at once and leaves the name to the scan in GetTextByName.
    return ResourceHashFind(c, rco::header::kHashTexts, static_cast<uint32_t>(c->m_language), parts, name,
                            [&](uint32_t offset) {
                                // Only rows of this language's table count.
                                if (offset < table.rowsAt || (offset - table.rowsAt) % rco::row::kSize != 0)
                                    return kNone;
                                // An offset two row sizes past rowsAt is row 2. It may still lie
                                // beyond the table's end, so it is checked against `rows` before
                                // the row is read.
                                const uint32_t row = (offset - table.rowsAt) / rco::row::kSize;
                                return row < table.rows && RowNameIs(c, table, row, name) ? row : kNone;
                            });
}

// Step 3 on: load the language's texts and hand out the row's text.
int RowText(ResourceContainer* container, const TextTable& table, uint32_t row, int* encoding, const void** text,
            uint32_t* size) {
    ResourceContainerImpl* c = Impl(container);
    const void* base;
    // Loading comes before the row test, so a load failure is reported even when the row was not
    // found.
    const int loaded = ResourceContainer::LoadTexts(container, c->m_language, &base);
    if (loaded != kOk) return loaded;
    if (row == kNone) return kNotFound;
    uint32_t length = 0, offset = 0;
    const uint64_t at = rco::record::kTextRows + uint64_t{row} * rco::row::kSize;
    table.record.U32At(at + rco::row::kTextSize, &length);
    table.record.U32At(at + rco::row::kTextOffset, &offset);
    // A row may exist without a text. That is a success with the outputs still cleared, so callers
    // must expect a null text with kOk.
    if (offset == rco::row::kNoText) return kOk;
    // A text lies inside its base and ends with a zero unit.
    const uint64_t bound = c->m_compression == ResourceCompression::kNone ? c->m_texts.size : c->m_textLength;
    const uint32_t unit = table.encoding == rco::kEncodingUtf16 ? 2 : 1;
    // A length below one unit cannot hold the ending zero and would wrap the subtraction below.
    // The sum is made in 64 bits so that it cannot overflow past the bound.
    if (base == nullptr || length < unit || uint64_t{offset} + length > bound) return kNotFound;
    const auto* bytes = static_cast<const uint8_t*>(base) + offset;
    // A UTF-16 text of length 6 must have zeros in bytes 4 and 5. The size handed out includes
    // this ending unit.
    for (uint32_t i = length - unit; i < length; ++i)
        if (bytes[i] != 0) return kNotFound;
    *encoding = table.encoding;
    *text = bytes;
    *size = length;
    return kOk;
}

// Runs before the arguments are checked, so each pointer may be null.
void ClearText(int* encoding, const void** text, uint32_t* size) {
    if (encoding != nullptr) *encoding = 0;
    if (text != nullptr) *text = nullptr;
    if (size != nullptr) *size = 0;
}

}  // namespace

int ResourceContainer::GetTextByName(ResourceContainer* container, const char* name, int* encoding,
                                     const void** text, uint32_t* size) {
    ClearText(encoding, text, size);
    if (container == nullptr || encoding == nullptr || text == nullptr || size == nullptr) return kWrongType;
    ResourceContainerImpl* c = Impl(container);
    TextTable table;
    const int found = FindTextTable(c, &table);
    if (found != kOk) return found;
    uint32_t row = kNone;
    if (name != nullptr) {
        row = HashFindText(c, table, name);
        // Scans the rows only when the hash gave nothing, and stops at the first match.
        for (uint32_t i = 0; row == kNone && i < table.rows; ++i)
            if (RowNameIs(c, table, i, name)) row = i;
    }
    const int result = RowText(container, table, row, encoding, text, size);
    if (result != kOk) ClearText(encoding, text, size);
    return result;
}

int ResourceContainer::GetTextByRef(ResourceContainer* container, const ResourceRef* ref, int* encoding,
                                    const void** text, uint32_t* size) {
    ClearText(encoding, text, size);
    if (container == nullptr || encoding == nullptr || text == nullptr || size == nullptr) return kWrongType;
    uint16_t type;
    uint32_t offset;
    const int read = ResourceReadRef(ref, &type, &offset);
    if (read != kOk) return read;
    // Other reference types hold offsets, which must not be used as row numbers.
    if (type != rco::ref::kText) return kWrongType;
    TextTable table;
    const int found = FindTextTable(Impl(container), &table);
    if (found != kOk) return found;
    // The reference's offset is a row index, checked against the rows the table holds.
    const int result = RowText(container, table, offset < table.rows ? offset : kNone, encoding, text, size);
    if (result != kOk) ClearText(encoding, text, size);
    return result;
}

int ResourceContainer::GetMainScript(ResourceContainer* container, const void** data, uint32_t* size) {
    if (data != nullptr) *data = nullptr;
    if (size != nullptr) *size = 0;
    if (container == nullptr || data == nullptr || size == nullptr) return kWrongType;
    ResourceContainerImpl* c = Impl(container);
    int result;
    const uint32_t node = ResourceTableNode(c, rco::kTypeScriptTable, &result);
    if (node == kNone) return kNoData;
    // The script lies inline in the table's own record, not in a child entry.
    const ByteReader record = c->Record(node);
    uint32_t length = 0;
    // The stated length must fit in the record before a pointer to the bytes is given out.
    if (!record.U32At(rco::record::kInlineSize, &length) || !record.Contains(rco::record::kInlineData, length))
        return kNoScript;
    *data = record.Data() + rco::record::kInlineData;
    *size = length;
    return kOk;
}
