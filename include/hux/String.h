// The framework's 8-bit and UTF-16 strings. Both are {pointer, length} on the second heap;
// every empty string points at the shared empty value of its type, exported once, so strings
// built in a plug-in and in the framework can be assigned and destroyed on either side.
//
// The member functions are compiled into each module from this header; only the two empty
// values are exported. Assignments that cannot get storage leave the string unchanged and
// return false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "hux/Export.h"
#include "hux/Heap.h"

extern "C" {
// Zero-filled, never written and never freed; compared by address.
HUX_EXPORT extern const char qorHuxEmptyString8[4];
HUX_EXPORT extern const char16_t qorHuxEmptyString16[2];
}

namespace hux::detail {

// Strings longer than this are refused: their blocks could not be sized in 32 bits.
constexpr int32_t kMaxStringLength = 0x3FFFFFF0;

// A block of `units` units plus the terminator from the second heap, or null.
template <class Unit>
Unit* AllocateStringBlock(int64_t units) {
    if (units < 0 || units > kMaxStringLength) return nullptr;
    return static_cast<Unit*>(qorHuxHeap2Malloc(static_cast<uint32_t>((units + 1) * sizeof(Unit))));
}

// The shared implementation of String8 and String16.
template <class Unit, const Unit* kEmpty>
class BasicString {
public:
    BasicString() = default;
    BasicString(const BasicString& other) { AssignFrom(other); }
    BasicString(BasicString&& other) noexcept : m_data(other.m_data), m_length(other.m_length) {
        other.m_data = kEmpty;
        other.m_length = 0;
    }
    ~BasicString() { Release(m_data); }

    BasicString& operator=(const BasicString& other) {
        AssignFrom(other);
        return *this;
    }
    BasicString& operator=(BasicString&& other) noexcept {
        if (this != &other) {
            Release(m_data);
            m_data = other.m_data;
            m_length = other.m_length;
            other.m_data = kEmpty;
            other.m_length = 0;
        }
        return *this;
    }

    // Zero-terminated text; null gives the empty string.
    bool Assign(const Unit* text) {
        return AssignN(text, text ? static_cast<int32_t>(CappedLength(text)) : 0);
    }

    // n units from text. A null text or one whose first unit is 0 gives the empty string
    // whatever n is; n = 0 with a non-empty text gives a string of length 0 with its own block.
    bool AssignN(const Unit* text, int32_t n) {
        if (text == nullptr || text[0] == 0) {
            Reset();
            return true;
        }
        if (n < 0) return false;
        Unit* block = AllocateStringBlock<Unit>(n);
        if (block == nullptr) return false;
        std::memcpy(block, text, static_cast<size_t>(n) * sizeof(Unit));
        block[n] = 0;
        Replace(block, n);
        return true;
    }

    // A copy of source; an empty source gives the empty string.
    bool AssignFrom(const BasicString& source) {
        if (source.m_length == 0) {
            Reset();
            return true;
        }
        Unit* block = AllocateStringBlock<Unit>(source.m_length);
        if (block == nullptr) return false;
        std::memcpy(block, source.m_data, (static_cast<size_t>(source.m_length) + 1) * sizeof(Unit));
        Replace(block, source.m_length);
        return true;
    }

    const Unit* Data() const { return m_data; }
    int32_t Length() const { return m_length; }
    bool IsEmptyRepresentation() const { return m_data == kEmpty; }

protected:
    // Builds old text + n units produced by fill(destination) into a new block.
    template <class Fill>
    bool AppendWith(int32_t n, Fill fill) {
        if (n < 0) return false;
        int64_t total = static_cast<int64_t>(m_length) + n;
        Unit* block = AllocateStringBlock<Unit>(total);
        if (block == nullptr) return false;
        std::memcpy(block, m_data, static_cast<size_t>(m_length) * sizeof(Unit));
        fill(block + m_length);
        block[total] = 0;
        Replace(block, static_cast<int32_t>(total));
        return true;
    }

private:
    static size_t CappedLength(const Unit* text) {
        size_t length = std::char_traits<Unit>::length(text);
        return length > static_cast<size_t>(kMaxStringLength) ? static_cast<size_t>(kMaxStringLength) + 1
                                                               : length;
    }
    static void Release(const Unit* data) {
        if (data != kEmpty) qorHuxHeap2Free(const_cast<Unit*>(data));
    }
    // The new block is in place before the old one goes, so a string may be assigned from itself.
    void Replace(Unit* block, int32_t length) {
        const Unit* old = m_data;
        m_data = block;
        m_length = length;
        Release(old);
    }
    void Reset() { Replace(const_cast<Unit*>(kEmpty), 0); }

    const Unit* m_data = kEmpty;
    int32_t m_length = 0;
};

}  // namespace hux::detail

// 8-bit zero-terminated string.
class String8 : public hux::detail::BasicString<char, qorHuxEmptyString8> {
    using Base = hux::detail::BasicString<char, qorHuxEmptyString8>;

public:
    String8() = default;
    explicit String8(const char* text) { Assign(text); }
    // count characters of source from offset; count -1 (any negative count) or a count past the
    // end takes the rest. An offset outside the source gives the empty string.
    String8(const String8& source, int32_t offset, int32_t count) {
        if (offset < 0 || offset > source.Length()) return;
        int32_t rest = source.Length() - offset;
        AssignN(source.Data() + offset, count < 0 || count > rest ? rest : count);
    }

    const char* CStr() const { return Data(); }

    // Position of the first occurrence of needle[0..needleLength) at or after start, or -1.
    int32_t Find(const char* needle, int32_t start, int32_t needleLength) const {
        const int32_t length = Length();
        if (start < 0 || needleLength < 0) return -1;
        if (needleLength == 0) return length >= start ? start : -1;
        if (needle == nullptr || start >= length || length - start < needleLength) return -1;
        const char* text = Data();
        int32_t position = start;
        while (position < length) {
            const char* hit = std::strchr(text + position, needle[0]);
            if (hit == nullptr) return -1;
            int32_t at = static_cast<int32_t>(hit - text);
            if (length - at < needleLength) return -1;
            if (std::strncmp(hit, needle, static_cast<size_t>(needleLength)) == 0) return at;
            position = at + 1;
        }
        return -1;
    }
};

// UTF-16 zero-terminated string, lengths in 16-bit units.
class String16 : public hux::detail::BasicString<char16_t, qorHuxEmptyString16> {
public:
    String16() = default;
    explicit String16(const char16_t* text) { Assign(text); }

    // Always builds a new block, even for n = 0.
    bool Append(const char16_t* units, int32_t n) {
        if (n > 0 && units == nullptr) return false;
        return AppendWith(n, [&](char16_t* to) {
            if (n > 0) std::memcpy(to, units, static_cast<size_t>(n) * sizeof(char16_t));
        });
    }
    bool AppendFill(int32_t n, char16_t unit) {
        return AppendWith(n, [&](char16_t* to) {
            for (int32_t i = 0; i < n; ++i) to[i] = unit;
        });
    }
};
