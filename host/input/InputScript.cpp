// host/input stands in for input: the controller and the remote read one replayable input
// script, and the input method's conversion kit runs Anthy (or a scripted engine for tests).
// The input-script parser and the input source that the controller service and the bridge's
// remote read answer from.
#include "huxhost/input/InputScript.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <string_view>

namespace InputScript {

namespace {

// Ties a name that a script may use to its bit in the button word. ParseButtons compares names
// exactly, so upper case does not match.
struct ButtonName {
    std::string_view name;
    uint32_t bit;
};

constexpr ButtonName kButtonNames[] = {
    {"up", kUp},       {"down", kDown},         {"left", kLeft},   {"right", kRight},
    {"face1", kFace1}, {"face2", kFace2},       {"face3", kFace3}, {"face4", kFace4},
    {"lshoulder", kLeftShoulder}, {"rshoulder", kRightShoulder},  {"home", kHome},
    {"select", kSelect}, {"start", kStart},
};

constexpr int kStickMin = -128;
constexpr int kStickMax = 127;
constexpr size_t kMaxHexDigits = 8;
constexpr size_t kMaxDecimalDigits = 10;  // every accepted value fits, and no sum overflows
constexpr size_t kQuotedTokenBytes = 24;

// A token as a message can show it: printable ASCII only, and not too long.
std::string Quote(std::string_view token) {
    std::string out = "'";
    for (size_t i = 0; i < token.size() && i < kQuotedTokenBytes; ++i) {
        const unsigned char c = static_cast<unsigned char>(token[i]);
        // Works byte by byte, so a character that takes three bytes in UTF-8 shows as three
        // question marks.
        out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    if (token.size() > kQuotedTokenBytes) out += "...";
    return out + "'";
}

// Needs the 0x prefix and one to eight digits, so the result fits 32 bits. Leading zeros count as
// digits, and a ninth digit is refused even if the value is small. The output is written only on
// success.
bool ParseHex(std::string_view token, uint32_t* value) {
    if (token.size() < 3 || token[0] != '0' || (token[1] != 'x' && token[1] != 'X')) return false;
    token.remove_prefix(2);
    if (token.size() > kMaxHexDigits) return false;
    uint32_t v = 0;
    for (char c : token) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        // Each digit moves the earlier ones up four bits: 0x1F gives 1, then 1 * 16 + 15 = 31.
        v = v << 4 | static_cast<uint32_t>(digit);
    }
    *value = v;
    return true;
}

// A decimal number with an optional '-' inside [min, max].
bool ParseDecimal(std::string_view token, int64_t min, int64_t max, int64_t* value) {
    const bool negative = !token.empty() && token[0] == '-';
    if (negative) token.remove_prefix(1);
    // Tested after the sign is removed, so a lone '-' is refused here. A leading '+' fails in the
    // digit loop.
    if (token.empty() || token.size() > kMaxDecimalDigits) return false;
    int64_t v = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (negative) v = -v;
    if (v < min || v > max) return false;
    *value = v;
    return true;
}

bool ParseButtons(std::string_view token, uint32_t* buttons, std::string* why) {
    if (token == "-") {
        *buttons = 0;
        return true;
    }
    // The prefix alone decides that this is a hex word, so a mistyped one is reported as bad hex
    // and not as an unknown button.
    if (token.size() > 1 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
        if (ParseHex(token, buttons)) return true;
        *why = "bad hex button word " + Quote(token);
        return false;
    }
    uint32_t bits = 0;
    while (true) {
        // Takes one name per pass: "up+face1" sets kUp, then kFace1. Without a further '+', find
        // returns npos and substr yields the rest. A trailing '+' leaves an empty name, which is
        // reported as an error.
        const size_t plus = token.find('+');
        const std::string_view name = token.substr(0, plus);
        const ButtonName* found = nullptr;
        for (const ButtonName& entry : kButtonNames)
            if (entry.name == name) found = &entry;
        if (found == nullptr) {
            *why = name.empty() ? std::string("empty button name") : "unknown button " + Quote(name);
            return false;
        }
        // Naming a button twice is harmless, as its bit is simply set again.
        bits |= found->bit;
        if (plus == std::string_view::npos) break;
        token.remove_prefix(plus + 1);
    }
    *buttons = bits;
    return true;
}

// The tokens are views into the line, so the script text must outlive them.
std::vector<std::string_view> Tokens(std::string_view line) {
    std::vector<std::string_view> tokens;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // Blanks at the end of a line leave nothing between start and i, and must not become an
        // empty token.
        if (i > start) tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

// Parses one line with something on it; false with the reason in `why`.
bool ParseSpan(const std::vector<std::string_view>& tokens, Span* span, std::string* why) {
    int64_t frames = 0;
    // tokens[0] exists because Parse skips lines without tokens. The minimum of 1 matters later,
    // when NextFrame counts a span down to zero.
    if (!ParseDecimal(tokens[0], 1, kMaxSpanFrames, &frames)) {
        *why = "frame count " + Quote(tokens[0]) + " is not a number from 1 to " + std::to_string(kMaxSpanFrames);
        return false;
    }
    span->frames = static_cast<uint32_t>(frames);
    if (tokens.size() < 2) {
        *why = "buttons missing (write '-' for none)";
        return false;
    }
    if (!ParseButtons(tokens[1], &span->sample.buttons, why)) return false;
    bool hasStick = false;
    // The optional parts may come in either order, each at most once. Each branch advances i past
    // its own keyword and values: 3 tokens for "stick 10 -20", 2 for "remote 0x1F".
    for (size_t i = 2; i < tokens.size();) {
        if (tokens[i] == "stick") {
            int64_t x = 0, y = 0;
            if (hasStick) {
                *why = "stick given twice";
                return false;
            }
            // The bounds test comes first, so that a line ending right after "stick" is refused
            // before its missing numbers are read.
            if (i + 2 >= tokens.size() || !ParseDecimal(tokens[i + 1], kStickMin, kStickMax, &x) ||
                !ParseDecimal(tokens[i + 2], kStickMin, kStickMax, &y)) {
                *why = "stick takes two numbers from -128 to 127";
                return false;
            }
            span->sample.stickX = static_cast<int32_t>(x);
            span->sample.stickY = static_cast<int32_t>(y);
            hasStick = true;
            i += 3;
        } else if (tokens[i] == "remote") {
            int64_t word = 0;
            uint32_t hex = 0;
            // The sample's own flag doubles as the check for a repeat, so the span must come in
            // fresh.
            if (span->sample.hasRemote) {
                *why = "remote given twice";
                return false;
            }
            // Hex is tried first; a token without the 0x prefix falls through to decimal. The
            // largest decimal word, 4294967295, has ten digits and so just passes the digit limit.
            if (i + 1 < tokens.size() && ParseHex(tokens[i + 1], &hex)) {
                span->sample.remote = hex;
            } else if (i + 1 < tokens.size() && ParseDecimal(tokens[i + 1], 0, UINT32_MAX, &word)) {
                span->sample.remote = static_cast<uint32_t>(word);
            } else {
                *why = "remote takes a 32-bit word (0x... or decimal)";
                return false;
            }
            span->sample.hasRemote = true;
            i += 2;
        } else {
            *why = "unexpected " + Quote(tokens[i]) + " (expected 'stick' or 'remote')";
            return false;
        }
    }
    return true;
}

bool Fail(Script* script, Error* error, int line, const std::string& why) {
    *script = Script{};
    if (error != nullptr) {
        error->line = line;
        error->message = line > 0 ? "line " + std::to_string(line) + ": " + why : why;
    }
    return false;
}

}  // namespace

bool Parse(const char* text, size_t size, Script* script, Error* error) {
    *script = Script{};
    // A null text with size 0 passes and gives an empty script.
    if (text == nullptr && size != 0) return Fail(script, error, 0, "no script text");
    if (size > kMaxTextBytes)
        return Fail(script, error, 0, "script larger than " + std::to_string(kMaxTextBytes) + " bytes");
    const std::string_view all(text, size);
    int lineNumber = 0;
    size_t start = 0;
    while (start < all.size()) {
        // Blank and comment lines are counted too, so the number in a message matches what an
        // editor shows.
        ++lineNumber;
        size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        std::string_view line = all.substr(start, end - start);
        // Steps over the newline. After a last line without one, start lies past the end and the
        // loop stops.
        start = end + 1;
        // The length is tested before the comment is cut off, so an overlong comment fails as
        // well.
        if (line.size() > kMaxLineBytes)
            return Fail(script, error, lineNumber, "longer than " + std::to_string(kMaxLineBytes) + " bytes");
        // Accepts files with CRLF line endings; otherwise the '\r' would stick to the last token.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Without a '#', find returns npos and the whole line stays.
        line = line.substr(0, line.find('#'));
        const std::vector<std::string_view> tokens = Tokens(line);
        if (tokens.empty()) continue;
        if (script->spans.size() >= kMaxSpans)
            return Fail(script, error, lineNumber, "more than " + std::to_string(kMaxSpans) + " spans");
        Span span;
        std::string why;
        if (!ParseSpan(tokens, &span, &why)) return Fail(script, error, lineNumber, why);
        // Tested before adding, so an accepted script does not exceed the limit.
        if (script->totalFrames + span.frames > kMaxTotalFrames)
            return Fail(script, error, lineNumber, "more than " + std::to_string(kMaxTotalFrames) + " frames in all");
        script->totalFrames += span.frames;
        script->spans.push_back(span);
    }
    return true;
}

bool ParseFile(const std::string& path, Script* script, Error* error) {
    *script = Script{};
    // Said with the system's reason (no such file, no access, a folder), as the user can act on it.
    const auto failed = [&](const char* what) {
        // Copied first, because building the message may change errno.
        const int cause = errno;
        Fail(script, error, 0, std::string(what) + " the input script " + path + ": " + std::strerror(cause));
        if (error != nullptr) error->cause = cause;
        return false;
    };
    // Never waiting on a FIFO or a terminal: only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return failed("cannot open");
    struct stat info {};
    const int statted = ::fstat(fd, &info);
    // Saved before close, which may overwrite it.
    const int statCause = errno;
    if (statted != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (statted == 0 && !S_ISDIR(info.st_mode)) {
            Fail(script, error, 0, "cannot read the input script " + path + ": it is not a regular file");
            if (error != nullptr) error->cause = EINVAL;
            return false;
        }
        // `failed` takes its reason from errno, so it is set here by hand: the saved fstat error,
        // or EISDIR for a folder, on which fstat itself succeeded.
        errno = statted != 0 ? statCause : EISDIR;
        return failed("cannot read");
    }
    // One byte more than Parse accepts. A larger file fills the buffer and is refused there for
    // its size, without being read to its end.
    std::string text(kMaxTextBytes + 1, '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t read = ::read(fd, text.data() + got, text.size() - got);
        // A signal interrupted the read before any data came; nothing is lost by trying again.
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) {
            const int cause = errno;
            ::close(fd);
            errno = cause;
            return failed("cannot read");
        }
        if (read == 0) break;
        got += size_t(read);
    }
    ::close(fd);
    text.resize(got);
    return Parse(text.data(), text.size(), script, error);
}

}  // namespace InputScript

