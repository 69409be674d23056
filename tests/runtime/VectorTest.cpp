/*
 * Checks the capacity steps, element order and failure behaviour of Vector. The int and byte
 * vectors take their storage through CountingAllocator, whose live count shows whether storage
 * went back, while the string vectors use the default allocator. Expected capacities are multiples
 * of ten, and the tests trace when a step is added, given back or kept.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CountingAllocator.h"
#include "hux/String.h"
#include "hux/Vector.h"

namespace {

using IntVector = Vector<int, CountingAllocator>;

// Appends 0 to count - 1 after what is already there, starting at 0 again on a later call. A
// failed ASSERT_TRUE leaves this helper, not the test that called it.
void Fill(IntVector& v, int count) {
    for (int i = 0; i < count; ++i) ASSERT_TRUE(v.PushBack(i));
}

TEST(Vector, GrowsByTenAndShrinksOneStepPerErase) {
    IntVector v;
    EXPECT_EQ(v.Capacity(), 0);
    Fill(v, 1);
    EXPECT_EQ(v.Capacity(), 10);
    Fill(v, 10);  // 11 elements
    EXPECT_EQ(v.Count(), 11);
    EXPECT_EQ(v.Capacity(), 20);
    Fill(v, 25);  // 36 elements
    EXPECT_EQ(v.Capacity(), 40);

    // The end index is exclusive, so (0, 16) removes 16 of 36. A step goes back when the count is
    // below capacity - 20, and 20 < 20 is false.
    EXPECT_EQ(v.Erase(0, 16), 0);  // leaves exactly 20: nothing given back
    EXPECT_EQ(v.Count(), 20);
    EXPECT_EQ(v.Capacity(), 40);
    v.Erase(5, 15);  // leaves 10 of 40: one step only
    EXPECT_EQ(v.Capacity(), 30);
    v.Erase(0, 1);  // 9 < 30 - 20: another step
    EXPECT_EQ(v.Capacity(), 20);
    v.Clear();
    EXPECT_EQ(v.Capacity(), 0);
    EXPECT_EQ(CountingAllocator::s_live, 0);
}

TEST(Vector, EraseMovesTheTailAndReturnsTheFirstPosition) {
    IntVector v;
    Fill(v, 8);
    // Takes out 2, 3 and 4, so 5 moves down to index 2, the position returned.
    EXPECT_EQ(v.Erase(2, 5), 2);
    EXPECT_EQ(std::vector<int>(v.begin(), v.end()), (std::vector<int>{0, 1, 5, 6, 7}));
}

TEST(Vector, InsertAndInsertRangeKeepOrder) {
    Vector<String8> v;
    for (const char* s : {"a", "b", "c"}) ASSERT_TRUE(v.PushBack(String8(s)));
    EXPECT_EQ(v.Insert(1, String8("x")), 1);
    EXPECT_EQ(v.Insert(4, String8("end")), 4);
    const String8 range[] = {String8("p"), String8("q"), String8("r"), String8("s"),
                             String8("t"), String8("u"), String8("v"), String8("w")};
    ASSERT_TRUE(v.InsertRange(2, range, range + 8));  // 5 + 8 needs 13: capacity 20
    EXPECT_EQ(v.Capacity(), 20);
    ASSERT_TRUE(v.InsertRange(13, range, range + 1));  // at the end: no tail to move
    // An empty range succeeds and changes nothing.
    ASSERT_TRUE(v.InsertRange(0, range, range));
    std::string joined;
    for (const String8& s : v) joined += std::string(s.CStr()) + ",";
    EXPECT_EQ(joined, "a,x,p,q,r,s,t,u,v,w,b,c,end,p,");
}

TEST(Vector, InsertRangeGrowsByWholeSteps) {
    IntVector v;
    Fill(v, 15);
    const int range[12] = {};
    ASSERT_TRUE(v.InsertRange(3, range, range + 12));  // 27 of 20: capacity 30
    EXPECT_EQ(v.Capacity(), 30);
    ASSERT_TRUE(v.InsertRange(0, range, range + 3));  // 30 of 30: unchanged
    EXPECT_EQ(v.Capacity(), 30);
}

TEST(Vector, PushingAnElementOfItselfWhileGrowing) {
    Vector<String8> v;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(v.PushBack(String8("first")));
    ASSERT_EQ(v.Capacity(), 10);
    // At 10 of 10 the append needs new storage while its argument still refers into the old one.
    ASSERT_TRUE(v.PushBack(v[0]));
    EXPECT_STREQ(v[10].CStr(), "first");
    // There is room here, 11 of 20, but the shift for index 0 moves the very slot the argument
    // refers to.
    EXPECT_EQ(v.Insert(0, v[10]), 0);
    EXPECT_STREQ(v[0].CStr(), "first");
}

TEST(Vector, ResizeZeroesNewEntriesAndGrowsInSteps) {
    Vector<uint8_t, CountingAllocator> bytes;
    ASSERT_TRUE(bytes.PushBack(7));
    ASSERT_TRUE(bytes.Resize(23));
    EXPECT_EQ(bytes.Count(), 23);
    EXPECT_EQ(bytes.Capacity(), 30);
    EXPECT_EQ(bytes[0], 7);
    for (int i = 1; i < 23; ++i) EXPECT_EQ(bytes[i], 0) << i;
    ASSERT_TRUE(bytes.Resize(2));  // the storage stays
    EXPECT_EQ(bytes.Capacity(), 30);
    EXPECT_EQ(bytes.Count(), 2);
    EXPECT_FALSE(bytes.Resize(-1));
    bytes.Clear();
    EXPECT_EQ(CountingAllocator::s_live, 0);
}

TEST(Vector, NoStorageLeavesItUnchanged) {
    IntVector v;
    // Filled to 10 of 10, so each call in the block below needs more storage.
    Fill(v, 10);
    {
        FailAfter fail(0);
        EXPECT_FALSE(v.PushBack(99));
        EXPECT_EQ(v.Insert(0, 99), -1);
        const int range[3] = {};
        EXPECT_FALSE(v.InsertRange(0, range, range + 3));
        EXPECT_FALSE(v.Reserve(50));
        EXPECT_FALSE(v.Resize(11));
    }
    EXPECT_EQ(v.Count(), 10);
    EXPECT_EQ(v.Capacity(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(v[i], i);
    // Outside the failing block, so the refusal comes from the size asked for, not from the
    // allocator.
    EXPECT_FALSE(v.Reserve(5));  // below the count
}

}  // namespace
