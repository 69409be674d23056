// The JPEG memory codec: RGB rows into a caller's buffer, and a JPEG in memory back to RGB.
#include "hux/JpegCodec.h"

#include <new>

#include "hux/Heap.h"
#include "hux/Libc.h"
#include "image/JpegSupport.h"

namespace {

// Compresses RGB rows one at a time into a fixed buffer of the caller's, and turns a JPEG held in
// memory into packed RGB in one call. Encoding runs through a handle: a successful start is
// followed by one write per row and then by the finish, which frees the encoder and returns the
// byte count or an error code. Library errors jump back to the running function, so each entry
// point arms the jump buffer before it compresses or decodes. A full output buffer does not stop
// compression; the destination notes it and later calls report it.
constexpr int32_t kScratchBytes = 4096;
constexpr JDIMENSION kMaxRgbWidth = 1280;
constexpr JDIMENSION kMaxRgbHeight = 960;

// Where compressed bytes go: the caller's buffer, then, once it is full, a scratch block that
// is overwritten again and again so the library never has to stop.
struct Destination {
    // First member, so that the library's dest pointer can be cast back to the whole Destination.
    jpeg_destination_mgr manager;
    uint8_t* buffer;
    int32_t size;
    bool overflow;
    int32_t written;
    JOCTET scratch[kScratchBytes];
};

}  // namespace

struct JpegEncoder {
    jpeg_compress_struct info;
    JpegSupport::ErrorManager error;
    Destination destination;
};

namespace {

void InitDestination(j_compress_ptr info) {
    auto* d = reinterpret_cast<Destination*>(info->dest);
    d->manager.next_output_byte = d->buffer;
    d->manager.free_in_buffer = static_cast<size_t>(d->size);
}

boolean EmptyDestination(j_compress_ptr info) {
    auto* d = reinterpret_cast<Destination*>(info->dest);
    // Only the first call comes from the caller's buffer running full; later ones come from the
    // scratch block.
    if (!d->overflow) d->written = d->size;
    d->overflow = true;
    d->manager.next_output_byte = d->scratch;
    d->manager.free_in_buffer = kScratchBytes;
    return TRUE;
}

void TermDestination(j_compress_ptr info) {
    auto* d = reinterpret_cast<Destination*>(info->dest);
    // With a size of 10,000 and 2,500 bytes still free, written becomes 7,500. After an overflow
    // the free count belongs to the scratch block and says nothing about the caller's buffer.
    if (!d->overflow) d->written = d->size - static_cast<int32_t>(d->manager.free_in_buffer);
}

// The encoder was built by placement new in qorHuxMalloc memory, so it is destroyed by hand and
// freed with qorHuxFree. The library's own pools go first, while the record that points to them
// still exists.
void Release(JpegEncoder** handle) {
    JpegEncoder* encoder = *handle;
    *handle = nullptr;
    jpeg_destroy_compress(&encoder->info);
    encoder->~JpegEncoder();
    qorHuxFree(encoder);
}

// The source of qorHuxDecodeJpegRgb: the whole picture at once; asked for more, it answers an
// end-of-image marker of its own.
struct WholeSource {
    jpeg_source_mgr manager;
    JOCTET end[2];
};

void WholeInit(j_decompress_ptr) {}
boolean WholeFill(j_decompress_ptr info) {
    auto* source = reinterpret_cast<WholeSource*>(info->src);
    source->end[0] = 0xFF;
    source->end[1] = JPEG_EOI;
    source->manager.next_input_byte = source->end;
    source->manager.bytes_in_buffer = 2;
    return TRUE;
}
// With 4 bytes left and 10 to skip, 6 remain at the first refill; each refill brings 2, so the
// count falls to 4 and then 2, and the loop ends even when a skip runs past the data.
void WholeSkip(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    while (count > static_cast<long>(info->src->bytes_in_buffer)) {
        count -= static_cast<long>(info->src->bytes_in_buffer);
        WholeFill(info);
    }
    info->src->next_input_byte += count;
    info->src->bytes_in_buffer -= static_cast<size_t>(count);
}
void WholeTerm(j_decompress_ptr) {}

}  // namespace

