/*
 * Turns a Description into the bytes of a resource container. Write builds a tree of nodes, lays
 * out an image of header, entries, records, labels, hashes and events in memory, and then either
 * uses that image as the file or packs everything after the header. Picture, sound and model data
 * are gathered while the tree is built and appended to the file unpacked. Order matters
 * throughout: entry offsets must exist before references and links are filled in, and labels must
 * be complete before their section is written. RecordWriter prepares single records by field name,
 * and its named references are resolved only during Write.
 */
#include "tools/rcowriter/RcoWriter.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "framework/ResourceFormat.h"

namespace rco {

namespace {

// Children of table 0x300, one per language; the reader does not look at their type.
constexpr uint16_t kTypeLanguage = 0x301;
// Children of table 0x1000; their type is not read either.
constexpr uint16_t kTypeRawEntry = 0x1001;
// Put32 stores the low byte first, so the file begins this word with 48 52 43 46 and the constant
// reads backwards.
constexpr uint32_t kMagicWord = 0x46435248;  // "HRCF"

// Stores the low byte first whatever the host's byte order and drops bits above 15. The two bytes
// must already exist, as nothing here grows the vector.
void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Append32(Bytes& b, uint32_t v) {
    b.resize(b.size() + 4);
    Put32(b, b.size() - 4, v);
}
// Rounds the size up to a multiple of 4 with zero bytes: 5 becomes 8, while 8 stays 8.
void Align4(Bytes& b) { b.resize((b.size() + 3) & ~size_t{3}); }

// Every size and offset the container holds is 32-bit; one that does not fit names what it
// belongs to instead of wrapping.
struct TooLarge {
    // Becomes the start of the error message in Write, so it should be a noun phrase such as "the
    // container".
    std::string what;
};
// Callers add sizes as uint64_t before the call, so the sum itself cannot wrap. Some ignore the
// result and call it just for the exception.
uint32_t Fit32(uint64_t value, const std::string& what) {
    if (value > UINT32_MAX) throw TooLarge{what};
    return static_cast<uint32_t>(value);
}

// One entry of the tree. Children are owned through unique_ptr, so a Node keeps its address while
// its siblings' vector grows, and the raw pointers in `parent` and in the node lists stay valid.
struct Node {
    uint16_t type = 0;
    std::string name;
    Bytes record;
    std::vector<Entry::RefPatch> refs;
    std::vector<std::unique_ptr<Node>> children;
    Node* parent = nullptr;
    // Offsets of the entry and its record count from the start of the image, while nameOffset
    // counts from the start of the label section.
    uint32_t offset = 0;
    uint32_t recordOffset = 0;
    uint32_t nameOffset = 0;
    // Points into the caller's Description, so that must stay alive and unchanged until writing
    // ends.
    const TextTable* texts = nullptr;  // language children of table 0x300
};

Node* AddChild(Node* parent, uint16_t type, const std::string& name) {
    parent->children.push_back(std::make_unique<Node>());
    Node* n = parent->children.back().get();
    n->type = type;
    n->name = name;
    n->parent = parent;
    return n;
}

// Copies a caller's subtree depth first, keeping the order of the children, which later decides
// the sibling links.
void AddEntry(Node* parent, const Entry& e) {
    Node* n = AddChild(parent, e.type, e.name);
    n->record = e.record;
    n->refs = e.refs;
    for (const Entry& child : e.children) AddEntry(n, child);
}

// Lists a node before its children. Entries are laid out in this order, so a parent lies before
// its children and an earlier sibling before a later one, which keeps the distances between them
// positive.
void Preorder(Node* n, std::vector<Node*>* out) {
    out->push_back(n);
    for (auto& child : n->children) Preorder(child.get(), out);
}

// A record of {u16 format, u16, u32 size, u32 offset} with the data appended to its section.
Bytes PlacedRecord(const Asset& a, const RecordExtra& extra, Bytes* section) {
    // The optional unpacked size sits right behind the fixed fields, so the record is 4 bytes
    // longer when it is present.
    Bytes r(rco::record::kPictureSize + (extra.unpackedSize ? 4 : 0), 0);
    // Checked before the section grows; the plain casts below rely on it.
    Fit32(uint64_t{section->size()} + a.data.size(), "entry '" + a.name + "'");
    Put16(r, rco::record::kFormat, a.format);
    Put16(r, rco::record::kFormat + 2, extra.half);
    if (extra.unpackedSize) Put32(r, rco::record::kPictureSize, *extra.unpackedSize);
    Put32(r, rco::record::kDataSize, static_cast<uint32_t>(a.data.size()));
    // The offset counts from the start of the section and has to be taken before the data is
    // appended.
    Put32(r, rco::record::kDataOffset, static_cast<uint32_t>(section->size()));
    section->insert(section->end(), a.data.begin(), a.data.end());
    // Padding lets the next asset start on a multiple of 4; the size stored above leaves it out.
    Align4(*section);
    return r;
}

// Both channels lie back to back without padding between them. With 16 bytes already in the
// section and channels of 5 and 3 bytes, the total is 8, the first offset 16 and the second 21. A
// sound without a second channel gets a second size of 0.
Bytes SoundRecord(const Asset& a, const RecordExtra& extra, Bytes* section) {
    Bytes r(rco::record::kSoundSize, 0);
    Fit32(uint64_t{section->size()} + a.data.size() + a.second.size(), "entry '" + a.name + "'");
    const auto at = static_cast<uint32_t>(section->size());
    const auto first = static_cast<uint32_t>(a.data.size());
    const auto second = static_cast<uint32_t>(a.second.size());
    Put16(r, rco::record::kFormat, a.format);
    Put16(r, rco::record::kFormat + 2, extra.half);
    Put32(r, rco::record::kSoundTotalSize, first + second);
    Put32(r, rco::record::kSoundOffset, at);
    Put32(r, rco::record::kSoundFirstSize, first);
    Put32(r, rco::record::kSoundFirstOffset, at);
    Put32(r, rco::record::kSoundSecondSize, second);
    Put32(r, rco::record::kSoundSecondOffset, at + first);
    section->insert(section->end(), a.data.begin(), a.data.end());
    section->insert(section->end(), a.second.begin(), a.second.end());
    Align4(*section);
    return r;
}

// The data follows the fixed fields inside the record itself, so it needs a size but no offset,
// and it is packed with the image in a compressed container.
Bytes InlineRecord(uint16_t format, const Bytes& data, const std::string& what) {
    Bytes r(rco::record::kInlineData, 0);
    Put16(r, rco::record::kFormat, format);
    Put32(r, rco::record::kInlineSize, Fit32(data.size(), what));
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

class Labels {
public:
    // Returns the offset of the name in the label section. Equal names are stored again, not
    // shared. Adding "", "ab" and "c" to an empty section gives 0, 1 and 4.
    uint32_t Add(const std::string& name) {
        const auto at = static_cast<uint32_t>(m_bytes.size());
        m_bytes.insert(m_bytes.end(), name.begin(), name.end());
        m_bytes.push_back(0);
        return at;
    }
    const Bytes& Data() const { return m_bytes; }

private:
    Bytes m_bytes;
};

// Inserts `value` at its name's bucket in slots [first, first + count), probing upwards with wrap.
void HashInsert(Bytes& hash, uint32_t first, uint32_t count, const std::string& name, uint32_t value) {
    const uint32_t bucket = ResourceNameHash(name.c_str(), count);
    for (uint32_t i = 0; i < count; ++i) {
        // The wrap stays inside the given range, so one language's part never spills into the
        // next. With first 8, count 4 and bucket 3 the slots tried are 11, 8, 9 and 10.
        const size_t at = (first + (bucket + i) % count) * size_t{4};
        // A zero slot counts as free. Stored values are image offsets behind the header, so none
        // of them is zero.
        if (hash[at] == 0 && hash[at + 1] == 0 && hash[at + 2] == 0 && hash[at + 3] == 0) {
            Put32(hash, at, value);
            return;
        }
    }
}

// Collects the whole subtree without `n` itself, so widgets nested in pages can share the page
// table's hash.
void Descendants(Node* n, std::vector<Node*>* out) {
    for (auto& c : n->children) {
        out->push_back(c.get());
        Descendants(c.get(), out);
    }
}

}  // namespace

Bytes PackZlib(std::span<const uint8_t> data) {
    // compressBound gives the worst-case size; compress2 then replaces it with the real one, to
    // which the buffer is cut. Even empty input yields a few bytes, so an empty result can only
    // mean failure.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

// Strict decoder: a false return can leave the units decoded so far in `out`. Empty text gives
// just the two bytes of the zero unit.
bool Utf16FromUtf8(const std::string& text, Bytes* out) {
    out->clear();
    auto unit = [&](uint32_t u) {
        out->push_back(static_cast<uint8_t>(u));
        out->push_back(static_cast<uint8_t>(u >> 8));
    };
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        uint32_t cp;
        size_t n;
        if (b < 0x80) { cp = b; n = 1; }
        else if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; n = 2; }
        else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; n = 3; }
        else if ((b & 0xF8) == 0xF0) { cp = b & 0x07; n = 4; }
        else return false;
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + n > text.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            const auto c = static_cast<uint8_t>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes E9.
            cp = (cp << 6) | (c & 0x3F);
        }
        // The smallest code point allowed for each sequence length, indexed by n. It refuses
        // overlong forms such as C0 80, which would decode to 0 in two bytes.
        static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
        if (cp >= 0x10000) {
            // Code points above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
            // giving the units D83D and DE00.
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
        i += n;
    }
    unit(0);
    return true;
}

