// The decoder interface every picture format implements, the factory that probes a picture's
// first bytes, and the table through which decoder classes make themselves known.
#pragma once
#include <cstdint>

#include "hux/Image.h"
#include "image/ImageSource.h"

// How a decoder delivers pixels to its producer.
namespace DecodePath {
constexpr int32_t kRows = 1;          // 8888 rows of the clip rectangle through the row driver
constexpr int32_t kWhole = 2;         // the whole picture, then crop and scale operations
constexpr int32_t kScaledWhole = 3;   // the clip rectangle at a size the decoder picks, then resize
}  // namespace DecodePath

struct RowWindow {
    int32_t clipX;
    int32_t clipY;
    int32_t clipWidth;
    int32_t clipHeight;
    int32_t outputWidth;
    int32_t outputHeight;
};

class ImageDecoder {
public:
    explicit ImageDecoder(int32_t path) : m_decodePath(path) {}
    virtual int32_t GetInfoFromFile(const ImageSource& source, int32_t offset, int32_t size,
                                    PlaneTable* pixels, PlaneTable* palette,
                                    TextureFormat* format) = 0;
    virtual int32_t GetInfoFromMemory(const void* data, int32_t size, PlaneTable* pixels,
                                      PlaneTable* palette, TextureFormat* format) = 0;
    virtual int32_t BeginFromFile(const ImageSource& source, int32_t offset, int32_t size);
    virtual int32_t BeginFromMemory(const void* data, int32_t size);
    virtual int32_t StartDecode(PlaneTable* pixels, const TextureFormat& format,
                                int32_t* lineBytes, uint8_t* topDown);
    virtual int32_t SupportsRows();
    virtual int32_t ReadRow(uint8_t* buffer, const RowWindow& window);
    virtual int32_t SkipRow();
    virtual int32_t FinishDecode();
    virtual int32_t Close();
    virtual ~ImageDecoder();
    virtual int32_t ComputeScaledSize(ImageSize natural, ImageRect clip, ImageSize wanted,
                                      ImageSize* out);
    virtual int32_t DecodeFile(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                               const ImageSource& source, int32_t offset, int32_t size,
                               ImageCancelCallback cancel, void* cookie) = 0;
    virtual int32_t DecodeMemory(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                                 const void* data, int32_t size, ImageCancelCallback cancel,
                                 void* cookie) = 0;
    virtual int32_t AttachInPlace(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                                  const void* data, int32_t size, ImageCancelCallback cancel,
                                  void* cookie);

    int32_t m_decodePath;
};

// Makes a decoder of one kind (1-6); null when it cannot be made.
using ImageDecoderMaker = ImageDecoder* (*)();
ImageDecoder* MakeBmpDecoder();
ImageDecoder* MakePngDecoder();
ImageDecoder* MakeJpegDecoder();
ImageDecoder* MakeTiffDecoder();
ImageDecoder* MakeGifDecoder();
ImageDecoder* MakeGimDecoder();
// Installs the maker of a kind and returns the one it replaces; tests swap one in.
ImageDecoderMaker SetImageDecoderMaker(int32_t kind, ImageDecoderMaker maker);

// True when the first bytes pass the probe of the kind (1-6).
bool ProbeImageKind(int32_t kind, const uint8_t* data, int32_t size);
ImageDecoder* CreateImageDecoder(const void* probe, int32_t size, int32_t kind);
ImageDecoder* OpenDecoderFromFile(const ImageSource& source, int32_t offset, int32_t size,
                                  int32_t kind, PlaneTable* pixels, PlaneTable* palette,
                                  TextureFormat* format);
ImageDecoder* OpenDecoderFromMemory(const void* data, int32_t size, int32_t kind,
                                    PlaneTable* pixels, PlaneTable* palette,
                                    TextureFormat* format);
