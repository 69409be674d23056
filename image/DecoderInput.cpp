/*
 * Gives decoders one byte source over either a file stream or a block of caller memory. Both open
 * calls close what was open before, so at most one of the two is in use, and Read and Seek take
 * the stream whenever there is one. The memory is neither copied nor freed here, so the block must
 * outlive the reads.
 */
#include "image/DecoderInput.h"

#include <cstring>

#include "hux/Image.h"

bool DecoderInput::OpenFile(const ImageSource& source, int32_t offset) {
    Close();
    m_stream = source.Open("rb");
    if (m_stream == nullptr) {
        Image::SetLastError(ImageError::kOpen);
        return false;
    }
    m_base = offset;
    if (offset != 0 && qorHuxFseek(m_stream, offset, 0) != 0) {
        Close();
        Image::SetLastError(ImageError::kSeek);
        return false;
    }
    return true;
}

void DecoderInput::OpenMemory(const void* data, int32_t size) {
    Close();
    m_memory = {static_cast<const uint8_t*>(data), size < 0 ? 0 : size, 0};
}

void DecoderInput::Close() {
    if (m_stream != nullptr) qorHuxFclose(m_stream);
    m_stream = nullptr;
    m_base = 0;
    m_memory = MemoryInput();
}

int64_t DecoderInput::Read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    if (m_stream != nullptr) {
        return static_cast<int64_t>(qorHuxFread(buffer, 1, static_cast<size_t>(count), m_stream));
    }
    if (m_memory.data == nullptr) return -1;
    // Seek keeps position between 0 and size, so left cannot be negative; asking for 10 bytes at
    // position 95 of 100 gives 5.
    const int64_t left = m_memory.size - m_memory.position;
    const int64_t n = count < left ? count : left;
    std::memcpy(buffer, m_memory.data + m_memory.position, static_cast<size_t>(n));
    m_memory.position += n;
    return n;
}

int32_t DecoderInput::Seek(int64_t offset, int32_t origin) {
    if (m_stream != nullptr) {
        // With a base of 100, offset 20 becomes 120 in the file.
        if (origin == 0) offset += m_base;
        if (offset < INT32_MIN || offset > INT32_MAX) return -1;
        return qorHuxFseek(m_stream, static_cast<int32_t>(offset), origin) == 0 ? 0 : -1;
    }
    int64_t target;
    switch (origin) {
        case 0: target = offset; break;
        case 1: target = m_memory.position + offset; break;
        case 2: target = m_memory.size + offset; break;
        default: return -1;
    }
    if (target < 0 || target > m_memory.size) return -1;
    m_memory.position = target;
    return 0;
}