int32_t qorHuxStartJpegEncode(JpegEncoder** handle, void* buffer, int32_t size, int32_t quality,
                              int32_t width, int32_t height) {
    if (handle == nullptr) return JpegCodecResult::kLibrary;
    *handle = nullptr;
    if (buffer == nullptr || size <= 0 || width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION ||
        height > JPEG_MAX_DIMENSION) {
        return JpegCodecResult::kLibrary;
    }
    void* memory = qorHuxMalloc(sizeof(JpegEncoder));
    if (memory == nullptr) return JpegCodecResult::kLibrary;
    auto* encoder = new (memory) JpegEncoder();
    // The error manager goes in before any library call: jpeg_create_compress already needs it and
    // keeps it when it clears the rest of the record.
    encoder->info.err = JpegSupport::InitError(&encoder->error);
    encoder->destination = {{}, static_cast<uint8_t*>(buffer), size, false, 0, {}};
    *handle = encoder;
    // The record starts out zeroed, so Release can destroy it even when creation itself failed.
    if (qorHuxSetjmp(encoder->error.jump) != 0) {
        Release(handle);
        return JpegCodecResult::kLibrary;
    }
    jpeg_create_compress(&encoder->info);
    encoder->destination.manager.init_destination = InitDestination;
    encoder->destination.manager.empty_output_buffer = EmptyDestination;
    encoder->destination.manager.term_destination = TermDestination;
    encoder->info.dest = &encoder->destination.manager;
    encoder->info.image_width = static_cast<JDIMENSION>(width);
    encoder->info.image_height = static_cast<JDIMENSION>(height);
    encoder->info.input_components = 3;
    encoder->info.in_color_space = JCS_RGB;
    // Depends on the input colour space, so it comes after that and before the settings below,
    // which it would overwrite.
    jpeg_set_defaults(&encoder->info);
    encoder->info.write_JFIF_header = FALSE;
    jpeg_set_quality(&encoder->info, quality, TRUE);
    // Chroma is halved across but not down (4:2:2): each 16 x 8 pixels share one 8 x 8 block of
    // each colour component.
    encoder->info.comp_info[0].h_samp_factor = 2;
    encoder->info.comp_info[0].v_samp_factor = 1;
    for (int c = 1; c < 3; ++c) {
        encoder->info.comp_info[c].h_samp_factor = 1;
        encoder->info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&encoder->info, TRUE);
    return 1;
}

int32_t qorHuxWriteJpegLine(JpegEncoder** handle, const uint8_t* row) {
    if (handle == nullptr || *handle == nullptr || row == nullptr) return JpegCodecResult::kLibrary;
    JpegEncoder* encoder = *handle;
    // Tested before the write, so the row that fills the buffer can still return 1 and the next
    // call reports it. A failure here does not free the encoder; qorHuxFinishJpegEncode has to be
    // called all the same.
    if (encoder->destination.overflow) return JpegCodecResult::kOverflow;
    if (qorHuxSetjmp(encoder->error.jump) != 0) return JpegCodecResult::kLibrary;
    JSAMPROW rows[1] = {const_cast<JSAMPROW>(row)};
    jpeg_write_scanlines(&encoder->info, rows, 1);
    return 1;
}

int32_t qorHuxFinishJpegEncode(JpegEncoder** handle, int32_t) {
    if (handle == nullptr || *handle == nullptr) return JpegCodecResult::kLibrary;
    JpegEncoder* encoder = *handle;
    if (encoder->destination.overflow) {
        Release(handle);
        return JpegCodecResult::kOverflow;
    }
    if (qorHuxSetjmp(encoder->error.jump) != 0) {
        Release(handle);
        return JpegCodecResult::kLibrary;
    }
    // Flushes what the library still holds, which may itself overflow; hence the second test
    // below. Having written fewer rows than the height given at the start is a library error.
    jpeg_finish_compress(&encoder->info);
    const int32_t result = encoder->destination.overflow ? JpegCodecResult::kOverflow : encoder->destination.written;
    Release(handle);
    return result;
}

// Width and height are written only once the picture has passed the size checks. Rows are packed
// without padding, so 1280 x 960 needs 3,686,400 bytes.
int32_t qorHuxDecodeJpegRgb(uint8_t* output, int32_t outputSize, int32_t* width, int32_t* height,
                            const void* data, int32_t dataSize) {
    if (output == nullptr || width == nullptr || height == nullptr || data == nullptr || dataSize <= 0) {
        return JpegCodecResult::kLibrary;
    }
    jpeg_decompress_struct info = {};
    JpegSupport::ErrorManager error;
    WholeSource source = {};
    info.err = JpegSupport::InitError(&error);
    if (qorHuxSetjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return JpegCodecResult::kLibrary;
    }
    jpeg_create_decompress(&info);
    source.manager.init_source = WholeInit;
    source.manager.fill_input_buffer = WholeFill;
    source.manager.skip_input_data = WholeSkip;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = WholeTerm;
    source.manager.next_input_byte = static_cast<const JOCTET*>(data);
    source.manager.bytes_in_buffer = static_cast<size_t>(dataSize);
    info.src = &source.manager;
    int32_t result = 1;
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        result = JpegCodecResult::kNoHeader;
    } else if (info.image_width > kMaxRgbWidth || info.image_height > kMaxRgbHeight) {
        result = JpegCodecResult::kTooLarge;
    } else if (static_cast<int64_t>(outputSize) < int64_t{info.image_width} * info.image_height * 3) {
        result = JpegCodecResult::kOutputTooSmall;
    }
    if (result != 1) {
        jpeg_destroy_decompress(&info);
        return result;
    }
    // Three components a pixel whatever the file holds; one the library cannot turn into RGB
    // (CMYK) fails as a library error.
    info.out_color_space = JCS_RGB;
    info.scale_num = 1;
    info.scale_denom = 1;
    jpeg_calc_output_dimensions(&info);
    *width = static_cast<int32_t>(info.output_width);
    *height = static_cast<int32_t>(info.output_height);
    jpeg_start_decompress(&info);
    const size_t rowBytes = static_cast<size_t>(info.output_width) * 3;
    uint8_t* to = output;
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {to};
        jpeg_read_scanlines(&info, rows, 1);
        to += rowBytes;
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return 1;
}
