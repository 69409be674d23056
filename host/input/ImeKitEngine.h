// Inside the conversion kit: what an engine does (split a reading into segments and find
// candidates) and the Shift_JIS helpers the engines share.
#pragma once
#include <string>
#include <vector>

#include "huxhost/input/ImeKit.h"

namespace ImeKitInternal {

// Texts here are Shift_JIS.
struct Segment {
    std::string reading;
    std::vector<std::string> candidates;  // never empty
    int chosen = 0;
};

class Engine {
public:
    virtual ~Engine() = default;
    virtual bool Open(const ImeKitOpenBlock& block) = 0;
    virtual void Close() = 0;
    // The reading split into segments, each with its candidates.
    virtual std::vector<Segment> Convert(const std::string& reading) = 0;
    // The candidates of the reading taken as one segment.
    virtual std::vector<std::string> Candidates(const std::string& reading) = 0;
};

Engine* ScriptedEngine();
Engine* AnthyEngine();
// The scripted engine's next open fails.
void FailScriptedOpen(bool fail);
// Dictionary bytes the last open read and whether they were in memory.
void NoteDictionary(size_t bytes, bool inMemory);

// Bytes of the Shift_JIS character that starts with `lead` (JIS X 0208 lead bytes).
inline size_t SjisCharLength(unsigned char lead) {
    return (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEF) ? 2 : 1;
}
// Between UTF-8 and Shift_JIS through iconv; false when a character does not convert.
bool Utf8ToSjis(const std::string& utf8, std::string* sjis);
bool SjisToUtf8(const std::string& sjis, std::string* utf8);

}  // namespace ImeKitInternal
