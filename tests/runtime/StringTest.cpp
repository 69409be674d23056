/*
 * Checks the 8-bit and 16-bit string classes: assignment, substrings, searching and appending.
 * Strings usually own a block, but an empty assignment points them at one exported empty value, so
 * many tests compare addresses as well as text. Blocks come from the second heap, which one helper
 * class drains to make allocations fail.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "hux/String.h"

namespace {

TEST(String8, EmptyAssignmentsShareTheExportedValue) {
    String8 fresh;
    String8 fromNull;
    fromNull.Assign(nullptr);
    String8 fromEmpty("");
    String8 fromZeroFirst;
    fromZeroFirst.AssignN("\0abc", 4);  // a first character of 0 wins over n
    String8 replaced("text");
    replaced.AssignFrom(fresh);
    for (const String8* s : {&fresh, &fromNull, &fromEmpty, &fromZeroFirst, &replaced}) {
        EXPECT_EQ(s->Data(), qorHuxEmptyString8);
        EXPECT_EQ(s->Length(), 0);
    }
}

TEST(String8, ZeroCountFromNonEmptyTextOwnsABlock) {
    String8 s;
    // The first character is not 0, so the string gets its own block although its length is 0. An
    // empty string therefore can't be recognised by its address alone; compare the length.
    ASSERT_TRUE(s.AssignN("abc", 0));
    EXPECT_NE(s.Data(), qorHuxEmptyString8);
    EXPECT_EQ(s.Length(), 0);
    EXPECT_STREQ(s.CStr(), "");
}

TEST(String8, AssignFromItselfOrAPartOfItself) {
    String8 s("hello world");
    s.AssignFrom(s);
    EXPECT_STREQ(s.CStr(), "hello world");
    // The source lies inside the string's own block, so its characters must be copied before that
    // block is given up.
    s.AssignN(s.Data() + 6, 5);
    EXPECT_STREQ(s.CStr(), "world");
    EXPECT_EQ(s.Length(), 5);
    String8 copy(s);
    EXPECT_STREQ(copy.CStr(), "world");
    EXPECT_NE(copy.Data(), s.Data());
}

TEST(String8, SubstringsClampCallerOffsets) {
    const String8 source("abcdef");
    struct Case {
        int32_t offset, count;
        const char* expected;
    } cases[] = {
        {2, 3, "cde"}, {2, -1, "cdef"}, {0, -1, "abcdef"}, {4, 100, "ef"},
        {6, -1, ""},   {7, 1, ""},      {-1, 2, ""},       {3, -7, "def"},
    };
    for (const Case& c : cases) {
        String8 part(source, c.offset, c.count);
        EXPECT_STREQ(part.CStr(), c.expected) << c.offset << "," << c.count;
        EXPECT_EQ(part.Length(), static_cast<int32_t>(std::strlen(c.expected)));
    }
}

// Results are positions in the whole text, not relative to the start: "abc" from 1 is found at 3.
// An empty needle matches at the start position up to and including the length, 6, but not at 7.
// "cx" from 5 fails because it would run past the end, and a needle of one zero character does not
// match the terminator.
TEST(String8, Find) {
    const String8 text("abcabc");
    struct Case {
        const char* needle;
        int32_t start, needleLength, expected;
    } cases[] = {
        {"ca", 0, 2, 2},   {"abc", 1, 3, 3},  {"abc", 0, 3, 0}, {"", 4, 0, 4},    {"", 6, 0, 6},
        {"", 7, 0, -1},    {"bcab", 3, 4, -1}, {"x", 0, 1, -1}, {"c", 6, 1, -1},  {"cx", 5, 2, -1},
        {"c", 5, 1, 5},    {"abc", -1, 3, -1}, {"\0", 0, 1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text.Find(c.needle, c.start, c.needleLength), c.expected)
            << c.needle << " from " << c.start;
    }
    EXPECT_EQ(String8().Find("", 0, 0), 0);
    EXPECT_EQ(String8().Find("a", 0, 1), -1);
}

// Takes every block the second heap still has, down to the smallest, and gives them back.
class ExhaustedSecondHeap {
public:
    ExhaustedSecondHeap() {
        // Each size is requested until it fails and then halved, so the pieces left between larger
        // blocks are taken as well.
        for (size_t size = size_t{1} << 30; size >= 8;) {
            void* block = qorHuxHeap2Malloc(size);
            if (block != nullptr) {
                m_blocks.push_back(block);
            } else {
                size /= 2;
            }
        }
    }
    ~ExhaustedSecondHeap() {
        for (void* block : m_blocks) qorHuxHeap2Free(block);
    }

private:
    std::vector<void*> m_blocks;
};

TEST(String8, FailedAllocationLeavesTheStringUnchanged) {
    String8 s("keep");
    const char* before = s.Data();
    volatile int32_t huge = INT32_MAX;  // refused before anything is read
    EXPECT_FALSE(s.AssignN("xyz", huge));
    EXPECT_FALSE(s.AssignN("xyz", -1));
    {
        // The heap stays drained only to the end of this scope; the destructor then gives the
        // blocks back for later tests.
        ExhaustedSecondHeap exhausted;
        EXPECT_FALSE(s.AssignN("xyz", 3));
        EXPECT_FALSE(s.Assign("other"));
        String16 t;
        EXPECT_FALSE(t.Append(u"a", 1));
        EXPECT_EQ(t.Data(), qorHuxEmptyString16);
    }
    // The same address shows that the old block was kept, not replaced by a copy.
    EXPECT_EQ(s.Data(), before);
    EXPECT_STREQ(s.CStr(), "keep");
}

TEST(String16, AppendAlwaysBuildsANewBlock) {
    String16 s(u"ab");
    const char16_t* before = s.Data();
    // Appending nothing still replaces the block, so a pointer taken from Data() earlier must not
    // be used after an append.
    ASSERT_TRUE(s.Append(u"", 0));
    EXPECT_NE(s.Data(), before);
    EXPECT_EQ(std::u16string(s.Data()), u"ab");
    // Only 2 of the 3 characters are taken, so the length becomes 2 + 2 + 3 = 7 after the fill.
    ASSERT_TRUE(s.Append(u"cde", 2));
    ASSERT_TRUE(s.AppendFill(3, u'%'));
    EXPECT_EQ(std::u16string(s.Data()), u"abcd%%%");
    EXPECT_EQ(s.Length(), 7);
    EXPECT_FALSE(s.AppendFill(-1, u'x'));
    EXPECT_FALSE(s.Append(nullptr, 2));
    EXPECT_EQ(s.Length(), 7);
}

TEST(String16, AppendingToTheEmptyValueNeverTouchesIt) {
    String16 s;
    ASSERT_EQ(s.Data(), qorHuxEmptyString16);
    ASSERT_TRUE(s.Append(u"", 0));
    EXPECT_NE(s.Data(), qorHuxEmptyString16);
    EXPECT_EQ(s.Length(), 0);
    ASSERT_TRUE(s.Append(u"xy", 2));
    EXPECT_EQ(std::u16string(s.Data()), u"xy");
    s.Assign(u"");
    EXPECT_EQ(s.Data(), qorHuxEmptyString16);
    // Empty strings share this value, so an append that wrote in place would change them all.
    EXPECT_EQ(qorHuxEmptyString16[0], 0);
    EXPECT_EQ(qorHuxEmptyString16[1], 0);
}

TEST(String16, AssignRules) {
    String16 s;
    s.Assign(u"text");
    EXPECT_EQ(s.Length(), 4);
    s.AssignFrom(s);
    EXPECT_EQ(std::u16string(s.Data()), u"text");
    s.AssignN(s.Data() + 1, 2);
    EXPECT_EQ(std::u16string(s.Data()), u"ex");
    s.Assign(nullptr);
    EXPECT_EQ(s.Data(), qorHuxEmptyString16);
}

}  // namespace
