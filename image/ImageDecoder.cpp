// The decoder base class's defaults and the decoder factory.
#include "image/ImageDecoder.h"

#include <png.h>

#include <atomic>
#include <cstring>

namespace {

// The GIM test needs all 16 bytes; the other signatures are shorter.
constexpr int32_t kProbeBytes = 16;
// Slot 0 is counted too, so valid kinds run from 1 to 6.
constexpr int32_t kKinds = 7;

// By kind: none, PNG, JPEG, TIFF, GIF, BMP, GIM.
std::atomic<ImageDecoderMaker> s_makers[kKinds] = {nullptr,        MakePngDecoder, MakeJpegDecoder, MakeTiffDecoder,
                                                   MakeGifDecoder, MakeBmpDecoder, MakeGimDecoder};

bool StartsWith(const uint8_t* data, int32_t size, const void* magic, int32_t length) {
    return size >= length && std::memcmp(data, magic, static_cast<size_t>(length)) == 0;
}

// Probe order when the kind is left to the data.
constexpr int32_t kProbeOrder[] = {ImageKind::kGim, ImageKind::kBmp, ImageKind::kJpeg,
                                   ImageKind::kPng, ImageKind::kTiff, ImageKind::kGif};

}  // namespace

// These defaults report failure, so a decoder overrides just the steps it supports. GimDecoder,
// for one, leaves the row-by-row calls as they are.
int32_t ImageDecoder::BeginFromFile(const ImageSource&, int32_t, int32_t) { return 0; }
int32_t ImageDecoder::BeginFromMemory(const void*, int32_t) { return 0; }
int32_t ImageDecoder::StartDecode(PlaneTable*, const TextureFormat&, int32_t*, uint8_t*) { return 0; }
int32_t ImageDecoder::SupportsRows() { return 0; }
int32_t ImageDecoder::ReadRow(uint8_t*, const RowWindow&) { return 0; }
int32_t ImageDecoder::SkipRow() { return 0; }
int32_t ImageDecoder::FinishDecode() { return 0; }
int32_t ImageDecoder::Close() { return 0; }
ImageDecoder::~ImageDecoder() = default;

// By default there is neither scaling nor cropping: the requested size is ignored, the natural
// size is returned, and a clip that is not the whole picture is refused. For a 100 x 50 picture
// only {0, 0, 100, 50} passes.
int32_t ImageDecoder::ComputeScaledSize(ImageSize natural, ImageRect clip, ImageSize,
                                        ImageSize* out) {
    if (clip.x != 0 || clip.y != 0 || clip.width != natural.width ||
        clip.height != natural.height) {
        return 0;
    }
    *out = natural;
    return 1;
}

int32_t ImageDecoder::AttachInPlace(PlaneTable*, PlaneTable*, TextureFormat*, const void*, int32_t,
                                    ImageCancelCallback, void*) {
    return 0;
}

// Swaps the maker in one atomic step and returns the old one, so a caller can put it back later. A
// null maker switches the kind off, and CreateImageDecoder then reports kNoDecoder. Null comes
// back for a kind out of range, but also when the slot was empty.
ImageDecoderMaker SetImageDecoderMaker(int32_t kind, ImageDecoderMaker maker) {
    if (kind < 1 || kind >= kKinds) return nullptr;
    return s_makers[kind].exchange(maker);
}

bool ProbeImageKind(int32_t kind, const uint8_t* data, int32_t size) {
    if (data == nullptr || size <= 0) return false;
    switch (kind) {
        case ImageKind::kGim:
            // The signature is 12 bytes, yet the full 16-byte file header must be present. The
            // length is given explicitly because the signature ends in a zero byte that has to
            // match as well.
            return size > 15 && std::memcmp(data, "MIG.00.1VEL\0", 12) == 0;
        case ImageKind::kBmp:
            return size > 1 && StartsWith(data, size, "BM", 2);
        case ImageKind::kJpeg:
            return size > 1 && data[0] == 0xFF && data[1] == 0xD8;
        case ImageKind::kPng:
            // png_sig_cmp returns 0 on a match, as memcmp does.
            return size > 7 && png_sig_cmp(data, 0, 8) == 0;
        case ImageKind::kTiff:
            return size > 3 && (StartsWith(data, size, "II*\0", 4) || StartsWith(data, size, "MM\0*", 4));
        case ImageKind::kGif:
            return StartsWith(data, size, "GIF87a", 6) || StartsWith(data, size, "GIF89a", 6);
        default:
            return false;
    }
}

