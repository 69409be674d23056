// Bounds-checked little-endian reading of outside data (files, containers, pictures).
// A reader is a span plus a cursor; every read either succeeds whole or fails and leaves the
// cursor where it was. Offsets and lengths are checked in 64 bits, so nothing wraps.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const void* data, size_t size)
        : m_data(static_cast<const uint8_t*>(data)), m_size(data != nullptr ? size : 0) {}

    size_t Size() const { return m_size; }
    size_t Offset() const { return m_offset; }
    const uint8_t* Data() const { return m_data; }

    // True when [offset, offset + length) lies inside the span.
    bool Contains(uint64_t offset, uint64_t length) const {
        return offset <= m_size && length <= m_size - offset;
    }

    bool Skip(uint64_t length) {
        if (!Contains(m_offset, length)) return false;
        m_offset += static_cast<size_t>(length);
        return true;
    }

    // Reads at the cursor and advances it.
    bool U8(uint8_t* out) { return Read(out, 1); }
    bool U16(uint16_t* out) { return ReadLe(out); }
    bool U32(uint32_t* out) { return ReadLe(out); }
    // The address of the next length bytes, then skips them; null when they are not all there.
    const uint8_t* Take(size_t length) {
        if (!Contains(m_offset, length)) return nullptr;
        const uint8_t* p = m_data + m_offset;
        m_offset += length;
        return p;
    }

    // Reads at an absolute offset without moving the cursor.
    bool U16At(uint64_t offset, uint16_t* out) const { return ReadLeAt(offset, out); }
    bool U32At(uint64_t offset, uint32_t* out) const { return ReadLeAt(offset, out); }
    bool S16At(uint64_t offset, int16_t* out) const {
        uint16_t v;
        if (!ReadLeAt(offset, &v)) return false;
        *out = static_cast<int16_t>(v);
        return true;
    }
    bool U8At(uint64_t offset, uint8_t* out) const {
        if (!Contains(offset, 1)) return false;
        *out = m_data[offset];
        return true;
    }
    // A reader over [offset, offset + length) of this one; empty when out of range.
    ByteReader Sub(uint64_t offset, uint64_t length) const {
        if (!Contains(offset, length)) return ByteReader();
        return ByteReader(m_data + offset, static_cast<size_t>(length));
    }

private:
    bool Read(void* out, size_t length) {
        if (!Contains(m_offset, length)) return false;
        if (length != 0) std::memcpy(out, m_data + m_offset, length);
        m_offset += length;
        return true;
    }
    template <typename T>
    bool ReadLe(T* out) {
        if (!ReadLeAt(m_offset, out)) return false;
        m_offset += sizeof(T);
        return true;
    }
    template <typename T>
    bool ReadLeAt(uint64_t offset, T* out) const {
        if (!Contains(offset, sizeof(T))) return false;
        T v = 0;
        for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(m_data[offset + i]) << (8 * i));
        *out = v;
        return true;
    }

    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_offset = 0;
};
