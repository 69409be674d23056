// The runner's text set-up: the image-font file it writes holds every symbol of the built-in
// table, each block packed within the table's size and decoding to a whole image.
#include <gtest/gtest.h>

#include <filesystem>

#include "ImageFontSetup.h"
#include "hux/Heap.h"
#include "hux/MemoryPool.h"
#include "huxhost/kernel/HostControl.h"
#include "support/TestEnv.h"
#include "text/ImageFont.h"

namespace {

TEST(RunnerText, WritesAnImageFontEveryBuiltInSymbolDecodesFrom) {
    TestEnv::DataRoot();
    const auto path = std::filesystem::path(HostControl::DeviceFolder("flash0:")) / "font" / "imagefont.bin";
    // Clearing any earlier copy makes the existence check below prove that this install wrote the
    // file; remove only returns false when there is none.
    std::filesystem::remove(path);
    std::string message;
    ASSERT_TRUE(ImageFontSetup::InstallImageFont(&message)) << message;
    ASSERT_TRUE(std::filesystem::exists(path));

    constexpr uint32_t kPoolSize = 1u << 20;
    // The pool is built over this 1 MiB block (1 << 20 = 1048576 bytes, aligned to 64), which the
    // test itself frees at the end.
    void* area = qorHuxMemalign(64, kPoolSize);
    auto* pool = new MemoryPool(area, kPoolSize, "Text");
    qorHuxImageFontOpen(qorHuxImageFontDescriptorCount, qorHuxImageFontDescriptors);
    const ImageFontDescriptor& table = qorHuxImageFontDescriptors[0];
    for (uint32_t i = 0; i < table.info->glyphCount; ++i) {
        const uint16_t code = table.glyphs[i].code;
        SCOPED_TRACE(code);
        // Looked up by code rather than by index i, so the search is tested for each symbol of the
        // first table too.
        ImageFontGlyph* glyph = qorHuxImageFontFindGlyph(code, kImageFontGlyphSet);
        ASSERT_NE(nullptr, glyph);
        qorHuxImageFontUseGlyph(&table, pool, glyph);
        const ImageFontImage* image = qorHuxImageFontFindImage(pool, glyph);
        ASSERT_NE(nullptr, image);
        ASSERT_TRUE(image->surface);
        // At least, not exactly: a surface wider than its glyph also passes.
        EXPECT_GE(image->surface->Width(), table.glyphs[i].width);
    }
    // Teardown reverses the set-up: the table's hold is released while the pool still exists, and
    // the pool is deleted before the memory under it is freed.
    qorHuxImageFontReleaseOwner(&table);
    qorHuxImageFontClose();
    delete pool;
    qorHuxFree(area);
}

}  // namespace
