// The decoding producers and the whole-picture decode paths (2 and 3).
#include "image/ImageProducers.h"

#include <new>

#include "image/ImageOperation.h"

namespace {

bool SameRect(ImageRect a, ImageRect b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// A table whose entries an earlier failed crop or scale dropped gets them back.
void Redimension(PlaneTable* table) {
    // Acts only when the entries are gone but the counts survive; a table that still has its
    // entries is left alone.
    if (table->m_entries == nullptr && table->m_levels > 0 && table->m_frames > 0) {
        table->SetDimensions(table->m_levels, table->m_frames);
    }
}

// Runs one operation from (format, source) into (destination table), the way a derived image
// would, with scratch format and palette of its own.
bool RunOperation(ImageOperation& operation, const TextureFormat& format, const PlaneTable& source,
                  const PlaneTable& palette, PlaneTable* destination, PlaneTable* scratchPalette) {
    TextureFormat work;
    // Clearing comes first because Prepare sets the dimensions anew. When the destination is the
    // caller's own table, a failure after this point can leave it without entries, which is what
    // Redimension repairs on the next attempt.
    destination->Clear();
    scratchPalette->Clear();
    // Prepare has to succeed before Apply, which sizes the destination from the format written to
    // work. That format is then dropped, since the callers track the geometry themselves.
    return operation.Prepare(format, source, palette, &work, destination, scratchPalette) &&
           operation.Apply(format, source, palette, work, destination, scratchPalette);
}

int32_t ProduceByPath(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                      const DecodeInput& input) {
    // The decoder is null until Open has succeeded, so producing before that fails here.
    if (input.decoder == nullptr) return 0;
    switch (input.decoder->m_decodePath) {
        case DecodePath::kRows:
            // The row path writes straight into the final planes, so they are sized from the
            // caller's format and allocated before the first row arrives.
            if (!pixels->SetSizesFromFormat(*format) || !pixels->Allocate()) return 0;
            if (!palette->Allocate()) {
                pixels->Release();
                return 0;
            }
            if (!RowDecode(pixels, palette, format, input)) {
                pixels->Release();
                palette->Release();
                return 0;
            }
            return 1;
        case DecodePath::kWhole:
            Redimension(pixels);
            return DecodeThenCropAndScale(pixels, palette, format, input);
        case DecodePath::kScaledWhole:
            Redimension(pixels);
            return DecodeScaledThenResize(pixels, palette, format, input);
        default:
            return 0;
    }
}

}  // namespace

FileProducer::FileProducer(const char* path, int32_t offset, int32_t size)
    : m_source(path), m_offset(offset), m_size(size) {}

FileProducer::FileProducer(const CardPath* path, int32_t offset, int32_t size)
    : m_source(path), m_offset(offset), m_size(size) {}

FileProducer* FileProducer::Create(const char* path, int32_t offset, int32_t size) {
    return new (std::nothrow) FileProducer(path, offset, size);
}

FileProducer* FileProducer::Create(const CardPath* path, int32_t offset, int32_t size) {
    auto* producer = new (std::nothrow) FileProducer(path, offset, size);
    // Validity can be asked only once the source has been built inside the producer, so an
    // unusable one is deleted again and the caller sees null with the open error set.
    if (producer != nullptr && !producer->m_source.Valid()) {
        delete producer;
        Image::SetLastError(ImageError::kOpen);
        return nullptr;
    }
    return producer;
}

FileProducer::~FileProducer() { delete m_decoder; }

int32_t FileProducer::Open(int32_t kind, PlaneTable* pixels, PlaneTable* palette,
                           TextureFormat* format) {
    // The decoder is kept for Produce and deleted by the destructor. Open is meant to run once per
    // producer, as the assignment does not delete an earlier decoder.
    m_decoder = OpenDecoderFromFile(m_source, m_offset, m_size, kind, pixels, palette, format);
    return m_decoder != nullptr;
}

int32_t FileProducer::Produce(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                              uint8_t, ImageCancelCallback cancel, void* cookie) {
    // The null data pointer is what makes DecodeWhole choose DecodeFile. DecodeInput holds the
    // source by reference, which m_source outlives.
    const DecodeInput input{m_decoder, m_source, m_offset, m_size, nullptr, 0, cancel, cookie};
    return ProduceByPath(pixels, palette, format, input);
}

MemoryProducer::~MemoryProducer() { delete m_decoder; }

int32_t MemoryProducer::Open(int32_t kind, PlaneTable* pixels, PlaneTable* palette,
                             TextureFormat* format) {
    m_decoder = OpenDecoderFromMemory(m_data, m_size, kind, pixels, palette, format);
    return m_decoder != nullptr;
}

int32_t MemoryProducer::Produce(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                                uint8_t, ImageCancelCallback cancel, void* cookie) {
    // DecodeInput keeps only a reference, so the empty source has to be a named local that lives
    // until ProduceByPath returns.
    const ImageSource none;
    const DecodeInput input{m_decoder, none, 0, 0, m_data, m_size, cancel, cookie};
    return ProduceByPath(pixels, palette, format, input);
}

// Allocates no pixel memory: the entries are sized, marked as borrowed and then handed to the
// decoder to attach to m_data. Those bytes must therefore stay valid as long as the planes are
// used.
int32_t InPlaceProducer::Produce(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                                 uint8_t, ImageCancelCallback cancel, void* cookie) {
    if (m_decoder == nullptr || m_failed) return 0;
    if (!pixels->SetSizesFromFormat(*format)) return 0;
    palette->SetPaletteSizes(*format);
    // A failure here does not set m_failed, so a later call may try again; only a refused attach
    // is final.
    if (!pixels->MarkExternal() || !palette->MarkExternal()) return 0;
    if (!m_decoder->AttachInPlace(pixels, palette, format, m_data, m_size, cancel, cookie)) {
        // Borrowed entries that were never pointed anywhere must not read as decoded.
        pixels->Release();
        palette->Release();
        m_failed = true;
        return 0;
    }
    return 1;
}

// Both tables must already have their sizes. On failure neither keeps memory allocated here, so
// callers need not release the pixels themselves.
int32_t DecodeWhole(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                    const DecodeInput& input) {
    if (!pixels->Allocate()) return 0;
    if (!palette->Allocate()) {
        pixels->Release();
        return 0;
    }
    // The data pointer alone decides between memory and file; the fields of the other source are
    // not looked at.
    const int32_t result =
        input.data != nullptr
            ? input.decoder->DecodeMemory(pixels, palette, format, input.data, input.dataSize,
                                          input.cancel, input.cookie)
            : input.decoder->DecodeFile(pixels, palette, format, input.source, input.offset,
                                        input.size, input.cancel, input.cookie);
    if (!result) {
        pixels->Release();
        palette->Release();
    }
    return result;
}

// Decodes at natural size, then crops, then scales, skipping the steps not needed. For a 640x480
// picture with a 200x100 clip and a 100x50 result, the tables hold 640x480, 200x100 and 100x50 in
// turn.
int32_t DecodeThenCropAndScale(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                               const DecodeInput& input) {
    palette->SetPaletteSizes(*format);
    const ImageRect whole = {0, 0, format->naturalWidth, format->naturalHeight};
    const ImageRect clip = format->clipRect;
    const bool crop = !SameRect(clip, whole);
    // Compared with the clip and not the natural size, because scaling starts from the cropped
    // picture. A 200x100 clip delivered at 200x100 needs a crop only.
    const bool scale = clip.width != format->width || clip.height != format->height;
    if (!crop && !scale) {
        if (!pixels->SetSizesFromFormat(*format)) return 0;
        return DecodeWhole(pixels, palette, format, input);
    }

    // The decoder works on a copy, so the caller's format keeps the requested size and clip while
    // the copy describes the full picture.
    TextureFormat natural = *format;
    natural.width = format->naturalWidth;
    natural.height = format->naturalHeight;
    natural.sourceRect = whole;
    natural.clipRect = whole;
    PlaneTable decoded(pixels->m_heap);
    // The counts are read from the caller's table now, because RunOperation clears it later when
    // it becomes the destination. The palette is decoded directly into the caller's table.
    if (!decoded.SetDimensions(pixels->m_levels, pixels->m_frames) ||
        !decoded.SetSizesFromFormat(natural) || !DecodeWhole(&decoded, palette, &natural, input)) {
        return 0;
    }

    PlaneTable cropped(pixels->m_heap);
    // Takes whatever palette the operations produce and is then discarded; the caller keeps the
    // one the decoder filled.
    PlaneTable scratchPalette(pixels->m_heap);
    const PlaneTable* current = &decoded;
    if (crop) {
        // Only the rectangle changes before the copy. Width and height must still describe the
        // full decoded plane, or its pitch would be computed wrongly.
        natural.sourceRect = clip;
        CopyOperation copy;
        // The last step writes to the caller's table: the crop does so itself when no scaling
        // follows.
        if (!RunOperation(copy, natural, decoded, *palette, scale ? &cropped : pixels,
                          &scratchPalette)) {
            // The decode already filled the palette, so it is released to keep a failed call from
            // leaving half a result.
            palette->Release();
            return 0;
        }
        // Gives up the full-size planes before the resize allocates its own, which lowers peak
        // memory.
        decoded.Clear();
        // The format now has to describe the cropped table, which starts at 0,0, since the resize
        // reads its source through it.
        natural.width = clip.width;
        natural.height = clip.height;
        natural.sourceRect = {0, 0, clip.width, clip.height};
        current = &cropped;
    }
    if (scale) {
        ResizeOperation resize({format->width, format->height}, format->scaleFilter);
        if (!RunOperation(resize, natural, *current, *palette, pixels, &scratchPalette)) {
            palette->Release();
            return 0;
        }
    }
    return 1;
}

int32_t DecodeScaledThenResize(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                               const DecodeInput& input) {
    palette->SetPaletteSizes(*format);
    const ImageSize wanted = {format->width, format->height};
    ImageSize scaled;
    // The decoder names a size it can deliver for the clip. With 150x100 wanted it may answer
    // 200x150, which is then decoded and resized to 150x100.
    if (!input.decoder->ComputeScaledSize({format->naturalWidth, format->naturalHeight},
                                          format->clipRect, wanted, &scaled)) {
        return 0;
    }
    // An exact match decodes straight into the caller's planes, with no intermediate table or
    // resize.
    if (scaled.width == wanted.width && scaled.height == wanted.height) {
        if (!pixels->SetSizesFromFormat(*format)) return 0;
        const int32_t result = DecodeWhole(pixels, palette, format, input);
        if (!result) palette->Release();
        return result;
    }

    // The decoder sees the size it chose; the caller's size comes back on every way out.
    const ImageRect sourceRect = format->sourceRect;
    format->width = scaled.width;
    format->height = scaled.height;
    // The decoded planes hold just the scaled clip, so the source rectangle starts at 0,0. The
    // clip rectangle stays as it was, in the coordinates of the natural picture.
    format->sourceRect = {0, 0, scaled.width, scaled.height};
    PlaneTable decoded(pixels->m_heap);
    PlaneTable scratchPalette(pixels->m_heap);
    // The order matters: the intermediate table takes its sizes from the format, which must
    // already hold the scaled size.
    bool done = decoded.SetDimensions(pixels->m_levels, pixels->m_frames) &&
                decoded.SetSizesFromFormat(*format) && DecodeWhole(&decoded, palette, format, input);
    if (done) {
        // The target comes from wanted, because the format describes the resize's source at this
        // point.
        ResizeOperation resize(wanted, format->scaleFilter);
        done = RunOperation(resize, *format, decoded, *palette, pixels, &scratchPalette);
    }
    // Without this a retry after a failure would take the decoder's size for the requested one.
    format->width = wanted.width;
    format->height = wanted.height;
    format->sourceRect = sourceRect;
    if (!done) palette->Release();
    return done ? 1 : 0;
}
