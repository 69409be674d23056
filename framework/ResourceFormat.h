// The resource container layout (.rco), described once for the reader and the writer.
// Every number is little-endian and every 32-bit field may lie at any address, so the layout is
// given as field offsets; the structs only pin the sizes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace rco {

// File header, 164 bytes; the entry tree's root follows it.
namespace header {
constexpr uint32_t kMagic = 0x00;
constexpr uint32_t kVersion = 0x04;
constexpr uint32_t kFlags = 0x0C;
constexpr uint32_t kTableScript = 0x14;
constexpr uint32_t kTableTexts = 0x18;
constexpr uint32_t kTableSounds = 0x1C;
constexpr uint32_t kTableModels = 0x20;
constexpr uint32_t kTablePictures = 0x24;
constexpr uint32_t kTableRaw = 0x28;
constexpr uint32_t kTableUnused = 0x2C;  // between the table offsets, not read
constexpr uint32_t kTablePages = 0x30;
constexpr uint32_t kTableAnims = 0x34;
// Sections and name hashes are {u32 offset, u32 size} pairs.
constexpr uint32_t kSectionTexts = 0x38;     // 0xF001
constexpr uint32_t kSectionLabels = 0x40;    // 0xF002
constexpr uint32_t kSectionEvents = 0x48;    // 0xF003
constexpr uint32_t kHashTexts = 0x50;
constexpr uint32_t kHashPictures = 0x58;
constexpr uint32_t kHashModels = 0x60;
constexpr uint32_t kHashSounds = 0x68;
constexpr uint32_t kHashPages = 0x70;
constexpr uint32_t kHashAnims = 0x78;
constexpr uint32_t kSectionPictureData = 0x80;  // 0xF004
constexpr uint32_t kSectionSoundData = 0x88;    // 0xF005
constexpr uint32_t kSectionModelData = 0x90;    // 0xF006
constexpr uint32_t kSize = 0xA4;
}  // namespace header

struct HeaderLayout {
    uint32_t words[header::kSize / 4];
};
static_assert(sizeof(HeaderLayout) == header::kSize);

constexpr uint32_t kFlagZlib = 0x10;
constexpr uint32_t kFlagLzrc = 0x20;
constexpr uint32_t kFlagsRefusedWhole = 0xF0;  // whole-file mode refuses any of these
// Below this version the text hash has 2 language parts, from it on 12.
constexpr uint32_t kVersionTwelveTextParts = 0x71;
constexpr uint32_t kTextHashPartsOld = 2;
constexpr uint32_t kTextHashParts = 12;
constexpr uint32_t kLanguageCount = 12;

constexpr uint32_t kAbsentTable = 0xFFFFFFFF;  // table offsets; sections and hashes use 0
// A section or hash offset of 0 means absent; files also hold 0xFFFFFFFF there, as for tables.
constexpr bool SectionPresent(uint32_t offset) { return offset != 0 && offset != kAbsentTable; }

// Compressed files: these 12 bytes follow the header, then the packed body.
namespace packing {
constexpr uint32_t kPackedSize = 0x00;
constexpr uint32_t kUnpackedSize = 0x04;
constexpr uint32_t kTextBufferSize = 0x08;
constexpr uint32_t kSize = 12;
}  // namespace packing

// A per-language block of section 0xF001 in a compressed file; its data follows.
namespace textblock {
constexpr uint32_t kLanguage = 0x00;  // u16
constexpr uint32_t kPacked = 0x02;    // u16, 1 = packed with the container's compression
constexpr uint32_t kNext = 0x04;      // from this block; 0 = last
constexpr uint32_t kPackedSize = 0x08;
constexpr uint32_t kUnpackedSize = 0x0C;
constexpr uint32_t kSize = 0x10;
}  // namespace textblock

// An entry of the tree, 36 bytes; links count from the entry itself.
namespace entry {
constexpr uint32_t kType = 0x00;  // u16
constexpr uint32_t kName = 0x04;  // into section 0xF002
constexpr uint32_t kData = 0x08;
constexpr uint32_t kFirstChild = 0x0C;
constexpr uint32_t kChildCount = 0x10;
constexpr uint32_t kNext = 0x14;
constexpr uint32_t kPrevious = 0x18;  // backwards
constexpr uint32_t kParent = 0x1C;    // backwards
constexpr uint32_t kAttached = 0x20;  // 0 in the file; never used in place (see the side table)
constexpr uint32_t kSize = 0x24;
}  // namespace entry