namespace {

// The field of a layout (the common head first for widgets), or null.
const RecordField* FindField(const RecordLayout* layout, const std::string& name) {
    // A null layout is accepted so callers can pass the result of RecordLayoutOf unchecked. Head
    // fields are searched first and win over a field of the same name in the layout.
    if (layout == nullptr) return nullptr;
    if (layout->head)
        for (const RecordField& f : layouts::kHead)
            if (name == f.name) return &f;
    for (uint32_t i = 0; i < layout->fieldCount; ++i)
        if (name == layout->fields[i].name) return &layout->fields[i];
    return nullptr;
}

// These kinds share one 8-byte shape: u16 type, u16 zero, u32 offset. EmptyRef and Ref write it
// for them alike.
bool IsRef(FieldKind kind) {
    return kind == FieldKind::kTexture || kind == FieldKind::kText || kind == FieldKind::kModel ||
           kind == FieldKind::kWidget || kind == FieldKind::kItem || kind == FieldKind::kEvent;
}

void EmptyRef(Bytes& r, uint32_t at) {
    Put16(r, at, ref::kNoType);
    Put16(r, at + 2, 0);
    Put32(r, at + 4, ref::kNoOffset);
}

}  // namespace

RecordWriter::RecordWriter(uint16_t type) : m_type(type) {
    const RecordLayout* layout = RecordLayoutOf(type);
    // The record stays empty and Field finds nothing, so each setter returns false.
    if (layout == nullptr) return;
    m_record.assign(layout->size, 0);
    auto empty = [&](const RecordField& f) {
        if (IsRef(f.kind)) EmptyRef(m_record, f.offset);
    };
    if (layout->head) {
        for (const RecordField& f : layouts::kHead) empty(f);
        const double one[] = {1, 1, 1, 1};
        Numbers("colour", one);
        // Numbers demands exactly the field's count, so scale gets just three of the four ones.
        Numbers("scale", std::span<const double>(one, 3));
    }
    for (uint32_t i = 0; i < layout->fieldCount; ++i) empty(layout->fields[i]);
}

