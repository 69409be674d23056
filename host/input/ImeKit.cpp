// The conversion kit's core: the composition, its segments and candidates, what was learned,
// and the control block the session reads them from. The engines only convert.
#include "huxhost/input/ImeKit.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>

#include "input/ImeKitEngine.h"

namespace {

using ImeKitInternal::Segment;
using ImeKitInternal::SjisCharLength;
namespace Code = ImeKitCode;

constexpr size_t kMaxText = kImeKitTextSize - 1;
constexpr size_t kMaxCalls = 4096;
// Learned words live in the last learning area as records {reading length, candidate length,
// reading, candidate}, the most recent first; a zero reading length ends them.
constexpr int kLearningArea = 3;
// Two length bytes: a 4-byte reading with a 2-byte candidate takes 8 bytes.
constexpr size_t kLearningRecordHeader = 2;
// Each length is stored in a single byte.
constexpr size_t kMaxLearnedField = 255;

struct Learned {
    std::string reading;
    std::string candidate;
};

// While choosing is set, segments is not empty, focus is a valid index and each segment has at
// least one candidate with chosen inside the list; Composition, Report and StepCandidate index
// without checking. The reading is kept during choosing, so a backspace can drop the conversion
// and return to it.
struct Kit {
    ImeKitControl::Engine engineKind = ImeKitControl::Engine::kAnthy;
    ImeKitInternal::Engine* engine = nullptr;  // the open engine
    ImeKitControlBlock* block = nullptr;        // the block of the last call, until close
    ImeKitArea learningArea{};
    std::vector<Learned> learned;
    std::string reading;
    std::vector<Segment> segments;
    size_t focus = 0;
    bool choosing = false;
    std::string committed;
    std::deque<ImeKitControl::Call> calls;
    ImeKitControl::OpenInfo openInfo{};
};

// The one kit shared by every function here. Nothing locks it, so calls must not overlap on
// different threads.
Kit& TheKit() {
    static Kit kit;
    return kit;
}

void Record(int16_t function, int16_t subFunction, int16_t value) {
    Kit& kit = TheKit();
    // At 4096 calls the oldest gives way, so an untaken record stops growing.
    if (kit.calls.size() == kMaxCalls) kit.calls.pop_front();
    kit.calls.push_back({function, subFunction, value});
}

// The longest start of text that fits in `limit` bytes without cutting a character.
size_t FitChars(const std::string& text, size_t limit) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t next = at + SjisCharLength(static_cast<unsigned char>(text[at]));
        // The second test leaves out a lead byte whose trail byte is missing. With three 2-byte
        // characters and a limit of 5, the result is 4.
        if (next > limit || next > text.size()) break;
        at = next;
    }
    return at;
}

size_t CountChars(const std::string& text) {
    size_t count = 0;
    // A lead byte at the very end still counts as one character, though the step goes past the
    // end; CharsToBytes clamps for the same case.
    for (size_t at = 0; at < text.size(); at += SjisCharLength(static_cast<unsigned char>(text[at]))) ++count;
    return count;
}

// Bytes of the first `chars` characters.
size_t CharsToBytes(const std::string& text, size_t chars) {
    size_t at = 0;
    for (; chars > 0 && at < text.size(); --chars) at += SjisCharLength(static_cast<unsigned char>(text[at]));
    return std::min(at, text.size());
}

void ReadLearning() {
    Kit& kit = TheKit();
    kit.learned.clear();
    const ImeKitArea& area = kit.learningArea;
    if (area.address == nullptr) return;
    size_t at = 0;
    while (at + kLearningRecordHeader <= area.size) {
        const size_t readingLength = area.address[at];
        const size_t candidateLength = area.address[at + 1];
        // A candidate length of zero ends the list as well, so no entry has an empty field.
        if (readingLength == 0 || candidateLength == 0) break;
        const size_t end = at + kLearningRecordHeader + readingLength + candidateLength;
        // A record that would run past the area ends the reading; the entries before it are kept.
        if (end > area.size) break;
        const char* text = reinterpret_cast<const char*>(area.address + at + kLearningRecordHeader);
        kit.learned.push_back({std::string(text, readingLength), std::string(text + readingLength, candidateLength)});
        at = end;
    }
}

