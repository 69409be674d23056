// The widget factory: one widget per entry below a page, chosen by the entry's type, with the
// common head of its record, its class data, textures, texts, models, events and children. Every
// record is read through its layout and only when the layout lies whole in the image.
#include <cstring>
#include <ctime>

#include "framework/PageBuild.h"
#include "framework/ResourceFormat.h"
#include "framework/ResourceIndex.h"
#include "hux/Button.h"
#include "hux/Clock.h"
#include "hux/DebugPrint.h"
#include "hux/Heap.h"
#include "hux/IPAddr.h"
#include "hux/InfoList.h"
#include "hux/KvBar.h"
#include "hux/KvItem.h"
#include "hux/KvList.h"
#include "hux/MenuList.h"
#include "hux/Model.h"
#include "hux/Plane.h"
#include "hux/Plugin.h"
#include "hux/Progress.h"
#include "hux/ResourceContainer.h"
#include "hux/Scroll.h"
#include "hux/Spin.h"
#include "hux/TextBox.h"
#include "hux/Widget.h"
#include "hux/WidgetList.h"
#include "huxhost/kernel/Rtc.h"

namespace {

using rco::FieldKind;

// Widget trees nest at most this deep below a page; a page opened from a script thread has a
// small stack.
constexpr int kMaxDepth = 64;
// Slot 0 is a real default texture, so the absence of one needs a negative value.
// Builder::Fallback turns it into a null pointer.
constexpr int kNoDefault = -1;

constexpr uint32_t kParamAnchor = 14;
constexpr uint32_t kParamMode = 15;
constexpr uint32_t kParamFrameMode = 26;
constexpr uint32_t kParamRowSpacing = 52;

// A record whose layout lies whole in the image.
class Record {
public:
    // The accessors do no range checks that callers would notice, so a Record should be made only
    // from a reader that WholeRecord has accepted.
    explicit Record(const ByteReader& r) : m_r(r) {}
    // Plain pointer arithmetic: the offset must come from the layout of the record's own type. The
    // pointer refers to the image itself and may be unaligned.
    const uint8_t* At(uint32_t offset) const { return m_r.Data() + offset; }
    // The value starts at zero so that the result is defined even if the read stores nothing. U16
    // and U8 do the same.
    uint32_t U32(uint32_t at) const {
        uint32_t v = 0;
        m_r.U32At(at, &v);
        return v;
    }
    int32_t I32(uint32_t at) const { return static_cast<int32_t>(U32(at)); }
    uint16_t U16(uint32_t at) const {
        uint16_t v = 0;
        m_r.U16At(at, &v);
        return v;
    }
    // The sign is kept when the value is widened: 0xFFFF reads as -1, not 65535.
    int16_t S16(uint32_t at) const { return static_cast<int16_t>(U16(at)); }
    uint8_t U8(uint32_t at) const {
        uint8_t v = 0;
        m_r.U8At(at, &v);
        return v;
    }
    // Any nonzero byte becomes 1, so 0x80 and 1 give the same flag.
    uint8_t Flag(uint32_t at) const { return U8(at) != 0 ? 1 : 0; }
    // The bits are reinterpreted, not converted: 0x3F800000 reads as 1.0. The memcpy avoids the
    // aliasing trouble of a pointer cast.
    float F(uint32_t at) const {
        const uint32_t bits = U32(at);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // Three floats and 1.0, or four floats.
    Vector4 Vec3(uint32_t at) const { return {F(at), F(at + 4), F(at + 8), 1.0f}; }
    Vector4 Vec4(uint32_t at) const { return {F(at), F(at + 4), F(at + 8), F(at + 12)}; }
    // A reference keeps its type in the first two bytes and its offset in the four bytes that
    // start at byte 4. ItemRef reads the type from the same place.
    uint16_t RefType(uint32_t at) const { return U16(at); }
    uint32_t RefOffset(uint32_t at) const { return U32(at + 4); }

private:
    ByteReader m_r;
};

// The record of an entry of that type when it lies whole in the image.
bool WholeRecord(ResourceEntry* entry, uint16_t type, ByteReader* out) {
    // A null layout means the type is unknown, and it must be ruled out before its size is used.
    // On failure the caller's reader is left untouched.
    const rco::RecordLayout* layout = rco::RecordLayoutOf(type);
    const ByteReader r = ResourceRecord(entry);
    if (layout == nullptr || !r.Contains(0, layout->size)) return false;
    *out = r;
    return true;
}

// The slot indexes the plug-in's m_defaultSounds.
struct SoundRow {
    uint32_t event;
    int slot;
};

// A type with fewer than four sounds leaves the remaining rows zeroed, and event 0 marks such a
// row as unused. The slot can't serve as the mark because slot 0 is in use.
struct SoundRows {
    uint16_t type;
    SoundRow rows[4];
};

// Event numbers have meaning only together with the type: 0x80006 plays slot 3 on a button but
// slot 4 on a kTypeKvBar widget. A type without a line here gets no default sounds, and a fifth
// sound for one type needs a larger rows array.
constexpr SoundRows kSounds[] = {
    {rco::kTypeButton, {{0x80003, 0}, {0x80004, 1}, {0x80005, 2}, {0x80006, 3}}},
    {rco::kTypeKvBar, {{0x80006, 4}, {0x80007, 5}}},
    {rco::kTypeKvList, {{0x80007, 6}, {0x80008, 7}}},
    {rco::kTypeMenuList, {{0x80003, 10}, {0x80007, 11}, {0x80008, 12}}},
    {rco::kTypeItemSpin, {{0x80007, 13}, {0x80008, 14}, {0x80009, 15}}},
    {rco::kTypeNumSpin, {{0x80007, 16}, {0x80008, 17}, {0x80009, 18}}},
    {rco::kTypeList, {{0x80003, 8}}},
    {rco::kTypeIPAddr, {{0x80005, 10}, {0x80006, 0}, {0x80007, 12}, {0x80008, 18}}},
    {rco::kTypeClock, {{0x80004, 19}, {0x80005, 20}, {0x80006, 21}}},
    {rco::kTypeInfoList, {{0x80001, 9}}},
};

// Ties one entry to its plug-in, type and checked record, so that Construct names only offsets and
// elements. It borrows the plug-in and the entry and owns neither. The type must be the one the
// record was checked against, since Events looks the layout up again by it.
class Builder {
public:
    Builder(Plugin* plugin, ResourceEntry* entry, uint16_t type, const ByteReader& record)
        : m_plugin(plugin), m_entry(entry), m_type(type), m_record(record) {}

