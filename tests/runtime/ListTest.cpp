/*
 * Tests a doubly linked list whose nodes form a ring through a sentinel, which End returns.
 * Contents are built with the insertion calls and read back by following next from First to End.
 * The allocator's static s_live counts blocks in use, so two tests close the list's scope before
 * checking that it is back to zero. FailAfter and s_failAfter make allocation fail, to show what
 * the list does without storage.
 */
#include <gtest/gtest.h>

#include <vector>

#include "CountingAllocator.h"
#include "hux/List.h"

namespace {

using IntList = List<int, CountingAllocator>;

std::vector<int> Walk(const IntList& list) {
    std::vector<int> values;
    for (IntList::Node* n = list.First(); n != list.End(); n = n->next) values.push_back(n->value);
    return values;
}

TEST(List, EmptyListOwnsItsSentinel) {
    {
        IntList list;
        // The constructor allocates the sentinel, so an empty list already accounts for one live
        // block.
        EXPECT_EQ(CountingAllocator::s_live, 1);
        EXPECT_EQ(list.First(), list.End());
        EXPECT_EQ(list.End()->next, list.End());
        EXPECT_EQ(list.End()->prev, list.End());
        list.PopFront();
        list.PopBack();
        EXPECT_EQ(list.Count(), 0);
    }
    EXPECT_EQ(CountingAllocator::s_live, 0);
}

TEST(List, InsertionsAndRemovals) {
    {
        IntList list;
        ASSERT_TRUE(list.PushBack(2));
        ASSERT_TRUE(list.PushBack(3));
        ASSERT_TRUE(list.PushFront(1));
        IntList::Node* two = list.First()->next;
        IntList::Node* added = list.InsertBefore(two, 7);
        ASSERT_NE(added, nullptr);
        list.InsertBefore(list.End(), 7);
        EXPECT_EQ(Walk(list), (std::vector<int>{1, 7, 2, 3, 7}));
        EXPECT_EQ(list.Count(), 5);

        // Erase returns the node that followed the erased one: taking 2 out of 1, 7, 2, 3, 7
        // yields the 3.
        EXPECT_EQ(list.Erase(two)->value, 3);
        list.Remove(list.First()->next->value);  // a value that lives in a node it erases
        EXPECT_EQ(Walk(list), (std::vector<int>{1, 3}));
        list.PopFront();
        list.PopBack();
        EXPECT_EQ(list.Count(), 0);
        ASSERT_TRUE(list.PushBack(4));
        ASSERT_TRUE(list.PushBack(5));
    }
    EXPECT_EQ(CountingAllocator::s_live, 0);  // the destructor freed nodes and sentinel
}

TEST(List, NoStorageLeavesItUnchanged) {
    IntList list;
    ASSERT_TRUE(list.PushBack(1));
    {
        FailAfter fail(0);
        EXPECT_FALSE(list.PushBack(2));
        EXPECT_FALSE(list.PushFront(0));
        EXPECT_EQ(list.InsertBefore(list.First(), 0), nullptr);
    }
    EXPECT_EQ(Walk(list), (std::vector<int>{1}));
    EXPECT_EQ(list.Count(), 1);
}

TEST(List, WithoutASentinelItStaysEmptyUntilStorageReturns) {
    // Failure is in force before the constructor runs, so even the sentinel can't be allocated.
    FailAfter fail(0);
    IntList list;
    EXPECT_EQ(list.First(), list.End());
    EXPECT_FALSE(list.PushBack(1));
    list.PopFront();
    list.Remove(1);
    // Lifts the failure while fail is still in scope, so PushBack can get the sentinel as well as
    // its node.
    CountingAllocator::s_failAfter = -1;
    ASSERT_TRUE(list.PushBack(1));
    EXPECT_EQ(Walk(list), (std::vector<int>{1}));
}

}  // namespace