void WriteLearning() {
    Kit& kit = TheKit();
    const ImeKitArea& area = kit.learningArea;
    if (area.address == nullptr) return;
    size_t at = 0;
    for (const Learned& entry : kit.learned) {
        const size_t size = kLearningRecordHeader + entry.reading.size() + entry.candidate.size();
        // The list runs from most recent to oldest, so stopping here drops the oldest from the
        // area. They stay in kit.learned until the kit closes.
        if (at + size > area.size) break;  // the oldest words give way
        area.address[at] = static_cast<uint8_t>(entry.reading.size());
        area.address[at + 1] = static_cast<uint8_t>(entry.candidate.size());
        std::memcpy(area.address + at + kLearningRecordHeader, entry.reading.data(), entry.reading.size());
        std::memcpy(area.address + at + kLearningRecordHeader + entry.reading.size(), entry.candidate.data(),
                    entry.candidate.size());
        at += size;
    }
    // The zeros give the zero reading length that ends the list and wipe what remains of longer
    // earlier records. If less than a header is left, ReadLearning stops at the area's end
    // instead.
    std::memset(area.address + at, 0, area.size - at);
}

void Learn(const std::string& reading, const std::string& candidate) {
    // Longer fields would not fit their length byte in WriteLearning, so such words are not
    // learned at all.
    if (reading.empty() || candidate.empty() || reading.size() > kMaxLearnedField ||
        candidate.size() > kMaxLearnedField)
        return;
    auto& learned = TheKit().learned;
    // One candidate is kept for each reading learned: the new one replaces the old and moves to
    // the front, which makes it the last to be dropped when the area is full.
    std::erase_if(learned, [&](const Learned& entry) { return entry.reading == reading; });
    learned.insert(learned.begin(), {reading, candidate});
}

// Puts the learned candidate of the segment's reading first.
void RankLearned(Segment& segment) {
    for (const Learned& entry : TheKit().learned) {
        if (entry.reading != segment.reading) continue;
        auto& list = segment.candidates;
        // Removed before it is put in front, so it does not appear twice; a learned word the
        // engine did not offer is added.
        std::erase(list, entry.candidate);
        list.insert(list.begin(), entry.candidate);
        break;
    }
    segment.chosen = 0;
}

void RankLearned(std::vector<Segment>& segments) {
    for (Segment& segment : segments) {
        // Every segment needs a candidate, since StepCandidate divides by the count and
        // Composition indexes the list. The reading itself serves when the engine has none.
        if (segment.candidates.empty()) segment.candidates.push_back(segment.reading);
        RankLearned(segment);
    }
}

std::string Composition() {
    Kit& kit = TheKit();
    // Before conversion the text is the raw reading; afterwards it is the chosen candidates joined
    // in segment order.
    if (!kit.choosing) return kit.reading;
    std::string text;
    for (const Segment& segment : kit.segments) text += segment.candidates[static_cast<size_t>(segment.chosen)];
    return text;
}

void ClearComposition() {
    Kit& kit = TheKit();
    kit.reading.clear();
    kit.segments.clear();
    kit.focus = 0;
    kit.choosing = false;
}

// Learns the chosen candidates, or nothing if the reading was never converted, then keeps the text
// in kit.committed. That text is reported again by later calls until another commit, a selected
// prediction, a clear, an open or a close changes it.
void Commit() {
    Kit& kit = TheKit();
    if (kit.choosing)
        for (const Segment& segment : kit.segments)
            Learn(segment.reading, segment.candidates[static_cast<size_t>(segment.chosen)]);
    // Must come before ClearComposition, which empties the segments and the reading this text is
    // built from.
    kit.committed = Composition();
    ClearComposition();
    WriteLearning();
}

// Turns the reading into ranked segments with the focus on the first. The reading itself is not
// changed.
bool Convert() {
    Kit& kit = TheKit();
    if (kit.reading.empty() || kit.engine == nullptr) return false;
    std::vector<Segment> segments = kit.engine->Convert(kit.reading);
    std::string joined;
    for (const Segment& segment : segments) joined += segment.reading;
    // Segments that do not add up to the reading (a reading the engine could not give back in
    // Shift_JIS) would break resizing: the reading then stands as one segment.
    if (joined != kit.reading) segments = {Segment{kit.reading, kit.engine->Candidates(kit.reading)}};
    RankLearned(segments);
    kit.segments = std::move(segments);
    kit.focus = 0;
    kit.choosing = true;
    return true;
}

