/*
 * Answers CSS media queries for a given width and height, and rewrites the @media rules of a sheet
 * that ask for features litehtml doesn't read. Preludes finds the rules for Settle and
 * HasForeignQuery, and Foreign judges them; Settle then puts the answer of Matches in place of a
 * foreign prelude. Matches splits a list at its commas, Query takes one query apart, and Feature
 * decides a test in brackets, with Value and Compare for the numbers.
 */
#include "EngineMedia.h"

#include "EngineBudget.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace EngineMedia {

namespace {

constexpr double kEmPixels = 16;  // media queries measure em by the initial font size
// CSS fixes an inch at 96 pixels, so this turns physical lengths into pixels and dots per inch
// into dots per pixel.
constexpr double kDpi = 96;

// The features litehtml reads itself (its media_feature list).
constexpr const char* kKnown[] = {"width", "min-width", "max-width", "height", "min-height", "max-height",
                                  "device-width", "min-device-width", "max-device-width", "device-height",
                                  "min-device-height", "max-device-height", "orientation", "aspect-ratio",
                                  "min-aspect-ratio", "max-aspect-ratio", "device-aspect-ratio",
                                  "min-device-aspect-ratio", "max-device-aspect-ratio", "color", "min-color",
                                  "max-color", "color-index", "min-color-index", "max-color-index", "monochrome",
                                  "min-monochrome", "max-monochrome", "resolution", "min-resolution",
                                  "max-resolution"};

std::string Lower(std::string_view text) {
    std::string lower;
    for (char c : text) lower += char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

bool Known(std::string_view name) {
    for (const char* known : kKnown)
        if (name == known) return true;
    return false;
}

// A number with its unit as pixels, dots per inch or a plain ratio; false when unreadable.
bool Value(std::string_view text, double* value) {
    // strtod needs a terminating null, which a view into a longer text doesn't have, so it reads a
    // copy.
    const std::string plain(Trim(text));
    const char* start = plain.c_str();
    char* end = nullptr;
    double number = std::strtod(start, &end);
    if (end == start) return false;
    std::string unit = Lower(Trim(end));
    // For "16 / 9", number is 16 and unit "/ 9", giving about 1.78. A zero or unreadable divisor
    // comes out as 0 and fails the value.
    if (!unit.empty() && unit[0] == '/') {  // a ratio: 3/2
        const double below = std::strtod(unit.c_str() + 1, nullptr);
        if (below <= 0) return false;
        number /= below;
        unit.clear();
    }
    // Lengths become pixels (40em is 640, 72pt is 96) and resolutions dots per pixel (192dpi is
    // 2), to be compared with the actual values in Feature.
    if (unit.empty() || unit == "px" || unit == "dppx" || unit == "x") *value = number;
    else if (unit == "em" || unit == "rem") *value = number * kEmPixels;
    else if (unit == "dpi") *value = number / kDpi;
    else if (unit == "dpcm") *value = number * 2.54 / kDpi;
    else if (unit == "pt") *value = number * kDpi / 72;
    else if (unit == "cm") *value = number * kDpi / 2.54;
    else if (unit == "mm") *value = number * kDpi / 25.4;
    else if (unit == "in") *value = number * kDpi;
    else return false;
    return true;
}

// A ranged feature: name without min-/max-, compared as asked.
bool Compare(double actual, const std::string& op, double value) {
    if (op == "min" || op == ">=") return actual >= value;
    if (op == "max" || op == "<=") return actual <= value;
    if (op == ">") return actual > value;
    if (op == "<") return actual < value;
    return actual == value;
}

// One "(feature: value)" or "(feature)" or "(feature op value)".
bool Feature(std::string_view expression, int width, int height) {
    expression = Trim(expression);
    std::string name, op = "=", text;
    bool hasValue = false;
    const size_t colon = expression.find(':');
    const size_t comparison = expression.find_first_of("<>=");
    if (colon != std::string_view::npos) {
        name = Lower(Trim(expression.substr(0, colon)));
        text = std::string(Trim(expression.substr(colon + 1)));
        hasValue = true;
    } else if (comparison != std::string_view::npos) {
        // "width >= 600px" gives the name "width", the op ">=" and the text "600px".
        name = Lower(Trim(expression.substr(0, comparison)));
        size_t after = comparison + 1;
        if (after < expression.size() && expression[after] == '=') ++after;
        op = std::string(expression.substr(comparison, after - comparison));
        text = std::string(Trim(expression.substr(after)));
        hasValue = true;
    } else {
        name = Lower(expression);
    }
    // Prefixes: min-, max-, and the vendors' device-pixel-ratio spellings.
    for (const char* vendor : {"-webkit-", "-moz-", "-o-"})
        if (name.rfind(vendor, 0) == 0) name = name.substr(std::strlen(vendor));
    // The vendor's part goes before min- and max- are looked for: "-webkit-min-device-pixel-ratio"
    // has become "min-device-pixel-ratio" by now, and gets the op "min" below. Mozilla's spelling
    // has its prefix in the middle; "min--moz-" is 9 characters long.
    if (name.rfind("min--moz-", 0) == 0) name = "min-" + name.substr(9);
    if (name.rfind("max--moz-", 0) == 0) name = "max-" + name.substr(9);
    if (name.rfind("min-", 0) == 0) op = "min", name = name.substr(4);
    else if (name.rfind("max-", 0) == 0) op = "max", name = name.substr(4);
    const std::string word = Lower(text);
    double value = 0;
    // Without a value, a feature holds when its actual value isn't zero, so "(color)" is true and
    // "(monochrome)" false. An unreadable value fails the test.
    auto ranged = [&](double actual) { return !hasValue ? actual != 0 : Value(text, &value) && Compare(actual, op, value); };
    if (name == "width" || name == "device-width") return ranged(width);
    if (name == "height" || name == "device-height") return ranged(height);
    if (name == "color") return ranged(8);
    if (name == "color-index" || name == "monochrome" || name == "grid") return ranged(0);
    if (name == "resolution" || name == "device-pixel-ratio") return ranged(1);
    // The cast keeps the fraction: 1024 by 768 gives 1.333, not 1, and equals what Value makes of
    // "4/3".
    if (name == "aspect-ratio" || name == "device-aspect-ratio") return ranged(double(width) / height);
    if (name == "orientation") return !hasValue || word == (width >= height ? "landscape" : "portrait");
    if (name == "prefers-color-scheme") return !hasValue || word == "light";
    // These answer for a device without a pointer: "(hover: none)" holds, while "(hover)" and
    // "(hover: hover)" don't.
    if (name == "hover" || name == "any-hover" || name == "pointer" || name == "any-pointer")
        return hasValue && word == "none";
    if (name == "prefers-reduced-motion" || name == "prefers-reduced-transparency" || name == "prefers-contrast" ||
        name == "prefers-reduced-data")
        return hasValue && word == "no-preference";
    if (name == "forced-colors" || name == "inverted-colors" || name == "scripting") return hasValue && word == "none";
    if (name == "display-mode") return !hasValue || word == "browser";
    if (name == "update") return !hasValue || word == "fast";
    return false;  // a feature nobody here knows: the query does not match
}

bool Query(std::string_view query, int width, int height) {
    // Lowered once here, so that words, feature names and units can be compared directly further
    // down.
    std::string text = Lower(Trim(query));
    bool negated = false;
    if (text.rfind("only ", 0) == 0) text = std::string(Trim(std::string_view(text).substr(5)));
    if (text.rfind("not ", 0) == 0) negated = true, text = std::string(Trim(std::string_view(text).substr(4)));
    // All terms have to hold. At a width of 800, "screen and (min-width: 600px)" passes "screen",
    // skips "and" and finds 800 >= 600, so it matches; with "not" in front the last line turns
    // that round.
    bool matches = true;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        if (at >= text.size()) break;
        if (text[at] == '(') {
            int depth = 0;
            size_t end = at;
            for (; end < text.size(); ++end) {
                if (text[end] == '(') ++depth;
                else if (text[end] == ')' && --depth == 0) break;
            }
            // depth has found the bracket that closes this one. If none does, end is the text's
            // size: the rest is taken as the feature, and at moves past the end, which stops the
            // loop.
            matches = matches && Feature(std::string_view(text).substr(at + 1, end - at - 1), width, height);
            at = end + 1;
            continue;
        }
        size_t end = at;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '(') ++end;
        const std::string word = text.substr(at, end - at);
        if (word != "and") matches = matches && (word == "all" || word == "screen");
        at = end;
    }
    return matches != negated;
}

