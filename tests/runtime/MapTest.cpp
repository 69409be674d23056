/*
 * Tests an ordered map kept as a red-black tree, with one header node serving as End, as the
 * root's parent and in place of missing children. The central test makes the same random calls on
 * this map and on std::map and checks the whole tree after each step. Contents are read in key
 * order from Begin through Next to End. The allocator's static counters show whether nodes were
 * freed and let tests make allocation fail at a chosen point.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "CountingAllocator.h"
#include "hux/Map.h"

namespace {

using IntMap = Map<int, int, CountingAllocator>;

// Checks every red-black and header rule; returns the black height of the subtree.
template <class M>
int CheckSubtree(const typename M::Node* node, const typename M::Node* header, int& nodes) {
    // The header stands in for a missing child, so this comparison takes the place of a null
    // check. It contributes 1 to the black height.
    if (node == header) return 1;
    EXPECT_EQ(node->nil, 0);
    ++nodes;
    if (node->colour == M::kRed) {
        // The children can be read unconditionally, since a missing one is the header, which
        // CheckTree has already found to be black.
        EXPECT_NE(node->left->colour, M::kRed) << "red node with a red child";
        EXPECT_NE(node->right->colour, M::kRed) << "red node with a red child";
    }
    if (node->left != header) {
        EXPECT_EQ(node->left->parent, node);
        EXPECT_LT(node->left->key, node->key);
    }
    if (node->right != header) {
        EXPECT_EQ(node->right->parent, node);
        EXPECT_LT(node->key, node->right->key);
    }
    const int left = CheckSubtree<M>(node->left, header, nodes);
    const int right = CheckSubtree<M>(node->right, header, nodes);
    EXPECT_EQ(left, right) << "unequal black heights below " << node->key;
    // The node adds its own colour to the height of either side. With no children, a black node
    // returns 1 + 1 = 2 and a red one returns 1.
    return left + (node->colour == M::kBlack ? 1 : 0);
}

// ASSERT macros leave the function without a value, so it has to return void. Callers carry on
// after such a failure unless they test for it, as the random test does.
template <class M>
void CheckTree(const M& map) {
    const auto* header = map.End();
    ASSERT_NE(header, nullptr);
    ASSERT_EQ(header->nil, 1);
    ASSERT_EQ(header->colour, M::kBlack);
    const auto* root = header->parent;
    int nodes = 0;
    if (map.Count() == 0) {
        // In an empty map the header's three links lead back to itself.
        EXPECT_EQ(root, header);
        EXPECT_EQ(header->left, header);
        EXPECT_EQ(header->right, header);
        return;
    }
    EXPECT_EQ(root->parent, header);
    EXPECT_EQ(root->colour, M::kBlack);
    auto* leftmost = root;
    while (leftmost->left != header) leftmost = leftmost->left;
    auto* rightmost = root;
    while (rightmost->right != header) rightmost = rightmost->right;
    // The header keeps direct links to the smallest and largest nodes. They are compared with the
    // nodes found by descending from the root, because an insertion or erasure at either end has
    // to update them.
    EXPECT_EQ(header->left, leftmost);
    EXPECT_EQ(header->right, rightmost);
    CheckSubtree<M>(root, header, nodes);
    EXPECT_EQ(nodes, map.Count());
}

std::vector<std::pair<int, int>> Walk(const IntMap& map) {
    std::vector<std::pair<int, int>> items;
    for (auto* n = map.Begin(); n != map.End(); n = map.Next(n)) items.emplace_back(n->key, n->value);
    return items;
}

TEST(Map, AgreesWithStdMapUnderRandomOperations) {
    {
        IntMap map;
        std::map<int, int> oracle;
        std::mt19937 random(12345);
        // Half the steps insert, a quarter erase and a quarter look up. With just 300 possible
        // keys, from -150 to 149, inserting a present key and erasing an absent one both come up
        // often.
        for (int step = 0; step < 4000; ++step) {
            const int key = static_cast<int>(random() % 300) - 150;
            switch (random() % 4) {
            case 0:
            case 1: {
                auto result = map.Insert(key, step);
                auto expected = oracle.emplace(key, step);
                ASSERT_EQ(result.inserted, expected.second);
                // Neither map overwrites on insertion, so for a present key the node must still
                // hold the step that first stored it.
                ASSERT_EQ(result.node->value, expected.first->second);
                break;
            }
            case 2: {
                const int before = map.Count();
                const int after = map.EraseKey(key);
                // EraseKey returns the count that remains, not the number erased, so the
                // difference is 1 or 0.
                ASSERT_EQ(before - after, static_cast<int>(oracle.erase(key)));
                break;
            }
            default: {
                auto* node = map.Find(key);
                auto it = oracle.find(key);
                ASSERT_EQ(node == map.End(), it == oracle.end());
                if (node != map.End()) {
                    ASSERT_EQ(node->value, it->second);
                }
            }
            }
            ASSERT_EQ(map.Count(), static_cast<int>(oracle.size()));
            CheckTree(map);
            // Stops at the first bad step, since a broken tree would go on failing in the later
            // ones and bury the cause.
            if (HasFatalFailure() || HasNonfatalFailure()) FAIL() << "at step " << step;
        }
        const std::vector<std::pair<int, int>> expected(oracle.begin(), oracle.end());
        EXPECT_EQ(Walk(map), expected);

        const IntMap copy(map);
        CheckTree(copy);
        EXPECT_EQ(Walk(copy), Walk(map));
        // Clear frees the nodes but keeps the header, and the copy must be untouched because its
        // nodes are its own.
        map.Clear();
        CheckTree(map);
        EXPECT_EQ(CountingAllocator::s_live, 1 + 1 + copy.Count());  // two headers and the copy
    }
    EXPECT_EQ(CountingAllocator::s_live, 0);
}

TEST(Map, ErasesEveryNodeInAscendingAndDescendingOrder) {
    IntMap map;
    for (int i = 0; i < 200; ++i) map.Insert(i, i);
    CheckTree(map);
    while (map.Count() > 100) {
        // Takes the smallest node a hundred times, keys 0 to 99. The second loop then takes the
        // largest through the header's right link, 199 down to 100. Both keep one end of the tree
        // moving, which forces rebalancing from that side.
        map.Erase(map.Begin());
        CheckTree(map);
    }
    while (map.Count() > 0) {
        map.Erase(map.End()->right);
        CheckTree(map);
    }
    EXPECT_EQ(CountingAllocator::s_live, 1);
}

TEST(Map, NextWalksInKeyOrderThenReachesTheHeader) {
    Map<int32_t, const void*> versions;
    for (int32_t v : {3, 1, 2}) versions[v] = nullptr;
    auto* node = versions.Begin();
    for (int32_t v : {1, 2, 3}) {
        ASSERT_NE(node, versions.End());
        EXPECT_EQ(node->key, v);
        node = versions.Next(node);
    }
    EXPECT_EQ(node, versions.End());
}

TEST(Map, SubscriptOfAnExistingKeyKeepsTheCount) {
    Map<int, int> map;
    map[5] = 50;
    map[6] = 60;
    EXPECT_EQ(map[5], 50);
    EXPECT_EQ(map.Count(), 2);
    EXPECT_TRUE(map.Find(7) == map.End());
}

TEST(Map, StringKeysCompareAsUnsignedBytes) {
    Map<String8, int> map;
    for (const char* key : {"\x80z", "apple", "Banana", "a", "Zed"}) map[String8(key)] = 1;
    std::vector<std::string> order;
    for (auto* n = map.Begin(); n != map.End(); n = map.Next(n)) order.emplace_back(n->key.CStr());
    // As a signed char, \x80 would be negative and sort first. As an unsigned byte it is 128 and
    // comes after the letters, while capitals come before small letters.
    EXPECT_EQ(order, (std::vector<std::string>{"Banana", "Zed", "a", "apple", "\x80z"}));
    EXPECT_NE(map.Find(String8("apple")), map.End());
    map.EraseKey(String8("apple"));
    EXPECT_EQ(map.Find(String8("apple")), map.End());
}

TEST(Map, PointerKeysCompareAsAddresses) {
    int cells[3];
    Map<int*, int> map;
    map[&cells[2]] = 2;
    map[&cells[0]] = 0;
    map[&cells[1]] = 1;
    std::vector<int> values;
    for (auto* n = map.Begin(); n != map.End(); n = map.Next(n)) values.push_back(n->value);
    // Addresses within one array ascend with the index, so the expected order is known although
    // the keys went in as 2, 0, 1.
    EXPECT_EQ(values, (std::vector<int>{0, 1, 2}));
}

TEST(Map, NoStorageLeavesItUnchanged) {
    IntMap map;
    for (int i = 0; i < 20; ++i) map.Insert(i, i);
    const int live = CountingAllocator::s_live;
    {
        FailAfter fail(0);
        auto result = map.Insert(100, 1);
        EXPECT_EQ(result.node, nullptr);
        EXPECT_FALSE(result.inserted);
        // The node found for key 5 keeps its value 5, and the offered 0 is dropped.
        EXPECT_EQ(map.Insert(5, 0).node->value, 5);  // present keys need no storage
    }
    EXPECT_EQ(map.Count(), 20);
    CheckTree(map);
    {
        // A full copy needs 21 blocks. When the eleventh is refused, the copy must drop the nodes
        // it has made and end up empty, not partly filled.
        FailAfter fail(10);  // the header and nine nodes of twenty
        IntMap copy(map);
        EXPECT_EQ(copy.Count(), 0);
        CheckTree(copy);
    }
    EXPECT_EQ(CountingAllocator::s_live, live);
}

TEST(Map, WithoutAHeaderItStaysEmptyUntilStorageReturns) {
    FailAfter fail(0);
    IntMap map;
    // A failed Find still equals End when there is no header, so callers can test for absence in
    // the usual way.
    EXPECT_EQ(map.Find(1), map.End());
    EXPECT_EQ(map.EraseKey(1), 0);
    EXPECT_EQ(map.Insert(1, 1).node, nullptr);
    CountingAllocator::s_failAfter = -1;
    EXPECT_TRUE(map.Insert(1, 1).inserted);
    CheckTree(map);
}

}  // namespace