// Moves the boundary after the focused segment by one character.
bool Resize(int delta) {
    Kit& kit = TheKit();
    std::string rest;
    // The text from the focused segment to the end is divided anew; segments before the focus keep
    // their choices.
    for (size_t i = kit.focus; i < kit.segments.size(); ++i) rest += kit.segments[i].reading;
    const size_t chars = CountChars(kit.segments[kit.focus].reading);
    const size_t wanted = delta < 0 ? chars - 1 : chars + 1;
    // A one-character segment cannot shrink, and a segment that already reaches the end cannot
    // grow.
    if (wanted == 0 || wanted > CountChars(rest)) return false;
    // With a focused segment of 2 characters and 3 more behind it, growing wants 3 of 5; if all
    // are 2-byte characters, the split is at byte 6 and the last 2 characters are converted again.
    const size_t split = CharsToBytes(rest, wanted);
    Segment focused{rest.substr(0, split), kit.engine->Candidates(rest.substr(0, split))};
    std::vector<Segment> tail;
    // When the focused segment takes everything, the tail stays empty and the later segments
    // disappear.
    if (split < rest.size()) tail = kit.engine->Convert(rest.substr(split));
    kit.segments.resize(kit.focus);
    kit.segments.push_back(std::move(focused));
    for (Segment& segment : tail) kit.segments.push_back(std::move(segment));
    for (size_t i = kit.focus; i < kit.segments.size(); ++i) {
        if (kit.segments[i].candidates.empty()) kit.segments[i].candidates.push_back(kit.segments[i].reading);
        RankLearned(kit.segments[i]);
    }
    return true;
}

bool AddChar(uint16_t code) {
    Kit& kit = TheKit();
    if (code == 0) return false;
    // Typing during choosing accepts the conversion shown and begins a new reading.
    if (kit.choosing) Commit();
    char bytes[2];
    size_t size = 0;
    // A code above 0xFF holds the lead byte in its high half: 0x82A0 is stored as 0x82, 0xA0.
    if (code > 0xFF) {
        bytes[size++] = static_cast<char>(code >> 8);
        if (SjisCharLength(static_cast<unsigned char>(bytes[0])) != 2) return false;
    } else if (SjisCharLength(static_cast<unsigned char>(code)) != 1) {
        return false;  // a lead byte alone
    }
    bytes[size++] = static_cast<char>(code & 0xFF);
    // Keeps the reading short enough for a text buffer with its terminator; the character is
    // refused whole.
    if (kit.reading.size() + size > kMaxText) return false;
    kit.reading.append(bytes, size);
    return true;
}

bool StepCandidate(int step) {
    Kit& kit = TheKit();
    // The first forward step converts the reading; a backward step has nothing to go back to.
    if (!kit.choosing) return step > 0 && Convert();
    Segment& segment = kit.segments[kit.focus];
    const int count = static_cast<int>(segment.candidates.size());
    // Adding count keeps the remainder from going negative: from candidate 0 of 3, a step of -1
    // gives (0 - 1 + 3) % 3 = 2.
    segment.chosen = (segment.chosen + step + count) % count;
    return true;
}

// Copies text into a buffer of kImeKitTextSize bytes, cut at a character; its length.
int16_t PutText(char* buffer, const std::string& text) {
    const size_t length = FitChars(text, kMaxText);
    // Without a buffer the length is still answered.
    if (buffer != nullptr) {
        std::memcpy(buffer, text.data(), length);
        buffer[length] = '\0';
    }
    return static_cast<int16_t>(length);
}

// Writes the kit's whole visible state into the block: the composition, the last committed text,
// the state and, while choosing, the focused segment's place and candidates. Offsets and lengths
// are in bytes.
void Report(ImeKitControlBlock* block) {
    Kit& kit = TheKit();
    const std::string composition = Composition();
    block->length3 = PutText(block->buffer3, composition);
    block->length1 = PutText(block->buffer1, kit.committed);
    block->state = kit.choosing ? Code::kStateChoosing : kit.reading.empty() ? Code::kStateEmpty : Code::kStateReading;
    block->segmentOffset = 0;
    block->segmentLength = 0;
    // While choosing, first is the chosen candidate's index and second the number of candidates;
    // otherwise both are 0.
    block->first = 0;
    block->second = 0;
    if (!kit.choosing) return;
    size_t offset = 0;
    for (size_t i = 0; i < kit.focus; ++i)
        offset += kit.segments[i].candidates[static_cast<size_t>(kit.segments[i].chosen)].size();
    const Segment& segment = kit.segments[kit.focus];
    const size_t shown = static_cast<size_t>(block->length3);
    // PutText may have cut the composition, so the segment is clamped to what was copied: offset 6
    // and a 4-byte candidate in 8 shown bytes give offset 6, length 2.
    const size_t start = std::min(offset, shown);
    block->segmentOffset = static_cast<int16_t>(start);
    block->segmentLength = static_cast<int16_t>(
        std::min(segment.candidates[static_cast<size_t>(segment.chosen)].size(), shown - start));
    block->first = static_cast<int16_t>(segment.chosen);
    block->second = static_cast<int16_t>(std::min<size_t>(segment.candidates.size(), INT16_MAX));
}