    const Record& R() const { return m_record; }

    // Passes the address of the reference inside the record. The fallback slot is used when that
    // reference leads to no picture.
    void Texture(PhWidget* w, int element, uint32_t at, int fallback) const {
        m_plugin->SetWidgetTexture(w, element, m_record.At(at), Fallback(fallback));
    }
    // The null reference makes SetWidgetTexture go straight to the fallback, for elements the
    // record has no field for.
    void DefaultTexture(PhWidget* w, int element, int fallback) const {
        m_plugin->SetWidgetTexture(w, element, nullptr, Fallback(fallback));
    }
    void Text(PhWidget* w, int element, uint32_t at) const { m_plugin->SetWidgetText(w, element, m_record.At(at)); }

    // The entry's name and attachment, then the common head.
    void Head(PhWidget* w) const {
        // The link runs both ways: the entry's attachment slot leads to the widget and m_userWord
        // leads back to the entry. Not every entry has a slot, hence the test.
        if (void** slot = ResourceEntry::GetAttachedObject(m_entry)) *slot = w;
        w->m_userWord = m_entry;
        const char* name = ResourceContainer::GetEntryName(m_plugin->m_container, m_entry);
        if (name != nullptr && *name != '\0') w->m_name = String8(name);
        // Each property below is set and then has its own animation stopped, so none of them is
        // left animating on the new widget. Keep each pair together and in this order.
        const Vector4 position = m_record.Vec3(rco::widget::kPosition);
        w->SetPosition(&position, nullptr);
        w->StopAnimation(PhAnimId::kPosition);
        const Vector4 colour = m_record.Vec4(rco::widget::kColour);
        w->SetColor(&colour);
        w->StopAnimation(PhAnimId::kColour);
        const Vector4 size = m_record.Vec3(rco::widget::kSize);
        w->SetSize(&size);
        w->StopAnimation(PhAnimId::kSize);
        const Vector4 scale = m_record.Vec3(rco::widget::kScale);
        w->SetScale(&scale);
        w->StopAnimation(PhAnimId::kScale);
        // Read as signed, so a stored 0xFFFF arrives as -1.
        w->SetParamInt(kParamAnchor, m_record.S16(rco::widget::kAnchor));
        // The init event is bound here and not in Events, so classes whose case never calls
        // Events, such as progress and scroll, still get it.
        BindEventRef(m_plugin, w, m_entry, rco::event::kInit, "onInit", m_record.At(rco::widget::kOnInit));
    }

