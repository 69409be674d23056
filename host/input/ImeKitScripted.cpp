// The scripted conversion engine for tests: its dictionary is UTF-8 text, one reading a line
// followed by its candidates, separated by tabs. A reading is split greedily into the longest
// readings the dictionary knows; a character it does not know stands alone as its own candidate.
#include <iconv.h>

#include <algorithm>
#include <map>

#include "input/ImeKitEngine.h"

namespace ImeKitInternal {

namespace {

// Dictionaries are small; anything larger is not one of ours.
constexpr size_t kMaxDictionary = 1 << 20;
constexpr int kReadMode = 1;
constexpr int kSeekStart = 0;
constexpr int kSeekEnd = 2;

// Works once: the open that fails because of it also clears it.
bool s_failNextOpen = false;

// One converter each way, opened on first use and kept: opening one costs more than most
// conversions here.
bool Iconv(iconv_t* cd, const char* to, const char* from, const std::string& in, std::string* out) {
    // Null means not opened yet. A failed iconv_open leaves -1 here, which is not null, so later
    // calls return false without trying again.
    if (*cd == nullptr) *cd = iconv_open(to, from);
    if (*cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Puts the converter back in its initial state, as it is shared by successive calls and an
    // earlier one may have stopped midway.
    iconv(*cd, nullptr, nullptr, nullptr, nullptr);
    out->assign(in.size() * 3 + 4, '\0');  // a one-byte kana is three in UTF-8
    char* source = const_cast<char*>(in.data());
    size_t left = in.size();
    char* target = out->data();
    size_t room = out->size();
    if (iconv(*cd, &source, &left, &target, &room) == static_cast<size_t>(-1) || left != 0) return false;
    // Cuts off the unused room. Two one-byte kana get 2 * 3 + 4 = 10 bytes, use 6 and leave 4, so
    // 6 remain.
    out->resize(out->size() - room);
    return true;
}

// The whole dictionary, from memory or through the file callbacks.
bool ReadDictionary(const ImeKitOpenBlock& block, std::string* bytes) {
    if (block.dictionaryPath == ImeKitInMemory()) {
        if (block.dictionary == nullptr || block.dictionarySize > kMaxDictionary) return false;
        bytes->assign(static_cast<const char*>(block.dictionary), block.dictionarySize);
        NoteDictionary(bytes->size(), true);
        return true;
    }
    const ImeKitFileCallbacks* files = block.files;
    if (files == nullptr || block.dictionaryPath == nullptr) return false;
    const intptr_t handle = files->open(block.dictionaryPath, kReadMode);
    if (handle == -1) return false;
    const int32_t size = files->seek(handle, 0, kSeekEnd);
    // The size is the offset that seek returned for the end, so the position must go back to 0
    // before reading. Failures are collected in `read` instead of returning here, because the
    // handle still has to be closed.
    bool read = size >= 0 && static_cast<size_t>(size) <= kMaxDictionary && files->seek(handle, 0, kSeekStart) == 0;
    if (read) {
        bytes->assign(static_cast<size_t>(size), '\0');
        size_t at = 0;
        // The callback may return less than was asked for, so reading goes on until the size is
        // reached. A result of 0 or less ends the loop early, and the comparison below then makes
        // the whole read fail.
        while (at < bytes->size()) {
            const int32_t got = files->read(handle, bytes->data() + at, static_cast<int32_t>(bytes->size() - at));
            if (got <= 0) break;
            at += static_cast<size_t>(got);
        }
        bytes->resize(at);
        read = at == static_cast<size_t>(size);
    }
    files->close(handle);
    if (read) NoteDictionary(bytes->size(), false);
    return read;
}

// Open fills m_words from the dictionary, and Convert walks a reading from left to right, looking
// up each part there. m_longest, in Shift_JIS bytes, bounds how far ahead Convert has to look.
class Scripted final : public Engine {
public:
    bool Open(const ImeKitOpenBlock& block) override {
        if (s_failNextOpen) {
            s_failNextOpen = false;
            return false;
        }
        std::string bytes;
        // The bytes are read before the old words are cleared, so a failed open leaves the
        // previous dictionary in place.
        if (!ReadDictionary(block, &bytes)) return false;
        m_words.clear();
        m_longest = 0;
        size_t at = 0;
        while (at < bytes.size()) {
            size_t end = bytes.find('\n', at);
            // The last line counts even without a newline.
            if (end == std::string::npos) end = bytes.size();
            AddLine(bytes.substr(at, end - at));
            at = end + 1;
        }
        return true;
    }

    // Without words, Convert returns each character as its own segment. The m_longest left over
    // then costs only failed lookups.
    void Close() override { m_words.clear(); }

    std::vector<Segment> Convert(const std::string& reading) override {
        std::vector<Segment> segments;
        size_t at = 0;
        while (at < reading.size()) {
            size_t length = std::min(m_longest, reading.size() - at);
            // Tries the longest piece first and shortens it by one byte. If the dictionary knows
            // readings of 4 and 6 bytes and the text has 10, lengths 6, 5 and 4 are tried in turn
            // until one matches. A length that cuts a two-byte character in half finds nothing,
            // since the keys hold whole characters.
            for (; length > 0; --length) {
                if (m_words.count(reading.substr(at, length)) != 0) break;
            }
            // The minimum keeps a lead byte at the very end from reaching past the text. The
            // length is at least 1, so the loop moves on.
            if (length == 0) length = std::min(SjisCharLength(static_cast<unsigned char>(reading[at])), reading.size() - at);
            const std::string part = reading.substr(at, length);
            segments.push_back({part, Candidates(part)});
            at += length;
        }
        return segments;
    }

    std::vector<std::string> Candidates(const std::string& reading) override {
        std::vector<std::string> list;
        if (auto found = m_words.find(reading); found != m_words.end()) list = found->second;
        // The reading itself goes last unless the dictionary already lists it, so the list has at
        // least one entry even for an unknown reading.
        if (std::find(list.begin(), list.end(), reading) == list.end()) list.push_back(reading);
        return list;
    }

private:
    void AddLine(const std::string& line) {
        std::vector<std::string> fields;
        size_t at = 0;
        while (at <= line.size()) {
            size_t end = line.find('\t', at);
            if (end == std::string::npos) end = line.size();
            std::string sjis;
            // Empty fields, as between two tabs in a row, and fields with no Shift_JIS form are
            // dropped.
            if (end > at && Utf8ToSjis(line.substr(at, end - at), &sjis)) fields.push_back(sjis);
            at = end + 1;
        }
        // A reading needs at least one candidate to be stored; blank lines end here too.
        if (fields.size() < 2) return;
        m_longest = std::max(m_longest, fields[0].size());
        // When a reading appears on several lines, the last one replaces the candidates of those
        // before it.
        m_words[fields[0]].assign(fields.begin() + 1, fields.end());
    }

    std::map<std::string, std::vector<std::string>> m_words;
    size_t m_longest = 0;
};

}  // namespace

bool Utf8ToSjis(const std::string& utf8, std::string* sjis) {
    // Each direction keeps its own converter, because Iconv opens a descriptor once and ignores
    // the encoding names afterwards.
    static iconv_t cd = nullptr;
    return Iconv(&cd, "SHIFT_JIS", "UTF-8", utf8, sjis);
}

bool SjisToUtf8(const std::string& sjis, std::string* utf8) {
    static iconv_t cd = nullptr;
    return Iconv(&cd, "UTF-8", "SHIFT_JIS", sjis, utf8);
}

void FailScriptedOpen(bool fail) { s_failNextOpen = fail; }

Engine* ScriptedEngine() {
    static Scripted engine;
    return &engine;
}

}  // namespace ImeKitInternal