struct EntryLayout {
    uint16_t type, unused;
    uint32_t name, data, firstChild, childCount, next, previous, parent, attached;
};
static_assert(sizeof(EntryLayout) == entry::kSize);

// Entry and table types.
constexpr uint16_t kTypeRoot = 0x101;
constexpr uint16_t kTypeScriptTable = 0x201;
constexpr uint16_t kTypeTextTable = 0x300;
constexpr uint16_t kTypePictureTable = 0x400;
constexpr uint16_t kTypePicture = 0x401;
constexpr uint16_t kTypeModelTable = 0x500;
constexpr uint16_t kTypeModel = 0x501;
constexpr uint16_t kTypeSoundTable = 0x600;
constexpr uint16_t kTypeSound = 0x601;
constexpr uint16_t kTypePageTable = 0x800;
constexpr uint16_t kTypePage = 0x801;
constexpr uint16_t kTypeAnimTable = 0x900;
constexpr uint16_t kTypeRawTable = 0x1000;

// A reference inside a data record, 8 bytes: {u16 type, u16, u32 offset}.
namespace ref {
constexpr uint16_t kEventText = 0x400;
constexpr uint16_t kText = 0x401;
constexpr uint16_t kPicture = 0x402;
constexpr uint16_t kModel = 0x403;
constexpr uint16_t kSound = 0x404;
constexpr uint16_t kWidget = 0x407;
constexpr uint16_t kAnim = 0x408;
constexpr uint16_t kOther = 0x409;
constexpr uint16_t kNoType = 0xFFFF;
constexpr uint32_t kNoOffset = 0xFFFFFFFF;
constexpr uint32_t kSize = 8;
}  // namespace ref

// Data records, offsets from the record's start.
namespace record {
// Pictures and models: u16 format, u32 size, u32 offset inside the data section.
constexpr uint32_t kFormat = 0x00;
constexpr uint32_t kDataSize = 0x04;
constexpr uint32_t kDataOffset = 0x08;
constexpr uint32_t kPictureSize = 0x0C;
// Sounds: the whole sound, then each channel, inside section 0xF005.
constexpr uint32_t kSoundTotalSize = 0x04;
constexpr uint32_t kSoundOffset = 0x08;
constexpr uint32_t kSoundFirstSize = 0x0C;
constexpr uint32_t kSoundFirstOffset = 0x10;
constexpr uint32_t kSoundSecondSize = 0x14;
constexpr uint32_t kSoundSecondOffset = 0x18;
constexpr uint32_t kSoundSize = 0x1C;
// Raw data and the main script: u32 size at 4, the bytes from 8.
constexpr uint32_t kInlineSize = 0x04;
constexpr uint32_t kInlineData = 0x08;
// Text tables: u16 language, u16 encoding, u32 row count, rows from 8.
constexpr uint32_t kTextLanguage = 0x00;
constexpr uint32_t kTextEncoding = 0x02;
constexpr uint32_t kTextRowCount = 0x04;
constexpr uint32_t kTextRows = 0x08;
}  // namespace record

// A text row, 12 bytes.
namespace row {
constexpr uint32_t kName = 0x00;
constexpr uint32_t kTextSize = 0x04;  // bytes, the terminating zero included
constexpr uint32_t kTextOffset = 0x08;
constexpr uint32_t kNoText = 0xFFFFFFFF;
constexpr uint32_t kSize = 12;
}  // namespace row

constexpr uint16_t kEncodingNone = 0;
constexpr uint16_t kEncodingUtf16 = 1;

// The bucket of a name: its bytes summed as signed 8-bit values, taken unsigned modulo the
// bucket count (0 without buckets).
inline uint32_t ResourceNameHash(const char* name, uint32_t buckets) {
    if (buckets == 0) return 0;
    uint32_t sum = 0;
    for (const char* p = name; *p != '\0'; ++p) sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*p)));
    return sum % buckets;
}

// The header field holding a table's offset; 0 for a type that is not a table.
inline uint32_t TableHeaderField(uint32_t tableType) {
    switch (tableType) {
        case kTypeScriptTable: return header::kTableScript;
        case kTypeTextTable: return header::kTableTexts;
        case kTypeSoundTable: return header::kTableSounds;
        case kTypeModelTable: return header::kTableModels;
        case kTypePictureTable: return header::kTablePictures;
        case kTypeRawTable: return header::kTableRaw;
        case kTypePageTable: return header::kTablePages;
        case kTypeAnimTable: return header::kTableAnims;
        default: return 0;
    }
}

