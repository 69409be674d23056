// The second exported names give the results and effects of the functions they forward to.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "hux/DebugPrint.h"
#include "hux/Heap.h"
#include "hux/Libc.h"
#include "hux/Math.h"
#include "hux/Stream.h"
#include "huxhost/kernel/HostControl.h"
#include "runtime/Allocation.h"
#include "support/TestEnv.h"

namespace {

TEST(SecondNames, ForwardResultsAndEffects) {
    // Results are compared as bits because a NaN is unequal to itself as a float, while -0 and +0
    // would pass as equal. The inputs include values outside the domain of the square root (-7.5)
    // and of the arc cosine (2.0).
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
    // The result is exactly -1, not just some negative number, since 'a' is below 'z' in the first
    // byte.
    EXPECT_EQ(qorHuxMemcmpAlias(a, b, 8), -1);
    // Source and destination overlap. A plain forward byte copy would read bytes it had just
    // written and give "zzzzefg"; the right result keeps the 'c'.
    EXPECT_EQ(qorHuxMemmoveAlias(b + 1, b, 3), b + 1);
    EXPECT_STREQ(b, "zzzcefg");
    EXPECT_EQ(qorHuxStrlenAlias(nullptr), 0);
    EXPECT_EQ(qorHuxStrlenAlias(a), 7);
    EXPECT_EQ(qorHuxStrcpyAlias(b, "xy"), b);
    EXPECT_STREQ(b, "xy");
    EXPECT_EQ(qorHuxStrcpyAlias(nullptr, "xy"), nullptr);
    // Left uninitialised, so the comparison of all five bytes shows that the copy pads "ab" with
    // three zeros.
    char field[5];
    EXPECT_EQ(qorHuxStrncpyAlias(field, "ab", 5), field);
    EXPECT_EQ(std::memcmp(field, "ab\0\0\0", 5), 0);

    qorHuxSrand(1);
    // Both names draw from one generator: the second name takes the first value after the seed and
    // the first name continues with the next one.
    EXPECT_EQ(qorHuxRandAlias(), 16838);
    EXPECT_EQ(qorHuxRand(), 5758);
}

// The allocation pair reaches the main heap: a free through the second name gives the block's
// chunk back.
TEST(SecondNames, AllocationPairReachesTheMainHeap) {
    void* block = qorHuxMallocAlias(100);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A, 100);
    uint32_t before[2] = {};
    qorHuxGetHeapInfo(qorHuxGetMainHeap(), before);
    EXPECT_EQ(qorHuxFreeAlias(block), 0);
    uint32_t after[2] = {};
    qorHuxGetHeapInfo(qorHuxGetMainHeap(), after);
    // The 100 bytes asked for come back as 112. The sum is exact, so nothing else may use the main
    // heap between the two readings.
    EXPECT_EQ(after[0], before[0] + 112);  // the block's whole chunk
    EXPECT_EQ(qorHuxFreeAlias(nullptr), qorHuxFree(nullptr));
}

TEST(SecondNames, FwriteWritesThroughItsSecondName) {
    TestEnv::DataRoot();
    const std::filesystem::path file = std::filesystem::path(HostControl::DeviceFolder("flash1:")) / "alias.txt";
    FileStream* stream = qorHuxFopen("flash1:/alias.txt", "w");
    ASSERT_NE(stream, nullptr);
    // The result counts whole items, 2 of 3 bytes each, not the 6 bytes written.
    EXPECT_EQ(qorHuxFwriteAlias("abcdef", 3, 2, stream), 2u);
    EXPECT_EQ(qorHuxFwriteAlias("x", 1, 1, nullptr), 0u);
    // The stream is closed before the host file is read, so no bytes can still be waiting in a
    // buffer.
    EXPECT_EQ(qorHuxFclose(stream), 0);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "abcdef");
    std::filesystem::remove(file);
}

TEST(SecondNames, DebugPrintsReturnZero) {
    EXPECT_EQ(qorHuxPrintfAlias(nullptr), 0);
    // A formatter that acted on %n would store through the null pointer.
    EXPECT_EQ(qorHuxPrintfAlias("%s %n", "never read", nullptr), 0);
    EXPECT_EQ(qorHuxPrintfAlias2(nullptr), 0);
    EXPECT_EQ(qorHuxPrintf("%d", 1), 0);
}

}  // namespace