// Each @media prelude of the sheet: where it starts (after "@media") and its length.
template <typename Visit>
void Preludes(std::string_view sheet, Visit visit) {
    for (size_t at = sheet.find('@'); at != std::string_view::npos; at = sheet.find('@', at + 1)) {
        if (sheet.size() - at < 7 || strncasecmp(sheet.data() + at + 1, "media", 5) != 0) continue;
        const size_t start = at + 6;
        // A prelude ends at its block or, in a rule without one, at the semicolon. If neither
        // comes, the sheet breaks off and nothing more is visited.
        const size_t open = sheet.find_first_of("{;", start);
        if (open == std::string_view::npos) return;
        visit(start, open - start);
        // The search goes on inside the block, so nested @media rules are visited too. Starts come
        // in rising order, which Settle's copying relies on.
        at = open;
    }
}

// True when a feature's name isn't in kKnown: "(min-width: 600px)" is known, "(hover: none)"
// isn't. The name runs from the bracket to the first of ":)<>=".
bool Foreign(std::string_view prelude) {
    for (size_t open = prelude.find('('); open != std::string_view::npos; open = prelude.find('(', open + 1)) {
        size_t end = open + 1;
        while (end < prelude.size() && std::string_view(":)<>=").find(prelude[end]) == std::string_view::npos) ++end;
        const std::string name = Lower(Trim(prelude.substr(open + 1, end - open - 1)));
        if (!name.empty() && !Known(name)) return true;
    }
    return false;
}

}  // namespace