// The header field of a table's own name hash; 0 for types without one.
inline uint32_t HashHeaderField(uint32_t tableType) {
    switch (tableType) {
        case kTypeTextTable: return header::kHashTexts;
        case kTypePictureTable: return header::kHashPictures;
        case kTypeModelTable: return header::kHashModels;
        case kTypeSoundTable: return header::kHashSounds;
        case kTypePageTable: return header::kHashPages;
        case kTypeAnimTable: return header::kHashAnims;
        default: return 0;
    }
}

inline uint32_t TextHashParts(uint32_t version) {
    return version < kVersionTwelveTextParts ? kTextHashPartsOld : kTextHashParts;
}

// Page, widget and animation records. Each record is described once, by its fields' offsets:
// the page builder reads through these, the container writer writes through them. A record is
// used only when its whole layout lies inside the image.
enum class FieldKind : uint8_t {
    kFloat,    // `count` floats
    kU32,
    kI32,
    kU16,
    kS16,
    kU8,
    kS8,
    kTexture,  // a reference to a picture
    kText,     // a reference to a text row
    kModel,    // a reference to a model
    kWidget,   // a reference to a widget entry (empty: the runner's own widget)
    kItem,     // a reference to a text row or a picture
    kEvent,    // an event reference: event text, widget (focus) or animation
    kText8,    // 8-bit text in a fixed field of `count` bytes
};

struct RecordField {
    const char* name;
    uint32_t offset;
    FieldKind kind;
    uint32_t count = 1;  // floats, or the bytes of an 8-bit text
    uint32_t event = 0;  // kEvent: the event id it is bound to (0: the page builder has none)
};

struct RecordLayout {
    uint16_t type;
    const char* name;  // the description's name of the type
    uint32_t size;     // bytes the reader needs
    const RecordField* fields;
    uint32_t fieldCount;
    bool head;  // a widget record: the common head comes first
};

// Event ids shared by every widget class.
namespace event {
constexpr uint32_t kFocusIn = 0x20001;
constexpr uint32_t kFocusOut = 0x20002;
constexpr uint32_t kFocusUp = 0x20003;
constexpr uint32_t kFocusDown = 0x20004;
constexpr uint32_t kFocusLeft = 0x20005;
constexpr uint32_t kFocusRight = 0x20006;
constexpr uint32_t kInit = 0x2000A;
constexpr uint32_t kSoundBit = 0x100000;  // a sound event is its class event with this bit
}  // namespace event

// Types of the page and animation tables' entries.
constexpr uint16_t kTypePlane = 0x802;
constexpr uint16_t kTypeButton = 0x803;
constexpr uint16_t kTypeKvBar = 0x804;
constexpr uint16_t kTypeKvColumn = 0x805;
constexpr uint16_t kTypeKvList = 0x806;
constexpr uint16_t kTypeProgress = 0x807;
constexpr uint16_t kTypeScroll = 0x808;
constexpr uint16_t kTypeMenuList = 0x809;
constexpr uint16_t kTypeMenuRow = 0x80A;
constexpr uint16_t kTypeTextBox = 0x80D;
constexpr uint16_t kTypeModelWidget = 0x80E;
constexpr uint16_t kTypeItemSpin = 0x80F;
constexpr uint16_t kTypeSpinItem = 0x810;
constexpr uint16_t kTypeNumSpin = 0x811;
constexpr uint16_t kTypeGroup = 0x812;
constexpr uint16_t kTypeList = 0x813;
constexpr uint16_t kTypeListRow = 0x814;
constexpr uint16_t kTypeIPAddr = 0x815;
constexpr uint16_t kTypeClock = 0x816;
constexpr uint16_t kTypeInfoList = 0x817;
constexpr uint16_t kTypeInfoRow = 0x818;
constexpr uint16_t kTypeKvItem = 0x819;
constexpr uint16_t kTypeSimpleButton = 0x81A;
constexpr uint16_t kTypeAnim = 0x901;
constexpr uint16_t kTypeActionPosition = 0x902;
constexpr uint16_t kTypeActionColour = 0x903;
constexpr uint16_t kTypeActionRotation = 0x904;
constexpr uint16_t kTypeActionScale = 0x905;
constexpr uint16_t kTypeActionAlpha = 0x906;
constexpr uint16_t kTypeActionWait = 0x907;
constexpr uint16_t kTypeActionFire = 0x908;
constexpr uint16_t kTypeActionLock = 0x909;
constexpr uint16_t kTypeActionUnlock = 0x90A;
constexpr uint16_t kTypeActionCrop = 0x90B;

