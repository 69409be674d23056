// Writers of the densest honest pages the viewer opens: 1 MiB (the most a page may hold) of table
// rows, of small elements, and of long runs of text in the scripts the installed fonts draw.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace EngineTest {

// The most a page may hold, and room for each writer's end tags.
constexpr size_t kDensePageBytes = size_t(1) << 20;

namespace DenseDetail {

inline std::string Number(size_t value, size_t width) {
    std::string text = std::to_string(value);
    return std::string(text.size() < width ? width - text.size() : 0, '0') + text;
}

// Adds pieces made by piece(i) until the next would take the page past the most it may hold.
template <typename Piece>
std::string Fill(const std::string& head, const std::string& tail, size_t most, Piece piece) {
    std::string html = head;
    for (size_t i = 0; i < most; ++i) {
        const std::string next = piece(i);
        if (html.size() + next.size() + tail.size() > kDensePageBytes) break;
        html += next;
    }
    return html + tail;
}

}  // namespace DenseDetail

// A table of `rows` rows of three cells (a number, a few words, an amount), bordered.
inline std::string DenseTable(size_t rows = 10000) {
    return DenseDetail::Fill(
        "<html><head><style>td { border: 1px solid #888; padding: 1px 4px }</style></head><body><table>",
        "</table></body></html>", rows, [](size_t i) {
            const std::string n = DenseDetail::Number(i, 5);
            return "<tr><td>" + n + "</td><td>Row " + n + " of the ledger, filed with the spring accounts</td><td>" +
                   std::to_string(i % 1000) + "." + DenseDetail::Number(i % 100, 2) + "</td></tr>\n";
        });
}

// `count` small inline elements, a word each, in paragraphs of a hundred.
inline std::string DenseElements(size_t count = 50000) {
    return DenseDetail::Fill("<html><body><p>", "</p></body></html>", count, [](size_t i) {
        static const char* const kTags[] = {"span", "b", "i", "em", "code"};
        const std::string tag = kTags[i % 5];
        return (i % 100 == 99 ? std::string("</p><p>") : std::string()) + "<" + tag + ">element" +
               DenseDetail::Number(i % 1000, 3) + "</" + tag + "> ";
    });
}

// One link whose text is the page's whole 1 MiB of one-letter words: a word and a space each
// two bytes, every word a box of the link's own.
inline std::string DenseLink() {
    return DenseDetail::Fill("<html><body><p><a href=\"x.html\">", "</a></p></body></html>", SIZE_MAX,
                             [](size_t i) { return std::string{char('a' + i % 26), ' '}; });
}

