// The image font: the sorted index, finding glyphs, images shared per memory pool and counted
// over frames of uses, the decoded surface and palette, broken blocks and the built-in table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "graphics/Swizzle.h"
#include "hux/Heap.h"
#include "hux/MemoryPool.h"
#include "support/ImageFontWriter.h"
#include "text/FontFixture.h"
#include "text/ImageFont.h"
#include "text/SortedPtrArray.h"

namespace {

using imagefontwriter::PatternGlyph;

// Compares the pointed-to values, not the addresses. Two comparisons are used instead of a
// subtraction, which could overflow for distant ints.
int CompareValues(const void* key, const void* element) {
    const int a = *static_cast<const int*>(key), b = *static_cast<const int*>(element);
    return a < b ? -1 : (a > b ? 1 : 0);
}

TEST(SortedPtrArrayTest, KeepsOrderGrowsOffItsInitialStorageAndClears) {
    // Non-null junk, so that the zero fill done by Init can be seen. The storage is declared
    // before the array and so outlives it.
    void* initial[2] = {reinterpret_cast<void*>(1), reinterpret_cast<void*>(2)};
    SortedPtrArray array;
    // The array starts empty on two borrowed slots; the six inserts below force it onto storage of
    // its own.
    array.Init(initial, 0, 2, 3, CompareValues);
    EXPECT_EQ(nullptr, initial[0]);  // zero-filled from the count up
    int values[] = {50, 10, 40, 30, 20, 60};
    // Iterates by reference because the array keeps the addresses: a loop copy would hand it
    // pointers that dangle.
    for (int& v : values) ASSERT_NE(nullptr, array.Insert(&v));
    // Equal in value to values[3] but at another address, which shows that duplicates are judged
    // by the comparison function.
    int duplicate = 30;
    EXPECT_EQ(nullptr, array.Insert(&duplicate));
    ASSERT_EQ(6u, array.Count());
    int expected = 10;
    for (void* element : array) {
        EXPECT_EQ(expected, *static_cast<int*>(element));
        expected += 10;
    }
    // Find returns the address of the slot, so one dereference gives the stored pointer: the
    // original element, not the key.
    EXPECT_EQ(&values[3], *array.Find(&duplicate));
    int missing = 35;
    EXPECT_EQ(nullptr, array.Find(&missing));
    EXPECT_EQ(nullptr, array.Remove(&missing));
    // Remove hands back the stored pointer and leaves the element itself alone; here it takes out
    // 50 from the middle.
    EXPECT_EQ(&values[0], array.Remove(&values[0]));
    EXPECT_EQ(5u, array.Count());
    EXPECT_EQ(nullptr, array.end()[0]);  // the freed last slot
    array.Clear();
    EXPECT_EQ(0u, array.Count());
    // Clear goes back to the caller's two slots, and the next insert lands in the first of them.
    EXPECT_EQ(initial, array.begin());
    EXPECT_NE(nullptr, array.Insert(&values[1]));
    EXPECT_EQ(&values[1], initial[0]);
}

// Two pools are set up because images are kept per pool: one glyph used from both must give two
// images.
class ImageFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& p : m_pools) {
            p.area = qorHuxMemalign(64, kPoolSize);
            p.pool = new MemoryPool(p.area, kPoolSize, "Text");
        }
        // The codes are deliberately out of order, with the lowest last, so lookups depend on the
        // index being sorted. The first glyph, 0xF8C0, owns block 0 of the pixel and palette
        // tables.
        m_written = imagefontwriter::Write({PatternGlyph(0xF8C0, 16, 16, 1), PatternGlyph(0xF8C8, 21, 16, 2),
                                            PatternGlyph(0xF892, 16, 15, 3)});
        m_written.path = "flash0:/font/imagetest.bin";
        fonttest::WriteFile(fonttest::FontFolder() + "/imagetest.bin", m_written.file);
    }
    void TearDown() override {
        // Has to come before the pools are deleted, since the surfaces live in them. Closing also
        // drops images and owners that a test left behind, and the block count confirms that the
        // memory came back.
        qorHuxImageFontClose();
        EXPECT_EQ(0u, ImageFontTesting::ImageCount());
        EXPECT_EQ(0u, ImageFontTesting::OwnerCount());
        for (auto& p : m_pools) {
            EXPECT_EQ(0, p.pool->BlockCount()) << "surfaces left in the pool";
            delete p.pool;
            qorHuxFree(p.area);
        }
    }
    void Open(uint32_t set = kImageFontGlyphSet) {
        m_descriptor = m_written.Descriptor(set);
        qorHuxImageFontOpen(1, &m_descriptor);
    }
    MemoryPool* Pool(int i) { return m_pools[i].pool; }

    static constexpr uint32_t kPoolSize = 256 * 1024;
    struct {
        void* area;
        MemoryPool* pool;
    } m_pools[2];
    imagefontwriter::Written m_written;
    ImageFontDescriptor m_descriptor{};
};