namespace page {
constexpr uint32_t kOnInit = 0x04;
constexpr uint32_t kOnCancel = 0x0C;
constexpr uint32_t kOnContextMenu = 0x14;
constexpr uint32_t kOnActivate = 0x1C;
inline constexpr RecordField kFields[] = {
    {"onInit", kOnInit, FieldKind::kEvent, 1, event::kInit},
    {"onCancel", kOnCancel, FieldKind::kEvent, 1, 0x80001},
    {"onContextMenu", kOnContextMenu, FieldKind::kEvent, 1, 0x80002},
    {"onActivate", kOnActivate, FieldKind::kEvent, 1, 0x80003},
};
}  // namespace page

// The common head of every widget record.
namespace widget {
constexpr uint32_t kPosition = 0x00;
constexpr uint32_t kColour = 0x0C;
constexpr uint32_t kSize = 0x1C;
constexpr uint32_t kScale = 0x28;
constexpr uint32_t kAnchor = 0x34;
constexpr uint32_t kOnInit = 0x38;
constexpr uint32_t kHeadSize = 0x40;
}  // namespace widget

// Widget records by type; fields at 0x40 and beyond follow the common head.
namespace plane {
constexpr uint32_t kTexture = 0x40, kMode = 0x48, kFrameMode = 0x4A;
}
namespace button {
constexpr uint32_t kTexture = 0x40, kImage = 0x48, kHighlight = 0x50, kText = 0x58, kMode = 0xA0;
}
namespace simplebutton {
constexpr uint32_t kTexture = 0x40, kMode = 0x80;
}
namespace kvbar {
constexpr uint32_t kColumns = 0x40;
}
namespace kvcolumn {  // children of a bar
constexpr uint32_t kItems = 0x00, kIcon = 0x04, kTitle = 0x0C;
}
namespace kvlist {
constexpr uint32_t kItems = 0x40;
}
namespace progress {
constexpr uint32_t kMax = 0x40, kValue = 0x44, kElement1 = 0x48, kElement4 = 0x50, kElement2 = 0x58;
}
namespace scroll {
constexpr uint32_t kTotal = 0x40, kPageSize = 0x44, kPosition = 0x48, kElement1 = 0x4C, kElement3 = 0x54,
                   kElement4 = 0x5C, kElement2 = 0x64, kElement5 = 0x6C;
}
namespace menulist {
constexpr uint32_t kRows = 0x40, kTop = 0x44, kFocusOffset = 0x48, kFocusRow = 0x4C, kParam52 = 0x50,
                   kElement8 = 0x54;
}
namespace textbox {
constexpr uint32_t kText = 0x40, kParam37 = 0x50, kParam34 = 0x51, kParam35 = 0x52, kParam36 = 0x53,
                   kParam44 = 0x54, kParam28 = 0x58, kParam38 = 0x5C, kParam39 = 0x68, kParam29 = 0x74,
                   kParam45 = 0x88, kParam46 = 0x94, kMode = 0xC0;
}
namespace modelwidget {
constexpr uint32_t kModel = 0x40;
}
namespace itemspin {
constexpr uint32_t kValue = 0x40, kWrap = 0x44, kElement1 = 0x48, kElement2 = 0x50;
}
namespace spinitem {  // children of an item spin
constexpr uint32_t kItem = 0x00;
}
namespace numspin {
constexpr uint32_t kMin = 0x40, kMax = 0x44, kDigits = 0x48, kValue = 0x4C, kWrap = 0x50, kParam55 = 0x51,
                   kParam56 = 0x54, kElement1 = 0x58, kElement2 = 0x60;
}
namespace list {
constexpr uint32_t kRows = 0x40, kTop = 0x44, kParam52 = 0x48;
}
namespace ipaddr {
constexpr uint32_t kAddress = 0x40, kAddressSize = 0x10, kElement8 = 0x50, kElement6 = 0x58;
}
namespace clock {
constexpr uint32_t kTwelveHour = 0x40, kTick = 0x44, kText14 = 0x48, kText15 = 0x50, kElement11 = 0x60;
}
namespace infolist {
constexpr uint32_t kParam52 = 0x40;
}
namespace inforow {  // children of an info list
constexpr uint32_t kName = 0x00, kValue = 0x08;
}
namespace kvitem {
constexpr uint32_t kElement0 = 0x40, kElement14 = 0x48, kElement7 = 0x50;
}