// Shows a candidate of the focused segment without choosing it.
bool CopyCandidate(ImeKitControlBlock* block, int index) {
    Kit& kit = TheKit();
    if (!kit.choosing || block->candidate == nullptr) return false;
    const Segment& segment = kit.segments[kit.focus];
    if (index < 0 || static_cast<size_t>(index) >= segment.candidates.size()) return false;
    block->candidateLength = PutText(block->candidate, segment.candidates[static_cast<size_t>(index)]);
    return true;
}

// Carries out one edit; false becomes a result of -1 in ImeKitCall.
bool Edit(ImeKitControlBlock* block) {
    Kit& kit = TheKit();
    switch (block->subFunction) {
        case Code::kAddChar: return AddChar(static_cast<uint16_t>(block->value));
        // Converts a plain reading, and moves to the next candidate once choosing.
        case Code::kConvert: return StepCandidate(1);
        case Code::kPrevious: return kit.choosing && StepCandidate(-1);
        case Code::kFocusLeft:
            if (!kit.choosing || kit.focus == 0) return false;
            --kit.focus;
            return true;
        case Code::kFocusRight:
            if (!kit.choosing || kit.focus + 1 >= kit.segments.size()) return false;
            ++kit.focus;
            return true;
        // Resize indexes the focused segment, which exists only while choosing.
        case Code::kShrink: return kit.choosing && Resize(-1);
        case Code::kGrow: return kit.choosing && Resize(1);
        case Code::kBackspace:
            // The first backspace after a conversion only undoes it; the reading comes back whole.
            if (kit.choosing) {
                kit.segments.clear();
                kit.focus = 0;
                kit.choosing = false;
                return true;
            }
            if (kit.reading.empty()) return false;
            {
                size_t last = 0;
                // Walks from the start because a Shift_JIS trail byte can look like a single-byte
                // character or a lead byte, so the last character cannot be found from the end.
                for (size_t at = 0; at < kit.reading.size(); at += SjisCharLength(static_cast<unsigned char>(kit.reading[at])))
                    last = at;
                kit.reading.resize(last);
            }
            return true;
        case Code::kCommit:
            // The reading is also non-empty while choosing, so this test serves both states.
            if (kit.reading.empty()) return false;
            Commit();
            return true;
        case Code::kCancel:
            // Succeeds even with nothing to cancel, and leaves the committed text as it was.
            ClearComposition();
            return true;
        case Code::kCandidate: return CopyCandidate(block, block->value);
        default: return false;
    }
}

}  // namespace

