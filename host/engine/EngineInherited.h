// Inherited style properties answered without climbing. While litehtml reads a page's styles,
// every element and every word asks its parent for the inherited properties it lacks, and each
// parent asks its own, up to the root; an element of ours remembers its answers to the most asked
// once its style is complete, for the rest of the load.
#pragma once
#include <litehtml.h>

#include <array>
#include <bitset>
#include <cassert>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace EngineInherited {

constexpr int kRemembered = 11;
// The slot of font-weight, which an element's font looks up by it.
constexpr int kFontWeightSlot = 10;

// Which of the remembered properties name is; -1 for any other.
int Slot(const char* name);

// The properties litehtml reads of every element by name (hundreds of names an element, while
// it reads its styles), each a bit: most are set by none of the rules that apply to an element.
constexpr size_t kNamed = 78;
using Names = std::bitset<kNamed>;
// Which of them name is; -1 for any other.
int NameIndex(const char* name);

// A sheet being applied to a document from an element down on this thread, while it lives: each
// rule's declarations are parsed once, not again for every element it applies to (litehtml hands
// an element the rule's text, and parses it into the element's style).
class SheetPass {
public:
    SheetPass();
    ~SheetPass();
    SheetPass(const SheetPass&) = delete;
    SheetPass& operator=(const SheetPass&) = delete;
    // The pass running on this thread; null outside one.
    static SheetPass* Current();

    struct Parsed {
        litehtml::tstring text, baseUrl;
        litehtml::style style;
        Names names;  // which of the named properties it sets
        bool standalone = false;  // parsed alike into any style
    };
    // A rule's declarations as text (the rule's own, which lies where it is while the sheet is
    // applied) parsed as litehtml parses them into an element's style; null for text that
    // parses otherwise into a style that holds declarations already.
    const Parsed* Of(const litehtml::tstring& text, const litehtml::tstring& baseUrl, const litehtml::element* el);

private:
    std::unordered_map<const litehtml::tstring*, Parsed> m_parsed;
    SheetPass* m_before;
};

// Whether the calling thread runs a page load (whose styles are being read and laid out, with
// nothing else changing them meanwhile).
bool Loading();

template <class Base>
class Remembering : public Base {
public:
    explicit Remembering(const std::shared_ptr<litehtml::document>& doc) : Base(doc) {}
    const litehtml::tchar_t* get_style_property(const litehtml::tchar_t* name, bool inherited,
                                                const litehtml::tchar_t* def) const override {
        return Remembered(inherited && m_complete ? Slot(name) : -1, name, inherited, def);
    }
    const litehtml::tchar_t* InheritedFontWeight(const litehtml::tchar_t* def) const override {
        return Remembered(m_complete ? kFontWeightSlot : -1, "font-weight", true, def);
    }
    void apply_stylesheet(const litehtml::css& stylesheet) override {
        Forget(false);
        m_sheetsApplied = true;
        if (SheetPass::Current()) return Base::apply_stylesheet(stylesheet);
        const SheetPass pass;  // applied from here down: the root, for a page's sheets
        Base::apply_stylesheet(stylesheet);
    }
    // A sheet's rule, as it applies to the element; else rules of the element's attributes, or
    // of those of its table.
    void add_style(const litehtml::tstring& style, const litehtml::tstring& baseUrl) override {
        if (SheetPass* pass = SheetPass::Current())
            if (const SheetPass::Parsed* parsed = pass->Of(style, baseUrl, this)) {
                // What parsing the text into the style would have left: litehtml adds each
                // declaration as combine does, the last important one of a name over the rest.
                this->m_style.combine(parsed->style);
                m_sheetNames |= parsed->names;
                return;
            }
        m_ownRules = true;
        Base::add_style(style, baseUrl);
    }
    // litehtml adds the element's own style attribute first, before it or anything below it asks.
    void parse_styles(bool reparse) override {
        Forget(true);
        Base::parse_styles(reparse);
    }
    void StyleChanged() override {
        Forget(m_complete);
        Base::StyleChanged();
    }
    bool MaySetFontWeight() const override {
        static const int index = NameIndex("font-weight");
        return !OnlySheets() || index < 0 || m_sheetNames[size_t(index)];
    }

private:
    // The property's value, remembered in its slot (-1: none) while a page loads.
    const litehtml::tchar_t* Remembered(int slot, const litehtml::tchar_t* name, bool inherited,
                                        const litehtml::tchar_t* def) const {
        if (slot < 0 || !Loading()) return Own(name, inherited, def);
        const uint32_t bit = 1u << slot;
        if (m_known & bit) return m_values[slot] ? m_values[slot] : def;
        const litehtml::tchar_t* value = Own(name, inherited, def);
        m_values[slot] = value == def ? nullptr : value;  // none of its own or its ancestors'
        m_known |= bit;
        return value;
    }
    // html_tag's answer, as litehtml gives it: the element's own value, else (inherited, or
    // written "inherit") its parent's, else def. Only the parent is looked up when it is asked:
    // taking it is a counted reference, and an element's style asks its own properties by the
    // hundred.
    const litehtml::tchar_t* Own(const litehtml::tchar_t* name, bool inherited, const litehtml::tchar_t* def) const {
        const bool unset = SetByNoRule(name);
        assert(!unset || !this->m_style.get_property(name));
        const litehtml::tchar_t* value = unset ? nullptr : this->m_style.get_property(name);
        if (value ? litehtml::t_strcasecmp(value, "inherit") == 0 : inherited)
            if (const litehtml::element::ptr parent = this->parent()) value = parent->get_style_property(name, inherited, def);
        return value ? value : def;
    }
    // Whether no rule the element holds can set the property: its style is what the sheets
    // applied to it gave (litehtml adds a style attribute's, and presentational attributes',
    // only for an element that has them), and none of those sets it.
    bool SetByNoRule(const litehtml::tchar_t* name) const {
        if (!OnlySheets()) return false;
        const int index = NameIndex(name);
        return index >= 0 && !m_sheetNames[size_t(index)];
    }
    bool OnlySheets() const { return !m_ownRules && m_sheetsApplied && this->m_attrs.empty(); }
    void Forget(bool complete) {
        m_known = 0;
        m_complete = complete;
    }
    mutable std::array<const litehtml::tchar_t*, kRemembered> m_values{};
    mutable uint32_t m_known = 0;
    bool m_complete = false;
    bool m_sheetsApplied = false;
    bool m_ownRules = false;  // rules other than its sheets', or ones read as they were given
    Names m_sheetNames;  // what its sheets' rules set
};

}  // namespace EngineInherited
