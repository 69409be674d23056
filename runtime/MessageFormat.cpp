// The UTF-16 message formatter: numbered arguments and a letter hook.
#include "hux/DebugPrint.h"
#include "hux/FileUtil.h"

namespace {

// Process-wide and null until set; while null, letter sequences produce no text.
MessageLetterHook s_letterHook = nullptr;

int32_t Length(const char16_t* text) {
    int32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// ASCII letters only, so the hook never receives any other code unit.
bool IsLetter(char16_t unit) { return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z'); }

void AppendText(String16& message, const char16_t* text) {
    // A null or empty text adds nothing, which lets callers leave out unused arguments.
    if (text != nullptr && text[0] != 0) message.Append(text, Length(text));
}

}  // namespace

extern "C" {

// Copies plain runs and replaces each '%' pair. With "%2 of %1%%", "9" and "3" the result is "3 of
// 9%". Inserted text is not scanned again, so a '%' inside an argument stays as it is.
HUX_EXPORT String16 qorHuxFormatMessage(const char16_t* pattern, const char16_t* argument1, const char16_t* argument2,
                                        const char16_t* argument3, const char16_t* argument4,
                                        const char16_t* argument5, const char16_t* argument6,
                                        const char16_t* argument7, const char16_t* argument8,
                                        const char16_t* argument9) {
    const char16_t* const arguments[9] = {argument1, argument2, argument3, argument4, argument5,
                                          argument6, argument7, argument8, argument9};
    String16 message;
    // A null pattern gives an empty message.
    if (pattern == nullptr) return message;
    const char16_t* p = pattern;
    for (;;) {
        const char16_t* percent = p;
        while (*percent != 0 && *percent != u'%') ++percent;
        if (percent != p) message.Append(p, static_cast<int32_t>(percent - p));
        if (*percent == 0) return message;

        // Reading one unit past the '%' stays in bounds, since the terminator is there at the
        // latest.
        const char16_t unit = percent[1];
        if (unit == 0) return message;  // a lone '%' at the end is dropped
        if (unit == u'%') {
            message.AppendFill(1, u'%');
        } else if (unit >= u'1' && unit <= u'9') {
            AppendText(message, arguments[unit - u'1']);
        } else if (IsLetter(unit)) {
            if (s_letterHook != nullptr) AppendText(message, s_letterHook(unit));
        } else {
            // The unsupported pair is reported and left out of the message; formatting goes on
            // behind it.
            qorHuxPrintf("unsupported format character - %c\n", static_cast<int>(unit));
        }
        p = percent + 2;
    }
}

HUX_EXPORT void qorHuxSetMessageLetterHook(MessageLetterHook hook) { s_letterHook = hook; }

}  // extern "C"
