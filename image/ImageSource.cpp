// Image sources: plain paths and memory-card paths joined from UTF-16 components.
#include "image/ImageSource.h"

#include <new>

#include "hux/Charset.h"
#include "hux/Heap.h"
#include "hux/Libc.h"

namespace {

// Opens picture files by name, turning a card path given as UTF-16 components into one UTF-8
// string behind the "rk0:" prefix. A source holds either a plain path or its own deep copy of a
// card record, and m_plain decides which of the two Open reads. Card components are checked and
// joined at each Open, not when the source is built. ReadHeader closes the stream it gets from
// Open, while a direct caller of Open has to close its own.
constexpr char kCardPrefix[] = "rk0:";
constexpr int32_t kCardPrefixLength = 4;

int32_t Length16(const char16_t* text) {
    int32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

char16_t* Copy16(const char16_t* text) {
    const int32_t n = Length16(text);
    auto* copy = new (std::nothrow) char16_t[n + 1];
    if (copy != nullptr) {
        for (int32_t i = 0; i <= n; ++i) copy[i] = text[i];
    }
    return copy;
}

// Also frees a record that CopyCardPath built only in part: the walk stops at the first null
// component, and deleting a null name does nothing.
void FreeCardPath(CardPath* path) {
    if (path == nullptr) return;
    if (path->components != nullptr) {
        for (const char16_t* const* c = path->components; *c != nullptr; ++c) delete[] *c;
        delete[] path->components;
    }
    delete[] path->name;
    delete path;
}

CardPath* CopyCardPath(const CardPath* source) {
    if (source == nullptr || source->components == nullptr) return nullptr;
    auto* copy = new (std::nothrow) CardPath{nullptr, source->value0, source->value1, nullptr};
    if (copy == nullptr) return nullptr;
    int32_t count = 0;
    while (source->components[count] != nullptr) ++count;
    auto** components = new (std::nothrow) const char16_t*[count + 1];
    if (components == nullptr) {
        FreeCardPath(copy);
        return nullptr;
    }
    // The whole array is null before the first copy, so that a failure halfway leaves a terminated
    // list FreeCardPath can walk.
    for (int32_t i = 0; i <= count; ++i) components[i] = nullptr;
    copy->components = components;
    for (int32_t i = 0; i < count; ++i) {
        components[i] = Copy16(source->components[i]);
        if (components[i] == nullptr) {
            FreeCardPath(copy);
            return nullptr;
        }
    }
    const char* name = source->name == nullptr ? "" : source->name;
    const size_t nameLength = qorHuxStrlen(name);
    auto* nameCopy = new (std::nothrow) char[nameLength + 1];
    if (nameCopy == nullptr) {
        FreeCardPath(copy);
        return nullptr;
    }
    qorHuxMemcpy(nameCopy, name, nameLength + 1);
    copy->name = nameCopy;
    return copy;
}

// A component names one entry of a folder: never empty, ".", "..", or anything that would
// step into another folder or device.
bool IsPlainComponent(const char16_t* text) {
    if (text[0] == 0) return false;
    if (text[0] == u'.' && (text[1] == 0 || (text[1] == u'.' && text[2] == 0))) return false;
    for (const char16_t* p = text; *p != 0; ++p) {
        if (*p == u'/' || *p == u'\\' || *p == u':') return false;
    }
    return true;
}

}  // namespace

ImageSource::ImageSource(const char* path) { m_path.Assign(path); }

ImageSource::ImageSource(const CardPath* path) : m_plain(0), m_card(CopyCardPath(path)) {}

ImageSource::~ImageSource() { FreeCardPath(m_card); }

FileStream* ImageSource::Open(const char* mode) const {
    if (m_plain) return qorHuxFopen(m_path.CStr(), mode);
    if (m_card == nullptr) return nullptr;
    const char16_t* const* component = m_card->components;
    char buffer[kCardPrefixLength + kCardPathRoom];
    qorHuxMemcpy(buffer, kCardPrefix, kCardPrefixLength);
    int32_t length = kCardPrefixLength;
    // length + room stays equal to the buffer's size: 4 + 1040 at the start, and each byte added
    // to one is taken from the other.
    int32_t room = kCardPathRoom;
    if (*component != nullptr && (*component)[0] == u'/') {
        buffer[length++] = '/';
        --room;
        ++component;
    }
    if (*component == nullptr) return nullptr;
    for (; *component != nullptr; ++component) {
        // Two bytes is the least a component needs: one character and the '/' or terminator after
        // it.
        if (!IsPlainComponent(*component) || room < 2) return nullptr;
        const int32_t converted =
            qorHuxUtf16ToUtf8(buffer + length, static_cast<unsigned>(room - 1), *component);
        // A character count that differs from the component's own means it was not converted in
        // full, so the path is refused rather than opened cut short.
        if (converted != qorHuxUtf16CountChars(*component)) return nullptr;
        const int32_t bytes = static_cast<int32_t>(qorHuxStrlen(buffer + length));
        length += bytes;
        // Components "/", "a" and "b.jpg" give "rk0:/a/b.jpg/", and the '/' after the last one
        // becomes the terminator.
        buffer[length++] = '/';
        room -= bytes + 1;
    }
    buffer[length - 1] = 0;  // the last '/'
    return qorHuxFopen(buffer, mode);
}

int32_t ImageSource::ReadHeader(int32_t offset, void* buffer, int32_t count,
                                int32_t* outCount) const {
    if (buffer == nullptr || outCount == nullptr || count < 0) return 0;
    FileStream* stream = Open("r");
    if (stream == nullptr) return 0;
    if (offset != 0 && qorHuxFseek(stream, offset, 0) != 0) {
        qorHuxFclose(stream);
        return 0;
    }
    *outCount = static_cast<int32_t>(qorHuxFread(buffer, 1, static_cast<size_t>(count), stream));
    // Fewer bytes than count, as at the end of the file, is still a success with the number in
    // *outCount; a stream error returns 0.
    const bool failed = qorHuxFerror(stream) != 0;
    qorHuxFclose(stream);
    return failed ? 0 : 1;
}
