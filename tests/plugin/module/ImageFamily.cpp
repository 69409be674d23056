// The image object and its decoders, and the JPEG memory codec.
#include "PluginCheck.h"
#include "hux/Heap.h"
#include "hux/Image.h"
#include "hux/JpegCodec.h"

PLUGIN_FAMILY(Image) {
    const char bytes[] = "not a picture at all";
    // The size passed includes the text's closing zero byte. GetLastError is read straight after
    // each failed call, so the two checks tell unrecognised bytes (kUnsupported) apart from a file
    // that will not open (kOpen).
    EXPECT_TRUE(Image::CreateFromMemory(bytes, sizeof bytes, nullptr, 9) == nullptr);
    EXPECT_TRUE(Image::GetLastError() == ImageError::kUnsupported);
    EXPECT_TRUE(Image::CreateFromFile("flash0:/module/missing.png", nullptr, 0, 0, 0) == nullptr);
    EXPECT_TRUE(Image::GetLastError() == ImageError::kOpen);

    // A 2 x 1 24-bit bitmap: blue, then red.
    const uint8_t bmp[] = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                           40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,
                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           255, 0, 0, 0, 0, 255, 0, 0};
    Image* image = Image::CreateFromMemory(bmp, sizeof bmp, nullptr, 0);
    EXPECT_TRUE(image != nullptr);
    // Expect returns nothing to test, so the block leaves here by itself; the code below
    // dereferences image.
    if (image == nullptr) return;
    const PlaneEntry pixels = image->GetPixels(1);
    const auto* p = static_cast<const uint8_t*>(pixels.data);
    EXPECT_TRUE(p != nullptr && pixels.size == 8);
    // The bitmap stores blue first, the decoded pixels red first with a fourth byte of 255. Blue
    // is therefore p[2], red in the second pixel is p[4], and p[3] is the first pixel's fourth
    // byte. Two pixels of four bytes make the 8 checked above.
    EXPECT_TRUE(p != nullptr && p[2] == 255 && p[4] == 255 && p[3] == 255);
    Image* wide = image->CreateResized({4, 2}, 1);
    EXPECT_TRUE(wide != nullptr && wide->GetPixels(1).size == 32);
    // Destruction and the return of the memory are separate steps, and the destructor has to run
    // while the storage is still held.
    wide->~Image();
    operator delete(wide);
    image->~Image();
    operator delete(image);

    // A JPEG made here, read back as RGB.
    uint8_t row[8 * 3];
    for (int i = 0; i < 8 * 3; ++i) row[i] = static_cast<uint8_t>(i * 10);
    auto* buffer = static_cast<uint8_t*>(qorHuxMalloc(4096));
    JpegEncoder* encoder = nullptr;
    EXPECT_TRUE(qorHuxStartJpegEncode(&encoder, buffer, 4096, 90, 8, 8) == 1);
    // The encoder was started for 8 x 8, so exactly eight lines follow, each the same 24-byte row.
    for (int y = 0; y < 8; ++y) EXPECT_TRUE(qorHuxWriteJpegLine(&encoder, row) == 1);
    const int32_t bytesWritten = qorHuxFinishJpegEncode(&encoder, 0);
    EXPECT_TRUE(bytesWritten > 0 && encoder == nullptr);
    uint8_t rgb[8 * 8 * 3];
    int32_t width = 0, height = 0;
    // The byte count from the encoder is the input length here, not the buffer's 4096. The output
    // needs 8 * 8 * 3 = 192 bytes, just what rgb holds. Only the dimensions are compared, since
    // JPEG does not keep pixel values exactly.
    EXPECT_TRUE(qorHuxDecodeJpegRgb(rgb, sizeof rgb, &width, &height, buffer, bytesWritten) == 1);
    EXPECT_TRUE(width == 8 && height == 8);
    qorHuxFree(buffer);
}
