// JPEG pictures through libjpeg: always delivered as 8888, decoded at the library's 1/2, 1/4
// or 1/8 scale closest above the size asked for, whole or as a window.
//
// Library errors jump back to the buffer behind the error manager; the functions that set it
// keep no objects with destructors alive across library calls.
#include <algorithm>
#include <cstdio>
#include <new>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

#include "hux/Heap.h"
#include "hux/Libc.h"
#include "image/DecoderCommon.h"
#include "image/DecoderInput.h"
#include "image/ImageDecoder.h"
#include "image/JpegSupport.h"

namespace {

// Reads JPEG headers, decodes whole pictures or clipped windows into a plane of 4 bytes a pixel,
// and can hand out single rows instead. A JpegSession owns one libjpeg run over one input; the
// info and whole-decode calls make a temporary one, while the row path keeps one from a Begin call
// until Close. ComputeScaledSize leaves its scale in the decoder, so a later whole decode needs a
// format sized by that same call. On the row path StartDecode follows Begin, then ReadRow or
// SkipRow takes one row at a time from the top, and FinishDecode ends the run.
constexpr int32_t kSourceBufferBytes = 4096;
// Progressive files may hold any number of scans; past this many a file is refused.
constexpr int32_t kMaxScans = 500;
// What the library may allocate for one picture: above the largest picture the size limits let
// through (2^26 pixels, three components of 16-bit coefficients).
constexpr long kMaxLibraryMemory = 512L << 20;

// Created on first use and shared by all JpegDecoder objects, since the static belongs to the
// function.
int ClassLock() {
    static const int id = GraphicsLock::Create();
    return id;
}

int32_t ErrorWordOf(int code) {
    switch (code) {
        case JERR_OUT_OF_MEMORY: return ImageError::kAllocation;
        case JERR_EMPTY_IMAGE:
        case JERR_SOF_UNSUPPORTED:
        case JERR_UNKNOWN_MARKER:
        case JpegSupport::kScanLimitCode: return ImageError::kUnsupported;
        default: return ImageError::kLibrary;
    }
}

// The source over a decoder input: 4,096 bytes at a time; a stream that ends after its first
// fill continues as an end-of-image marker, one that is empty at the first fill is an error.
struct InputSource {
    jpeg_source_mgr manager;
    DecoderInput* input;
    JOCTET buffer[kSourceBufferBytes];
    bool atStart;
};

void InitSource(j_decompress_ptr info) { reinterpret_cast<InputSource*>(info->src)->atStart = true; }

// ERREXIT does not return: it leaves through the error manager. Once something has been read, a
// read of nothing is answered with an end marker, so a picture cut short still comes to an end.
boolean FillInput(j_decompress_ptr info) {
    auto* source = reinterpret_cast<InputSource*>(info->src);
    int64_t n = source->input->Read(source->buffer, kSourceBufferBytes);
    if (n <= 0) {
        if (source->atStart) ERREXIT(info, JERR_INPUT_EMPTY);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        n = 2;
    }
    source->atStart = false;
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = static_cast<size_t>(n);
    return TRUE;
}

// With 1,000 bytes left and 10,000 to skip, full refills of 4,096 bring the count to 9,000, 4,904
// and 808, which leaves 3,288 bytes in the buffer. Past the end of the input each refill still
// supplies 2 bytes, so the loop ends.
void SkipInput(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* manager = info->src;
    while (count > static_cast<long>(manager->bytes_in_buffer)) {
        count -= static_cast<long>(manager->bytes_in_buffer);
        FillInput(info);
    }
    manager->next_input_byte += count;
    manager->bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// The source lives in the library's permanent pool, so it goes away with the record and needs no
// delete. That pool exists only after jpeg_create_decompress. The empty buffer makes the library
// call FillInput for the first byte.
void UseInput(j_decompress_ptr info, DecoderInput* input) {
    if (info->src == nullptr) {
        info->src = static_cast<jpeg_source_mgr*>(
            (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(InputSource)));
    }
    auto* source = reinterpret_cast<InputSource*>(info->src);
    source->input = input;
    source->manager.init_source = InitSource;
    source->manager.fill_input_buffer = FillInput;
    source->manager.skip_input_data = SkipInput;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = TermSource;
    source->manager.bytes_in_buffer = 0;
    source->manager.next_input_byte = nullptr;
}

// The library calls this as its progress monitor while it works through the file. Scan 500 passes
// and scan 501 fails, which jumps back to the running session method and becomes kUnsupported.
void CountScans(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxScans) JpegSupport::Fail(info, JpegSupport::kScanLimitCode);
}

// Largest s of 1, 2, 4, 8 with a / s >= b.
int32_t Fit(int64_t a, int64_t b) {
    // Doubling stops before the quotient drops below b: for 4000 and 900, 4000 / 4 = 1000 still
    // fits and 4000 / 8 = 500 does not, so the result is 4. When a is less than b it is 1.
    int32_t s = 1;
    while (s < 8 && a / (s * 2) >= b) s *= 2;
    return s;
}

// For a >= 0 and b > 0: 4001 / 4 gives 1001, which is also how the library rounds its scaled
// sizes.
int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// a x b / c rounded up, as the float quotient plus one when it is not exact.
int64_t ScaledUp(int64_t a, int64_t b, int64_t c) {
    // The integer remainder decides whether the quotient is exact; floats serve only the other
    // case: 1000 x 300 / 700 is about 428.57, plus one 429.57, cut to 429.
    const int64_t product = a * b;
    if (product % c == 0) return product / c;
    return static_cast<int64_t>(static_cast<float>(a) * static_cast<float>(b) / static_cast<float>(c) + 1.0f);
}

// How a decoded row reaches the plane.
enum class Output { kRgba, kCmyk };

// The formula takes the samples as inverted, 255 meaning no ink, so colour and black multiply: c =
// 200 with k = 128 gives 25,600 / 255 = 100 for red. Alpha is set to opaque, as the source has
// none.
void ConvertCmyk(const uint8_t* from, int32_t count, uint8_t* to) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t c = from[i * 4], m = from[i * 4 + 1], y = from[i * 4 + 2], k = from[i * 4 + 3];
        to[i * 4] = static_cast<uint8_t>(c * k / 255);
        to[i * 4 + 1] = static_cast<uint8_t>(m * k / 255);
        to[i * 4 + 2] = static_cast<uint8_t>(y * k / 255);
        to[i * 4 + 3] = 255;
    }
}

