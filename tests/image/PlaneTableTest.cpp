/*
 * Checks the table that holds an image's planes and the format arithmetic that sizes them. A table
 * goes through a fixed order: dimensions, then sizes per entry, then either Allocate or borrowed
 * pointers, and finally Release or Clear. The tests pin down what happens when a step is repeated,
 * fails halfway or meets an empty table.
 */
#include <gtest/gtest.h>

#include <vector>

#include "hux/Heap.h"
#include "hux/Image.h"

namespace {

TEST(PlaneTable, DimensionsAreSetOnceAndRefuseHalfEmptyGrids) {
    PlaneTable table;
    EXPECT_EQ(0, table.SetDimensions(0, 5));
    EXPECT_EQ(0, table.SetDimensions(5, 0));
    EXPECT_EQ(1, table.SetDimensions(0, 0));
    EXPECT_EQ(nullptr, table.m_entries);
    EXPECT_EQ(1, table.Allocate());  // nothing to allocate: stays empty
    EXPECT_EQ(1, table.m_empty);

    PlaneTable one;
    ASSERT_EQ(1, one.SetDimensions(1, 1));
    // A second call is refused even though nothing is allocated yet; only Clear makes the table
    // accept new dimensions.
    EXPECT_EQ(0, one.SetDimensions(2, 1));
    EXPECT_EQ(nullptr, one.EntryAt(PlanePosition{1, 0}));
    EXPECT_NE(nullptr, one.EntryAt(PlanePosition{0, 0}));
    EXPECT_EQ(0, one.SetSizeAt(1, 4));
    one.Clear();
    EXPECT_EQ(1, one.SetDimensions(2, 1));
}

TEST(TextureFormat, SizesFollowTheAlignmentRules) {
    TextureFormat f;
    f.width = 5;
    f.height = 3;
    f.pixelFormat = PixelFormat::kIndex4;
    f.rowAlignment = 1;
    f.heightAlignment = 1;
    // Five 4-bit pixels need 2.5 bytes, rounded up to 3. Row alignment 16 then makes that 16,
    // height alignment 8 makes 3 rows 8, and the plane takes 16 x 8 = 128 bytes.
    EXPECT_EQ(3u, f.RowBytes(0));
    f.rowAlignment = 16;
    EXPECT_EQ(16u, f.RowBytes(0));
    f.heightAlignment = 8;
    EXPECT_EQ(8u, f.AlignedRows(0));
    EXPECT_EQ(128u, f.PlaneBytes(0));

    f.levelMode = 1;
    // Halving rounds up and stops at 1, so 5 goes 3, 2, 1.
    const ImageSize expected[] = {{5, 3}, {3, 2}, {2, 1}, {1, 1}};
    for (int32_t level = 0; level < 4; ++level) {
        EXPECT_EQ(expected[level].width, f.LevelSize(level).width) << level;
        EXPECT_EQ(expected[level].height, f.LevelSize(level).height) << level;
    }
    f.levelMode = 2;
    // In this mode the levels keep the full size.
    EXPECT_EQ(5, f.LevelSize(3).width);

    f.levelMode = 1;
    f.sourceRect = {1, 1, 5, 3};
    // Position and size both round up: 1 stays 1, 5 becomes 3 and 3 becomes 2.
    const ImageRect r = f.LevelSourceRect(1);
    EXPECT_EQ(1, r.x);
    EXPECT_EQ(1, r.y);
    EXPECT_EQ(3, r.width);
    EXPECT_EQ(2, r.height);

    TextureFormat unaligned;  // alignments still 0: count as 1
    unaligned.width = 3;
    unaligned.height = 2;
    unaligned.pixelFormat = PixelFormat::k8888;
    EXPECT_EQ(24u, unaligned.PlaneBytes(0));
}

TEST(PlaneTable, HugePlanesAreRefusedNotWrapped) {
    TextureFormat f;
    f.width = 40000;
    f.height = 40000;
    f.pixelFormat = PixelFormat::k8888;
    f.rowAlignment = 1;
    f.heightAlignment = 1;
    // 40000 x 40000 x 4 does not fit in 32 bits; a wrapped value would be 2105032704, which looks
    // like a valid size. The table must refuse it and leave the entry at 0.
    EXPECT_EQ(6400000000u, f.PlaneBytes(0));
    PlaneTable table;
    ASSERT_EQ(1, table.SetDimensions(1, 1));
    Image::SetLastError(ImageError::kOk);
    EXPECT_EQ(0, table.SetSizesFromFormat(f));
    EXPECT_EQ(ImageError::kAllocation, Image::GetLastError());
    EXPECT_EQ(0u, table.EntryAt(0)->size);
}

TEST(PlaneTable, AllocationIsAllOrNothing) {
    // A heap with room for three of the four planes.
    std::vector<uint8_t> area(64 * 1024 + 4096);
    Heap* heap = qorHuxCreateHeap(0, area.size(), area.data());
    ASSERT_NE(nullptr, heap);
    uint32_t before[2];
    qorHuxGetHeapInfo(heap, before);
    {
        // The inner scope destroys the table before the heap is measured again, so its own entries
        // are returned too.
        PlaneTable table(heap);
        ASSERT_EQ(1, table.SetDimensions(4, 1));
        for (int32_t i = 0; i < 4; ++i) table.SetSizeAt(i, 20 * 1024);
        Image::SetLastError(ImageError::kOk);
        EXPECT_EQ(0, table.Allocate());
        EXPECT_EQ(ImageError::kAllocation, Image::GetLastError());
        EXPECT_EQ(1, table.m_empty);
        for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(nullptr, table.EntryAt(i)->data);
    }
    uint32_t after[2];
    qorHuxGetHeapInfo(heap, after);
    EXPECT_EQ(before[0], after[0]);
    qorHuxDeleteHeap(heap);
}

TEST(PlaneTable, BorrowedBuffersAreForgottenNotFreed) {
    uint8_t borrowed[16] = {7};
    PlaneTable table;
    ASSERT_EQ(1, table.SetDimensions(1, 1));
    // Marking comes before the pointers are set, because it is accepted only while the table is
    // empty.
    ASSERT_EQ(1, table.MarkExternal());
    table.EntryAt(0)->data = borrowed;
    table.EntryAt(0)->size = sizeof borrowed;
    EXPECT_EQ(0, table.MarkExternal());  // not empty any more
    // The buffer is on the stack, so Release must drop the pointer without passing it to a heap.
    EXPECT_EQ(1, table.Release());
    EXPECT_EQ(nullptr, table.EntryAt(0)->data);
    EXPECT_EQ(7, borrowed[0]);
}

TEST(PlaneTable, AssignCopiesBytesOrStaysSizedWhenTheSourceIsEmpty) {
    PlaneTable source;
    ASSERT_EQ(1, source.SetDimensions(2, 1));
    source.SetSizeAt(0, 8);
    source.SetSizeAt(1, 4);
    PlaneTable copy;
    ASSERT_EQ(1, copy.Assign(source));
    EXPECT_EQ(1, copy.m_empty);
    EXPECT_EQ(4u, copy.EntryAt(1)->size);

    ASSERT_EQ(1, source.Allocate());
    static_cast<uint8_t*>(source.EntryAt(1)->data)[3] = 0x5A;
    // Unlike SetDimensions, Assign works on a table that already has a layout. Byte 3 is the last
    // of the 4-byte plane, so finding it shows the full length was copied, into separate memory.
    ASSERT_EQ(1, copy.Assign(source));
    EXPECT_EQ(0x5A, static_cast<uint8_t*>(copy.EntryAt(1)->data)[3]);
    EXPECT_NE(source.EntryAt(1)->data, copy.EntryAt(1)->data);
    EXPECT_EQ(1, copy.Assign(copy));
}

}  // namespace
