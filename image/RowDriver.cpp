// The row driver: reads 8888 rows of the clip rectangle from a decoder and scales them into
// the first pixel plane on the fly, polling the cancel callback before every row.
#include <new>

#include "hux/Heap.h"
#include "image/ImageOperation.h"
#include "image/ImageProducers.h"

namespace {

// Frees the driver's buffers on every way out.
struct RowBuffers {
    uint8_t* row = nullptr;
    uint8_t* intermediate = nullptr;
    float* scratch = nullptr;
    Contributions lists;

    ~RowBuffers() {
        // The row buffer comes from qorHuxMalloc and the other two from new[], so each has to go
        // back through its own deallocator.
        qorHuxFree(row);
        delete[] intermediate;
        delete[] scratch;
        FreeContributions(&lists);
    }
};

// A null callback means the decode cannot be cancelled. The error code is recorded here because
// callers just return 0 or false.
bool Cancelled(ImageCancelCallback cancel, void* cookie) {
    if (cancel == nullptr || cancel(cookie) == 0) return false;
    Image::SetLastError(ImageError::kCancelled);
    return true;
}

bool SkipRows(ImageDecoder* decoder, const TextureFormat& format, const ImageRect& clip, bool topDown,
              ImageCancelCallback cancel, void* cookie) {
    // Counts the rows that come before the clip in the decoder's own order. With a natural height
    // of 100 and a clip at y 10 of height 30, a top-down decoder skips 10 rows and a bottom-up one
    // skips 100 - 40 = 60.
    const int64_t skip =
        topDown ? clip.y : static_cast<int64_t>(format.naturalHeight) - (clip.y + clip.height);
    for (int64_t i = 0; i < skip; ++i) {
        if (Cancelled(cancel, cookie) || !decoder->SkipRow()) return false;
    }
    return true;
}

int32_t ReadRowsDirect(ImageDecoder* decoder, PlaneTable* pixels, const TextureFormat* format,
                       const ImageRect& clip, ImageSize size, bool topDown, ImageCancelCallback cancel,
                       void* cookie) {
    PlaneEntry* first = pixels->EntryAt(0);
    // Checked before any row is skipped or read, because ReadRow writes straight into this plane.
    if (first == nullptr || !DestinationFits(*format, 0, *first)) return 0;
    if (!SkipRows(decoder, *format, clip, topDown, cancel, cookie)) return 0;
    const uint64_t pitch = format->RowBytes(0);
    auto* base = static_cast<uint8_t*>(first->data);
    const RowWindow window = {clip.x, clip.y, clip.width, clip.height, size.width, size.height};
    for (int32_t i = 0; i < clip.height; ++i) {
        // Bottom-up decoders deliver the last clip row first, so with 30 rows, i = 0 lands in
        // plane row 29.
        const int32_t k = topDown ? i : clip.height - 1 - i;
        if (Cancelled(cancel, cookie) || !decoder->ReadRow(base + k * pitch, window)) return 0;
    }
    if (!decoder->FinishDecode()) return 0;
    // Only success closes the decoder here; on a 0 return, RowDecode closes it.
    decoder->Close();
    return 1;
}

}  // namespace

