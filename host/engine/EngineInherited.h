// Inherited style properties answered without climbing. While litehtml reads a page's styles,
// every element and every word asks its parent for the inherited properties it lacks, and each
// parent asks its own, up to the root; an element of ours remembers its answers to the most asked
// once its style is complete, for the rest of the load.
#pragma once
#include <litehtml.h>

#include <array>
#include <cstdint>
#include <memory>

namespace EngineInherited {

constexpr int kRemembered = 11;

// Which of the remembered properties name is; -1 for any other.
int Slot(const char* name);

// Whether the calling thread runs a page load (whose styles are being read and laid out, with
// nothing else changing them meanwhile).
bool Loading();

template <class Base>
class Remembering : public Base {
public:
    explicit Remembering(const std::shared_ptr<litehtml::document>& doc) : Base(doc) {}
    const litehtml::tchar_t* get_style_property(const litehtml::tchar_t* name, bool inherited,
                                                const litehtml::tchar_t* def) const override {
        const int slot = inherited && m_complete ? Slot(name) : -1;
        if (slot < 0 || !Loading()) return Own(name, inherited, def);
        const uint32_t bit = 1u << slot;
        if (m_known & bit) return m_values[slot] ? m_values[slot] : def;
        const litehtml::tchar_t* value = Own(name, inherited, def);
        m_values[slot] = value == def ? nullptr : value;  // none of its own or its ancestors'
        m_known |= bit;
        return value;
    }
    void apply_stylesheet(const litehtml::css& stylesheet) override {
        Forget(false);
        Base::apply_stylesheet(stylesheet);
    }
    // litehtml adds the element's own style attribute first, before it or anything below it asks.
    void parse_styles(bool reparse) override {
        Forget(true);
        Base::parse_styles(reparse);
    }

private:
    // html_tag's answer, as litehtml gives it: the element's own value, else (inherited, or
    // written "inherit") its parent's, else def. Only the parent is looked up when it is asked:
    // taking it is a counted reference, and an element's style asks its own properties by the
    // hundred.
    const litehtml::tchar_t* Own(const litehtml::tchar_t* name, bool inherited, const litehtml::tchar_t* def) const {
        const litehtml::tchar_t* value = this->m_style.get_property(name);
        if (value ? litehtml::t_strcasecmp(value, "inherit") == 0 : inherited)
            if (const litehtml::element::ptr parent = this->parent()) value = parent->get_style_property(name, inherited, def);
        return value ? value : def;
    }
    void Forget(bool complete) {
        m_known = 0;
        m_complete = complete;
    }
    mutable std::array<const litehtml::tchar_t*, kRemembered> m_values{};
    mutable uint32_t m_known = 0;
    bool m_complete = false;
};

}  // namespace EngineInherited
