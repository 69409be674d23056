// The image-font file as found on the device: the built-in records over the input's bytes.
// Every symbol is found, used in a frame (its palette and pixel blocks unpacked and copied into
// a surface), its surface read whole, and released; nothing may be read or written outside
// what the file and the records allow.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzDataRoot.h"
#include "hux/Heap.h"
#include "hux/MemoryPool.h"
#include "hux/Surface.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/kernel/HostControl.h"
#include "text/ImageFont.h"

namespace {

constexpr uint32_t kPoolSize = 1u << 20;


struct Setup {
    std::string file;
    MemoryPool* pool = nullptr;
};

const Setup& Prepare() {
    static const Setup setup = [] {
        DeviceWindow::EnsureMapped();
        static FuzzDataRoot root;
        Setup s;
        const std::string path = qorHuxImageFontDescriptors[0].path;  // "flash0:/..."
        const size_t colon = path.find(':');
        s.file = HostControl::DeviceFolder(path.substr(0, colon + 1)) + "/" + path.substr(colon + 1);
        std::filesystem::create_directories(std::filesystem::path(s.file).parent_path());
        void* area = qorHuxMemalign(64, kPoolSize);
        if (area == nullptr) std::abort();
        s.pool = new MemoryPool(area, kPoolSize, "Text");
        return s;
    }();
    return setup;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Setup& setup = Prepare();
    FILE* out = std::fopen(setup.file.c_str(), "wb");
    if (out == nullptr) std::abort();
    if (size > 0) std::fwrite(data, 1, size, out);
    std::fclose(out);

    qorHuxImageFontOpen(qorHuxImageFontDescriptorCount, qorHuxImageFontDescriptors);
    const ImageFontDescriptor& table = qorHuxImageFontDescriptors[0];
    const void* owner = &setup;
    qorHuxImageFontBeginFrame(owner);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < table.info->glyphCount; ++i) {
        ImageFontGlyph* glyph = qorHuxImageFontFindGlyph(table.glyphs[i].code, kImageFontGlyphSet);
        if (glyph == nullptr) continue;
        qorHuxImageFontUseGlyph(owner, setup.pool, glyph);
        SurfaceRef surface;
        if (qorHuxImageFontTakeSurface(setup.pool, glyph, &surface) && surface) {
            const auto* pixels = static_cast<const uint8_t*>(surface->GetBuffer(0));
            for (uint32_t b = 0; pixels != nullptr && b < surface->Pitch() * surface->Height(); ++b) sum += pixels[b];
        }
    }
    volatile uint32_t read = sum;  // the reads stay
    (void)read;
    qorHuxImageFontEndFrame(owner);
    qorHuxImageFontReleaseOwner(owner);
    qorHuxImageFontClose();
    if (ImageFontTesting::ImageCount() != 0 || setup.pool->BlockCount() != 0) std::abort();
    return 0;
}
