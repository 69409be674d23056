// Loading by magic and the TIM2, BMP and TGA importers, compared pixel by pixel with what the
// test-side writers put in the files; truncated and corrupted files are refused.
#include <gtest/gtest.h>

#include <cstring>

#include "PictureFixture.h"
#include "graphics/GimPictureInternal.h"
#include "hux/GimPicture.h"
#include "support/BmpWriter.h"
#include "support/GimWriter.h"
#include "support/TgaWriter.h"
#include "support/Tim2Writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using gim::Refusal;

// The file is refused, by the check named.
void ExpectRefused(const Bytes& file, Refusal why, int index = 0) {
    // The load must come first: LastRefusal tells why the latest load failed.
    EXPECT_EQ(Load(file, index), nullptr);
    EXPECT_EQ(gim::LastRefusal(), why);
}

// The image's level 0 rows without their padding.
std::vector<Bytes> Rows(GimPicture* picture, int level = 0) {
    const GimBlock* image = qorGimPictureGetImage(picture);
    uint32_t w = image->width;
    uint32_t h = image->height;
    // Each level halves the size and rounds up, so a width of 3 becomes 2 and then 1.
    for (int i = 0; i < level; ++i) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    // Bits are rounded up to whole bytes: three 4-bit pixels are 12 bits and use 2 bytes. Rows lie
    // at multiples of 16 bytes, so the padding has to be stepped over but is left out of the
    // result.
    size_t used = (image->bitsPerPixel * w + 7) / 8;
    size_t stride = (used + 15) & ~size_t{15};
    const auto* p = static_cast<const uint8_t*>(qorGimPictureGetImageData(picture, level, 0));
    std::vector<Bytes> rows;
    for (uint32_t y = 0; y < h; ++y) rows.emplace_back(p + stride * y, p + stride * y + used);
    return rows;
}

// The palette is one row: 16 entries of 32 bits give 16 * 32 / 8 = 64 bytes. The picture must have
// a palette, as the block is read without a null check.
Bytes PaletteBytes(GimPicture* picture) {
    const GimBlock* palette = qorGimPictureGetPalette(picture);
    const auto* p = static_cast<const uint8_t*>(qorGimPictureGetPaletteData(picture, 0, 0));
    return Bytes(p, p + palette->width * palette->bitsPerPixel / 8);
}

// Every shorter prefix of a good file is refused, and no prefix reads past its end.
void ExpectPrefixesRefused(const Bytes& file) {
    // The cut is a vector of its own that holds just the prefix, so the loader cannot find the
    // remaining bytes behind it. The file passed in must need its last byte, or the longest prefix
    // would still load.
    for (size_t size = 0; size < file.size(); ++size) {
        Bytes cut(file.begin(), file.begin() + static_cast<long>(size));
        EXPECT_EQ(Load(cut), nullptr) << "prefix of " << size << " bytes";
    }
}

// ---- TIM2 ----

TEST(Tim2Import, EveryTypeConverts) {
    Tim2Writer::Picture p16;
    p16.imageType = 1;
    p16.width = 2;
    p16.height = 1;
    p16.levelData = {{0x34, 0x12, 0x78, 0x56}};
    Tim2Writer::Picture p24 = p16;
    p24.imageType = 2;
    p24.levelData = {{1, 2, 3, 4, 5, 6}};
    Tim2Writer::Picture p32 = p16;
    p32.imageType = 3;
    p32.levelData = {{1, 2, 3, 0x80, 4, 5, 6, 0x40}};
    Tim2Writer::Picture p4 = p16;
    p4.imageType = 4;
    p4.width = 3;
    p4.levelData = {{0x21, 0x03}};
    Bytes file = Tim2Writer::File({p16, p24, p32, p4});
    struct Case {
        int index;
        int format;
        Bytes row;
    };
    // Alpha in the file runs to 0x80 for opaque and is widened to 255: 0x80 * 255 >> 7 is 255 and
    // 0x40 * 255 >> 7 is 127. Pixels of 24 bits have no alpha and get 255.
    const Case cases[] = {
        {0, 1, {0x34, 0x12, 0x78, 0x56}},
        {1, 3, {1, 2, 3, 255, 4, 5, 6, 255}},
        {2, 3, {1, 2, 3, 255, 4, 5, 6, (0x40 * 255) >> 7}},
        {3, 4, {0x21, 0x03}},
    };
    for (const Case& c : cases) {
        PicturePtr picture = Load(file, c.index);
        ASSERT_NE(picture, nullptr) << c.index;
        EXPECT_EQ(qorGimPictureGetImage(picture.get())->format, c.format);
        EXPECT_EQ(Rows(picture.get())[0], c.row) << c.index;
    }
    // With four pictures the valid indices are 0 to 3.
    EXPECT_EQ(Load(file, 4), nullptr);
    EXPECT_EQ(Load(file, -1), nullptr);
}