const RecordField* RecordWriter::Field(const std::string& field) const {
    return FindField(RecordLayoutOf(m_type), field);
}

// Float fields take exactly `count` values and other numeric fields exactly one. When it returns
// false the record is unchanged, because ranges are checked before the write.
bool RecordWriter::Numbers(const std::string& field, std::span<const double> values) {
    const RecordField* f = Field(field);
    if (f == nullptr || values.size() != (f->kind == FieldKind::kFloat ? f->count : 1)) return false;
    for (size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        const uint32_t at = f->offset + static_cast<uint32_t>(i) * 4;
        switch (f->kind) {
            case FieldKind::kFloat: {
                const float x = static_cast<float>(v);
                uint32_t bits;
                // Copying the bits and storing them with Put32 fixes the byte order: 1.0 becomes
                // 00 00 80 3F.
                std::memcpy(&bits, &x, 4);
                Put32(m_record, at, bits);
                break;
            }
            // The range test comes before the cast because converting an out-of-range double to an
            // integer is undefined. Fractions are cut towards zero, so 2.9 is stored as 2.
            case FieldKind::kU32: if (v < 0 || v > 0xFFFFFFFFu) return false; Put32(m_record, at, static_cast<uint32_t>(v)); break;
            case FieldKind::kI32: if (v < INT32_MIN || v > INT32_MAX) return false; Put32(m_record, at, static_cast<uint32_t>(static_cast<int32_t>(v))); break;
            case FieldKind::kU16: if (v < 0 || v > 0xFFFF) return false; Put16(m_record, at, static_cast<uint32_t>(v)); break;
            // The cast through the signed type keeps two's complement: -1 is stored as FF FF.
            case FieldKind::kS16: if (v < INT16_MIN || v > INT16_MAX) return false; Put16(m_record, at, static_cast<uint16_t>(static_cast<int16_t>(v))); break;
            case FieldKind::kU8: if (v < 0 || v > 0xFF) return false; m_record[at] = static_cast<uint8_t>(v); break;
            case FieldKind::kS8: if (v < INT8_MIN || v > INT8_MAX) return false; m_record[at] = static_cast<uint8_t>(static_cast<int8_t>(v)); break;
            // References and text have their own setters and are refused here.
            default: return false;
        }
    }
    return true;
}

