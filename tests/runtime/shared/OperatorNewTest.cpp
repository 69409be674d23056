// Object allocation as a plug-in module sees it through libhux.so: new takes memory from the
// framework's main heap, and a size the heap refuses gives null without running a constructor.
#include <gtest/gtest.h>

#include "NewProbe.h"
#include "hux/Heap.h"

namespace {

TEST(OperatorNew, ARefusedSizeGivesNullAndConstructsNothing) {
    bool constructed = false;
    EXPECT_EQ(NewHuge(&constructed), nullptr);
    EXPECT_FALSE(constructed);
    EXPECT_EQ(NewBytes(size_t{1} << 31), nullptr);
    EXPECT_EQ(NewNothrowHuge(), nullptr);
    DeleteBytes(nullptr);
}

TEST(OperatorNew, ObjectsLiveOnTheMainHeap) {
    void* bytes = NewBytes(100);
    ASSERT_NE(bytes, nullptr);
    DeleteBytes(bytes);
    // Given back to the main heap: the next request of that size takes the same chunk.
    void* again = qorHuxMalloc(100);
    EXPECT_EQ(again, bytes);
    qorHuxFree(again);
}

}  // namespace
