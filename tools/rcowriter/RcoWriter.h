// Writes resource containers: header, entry tree, records, sections, name hashes, text tables
// and packed bodies. One writer serves the build-time tool and the tests.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/ResourceFormat.h"

namespace rco {

using Bytes = std::vector<uint8_t>;
// Packs a body or a text block with the container's compression.
using Packer = std::function<Bytes(std::span<const uint8_t>)>;

// zlib format at the best level: what flag 0x10 means.
Bytes PackZlib(std::span<const uint8_t> data);
// UTF-16 little-endian with the terminating zero unit; false for text that is not UTF-8.
bool Utf16FromUtf8(const std::string& text, Bytes* out);

// An entry of a subtree the caller lays out itself (pages, widgets, animations and actions).
struct Entry {
    uint16_t type = 0;
    std::string name;
    Bytes record;  // the data record; none when empty
    // u32 fields of the record that receive the file offset of the entry named `target`.
    struct RefPatch {
        uint32_t at;
        std::string target;
    };
    std::vector<RefPatch> refs;
    std::vector<Entry> children;
};

// A picture, a model, a sound (one or two channels) or raw data.
struct Asset {
    std::string name;
    uint16_t format = 0;
    Bytes data;    // the second channel of a sound in `second`
    Bytes second;
};

// What a record holds besides where its data lies, by asset name.
struct RecordExtra {
    uint16_t half = 0;  // the u16 at 0x02: a picture's or model's packing, a sound's channel count
    std::optional<uint32_t> unpackedSize;  // a picture's or model's u32 at 0x0C, after the record
};

struct TextRow {
    std::string name;
    std::optional<Bytes> text;  // bytes with their terminating zero; none gives offset 0xFFFFFFFF
};

struct TextTable {
    uint16_t language = 0;
    uint16_t encoding = 1;
    std::vector<TextRow> rows;
};

enum class Compression { kNone, kZlib, kLzrc };

struct Description {
    uint32_t version = 0x71;
    uint32_t extraFlags = 0;  // flag bits besides the compression's
    Compression compression = Compression::kNone;
    Packer packer;            // needed for kLzrc; zlib by default
    bool packTexts = true;    // text blocks of compressed containers packed
    uint32_t textBufferSize = 0;  // 0: the largest language's texts
    bool hashes = true;
    uint32_t hashScale = 2;   // slots per named entry (per row in a language part)
    std::map<uint16_t, uint32_t> hashSlots;  // by table type: slot count (per part for texts)

    std::optional<Bytes> script;
    std::vector<TextTable> texts;
    std::vector<Asset> pictures, models, sounds, raw;
    std::map<std::string, RecordExtra> extras;
    std::vector<Entry> pages, anims;
    std::vector<uint16_t> emptyTables;  // tables present without children

    // Adds a text to section 0xF003 and returns its offset there.
    uint32_t AddEventText(const std::string& text);
    std::string eventTexts;
};

// Where the writer put things, for tests that change single fields.
struct Layout {
    std::map<std::string, uint32_t> entries;  // entry name -> offset in the image
    std::map<std::string, uint32_t> records;  // entry name -> record offset in the image
    std::map<uint16_t, uint32_t> languageTables;  // language -> text table record offset
    std::vector<uint32_t> textBlocks;         // file positions of the language blocks
    uint32_t imageSize = 0;                   // header and unpacked body
    uint32_t bodyOffset = 0;                  // file position of the packed body (0 unpacked)
};

// A page, widget or animation record, written through the record's layout: zero, colour and
// scale 1, every reference empty until set.
class RecordWriter {
public:
    // A type without a layout gives an empty record and no field.
    explicit RecordWriter(uint16_t type);
    // Each setter is false when the record has no such field or the value does not fit it.
    bool Numbers(const std::string& field, std::span<const double> values);
    bool Number(const std::string& field, double value) { return Numbers(field, std::span<const double>(&value, 1)); }
    bool Ref(const std::string& field, uint16_t refType, uint32_t offset);
    // A reference to the named entry; its offset is filled in when the container is written.
    bool RefTo(const std::string& field, uint16_t refType, const std::string& entry);
    bool Text8(const std::string& field, const std::string& text);
    // The field of that name, null when none.
    const RecordField* Field(const std::string& field) const;
    // The entry with this record.
    Entry Take(const std::string& name, std::vector<Entry> children = {});

private:
    uint16_t m_type;
    Bytes m_record;
    std::vector<Entry::RefPatch> m_refs;
};

struct Written {
    Bytes file;
    Layout layout;
};

// Fails with a message for a description that cannot be written (unknown reference target,
// a packer that fails, a compression without packer).
bool Write(const Description& description, Written* out, std::string* error);

}  // namespace rco