// One decompression: the library record, its error manager with the jump buffer, the input.
class JpegSession {
public:
    JpegSession() {
        m_info.err = JpegSupport::InitError(&m_error);
        m_progress.progress_monitor = CountScans;
    }
    ~JpegSession() { Destroy(); }
    // The record holds pointers to the error manager, progress monitor and input of this very
    // object, which a copy would share.
    JpegSession(const JpegSession&) = delete;
    JpegSession& operator=(const JpegSession&) = delete;

    bool Open(const ImageSource& source, int32_t offset) { return m_input.OpenFile(source, offset); }
    void Open(const void* data, int32_t size) { m_input.OpenMemory(data, size); }

    // Creates the record and reads the header; fills the format when given one.
    bool ReadHeader(TextureFormat* format) {
        // Each method that can fail in the library arms the jump again, because a jump into a
        // method that has already returned is undefined.
        if (qorHuxSetjmp(m_error.jump) != 0) return Failed();
        jpeg_create_decompress(&m_info);
        m_created = true;
        // The memory limit, progress monitor and source are set only now, because creating the
        // record would have cleared them.
        m_info.mem->max_memory_to_use = kMaxLibraryMemory;
        m_info.progress = &m_progress;
        UseInput(&m_info, &m_input);
        if (jpeg_read_header(&m_info, TRUE) != JPEG_HEADER_OK) {
            Image::SetLastErrorIfUnset(ImageError::kLibrary);
            return false;
        }
        if (!ImageLimits::SizeAllowed(m_info.image_width, m_info.image_height)) {
            Image::SetLastError(ImageError::kUnsupported);
            return false;
        }
        // Both outputs have four bytes a pixel, so rows are sized alike. The library does not turn
        // CMYK into RGB, so those pictures come out as CMYK and ConvertCmyk finishes them; YCCK is
        // first brought to CMYK by the library.
        switch (m_info.jpeg_color_space) {
            case JCS_GRAYSCALE:
            case JCS_YCbCr:
            case JCS_RGB:
                m_info.out_color_space = JCS_EXT_RGBA;
                m_output = Output::kRgba;
                break;
            case JCS_CMYK:
            case JCS_YCCK:
                m_info.out_color_space = JCS_CMYK;
                m_output = Output::kCmyk;
                break;
            default:
                Image::SetLastError(ImageError::kUnsupported);
                return false;
        }
        if (format != nullptr) {
            SetDecodedFormat(format, static_cast<int32_t>(m_info.image_width),
                             static_cast<int32_t>(m_info.image_height), ImageKind::kJpeg);
            format->pixelFormat = PixelFormat::k8888;
        }
        return true;
    }