TEST(Tim2Import, AlignedFileLevelsAndSwizzledPalette) {
    Tim2Writer::Picture p;
    p.imageType = 5;
    p.width = 4;
    p.height = 2;
    p.levels = 2;
    p.levelData = {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 0, 0}};  // level 1 is 2 x 1, padded in the file
    p.paletteType = 3;
    p.colourCount = 256;
    // The colour bytes of each entry hold its index in the file, so an entry read back tells where
    // it came from.
    for (int i = 0; i < 256; ++i) {
        for (int k = 0; k < 3; ++k) p.palette.push_back(static_cast<uint8_t>(i));
        p.palette.push_back(0x80);
    }
    Bytes file = Tim2Writer::File({p}, true);
    PicturePtr picture = Load(file);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(Rows(picture.get(), 0), (std::vector<Bytes>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
    EXPECT_EQ(Rows(picture.get(), 1), (std::vector<Bytes>{{9, 10}}));
    Bytes palette = PaletteBytes(picture.get());
    // Reads the first colour byte of entry i.
    auto entry = [&](int i) { return palette[4 * i]; };
    // In each group of 32 entries the second and third eights trade places: 8 reads 16, 16 reads
    // 8, and in the next group 55 reads 47. Entries 0 to 7 stay where they are.
    EXPECT_EQ(entry(7), 7);
    EXPECT_EQ(entry(8), 16);
    EXPECT_EQ(entry(16), 8);
    EXPECT_EQ(entry(32 + 23), 32 + 15);
    EXPECT_EQ(palette[4 * 5 + 3], 255);
    // Entries already in plain order stay.
    p.paletteType = 0x83;
    picture = Load(Tim2Writer::File({p}, true));
    // With 0x80 added to the palette type, entry 8 keeps its own colour.
    EXPECT_EQ(PaletteBytes(picture.get())[4 * 8], 8);
    ExpectPrefixesRefused(file);
}

// Changes one thing at a time, so that each refusal can be pinned to its own check. The cuts
// shorten the same buffer step by step and so meet the checks from the last part of the file back
// to the first.
TEST(Tim2Import, UnknownTypesAndIndicesAreRefused) {
    Tim2Writer::Picture p;
    p.imageType = 6;
    p.levelData = {Bytes(16, 0)};
    ExpectRefused(Tim2Writer::File({p}), Refusal::kTim2BadImageType);
    p.imageType = 5;
    p.paletteType = 7;
    p.colourCount = 16;
    p.palette = Bytes(64, 0);
    ExpectRefused(Tim2Writer::File({p}), Refusal::kTim2BadPaletteType);
    p.paletteType = 3;
    // The unchanged file loads, so the refusals after it come from the index or the cut alone.
    ASSERT_NE(Load(Tim2Writer::File({p})), nullptr);
    ExpectRefused(Tim2Writer::File({p}), Refusal::kTim2NoSuchPicture, 1);
    Bytes cut = Tim2Writer::File({p});
    // The palette ends the file, so losing one byte cuts into it and not into the pixels.
    cut.resize(cut.size() - 1);
    ExpectRefused(cut, Refusal::kPaletteTruncated);
    // Keeps the 16-byte file header and 40 of the 48 bytes of the picture header.
    cut.resize(16 + 40);
    ExpectRefused(cut, Refusal::kTim2PictureTruncated);
    cut.resize(10);
    ExpectRefused(cut, Refusal::kTim2HeaderTruncated);
    p.levels = 2;
    p.levelData = {Bytes(16, 0), Bytes(4, 0)};
    // A header size of 48 puts level 0 where the level sizes would be; the file ends after it.
    Bytes levels = Tim2Writer::File({p});
    // The header size is a little-endian 16-bit value at offset 12 of the picture header, which
    // follows the 16 bytes of the file header.
    levels[16 + 12] = 48;
    levels[16 + 13] = 0;
    // File header, picture header and the 16 bytes of level 0: nothing remains for a table of
    // level sizes.
    levels.resize(16 + 48 + 16);
    ExpectRefused(levels, Refusal::kTim2LevelSizesTruncated);
}

// A picture without image levels, even with a palette, has nothing to show: binding it would
// have left the last picture's texture in place.
TEST(Tim2Import, APictureWithoutLevelsIsRefused) {
    Tim2Writer::Picture p;
    p.levels = 0;
    p.paletteType = 3;
    p.colourCount = 16;
    p.palette = Bytes(64, 0);
    ExpectRefused(Tim2Writer::File({p}), Refusal::kTim2NoLevels);
}

// ---- BMP ----

struct BmpCase {
    // The name appears in failure messages, and the rows are compared without padding, in the form
    // Rows returns.
    const char* name;
    BmpWriter::Bmp bmp;
    int format;
    std::vector<Bytes> rows;   // expected, top row first
};

// Each case gives its rows in the order the picture shows them, and the last step cuts each file
// at every length.
TEST(BmpImport, EveryDepth) {
    std::vector<uint32_t> palette = {0x000000, 0x112233, 0x445566};
    std::vector<BmpCase> cases;
    {
        BmpWriter::Bmp b;
        b.bitsPerPixel = 4;
        b.width = 3;
        b.palette = palette;
        b.pixelData = BmpWriter::PackRows(4, 3, {{1, 2, 0}, {2, 0, 1}});
        // Pixels 1, 2, 0 become 0x21, 0x00, because the picture keeps the left pixel in the low
        // nibble.
        cases.push_back({"4-bit", b, 4, {{0x21, 0x00}, {0x02, 0x01}}});
    }
    {
        BmpWriter::Bmp b;
        b.width = 3;
        b.palette = palette;
        b.pixelData = BmpWriter::PackRows(8, 3, {{1, 2, 0}, {2, 0, 1}});
        cases.push_back({"8-bit", b, 5, {{1, 2, 0}, {2, 0, 1}}});
    }
    {
        BmpWriter::Bmp b;
        b.bitsPerPixel = 16;
        b.width = 1;
        b.pixelData = BmpWriter::PackRows(16, 1, {{0x1F, 0x00}, {0x00, 0x7C}});
        // Red and blue trade places: the file's 0x001F is blue, which moves to bits 10 to 14 and
        // with the alpha bit set gives 0xFC00, stored as 0x00, 0xFC.
        cases.push_back({"16-bit 5-5-5", b, 1, {{0x00, 0xFC}, {0x1F, 0x80}}});
        b.compression = 3;
        b.pixelData = BmpWriter::PackRows(16, 1, {{0x1F, 0x00}, {0x00, 0xF8}});
        // Here 0x001F becomes 0xF800. Green uses six bits, so no alpha bit is added.
        cases.push_back({"16-bit 5-6-5", b, 0, {{0x00, 0xF8}, {0x1F, 0x00}}});
    }
    {
        BmpWriter::Bmp b;
        b.bitsPerPixel = 24;
        b.width = 1;
        b.pixelData = BmpWriter::PackRows(24, 1, {{1, 2, 3}, {4, 5, 6}});
        cases.push_back({"24-bit", b, 3, {{3, 2, 1, 255}, {6, 5, 4, 255}}});
        b.bitsPerPixel = 32;
        b.pixelData = BmpWriter::PackRows(32, 1, {{1, 2, 3, 9}, {4, 5, 6, 8}});
        // The fourth byte of a 32-bit pixel is kept as alpha, where the 24-bit case fills in 255.
        cases.push_back({"32-bit", b, 3, {{3, 2, 1, 9}, {6, 5, 4, 8}}});
    }
    for (const BmpCase& c : cases) {
        Bytes file = BmpWriter::File(c.bmp);
        PicturePtr picture = Load(file);
        ASSERT_NE(picture, nullptr) << c.name;
        EXPECT_EQ(qorGimPictureGetImage(picture.get())->format, c.format) << c.name;
        EXPECT_EQ(Rows(picture.get()), c.rows) << c.name;
        ExpectPrefixesRefused(file);
    }
}

// With an info header of 108 bytes the palette begins at 14 + 108 = 122; a loader that assumed 40
// bytes would read header fields as colours.
TEST(BmpImport, PaletteFollowsTheRealInfoHeader) {
    BmpWriter::Bmp b;
    b.infoSize = 108;
    b.width = 1;
    b.height = 1;
    b.palette = {0x102030, 0x405060};
    b.pixelData = {1, 0, 0, 0};
    PicturePtr picture = Load(BmpWriter::File(b));
    ASSERT_NE(picture, nullptr);
    Bytes palette = PaletteBytes(picture.get());
    // Two colours still get a palette of 16 entries, 16 * 4 = 64 bytes, and the unused entries are
    // zero, alpha included.
    ASSERT_EQ(palette.size(), 64u);
    EXPECT_EQ(Bytes(palette.begin(), palette.begin() + 12), (Bytes{0x10, 0x20, 0x30, 255, 0x40, 0x50, 0x60, 255, 0, 0, 0, 0}));
    // One colour more than 16 moves the palette up to 256 entries.
    b.palette.resize(17);
    picture = Load(BmpWriter::File(b));
    EXPECT_EQ(qorGimPictureGetPalette(picture.get())->width, 256);
}

// The stream describes the bottom row first, so its first row is the last one expected. The
// skipped pair moves nothing: the 8s follow the 7s directly. Row 1 ends after three pixels, and
// its fourth stays 0.
TEST(BmpImport, Rle8EveryEscape) {
    BmpWriter::Bmp b;
    b.width = 4;
    b.height = 3;
    b.compression = 1;
    b.palette = {0, 0};
    b.pixelData = {
        2, 7,             // two 7s
        0, 2, 9, 9,       // skipped pair
        3, 8,             // cut at the row end: two 8s
        0, 0,             // end of row 0 (the bottom)
        0, 3, 1, 2, 3, 0, // three literals, padded
        0, 0,
        0, 6, 4, 5, 6, 7, // six literals cut at four; goes on after the four taken
        0, 1,             // end of picture
    };
    PicturePtr picture = Load(BmpWriter::File(b));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(Rows(picture.get()), (std::vector<Bytes>{{4, 5, 6, 7}, {1, 2, 3, 0}, {7, 7, 8, 8}}));
    // The stream ending before its end code is refused.
    b.pixelData.resize(b.pixelData.size() - 2);
    EXPECT_EQ(Load(BmpWriter::File(b)), nullptr);
}

// A run alternates the two nibbles of its byte, high one first. Row 0 is 1, 2, 1, 3, 4 and is
// stored low nibble first as 0x21, 0x31, 0x04; the literals 5 to 9 become 0x65, 0x87, 0x09.
TEST(BmpImport, Rle4EveryEscape) {
    BmpWriter::Bmp b;
    b.bitsPerPixel = 4;
    b.width = 5;
    b.height = 2;
    b.compression = 2;
    b.palette = {0, 0};
    b.pixelData = {
        3, 0x12,              // 1 2 1
        0, 2, 0xFF, 0xFF,     // skipped pair
        4, 0x34,              // 3 4, cut at the row end
        0, 0,
        0, 5, 0x56, 0x78, 0x90, 0,  // five literal nibbles, padded to four bytes
        0, 1,
    };
    PicturePtr picture = Load(BmpWriter::File(b));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(Rows(picture.get()), (std::vector<Bytes>{{0x65, 0x87, 0x09}, {0x21, 0x31, 0x04}}));
}

TEST(BmpImport, UnsupportedDepthAndCorruptOffsets) {
    BmpWriter::Bmp b;
    b.bitsPerPixel = 1;
    b.pixelData = Bytes(8, 0);
    ExpectRefused(BmpWriter::File(b), Refusal::kBmpBadDepth);
    // Width limit: a file whose pixels are all there, so only the limit refuses it.
    b.bitsPerPixel = 24;
    b.height = 1;
    b.width = 512;
    b.pixelData = Bytes(512 * 3, 0);
    // A width of 512 is the largest accepted here; one pixel more is refused below.
    EXPECT_NE(Load(BmpWriter::File(b)), nullptr);
    b.width = 513;
    // A row is padded to a multiple of four bytes: 513 * 3 = 1539 needs one more, while 512 * 3 =
    // 1536 needs none.
    b.pixelData = Bytes(513 * 3 + 1, 0);
    ExpectRefused(BmpWriter::File(b), Refusal::kImageTooLarge);
    b.width = 1;
    b.height = 1;
    b.pixelData = Bytes(4, 0);
    Bytes file = BmpWriter::File(b);
    // The two headers take 14 + 40 = 54 bytes, so 53 is one short.
    ExpectRefused(Bytes(file.begin(), file.begin() + 53), Refusal::kBmpHeaderTruncated);
    GimWriter::Set32(file, 10, 0xFFFFFFF0u);  // pixel data far past the end
    ExpectRefused(file, Refusal::kPixelsTruncated);
    // A failed import leaves no blocks behind.
    PicturePtr picture(qorGimPictureCreate());
    // Gives the picture an image before the load, so the null afterwards shows that a refused load
    // drops the earlier contents too.
    ASSERT_EQ(qorGimPictureCreateImage(picture.get(), 3, 4, 4, 1, 1, nullptr), 1);
    EXPECT_EQ(qorGimPictureLoad(picture.get(), file.data(), file.size(), 0), 0);
    EXPECT_EQ(qorGimPictureGetImage(picture.get()), nullptr);
}

// ---- TGA ----

TEST(TgaImport, TrueColourBothOriginsPlainAndRunLength) {
    // Two rows of 3 pixels, B G R A in the file, first file row first.
    Bytes pixels = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 5, 6, 7, 8};
    // The expected rows are R G B A, with alpha taken from the file: B G R A 1, 2, 3, 4 becomes 3,
    // 2, 1, 4.
    Bytes first = {3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4};
    Bytes second = {7, 6, 5, 8, 9, 9, 9, 9, 7, 6, 5, 8};
    for (uint8_t type : {2, 10}) {
        // Bit 0x20 says the first file row is the top one; without it that row is the bottom and
        // the expected rows trade places.
        for (uint8_t descriptor : {0x00, 0x20}) {
            TgaWriter::Tga t;
            t.imageType = type;
            t.width = 3;
            t.descriptor = descriptor;
            // The id lies between the header and the pixels, so a loader that did not skip its two
            // bytes would read shifted colours.
            t.id = "id";
            t.pixelData = type == 10 ? TgaWriter::EncodeRle(pixels, 4) : pixels;
            Bytes file = TgaWriter::File(t);
            PicturePtr picture = Load(file);
            ASSERT_NE(picture, nullptr);
            std::vector<Bytes> expected = descriptor ? std::vector<Bytes>{first, second} : std::vector<Bytes>{second, first};
            EXPECT_EQ(Rows(picture.get()), expected) << int(type) << " " << int(descriptor);
            ExpectPrefixesRefused(file);
        }
    }
}

