// Where a picture file lives: a plain path, or UTF-16 components on the memory card ("rk0:").
#pragma once
#include <cstdint>

#include "hux/Image.h"
#include "hux/Stream.h"
#include "hux/String.h"

class ImageSource {
public:
    ImageSource() = default;  // an empty plain path: memory-based decodes
    explicit ImageSource(const char* path);
    // Deep copy of the record; Valid() is false when the copy could not be made.
    explicit ImageSource(const CardPath* path);
    ~ImageSource();
    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;

    bool Valid() const { return m_plain || m_card != nullptr; }
    // Null when the file cannot be opened, or the card path is refused or does not fit.
    FileStream* Open(const char* mode) const;
    int32_t ReadHeader(int32_t offset, void* buffer, int32_t count, int32_t* outCount) const;

    // Bytes the card path may take after "rk0:".
    static constexpr int32_t kCardPathRoom = 1040;

    uint8_t m_plain = 1;
    String8 m_path;
    CardPath* m_card = nullptr;
};