    // Decodes at 1 / scale into plane rows pitch apart: the whole picture, or the window
    // (already divided by the scale) when given.
    bool Decode(int32_t scale, const ImageRect* window, const TextureFormat& format, uint8_t* plane,
                uint64_t pitch, ImageCancelCallback cancel, void* cookie) {
        if (qorHuxSetjmp(m_error.jump) != 0) return Failed();
        m_info.scale_num = 1;
        m_info.scale_denom = static_cast<unsigned>(scale);
        // Gives the scaled size without starting, so that the window can be fitted or refused
        // before any row is decoded.
        jpeg_calc_output_dimensions(&m_info);
        if (m_info.output_components != 4) {
            Image::SetLastError(ImageError::kUnsupported);
            return false;
        }
        const int64_t outWidth = m_info.output_width;
        const int64_t outHeight = m_info.output_height;
        ImageRect r = window != nullptr ? *window : ImageRect{0, 0, static_cast<int32_t>(outWidth), static_cast<int32_t>(outHeight)};
        if (r.width <= 0 || r.height <= 0) return false;
        // A window reaching past the scaled picture is moved back inside it.
        if (r.width > outWidth) r.width = static_cast<int32_t>(outWidth);
        if (r.height > outHeight) r.height = static_cast<int32_t>(outHeight);
        // Rounding up can push a window over the edge: an 8-wide picture at 1/4 is 2 wide, and a
        // clip at x = 5, 3 wide, becomes x = 2, width 1, moved back here to x = 1.
        if (r.x + static_cast<int64_t>(r.width) > outWidth) r.x = static_cast<int32_t>(outWidth - r.width);
        if (r.y + static_cast<int64_t>(r.height) > outHeight) r.y = static_cast<int32_t>(outHeight - r.height);
        if (r.x < 0) r.x = 0;
        if (r.y < 0) r.y = 0;
        // Nothing is written past the rows and columns the plane was sized for.
        if (r.width > format.width || r.height > format.height || pitch < 4 * static_cast<uint64_t>(r.width)) return false;
        jpeg_start_decompress(&m_info);
        // The library delivers full rows, so a narrower window or a CMYK picture needs a buffer as
        // wide as the whole scaled picture. It comes from the image pool and goes when the
        // decompression is finished, aborted or destroyed.
        JSAMPARRAY row = (*m_info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&m_info), JPOOL_IMAGE,
                                                      m_info.output_width * 4, 1);
        while (m_info.output_scanline < static_cast<JDIMENSION>(r.y + r.height)) {
            if (cancel != nullptr && cancel(cookie) != 0) {
                Image::SetLastError(ImageError::kCancelled);
                return false;
            }
            const int64_t y = m_info.output_scanline;
            // Rows come in order from the top, so those above the window are decoded and dropped.
            if (y < r.y) {
                jpeg_read_scanlines(&m_info, row, 1);
                continue;
            }
            uint8_t* to = plane + pitch * static_cast<uint64_t>(y - r.y);
            // Writing straight into the plane works only for full-width RGBA rows; with a narrower
            // window the library would write past its r.width pixels.
            const bool direct = m_output == Output::kRgba && r.x == 0 && r.width == outWidth;
            jpeg_read_scanlines(&m_info, direct ? &to : row, 1);
            if (direct) continue;
            if (m_output == Output::kRgba) {
                qorHuxMemcpy(to, row[0] + r.x * 4, r.width * 4);
            } else {
                ConvertCmyk(row[0] + r.x * 4, r.width, to);
            }
        }
        // A window of a three-component picture is complete here, and the abort saves decoding the
        // rows below it.
        if (window != nullptr && m_info.num_components == 3) {
            jpeg_abort_decompress(&m_info);
            return true;
        }
        // jpeg_finish_decompress reports an error while rows are unread, so the rest is read
        // first. After a whole decode there is nothing left to read.
        while (m_info.output_scanline < m_info.output_height) {
            if (cancel != nullptr && cancel(cookie) != 0) {
                Image::SetLastError(ImageError::kCancelled);
                return false;
            }
            jpeg_read_scanlines(&m_info, row, 1);
        }
        jpeg_finish_decompress(&m_info);
        return true;
    }

    // The row interface: start, then rows of the whole scaled-1 picture.
    bool StartRows() {
        if (qorHuxSetjmp(m_error.jump) != 0) return Failed();
        m_info.scale_num = 1;
        m_info.scale_denom = 1;
        jpeg_start_decompress(&m_info);
        if (m_info.output_components != 4) {
            Image::SetLastError(ImageError::kUnsupported);
            return false;
        }
        m_row = (*m_info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&m_info), JPOOL_IMAGE,
                                            m_info.output_width * 4, 1);
        return true;
    }

    // Takes one row and copies count pixels from column first; a null out decodes the row and
    // drops it, which is how SkipRow moves on. Fails before StartRows, and after the last row,
    // where the library delivers none.
    bool NextRow(uint8_t* out, int32_t first, int32_t count) {
        if (m_row == nullptr || first < 0 || count < 0 ||
            static_cast<int64_t>(first) + count > static_cast<int64_t>(m_info.output_width)) {
            return false;
        }
        if (qorHuxSetjmp(m_error.jump) != 0) return Failed();
        if (jpeg_read_scanlines(&m_info, m_row, 1) != 1) return false;
        if (out == nullptr) return true;
        if (m_output == Output::kRgba) {
            qorHuxMemcpy(out, m_row[0] + first * 4, count * 4);
        } else {
            ConvertCmyk(m_row[0] + first * 4, count, out);
        }
        return true;
    }

    // When the abort itself raises an error, the jump comes back with a non-zero value and the
    // method just returns.
    void Abort() {
        if (m_created && qorHuxSetjmp(m_error.jump) == 0) jpeg_abort_decompress(&m_info);
    }