// Scales in two passes: each row is filtered to the output width as it arrives and kept in the
// intermediate buffer, then the columns are filtered into the plane once all clip rows are there.
// A picture that needs no scaling skips both passes.
int32_t RowDecodeLoop(ImageDecoder* decoder, PlaneTable* pixels, PlaneTable* palette,
                      TextureFormat* format, ImageCancelCallback cancel, void* cookie) {
    (void)palette;
    // If StartDecode leaves this at 0, the row size check below refuses the decode.
    int32_t lineBytes = 0;
    uint8_t topDown = 1;
    if (!decoder->StartDecode(pixels, *format, &lineBytes, &topDown)) return 0;
    const ImageRect clip = format->clipRect;
    const ImageSize size = {format->width, format->height};
    if (clip.width <= 0 || clip.height <= 0 || size.width <= 0 || size.height <= 0) return 0;
    // The horizontal pass reads a whole clip row from the buffer.
    if (static_cast<int64_t>(lineBytes) < static_cast<int64_t>(clip.width) * 4) return 0;

    RowBuffers buffers;
    if (!BuildContributions(clip.width, size.width, format->scaleFilter, &buffers.lists)) return 0;
    // ReadRow may fill lineBytes bytes, so a direct row must fit the plane's pitch. A 100 pixel
    // row reported as 408 bytes does not fit a pitch of 400 and goes through the buffers instead.
    if (size.height == clip.height && IsIdentity(buffers.lists) &&
        static_cast<uint64_t>(lineBytes) <= format->RowBytes(0)) {
        // Nothing to scale: the rows go straight into the plane.
        return ReadRowsDirect(decoder, pixels, format, clip, size, topDown, cancel, cookie);
    }
    const uint64_t rowBytes = static_cast<uint64_t>(size.width) * 4;
    // Output width by clip height: 200 clip rows scaled to 50 pixels take 200 * 200 = 40000 bytes.
    const uint64_t intermediateBytes = rowBytes * static_cast<uint64_t>(clip.height);
    buffers.row = static_cast<uint8_t*>(qorHuxMalloc(static_cast<size_t>(lineBytes)));
    // The limit is tested on the 64-bit size before allocating; an oversized buffer becomes null
    // and is reported as an allocation failure below.
    buffers.intermediate = intermediateBytes > PlaneTable::kMaxPlaneBytes
                               ? nullptr
                               : new (std::nothrow) uint8_t[intermediateBytes];
    buffers.scratch = new (std::nothrow) float[static_cast<size_t>(clip.width) * 4];
    if (buffers.row == nullptr || buffers.intermediate == nullptr || buffers.scratch == nullptr) {
        Image::SetLastError(ImageError::kAllocation);
        return 0;
    }

    if (!SkipRows(decoder, *format, clip, topDown, cancel, cookie)) return 0;
    const RowWindow window = {clip.x, clip.y, clip.width, clip.height, size.width, size.height};
    for (int32_t i = 0; i < clip.height; ++i) {
        if (Cancelled(cancel, cookie) || !decoder->ReadRow(buffers.row, window)) return 0;
        // Rows are stored top-down whatever order they arrive in, as the vertical pass takes the
        // buffer as one picture.
        const int32_t k = topDown ? i : clip.height - 1 - i;
        FilterRowsHorizontal(buffers.row, clip.width, buffers.lists, buffers.scratch,
                             buffers.intermediate + k * rowBytes);
    }
    qorHuxFree(buffers.row);
    // Cleared so that the destructor does not free the row a second time. The row and the lists go
    // early because the vertical pass uses neither.
    buffers.row = nullptr;
    FreeContributions(&buffers.lists);

    PlaneEntry* first = pixels->EntryAt(0);
    if (first == nullptr || !DestinationFits(*format, 0, *first)) return 0;
    if (!FilterColumnsVertical(buffers.intermediate, clip.height, size.height, size.width,
                               format->scaleFilter, static_cast<uint8_t*>(first->data),
                               format->RowBytes(0))) {
        return 0;
    }
    if (!decoder->FinishDecode()) return 0;
    decoder->Close();
    return 1;
}

// Non-null data selects memory input; otherwise the source file is used. The early refusals set no
// error code and leave the decoder as it was, while a failure from the begin call onwards does
// both: it sets a fallback code and closes the decoder.
int32_t RowDecode(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                  const DecodeInput& input) {
    ImageDecoder* decoder = input.decoder;
    if (decoder == nullptr || pixels == nullptr || format == nullptr) return 0;
    const bool memory = input.data != nullptr;
    if (memory && input.dataSize == 0) return 0;
    // The TIFF decoder gets this path only from its info call, so that call has to come first.
    if (decoder->m_decodePath != DecodePath::kRows) return 0;
    const PlaneEntry* first = pixels->EntryAt(0);
    // Requires room for the tightly packed output, for example 64 * 32 * 4 = 8192 bytes; the row
    // pitch is left to DestinationFits.
    if (first == nullptr || first->data == nullptr ||
        first->size < static_cast<uint64_t>(format->width) * static_cast<uint64_t>(format->height) * 4) {
        return 0;
    }
    const int32_t begun = memory ? decoder->BeginFromMemory(input.data, input.dataSize)
                                 : decoder->BeginFromFile(input.source, input.offset, input.size);
    if (begun && RowDecodeLoop(decoder, pixels, palette, format, input.cancel, input.cookie)) {
        return 1;
    }
    Image::SetLastErrorIfUnset(ImageError::kLibrary);
    decoder->Close();
    return 0;
}
