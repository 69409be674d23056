// What a decoder reads: a file opened through its image source (positioned at the picture's
// offset), or a block of caller memory. Reads never go past the block.
#pragma once
#include <cstdint>

#include "hux/Stream.h"
#include "image/ImageSource.h"

struct MemoryInput {
    const uint8_t* data = nullptr;
    int64_t size = 0;
    int64_t position = 0;
};

class DecoderInput {
public:
    DecoderInput() = default;
    ~DecoderInput() { Close(); }
    DecoderInput(const DecoderInput&) = delete;
    DecoderInput& operator=(const DecoderInput&) = delete;

    // Opens the file with mode "rb" and positions it at offset: false with error 5 or 6.
    bool OpenFile(const ImageSource& source, int32_t offset);
    void OpenMemory(const void* data, int32_t size);
    void Close();

    // Bytes read (0 at the end), or -1 without input.
    int64_t Read(void* buffer, int64_t count);
    bool ReadExactly(void* buffer, int64_t count) { return Read(buffer, count) == count; }
    // Positions relative to the picture's start (origin 0), the current position (1) or the
    // end (2, memory only): 0, or -1.
    int32_t Seek(int64_t offset, int32_t origin);

    bool IsMemory() const { return m_stream == nullptr; }
    FileStream* Stream() const { return m_stream; }
    int32_t Base() const { return m_base; }

private:
    FileStream* m_stream = nullptr;
    int32_t m_base = 0;
    MemoryInput m_memory;
};