private:
    // Reached after a jump out of the library: the code kept in the error manager becomes the last
    // error.
    bool Failed() {
        Image::SetLastError(ErrorWordOf(m_error.code));
        return false;
    }
    void Destroy() {
        if (m_created) jpeg_destroy_decompress(&m_info);
        m_created = false;
    }

    jpeg_decompress_struct m_info = {};
    JpegSupport::ErrorManager m_error;
    jpeg_progress_mgr m_progress = {};
    bool m_created = false;
    Output m_output = Output::kRgba;
    JSAMPARRAY m_row = nullptr;
    DecoderInput m_input;
};

class JpegDecoder : public ImageDecoder {
public:
    JpegDecoder() : ImageDecoder(DecodePath::kScaledWhole) {}
    ~JpegDecoder() override { Close(); }

    int32_t GetInfoFromFile(const ImageSource& source, int32_t offset, int32_t, PlaneTable* pixels,
                            PlaneTable*, TextureFormat* format) override {
        if (format == nullptr) return 0;
        // The lock is declared before the session, so it is still held while the session is
        // destroyed.
        GraphicsLock::Guard lock(ClassLock());
        Image::SetLastError(ImageError::kOk);
        JpegSession session;
        return session.Open(source, offset) && session.ReadHeader(format) && pixels->SetDimensions(1, 1);
    }

