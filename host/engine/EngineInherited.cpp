#include "EngineInherited.h"

#include <strings.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "EngineBudget.h"

namespace EngineInherited {

namespace {

constexpr const char* kNames[] = {
    "background-attachment",
    "background-clip",
    "background-color",
    "background-image",
    "background-image-baseurl",
    "background-origin",
    "background-position",
    "background-repeat",
    "background-size",
    "border-bottom-color",
    "border-bottom-left-radius-x",
    "border-bottom-left-radius-y",
    "border-bottom-right-radius-x",
    "border-bottom-right-radius-y",
    "border-bottom-style",
    "border-bottom-width",
    "border-collapse",
    "border-left-color",
    "border-left-style",
    "border-left-width",
    "border-right-color",
    "border-right-style",
    "border-right-width",
    "border-spacing",
    "border-spacing-x",
    "border-spacing-y",
    "border-top-color",
    "border-top-left-radius-x",
    "border-top-left-radius-y",
    "border-top-right-radius-x",
    "border-top-right-radius-y",
    "border-top-style",
    "border-top-width",
    "bottom",
    "box-sizing",
    "clear",
    "color",
    "content",
    "cursor",
    "display",
    "float",
    "font-family",
    "font-size",
    "font-style",
    "font-variant",
    "font-weight",
    "height",
    "left",
    "line-height",
    "list-style-image",
    "list-style-image-baseurl",
    "list-style-position",
    "list-style-type",
    "margin-bottom",
    "margin-left",
    "margin-right",
    "margin-top",
    "max-height",
    "max-width",
    "min-height",
    "min-width",
    "overflow",
    "padding-bottom",
    "padding-left",
    "padding-right",
    "padding-top",
    "position",
    "right",
    "text-align",
    "text-decoration",
    "text-indent",
    "text-transform",
    "top",
    "vertical-align",
    "visibility",
    "white-space",
    "width",
    "z-index",
};
static_assert(std::size(kNames) == kNamed);

thread_local SheetPass* t_pass = nullptr;

}  // namespace

namespace {

// The names by a hash of their length and a few of their letters: asked for every property an
// element looks up, a hash of every letter costs more than the lookup it saves.
class NameTable {
public:
    NameTable() {
        m_slots.fill(-1);
        for (size_t i = 0; i < kNamed; ++i) {
            size_t slot = Hash(kNames[i], std::strlen(kNames[i]));
            while (m_slots[slot] >= 0) slot = (slot + 1) % kSlots;
            m_slots[slot] = int16_t(i);
        }
    }
    int Find(const char* name) const {
        const size_t length = std::strlen(name);
        if (length == 0) return -1;
        for (size_t slot = Hash(name, length); m_slots[slot] >= 0; slot = (slot + 1) % kSlots) {
            const char* candidate = kNames[m_slots[slot]];
            if (std::strlen(candidate) == length && std::memcmp(candidate, name, length) == 0) return m_slots[slot];
        }
        return -1;
    }

private:
    static constexpr size_t kSlots = 256;  // over three times the names: few probes
    static size_t Hash(const char* name, size_t length) {
        const auto at = [name](size_t i) { return size_t(static_cast<unsigned char>(name[i])); };
        return (length * 131 + at(0) * 7 + at(length - 1) * 31 + at(length / 2) * 17 + at(length / 3) * 3 +
                at(2 * length / 3) * 11) % kSlots;
    }
    std::array<int16_t, kSlots> m_slots;
};

}  // namespace

int NameIndex(const char* name) {
    static const NameTable table;
    return table.Find(name);
}

namespace {

// Whether declarations parse alike into any style: not where a variable is looked up in the
// element's (var()), nor the background shorthand, whose position litehtml reads back from the
// style it is parsed into. Names are matched whatever their case, as litehtml reads them.
bool Standalone(std::string_view text) {
    auto at = [text](size_t i, std::string_view word) {
        return i + word.size() <= text.size() && strncasecmp(text.data() + i, word.data(), word.size()) == 0;
    };
    constexpr std::string_view kBackground = "background";
    for (size_t i = 0; i < text.size(); ++i) {
        if (at(i, "var(")) return false;
        if (at(i, kBackground) && (i + kBackground.size() == text.size() || text[i + kBackground.size()] != '-'))
            return false;
    }
    return true;
}

}  // namespace

SheetPass::SheetPass() : m_before(t_pass) { t_pass = this; }

SheetPass::~SheetPass() { t_pass = m_before; }

SheetPass* SheetPass::Current() { return t_pass; }

const SheetPass::Parsed* SheetPass::Of(const litehtml::tstring& text, const litehtml::tstring& baseUrl,
                                       const litehtml::element* el) {
    Parsed& parsed = m_parsed[&text];
    if (parsed.text != text || parsed.baseUrl != baseUrl) {
        // First met here (or another text where one lay before).
        parsed = Parsed{text, baseUrl, {}, {}, Standalone(text)};
        if (parsed.standalone) {
            parsed.style.add(text.c_str(), baseUrl.c_str(), el);
            for (size_t i = 0; i < kNamed; ++i)
                if (parsed.style.get_property(kNames[i])) parsed.names.set(i);
        }
    }
    return parsed.standalone ? &parsed : nullptr;
}

int Slot(const char* name) {
    // Asked of every inherited property an element looks up: one character tells the candidate,
    // one comparison confirms it.
    auto is = [name](const char* candidate, int slot) { return std::strcmp(name, candidate) == 0 ? slot : -1; };
    switch (name[0]) {
    case 't':
        if (std::strncmp(name, "text-", 5) != 0) return -1;
        switch (name[5]) {
        case 't': return is("text-transform", 0);
        case 'i': return is("text-indent", 1);
        case 'd': return is("text-decoration", 2);
        case 'a': return is("text-align", 3);
        default: return -1;
        }
    case 'w': return is("white-space", 4);
    case 'v': return name[1] == 'i' ? is("visibility", 5) : is("vertical-align", 6);
    case 'l': return is("line-height", 7);
    case 'f':
        if (std::strncmp(name, "font-", 5) != 0) return -1;
        switch (name[5]) {
        case 's': return is("font-style", 8);
        case 'f': return is("font-family", 9);
        case 'w': return is("font-weight", 10);
        default: return -1;
        }
    default: return -1;
    }
}

bool Loading() { return EngineBudget::Loading(); }

}  // namespace EngineInherited