// Pixels of 24 bits get alpha 255. Those of 16 bits are converted as in a 5-5-5 BMP: red and blue
// trade places and the alpha bit is set.
TEST(TgaImport, DeepAndShallowPixels) {
    TgaWriter::Tga t;
    t.width = 2;
    t.height = 1;
    t.depth = 24;
    t.pixelData = {1, 2, 3, 4, 5, 6};
    PicturePtr picture = Load(TgaWriter::File(t));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(Rows(picture.get())[0], (Bytes{3, 2, 1, 255, 6, 5, 4, 255}));
    t.depth = 16;
    t.pixelData = {0x1F, 0x00, 0x00, 0x7C};
    picture = Load(TgaWriter::File(t));
    EXPECT_EQ(qorGimPictureGetImage(picture.get())->format, 1);
    EXPECT_EQ(Rows(picture.get())[0], (Bytes{0x00, 0xFC, 0x1F, 0x80}));
}

// A palette entry is R G B A whatever its size in the file. A 5-bit 31 widens to 255: the 15-bit
// entry 0x03E0 is pure green and becomes 0, 255, 0, 255. The top bit is clear in the 16-bit
// entries, yet their alpha is 255.
TEST(TgaImport, ColourMappedWithEveryEntrySize) {
    struct Case {
        uint8_t bits;
        Bytes map;           // two entries
        Bytes expected;      // as R G B A
    };
    const Case cases[] = {
        {24, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 255, 6, 5, 4, 255}},
        {32, {1, 2, 3, 9, 4, 5, 6, 8}, {3, 2, 1, 9, 6, 5, 4, 8}},
        {16, {0x1F, 0x00, 0x00, 0x7C}, {0, 0, 255, 255, 255, 0, 0, 255}},
        {15, {0xE0, 0x03, 0x00, 0x00}, {0, 255, 0, 255, 0, 0, 0, 255}},
    };
    for (uint8_t type : {1, 9}) {
        for (const Case& c : cases) {
            TgaWriter::Tga t;
            t.imageType = type;
            t.depth = 8;
            t.width = 2;
            t.height = 2;
            t.descriptor = 0x20;
            t.colourMapBits = c.bits;
            t.colourMapLength = 2;
            t.colourMap = c.map;
            Bytes indices = {0, 1, 1, 1};
            t.pixelData = type == 9 ? TgaWriter::EncodeRle(indices, 1) : indices;
            PicturePtr picture = Load(TgaWriter::File(t));
            ASSERT_NE(picture, nullptr) << int(c.bits);
            Bytes palette = PaletteBytes(picture.get());
            // The palette can hold more entries than the map, so just the two that the file
            // defines are compared.
            palette.resize(8);
            EXPECT_EQ(palette, c.expected) << int(c.bits);
            EXPECT_EQ(Rows(picture.get()), (std::vector<Bytes>{{0, 1}, {1, 1}}));
        }
    }
}

