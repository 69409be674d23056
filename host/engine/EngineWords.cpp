#include "EngineWords.h"

#include <cstdint>
#include <string>

namespace EngineWords {

namespace {

bool Space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The length of the valid UTF-8 sequence at text (1 to 4), its code point in *c; 0 when invalid.
int Sequence(const unsigned char* text, uint32_t* c) {
    const unsigned lead = text[0];
    if (lead < 0x80) {
        *c = lead;
        return 1;
    }
    int more;
    uint32_t least;
    if (lead >= 0xC2 && lead <= 0xDF) more = 1, *c = lead & 0x1F, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) more = 2, *c = lead & 0x0F, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) more = 3, *c = lead & 0x07, least = 0x10000;
    else return 0;
    for (int i = 1; i <= more; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;  // the terminating zero stops here too
        *c = *c << 6 | (text[i] & 0x3F);
    }
    if (*c < least || *c > 0x10FFFF || (*c >= 0xD800 && *c <= 0xDFFF)) return 0;
    return more + 1;
}

bool Ideograph(uint32_t c) { return c >= 0x4E00 && c <= 0x9FCC; }

bool Valid(const unsigned char* text) {
    for (uint32_t c = 0; *text;) {
        const int length = Sequence(text, &c);
        if (length == 0) return false;
        text += length;
    }
    return true;
}

}  // namespace

void Split(const char* text, const Piece& onWord, const Piece& onSpace, const std::function<void(const char*)>& fallback) {
    const auto* at = reinterpret_cast<const unsigned char*>(text);
    if (!Valid(at)) {
        fallback(text);
        return;
    }
    // A word's characters lie one after another in the text: it is copied once, whole.
    std::string word;
    const unsigned char* wordBegin = at;
    auto endWord = [&] {
        if (at == wordBegin) return;
        word.assign(reinterpret_cast<const char*>(wordBegin), size_t(at - wordBegin));
        onWord(word.c_str());
    };
    while (*at) {
        uint32_t c = 0;
        const int length = Sequence(at, &c);
        if (c == 0x200B) {
            endWord();  // a zero-width space: a line may break here, and nothing shows
        } else if (Space(*at)) {
            endWord();
            const char space[2] = {char(*at), 0};
            onSpace(space);
        } else if (Ideograph(c)) {
            endWord();
            const std::string ideograph(reinterpret_cast<const char*>(at), size_t(length));
            onWord(ideograph.c_str());
        } else {
            at += length;
            continue;
        }
        at += length;
        wordBegin = at;
    }
    endWord();
}

bool BreaksBetween(std::string_view before, std::string_view after) {
    // The last code point of before begins at its last byte that is no continuation byte.
    size_t last = before.size();
    while (last > 0 && (static_cast<unsigned char>(before[last - 1]) & 0xC0) == 0x80) --last;
    uint32_t c = 0;
    const std::string end(before.substr(last == 0 ? 0 : last - 1)), start(after.substr(0, 4));
    if (!end.empty() && Sequence(reinterpret_cast<const unsigned char*>(end.c_str()), &c) > 0 && Ideograph(c)) return true;
    return !start.empty() && Sequence(reinterpret_cast<const unsigned char*>(start.c_str()), &c) > 0 && Ideograph(c);
}

std::string ExpandTabs(std::string_view text, int* column) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\t') {
            const int spaces = kTabColumns - *column % kTabColumns;
            out.append(size_t(spaces), ' ');
            *column += spaces;
            continue;
        }
        out += c;
        if (c == '\n' || c == '\r') *column = 0;
        // A code point is counted at its first byte, not at its continuation bytes.
        else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) *column = (*column + 1) % kTabColumns;
    }
    return out;
}

}  // namespace EngineWords
