/*
 * Implements a decoder that reads no picture data: it takes its size, row order and path from one
 * shared script and computes pixels with Pattern. While decoding, it writes back to the same
 * script which rows were skipped or read and which plane table it was given. A
 * ScriptedDecoderScope has to be alive for the image factory to hand this decoder out, and
 * constructing one also resets the script. Tests therefore change the script after the scope
 * exists and before they create the image.
 */
#include "ImageFixtures.h"

namespace imagetest {

// One static object, built on first use and shared by the tests and every scripted decoder. It
// keeps its contents until a new scope resets it.
ScriptedDecoderScript& Script() {
    static ScriptedDecoderScript script;
    return script;
}

namespace {

class ScriptedDecoder : public ImageDecoder {
public:
    ScriptedDecoder() : ImageDecoder(Script().path) {}

    int32_t GetInfoFromFile(const ImageSource&, int32_t, int32_t, PlaneTable* pixels,
                            PlaneTable* palette, TextureFormat* format) override {
        return GetInfoFromMemory(nullptr, 0, pixels, palette, format);
    }
    int32_t GetInfoFromMemory(const void*, int32_t, PlaneTable* pixels, PlaneTable*,
                              TextureFormat* format) override {
        Image::SetLastError(ImageError::kOk);
        *format = Format(PixelFormat::k8888, Script().width, Script().height);
        format->kind = ImageKind::kBmp;
        m_decodePath = Script().path;
        // Announces a single plane and leaves the palette table alone, as 8888 pixels need none.
        return pixels->SetDimensions(1, 1);
    }
    int32_t BeginFromFile(const ImageSource&, int32_t, int32_t) override { return Begin(); }
    int32_t BeginFromMemory(const void*, int32_t) override { return Begin(); }
    int32_t StartDecode(PlaneTable*, const TextureFormat& format, int32_t* lineBytes,
                        uint8_t* topDown) override {
        // The line size is that of the clip, not of the natural row, because ReadRow delivers just
        // the clipped columns.
        m_clip = format.clipRect;
        *lineBytes = m_clip.width * 4;
        *topDown = Script().topDown ? 1 : 0;
        return 1;
    }
    int32_t SupportsRows() override { return 1; }
    int32_t SkipRow() override {
        // A skipped row uses up a row number just as a read one does, which keeps the two records
        // in step with the natural picture.
        Script().skipped.push_back(NextRow());
        return 1;
    }
    int32_t ReadRow(uint8_t* buffer, const RowWindow& window) override {
        const int32_t y = NextRow();
        Script().read.push_back(y);
        for (int32_t x = 0; x < window.clipWidth; ++x) {
            // Pixel 0 of the buffer is natural column clipX, so the row arrives already cut on the
            // left.
            const uint32_t v = Pattern(window.clipX + x, y);
            std::memcpy(buffer + x * 4, &v, 4);
        }
        return 1;
    }
    int32_t FinishDecode() override { return 1; }
    int32_t Close() override { return 1; }
    int32_t ComputeScaledSize(ImageSize natural, ImageRect clip, ImageSize wanted,
                              ImageSize* out) override {
        // A scaledTo width of 0 means no size was scripted, and the base class decides.
        if (Script().scaledTo.width == 0) return ImageDecoder::ComputeScaledSize(natural, clip, wanted, out);
        *out = Script().scaledTo;
        return 1;
    }
    int32_t DecodeFile(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                       const ImageSource&, int32_t, int32_t, ImageCancelCallback cancel,
                       void* cookie) override {
        return DecodeMemory(pixels, palette, format, nullptr, 0, cancel, cookie);
    }
    int32_t DecodeMemory(PlaneTable* pixels, PlaneTable*, TextureFormat* format, const void*,
                         int32_t, ImageCancelCallback cancel, void* cookie) override {
        // Counted before the cancel check, so cancelled decodes are included.
        ++Script().decodes;
        Script().decodedInto = pixels;
        if (cancel != nullptr && cancel(cookie)) {
            Image::SetLastError(ImageError::kCancelled);
            return 0;
        }
        // Writes the clip rectangle at the format's size, sampling the natural picture.
        const ImageRect clip = format->clipRect;
        auto* plane = static_cast<uint8_t*>(pixels->EntryAt(0)->data);
        const uint64_t pitch = format->RowBytes(0);
        for (int32_t y = 0; y < format->height; ++y) {
            for (int32_t x = 0; x < format->width; ++x) {
                // Maps an output pixel back into the clip, rounding down: with a clip 8 wide at x
                // = 0 and an output 4 wide, column 3 samples 3 * 8 / 4 = 6.
                const uint32_t v = Pattern(clip.x + x * clip.width / format->width,
                                           clip.y + y * clip.height / format->height);
                std::memcpy(plane + y * pitch + x * 4, &v, 4);
            }
        }
        return 1;
    }

private:
    int32_t Begin() {
        // Starting over at 0 lets the same decoder run a second decode from its first row.
        m_delivered = 0;
        return 1;
    }
    int32_t NextRow() {
        const int32_t index = m_delivered++;
        // Turns the delivery count into a natural row. Bottom-up with height 100, the first call
        // gives 99 and the 71st gives 29.
        return Script().topDown ? index : Script().height - 1 - index;
    }
    ImageRect m_clip = {};
    int32_t m_delivered = 0;
};

ImageDecoder* MakeScripted() { return new ScriptedDecoder(); }

}  // namespace

ScriptedDecoderScope::ScriptedDecoderScope() {
    // Resetting here keeps settings and records of an earlier test from leaking into this one. The
    // maker it replaces is kept for the destructor to put back.
    Script() = ScriptedDecoderScript();
    m_previous = SetImageDecoderMaker(ImageKind::kBmp, MakeScripted);
}

ScriptedDecoderScope::~ScriptedDecoderScope() { SetImageDecoderMaker(ImageKind::kBmp, m_previous); }

}  // namespace imagetest