// Paragraphs of some 2 KiB of sentences in Latin, Greek, Cyrillic, Arabic, Hebrew, Devanagari,
// Thai, Chinese, Japanese and Korean, one after the other, the page's whole 1 MiB.
inline std::string MixedScripts() {
    static const char* const kRuns[] = {
        "The quick brown fox jumps over the lazy dog, and then the dog sleeps again. ",
        "\xce\x97 \xce\xb3\xcf\x81\xce\xae\xce\xb3\xce\xbf\xcf\x81\xce\xb7 \xce\xba\xce\xb1\xcf\x86\xce\xb5"
        "\xcf\x84\xce\xaf \xce\xb1\xce\xbb\xce\xb5\xcf\x80\xce\xbf\xcf\x8d \xcf\x80\xce\xb7\xce\xb4\xce\xac"
        "\xce\xb5\xce\xb9. ",
        "\xd0\x91\xd1\x8b\xd1\x81\xd1\x82\xd1\x80\xd0\xb0\xd1\x8f \xd0\xb1\xd1\x83\xd1\x80\xd0\xb0\xd1\x8f "
        "\xd0\xbb\xd0\xb8\xd1\x81\xd0\xb0 \xd0\xbf\xd1\x80\xd1\x8b\xd0\xb3\xd0\xb0\xd0\xb5\xd1\x82. ",
        "\xd8\xa7\xd9\x84\xd8\xab\xd8\xb9\xd9\x84\xd8\xa8 \xd8\xa7\xd9\x84\xd8\xa8\xd9\x86\xd9\x8a "
        "\xd8\xa7\xd9\x84\xd8\xb3\xd8\xb1\xd9\x8a\xd8\xb9 \xd9\x8a\xd9\x82\xd9\x81\xd8\xb2. ",
        "\xd7\x94\xd7\xa9\xd7\x95\xd7\xa2\xd7\x9c \xd7\x94\xd7\x97\xd7\x95\xd7\x9d \xd7\x94\xd7\x9e\xd7\x94"
        "\xd7\x99\xd7\xa8 \xd7\xa7\xd7\x95\xd7\xa4\xd7\xa5. ",
        "\xe0\xa4\xa4\xe0\xa5\x87\xe0\xa4\x9c \xe0\xa4\xad\xe0\xa5\x82\xe0\xa4\xb0\xe0\xa5\x80 "
        "\xe0\xa4\xb2\xe0\xa5\x8b\xe0\xa4\xae\xe0\xa4\xa1\xe0\xa4\xbc\xe0\xa5\x80 \xe0\xa4\x95\xe0\xa5\x82"
        "\xe0\xa4\xa6\xe0\xa4\xa4\xe0\xa5\x80 \xe0\xa4\xb9\xe0\xa5\x88\xe0\xa5\xa4 ",
        "\xe0\xb8\xaa\xe0\xb8\xb8\xe0\xb8\x99\xe0\xb8\xb1\xe0\xb8\x82\xe0\xb8\x88\xe0\xb8\xb4\xe0\xb9\x89"
        "\xe0\xb8\x87\xe0\xb8\x88\xe0\xb8\xad\xe0\xb8\x81 \xe0\xb8\xaa\xe0\xb8\xb5\xe0\xb8\x99\xe0\xb9\x89"
        "\xe0\xb8\xb3\xe0\xb8\x95\xe0\xb8\xb2\xe0\xb8\xa5 ",
        "\xe6\x95\x8f\xe6\x8d\xb7\xe7\x9a\x84\xe6\xa3\x95\xe8\x89\xb2\xe7\x8b\x90\xe7\x8b\xb8\xe8\xb7\xb3"
        "\xe8\xbf\x87\xe4\xba\x86\xe9\x82\xa3\xe5\x8f\xaa\xe6\x87\x92\xe7\x8b\x97\xe3\x80\x82",
        "\xe3\x81\x99\xe3\x81\xb0\xe3\x82\x84\xe3\x81\x84\xe8\x8c\xb6\xe8\x89\xb2\xe3\x81\xae\xe7\x8b\x90"
        "\xe3\x81\x8c\xe3\x81\xae\xe3\x82\x8d\xe3\x81\xbe\xe3\x81\xaa\xe7\x8a\xac\xe3\x82\x92\xe9\xa3\x9b"
        "\xe3\x81\xb3\xe8\xb6\x8a\xe3\x81\x88\xe3\x82\x8b\xe3\x80\x82",
        "\xeb\xb9\xa0\xeb\xa5\xb8 \xea\xb0\x88\xec\x83\x89 \xec\x97\xac\xec\x9a\xb0\xea\xb0\x80 "
        "\xea\xb2\x8c\xec\x9c\xbc\xeb\xa5\xb8 \xea\xb0\x9c\xeb\xa5\xbc \xeb\x9b\xb0\xec\x96\xb4 "
        "\xeb\x84\x98\xeb\x8a\x94\xeb\x8b\xa4. ",
    };
    constexpr size_t kScripts = sizeof kRuns / sizeof *kRuns;
    auto paragraph = [](size_t i) {
        std::string text = "<p>";
        for (size_t run = i; text.size() < 2048; ++run) text += kRuns[run % kScripts];
        return text + "</p>\n";
    };
    return DenseDetail::Fill("<html><head><meta charset=\"utf-8\"></head><body>", "</body></html>", SIZE_MAX,
                             paragraph);
}

}  // namespace EngineTest