// A packet byte holds its count less one in the low seven bits, and the top bit marks a run: 0x83
// is four copies, 0x03 four literals. The 3 x 2 picture has room for six pixels, so the literals 3
// and 4 are dropped.
TEST(TgaImport, RunsCrossRowsAndExtraPixelsAreDropped) {
    TgaWriter::Tga t;
    t.depth = 8;
    t.width = 3;
    t.height = 2;
    t.descriptor = 0x20;
    t.imageType = 10;  // grey-less true colour at 8 bits: bytes copied
    t.pixelData = {0x83, 7, 0x03, 1, 2, 3, 4};  // four 7s across the row end, then four literals of which two fit
    PicturePtr picture = Load(TgaWriter::File(t));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(Rows(picture.get()), (std::vector<Bytes>{{7, 7, 7}, {7, 1, 2}}));
}

TEST(TgaImport, OtherTypesAreRefusedAndUnknownMagicIsTga) {
    TgaWriter::Tga t;
    t.pixelData = Bytes(16, 0);
    // Type 34 is the accepted type 2 with bit 0x20 added, so the whole byte has to match.
    for (uint8_t type : {0, 3, 11, 34}) {
        SCOPED_TRACE(int(type));
        t.imageType = type;
        ExpectRefused(TgaWriter::File(t), Refusal::kTgaBadImageType);
    }
    t.imageType = 2;
    Bytes good = TgaWriter::File(t);
    ExpectRefused(Bytes(good.begin(), good.end() - 1), Refusal::kPixelsTruncated);
    // The header has 18 bytes, so this cut is one short.
    ExpectRefused(Bytes(good.begin(), good.begin() + 17), Refusal::kTgaHeaderTruncated);
    t.colourMapBits = 8;   // an entry size without a colour layout
    t.colourMapLength = 1;
    t.colourMap = {0};
    ExpectRefused(TgaWriter::File(t), Refusal::kTgaBadColourMapEntry);
    t.colourMapBits = 24;
    // A hundred entries of three bytes need 300, far more than the file has left.
    t.colourMapLength = 100;
    ExpectRefused(TgaWriter::File(t), Refusal::kPaletteTruncated);
    // Three bytes cannot hold a magic, so the size is checked before an importer is chosen.
    ExpectRefused(Bytes{'T', 'I', 'M'}, Refusal::kTooShort);
}

// ---- Loading by magic ----

TEST(PictureLoad, DispatchesByMagic) {
    GimWriter::Block block;
    Bytes gim = GimWriter::File({GimWriter::Chunk(3, {}, {GimWriter::Chunk(4, GimWriter::BlockBytes(block))})});
    EXPECT_NE(Load(gim), nullptr);
    Bytes gimBadHeader = gim;
    // Byte 8 lies behind the part that selects the importer, so the file is still taken for a GIM
    // and refused there instead of being tried as a TGA.
    gimBadHeader[8] = 'X';
    ExpectRefused(gimBadHeader, Refusal::kGimBadHeader);
    // Data whose magic is none of the others is read as a TGA.
    TgaWriter::Tga t;
    t.width = 1;
    t.height = 1;
    t.id = "MIG";  // the first bytes are the TGA header, not a magic
    t.pixelData = {1, 2, 3, 4};
    EXPECT_NE(Load(TgaWriter::File(t)), nullptr);
}

}  // namespace
