// Bytes pick a small image (format, levels, palette, geometry, source rectangle) and run every
// image operation on it, then the row driver over a decoder that delivers rows from the bytes.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "hux/Image.h"
#include "image/ImageDecoder.h"

namespace {

// A cursor over the input that turns bytes into choices. Past the end Byte gives 0 and Small gives
// lo, so a short input still yields a full set of values.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    // Both ends are included: Small(1, 24) on byte 50 gives 1 + 50 % 24 = 3. The result follows
    // the order of calls, so adding or moving one changes what every later byte means.
    int32_t Small(int32_t lo, int32_t hi) { return lo + Byte() % (hi - lo + 1); }
};

// Fills its planes (and palette) with the fuzz bytes, repeated.
class BytesProducer : public ImageProducer {
public:
    // Takes its own copy of the format and bytes, so it doesn't depend on the caller's variables.
    BytesProducer(const TextureFormat& format, int32_t levels, int32_t frames, int32_t paletteLevels,
                  std::vector<uint8_t> bytes)
        : m_format(format), m_levels(levels), m_frames(frames), m_paletteLevels(paletteLevels),
          m_bytes(std::move(bytes)) {}
    int32_t Open(int32_t, PlaneTable* pixels, PlaneTable* palette, TextureFormat* format) override {
        *format = m_format;
        // The palette table uses one number for both its dimensions. If either table refuses its
        // dimensions, Open returns 0.
        return pixels->SetDimensions(m_levels, m_frames) &&
               palette->SetDimensions(m_paletteLevels, m_paletteLevels);
    }
    int32_t Produce(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format, uint8_t,
                    ImageCancelCallback, void*) override {
        // Sizes have to be set before Allocate, and both tables allocated before Fill writes
        // through their entries.
        if (!pixels->SetSizesFromFormat(*format) || !pixels->Allocate()) return 0;
        palette->SetPaletteSizes(*format);
        if (!palette->Allocate()) return 0;
        for (PlaneTable* table : {pixels, palette}) {
            for (int32_t i = 0; i < table->PlaneCount(); ++i) Fill(*table->EntryAt(i));
        }
        return 1;
    }

private:
    void Fill(PlaneEntry& entry) {
        auto* out = static_cast<uint8_t*>(entry.data);
        for (uint32_t i = 0; i < entry.size; ++i) {
            // Each plane starts again at the first byte and repeats them to its end. Without bytes
            // it gets a pattern of its own index, 0 to 255 over and over, which also avoids a
            // modulo by zero.
            out[i] = m_bytes.empty() ? static_cast<uint8_t>(i) : m_bytes[i % m_bytes.size()];
        }
    }
    TextureFormat m_format;
    int32_t m_levels;
    int32_t m_frames;
    int32_t m_paletteLevels;
    std::vector<uint8_t> m_bytes;
};

// Delivers rows of the clip rectangle from the fuzz bytes, top-down or bottom-up.
class RowDecoder : public ImageDecoder {
public:
    // Static because the maker function takes no arguments to pass an Input through. It points at
    // a local of the entry function, so it has to be set again in each run before a decoder is
    // made.
    static Input* s_input;
    RowDecoder() : ImageDecoder(1) {}
    int32_t GetInfoFromFile(const ImageSource&, int32_t, int32_t, PlaneTable*, PlaneTable*,
                            TextureFormat*) override {
        return 0;
    }
    int32_t GetInfoFromMemory(const void*, int32_t, PlaneTable* pixels, PlaneTable*,
                              TextureFormat* format) override {
        *format = TextureFormat();
        format->width = s_input->Small(1, 40);
        format->height = s_input->Small(1, 40);
        format->kind = ImageKind::kBmp;
        format->pixelFormat = PixelFormat::k8888;
        format->pixelOrder = 1;
        format->rowAlignment = 1;
        format->heightAlignment = 1;
        m_topDown = s_input->Byte() & 1;
        // The number of the row that fails, counting from 1. 0 never matches, and a number beyond
        // the rows asked for has no effect.
        m_failAt = s_input->Small(0, 60);
        return pixels->SetDimensions(1, 1);
    }
    int32_t BeginFromMemory(const void*, int32_t) override { return 1; }
    int32_t StartDecode(PlaneTable*, const TextureFormat& format, int32_t* lineBytes,
                        uint8_t* topDown) override {
        *lineBytes = format.clipRect.width * 4;
        *topDown = m_topDown;
        return 1;
    }
    // Rows are the only way to get pixels from this decoder, as DecodeFile and DecodeMemory return
    // 0.
    int32_t SupportsRows() override { return 1; }
    int32_t ReadRow(uint8_t* buffer, const RowWindow& window) override {
        // Rows read and rows skipped share one count. With m_failAt 3, two skipped rows followed
        // by a read make that read fail.
        if (++m_rows == m_failAt) return 0;
        for (int32_t i = 0; i < window.clipWidth * 4; ++i) buffer[i] = s_input->Byte();
        return 1;
    }
    int32_t SkipRow() override { return ++m_rows != m_failAt; }
    int32_t FinishDecode() override { return 1; }
    int32_t Close() override { return 1; }
    int32_t DecodeFile(PlaneTable*, PlaneTable*, TextureFormat*, const ImageSource&, int32_t,
                       int32_t, ImageCancelCallback, void*) override {
        return 0;
    }
    int32_t DecodeMemory(PlaneTable*, PlaneTable*, TextureFormat*, const void*, int32_t,
                         ImageCancelCallback, void*) override {
        return 0;
    }

private:
    uint8_t m_topDown = 1;
    int32_t m_failAt = 0;
    int32_t m_rows = 0;
};
Input* RowDecoder::s_input = nullptr;

