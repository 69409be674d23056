// Style sheets whose custom properties refer to each other: chains, loops, fallbacks and
// references that double at each step, built from the input so that most references resolve to
// another declared property; then the rest of the input as a raw sheet and a style attribute.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "EngineCssNesting.h"
#include "EngineCssVars.h"
#include "EngineMedia.h"

namespace {

constexpr size_t kMaxInput = 16 * 1024;
constexpr int kMaxProperties = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput) return 0;
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    const int count = 1 + next() % kMaxProperties;
    auto name = [&](uint8_t byte) { return "--p" + std::to_string(byte % (count + 1)); };  // one past: undeclared
    std::string sheet = ":root {";
    for (int i = 0; i < count; ++i) {
        const uint8_t kind = next(), a = next(), b = next();
        std::string value;
        switch (kind % 6) {
        case 0: value = "#" + std::to_string(a * 1000 + b); break;
        case 1: value = "var(" + name(a) + ")"; break;
        case 2: value = "var(" + name(a) + ", var(" + name(b) + "))"; break;
        case 3: value = "var(" + name(a) + ") var(" + name(b) + ")"; break;
        case 4: value = std::to_string(a) + "ex var(" + name(b) + ", 1px)"; break;
        default: value = "calc(var(" + name(a) + ") + " + std::to_string(b) + "ex)"; break;
        }
        sheet += name(uint8_t(i)) + ": " + value + ";";
    }
    sheet += "}\n";
    for (int i = 0; i < count; ++i) sheet += ".c" + std::to_string(i) + " { margin: var(" + name(next()) + ") }\n";
    const std::string raw(reinterpret_cast<const char*>(data) + at, size - at);
    sheet += raw;

    EngineCssVars::Properties properties;
    EngineCssVars::Collect(sheet, &properties);
    for (const auto& [property, value] : properties) {
        std::string out;
        if (EngineCssVars::ResolveValue("var(" + property + ")", properties, &out) &&
            out.size() > EngineCssVars::kMaxValue + 16)
            std::abort();  // the bound on a resolved value did not hold
    }
    const std::string resolved = EngineCssVars::ResolveSheet(sheet, properties, 0.55);
    if (resolved.size() > sheet.size() * (EngineCssVars::kMaxValue + 16)) std::abort();
    EngineCssVars::ResolveDeclarations(raw, properties, 0.55);
    EngineCssVars::ExToEm(raw, 0.55);

    // Rules nested in rules: selector lists multiplied at each level, groups inside, "&".
    std::string nested;
    int depth = 0;
    for (size_t i = at; i < size && nested.size() < kMaxInput; ++i) {
        switch (data[i] % 5) {
        case 0: nested += ".a, .b, & .c {"; ++depth; break;
        case 1: nested += "@media screen { x {"; depth += 2; break;
        case 2: nested += "color: red; padding: 1em;"; break;
        case 3: if (depth > 0) nested += "}", --depth; break;
        default: nested += char(data[i]); break;
        }
    }
    const std::string flat = EngineCssNesting::Flatten(nested);
    if (flat.size() > 2 * EngineCssNesting::kMaxFlatBytes + 4 * nested.size()) std::abort();  // the growth bound
    EngineCssNesting::Flatten(raw);
    EngineMedia::Settle(raw);
    EngineMedia::Matches(raw);
    return 0;
}