    int32_t GetInfoFromMemory(const void* data, int32_t size, PlaneTable* pixels, PlaneTable*,
                              TextureFormat* format) override {
        if (data == nullptr || size == 0 || format == nullptr) return 0;
        GraphicsLock::Guard lock(ClassLock());
        Image::SetLastError(ImageError::kOk);
        JpegSession session;
        session.Open(data, size);
        return session.ReadHeader(format) && pixels->SetDimensions(1, 1);
    }

    // When opening or the header fails, the session stays in place until Close or the next Begin
    // call removes it.
    int32_t BeginFromFile(const ImageSource& source, int32_t offset, int32_t) override {
        GraphicsLock::Guard lock(ClassLock());
        Image::SetLastError(ImageError::kOk);
        if (!NewSession()) return 0;
        return m_session->Open(source, offset) && m_session->ReadHeader(nullptr);
    }

    int32_t BeginFromMemory(const void* data, int32_t size) override {
        GraphicsLock::Guard lock(ClassLock());
        Image::SetLastError(ImageError::kOk);
        if (!NewSession()) return 0;
        m_session->Open(data, size);
        return m_session->ReadHeader(nullptr);
    }

    int32_t StartDecode(PlaneTable* pixels, const TextureFormat& format, int32_t* lineBytes,
                        uint8_t* topDown) override {
        // StartRows is the last test, so a call refused for its planes leaves the library
        // unstarted.
        if (m_session == nullptr || pixels == nullptr || pixels->PlaneCount() != 1 || !m_session->StartRows()) {
            return 0;
        }
        const ImageRect clip = format.clipRect;
        const bool whole = clip.x == 0 && clip.y == 0 && clip.width == format.naturalWidth &&
                           clip.height == format.naturalHeight;
        *lineBytes = 4 * (whole ? format.naturalWidth : clip.width);
        *topDown = 1;
        return 1;
    }

    int32_t SupportsRows() override { return 1; }
    int32_t ReadRow(uint8_t* buffer, const RowWindow& window) override {
        return m_session != nullptr && m_session->NextRow(buffer, window.clipX, window.clipWidth);
    }
    int32_t SkipRow() override { return m_session != nullptr && m_session->NextRow(nullptr, 0, 0); }
    // Aborts rather than finishes, because the caller may stop before the last row and finishing
    // would then be an error. The session itself stays until Close.
    int32_t FinishDecode() override {
        if (m_session != nullptr) m_session->Abort();
        return 1;
    }
    int32_t Close() override {
        delete m_session;
        m_session = nullptr;
        return 1;
    }

    // Leaves the scale in m_scale for DecodeFile and DecodeMemory; a call refused with 0 leaves
    // the earlier scale as it was.
    int32_t ComputeScaledSize(ImageSize natural, ImageRect clip, ImageSize wanted, ImageSize* out) override {
        if (natural.width <= 0 || natural.height <= 0 || wanted.width <= 0 || wanted.height <= 0 ||
            clip.width <= 0 || clip.height <= 0) {
            return 0;
        }
        const bool whole = clip.x == 0 && clip.y == 0 && clip.width == natural.width && clip.height == natural.height;
        if (whole) {
            if (natural.width == wanted.width && natural.height == wanted.height) {
                m_scale = 1;
                *out = natural;
            } else if (natural.width < wanted.width || natural.height < wanted.height) {
                // Decoded whole; a scale left from an earlier, smaller decode would leave most
                // of the plane unwritten.
                m_scale = 1;
                *out = natural;
            } else {
                // The smaller of the two scales keeps both sides at or above the wanted size: 4000
                // x 3000 for 900 x 1000 allows 4 across but only 2 down, so it is decoded at 1/2
                // to 2000 x 1500.
                m_scale = std::min(Fit(natural.width, wanted.width), Fit(natural.height, wanted.height));
                *out = {static_cast<int32_t>(CeilDiv(natural.width, m_scale)),
                        static_cast<int32_t>(CeilDiv(natural.height, m_scale))};
            }
            return 1;
        }
        if (clip.width < wanted.width || clip.height < wanted.height) {
            m_scale = 1;
            *out = {clip.width, clip.height};
            return 1;
        }
        // The size the whole picture would have with the clip at the wanted size: 4000 wide with a
        // 2000-wide clip wanted at 500 gives 1000, which allows a scale of 4 and a clip 500 wide.
        const int64_t ow = ScaledUp(natural.width, wanted.width, clip.width);
        const int64_t oh = ScaledUp(natural.height, wanted.height, clip.height);
        m_scale = std::min(Fit(natural.width, ow), Fit(natural.height, oh));
        *out = {static_cast<int32_t>(CeilDiv(clip.width, m_scale)), static_cast<int32_t>(CeilDiv(clip.height, m_scale))};
        return 1;
    }