ImageDecoder* MakeRowDecoder() { return new (std::nothrow) RowDecoder(); }

// Takes ownership: the image is read, changed and then destroyed, so the caller must not use it
// afterwards. Null is accepted, so results can be passed in unchecked.
void Touch(Image* image) {
    if (image == nullptr) return;
    image->GetPixels(0);
    image->GetPalette(0);
    // Moves to the last level and last frame, so the next GetPixels asks for the far end of the
    // plane table.
    image->SetPixelPosition({image->m_pixels.m_levels - 1, image->m_pixels.m_frames - 1});
    image->GetPixels(1);
    image->ClearBorderAlpha();
    // Destroys in two steps: the destructor first, then the storage through the global operator
    // delete.
    image->~Image();
    operator delete(image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    TextureFormat format;
    format.pixelFormat = in.Small(0, 8) - (in.Byte() & 1);  // -1..8
    format.width = in.Small(1, 24);
    format.height = in.Small(1, 24);
    format.kind = ImageKind::kPng;
    format.pixelOrder = in.Small(0, 2);
    format.levelMode = in.Small(1, 2);
    // Powers of two only: 1 to 16 for rows and 1 to 8 for the height. A byte of 7 gives 1 << (7 %
    // 5) = 4.
    format.rowAlignment = static_cast<uint16_t>(1u << in.Small(0, 4));
    format.heightAlignment = static_cast<uint16_t>(1u << in.Small(0, 3));
    const uint8_t paletteChoice = in.Byte();
    // The low two bits choose: 0 means 16 entries, 1 means 256, and otherwise the byte itself is
    // the count. So 4 gives 16, 5 gives 256 and 6 gives 6, which brings in odd palette sizes.
    format.paletteEntries = (paletteChoice & 3) == 0 ? 16 : (paletteChoice & 3) == 1 ? 256 : paletteChoice;
    format.paletteFormat = in.Small(0, 4) - 1;
    const int32_t levels = in.Small(1, 4);
    const int32_t frames = in.Small(1, 2);
    const int32_t paletteLevels = in.Small(0, 2);
    // The first two values run from -4 to 26 and the last two from 0 to 30, against picture sides
    // of 1 to 24, so the rectangle can start outside the picture, overrun it or be empty. The
    // braces fix the order in which the bytes are taken.
    const ImageRect rect = {in.Small(0, 30) - 4, in.Small(0, 30) - 4, in.Small(0, 30), in.Small(0, 30)};
    const ImageSize resize = {in.Small(0, 30), in.Small(0, 30)};
    const int32_t filter = in.Small(0, 8) - 1;
    const int32_t turns = in.Small(0, 10) - 5;
    const int32_t threshold = in.Small(0, 255);
    // Eighths from 0 to 5, each exact in a float.
    const float amount = static_cast<float>(in.Small(0, 40)) / 8.0f;
    // What is left after the 23 bytes of choices above; an input no longer than that leaves it
    // empty. This copy does not advance the cursor, so the row driver below reads the same bytes
    // again.
    std::vector<uint8_t> bytes(data + in.at, data + size);

    Image* image = Image::CreateWithProducer(
        new (std::nothrow) BytesProducer(format, levels, frames, paletteLevels, bytes), nullptr,
        ImageKind::kPng);
    if (image != nullptr) {
        // Set before the derived images are made, so that it is in place for each of those
        // operations.
        image->SetSourceRect(rect);
        Image* derived[] = {image->CreateMirrored(),   image->CreateResized(resize, filter),
                            image->CreateRotated(turns), image->CreateSharpened(threshold, amount),
                            image->CreateCopy(),       image->Create8888(),
                            image->Create8888WithBorder()};
        // The parent goes first for half the inputs: derived images then live on as orphans.
        if (data[0] & 1) Touch(image);
        for (Image* d : derived) Touch(d);
        if (!(data[0] & 1)) Touch(image);
    }

    // The row driver, with clip and size from the bytes.
    RowDecoder::s_input = &in;
    // The maker is registered outside this function's own state, so the previous one is kept and
    // put back at the end. Otherwise later runs would start with the replacement.
    const ImageDecoderMaker previous = SetImageDecoderMaker(ImageKind::kBmp, MakeRowDecoder);
    // Carries just the BMP signature and zeros. RowDecoder ignores the memory it is given and
    // takes its picture from s_input.
    static const uint8_t kBmp[16] = {'B', 'M'};
    Image* rows = Image::CreateFromMemory(kBmp, sizeof kBmp, nullptr, ImageKind::kBmp);
    if (rows != nullptr) {
        // Clip and decode size are set before Touch asks for pixels. The clip can start at -2 and
        // either size can be 0, while the decoder's picture is 1 to 40 on a side.
        rows->SetClipRect({in.Small(0, 40) - 2, in.Small(0, 40) - 2, in.Small(0, 40), in.Small(0, 40)});
        rows->SetDecodeSize({in.Small(0, 40), in.Small(0, 40)}, in.Small(0, 8) - 1);
        Touch(rows);
    }
    SetImageDecoderMaker(ImageKind::kBmp, previous);
    return 0;
}
