// The Anthy conversion engine. It runs with the anonymous personality, so it reads Anthy's
// system dictionary and writes no file; what the user chose is kept by the kit instead.
#include <anthy/anthy.h>

#include "input/ImeKitEngine.h"

namespace ImeKitInternal {

namespace {

constexpr int kCandidateBytes = 1024;

// One object serves the whole run. Open makes the context, and every conversion begins with
// SetReading, which loads the reading into that context; the calls after it read or resize the
// segments found there, so a result has to be copied out before the next reading is set.
class Anthy final : public Engine {
public:
    bool Open(const ImeKitOpenBlock&) override {
        // Close leaves this flag set, so reopening only makes a new context. After a failed
        // anthy_init it stays false and the next Open tries again.
        if (!m_initialised) {
            if (anthy_init() != 0) return false;
            anthy_set_personality("");
            m_initialised = true;
        }
        if (m_context == nullptr) {
            m_context = anthy_create_context();
            if (m_context == nullptr) return false;
            anthy_context_set_encoding(m_context, ANTHY_UTF8_ENCODING);
        }
        return true;
    }

    void Close() override {
        if (m_context != nullptr) anthy_release_context(m_context);
        // With the pointer null, a second Close does nothing, SetReading refuses and Open creates
        // a fresh context.
        m_context = nullptr;
    }

    std::vector<Segment> Convert(const std::string& reading) override {
        std::vector<Segment> segments;
        if (!SetReading(reading)) return segments;
        anthy_conv_stat stat{};
        if (anthy_get_stat(m_context, &stat) != 0) return segments;
        for (int i = 0; i < stat.nr_segment; ++i) segments.push_back(ReadSegment(i));
        return segments;
    }

    std::vector<std::string> Candidates(const std::string& reading) override {
        if (!SetReading(reading)) return {};
        anthy_conv_stat stat{};
        anthy_segment_stat first{};
        if (anthy_get_stat(m_context, &stat) != 0 || stat.nr_segment < 1 ||
            anthy_get_segment_stat(m_context, 0, &first) != 0)
            return {};
        // Anthy split it: stretch the first segment over the whole reading.
        if (stat.nr_segment > 1) {
            std::string utf8;
            if (!SjisToUtf8(reading, &utf8)) return {};
            int chars = 0;
            for (unsigned char c : utf8) chars += (c & 0xC0) != 0x80;
            // The resize takes a difference in characters, not bytes. A reading of 7 characters
            // whose first segment has 3 is stretched by 7 - 3 = 4.
            anthy_resize_segment(m_context, 0, chars - first.seg_len);
        }
        return ReadSegment(0).candidates;
    }

private:
    bool SetReading(const std::string& reading) {
        std::string utf8;
        // The order matters: without a context Anthy is not called, and a reading that does not
        // convert is not passed on.
        return m_context != nullptr && SjisToUtf8(reading, &utf8) && anthy_set_string(m_context, utf8.c_str()) == 0;
    }

    // A candidate that has no Shift_JIS form is left out.
    Segment ReadSegment(int index) {
        Segment segment;
        char text[kCandidateBytes];
        // This special index asks for the segment's unconverted reading instead of a numbered
        // candidate.
        if (anthy_get_segment(m_context, index, NTH_UNCONVERTED_CANDIDATE, text, sizeof text) > 0)
            Utf8ToSjis(text, &segment.reading);
        anthy_segment_stat stat{};
        if (anthy_get_segment_stat(m_context, index, &stat) != 0) return segment;
        for (int j = 0; j < stat.nr_candidate; ++j) {
            std::string sjis;
            // Empty results and errors, such as a candidate too long for the buffer, are skipped.
            if (anthy_get_segment(m_context, index, j, text, sizeof text) > 0 && Utf8ToSjis(text, &sjis))
                segment.candidates.push_back(sjis);
        }
        return segment;
    }

    bool m_initialised = false;
    anthy_context_t m_context = nullptr;
};

}  // namespace

Engine* AnthyEngine() {
    static Anthy engine;
    return &engine;
}

}  // namespace ImeKitInternal
