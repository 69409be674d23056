// The decoding producers behind the image factories and the three decode paths they use.
#pragma once
#include <cstdint>

#include "hux/Image.h"
#include "image/ImageDecoder.h"
#include "image/ImageSource.h"

class FileProducer : public ImageProducer {
public:
    // Null when the source cannot be recorded (allocation).
    static FileProducer* Create(const char* path, int32_t offset, int32_t size);
    static FileProducer* Create(const CardPath* path, int32_t offset, int32_t size);
    ~FileProducer() override;

    int32_t Open(int32_t kind, PlaneTable* pixels, PlaneTable* palette,
                 TextureFormat* format) override;
    int32_t Produce(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                    uint8_t releaseParent, ImageCancelCallback cancel, void* cookie) override;

    ImageSource m_source;
    int32_t m_offset;
    int32_t m_size;
    ImageDecoder* m_decoder = nullptr;

private:
    FileProducer(const char* path, int32_t offset, int32_t size);
    FileProducer(const CardPath* path, int32_t offset, int32_t size);
};

class MemoryProducer : public ImageProducer {
public:
    MemoryProducer(const void* data, int32_t size) : m_data(data), m_size(size) {}
    ~MemoryProducer() override;

    int32_t Open(int32_t kind, PlaneTable* pixels, PlaneTable* palette,
                 TextureFormat* format) override;
    int32_t Produce(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                    uint8_t releaseParent, ImageCancelCallback cancel, void* cookie) override;

    const void* m_data;
    int32_t m_size;
    ImageDecoder* m_decoder = nullptr;
};

class InPlaceProducer : public MemoryProducer {
public:
    using MemoryProducer::MemoryProducer;
    int32_t Produce(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                    uint8_t releaseParent, ImageCancelCallback cancel, void* cookie) override;

private:
    // The bytes do not change: planes that did not fit them once never will.
    bool m_failed = false;
};

// What a decode path reads: a file source (data null) or memory (source empty).
struct DecodeInput {
    ImageDecoder* decoder;
    const ImageSource& source;
    int32_t offset;
    int32_t size;
    const void* data;
    int32_t dataSize;
    ImageCancelCallback cancel;
    void* cookie;
};

int32_t DecodeWhole(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                    const DecodeInput& input);
int32_t DecodeThenCropAndScale(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                               const DecodeInput& input);
int32_t DecodeScaledThenResize(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                               const DecodeInput& input);
// The row driver (decode path 1).
int32_t RowDecode(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                  const DecodeInput& input);
int32_t RowDecodeLoop(ImageDecoder* decoder, PlaneTable* pixels, PlaneTable* palette,
                      TextureFormat* format, ImageCancelCallback cancel, void* cookie);