    // The class's events (with their names as property names for the button types) and sounds.
    void Events(PhWidget* w) const {
        // No null test is needed: a Builder is made only after WholeRecord has found a layout for
        // the same type.
        const rco::RecordLayout* layout = rco::RecordLayoutOf(m_type);
        const bool named = m_type == rco::kTypeButton || m_type == rco::kTypeSimpleButton;
        // The layout table drives the binding, so an event field added to a layout is bound
        // without a change here.
        for (uint32_t i = 0; i < layout->fieldCount; ++i) {
            const rco::RecordField& f = layout->fields[i];
            if (f.kind == FieldKind::kEvent)
                BindEventRef(m_plugin, w, m_entry, f.event, named ? f.name : nullptr, m_record.At(f.offset));
        }
        // Default sounds are bound after the record's own events. Rows with event 0 are padding
        // and are skipped.
        for (const SoundRows& s : kSounds) {
            if (s.type != m_type) continue;
            for (const SoundRow& row : s.rows)
                if (row.event != 0) BindSoundEvent(w, row.event, m_plugin->m_defaultSounds[row.slot]);
        }
    }

private:
    const SurfaceRef* Fallback(int slot) const {
        // The slot is used as an index without a range check, so callers must pass kNoDefault or a
        // valid slot of m_defaultTextures.
        return slot == kNoDefault ? nullptr : &m_plugin->m_defaultTextures[slot];
    }