namespace InputSource {

namespace {

// The queue of spans still to be played and the sample of the present frame, shared by all the
// functions below under `lock`. Push and Load append spans, NextFrame takes one frame off the
// front and publishes it in `current`, and Current only reads that copy. `queued` is the sum of
// the frames left in the queue, so whoever changes one must change the other under the same lock.
struct Source {
    std::mutex lock;
    std::deque<InputScript::Span> queue;
    uint64_t queued = 0;
    InputScript::Sample current;
    uint64_t frameNumber = 0;
};

Source& TheSource() {
    static Source source;
    return source;
}

}  // namespace

void Push(const InputScript::Sample& sample, uint32_t frames) {
    // A span of zero frames would wrap round at NextFrame's decrement instead of reaching zero,
    // and would stay at the front.
    if (frames == 0) return;
    Source& s = TheSource();
    std::lock_guard guard(s.lock);
    s.queue.push_back(InputScript::Span{frames, sample});
    s.queued += frames;
}

void Load(const InputScript::Script& script) {
    // Appends to what is already queued. Push takes the lock for each span separately, so a
    // NextFrame on another thread can run in between.
    for (const InputScript::Span& span : script.spans) Push(span.sample, span.frames);
}

bool NextFrame() {
    Source& s = TheSource();
    std::lock_guard guard(s.lock);
    // Counts every call, including those that find the queue empty.
    ++s.frameNumber;
    if (s.queue.empty()) {
        // Once the queue has run out, the sample goes back to its default, so the last buttons do
        // not stay held.
        s.current = InputScript::Sample{};
        return false;
    }
    InputScript::Span& front = s.queue.front();
    // Copied before the span may be popped below. A span of 3 frames gives the same sample on
    // three calls, and the third removes it.
    s.current = front.sample;
    --s.queued;
    if (--front.frames == 0) s.queue.pop_front();
    // True says that this frame came from the queue, even if it was the last one there.
    return true;
}

InputScript::Sample Current() {
    Source& s = TheSource();
    std::lock_guard guard(s.lock);
    // Returned as a copy made under the lock, so a later NextFrame does not change what the caller
    // holds.
    return s.current;
}

uint64_t Queued() {
    Source& s = TheSource();
    std::lock_guard guard(s.lock);
    return s.queued;
}

uint64_t FrameNumber() {
    Source& s = TheSource();
    std::lock_guard guard(s.lock);
    return s.frameNumber;
}

// Clears the queue together with its count, and starts the frame number again from 0.
void Reset() {
    Source& s = TheSource();
    std::lock_guard guard(s.lock);
    s.queue.clear();
    s.queued = 0;
    s.current = InputScript::Sample{};
    s.frameNumber = 0;
}

}  // namespace InputSource