TEST_F(ImageFontTest, FindsGlyphsByCodeAndSet) {
    // A second descriptor repeats glyph 0xF8C0 in set 15 (the first wins) and adds set 14;
    // a third names a missing file and adds nothing.
    imagefontwriter::Written other = imagefontwriter::Write({PatternGlyph(0xF8C0, 8, 8, 9)});
    // Shares the path although its own file is never written. This is enough because the test only
    // looks up records and decodes no pixels.
    other.path = m_written.path;
    const ImageFontDescriptor missing = {"flash0:/font/none.bin", 15, &m_written.info, m_written.glyphs.data(),
                                         m_written.palettes.data(), m_written.pixels.data()};
    const ImageFontDescriptor list[] = {m_written.Descriptor(15), other.Descriptor(15), missing,
                                        other.Descriptor(14)};
    qorHuxImageFontOpen(4, list);
    ImageFontGlyph* glyph = qorHuxImageFontFindGlyph(0xF8C0, 15);
    ASSERT_NE(nullptr, glyph);
    // The width tells which descriptor supplied the record: 16 from the first, 8 from the repeated
    // one.
    EXPECT_EQ(16, glyph->record->width);
    ASSERT_NE(nullptr, qorHuxImageFontFindGlyph(0xF8C0, 14));
    EXPECT_EQ(8, qorHuxImageFontFindGlyph(0xF8C0, 14)->record->width);
    // 0x1F8C0 and 15 + 0x10000 equal a real code and set in their low 16 bits, so a lookup that
    // cut its arguments down would wrongly find them. 0xF8C8 exists in set 15 but not in set 14.
    struct Case {
        uint32_t code, set;
        bool found;
    } cases[] = {{0xF8C8, 15, true}, {0xF892, 15, true}, {0xF8CD, 15, false}, {0xF8C8, 14, false},
                 {0x1F8C0, 15, false}, {0xF8C0, 15 + 0x10000, false}, {0xF8C0, 13, false}};
    for (const Case& c : cases)
        EXPECT_EQ(c.found, qorHuxImageFontFindGlyph(c.code, c.set) != nullptr) << std::hex << c.code;

    // Open again is a no-op while open; after a close nothing is found.
    qorHuxImageFontOpen(1, list);
    // The same address as before shows that the index was not rebuilt.
    EXPECT_EQ(glyph, qorHuxImageFontFindGlyph(0xF8C0, 15));
    qorHuxImageFontClose();
    EXPECT_EQ(nullptr, qorHuxImageFontFindGlyph(0xF8C0, 15));
}