bool Matches(std::string_view queries, int width, int height) {
    queries = Trim(queries);
    if (queries.empty()) return true;
    size_t start = 0;
    int depth = 0;
    // i runs one past the last character, so that the final query, which no comma ends, is tested
    // as well. A comma inside brackets doesn't split.
    for (size_t i = 0; i <= queries.size(); ++i) {
        if (i < queries.size() && queries[i] == '(') ++depth;
        else if (i < queries.size() && queries[i] == ')') --depth;
        if (i == queries.size() || (queries[i] == ',' && depth <= 0)) {
            if (Query(queries.substr(start, i - start), width, height)) return true;
            start = i + 1;
        }
    }
    return false;
}

// Tells whether Settle would change the sheet, as both judge a prelude by Foreign.
bool HasForeignQuery(std::string_view sheet) {
    EngineBudget::CheckBytes(sheet.size());
    bool foreign = false;
    Preludes(sheet, [&](size_t start, size_t length) { foreign = foreign || Foreign(sheet.substr(start, length)); });
    return foreign;
}

// A foreign prelude is replaced whole, its known features included: at a width of 800, "@media
// (hover: none) and (min-width: 600px) {" becomes "@media all {". That answer holds for this width
// and height, so another size has to start from the unsettled sheet. Other preludes stay as they
// are.
std::string Settle(std::string_view sheet, int width, int height) {
    EngineBudget::CheckBytes(sheet.size());
    std::string out;
    size_t at = 0;
    Preludes(sheet, [&](size_t start, size_t length) {
        const std::string_view prelude = sheet.substr(start, length);
        if (!Foreign(prelude)) return;
        // The spaces keep the answer apart from "@media" where the prelude follows it directly, as
        // in "@media(hover)".
        out.append(sheet.substr(at, start - at)).append(Matches(prelude, width, height) ? " all " : " not all ");
        at = start + length;
    });
    return out.append(sheet.substr(at));
}

}  // namespace EngineMedia
