// The second exported names give the results and effects of the functions they forward to.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "hux/DebugPrint.h"
#include "hux/Heap.h"
#include "hux/Libc.h"
#include "hux/Math.h"

namespace {

TEST(SecondNames, ForwardResultsAndEffects) {
    for (float x : {-7.5f, -1.0f, 0.0f, 0.3f, 2.0f, 1e9f}) {
        EXPECT_EQ(std::bit_cast<uint32_t>(qorHuxSinfAlias(x)), std::bit_cast<uint32_t>(qorHuxSinf(x)));
        EXPECT_EQ(std::bit_cast<uint32_t>(qorHuxCosfAlias(x)), std::bit_cast<uint32_t>(qorHuxCosf(x)));
        EXPECT_EQ(std::bit_cast<uint32_t>(qorHuxSqrtfAlias(x)), std::bit_cast<uint32_t>(qorHuxSqrtf(x)));
        EXPECT_EQ(std::bit_cast<uint32_t>(qorHuxFloorfAlias(x)), std::bit_cast<uint32_t>(qorHuxFloorf(x)));
        EXPECT_EQ(std::bit_cast<uint32_t>(qorHuxAcosfAlias(x)), std::bit_cast<uint32_t>(qorHuxAcosf(x)));
    }

    char a[8] = "abcdefg";
    char b[8] = {};
    EXPECT_EQ(qorHuxMemcpyAlias(b, a, 8), b);
    EXPECT_STREQ(b, "abcdefg");
    EXPECT_EQ(qorHuxMemcpyAlias(nullptr, a, 8), nullptr);
    EXPECT_EQ(qorHuxMemsetAlias(b, 'z', 2), b);
    EXPECT_STREQ(b, "zzcdefg");
    EXPECT_EQ(qorHuxMemcmpAlias(a, b, 8), -1);
    EXPECT_EQ(qorHuxMemmoveAlias(b + 1, b, 3), b + 1);
    EXPECT_STREQ(b, "zzzcefg");
    EXPECT_EQ(qorHuxStrlenAlias(nullptr), 0);
    EXPECT_EQ(qorHuxStrlenAlias(a), 7);
    EXPECT_EQ(qorHuxStrcpyAlias(b, "xy"), b);
    EXPECT_STREQ(b, "xy");
    EXPECT_EQ(qorHuxStrcpyAlias(nullptr, "xy"), nullptr);
    char field[5];
    EXPECT_EQ(qorHuxStrncpyAlias(field, "ab", 5), field);
    EXPECT_EQ(std::memcmp(field, "ab\0\0\0", 5), 0);

    qorHuxSrand(1);
    EXPECT_EQ(qorHuxRandAlias(), 16838);
    EXPECT_EQ(qorHuxRand(), 5758);
}

TEST(SecondNames, AllocationPairWorksWithTheMainHeap) {
    void* block = qorHuxMallocAlias(100);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A, 100);
    void* other = qorHuxMalloc(100);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(qorHuxFreeAlias(block), qorHuxFree(other));  // same result for the same kind of call
    block = qorHuxMalloc(32);
    EXPECT_EQ(qorHuxFreeAlias(block), 0);
    EXPECT_EQ(qorHuxFreeAlias(nullptr), qorHuxFree(nullptr));
}

TEST(SecondNames, DebugPrintsReturnZero) {
    EXPECT_EQ(qorHuxPrintfAlias(nullptr), 0);
    EXPECT_EQ(qorHuxPrintfAlias("%s %n", "never read", nullptr), 0);
    EXPECT_EQ(qorHuxPrintfAlias2(nullptr), 0);
    EXPECT_EQ(qorHuxPrintf("%d", 1), 0);
}

}  // namespace
