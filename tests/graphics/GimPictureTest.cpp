// The picture library: blocks made and loaded, the chunk walk over good and bad files, palette
// planes, sequences and the animation step.
#include <gtest/gtest.h>

#include <cstring>

#include "PictureFixture.h"
#include "graphics/GimPictureInternal.h"
#include "hux/GimPicture.h"
#include "support/GimWriter.h"

namespace {

using GimWriter::Bytes;
using gim::Refusal;

// Chunk type 4 holds an image block. The tests change one or two fields of a default block and
// wrap it here, so whatever they leave alone keeps the writer's defaults.
Bytes ImageChunk(const GimWriter::Block& block) { return GimWriter::Chunk(4, GimWriter::BlockBytes(block)); }
// A palette is written as a block one row high whose width is the number of entries. It goes out
// as chunk type 5 with level type 2, where an image made by the library has level type 1. More
// than one frame makes the loaded picture animated.
Bytes PaletteChunk(uint16_t entries, uint16_t frames = 1) {
    GimWriter::Block palette;
    palette.format = 3;
    palette.width = entries;
    palette.height = 1;
    palette.levelType = 2;
    palette.frames = frames;
    return GimWriter::Chunk(5, GimWriter::BlockBytes(palette));
}
Bytes SequenceChunk(const GimWriter::Sequence& s) { return GimWriter::Chunk(6, GimWriter::SequenceBytes(s)); }
// Wraps the children in one picture chunk (type 3) that has no data of its own, so a file from
// here holds a single picture, at index 0. The order of the children matters: the loader takes the
// first image it meets.
Bytes PictureFile(const std::vector<Bytes>& children) { return GimWriter::File({GimWriter::Chunk(3, {}, children)}); }

// Byte distance from the block's start, the unit the block's own offset table uses. It means
// something only for an address inside the same block; pixels supplied by the caller would give an
// arbitrary number.
uintptr_t OffsetIn(const GimBlock* block, const void* address) {
    return reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(block);
}

TEST(GimPictureBlocks, CreateImageLaysOutLevelsAndFrames) {
    PicturePtr picture(qorGimPictureCreate());
    ASSERT_EQ(qorGimPictureCreateImage(picture.get(), 3, 100, 60, 3, 2, nullptr), 1);
    const GimBlock* block = qorGimPictureGetImage(picture.get());
    // The header takes 48 bytes and the table 4 bytes for each level of each frame: 48 + 3 * 2 * 4
    // = 72, rounded up to 16 gives 80.
    EXPECT_EQ(block->dataOffset, 80u);
    EXPECT_EQ(block->blockSize, 63920u);
    EXPECT_EQ(block->bitsPerPixel, 32);
    EXPECT_EQ(block->refCount, 1);
    EXPECT_EQ(block->levelType, 1);
    // Rows are padded to 16 bytes. Level 0 is 400 * 60 = 24000 bytes; level 1 is 50 pixels wide,
    // 200 bytes padded to 208, times 30 = 6240; level 2 is 25 wide, 100 padded to 112, times 15 =
    // 1680. The second frame therefore starts at 80 + 31920 = 32000, and the block ends at 63920.
    const uint32_t expected[6] = {80, 24080, 30320, 32000, 56000, 62240};
    for (int e = 0; e < 6; ++e) {
        // The table runs through the levels of one frame before the next frame, so entry 4 is
        // level 1 of frame 1.
        EXPECT_EQ(OffsetIn(block, qorGimPictureGetImageData(picture.get(), e % 3, e / 3)), expected[e]);
        uint32_t fileEntry;
        std::memcpy(&fileEntry, reinterpret_cast<const uint8_t*>(block) + 48 + 4 * e, 4);
        // The table inside the block must agree with the pointers handed out, as offsets from the
        // block's start and not as addresses.
        EXPECT_EQ(fileEntry, expected[e]);
    }
    // Frames wrap both ways; levels do not.
    EXPECT_EQ(qorGimPictureGetImageData(picture.get(), 1, -1), qorGimPictureGetImageData(picture.get(), 1, 1));
    // With two frames, frame 5 is 5 mod 2 = 1 and frame -1 is also 1. Level 3 is one past the last
    // of three and answers null, so a caller stepping through levels must check the result.
    EXPECT_EQ(qorGimPictureGetImageData(picture.get(), 0, 5), qorGimPictureGetImageData(picture.get(), 0, 1));
    EXPECT_EQ(qorGimPictureGetImageData(picture.get(), 3, 0), nullptr);
    EXPECT_EQ(picture->flags, GimFlag::kImageLevels | GimFlag::kImageFrames | GimFlag::kAnimated |
                                  GimFlag::kUvWindow | GimFlag::kNonPow2);
}

TEST(GimPictureBlocks, NonPowerOfTwoImageGetsUvWindow) {
    PicturePtr picture(qorGimPictureCreate());
    ASSERT_EQ(qorGimPictureCreateImage(picture.get(), 3, 100, 60, 1, 1, nullptr), 1);
    EXPECT_EQ(picture->flags, 0x60u);
    const float* window = qorGimPictureGetUvRect(picture.get());
    ASSERT_NE(window, nullptr);
    EXPECT_FLOAT_EQ(window[2], 0.78125f);
    EXPECT_FLOAT_EQ(window[3], 0.9375f);
    EXPECT_EQ(picture->textureRowWidth, 100u);  // a multiple of 4 pixels at 32 bits
    // Creating again on the same picture replaces the image and recomputes what is derived from
    // it. 33 pixels at 4 bits need 17 bytes, padded to 32, which is 64 pixels.
    ASSERT_EQ(qorGimPictureCreateImage(picture.get(), 4, 33, 8, 1, 1, nullptr), 1);
    EXPECT_EQ(picture->textureRowWidth, 64u);   // 16 bytes are 32 pixels at 4 bits
}

TEST(GimPictureBlocks, CreatePaletteAndLoadSize) {
    PicturePtr picture(qorGimPictureCreate());
    ASSERT_EQ(qorGimPictureCreatePalette(picture.get(), 1, 256, 1, 1, nullptr), 1);
    EXPECT_EQ(qorGimPictureGetPalette(picture.get())->dataOffset, 64u);
    EXPECT_EQ(qorGimPictureGetPalette(picture.get())->blockSize, 64u + 512u);
    // The load size counts units of 32 bytes: 256 entries of 2 bytes are 512 bytes, or 16 units.
    // The 16 entries of 4 bytes below are 64 bytes, or 2 units.
    EXPECT_EQ(picture->paletteLoadSize, 16u);
    ASSERT_EQ(qorGimPictureCreatePalette(picture.get(), 3, 16, 1, 1, nullptr), 1);
    EXPECT_EQ(picture->paletteLoadSize, 2u);
    // The limits are tested from both sides: 256 entries were accepted above and 257 are refused,
    // 513 pixels are refused and 512 accepted below.
    EXPECT_EQ(qorGimPictureCreatePalette(picture.get(), 3, 257, 1, 1, nullptr), 0);
    EXPECT_EQ(gim::LastRefusal(), Refusal::kPaletteTooLarge);
    EXPECT_EQ(qorGimPictureCreateImage(picture.get(), 3, 513, 1, 1, 1, nullptr), 0);
    EXPECT_EQ(gim::LastRefusal(), Refusal::kImageTooLarge);
    EXPECT_EQ(qorGimPictureCreateImage(picture.get(), 3, 8, 8, 9, 1, nullptr), 0);
    EXPECT_EQ(gim::LastRefusal(), Refusal::kBadShape);
    EXPECT_EQ(qorGimPictureCreateImage(picture.get(), 3, 8, 8, 1, 0, nullptr), 0);
    EXPECT_EQ(gim::LastRefusal(), Refusal::kBadShape);
    EXPECT_EQ(qorGimPictureCreateImage(picture.get(), 3, 512, 512, 1, 1, nullptr), 1);
    // A successful call also resets the stored reason, so an old refusal is not mistaken for a new
    // one.
    EXPECT_EQ(gim::LastRefusal(), Refusal::kNone);
}

TEST(GimPictureBlocks, CallerPixelsAreUsedInPlace) {
    PicturePtr picture(qorGimPictureCreate());
    // A 4 x 4 image at 32 bits has 16-byte rows, 64 bytes a frame, and there are two frames.
    std::vector<uint8_t> pixels(16 * 4 * 2);
    ASSERT_EQ(qorGimPictureCreateImage(picture.get(), 3, 4, 4, 1, 2, pixels.data()), 1);
    // With the caller's pixels the block holds just the header and the table: 48 + 2 * 4 = 56,
    // rounded up to 64. The pixels stay the caller's memory and have to outlive their use through
    // the picture.
    EXPECT_EQ(qorGimPictureGetImage(picture.get())->blockSize, 64u);
    EXPECT_EQ(qorGimPictureGetImageData(picture.get(), 0, 0), pixels.data());
    EXPECT_EQ(qorGimPictureGetImageData(picture.get(), 0, 1), pixels.data() + 64);
    uint8_t other[64];
    qorGimPictureSetImageData(picture.get(), 0, 1, other);
    EXPECT_EQ(qorGimPictureGetImageData(picture.get(), 0, 1), other);
    // Setting null leaves the earlier pointer in place; it does not clear the entry.
    qorGimPictureSetImageData(picture.get(), 0, 1, nullptr);
    EXPECT_EQ(qorGimPictureGetImageData(picture.get(), 0, 1), other);
}

TEST(GimPictureFile, LoadsFirstImageAndEverySequence) {
    GimWriter::Block first;
    first.width = 8;
    first.height = 4;
    GimWriter::Block second;
    second.width = 16;
    GimWriter::Sequence s;
    // The type 9 chunk stands for one the loader does not know: it is skipped when loading but
    // still counts as a child. The second image differs in width, so the check below shows which
    // of the two was kept.
    Bytes file = PictureFile({ImageChunk(first), GimWriter::Chunk(9, {1, 2, 3, 4}), ImageChunk(second),
                              PaletteChunk(16), SequenceChunk(s), SequenceChunk(s)});
    EXPECT_EQ(qorGimGetPictureCount(file.data(), file.size()), 1);
    PicturePtr picture = Load(file);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(qorGimPictureGetImage(picture.get())->width, 8);
    EXPECT_EQ(qorGimPictureGetPalette(picture.get())->width, 16);
    EXPECT_EQ(qorGimPictureGetSequenceCount(picture.get()), 2);
    // The pixels are the file's, at the table's offsets.
    std::vector<uint32_t> offsets;
    Bytes block = GimWriter::BlockBytes(first, &offsets);
    EXPECT_EQ(std::memcmp(qorGimPictureGetImageData(picture.get(), 0, 0), block.data() + offsets[0],
                          GimWriter::LevelBytes(first, 0)),
              0);
    size_t pictureSize = 0;
    const void* chunk = qorGimFindPicture(file.data(), file.size(), 0, &pictureSize);
    ASSERT_NE(chunk, nullptr);
    // The count covers the six direct children, whether or not the loader used them; the picture
    // chunk itself is not counted.
    EXPECT_EQ(qorGimCountChunks(chunk, pictureSize, GimChunkType::kAny), 6);
    EXPECT_EQ(qorGimCountChunks(chunk, pictureSize, GimChunkType::kImage), 2);
    EXPECT_NE(qorGimFindChunk(chunk, pictureSize, GimChunkType::kSequence, 1), nullptr);
    // Indexes count among chunks of the asked type and start at 0, so with two sequences index 2
    // finds nothing.
    EXPECT_EQ(qorGimFindChunk(chunk, pictureSize, GimChunkType::kSequence, 2), nullptr);
    EXPECT_EQ(qorGimFindPicture(file.data(), file.size(), 1), nullptr);
    EXPECT_EQ(Load(file, 1), nullptr);
}

TEST(GimPictureFile, PaletteOnlyPicture) {
    PicturePtr picture = Load(PictureFile({PaletteChunk(32, 3)}));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(qorGimPictureGetImage(picture.get()), nullptr);
    // Three palette frames are enough to mark the picture animated, even with no image at all.
    EXPECT_EQ(picture->flags, GimFlag::kPaletteFrames | GimFlag::kAnimated);
}

TEST(GimPictureFile, OversizedImageIsRefusedButKept) {
    GimWriter::Block wide;
    wide.width = 513;
    wide.height = 1;
    Bytes file = PictureFile({ImageChunk(wide)});
    size_t size = 0;
    const void* chunk = qorGimFindPicture(file.data(), file.size(), 0, &size);
    PicturePtr picture(qorGimPictureCreate());
    // Loading into an existing picture answers 0 and yet leaves the image in it, so a caller must
    // go by the result and not by whether an image is present. Creating from the same chunk
    // returns null instead.
    EXPECT_EQ(qorGimPictureLoadChunk(picture.get(), chunk, size), 0);
    EXPECT_EQ(gim::LastRefusal(), Refusal::kImageTooLarge);
    EXPECT_NE(qorGimPictureGetImage(picture.get()), nullptr);
    EXPECT_EQ(qorGimPictureCreate(chunk, size), nullptr);
    // One less loads.
    wide.width = 512;
    file = PictureFile({ImageChunk(wide)});
    EXPECT_NE(Load(file), nullptr);
}

TEST(GimPictureFile, TableOverlappingTheHeaderRelocatesWhatWasChecked) {
    // A table at offset 0: its one entry is the header size word with a reference count of 0,
    // that is 48, until loading sets the count to 1.
    GimWriter::Block block;
    Bytes data = GimWriter::BlockBytes(block);
    // The word at 24 is the table's offset. Once the count becomes 1, the same four bytes read as
    // 48 + 0x10000 = 65584, far outside the block. The loader has to relocate with the value it
    // checked, 48, and not read the entry again after writing the count.
    GimWriter::Set32(data, 24, 0);
    data[2] = data[3] = 0;
    PicturePtr picture = Load(PictureFile({GimWriter::Chunk(4, data)}));
    ASSERT_NE(picture, nullptr);
    const GimBlock* image = qorGimPictureGetImage(picture.get());
    EXPECT_EQ(image->refCount, 1);
    EXPECT_EQ(OffsetIn(image, qorGimPictureGetImageData(picture.get(), 0, 0)), 48u);
}

// Files that do not hold: each must answer 0 without reading outside what it was given.
TEST(GimPictureFile, MalformedFilesAreRefused) {
    // The unpatched block must itself be loadable, or the cases below would be refused for a
    // reason other than the one they name.
    GimWriter::Block good;
    Bytes image = ImageChunk(good);
    struct Case {
        const char* name;
        int at;        // offset within the image chunk's block data (after its 16-byte header)
        uint32_t value;
        int width;     // bytes of the patch
        Refusal why;
    };
    // The offsets pick single fields: 4 the format, 8 the width, 12 the bits per pixel, 14 the
    // pitch alignment, 24 the table offset, 42 the level count, 46 the frame count and 48 the
    // first table entry. The last case uses -4 to reach back to byte 12 of the chunk header, where
    // a data offset of 8 would point inside that 16-byte header.
    const Case cases[] = {
        {"level count 0", 42, 0, 2, Refusal::kGimBadLevelCount},
        {"level count 9", 42, 9, 2, Refusal::kGimBadLevelCount},
        {"frame count 0", 46, 0, 2, Refusal::kGimBadFrameCount},
        {"width 0", 8, 0, 2, Refusal::kGimEmptyImage},
        {"bits 0", 12, 0, 2, Refusal::kGimBadBitsPerPixel},
        {"bits 24", 12, 24, 2, Refusal::kGimBadBitsPerPixel},
        // The engine sizes a level by the format: a narrower word leaves it reading past the level.
        {"format 32-bit with 16 bits", 12, 16, 2, Refusal::kGimBadBitsPerPixel},
        {"format 32-bit with 4 bits", 12, 4, 2, Refusal::kGimBadBitsPerPixel},
        {"format 16-bit with 32 bits", 4, 0, 2, Refusal::kGimBadBitsPerPixel},
        {"format 4-bit index with 32 bits", 4, 4, 2, Refusal::kGimBadBitsPerPixel},
        {"format past the last", 4, 8, 2, Refusal::kGimBadBitsPerPixel},
        {"pitch alignment 0", 14, 0, 2, Refusal::kGimBadPitchAlign},
        {"pitch alignment below a pixel", 14, 2, 2, Refusal::kGimBadPitchAlign},
        {"table past block", 24, 0x7FFFFFF0, 4, Refusal::kGimTableOutside},
        {"entry past block", 48, 0x1000, 4, Refusal::kGimLevelOutside},
        {"data before the chunk header", -4, 8, 4, Refusal::kGimBadChunk},
    };
    for (const Case& c : cases) {
        // Each case patches a fresh copy, little end first, so one fault is present at a time and
        // the reason can be checked exactly.
        Bytes chunk = image;
        for (int i = 0; i < c.width; ++i)
            chunk[static_cast<size_t>(16 + c.at + i)] = static_cast<uint8_t>(c.value >> (8 * i));
        EXPECT_EQ(Load(PictureFile({chunk})), nullptr) << c.name;
        EXPECT_EQ(gim::LastRefusal(), c.why) << c.name;
    }
    Bytes file = PictureFile({image});
    EXPECT_EQ(qorGimCheckHeader(file.data(), 0), 0);
    // Cuts the file at each length short of the whole. The copy owns just that many bytes, so a
    // loader trusting the sizes written in the file would read past the end of the vector.
    for (size_t size = 0; size < file.size(); ++size) {
        Bytes cut(file.begin(), file.begin() + static_cast<long>(size));
        EXPECT_EQ(Load(cut), nullptr) << size;
    }
    Bytes badMagic = file;
    badMagic[10] = 'X';
    EXPECT_EQ(Load(badMagic), nullptr);
    EXPECT_EQ(gim::LastRefusal(), Refusal::kGimBadHeader);
    EXPECT_EQ(Load(file, 1), nullptr);
    EXPECT_EQ(gim::LastRefusal(), Refusal::kGimNoSuchPicture);
    // A sequence whose channel table lies past its data.
    GimWriter::Sequence sequence;
    Bytes data = GimWriter::SequenceBytes(sequence);
    // The word at 20 is the offset of the channel table. The image before it is good, so the
    // refusal can only come from the sequence.
    GimWriter::Set32(data, 20, 0x1000);
    EXPECT_EQ(Load(PictureFile({image, GimWriter::Chunk(6, data)})), nullptr);
    EXPECT_EQ(gim::LastRefusal(), Refusal::kGimSequenceTablesOutside);
}

TEST(GimPictureFile, ZeroSizedChunkEndsTheWalk) {
    GimWriter::Block block;
    Bytes zero = GimWriter::Chunk(9, {});
    // The word at 4 is the chunk's size, by which the walk steps forward. A size of 0 would keep
    // it on the same chunk for ever, so it stops there, and the good image behind it is not
    // counted.
    GimWriter::Set32(zero, 4, 0);
    Bytes file = PictureFile({zero, ImageChunk(block)});
    size_t size = 0;
    const void* chunk = qorGimFindPicture(file.data(), file.size(), 0, &size);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(qorGimCountChunks(chunk, size, GimChunkType::kAny), 0);
    // A child claiming more than its parent holds ends the walk too.
    Bytes big = GimWriter::Chunk(9, {});
    GimWriter::Set32(big, 4, 0x10000);
    Bytes file2 = PictureFile({big});
    chunk = qorGimFindPicture(file2.data(), file2.size(), 0, &size);
    EXPECT_EQ(qorGimCountChunks(chunk, size, GimChunkType::kAny), 0);
}

TEST(GimPicturePlanes, PlaneMaskSplitsTheIndex) {
    GimWriter::Block block;
    block.format = 5;
    block.bitsPerPixel = 8;
    // The mask gives the upper plane's bits. Plane 0 reads the index with shift 0 and mask 15,
    // plane 1 with shift 4 and mask 15: index 0xA7 is colour 7 in plane 0 and colour 10 in plane
    // 1.
    block.planeMask = 0xF0;
    PicturePtr picture = Load(PictureFile({ImageChunk(block)}));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(qorGimPictureGetPlaneCount(picture.get()), 2);
    EXPECT_EQ(qorGimPictureGetClutMode(picture.get())[0], 0u);
    EXPECT_EQ(qorGimPictureGetClutMode(picture.get())[1], 15u);
    qorGimPictureSetPlane(picture.get(), 1);
    EXPECT_EQ(qorGimPictureGetClutMode(picture.get())[0], 4u);
    EXPECT_EQ(qorGimPictureGetClutMode(picture.get())[1], 15u);
    // Sequence data naming a plane the image lacks is ignored.
    qorGimPictureSetChannel(picture.get(), 1, 0.0f);
    // The plane is 0 before this call, so a value of 5 clamped to the last plane would show up as
    // 1.
    qorGimPictureSetChannel(picture.get(), 1, 5.0f);
    EXPECT_EQ(qorGimPictureGetPlane(picture.get()), 0);
    EXPECT_EQ(qorGimPictureGetClutMode(picture.get())[0], 0u);
}

// One sequence of one channel, run data as given; the picture's state after a step to t.
PicturePtr SequencePicture(uint16_t channel, uint16_t mode, std::vector<int16_t> runs) {
    GimWriter::Block block;
    GimWriter::Sequence s;
    s.start = 0;
    // The range ends well after the runs used here, which leaves room to ask for times beyond the
    // last run.
    s.end = 100;
    s.channels = {{channel, mode, std::move(runs)}};
    PicturePtr picture = Load(PictureFile({ImageChunk(block), SequenceChunk(s)}));
    // Choosing the sequence is what lets its channels act on the picture. A failed load is
    // returned as null, which the caller has to check.
    if (picture != nullptr) qorGimPictureSetSequence(picture.get(), 0);
    return picture;
}

// Sets the time and then animates by zero seconds, which evaluates the channels at t without
// moving on. Channel 36 drives the first filter value, used here as a plain window on the
// channel's result.
int32_t FilterAt(GimPicture* picture, float t) {
    qorGimPictureSetFrameTime(picture, t);
    qorGimPictureAnimate(picture, 0.0f);
    return static_cast<int32_t>(qorGimPictureGetTexFilter(picture)[0]);
}

TEST(GimPictureAnimation, RunsRampListAndHold) {
    // Runs are pairs of a count and a value. A positive count ramps to the next run's value over
    // that many frames, and a count of 0 holds. Here 10 goes to 20 in 3 frames, so time 1.5 gives
    // 10 + 10 * 1.5 / 3 = 15.
    PicturePtr ramp = SequencePicture(36, 1, {3, 10, 0, 20});
    ASSERT_NE(ramp, nullptr);
    EXPECT_TRUE(qorGimPictureIsAnimated(ramp.get()));
    EXPECT_EQ(FilterAt(ramp.get(), 1.5f), 15);
    EXPECT_EQ(FilterAt(ramp.get(), 4.0f), 20);
    // A time before the start reads the first value. Had it looped round to the end of the range,
    // the answer would be the held 20.
    EXPECT_EQ(FilterAt(ramp.get(), -3.0f), 10);
    // A negative count is followed by that many values, one a frame. Time 2.5 lies between the
    // last listed value, 7 at frame 2, and the held 9 at frame 3, which gives 8.
    PicturePtr list = SequencePicture(36, 1, {-3, 5, 6, 7, 0, 9});
    EXPECT_EQ(FilterAt(list.get(), 2.5f), 8);
    EXPECT_EQ(FilterAt(list.get(), 0.5f), 5);   // 5.5 rounded down
    // Mode 0 does not interpolate: the same data at 2.5 stays at 7, the value of frame 2.
    PicturePtr step = SequencePicture(36, 0, {-3, 5, 6, 7, 0, 9});
    EXPECT_EQ(FilterAt(step.get(), 2.5f), 7);
    // Run data that never holds ends at the sequence's end instead of reading on.
    PicturePtr open = SequencePicture(36, 1, {2, 4, 2, 8});
    EXPECT_EQ(FilterAt(open.get(), 1.0f), 6);
    EXPECT_EQ(FilterAt(open.get(), 50.0f), 8);
}

TEST(GimPictureAnimation, FramePairOutput) {
    // Mode 0x81 splits the channel's value into two frames and a blend. The ramp from 0 to 4 in 4
    // frames is 1.5 at time 1.5: frame 1, next frame 2, blend 0.5.
    PicturePtr rising = SequencePicture(3, 0x81, {4, 0, 0, 4});
    qorGimPictureSetFrameTime(rising.get(), 1.5f);
    qorGimPictureAnimate(rising.get(), 0.0f);
    EXPECT_EQ(qorGimPictureGetImageFrame(rising.get()), 1);
    EXPECT_EQ(qorGimPictureGetImageNextFrame(rising.get()), 2);
    EXPECT_FLOAT_EQ(qorGimPictureGetFrameBlend(rising.get()), 0.5f);
    // When the value falls, the pair follows the direction of travel. At time 1.25 the value is
    // 2.75, a quarter of the way from 3 to 2, so the frame is 3, the next one 2 and the blend
    // 0.25.
    PicturePtr falling = SequencePicture(11, 0x81, {4, 4, 0, 0});
    qorGimPictureSetFrameTime(falling.get(), 1.25f);
    qorGimPictureAnimate(falling.get(), 0.0f);
    EXPECT_EQ(qorGimPictureGetPaletteFrame(falling.get()), 3);
    EXPECT_EQ(qorGimPictureGetPaletteNextFrame(falling.get()), 2);
    EXPECT_FLOAT_EQ(qorGimPictureGetFrameBlend(falling.get()), 0.25f);
}

TEST(GimPictureAnimation, ChannelsDriveStateAndIgnoreBadValues) {
    GimWriter::Block block;
    block.width = 100;
    block.height = 60;
    GimWriter::Sequence s;
    s.loop = 0;
    s.rate = 30;
    // Pairs of channel and starting value, applied as soon as the sequence is chosen; the checks
    // below run before the first animation step. The loop flag and rate are taken over at the same
    // moment.
    s.initial = {{32, 3}, {16, 32}, {19, 32}, {38, 1}, {39, 1}, {34, 2}, {35, 0}, {37, 5}, {40, 7}};
    s.channels = {{32, 0, {0, 9}}};
    PicturePtr picture = Load(PictureFile({ImageChunk(block), SequenceChunk(s)}));
    ASSERT_NE(picture, nullptr);
    qorGimPictureSetSequence(picture.get(), 0);
    EXPECT_EQ(qorGimPictureGetSequenceIndex(picture.get()), 0);
    EXPECT_EQ(*qorGimPictureGetBlendMode(picture.get()), 3u);
    // Window channels are in texels and are divided by the power-of-two size: 32 / 128 = 0.25
    // across and 32 / 64 = 0.5 down.
    EXPECT_FLOAT_EQ(qorGimPictureGetUvRect(picture.get())[0], 0.25f);
    EXPECT_FLOAT_EQ(qorGimPictureGetUvRect(picture.get())[3], 0.5f);
    EXPECT_EQ(qorGimPictureGetTexWrap(picture.get())[0], 1u);
    EXPECT_EQ(qorGimPictureGetTexFunc(picture.get())[0], 2u);
    EXPECT_EQ(qorGimPictureGetTexFunc(picture.get())[1], 0u);
    EXPECT_EQ(qorGimPictureGetTexFilter(picture.get())[1], 5u);
    EXPECT_EQ(qorGimPictureGetFrameLoop(picture.get()), 0);
    EXPECT_FLOAT_EQ(qorGimPictureGetFrameRate(picture.get()), 30.0f);
    // Blend mode 9 from the channel is outside the table: ignored.
    qorGimPictureAnimate(picture.get(), 0.1f);
    EXPECT_EQ(*qorGimPictureGetBlendMode(picture.get()), 3u);
}

TEST(GimPictureAnimation, LoopAndClampAtTheRangeEnd) {
    PicturePtr picture(qorGimPictureCreate());
    ASSERT_EQ(qorGimPictureCreateImage(picture.get(), 5, 8, 8, 1, 4, nullptr), 1);
    qorGimPictureSetFrameRange(picture.get(), 0.0f, 10.0f);
    qorGimPictureSetFrameRate(picture.get(), 12.0f);
    qorGimPictureSetFrameTime(picture.get(), 9.0f);
    // A quarter of a second at 12 frames a second is 3 frames, so the time would reach 12, past
    // the end at 10. Looping goes back to the start exactly; the 2 frames of overshoot are
    // dropped.
    qorGimPictureAnimate(picture.get(), 0.25f);
    EXPECT_FLOAT_EQ(qorGimPictureGetFrameTime(picture.get()), 0.0f);
    qorGimPictureSetFrameLoop(picture.get(), 0);
    qorGimPictureSetFrameTime(picture.get(), 9.0f);
    qorGimPictureAnimate(picture.get(), 0.25f);
    EXPECT_FLOAT_EQ(qorGimPictureGetFrameTime(picture.get()), 10.0f);
    // The frame number follows the time and is not reduced to the four frames the image has; the
    // wrap happens when the pixels are looked up.
    EXPECT_EQ(qorGimPictureGetImageFrame(picture.get()), 10);
    // Going below the start from inside.
    qorGimPictureSetFrameTime(picture.get(), 1.0f);
    qorGimPictureAnimate(picture.get(), -0.25f);
    EXPECT_FLOAT_EQ(qorGimPictureGetFrameTime(picture.get()), 0.0f);
    qorGimPictureSetFrameLoop(picture.get(), 1);
    qorGimPictureSetFrameTime(picture.get(), 1.0f);
    // The time would go from 1 to -2. With looping on, leaving by the start lands on the end of
    // the range, 10, where the clamped case above stopped at 0.
    qorGimPictureAnimate(picture.get(), -0.25f);
    EXPECT_FLOAT_EQ(qorGimPictureGetFrameTime(picture.get()), 10.0f);
    // Without a sequence the frames follow the time.
    qorGimPictureSetFrameRange(picture.get(), -100.0f, 100.0f);
    qorGimPictureSetFrameTime(picture.get(), -0.5f);
    qorGimPictureAnimate(picture.get(), 0.0f);
    // The frame is the time rounded down, not towards zero: -0.5 gives frame -1, next frame 0 and
    // blend 0.5.
    EXPECT_EQ(qorGimPictureGetImageFrame(picture.get()), -1);
    EXPECT_EQ(qorGimPictureGetPaletteNextFrame(picture.get()), 0);
    EXPECT_FLOAT_EQ(qorGimPictureGetFrameBlend(picture.get()), 0.5f);
}

TEST(GimPictureObjects, CloneSharesBlocksAndSequences) {
    PicturePtr still(qorGimPictureCreate());
    ASSERT_EQ(qorGimPictureCreateImage(still.get(), 3, 8, 8, 1, 1, nullptr), 1);
    // A picture with nothing to animate has no state of its own to keep apart, so cloning returns
    // the same object with one more reference. That reference is given back below, and the smart
    // pointer drops the last one.
    GimPicture* same = qorGimPictureClone(still.get(), 2);
    EXPECT_EQ(same, still.get());
    EXPECT_EQ(still->refCount, 2);
    qorGimPictureRelease(same);

    GimWriter::Block block;
    GimWriter::Sequence s;
    s.channels = {{36, 1, {0, 3}}};
    PicturePtr animated = Load(PictureFile({ImageChunk(block), SequenceChunk(s)}));
    ASSERT_NE(animated, nullptr);
    animated->userWord = 7;
    // An animated picture gets a real copy, because each needs its own time and chosen sequence.
    // The image and sequence blocks are shared and counted, and the user word starts again at 0.
    PicturePtr copy(qorGimPictureClone(animated.get(), 2));
    ASSERT_NE(copy.get(), animated.get());
    EXPECT_EQ(copy->refCount, 1);
    EXPECT_EQ(copy->userWord, 0u);
    EXPECT_EQ(copy->image, animated->image);
    EXPECT_EQ(animated->image->refCount, 2);
    EXPECT_EQ(qorGimPictureGetSequence(copy.get(), 0)->refCount, 2);
    qorGimPictureSetSequence(copy.get(), 0);
    // Choosing a sequence on the copy leaves the original at -1, none chosen.
    EXPECT_EQ(qorGimPictureGetSequenceIndex(animated.get()), -1);
    copy.reset();
    // Releasing the copy gives back its share of the blocks and leaves the original as their one
    // owner.
    EXPECT_EQ(animated->image->refCount, 1);
    EXPECT_EQ(qorGimPictureGetSequence(animated.get(), 0)->refCount, 1);
}

// The calls take a missing picture and answer null or 0, so the result of a failed load can be
// passed on to them unchecked.
TEST(GimPictureObjects, NullPictureIsAccepted) {
    EXPECT_EQ(qorGimPictureGetImage(nullptr), nullptr);
    EXPECT_EQ(qorGimPictureGetUvRect(nullptr), nullptr);
    EXPECT_EQ(qorGimPictureCreateImage(nullptr, 3, 8, 8, 1, 1, nullptr), 0);
    EXPECT_EQ(qorGimPictureLoad(nullptr, "MIG.", 4, 0), 0);
    qorGimPictureAnimate(nullptr, 1.0f);
    qorGimPictureRelease(nullptr);
    EXPECT_EQ(qorGimPictureClone(nullptr, 1), nullptr);
}

}  // namespace