    Plugin* m_plugin;
    ResourceEntry* m_entry;
    uint16_t m_type;
    Record m_record;
};

// Declared ahead because building recurses: Build calls Construct, which comes back to Build
// through BuildChildren or ListChildren.
void Build(Plugin* plugin, ResourceEntry* entry, PhWidget* parent, int depth);

void BuildChildren(Plugin* plugin, ResourceEntry* entry, PhWidget* parent, int depth) {
    // Siblings are built in image order, one level deeper than their parent. An entry without
    // children ends the loop at once.
    for (ResourceEntry* c = FirstChild(entry); c != nullptr; c = NextSibling(c)) Build(plugin, c, parent, depth + 1);
}

// Lists: the first scroll-bar child is built under the list; children of the row type count.
int32_t ListChildren(Plugin* plugin, ResourceEntry* entry, PhWidget* list, uint16_t rowType, int depth) {
    // Callers need this count for the list's Setup. Rows are only counted, never built as widgets.
    // With the children scroll, row, row, scroll, the first scroll bar is built, the second is
    // ignored and the result is 2.
    int32_t rows = 0;
    bool scroll = false;
    for (ResourceEntry* c = FirstChild(entry); c != nullptr; c = NextSibling(c)) {
        const uint16_t type = ResourceEntry::GetType(c);
        if (type == rco::kTypeScroll && !scroll) {
            scroll = true;
            Build(plugin, c, list, depth + 1);
        } else if (type == rowType) {
            ++rows;
        }
    }
    return rows;
}

// Item references of spin items and info rows: a text or a picture for that element.
void ItemRef(Plugin* plugin, PhWidget* w, int element, const uint8_t* ref) {
    // The type is put together bytewise, low byte first, because the reference may lie at any
    // address: the bytes 34 12 give 0x1234. A type that is neither text nor picture leaves the
    // element as it was.
    const uint16_t type = static_cast<uint16_t>(ref[0] | (ref[1] << 8));
    if (type == rco::ref::kText) plugin->SetWidgetText(w, element, ref);
    else if (type == rco::ref::kPicture) plugin->SetWidgetTexture(w, element, ref, nullptr);
}

PhDateTime LocalTime() {
    PhDateTime now = {};
    QorDateTime t = {};
    // A negative result means the clock couldn't be read, and then every field stays zero.
    if (qorRtcGetCurrentClockLocalTime(&t) >= 0) {
        now.year = t.year;
        now.month = static_cast<uint8_t>(t.month);
        now.day = static_cast<uint8_t>(t.day);
        now.hour = static_cast<uint8_t>(t.hour);
        now.minute = static_cast<uint8_t>(t.minute);
        now.second = static_cast<uint8_t>(t.second);
    }
    return now;
}

String16 Ascii16(const char* text) {
    char16_t units[8] = {};
    // At most seven characters are taken, so the eighth unit stays zero and ends the string.
    // Widening unit by unit is right for ASCII only.
    for (int i = 0; i < 7 && text[i] != '\0'; ++i) units[i] = static_cast<char16_t>(text[i]);
    return String16(units);
}

// Each case creates the widget and applies Head first, then sets class data and textures. Counts
// and ranges are set before the items and values that depend on them. The caller has already
// checked that the record is whole for this type, so fields are read here without further tests.
void Construct(Plugin* plugin, ResourceEntry* entry, uint16_t type, const Builder& b, PhWidget* parent,
                    int depth) {
    const Record& r = b.R();
    switch (type) {
        case rco::kTypePlane: {
            // Read before the widget exists because the draw object has to be handed to the
            // constructor. Zero means no frame draw, and the frame parameter is then not set
            // either.
            const uint16_t frameMode = r.U16(rco::plane::kFrameMode);
            auto* w = new PhPlane(parent, frameMode != 0 ? new PhFramePlaneDraw(nullptr) : nullptr);
            // Returning here also skips the whole subtree, since children are built only below an
            // existing widget.
            if (w == nullptr) return;
            b.Head(w);
            if (frameMode != 0) w->SetParamInt(kParamFrameMode, frameMode);
            w->SetParamInt(kParamMode, r.U16(rco::plane::kMode));
            b.Texture(w, 0, rco::plane::kTexture, kNoDefault);
            b.Events(w);
            BuildChildren(plugin, entry, w, depth);
            return;
        }
        case rco::kTypeButton: {
            // Decided by the reference's offset alone: kNoOffset means a plain button. Element 3
            // is filled only when the image draw object was passed in.
            const bool image = r.RefOffset(rco::button::kImage) != rco::ref::kNoOffset;
            auto* w = new PhButton(parent, image ? new PhImageButtonDraw(nullptr) : nullptr);
            if (w == nullptr) return;
            b.Head(w);
            if (image) b.Texture(w, 3, rco::button::kImage, kNoDefault);
            w->SetParamInt(kParamMode, r.I32(rco::button::kMode));
            b.Texture(w, 0, rco::button::kTexture, kNoDefault);
            b.Texture(w, 2, rco::button::kHighlight, 0);
            b.Text(w, 0, rco::button::kText);
            w->SetElementParamInt(1, kParamMode, 0xFFFF);
            b.Events(w);
            return;
        }
        case rco::kTypeSimpleButton: {
            auto* w = new PhButton(parent, nullptr);
            if (w == nullptr) return;
            b.Head(w);
            w->SetParamInt(kParamMode, r.I32(rco::simplebutton::kMode));
            b.Texture(w, 0, rco::simplebutton::kTexture, kNoDefault);
            b.Events(w);
            return;
        }
        case rco::kTypeKvBar: {
            auto* w = new PhKvBar(parent, nullptr);
            if (w == nullptr) return;
            b.Head(w);
            // The list count comes from the record, not from the number of column children, and it
            // is set before any column is filled.
            w->SetListCount(static_cast<int>(r.U32(rco::kvbar::kColumns)));
            int32_t q = 0;
            for (ResourceEntry* c = FirstChild(entry); c != nullptr; c = NextSibling(c)) {
                // Children of other types don't use up a column index.
                if (ResourceEntry::GetType(c) != rco::kTypeKvColumn) continue;
                ByteReader cr;
                if (WholeRecord(c, rco::kTypeKvColumn, &cr)) {
                    // A second builder is needed because the column's references lie in the
                    // column's record, not in the bar's.
                    const Builder column(plugin, c, rco::kTypeKvColumn, cr);
                    w->SetListItemCount(q, static_cast<int>(column.R().U32(rco::kvcolumn::kItems)));
                    // The column index sits in the top byte of the element number: column 2 has
                    // its icon at 0x02000026 and its title at 0x02000027.
                    column.Texture(w, (q << 24) | 0x26, rco::kvcolumn::kIcon, 9);
                    column.Texture(w, (q << 24) | 0x27, rco::kvcolumn::kTitle, kNoDefault);
                }
                // Advances even when the column's record was cut short, so the columns after it
                // keep their own index.
                ++q;
            }
            b.Events(w);
            return;
        }
        case rco::kTypeKvList: {
            auto* w = new PhKvList(parent, nullptr);
            if (w == nullptr) return;
            b.Head(w);
            w->SetItemCount(static_cast<int32_t>(r.U32(rco::kvlist::kItems)));
            b.Events(w);
            return;
        }
        case rco::kTypeProgress: {
            auto* w = new PhProgress(parent, nullptr);
            if (w == nullptr) return;
            b.Head(w);
            // The maximum goes in first, so that the value is set against its own range.
            w->SetMax(r.F(rco::progress::kMax));
            w->SetValue(0, r.F(rco::progress::kValue));
            b.Texture(w, 1, rco::progress::kElement1, 1);
            b.Texture(w, 2, rco::progress::kElement2, 2);
            b.Texture(w, 4, rco::progress::kElement4, 3);
            return;
        }
        case rco::kTypeScroll: {
            auto* w = new PhScroll(parent, nullptr);
            if (w == nullptr) return;
            b.Head(w);
            w->SetTotal(r.F(rco::scroll::kTotal));
            w->SetPageSize(r.F(rco::scroll::kPageSize));
            // This overload takes the scroll's float value. The vector one that places the widget
            // was already called in Head.
            w->SetPosition(r.F(rco::scroll::kPosition));
            b.Texture(w, 1, rco::scroll::kElement1, 4);
            b.Texture(w, 2, rco::scroll::kElement2, 5);
            b.Texture(w, 3, rco::scroll::kElement3, 6);
            b.Texture(w, 4, rco::scroll::kElement4, 7);
            b.Texture(w, 5, rco::scroll::kElement5, 8);
            return;
        }
        case rco::kTypeMenuList: {
            auto* w = new PhMenuList(parent, nullptr);
            if (w == nullptr) return;
            b.Head(w);
            // Must run before Setup, which takes the row count. It also builds the scroll bar
            // under the list.
            const int32_t rows = ListChildren(plugin, entry, w, rco::kTypeMenuRow, depth);
            w->Setup(rows, static_cast<int32_t>(r.U32(rco::menulist::kRows)),
                     static_cast<int32_t>(r.U32(rco::menulist::kTop)), 3);
            // Focus is set only after Setup has given the list its rows.
            w->SetFocusOffset(static_cast<int32_t>(r.U32(rco::menulist::kFocusOffset)));
            w->SetFocusRow(static_cast<int32_t>(r.U32(rco::menulist::kFocusRow)));
            w->SetParamFloat(kParamRowSpacing, r.F(rco::menulist::kParam52));
            b.Texture(w, 8, rco::menulist::kElement8, 0);
            b.DefaultTexture(w, 2, 10);
            b.DefaultTexture(w, 3, 11);
            b.Events(w);
            return;
        }
        case rco::kTypeTextBox: {
            auto* w = new PhText(parent, nullptr);
            if (w == nullptr) return;
            b.Head(w);
            w->SetParamInt(kParamMode, r.I32(rco::textbox::kMode));
            b.Text(w, 0, rco::textbox::kText);
            // This byte is signed, so 0xFF becomes -1, while parameter 35 below takes its byte as
            // 0 to 255.
            w->SetParamInt(37, static_cast<int8_t>(r.U8(rco::textbox::kParam37)));
            w->SetParamFloat(28, r.F(rco::textbox::kParam28));
            const Vector4 p38 = r.Vec3(rco::textbox::kParam38);
            w->SetParamVector(38, &p38);
            const Vector4 p39 = r.Vec3(rco::textbox::kParam39);
            w->SetParamVector(39, &p39);
            // Five consecutive floats feed parameters 29 to 33: with i = 3, parameter 32 is read
            // 12 bytes after the first.
            for (int i = 0; i < 5; ++i) w->SetParamFloat(29 + i, r.F(rco::textbox::kParam29 + 4 * i));
            w->SetParamByte(34, r.Flag(rco::textbox::kParam34));
            w->SetParamInt(35, r.U8(rco::textbox::kParam35));
            w->SetParamByte(36, r.Flag(rco::textbox::kParam36));
            w->SetParamByte(44, r.Flag(rco::textbox::kParam44));
            const Vector4 p45 = r.Vec3(rco::textbox::kParam45);
            w->SetParamVector(45, &p45);
            const Vector4 p46 = r.Vec4(rco::textbox::kParam46);
            w->SetParamVector(46, &p46);
            return;
        }
        case rco::kTypeModelWidget: {
            auto* w = new PhModel(parent, nullptr);
            if (w == nullptr) return;
            b.Head(w);
            plugin->SetWidgetModel(w, r.At(rco::modelwidget::kModel));
            return;
        }
        case rco::kTypeItemSpin: {
            auto* w = new PhItemSpin(parent, nullptr);
            if (w == nullptr) return;
            b.Head(w);
            // Two passes are needed: Setup wants the total before any item can be given its text
            // or picture.
            int32_t items = 0;
            for (ResourceEntry* c = FirstChild(entry); c != nullptr; c = NextSibling(c))
                if (ResourceEntry::GetType(c) == rco::kTypeSpinItem) ++items;
            w->Setup(items, r.Flag(rco::itemspin::kWrap));
            w->SetValue(static_cast<int32_t>(r.U32(rco::itemspin::kValue)));
            b.DefaultTexture(w, 7, 0);
            b.Texture(w, 1, rco::itemspin::kElement1, 10);
            b.Texture(w, 2, rco::itemspin::kElement2, 11);
            int32_t q = 0;
            for (ResourceEntry* c = FirstChild(entry); c != nullptr; c = NextSibling(c)) {
                if (ResourceEntry::GetType(c) != rco::kTypeSpinItem) continue;
                ByteReader cr;
                // The item index sits above the low 16 bits: item 2 uses element 0x20008. An item
                // whose record isn't whole keeps its place but gets no content, so later items
                // don't shift.
                if (WholeRecord(c, rco::kTypeSpinItem, &cr)) ItemRef(plugin, w, (q << 16) + 8, cr.Data() + rco::spinitem::kItem);
                ++q;
            }
            b.Events(w);
            return;
        }
        case rco::kTypeNumSpin: {
            auto* w = new PhNumSpin(parent, nullptr);
            if (w == nullptr) return;
            b.Head(w);
            // The range has to be in place before SetValue.
            w->Setup(static_cast<int32_t>(r.U32(rco::numspin::kMin)), static_cast<int32_t>(r.U32(rco::numspin::kMax)),
                     r.Flag(rco::numspin::kWrap), static_cast<int32_t>(r.U32(rco::numspin::kDigits)), nullptr, nullptr);
            w->SetValue(static_cast<int32_t>(r.U32(rco::numspin::kValue)));
            w->SetParamByte(55, r.Flag(rco::numspin::kParam55));
            w->SetParamFloat(56, r.F(rco::numspin::kParam56));
            b.DefaultTexture(w, 7, 0);
            b.Texture(w, 1, rco::numspin::kElement1, 10);
            b.Texture(w, 2, rco::numspin::kElement2, 11);
            b.Events(w);
            return;
        }
        case rco::kTypeGroup: {
            // A plain widget serves as the container: it has no class data, and init is the only
            // event bound.
            auto* w = new PhWidget(parent, nullptr);
            if (w == nullptr) return;
            b.Head(w);
            BuildChildren(plugin, entry, w, depth);
            return;
        }
        case rco::kTypeList: {
            auto* w = new PhList(parent, nullptr);
            if (w == nullptr) return;
            b.Head(w);
            // Same order as the menu list: the scroll bar and row count first, then Setup.
            const int32_t rows = ListChildren(plugin, entry, w, rco::kTypeListRow, depth);
            w->Setup(rows, static_cast<int32_t>(r.U32(rco::list::kRows)), static_cast<int32_t>(r.U32(rco::list::kTop)), 3);
            w->SetParamFloat(kParamRowSpacing, r.F(rco::list::kParam52));
            b.DefaultTexture(w, 2, 10);
            b.DefaultTexture(w, 3, 11);
            b.Events(w);
            return;
        }
        case rco::kTypeIPAddr: {
            auto* w = new PhIPAddr(parent);
            if (w == nullptr) return;
            b.Head(w);
            w->Setup();
            // The address field holds up to 16 bytes; it need not end in a zero.
            char address[rco::ipaddr::kAddressSize + 1] = {};
            // The buffer is one byte longer than the field and starts zeroed, so the text is
            // terminated even when the field is full.
            std::memcpy(address, r.At(rco::ipaddr::kAddress), rco::ipaddr::kAddressSize);
            w->SetAddressString(address);
            b.Texture(w, 6, rco::ipaddr::kElement6, 10);
            b.DefaultTexture(w, 7, 11);
            b.Texture(w, 8, rco::ipaddr::kElement8, 0);
            b.Events(w);
            return;
        }
        case rco::kTypeClock: {
            auto* w = new PhClock(parent);
            if (w == nullptr) return;
            b.Head(w);
            const PhDateTime now = LocalTime();
            // Only a stored 1 selects the twelve-hour form; unlike with Flag, 2 counts as 0. The
            // tick is an integer converted by value, so 60 becomes 60.0.
            w->Setup(&now, r.U8(rco::clock::kTwelveHour) == 1 ? 1 : 0, Ascii16("AM"), Ascii16("PM"), 16, 2,
                     static_cast<float>(r.U32(rco::clock::kTick)));
            b.Text(w, 14, rco::clock::kText14);
            b.Text(w, 15, rco::clock::kText15);
            b.DefaultTexture(w, 13, 0);
            b.Texture(w, 11, rco::clock::kElement11, 10);
            b.DefaultTexture(w, 12, 11);
            b.Events(w);
            return;
        }
        case rco::kTypeInfoList: {
            auto* w = new PhInfoList(parent, nullptr);
            if (w == nullptr) return;
            b.Head(w);
            const int32_t rows = ListChildren(plugin, entry, w, rco::kTypeInfoRow, depth);
            // Uses the count of info rows found among the children, so the second pass below must
            // count by the same type test.
            w->Setup(rows, 0);
            w->SetParamFloat(kParamRowSpacing, r.F(rco::infolist::kParam52));
            int32_t row = 0;
            for (ResourceEntry* c = FirstChild(entry); c != nullptr; c = NextSibling(c)) {
                if (ResourceEntry::GetType(c) != rco::kTypeInfoRow) continue;
                ByteReader cr;
                if (WholeRecord(c, rco::kTypeInfoRow, &cr)) {
                    // Row 3 has its name at element 0x300C8 and its value at 0x300C9, which is 3
                    // << 16 plus 200 and 201.
                    ItemRef(plugin, w, (row << 16) + 200, cr.Data() + rco::inforow::kName);
                    ItemRef(plugin, w, (row << 16) + 201, cr.Data() + rco::inforow::kValue);
                }
                // Counts rows with an incomplete record too, which keeps the numbering in step
                // with the total given to Setup.
                ++row;
            }
            b.Events(w);
            return;
        }
        case rco::kTypeKvItem: {
            auto* w = new PhKvItem(parent, nullptr);
            if (w == nullptr) return;
            b.Head(w);
            // No fallbacks here: an element whose reference finds no picture keeps what the widget
            // started with.
            b.Texture(w, 0, rco::kvitem::kElement0, kNoDefault);
            b.Texture(w, 14, rco::kvitem::kElement14, kNoDefault);
            b.Texture(w, 7, rco::kvitem::kElement7, kNoDefault);
            return;
        }
        default:
            // Reached by a type that passes Buildable but has no case above; nothing is created
            // for it.
            return;
    }
}

bool Buildable(uint16_t type) {
    const rco::RecordLayout* layout = rco::RecordLayoutOf(type);
    // A layout alone isn't enough: without the common head in the record, Head would read fields
    // that aren't there.
    return layout != nullptr && layout->head;
}

void Build(Plugin* plugin, ResourceEntry* entry, PhWidget* parent, int depth) {
    const uint16_t type = ResourceEntry::GetType(entry);
    // An unknown type is reported and its subtree skipped, while the caller goes on with the next
    // sibling.
    if (!Buildable(type)) {
        qorHuxPrintf("Error: unknown widget type. (type=%d).", static_cast<int>(type));
        return;
    }
    ByteReader record;
    // The top entry has depth 0, so entries at depth 64 are still built and those at 65 are
    // dropped. Both this and an incomplete record end without a message.
    if (depth > kMaxDepth || !WholeRecord(entry, type, &record)) return;
    // The temporary Builder lives until Construct returns, so the references held there stay valid
    // through the whole recursion.
    Construct(plugin, entry, type, Builder(plugin, entry, type, record), parent, depth);
}

}  // namespace

void Plugin::BuildWidget(ResourceEntry* entry, PhWidget* parent) {
    // Depth counting starts afresh with each call. A null entry builds nothing.
    if (entry != nullptr) Build(this, entry, parent, 0);
}

void Plugin::SetWidgetTexture(PhWidget* widget, int element, const void* ref, const SurfaceRef* fallback) {
    if (widget == nullptr) return;
    ResourceEntry* picture = nullptr;
    // The result isn't checked; picture starts as null and is tested below instead.
    if (ref != nullptr && m_container != nullptr)
        ResourceContainer::ResolveRef(m_container, static_cast<const ResourceRef*>(ref), &picture);
    // A reference to something other than a picture is treated like one that wasn't found, so it
    // gets the fallback too.
    if (picture != nullptr && ResourceEntry::GetType(picture) != rco::kTypePicture) picture = nullptr;
    if (picture == nullptr) {
        // Both the pointer and the surface it refers to must be set; otherwise the element is left
        // alone.
        if (fallback != nullptr && *fallback) widget->SetTexture(*fallback, element);
        return;
    }
    // The fallback covers only a missing picture. If the picture exists but yields no texture, the
    // element stays as it was.
    const SurfaceRef texture = GetTexture(picture);
    if (texture) widget->SetTexture(texture, element);
}

void Plugin::SetWidgetText(PhWidget* widget, int element, const void* ref) {
    if (widget == nullptr || ref == nullptr || m_container == nullptr) return;
    int encoding = 0;
    const void* text = nullptr;
    uint32_t size = 0;
    // A nonzero result means the text wasn't found. Only UTF-16 is accepted, and in all other
    // cases the widget keeps its current text.
    if (ResourceContainer::GetTextByRef(m_container, static_cast<const ResourceRef*>(ref), &encoding, &text, &size) != 0 ||
        text == nullptr || encoding != rco::kEncodingUtf16)
        return;
    // The size counts the terminating zero: fewer than one whole unit is no text at all.
    const uint32_t units = size / 2;
    // A size of 12 bytes gives 6 units and a length of 5. An odd size drops its last byte: 7 gives
    // 3 units and a length of 2. A size of 2 is a valid empty text and is still set.
    if (units < 1) return;
    const uint32_t length = units - 1;
    // Texts may lie at any address: copy them out before reading units.
    auto* copy = static_cast<char16_t*>(qorHuxMalloc((length + 1) * sizeof(char16_t)));
    // Without memory the widget simply keeps its old text.
    if (copy == nullptr) return;
    std::memcpy(copy, text, length * sizeof(char16_t));
    // The end is written here, not copied, so it doesn't depend on the last unit in the image
    // being zero.
    copy[length] = 0;
    String16 value;
    value.AssignN(copy, static_cast<int32_t>(length));
    // The buffer is this method's own, and no path returns between its allocation and this call.
    qorHuxFree(copy);
    widget->SetString(value, element);
}

void Plugin::SetWidgetModel(PhModel* widget, const void* ref) {
    if (widget == nullptr || ref == nullptr || m_container == nullptr) return;
    ResourceEntry* entry = nullptr;
    ResourceContainer::ResolveRef(m_container, static_cast<const ResourceRef*>(ref), &entry);
    // A reference that finds nothing or something other than a model leaves the widget unchanged;
    // models have no fallback.
    if (entry == nullptr || ResourceEntry::GetType(entry) != rco::kTypeModel) return;
    // GetModel may return null, and then no model is set.
    if (GmoModel* model = GetModel(entry)) widget->SetModel(model, 0);
}