// Animation actions.
namespace action {
constexpr uint32_t kTarget = 0x00;
constexpr uint32_t kDuration = 0x08;
constexpr uint32_t kCurve = 0x0C;
constexpr uint32_t kVector = 0x10;
constexpr uint32_t kAnimateSize = 0x20;
constexpr uint32_t kWaitTime = 0x00;
constexpr uint32_t kEvent = 0x00;
}  // namespace action

namespace layouts {
using K = FieldKind;
constexpr uint32_t kIn = event::kFocusIn, kOut = event::kFocusOut, kUp = event::kFocusUp,
                   kDown = event::kFocusDown, kLeft = event::kFocusLeft, kRight = event::kFocusRight;

inline constexpr RecordField kHead[] = {
    {"position", widget::kPosition, K::kFloat, 3},
    {"colour", widget::kColour, K::kFloat, 4},
    {"size", widget::kSize, K::kFloat, 3},
    {"scale", widget::kScale, K::kFloat, 3},
    {"anchor", widget::kAnchor, K::kS16},
    {"onInit", widget::kOnInit, K::kEvent, 1, event::kInit},
};
inline constexpr RecordField kPlane[] = {
    {"texture", plane::kTexture, K::kTexture},
    {"mode", plane::kMode, K::kU16},
    {"frameMode", plane::kFrameMode, K::kU16},
};
inline constexpr RecordField kButton[] = {
    {"texture", button::kTexture, K::kTexture},
    {"image", button::kImage, K::kTexture},
    {"highlight", button::kHighlight, K::kTexture},
    {"text", button::kText, K::kText},
    {"onPush", 0x60, K::kEvent, 1, 0x80001},
    {"onFocusIn", 0x68, K::kEvent, 1, kIn},
    {"onFocusOut", 0x70, K::kEvent, 1, kOut},
    {"onFocusLeft", 0x78, K::kEvent, 1, kLeft},
    {"onFocusRight", 0x80, K::kEvent, 1, kRight},
    {"onFocusUp", 0x88, K::kEvent, 1, kUp},
    {"onFocusDown", 0x90, K::kEvent, 1, kDown},
    {"onContextMenu", 0x98, K::kEvent, 1, 0x80002},
    {"mode", button::kMode, K::kI32},
};
inline constexpr RecordField kKvBar[] = {
    {"columns", kvbar::kColumns, K::kU32},
    {"onPush", 0x44, K::kEvent, 1, 0x80001},
    {"onContextMenu", 0x4C, K::kEvent, 1, 0x80002},
    {"onCursorMove", 0x54, K::kEvent, 1, 0x80005},
    {"onScrollIn", 0x5C, K::kEvent, 1, 0x80003},
    {"onScrollOut", 0x64, K::kEvent, 1, 0x80004},
};
inline constexpr RecordField kKvColumn[] = {
    {"items", kvcolumn::kItems, K::kU32},
    {"icon", kvcolumn::kIcon, K::kTexture},
    {"title", kvcolumn::kTitle, K::kTexture},
};
inline constexpr RecordField kKvList[] = {
    {"items", kvlist::kItems, K::kU32},
    {"onCursorMove", 0x44, K::kEvent, 1, 0x80003},
    {"onScrollIn", 0x4C, K::kEvent, 1, 0x80004},
    {"onScrollOut", 0x54, K::kEvent, 1, 0x80005},
    {"onPush", 0x5C, K::kEvent, 1, 0x80001},
    {"onContextMenu", 0x64, K::kEvent, 1, 0x80002},
    {"onFocusLeft", 0x6C, K::kEvent, 1, kLeft},
    {"onFocusRight", 0x74, K::kEvent, 1, kRight},
};
inline constexpr RecordField kProgress[] = {
    {"max", progress::kMax, K::kFloat},
    {"value", progress::kValue, K::kFloat},
    {"element1", progress::kElement1, K::kTexture},
    {"element4", progress::kElement4, K::kTexture},
    {"element2", progress::kElement2, K::kTexture},
};
inline constexpr RecordField kScroll[] = {
    {"total", scroll::kTotal, K::kFloat},
    {"pageSize", scroll::kPageSize, K::kFloat},
    {"scrollPosition", scroll::kPosition, K::kFloat},
    {"element1", scroll::kElement1, K::kTexture},
    {"element3", scroll::kElement3, K::kTexture},
    {"element4", scroll::kElement4, K::kTexture},
    {"element2", scroll::kElement2, K::kTexture},
    {"element5", scroll::kElement5, K::kTexture},
};
inline constexpr RecordField kMenuList[] = {
    {"rows", menulist::kRows, K::kU32},
    {"top", menulist::kTop, K::kU32},
    {"focusOffset", menulist::kFocusOffset, K::kU32},
    {"focusRow", menulist::kFocusRow, K::kU32},
    {"param52", menulist::kParam52, K::kFloat},
    {"element8", menulist::kElement8, K::kTexture},
    {"onPush", 0x5C, K::kEvent, 1, 0x80004},
    {"onCursorMove", 0x64, K::kEvent, 1, 0x80006},
    {"onFocusIn", 0x6C, K::kEvent, 1, kIn},
    {"onFocusOut", 0x74, K::kEvent, 1, kOut},
    {"onFocusLeft", 0x7C, K::kEvent, 1, kLeft},
    {"onFocusRight", 0x84, K::kEvent, 1, kRight},
    {"onFocusUp", 0x8C, K::kEvent, 1, kUp},
    {"onFocusDown", 0x94, K::kEvent, 1, kDown},
    {"onScrollIn", 0x9C, K::kEvent, 1, 0x80001},
    {"onScrollOut", 0xA4, K::kEvent, 1, 0x80002},
};
inline constexpr RecordField kTextBox[] = {
    {"text", textbox::kText, K::kText},
    {"param37", textbox::kParam37, K::kS8},
    {"param34", textbox::kParam34, K::kU8},
    {"param35", textbox::kParam35, K::kU8},
    {"param36", textbox::kParam36, K::kU8},
    {"param44", textbox::kParam44, K::kU8},
    {"param28", textbox::kParam28, K::kFloat},
    {"param38", textbox::kParam38, K::kFloat, 3},
    {"param39", textbox::kParam39, K::kFloat, 3},
    {"param29", textbox::kParam29, K::kFloat, 5},  // 29-33
    {"param45", textbox::kParam45, K::kFloat, 3},
    {"param46", textbox::kParam46, K::kFloat, 4},
    {"mode", textbox::kMode, K::kI32},
};
inline constexpr RecordField kModelWidget[] = {
    {"model", modelwidget::kModel, K::kModel},
};
inline constexpr RecordField kItemSpin[] = {
    {"value", itemspin::kValue, K::kU32},
    {"wrap", itemspin::kWrap, K::kU8},
    {"element1", itemspin::kElement1, K::kTexture},
    {"element2", itemspin::kElement2, K::kTexture},
    {"onDecide", 0x58, K::kEvent, 1, 0x80002},
    {"onCancel", 0x60, K::kEvent, 1, 0x80003},
    {"onRollIn", 0x68, K::kEvent, 1, 0x80005},
    {"onRollOut", 0x70, K::kEvent, 1, 0x80006},
    {"onFocusIn", 0x78, K::kEvent, 1, kIn},
    {"onFocusOut", 0x80, K::kEvent, 1, kOut},
    {"onFocusLeft", 0x88, K::kEvent, 1, kLeft},
    {"onFocusRight", 0x90, K::kEvent, 1, kRight},
};
inline constexpr RecordField kSpinItem[] = {
    {"item", spinitem::kItem, K::kItem},
};
inline constexpr RecordField kNumSpin[] = {
    {"min", numspin::kMin, K::kU32},
    {"max", numspin::kMax, K::kU32},
    {"digits", numspin::kDigits, K::kU32},
    {"value", numspin::kValue, K::kU32},
    {"wrap", numspin::kWrap, K::kU8},
    {"param55", numspin::kParam55, K::kU8},
    {"param56", numspin::kParam56, K::kFloat},
    {"element1", numspin::kElement1, K::kTexture},
    {"element2", numspin::kElement2, K::kTexture},
    {"onDecide", 0x68, K::kEvent, 1, 0x80002},
    {"onCancel", 0x70, K::kEvent, 1, 0x80003},
    {"onRollIn", 0x78, K::kEvent, 1, 0x80005},
    {"onRollOut", 0x80, K::kEvent, 1, 0x80006},
    {"onFocusIn", 0x88, K::kEvent, 1, kIn},
    {"onFocusOut", 0x90, K::kEvent, 1, kOut},
    {"onFocusLeft", 0x98, K::kEvent, 1, kLeft},
    {"onFocusRight", 0xA0, K::kEvent, 1, kRight},
};
inline constexpr RecordField kList[] = {
    {"rows", list::kRows, K::kU32},
    {"top", list::kTop, K::kU32},
    {"param52", list::kParam52, K::kFloat},
    {"onFocusIn", 0x4C, K::kEvent, 1, kIn},
    {"onFocusOut", 0x54, K::kEvent, 1, kOut},
    {"onFocusLeft", 0x5C, K::kEvent, 1, kLeft},
    {"onFocusRight", 0x64, K::kEvent, 1, kRight},
    {"onFocusUp", 0x6C, K::kEvent, 1, kUp},
    {"onFocusDown", 0x74, K::kEvent, 1, kDown},
    {"onScrollIn", 0x7C, K::kEvent, 1, 0x80001},
    {"onScrollOut", 0x84, K::kEvent, 1, 0x80002},
};
inline constexpr RecordField kIPAddr[] = {
    {"address", ipaddr::kAddress, K::kText8, ipaddr::kAddressSize},
    {"element8", ipaddr::kElement8, K::kTexture},
    {"element6", ipaddr::kElement6, K::kTexture},
    {"onDecide", 0x60, K::kEvent, 1, 0x80001},
    {"onCancel", 0x68, K::kEvent, 1, 0x80002},
    {"onFocusIn", 0x70, K::kEvent, 1, kIn},
    {"onFocusOut", 0x78, K::kEvent, 1, kOut},
    {"onFocusLeft", 0x80, K::kEvent, 1, kLeft},
    {"onFocusRight", 0x88, K::kEvent, 1, kRight},
    {"onFocusUp", 0x90, K::kEvent, 1, kUp},
    {"onFocusDown", 0x98, K::kEvent, 1, kDown},
    {"onDigitSwitch", 0xA0, K::kEvent, 1, 0x80004},
};
inline constexpr RecordField kClock[] = {
    {"twelveHour", clock::kTwelveHour, K::kU8},
    {"tick", clock::kTick, K::kU32},
    {"text14", clock::kText14, K::kText},
    {"text15", clock::kText15, K::kText},
    {"element11", clock::kElement11, K::kTexture},
    {"onDecide", 0x68, K::kEvent, 1, 0x80001},
    {"onCancel", 0x70, K::kEvent, 1, 0x80002},
    {"onFocusIn", 0x78, K::kEvent, 1, kIn},
    {"onFocusOut", 0x80, K::kEvent, 1, kOut},
    {"onFocusLeft", 0x88, K::kEvent, 1, kLeft},
    {"onFocusRight", 0x90, K::kEvent, 1, kRight},
    {"onFocusUp", 0x98, K::kEvent, 1, kUp},
    {"onFocusDown", 0xA0, K::kEvent, 1, kDown},
    {"onTick", 0xA8, K::kEvent, 1, 0x80003},
};
inline constexpr RecordField kInfoList[] = {
    {"param52", infolist::kParam52, K::kFloat},
    {"onFocusIn", 0x44, K::kEvent, 1, kIn},
    {"onFocusOut", 0x4C, K::kEvent, 1, kOut},
    {"onFocusLeft", 0x54, K::kEvent, 1, kLeft},
    {"onFocusRight", 0x5C, K::kEvent, 1, kRight},
};
inline constexpr RecordField kInfoRow[] = {
    {"name", inforow::kName, K::kItem},
    {"value", inforow::kValue, K::kItem},
};
inline constexpr RecordField kKvItem[] = {
    {"element0", kvitem::kElement0, K::kTexture},
    {"element14", kvitem::kElement14, K::kTexture},
    {"element7", kvitem::kElement7, K::kTexture},
};
inline constexpr RecordField kSimpleButton[] = {
    {"texture", simplebutton::kTexture, K::kTexture},
    {"onPush", 0x48, K::kEvent, 1, 0x80001},
    {"onFocusIn", 0x50, K::kEvent, 1, kIn},
    {"onFocusOut", 0x58, K::kEvent, 1, kOut},
    {"onFocusLeft", 0x60, K::kEvent, 1, kLeft},
    {"onFocusRight", 0x68, K::kEvent, 1, kRight},
    {"onFocusUp", 0x70, K::kEvent, 1, kUp},
    {"onFocusDown", 0x78, K::kEvent, 1, kDown},
    {"mode", simplebutton::kMode, K::kI32},
};
inline constexpr RecordField kAnimate[] = {
    {"target", action::kTarget, K::kWidget},
    {"duration", action::kDuration, K::kFloat},
    {"curve", action::kCurve, K::kU32},
    {"vector", action::kVector, K::kFloat, 4},
};
inline constexpr RecordField kWait[] = {
    {"time", action::kWaitTime, K::kFloat},
};
inline constexpr RecordField kFire[] = {
    {"event", action::kEvent, K::kEvent},
};

template <size_t N>
constexpr RecordLayout Layout(uint16_t type, const char* name, uint32_t size, const RecordField (&fields)[N]) {
    return {type, name, size, fields, static_cast<uint32_t>(N), false};
}
template <size_t N>
constexpr RecordLayout Widget(uint16_t type, const char* name, uint32_t size, const RecordField (&fields)[N]) {
    return {type, name, size, fields, static_cast<uint32_t>(N), true};
}
constexpr RecordLayout Bare(uint16_t type, const char* name, uint32_t size, bool head = false) {
    return {type, name, size, nullptr, 0, head};
}

inline constexpr RecordLayout kAll[] = {
    Layout(kTypePage, "page", 0x24, page::kFields),
    Widget(kTypePlane, "plane", 0x4C, kPlane),
    Widget(kTypeButton, "button", 0xA4, kButton),
    Widget(kTypeKvBar, "kvbar", 0x6C, kKvBar),
    Layout(kTypeKvColumn, "kvcolumn", 0x14, kKvColumn),
    Widget(kTypeKvList, "kvlist", 0x7C, kKvList),
    Widget(kTypeProgress, "progress", 0x60, kProgress),
    Widget(kTypeScroll, "scroll", 0x74, kScroll),
    Widget(kTypeMenuList, "menulist", 0xAC, kMenuList),
    Bare(kTypeMenuRow, "menurow", 0),
    Widget(kTypeTextBox, "text", 0xC4, kTextBox),
    Widget(kTypeModelWidget, "model", 0x48, kModelWidget),
    Widget(kTypeItemSpin, "itemspin", 0x98, kItemSpin),
    Layout(kTypeSpinItem, "spinitem", 0x08, kSpinItem),
    Widget(kTypeNumSpin, "numspin", 0xA8, kNumSpin),
    Bare(kTypeGroup, "group", widget::kHeadSize, true),
    Widget(kTypeList, "list", 0x8C, kList),
    Bare(kTypeListRow, "listrow", 0),
    Widget(kTypeIPAddr, "ipaddr", 0xA8, kIPAddr),
    Widget(kTypeClock, "clock", 0xB0, kClock),
    Widget(kTypeInfoList, "infolist", 0x64, kInfoList),
    Layout(kTypeInfoRow, "inforow", 0x10, kInfoRow),
    Widget(kTypeKvItem, "kvitem", 0x58, kKvItem),
    Widget(kTypeSimpleButton, "simplebutton", 0x84, kSimpleButton),
    Bare(kTypeAnim, "anim", 0),
    Layout(kTypeActionPosition, "position", action::kAnimateSize, kAnimate),
    Layout(kTypeActionColour, "colour", action::kAnimateSize, kAnimate),
    Layout(kTypeActionRotation, "rotation", action::kAnimateSize, kAnimate),
    Layout(kTypeActionScale, "scale", action::kAnimateSize, kAnimate),
    Layout(kTypeActionAlpha, "alpha", action::kAnimateSize, kAnimate),
    Layout(kTypeActionWait, "wait", 0x04, kWait),
    Layout(kTypeActionFire, "fire", 0x08, kFire),
    Bare(kTypeActionLock, "lock", 0),
    Bare(kTypeActionUnlock, "unlock", 0),
    Layout(kTypeActionCrop, "crop", action::kAnimateSize, kAnimate),
};
}  // namespace layouts

// The record layout of a page, widget, animation or action type; null for other types.
inline const RecordLayout* RecordLayoutOf(uint16_t type) {
    for (const RecordLayout& l : layouts::kAll)
        if (l.type == type) return &l;
    return nullptr;
}

inline const RecordLayout* RecordLayoutNamed(const char* name) {
    for (const RecordLayout& l : layouts::kAll) {
        const char* a = l.name;
        const char* b = name;
        while (*a != '\0' && *a == *b) ++a, ++b;
        if (*a == *b) return &l;
    }
    return nullptr;
}

}  // namespace rco