bool RecordWriter::Ref(const std::string& field, uint16_t refType, uint32_t offset) {
    const RecordField* f = Field(field);
    if (f == nullptr || !IsRef(f->kind)) return false;
    Put16(m_record, f->offset, refType);
    Put16(m_record, f->offset + 2, 0);
    Put32(m_record, f->offset + 4, offset);
    return true;
}

// Writes 0 as a placeholder and notes the position of the offset half, 4 bytes into the field.
// Write replaces it once the target's entry has a place.
bool RecordWriter::RefTo(const std::string& field, uint16_t refType, const std::string& entry) {
    if (!Ref(field, refType, 0)) return false;
    m_refs.push_back({Field(field)->offset + 4, entry});
    return true;
}

// Text may fill the field completely, and then no zero follows it. Clearing first keeps the tail
// of a longer earlier text from showing: in a field of 4, "ab" is stored as 61 62 00 00.
bool RecordWriter::Text8(const std::string& field, const std::string& text) {
    const RecordField* f = Field(field);
    if (f == nullptr || f->kind != FieldKind::kText8 || text.size() > f->count) return false;
    std::fill_n(m_record.begin() + f->offset, f->count, 0);
    std::copy(text.begin(), text.end(), m_record.begin() + f->offset);
    return true;
}

// Moves the record and its references out, so call it last and once per writer.
Entry RecordWriter::Take(const std::string& name, std::vector<Entry> children) {
    Entry e;
    e.type = m_type;
    e.name = name;
    e.record = std::move(m_record);
    e.refs = std::move(m_refs);
    e.children = std::move(children);
    return e;
}

// The offset is taken before appending: on an empty section "ab" returns 0 and the next text 3.
uint32_t Description::AddEventText(const std::string& text) {
    const auto at = static_cast<uint32_t>(eventTexts.size());
    eventTexts += text;
    eventTexts.push_back('\0');
    return at;
}