TEST_F(ImageFontTest, ImagesAreSharedPerPoolAndCountedOverFrames) {
    Open();
    ImageFontGlyph* glyph = qorHuxImageFontFindGlyph(0xF8C0, 15);
    ASSERT_NE(nullptr, glyph);
    // Owners whose addresses differ only above bit 31 are two owners.
    const void* ownerA = reinterpret_cast<const void*>(uintptr_t{0x100000040});
    const void* ownerB = reinterpret_cast<const void*>(uintptr_t{0x200000040});
    const void* ownerC = reinterpret_cast<const void*>(uintptr_t{0x300000040});

    // All three frames are open at once, so the uses of each owner have to be tracked separately.
    for (const void* owner : {ownerA, ownerB, ownerC}) qorHuxImageFontBeginFrame(owner);
    qorHuxImageFontUseGlyph(ownerA, Pool(0), glyph);
    qorHuxImageFontUseGlyph(ownerA, Pool(0), glyph);
    qorHuxImageFontUseGlyph(ownerB, Pool(0), glyph);
    qorHuxImageFontUseGlyph(ownerC, Pool(1), glyph);
    for (const void* owner : {ownerA, ownerB, ownerC}) qorHuxImageFontEndFrame(owner);
    EXPECT_EQ(3u, ImageFontTesting::OwnerCount());
    ImageFontImage* shared = qorHuxImageFontFindImage(Pool(0), glyph);
    ImageFontImage* own = qorHuxImageFontFindImage(Pool(1), glyph);
    ASSERT_NE(nullptr, shared);
    ASSERT_NE(nullptr, own);
    EXPECT_NE(shared, own);
    // Two uses by A and one by B, counted per call and not per owner.
    EXPECT_EQ(3u, shared->useCount);
    EXPECT_EQ(1u, own->useCount);
    // The palette counts images, not glyph uses: one image in each pool makes 2, although there
    // were four uses.
    EXPECT_EQ(2u, glyph->paletteUses);

    // A frame of A without the glyph leaves B's use; a frame of B without it frees the image.
    qorHuxImageFontBeginFrame(ownerA);
    // Ending a frame drops the uses of that owner's previous frame. A had two and made none in
    // this one, so the count falls from 3 to 1.
    qorHuxImageFontEndFrame(ownerA);
    EXPECT_EQ(1u, shared->useCount);
    qorHuxImageFontBeginFrame(ownerB);
    qorHuxImageFontEndFrame(ownerB);
    // The last use is gone and the image with it, so it is looked up again; the shared pointer
    // must not be read from here on.
    EXPECT_EQ(nullptr, qorHuxImageFontFindImage(Pool(0), glyph));
    ASSERT_NE(nullptr, glyph->palette);  // still used by the image in pool 1

    // Release mid-frame: C used the glyph in its last frame and again in this one.
    qorHuxImageFontBeginFrame(ownerC);
    qorHuxImageFontUseGlyph(ownerC, Pool(1), glyph);
    // The use of the last frame is held until this one ends, so both count for now. An image that
    // is drawn every frame therefore never falls to zero in between.
    EXPECT_EQ(2u, own->useCount);
    // Has to give back both sets of uses, the last frame's and the open one's, or the image would
    // stay at 1.
    qorHuxImageFontReleaseOwner(ownerC);
    EXPECT_EQ(nullptr, qorHuxImageFontFindImage(Pool(1), glyph));
    EXPECT_EQ(0u, glyph->paletteUses);
    EXPECT_EQ(nullptr, glyph->palette);  // gone with the last image
    EXPECT_EQ(2u, ImageFontTesting::OwnerCount());  // A and B keep empty records
    qorHuxImageFontReleaseOwner(ownerA);
    qorHuxImageFontReleaseOwner(ownerB);

    // A negative use of an image that does not exist makes and frees it at once.
    EXPECT_EQ(-1, qorHuxImageFontAddImageUse(-1, Pool(0), glyph));
    EXPECT_EQ(0u, ImageFontTesting::ImageCount());
}

TEST_F(ImageFontTest, SurfaceHoldsThePixelsSwizzledWithTheFillInThePadding) {
    Open();
    ImageFontGlyph* glyph = qorHuxImageFontFindGlyph(0xF8C8, 15);
    ASSERT_NE(nullptr, glyph);
    // No frame is begun here: the use alone creates the image, and the release at the end of the
    // test gives it back.
    qorHuxImageFontUseGlyph(this, Pool(0), glyph);
    ImageFontImage* image = qorHuxImageFontFindImage(Pool(0), glyph);
    ASSERT_NE(nullptr, image);
    Surface* surface = image->surface.Get();
    ASSERT_NE(nullptr, surface);
    EXPECT_EQ(5, surface->Format());
    EXPECT_EQ(2, surface->Layout());
    // Guarantees at least one column beyond the 21 pixels, where the repeated edge goes.
    ASSERT_GT(surface->Pitch(), 21u);
    const auto* swizzled = static_cast<const uint8_t*>(surface->GetBuffer(0));
    ASSERT_NE(nullptr, swizzled);
    const uint32_t pitch = surface->Pitch();
    std::vector<uint8_t> linear(size_t{pitch} * 16);
    // Unswizzled at the full pitch, so the padding columns are there to be checked too.
    Swizzle::SwizzledToLinear(linear.data(), pitch, swizzled, pitch, pitch, 16);
    // Relies on the pattern being the same for the same arguments, so it can stand for the glyph
    // that SetUp wrote.
    const imagefontwriter::Glyph source = PatternGlyph(0xF8C8, 21, 16, 2);
    // The copy into the surface repeats the last column once for the texture's edge.
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < pitch; ++x) {
            // Column 21 repeats pixel 20 of its row; from column 22 to the pitch each texel is the
            // fill index.
            const uint8_t want = x <= 21 ? source.pixels[y * 21 + std::min(x, 20u)] : source.fillIndex;
            ASSERT_EQ(want, linear[y * pitch + x]) << x << "," << y;
        }
    }
    Palette* palette = image->palette.Get();
    ASSERT_NE(nullptr, palette);
    EXPECT_EQ(surface->GetPalette().Get(), palette);
    EXPECT_EQ(256, palette->Count());
    // 256 entries of 4 bytes are 1024 bytes.
    EXPECT_EQ(0, std::memcmp(glyph->palette, source.palette.data(), 1024));
    qorHuxImageFontReleaseOwner(this);
}