// Makes a decoder for the data, or returns null with the error word set. The caller owns the
// result.
ImageDecoder* CreateImageDecoder(const void* probe, int32_t size, int32_t kind) {
    const auto* data = static_cast<const uint8_t*>(probe);
    if (kind == ImageKind::kProbe) {
        for (int32_t candidate : kProbeOrder) {
            if (!ProbeImageKind(candidate, data, size)) continue;
            // The first signature that matches settles the kind: if its maker is missing or fails,
            // no other candidate is tried. The maker is loaded once into a local, so a concurrent
            // SetImageDecoderMaker cannot turn it null between the test and the call.
            const ImageDecoderMaker maker = s_makers[candidate].load();
            ImageDecoder* decoder = maker == nullptr ? nullptr : maker();
            if (decoder == nullptr) Image::SetLastError(ImageError::kNoDecoder);
            return decoder;
        }
        Image::SetLastError(ImageError::kUnsupported);
        return nullptr;
    }
    if (kind < 1 || kind >= kKinds) {
        Image::SetLastError(ImageError::kUnsupported);
        return nullptr;
    }
    const ImageDecoderMaker maker = s_makers[kind].load();
    // A kind named by the caller must still match the data's signature; a mismatch gives
    // kNoDecoder, not kUnsupported.
    ImageDecoder* decoder =
        ProbeImageKind(kind, data, size) && maker != nullptr ? maker() : nullptr;
    if (decoder == nullptr) Image::SetLastError(ImageError::kNoDecoder);
    return decoder;
}

// Probes the bytes at offset, not at the start of the file, so a picture packed inside a larger
// file is recognised. On success the caller owns the decoder, and the tables and format hold what
// it read from the headers.
ImageDecoder* OpenDecoderFromFile(const ImageSource& source, int32_t offset, int32_t size,
                                  int32_t kind, PlaneTable* pixels, PlaneTable* palette,
                                  TextureFormat* format) {
    // A short file leaves the rest of the probe zero, never stale bytes.
    uint8_t probe[kProbeBytes] = {};
    int32_t read = 0;
    if (!source.ReadHeader(offset, probe, kProbeBytes, &read)) {
        Image::SetLastError(ImageError::kOpen);
        return nullptr;
    }
    // Passing the count actually read lets the length tests refuse a file too short for a
    // signature.
    ImageDecoder* decoder = CreateImageDecoder(probe, read, kind);
    if (decoder == nullptr) return nullptr;
    if (!decoder->GetInfoFromFile(source, offset, size, pixels, palette, format)) {
        delete decoder;
        // A decoder may already have stored a more exact error, which must not be replaced by the
        // general one.
        Image::SetLastErrorIfUnset(ImageError::kLibrary);
        return nullptr;
    }
    return decoder;
}

ImageDecoder* OpenDecoderFromMemory(const void* data, int32_t size, int32_t kind,
                                    PlaneTable* pixels, PlaneTable* palette,
                                    TextureFormat* format) {
    // No probe copy is needed, as the data is already in memory. Null data or a size of zero
    // matches no signature, so it fails here before GetInfoFromMemory can see it.
    ImageDecoder* decoder = CreateImageDecoder(data, size, kind);
    if (decoder == nullptr) return nullptr;
    if (!decoder->GetInfoFromMemory(data, size, pixels, palette, format)) {
        delete decoder;
        Image::SetLastErrorIfUnset(ImageError::kLibrary);
        return nullptr;
    }
    return decoder;
}