namespace {

// Does the work of Write. Bad descriptions return false with a message, while sizes that do not
// fit are thrown as TooLarge from deep inside the helpers.
bool WriteOrThrow(const Description& d, Written* out, std::string* error) {
    const bool compressed = d.compression != Compression::kNone;
    Packer pack = d.packer;
    // A packer given by the caller wins, even for zlib.
    if (!pack && d.compression == Compression::kZlib) pack = [](std::span<const uint8_t> b) { return PackZlib(b); };
    if (compressed && !pack) {
        *error = "the LZ/range-coder compression needs a packer";
        return false;
    }

    // The tree, tables in header order.
    Node root;
    root.type = kTypeRoot;
    // Kept apart from the image, since these sections are appended to the file unpacked whatever
    // the compression.
    Bytes pictureData, soundData, modelData;
    // Extras are looked up by asset name alone, so a picture and a sound of the same name share
    // one.
    auto extra = [&d](const Asset& a) {
        const auto found = d.extras.find(a.name);
        return found != d.extras.end() ? found->second : RecordExtra();
    };
    // Returns null for a table with no content that is not listed in emptyTables. The order of the
    // calls below fixes the order of the tables in the file.
    auto table = [&](uint16_t type, bool present) {
        const bool listed = std::find(d.emptyTables.begin(), d.emptyTables.end(), type) != d.emptyTables.end();
        return present || listed ? AddChild(&root, type, "") : nullptr;
    };
    // The script lies in the table's own record, not in a child. The table can also exist through
    // emptyTables alone, hence the second test.
    if (Node* t = table(kTypeScriptTable, d.script.has_value()); t && d.script) t->record = InlineRecord(0, *d.script, "the script");
    // Just the pointer is kept here; the language records need label offsets and are built once
    // the entry names are placed.
    if (Node* t = table(kTypeTextTable, !d.texts.empty()))
        for (const TextTable& tt : d.texts) AddChild(t, kTypeLanguage, "")->texts = &tt;
    if (Node* t = table(kTypeSoundTable, !d.sounds.empty()))
        for (const Asset& a : d.sounds) AddChild(t, kTypeSound, a.name)->record = SoundRecord(a, extra(a), &soundData);
    if (Node* t = table(kTypeModelTable, !d.models.empty()))
        for (const Asset& a : d.models) AddChild(t, kTypeModel, a.name)->record = PlacedRecord(a, extra(a), &modelData);
    if (Node* t = table(kTypePictureTable, !d.pictures.empty()))
        for (const Asset& a : d.pictures) AddChild(t, kTypePicture, a.name)->record = PlacedRecord(a, extra(a), &pictureData);
    if (Node* t = table(kTypeRawTable, !d.raw.empty()))
        for (const Asset& a : d.raw) AddChild(t, kTypeRawEntry, a.name)->record = InlineRecord(a.format, a.data, "entry '" + a.name + "'");
    if (Node* t = table(kTypePageTable, !d.pages.empty()))
        for (const Entry& e : d.pages) AddEntry(t, e);
    if (Node* t = table(kTypeAnimTable, !d.anims.empty()))
        for (const Entry& e : d.anims) AddEntry(t, e);

    std::vector<Node*> nodes;
    // The tree must be complete by now, because a node added later would get neither an offset nor
    // a label.
    Preorder(&root, &nodes);
    Labels labels;
    for (Node* n : nodes) n->nameOffset = labels.Add(n->name);

    // Texts: all languages in one section, or one block per language.
    Bytes allTexts;
    // Being an ordered map, it also makes the language blocks come out in ascending order.
    std::map<uint16_t, Bytes> languageTexts;
    for (Node* n : nodes) {
        if (n->texts == nullptr) continue;
        const TextTable& tt = *n->texts;
        // Text offsets count from the start of the shared section, or from the start of the
        // language's own unpacked block when compressed.
        Bytes& texts = compressed ? languageTexts[tt.language] : allTexts;
        Bytes r(record::kTextRows + tt.rows.size() * row::kSize, 0);
        Put16(r, record::kTextLanguage, tt.language);
        Put16(r, record::kTextEncoding, tt.encoding);
        Put32(r, record::kTextRowCount, static_cast<uint32_t>(tt.rows.size()));
        for (size_t i = 0; i < tt.rows.size(); ++i) {
            const size_t at = record::kTextRows + i * row::kSize;
            Put32(r, at + row::kName, labels.Add(tt.rows[i].name));
            if (!tt.rows[i].text) {
                // The size stays 0 and the marker offset tells a missing text from an empty one.
                Put32(r, at + row::kTextOffset, row::kNoText);
                continue;
            }
            Align4(texts);
            Fit32(uint64_t{texts.size()} + tt.rows[i].text->size(), "text '" + tt.rows[i].name + "'");
            Put32(r, at + row::kTextSize, static_cast<uint32_t>(tt.rows[i].text->size()));
            Put32(r, at + row::kTextOffset, static_cast<uint32_t>(texts.size()));
            texts.insert(texts.end(), tt.rows[i].text->begin(), tt.rows[i].text->end());
        }
        n->record = std::move(r);
    }

    // The image: header, entries, records, labels, hashes, texts (unpacked files), events.
    Bytes image(header::kSize, 0);
    // All entries get their place before any record is written, so a reference can point forwards
    // as well as back.
    for (Node* n : nodes) {
        n->offset = static_cast<uint32_t>(image.size());
        image.resize(image.size() + entry::kSize);
    }
    std::map<std::string, uint32_t> byName;
    // emplace keeps the first entry of a name in preorder, so references to a repeated name go to
    // that one.
    for (Node* n : nodes)
        if (!n->name.empty()) byName.emplace(n->name, n->offset);
    for (Node* n : nodes) {
        if (n->record.empty()) continue;
        for (const Entry::RefPatch& p : n->refs) {
            auto it = byName.find(p.target);
            if (it == byName.end() || p.at + 4 > n->record.size()) {
                *error = "entry '" + n->name + "' refers to unknown entry '" + p.target + "'";
                return false;
            }
            // Patched in the node's record, which must happen before the copy into the image
            // below.
            Put32(n->record, p.at, it->second);
        }
        Align4(image);
        n->recordOffset = Fit32(image.size(), "entry '" + n->name + "'");
        Fit32(uint64_t{image.size()} + n->record.size(), "entry '" + n->name + "'");
        image.insert(image.end(), n->record.begin(), n->record.end());
    }
    // Links are distances from this entry, with 0 for none. Data, first child and next count
    // forwards, parent and previous backwards: an entry at 200 whose parent is at 160 stores 40 as
    // its parent link.
    for (Node* n : nodes) {
        const uint32_t e = n->offset;
        Put16(image, e + entry::kType, n->type);
        Put32(image, e + entry::kName, n->nameOffset);
        Put32(image, e + entry::kData, n->record.empty() ? 0 : n->recordOffset - e);
        Put32(image, e + entry::kFirstChild, n->children.empty() ? 0 : n->children.front()->offset - e);
        Put32(image, e + entry::kChildCount, static_cast<uint32_t>(n->children.size()));
        Put32(image, e + entry::kParent, n->parent ? e - n->parent->offset : 0);
        if (n->parent) {
            auto& siblings = n->parent->children;
            const auto me = std::find_if(siblings.begin(), siblings.end(), [&](auto& s) { return s.get() == n; });
            // The last sibling has no next and the first no previous; those fields keep the zero
            // from the resize.
            if (me + 1 != siblings.end()) Put32(image, e + entry::kNext, (*(me + 1))->offset - e);
            if (me != siblings.begin()) Put32(image, e + entry::kPrevious, e - (*(me - 1))->offset);
        }
        if (!n->name.empty()) out->layout.entries.emplace(n->name, e);
        if (!n->record.empty() && !n->name.empty()) out->layout.records.emplace(n->name, n->recordOffset);
        // Not just for callers: the text hash below reads these record offsets.
        if (n->texts) out->layout.languageTables.emplace(n->texts->language, n->recordOffset);
    }
    Put32(image, header::kVersion, d.version);
    Put32(image, header::kMagic, kMagicWord);
    // Appends a section and stores its offset in `field` and its size in the word after it. An
    // empty section leaves both at zero unless `always` is set, which records its offset with size
    // 0.
    auto section = [&](uint32_t field, const Bytes& bytes, bool always = false) {
        if (bytes.empty() && !always) return;
        Align4(image);
        Fit32(uint64_t{image.size()} + bytes.size(), "the container");
        Put32(image, field, static_cast<uint32_t>(image.size()));
        Put32(image, field + 4, static_cast<uint32_t>(bytes.size()));
        image.insert(image.end(), bytes.begin(), bytes.end());
    };
    // Row names were added along with the text records, so the labels are final only from here on.
    section(header::kSectionLabels, labels.Data());

    if (d.hashes) {
        for (auto& t : root.children) {
            const uint32_t field = HashHeaderField(t->type);
            if (field == 0 || t->type == kTypeTextTable) continue;  // texts below, by language
            std::vector<Node*> named;
            if (t->type == kTypePageTable) Descendants(t.get(), &named);
            else for (auto& c : t->children) named.push_back(c.get());
            std::erase_if(named, [](Node* n) { return n->name.empty(); });
            auto given = d.hashSlots.find(t->type);
            // By default 5 named entries at scale 2 get 10 slots. The minimum of 1 keeps a table
            // without names from producing a zero slot count.
            const uint32_t slots = given != d.hashSlots.end() ? given->second
                                                               : std::max<uint32_t>(1, static_cast<uint32_t>(named.size()) * d.hashScale);
            Bytes hash(size_t{slots} * 4, 0);
            for (Node* n : named) HashInsert(hash, 0, slots, n->name, n->offset);
            section(field, hash);
        }
        if (!d.texts.empty()) {
            const uint32_t parts = TextHashParts(d.version);
            size_t most = 0;
            // The parts are equally large, so the longest table sets the size. With tables of 3
            // and 5 rows and scale 2 each part has 10 slots, and language 2 owns slots 20 to 29.
            for (const TextTable& tt : d.texts) most = std::max(most, tt.rows.size());
            auto given = d.hashSlots.find(kTypeTextTable);
            const uint32_t per = given != d.hashSlots.end() ? given->second
                                                             : std::max<uint32_t>(1, static_cast<uint32_t>(most) * d.hashScale);
            Bytes hash(size_t{per} * parts * 4, 0);
            for (const TextTable& tt : d.texts) {
                // Languages beyond the parts of this version get no hash; their tables are still
                // written.
                if (tt.language >= parts) continue;
                // Text slots hold the image offset of the row itself, not of the language's entry.
                const uint32_t rows = out->layout.languageTables[tt.language] + record::kTextRows;
                for (size_t i = 0; i < tt.rows.size(); ++i)
                    HashInsert(hash, tt.language * per, per, tt.rows[i].name,
                               rows + static_cast<uint32_t>(i * row::kSize));
            }
            section(header::kHashTexts, hash);
        }
    }
    if (!compressed) section(header::kSectionTexts, allTexts);
    // An uncompressed container opened on demand keeps what lies before the end of its event
    // texts: pages and animations need the section even when it is empty.
    section(header::kSectionEvents, Bytes(d.eventTexts.begin(), d.eventTexts.end()), !d.pages.empty() || !d.anims.empty());

    // Table offsets; absent tables are -1.
    for (uint32_t field = header::kTableScript; field <= header::kTableAnims; field += 4)
        if (field != header::kTableUnused) Put32(image, field, kAbsentTable);
    // Runs after the loop that marks the tables absent, replacing the mark for those in the tree.
    for (auto& t : root.children) Put32(image, TableHeaderField(t->type), t->offset);

    uint32_t flags = d.extraFlags;
    if (d.compression == Compression::kZlib) flags |= kFlagZlib;
    if (d.compression == Compression::kLzrc) flags |= kFlagLzrc;
    Put32(image, header::kFlags, flags);
    // Taken before the image is moved into the file or packed.
    out->layout.imageSize = static_cast<uint32_t>(image.size());

    Bytes& file = out->file;
    // Like `section`, but appends to the file, so the offsets are file positions. The header is at
    // the front of the file in both cases, so its fields can still be set here.
    auto dataSection = [&](uint32_t field, const Bytes& bytes) {
        if (bytes.empty()) return;
        Align4(file);
        Fit32(uint64_t{file.size()} + bytes.size(), "the container");
        Put32(file, field, static_cast<uint32_t>(file.size()));
        Put32(file, field + 4, static_cast<uint32_t>(bytes.size()));
        file.insert(file.end(), bytes.begin(), bytes.end());
    };
    if (!compressed) {
        file = std::move(image);
    } else {
        // The header stays unpacked. Offsets in it that point into the image keep counting in the
        // unpacked layout.
        const Bytes packed = pack(std::span<const uint8_t>(image).subspan(header::kSize));
        if (packed.empty()) {
            *error = "the packer failed";
            return false;
        }
        Bytes blocks;
        uint32_t largest = 0;
        std::vector<size_t> starts;
        for (auto& [language, texts] : languageTexts) {
            // With packTexts off the block holds the texts as they are, and both sizes are equal.
            const Bytes data = d.packTexts ? pack(texts) : texts;
            Align4(blocks);
            starts.push_back(blocks.size());
            Bytes block(textblock::kSize, 0);
            Put16(block, textblock::kLanguage, language);
            Put16(block, textblock::kPacked, d.packTexts ? 1 : 0);
            Put32(block, textblock::kPackedSize, static_cast<uint32_t>(data.size()));
            Put32(block, textblock::kUnpackedSize, static_cast<uint32_t>(texts.size()));
            block.insert(block.end(), data.begin(), data.end());
            blocks.insert(blocks.end(), block.begin(), block.end());
            largest = std::max(largest, static_cast<uint32_t>(texts.size()));
        }
        // Each block stores the distance to the next, and the last keeps 0: starts 0, 44 and 100
        // give 44, 56 and 0.
        for (size_t i = 0; i + 1 < starts.size(); ++i)
            Put32(blocks, starts[i] + textblock::kNext, static_cast<uint32_t>(starts[i + 1] - starts[i]));
        file.assign(image.begin(), image.begin() + header::kSize);
        // Three words sit between header and packed body: packed size, unpacked size without the
        // header, and the text buffer size.
        Append32(file, static_cast<uint32_t>(packed.size()));
        Append32(file, static_cast<uint32_t>(image.size() - header::kSize));
        Append32(file, d.textBufferSize != 0 ? d.textBufferSize : largest);
        out->layout.bodyOffset = static_cast<uint32_t>(file.size());
        Fit32(uint64_t{file.size()} + packed.size(), "the packed body");
        file.insert(file.end(), packed.begin(), packed.end());
        // Aligning here makes `at` the very position where dataSection will put the blocks, so the
        // layout's positions match the file.
        Align4(file);
        const auto at = static_cast<uint32_t>(file.size());
        for (size_t s : starts) out->layout.textBlocks.push_back(at + static_cast<uint32_t>(s));
        dataSection(header::kSectionTexts, blocks);
    }
    dataSection(header::kSectionPictureData, pictureData);
    dataSection(header::kSectionSoundData, soundData);
    dataSection(header::kSectionModelData, modelData);
    return true;
}

}  // namespace

// Starts from a blank result and turns TooLarge into an error message, so the exception does not
// reach the caller. An overflow found halfway also clears what was already written.
bool Write(const Description& d, Written* out, std::string* error) {
    *out = Written();
    try {
        return WriteOrThrow(d, out, error);
    } catch (const TooLarge& t) {
        *out = Written();
        *error = t.what + " does not fit in a container: sizes and offsets are 32-bit";
        return false;
    }
}

}  // namespace rco