TEST_F(ImageFontTest, BrokenBlocksGiveNoImage) {
    // Each case damages block 0, which belongs to 0xF8C0. The first four alter the tables and
    // leave the file bytes as they were; the last alters the file.
    struct Case {
        const char* name;
        void (*damage)(imagefontwriter::Written&);
    } cases[] = {
        {"pixel block cut short", [](imagefontwriter::Written& w) { w.pixels[0].packedSize -= 20; }},
        {"palette unpacks short", [](imagefontwriter::Written& w) { w.palettes[0].entryCount = 255; }},
        {"pixels past the end", [](imagefontwriter::Written& w) { w.pixels[0].offset = 0x7FFF0000; }},
        {"palette entries not 4 bytes", [](imagefontwriter::Written& w) { w.palettes[0].entrySize = 2; }},
        {"garbage bytes", [](imagefontwriter::Written& w) {
             // XOR with a non-zero value changes every byte of the block while its offset and size
             // stay valid, so the failure can only show on unpacking.
             for (uint32_t i = 0; i < w.pixels[0].packedSize; ++i) w.file[w.pixels[0].offset + i] ^= 0x5A;
         }},
    };
    for (const Case& c : cases) {
        // A fresh copy per case keeps one kind of damage from adding to the next.
        imagefontwriter::Written damaged = m_written;
        c.damage(damaged);
        fonttest::WriteFile(fonttest::FontFolder() + "/imagetest.bin", damaged.file);
        const ImageFontDescriptor descriptor = damaged.Descriptor(15);
        qorHuxImageFontOpen(1, &descriptor);
        ImageFontGlyph* glyph = qorHuxImageFontFindGlyph(0xF8C0, 15);
        // The glyph is still found, because the index does not depend on the blocks; the damage
        // shows when an image is made.
        ASSERT_NE(nullptr, glyph) << c.name;
        // A result of 0 means that no use was recorded.
        EXPECT_EQ(0, qorHuxImageFontAddImageUse(1, Pool(0), glyph)) << c.name;
        qorHuxImageFontUseGlyph(this, Pool(0), glyph);
        EXPECT_EQ(nullptr, qorHuxImageFontFindImage(Pool(0), glyph)) << c.name;
        // A failed use must not leave an owner record behind.
        EXPECT_EQ(0u, ImageFontTesting::OwnerCount()) << c.name;
        // Holds in the pixel cases too, where the palette block itself is intact.
        EXPECT_EQ(nullptr, glyph->palette) << c.name;
        // The other glyphs still draw.
        EXPECT_EQ(1, qorHuxImageFontAddImageUse(1, Pool(0), qorHuxImageFontFindGlyph(0xF892, 15))) << c.name;
        // Needed in each pass: opening while open does nothing, so the next case would otherwise
        // run on these tables. It also frees the image of 0xF892, whose use has no owner to
        // release it.
        qorHuxImageFontClose();
    }
}

TEST(ImageFontTableTest, BuiltInBlocksFollowOneAnother) {
    ASSERT_EQ(1u, qorHuxImageFontDescriptorCount);
    const ImageFontDescriptor& d = qorHuxImageFontDescriptors[0];
    EXPECT_STREQ("flash0:/font/imagefont.bin", d.path);
    EXPECT_EQ(15u, d.glyphSet);
    // Checked before the loops, which index the tables up to 25.
    ASSERT_EQ(26, d.info->glyphCount);
    // The first pixel block starts at byte 4. Each following offset must equal the sum of all
    // packed sizes before it, so a gap or an overlap fails at the first wrong block.
    uint32_t next = 4;
    for (int i = 0; i < 26; ++i) {
        EXPECT_EQ(next, d.pixels[i].offset) << i;
        next += d.pixels[i].packedSize;
        EXPECT_EQ(1, d.pixels[i].fill);
    }
    // The running offset carries on: the palettes start right where the last pixel block ends.
    for (int i = 0; i < 26; ++i) {
        EXPECT_EQ(next, d.palettes[i].offset) << i;
        next += d.palettes[i].packedSize;
        EXPECT_EQ(256, d.palettes[i].entryCount);
        EXPECT_EQ(4u, d.palettes[i].entrySize);
    }
    // The end of the last palette, 12331 bytes from the start of the file.
    EXPECT_EQ(0x302Bu, next);
}

}  // namespace