extern "C" {

HOST_API int ImeKitOpen(const ImeKitOpenBlock* block) {
    Kit& kit = TheKit();
    // The functions outside ImeKitCall record themselves under negative numbers, -1 to -4.
    Record(-3, 0, 0);
    if (block == nullptr) return -1;
    // Closing first saves the learned words to the old area before the new one takes its place.
    if (kit.engine != nullptr) ImeKitClose();
    // Cleared before the engine opens, so that what NoteDictionary stores during the opening is
    // not wiped.
    kit.openInfo = {};
    kit.openInfo.predictionOn = block->predictionFiles != nullptr;
    kit.openInfo.predictionInMemory = block->predictionPath == ImeKitInMemory() && block->predictionSize != 0;
    ImeKitInternal::Engine* engine = kit.engineKind == ImeKitControl::Engine::kScripted
                                         ? ImeKitInternal::ScriptedEngine()
                                         : ImeKitInternal::AnthyEngine();
    // After a failed open kit.engine stays null, and ImeKitCall answers -1 until an open succeeds.
    if (!engine->Open(*block)) return -1;
    kit.engine = engine;
    // The area's memory is not copied: commits and the close write to it, so it must stay valid
    // until ImeKitClose.
    kit.learningArea = block->learning[kLearningArea];
    ReadLearning();
    ClearComposition();
    kit.committed.clear();
    return 0;
}

HOST_API void ImeKitCall(ImeKitControlBlock* block) {
    if (block == nullptr) return;
    Record(block->function, block->subFunction, block->value);
    Kit& kit = TheKit();
    // Kept because ImeKitPredictionSelect gets no block and reports into this one; it must
    // therefore stay valid until the close.
    kit.block = block;
    bool done = true;
    if (kit.engine == nullptr) {
        done = false;
    } else if (block->function == Code::kEdit) {
        done = Edit(block);
    } else if (block->function == Code::kClear) {
        ClearComposition();
        kit.committed.clear();
    }
    block->result = done ? 0 : -1;
    // Done after failures too, so the block shows the current state.
    Report(block);
}

HOST_API void ImeKitClose() {
    Kit& kit = TheKit();
    Record(-4, 0, 0);
    if (kit.engine == nullptr) return;
    // Must run while the learning area and the learned words are still held.
    WriteLearning();
    kit.engine->Close();
    kit.engine = nullptr;
    kit.block = nullptr;
    kit.learningArea = {};
    kit.learned.clear();
    ClearComposition();
    kit.committed.clear();
}

HOST_API int ImeKitPredictionList(const char* reading, int maximum, void* records) {
    Kit& kit = TheKit();
    Record(-1, 0, static_cast<int16_t>(maximum));
    if (records == nullptr || maximum <= 0 || kit.engine == nullptr) return 0;
    // A null reading asks for predictions on the text being composed.
    const std::string prefix = reading != nullptr ? std::string(reading, strnlen(reading, kMaxText)) : kit.reading;
    if (prefix.empty()) return 0;
    int filled = 0;
    auto* out = static_cast<uint8_t*>(records);
    for (const Learned& entry : kit.learned) {
        if (filled == maximum) break;
        // Matches learned readings that begin with the prefix, the most recently learned first.
        if (entry.reading.compare(0, prefix.size(), prefix) != 0) continue;
        uint8_t* record = out + static_cast<size_t>(filled) * kImeKitRecordSize;
        std::memset(record, 0, kImeKitRecordSize);
        // One byte is held back so that the zeroed record keeps its terminator.
        const size_t length = FitChars(entry.candidate, kImeKitRecordSize - kImeKitRecordTextOffset - 1);
        std::memcpy(record + kImeKitRecordTextOffset, entry.candidate.data(), length);
        ++filled;
    }
    return filled;
}

HOST_API void ImeKitPredictionSelect(const void* record) {
    Kit& kit = TheKit();
    Record(-2, 0, 0);
    if (record == nullptr || kit.engine == nullptr) return;
    const char* text = static_cast<const char*>(record) + kImeKitRecordTextOffset;
    // The length is bounded by the record's end, so a text without a terminator is read no
    // further.
    kit.committed.assign(text, strnlen(text, kImeKitRecordSize - kImeKitRecordTextOffset));
    // The selected word replaces the reading being typed; it is not learned here.
    ClearComposition();
    if (kit.block != nullptr) Report(kit.block);
}

}  // extern "C"

namespace ImeKitInternal {
// Lets an engine add the dictionary's size and place to what LastOpen answers.
void NoteDictionary(size_t bytes, bool inMemory) {
    TheKit().openInfo.dictionaryBytes = bytes;
    TheKit().openInfo.dictionaryInMemory = inMemory;
}
}  // namespace ImeKitInternal

namespace ImeKitControl {

// Takes effect at the next ImeKitOpen; an engine already open stays in use.
HOST_API void UseEngine(Engine engine) { TheKit().engineKind = engine; }
HOST_API void FailNextOpen(bool fail) { ImeKitInternal::FailScriptedOpen(fail); }

HOST_API std::vector<Call> TakeCalls() {
    Kit& kit = TheKit();
    std::vector<Call> calls(kit.calls.begin(), kit.calls.end());
    kit.calls.clear();
    return calls;
}

HOST_API OpenInfo LastOpen() { return TheKit().openInfo; }

}  // namespace ImeKitControl