    int32_t DecodeFile(PlaneTable* pixels, PlaneTable*, TextureFormat* format, const ImageSource& source,
                       int32_t offset, int32_t, ImageCancelCallback cancel, void* cookie) override {
        if (pixels == nullptr || format == nullptr) return 0;
        GraphicsLock::Guard lock(ClassLock());
        Image::SetLastError(ImageError::kOk);
        PlaneEntry* plane = WholeDecodeTarget(pixels, nullptr, *format, 4 * static_cast<int64_t>(format->width));
        if (plane == nullptr) return 0;
        JpegSession session;
        return session.Open(source, offset) && Decode(session, *plane, *format, cancel, cookie);
    }

    int32_t DecodeMemory(PlaneTable* pixels, PlaneTable*, TextureFormat* format, const void* data,
                         int32_t size, ImageCancelCallback cancel, void* cookie) override {
        if (pixels == nullptr || format == nullptr || data == nullptr || size == 0) return 0;
        GraphicsLock::Guard lock(ClassLock());
        Image::SetLastError(ImageError::kOk);
        PlaneEntry* plane = WholeDecodeTarget(pixels, nullptr, *format, 4 * static_cast<int64_t>(format->width));
        if (plane == nullptr) return 0;
        JpegSession session;
        session.Open(data, size);
        return Decode(session, *plane, *format, cancel, cookie);
    }

private:
    bool NewSession() {
        // The old session goes first, so two are not held at once. If the new one cannot be
        // allocated, m_session is null and the row calls return 0.
        delete m_session;
        m_session = new (std::nothrow) JpegSession();
        return m_session != nullptr;
    }

    bool Decode(JpegSession& session, PlaneEntry& plane, const TextureFormat& format, ImageCancelCallback cancel,
                void* cookie) {
        if (!session.ReadHeader(nullptr)) return false;
        const ImageRect clip = format.clipRect;
        const bool whole = clip.x == 0 && clip.y == 0 && clip.width == format.naturalWidth &&
                           clip.height == format.naturalHeight;
        auto* base = static_cast<uint8_t*>(plane.data);
        const uint64_t pitch = format.RowBytes(0);
        if (whole) return session.Decode(m_scale, nullptr, format, base, pitch, cancel, cookie);
        // Rounds up as ComputeScaledSize does, so the window has the size that call reported: at
        // scale 4 a clip at x = 10, 1001 wide, becomes x = 3, width 251.
        const ImageRect window = {static_cast<int32_t>(CeilDiv(clip.x, m_scale)),
                                  static_cast<int32_t>(CeilDiv(clip.y, m_scale)),
                                  static_cast<int32_t>(CeilDiv(clip.width, m_scale)),
                                  static_cast<int32_t>(CeilDiv(clip.height, m_scale))};
        return session.Decode(m_scale, &window, format, base, pitch, cancel, cookie);
    }

    // Set by ComputeScaledSize and read by the whole decodes; the row path ignores it and works at
    // 1 / 1.
    int32_t m_scale = 1;
    JpegSession* m_session = nullptr;
};

}  // namespace

// Null when memory runs out; otherwise the caller owns the decoder.
ImageDecoder* MakeJpegDecoder() { return new (std::nothrow) JpegDecoder(); }
