// Memory, string, character, conversion, sorting and jump functions: edge tables and
// differential checks against the C library where the results are meant to agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include "runtime/Libc.h"

namespace {

// Reduces a difference to -1, 0 or 1, so -7 gives 0 - 1 = -1. The C library promises just the sign
// of its comparison results, so they go through this before being compared.
int Sign(int v) { return (v > 0) - (v < 0); }

// Short strings over a small alphabet, so that prefixes, repeats and case pairs are common.
std::string RandomString(std::mt19937& rng, int maxLength, const char* alphabet = "abcAB,; \xe9\x7f") {
    // The count leaves out the terminator, so a zero byte is never picked and the string's size
    // equals what strlen reports.
    const size_t letters = std::strlen(alphabet);
    // The length runs from 0 to maxLength inclusive, so empty strings turn up as well.
    std::string s(rng() % (maxLength + 1), ' ');
    for (char& c : s) c = alphabet[rng() % letters];
    return s;
}

// Reading through unsigned char zero-extends the bytes: 0xE9 becomes 0x00E9, not 0xFFE9.
// Differences between units therefore equal those between the original bytes, which the 16-bit
// tests rely on.
std::u16string Widen(const std::string& s) {
    std::u16string w;
    for (unsigned char c : s) w.push_back(c);
    return w;
}

TEST(LibcMemory, CompareReturnsOnlySignOfUnsignedBytes) {
    const unsigned char a[] = {0x01};
    const unsigned char b[] = {0xFF};
    // Read as signed, 0xFF would be -1 and sort below 0x01, giving the opposite answer.
    EXPECT_EQ(qorHuxMemcmp(a, b, 1), -1);
    EXPECT_EQ(qorHuxMemcmp(b, a, 1), 1);
    EXPECT_EQ(qorHuxMemcmp(a, a, 1), 0);
    EXPECT_EQ(qorHuxMemcmp(a, b, 0), 0);
    EXPECT_EQ(qorHuxMemcmp(a, b, -3), 0);
    EXPECT_EQ(qorHuxBcmp(a, b, 1), -1);

    std::mt19937 rng(1);
    for (int i = 0; i < 500; ++i) {
        const std::string x = RandomString(rng, 8);
        std::string y = x;
        // The new byte can be zero or the same as before, so the comparison has to continue past
        // zeros and still report equality.
        if (!y.empty()) y[rng() % y.size()] = static_cast<char>(rng());
        const int n = static_cast<int>(x.size());
        // Our result is not passed through Sign, so a plain byte difference such as -254 would
        // fail here even though its sign is right.
        EXPECT_EQ(qorHuxMemcmp(x.data(), y.data(), n), Sign(std::memcmp(x.data(), y.data(), n)));
    }
}

TEST(LibcMemory, NullDestinationsAndCountsOfZeroOrLessDoNothing) {
    char buffer[8] = "abcdefg";
    EXPECT_EQ(qorHuxMemcpy(nullptr, buffer, 4), nullptr);
    EXPECT_EQ(qorHuxMemmove(nullptr, buffer, 4), nullptr);
    EXPECT_EQ(qorHuxMemset(nullptr, 0, 4), nullptr);
    EXPECT_EQ(qorHuxMemchr(nullptr, 'a', 4), nullptr);
    EXPECT_EQ(qorHuxMemcpy(buffer, "xyz", -1), buffer);
    EXPECT_EQ(qorHuxMemset(buffer, 'z', 0), buffer);
    // Covers the two calls above: a negative or zero count returns the destination but writes
    // nothing.
    EXPECT_STREQ(buffer, "abcdefg");
    // A count of 2 covers indexes 0 and 1, while 'c' sits at index 2, so this and the next line
    // pin the exact limit.
    EXPECT_EQ(qorHuxMemchr(buffer, 'c', 2), nullptr);
    EXPECT_EQ(qorHuxMemchr(buffer, 'c', 3), buffer + 2);
    EXPECT_EQ(qorHuxMemchr(buffer, 'c' + 256, 8), buffer + 2);  // low 8 bits
}

TEST(LibcMemory, CopiesFillsAndOverlappingMoves) {
    char buffer[16] = "0123456789";
    // Source and destination overlap with the destination higher. Copying upwards byte by byte
    // would reread bytes already written and leave "0101010789".
    EXPECT_EQ(qorHuxMemmove(buffer + 2, buffer, 5), buffer + 2);
    EXPECT_STREQ(buffer, "0101234789");
    // The opposite overlap, destination lower: "12347" from indexes 3 to 7 lands at the front, and
    // the last five characters stay.
    qorHuxMemmove(buffer, buffer + 3, 5);
    EXPECT_STREQ(buffer, "1234734789");
    // The source comes first here, the reverse of the memcpy argument order.
    qorHuxBcopy("ab", buffer, 2);
    EXPECT_STREQ(buffer, "ab34734789");
    // The fill value is cut to its low 8 bits: 0x141 becomes 0x41, which is 'A'. The next check
    // includes a fourth character to show that the fill stops after three.
    EXPECT_EQ(qorHuxMemset(buffer, 0x141, 3), buffer);
    EXPECT_EQ(std::string(buffer, 4), "AAA4");
    qorHuxBzero(buffer, 16);
    EXPECT_EQ(buffer[15], 0);
    alignas(4) uint32_t words[4] = {1, 2, 3, 4};
    alignas(4) uint32_t copy[4] = {};
    EXPECT_EQ(qorHuxMemcpy(copy, words, 16), copy);
    EXPECT_EQ(std::memcmp(copy, words, 16), 0);
}

TEST(LibcMemory, SixteenBitUnits) {
    char16_t units[6] = {1, 0x8000, 3, 0xFFFF, 0, 9};
    EXPECT_EQ(qorHuxWmemchr(units, 0xFFFF, 6), units + 3);
    // The count is in units and covers indexes 0 to 2, so the match at index 3 is out of reach.
    EXPECT_EQ(qorHuxWmemchr(units, 0xFFFF, 3), nullptr);
    EXPECT_EQ(qorHuxWmemchr(nullptr, 1, 3), nullptr);
    const char16_t low[1] = {0x7FFF};
    EXPECT_EQ(qorHuxWmemcmp(low, units + 1, 1), -1);  // unsigned units
    EXPECT_EQ(qorHuxWmemcmp(units + 1, low, 1), 1);
    char16_t copy[6] = {};
    EXPECT_EQ(qorHuxWmemcpy(copy, units, 6), copy);
    EXPECT_EQ(qorHuxWmemcmp(copy, units, 6), 0);
    // An overlapping move up by one unit: 1, 0x8000, 3, 0xFFFF must arrive intact at indexes 1 to
    // 4. Copying upwards would spread the first 1 over all four, which the check of index 4
    // catches.
    qorHuxWmemmove(copy + 1, copy, 4);
    EXPECT_EQ(copy[1], 1);
    EXPECT_EQ(copy[4], 0xFFFF);
    // The value is cut to 16 bits, so 0x12345 is stored as 0x2345.
    EXPECT_EQ(qorHuxWmemset(copy, 0x12345, 6), copy);
    EXPECT_EQ(copy[5], 0x2345);
    EXPECT_EQ(qorHuxWmemcpy(nullptr, units, 2), nullptr);
    EXPECT_EQ(qorHuxWmemset(nullptr, 0, 2), nullptr);
}

TEST(LibcString, NullHandling) {
    char buffer[8] = "abc";
    EXPECT_EQ(qorHuxStrlen(nullptr), 0);
    EXPECT_EQ(qorHuxStrcpy(nullptr, "a"), nullptr);
    // With a null source the copy returns null, not the destination, and leaves the buffer alone,
    // as the later check for "abc" confirms.
    EXPECT_EQ(qorHuxStrcpy(buffer, nullptr), nullptr);
    EXPECT_EQ(qorHuxStrncpy(buffer, nullptr, 3), nullptr);
    EXPECT_EQ(qorHuxStrncat(nullptr, "a", 3), nullptr);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(qorHuxStrcmp(nullptr, nullptr), 0);
    // Null sorts before any real string, even an empty one as the strcasecmp line shows, and two
    // nulls are equal.
    EXPECT_EQ(qorHuxStrcmp(nullptr, "a"), -1);
    EXPECT_EQ(qorHuxStrcmp("a", nullptr), 1);
    EXPECT_EQ(qorHuxStrcasecmp(nullptr, ""), -1);
    // The count takes precedence over the null rule: with nothing to compare the result is 0,
    // where strcmp gives -1 for the same pair.
    EXPECT_EQ(qorHuxStrncmp(nullptr, "a", 0), 0);
    EXPECT_EQ(qorHuxStrncmp("a", "b", -1), 0);
    EXPECT_EQ(qorHuxStrrchr(nullptr, 'a'), nullptr);
    EXPECT_EQ(qorHuxIndex(nullptr, 'a'), nullptr);
    EXPECT_EQ(qorHuxRindex(nullptr, 'a'), nullptr);
}

// Unlike qorHuxMemcmp, which yields just a sign, these return the exact difference of the first
// unequal bytes, read as unsigned. "ab" against "a" gives 'b' minus the terminator, which is 98.
TEST(LibcString, ComparisonsReturnByteDifferences) {
    EXPECT_EQ(qorHuxStrcmp("a", "c"), -2);
    EXPECT_EQ(qorHuxStrcmp("\xff", "a"), 0xFF - 'a');
    EXPECT_EQ(qorHuxStrcmp("ab", "a"), 'b');
    EXPECT_EQ(qorHuxStrncmp("abX", "abY", 2), 0);
    EXPECT_EQ(qorHuxStrcasecmp("HeLLo", "hello"), 0);
    // The difference is taken after folding: 97 - 99 = -2. The raw bytes would give 65 - 99 = -34.
    EXPECT_EQ(qorHuxStrcasecmp("A", "c"), 'a' - 'c');
    EXPECT_EQ(qorHuxStrncasecmp("ABx", "aby", 2), 0);
}

TEST(LibcString, AgreesWithTheCLibrary) {
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        std::string a = RandomString(rng, 12);
        // About a third of the time b is a prefix of a, possibly empty or the whole of it.
        // Independent random strings would seldom exercise early ends and substring matches at the
        // start.
        std::string b = (rng() % 3 == 0) ? a.substr(0, rng() % (a.size() + 1)) : RandomString(rng, 12);
        // Limits run from 0 to 13 while the strings have at most 12 characters, so some limits lie
        // beyond the terminator.
        const int n = static_cast<int>(rng() % 14);
        const int c = static_cast<unsigned char>("abcAB,\xe9"[rng() % 7]);
        const char* x = a.c_str();
        const char* y = b.c_str();
        SCOPED_TRACE(a + " | " + b);
        EXPECT_EQ(qorHuxStrlen(x), static_cast<int>(std::strlen(x)));
        EXPECT_EQ(Sign(qorHuxStrcmp(x, y)), Sign(std::strcmp(x, y)));
        EXPECT_EQ(Sign(qorHuxStrncmp(x, y, n)), Sign(std::strncmp(x, y, n)));
        EXPECT_EQ(Sign(qorHuxStrcasecmp(x, y)), Sign(strcasecmp(x, y)));
        EXPECT_EQ(Sign(qorHuxStrncasecmp(x, y, n)), Sign(strncasecmp(x, y, n)));
        // Both searches scan the same buffer, so the returned pointers can be compared directly;
        // this checks the position found as well as whether there is one.
        EXPECT_EQ(qorHuxStrchr(x, c), std::strchr(x, c));
        EXPECT_EQ(qorHuxStrchr(x, 0), std::strchr(x, 0));
        EXPECT_EQ(qorHuxIndex(x, c), std::strchr(x, c));
        EXPECT_EQ(qorHuxStrrchr(x, c), std::strrchr(x, c));
        EXPECT_EQ(qorHuxStrpbrk(x, y), std::strpbrk(x, y));
        EXPECT_EQ(qorHuxStrspn(x, y), static_cast<int>(std::strspn(x, y)));
        EXPECT_EQ(qorHuxStrcspn(x, y), static_cast<int>(std::strcspn(x, y)));
        EXPECT_EQ(qorHuxStrstr(x, y), std::strstr(x, y));

        char ours[40];
        char theirs[40];
        // The filler makes stray writes visible. Comparing all 40 bytes after the copy checks the
        // zero padding up to n and that nothing beyond n was touched.
        std::memset(ours, '#', sizeof ours);
        std::memset(theirs, '#', sizeof theirs);
        qorHuxStrncpy(ours, x, n);
        std::strncpy(theirs, x, n);
        EXPECT_EQ(std::memcmp(ours, theirs, sizeof ours), 0);
        // Both buffers restart from the same terminated text, because a copy cut off at n may have
        // no terminator for the append to find. The two appends then need at most 12 + 12 + 12 + 1
        // = 37 of the 40 bytes.
        std::strcpy(ours, y);
        std::strcpy(theirs, y);
        qorHuxStrncat(ours, x, n);
        std::strncat(theirs, x, n);
        EXPECT_STREQ(ours, theirs);
        qorHuxStrcat(ours, y);
        std::strcat(theirs, y);
        EXPECT_STREQ(ours, theirs);
    }
}

TEST(LibcString, CopyFillsTheFieldWithZeros) {
    char field[6] = {'#', '#', '#', '#', '#', '#'};
    EXPECT_EQ(qorHuxStrncpy(field, "ab", 5), field);
    // memcmp is needed because a string comparison would stop at the first zero. "ab" in a field
    // of 5 gets three zeros, and the sixth byte must keep its '#'.
    EXPECT_EQ(std::memcmp(field, "ab\0\0\0#", 6), 0);
    const char* text = "abc";
    EXPECT_EQ(qorHuxStrstr(text, ""), text);
    EXPECT_EQ(qorHuxStrpbrk(text, ""), nullptr);
    // The terminator counts as part of the string for a search, so looking for 0 yields its
    // address instead of null.
    EXPECT_EQ(qorHuxStrchr(text, 0), text + 3);
    EXPECT_EQ(qorHuxStrrchr(text, 0), text + 3);
}

TEST(LibcString, ScansStopAtTheTerminatorBeforeAnUnreadablePage) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* mapping = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    // First byte of the second page, which the next call makes unreadable. A scan that reads one
    // byte too far faults at once.
    char* guard = static_cast<char*>(mapping) + page;
    ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
    for (int length = 0; length < 8; ++length) {
        // Puts the terminator on the last readable byte: for length 3, s is guard - 4 and the zero
        // is at guard - 1. Lengths 0 to 7 also give the start all eight alignments within an
        // 8-byte word.
        char* s = guard - length - 1;
        std::memset(s, 'x', length);
        s[length] = '\0';
        EXPECT_EQ(qorHuxStrchr(s, 'q'), nullptr);
        EXPECT_EQ(qorHuxStrchr(s, 0), s + length);
        EXPECT_EQ(qorHuxIndex(s, 'q'), nullptr);
        EXPECT_EQ(qorHuxStrrchr(s, 'x'), length ? s + length - 1 : nullptr);
        EXPECT_EQ(qorHuxStrlen(s), length);
        EXPECT_EQ(qorHuxStrpbrk(s, "q"), nullptr);
    }
    munmap(mapping, 2 * page);
}

// Two strings, each ending on the last byte before an unreadable page (or up to 31 bytes
// earlier), at every pair of alignments, equal or differing (case only, a byte, an early end)
// at a random place; the results are the byte differences of a plain byte loop.
TEST(LibcString, ComparisonsMatchByteStepsAtEveryAlignmentAndPageEdge) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    struct Area {
        char* guard;
    } areas[2];
    std::vector<void*> mappings;
    for (Area& area : areas) {
        // Three usable pages followed by a guard page. The longest case needs 6000 + 1 + 31 = 6032
        // bytes below the guard, which fits even with 4096-byte pages.
        void* mapping = mmap(nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapping, MAP_FAILED);
        mappings.push_back(mapping);
        area.guard = static_cast<char*>(mapping) + 3 * page;
        ASSERT_EQ(mprotect(area.guard, page, PROT_NONE), 0);
    }
    // Folds ASCII capitals alone: 'Z' (90) becomes 122, while '[' (91) and bytes from 0x80 up stay
    // as they are.
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    // The model answer: the first differing pair decides, and a shared terminator or reaching n
    // gives 0. Passing SIZE_MAX makes the comparison unbounded.
    auto reference = [&](const char* x, const char* y, size_t n, bool folded) {
        for (size_t i = 0; i < n; ++i) {
            const int cx = folded ? fold(x[i]) : static_cast<unsigned char>(x[i]);
            const int cy = folded ? fold(y[i]) : static_cast<unsigned char>(y[i]);
            if (cx != cy || cx == 0) return cx - cy;
        }
        return 0;
    };
    std::mt19937 rng(11);
    std::vector<size_t> lengths;
    for (size_t length = 0; length <= 70; ++length) lengths.push_back(length);
    // The longer lengths make the strings span several 32-byte blocks and, with 4096-byte pages,
    // cross a page boundary inside the mapping.
    for (size_t length : {95, 96, 97, 4095, 4096, 4127, 6000}) lengths.push_back(length);
    for (size_t length : lengths) {
        for (size_t shiftA = 0; shiftA < 32; ++shiftA) {
            // Long strings take shifts 0, 7, 14, 21 and 28 for b instead of all 32, which keeps
            // the running time down.
            for (size_t shiftB = 0; shiftB < 32; shiftB += (length > 100 ? 7 : 1)) {
                char* a = areas[0].guard - length - 1 - shiftA;
                char* b = areas[1].guard - length - 1 - shiftB;
                // '@', '[', '`' and '{' are the direct neighbours of the two letter ranges, where
                // a fold with bounds off by one would show. 0x80 and 0xFF expose bytes treated as
                // signed.
                for (size_t i = 0; i < length; ++i) a[i] = "aZz\x80\xff@[`{Q"[rng() % 10];
                a[length] = '\0';
                std::memcpy(b, a, length + 1);
                // An empty string has no position to choose and would mean a remainder by zero, so
                // index 0, the terminator, is used.
                const size_t at = length == 0 ? 0 : rng() % length;
                switch (rng() % 4) {
                    case 0: break;
                    // Changes a capital to its small letter, so the plain comparison must see a
                    // difference and the folded one must not. Any other byte is left alone and the
                    // strings stay equal.
                    case 1: b[at] = static_cast<char>(std::isupper(static_cast<unsigned char>(b[at])) ? b[at] + 32 : b[at]); break;
                    // The XOR is certain to change the byte. For length 0 it turns b's terminator
                    // into 'A', and the comparison must end at that first difference because b has
                    // no terminator there any more.
                    case 2: b[at] = static_cast<char>(b[at] ^ 0x41); break;
                    default: b[at] = '\0'; break;
                }
                // Ranges from 0 to length + 1, so the limit can fall before the difference, on it,
                // or just past the terminator.
                const int n = static_cast<int>(rng() % (length + 2));
                // The message is built only for a failure.
#define WHERE "length " << length << " shifts " << shiftA << "/" << shiftB << " n " << n
                // ASSERT ends the test at the first mismatch; with over 70,000 combinations, one
                // defect could otherwise flood the log.
                ASSERT_EQ(qorHuxStrcmp(a, b), reference(a, b, SIZE_MAX, false)) << WHERE;
                // Swapping the arguments exchanges the alignments as well as the sign, so neither
                // parameter is favoured.
                ASSERT_EQ(qorHuxStrcmp(b, a), reference(b, a, SIZE_MAX, false)) << WHERE;
                ASSERT_EQ(qorHuxStrcasecmp(a, b), reference(a, b, SIZE_MAX, true)) << WHERE;
                ASSERT_EQ(qorHuxStrncmp(a, b, n), reference(a, b, static_cast<size_t>(n), false)) << WHERE;
                ASSERT_EQ(qorHuxStrncasecmp(b, a, n), reference(b, a, static_cast<size_t>(n), true)) << WHERE;
#undef WHERE
            }
        }
    }
    for (void* mapping : mappings) munmap(mapping, 4 * page);
}

TEST(LibcString, TokenisersKeepPositionsAndEndWithNull) {
    // Has to be a writable array: the tokens come back as terminated strings inside the text, so
    // delimiters are overwritten.
    char text[] = ",,alpha,beta;;gamma";
    char* position = nullptr;
    EXPECT_STREQ(qorHuxStrtokR(text, ",;", &position), "alpha");
    // The saved position is just past the one delimiter that ended the token. Further delimiters,
    // like the second ';' before "gamma", are skipped by the next call.
    EXPECT_STREQ(position, "beta;;gamma");
    EXPECT_STREQ(qorHuxStrtokR(nullptr, ",;", &position), "beta");
    EXPECT_STREQ(qorHuxStrtokR(nullptr, ",;", &position), "gamma");
    // The last token ran to the end of the text, so the position becomes null. A later call with a
    // null string then returns null instead of scanning on.
    EXPECT_EQ(position, nullptr);
    EXPECT_EQ(qorHuxStrtokR(nullptr, ",;", &position), nullptr);

    // Here a delimiter ends the last token, so what remains is empty rather than absent. The next
    // call must return null, not an empty token, and so must the one after it.
    char trailing[] = "one ";
    EXPECT_STREQ(qorHuxStrtok(trailing, " "), "one");
    EXPECT_EQ(qorHuxStrtok(nullptr, " "), nullptr);
    EXPECT_EQ(qorHuxStrtok(nullptr, " "), nullptr);

    std::u16string wide = u"  a b";
    char16_t* widePosition = nullptr;
    EXPECT_EQ(std::u16string(qorHuxWcstok(wide.data(), u" ", &widePosition)), u"a");
    EXPECT_EQ(std::u16string(qorHuxWcstok(nullptr, u" ", &widePosition)), u"b");
    EXPECT_EQ(widePosition, nullptr);
    EXPECT_EQ(qorHuxWcstok(nullptr, u" ", &widePosition), nullptr);
}

TEST(LibcString16, FollowsTheEightBitTwins) {
    std::mt19937 rng(3);
    for (int i = 0; i < 1000; ++i) {
        const std::string a = RandomString(rng, 10);
        const std::string b = (rng() % 3 == 0) ? a.substr(0, rng() % (a.size() + 1)) : RandomString(rng, 10);
        const int n = static_cast<int>(rng() % 12);
        const int c = static_cast<unsigned char>("abB,"[rng() % 4]);
        const std::u16string wa = Widen(a);
        const std::u16string wb = Widen(b);
        const char16_t* x = wa.c_str();
        const char16_t* y = wb.c_str();
        // Hits in the 8-bit and 16-bit strings are pointers into different buffers, so they are
        // compared as indexes, with -1 for no match.
        auto offset = [](const auto* found, const auto* start) { return found ? found - start : -1; };
        SCOPED_TRACE(a + " | " + b);
        // The comparison functions are held to the exact value of their 8-bit twins, not just the
        // sign. That works because Widen keeps the numeric value of each byte.
        EXPECT_EQ(qorHuxWcslen(x), qorHuxStrlen(a.c_str()));
        EXPECT_EQ(qorHuxWcscmp(x, y), qorHuxStrcmp(a.c_str(), b.c_str()));
        EXPECT_EQ(qorHuxWcsncmp(x, y, n), qorHuxStrncmp(a.c_str(), b.c_str(), n));
        EXPECT_EQ(qorHuxWcscasecmp(x, y), qorHuxStrcasecmp(a.c_str(), b.c_str()));
        EXPECT_EQ(qorHuxWcsncasecmp(x, y, n), qorHuxStrncasecmp(a.c_str(), b.c_str(), n));
        EXPECT_EQ(offset(qorHuxWcschr(x, c), x), offset(std::strchr(a.c_str(), c), a.c_str()));
        EXPECT_EQ(offset(qorHuxWcsrchr(x, c), x), offset(std::strrchr(a.c_str(), c), a.c_str()));
        EXPECT_EQ(offset(qorHuxWcspbrk(x, y), x), offset(std::strpbrk(a.c_str(), b.c_str()), a.c_str()));
        EXPECT_EQ(qorHuxWcsspn(x, y), static_cast<int>(std::strspn(a.c_str(), b.c_str())));
        EXPECT_EQ(qorHuxWcscspn(x, y), static_cast<int>(std::strcspn(a.c_str(), b.c_str())));
        EXPECT_EQ(offset(qorHuxWcsstr(x, y), x), offset(std::strstr(a.c_str(), b.c_str()), a.c_str()));

        char16_t ours[40];
        std::fill(std::begin(ours), std::end(ours), u'#');
        char theirs[40];
        std::memset(theirs, '#', sizeof theirs);
        qorHuxWcsncpy(ours, x, n);
        qorHuxStrncpy(theirs, a.c_str(), n);
        // The explicit length of 20 keeps embedded zeros in the comparison, so padding and
        // untouched filler are both checked; n is at most 11.
        EXPECT_EQ(std::u16string(ours, 20), Widen(std::string(theirs, 20)));
        qorHuxWcscpy(ours, y);
        std::strcpy(theirs, b.c_str());
        qorHuxWcsncat(ours, x, n);
        qorHuxStrncat(theirs, a.c_str(), n);
        EXPECT_EQ(std::u16string(ours), Widen(theirs));
    }
}

TEST(LibcString16, UnitsAreUnsignedAndSelfAppendIsRefused) {
    const char16_t high[] = {0xFFFF, 0};
    const char16_t low[] = {0x0041, 0};
    // With signed units 0xFFFF would be -1 and the result would turn negative.
    EXPECT_EQ(qorHuxWcscmp(high, low), 0xFFFF - 0x41);
    EXPECT_EQ(qorHuxWcscasecmp(u"\u00C9A", u"\u00E9a"), 0xC9 - 0xE9);  // only ASCII folds
    EXPECT_EQ(qorHuxWcschr(nullptr, 'a'), nullptr);
    EXPECT_EQ(qorHuxWcslen(nullptr), 0);
    EXPECT_EQ(qorHuxWcscpy(nullptr, low), nullptr);

    char16_t text[16] = u"abc";
    // Appending a string to itself would overwrite the terminator that the copy needs in order to
    // stop. The call returns null and leaves the text alone, also when the source starts inside
    // the destination, as in the next line.
    EXPECT_EQ(qorHuxWcscat(text, text), nullptr);
    EXPECT_EQ(qorHuxWcscat(text, text + 1), nullptr);
    EXPECT_EQ(std::u16string(text), u"abc");
    EXPECT_EQ(qorHuxWcscat(text, u"de"), text);
    EXPECT_EQ(std::u16string(text), u"abcde");
    EXPECT_EQ(qorHuxWcscat(nullptr, u"x"), nullptr);
}

TEST(LibcCtype, ClassTableMatchesTheCLocale) {
    for (int c = 0; c < 128; ++c) {
        // A character can carry several flags: 'A' is both upper case and a hex letter, whereas
        // '9' is a digit alone.
        int expected = 0;
        if (std::isupper(c)) expected |= kQorHuxUpper;
        if (std::islower(c)) expected |= kQorHuxLower;
        if (std::isdigit(c)) expected |= kQorHuxDigit;
        if (std::isspace(c)) expected |= kQorHuxSpace;
        if (std::ispunct(c)) expected |= kQorHuxPunct;
        // The white-space controls are left out, so tab is classed as space and nothing else.
        if (std::iscntrl(c) && !std::isspace(c)) expected |= kQorHuxControl;
        if (std::isxdigit(c) && std::isalpha(c)) expected |= kQorHuxHexLetter;
        EXPECT_EQ(qorHuxCtype(c), expected) << c;
        EXPECT_EQ(qorHuxToupper(c), std::toupper(c)) << c;
        EXPECT_EQ(qorHuxTolower(c), std::tolower(c)) << c;
    }
    EXPECT_EQ(qorHuxCtype('\t'), kQorHuxSpace);
    EXPECT_EQ(qorHuxCtype(-1), 0);
    EXPECT_EQ(qorHuxCtype(200), 0);
    EXPECT_EQ(qorHuxCtype(-2), 0);
    // Values outside ASCII must come back whole. 0x161 has the low byte of 'a', so a version that
    // masked its argument before the lookup would change it.
    for (int c : {-1, -100, 128, 200, 0x161}) {
        EXPECT_EQ(qorHuxToupper(c), c);
        EXPECT_EQ(qorHuxTolower(c), c);
    }
    EXPECT_EQ(qorHuxTowlower('Q'), 'q');
    EXPECT_EQ(qorHuxTowlower(0xC9), 0xC9);
}

TEST(LibcConvert, StrtolEdgeTable) {
    // One call and its expected outcome; consumed is the offset from the start of text at which
    // the end pointer must stop.
    struct Case {
        const char* text;
        int base;
        int value;
        int consumed;  // characters before end
    };
    // Several rows differ from the C library. Signs may repeat and each minus flips the result, so
    // "-+-12" is 12. A leading 'o' selects octal whatever the base, so "o17" is 1 * 8 + 7 = 15
    // even in base 10. A prefix counts as consumed without digits after it: "0x" in base 0 ends at
    // 2. In base 16 the 'b' of "0b101" is a digit, giving 0xB101.
    const Case cases[] = {
        {"  -+-12z", 10, 12, 7},
        {"0x1f", 0, 31, 4},
        {"0x1f", 16, 31, 4},
        {"0x1f", 10, 0, 1},
        {"o17", 10, 15, 3},
        {"o17", 0, 15, 3},
        {"O17", 16, 15, 3},
        {"010", 10, 10, 3},
        {"010", 0, 8, 3},
        {"0b101", 0, 5, 5},
        {"0b101", 2, 5, 5},
        {"0b101", 16, 0xB101, 5},
        {"0", 0, 0, 1},
        {"0x", 0, 0, 2},
        {"off", 10, 0, 1},
        {"zz", 36, 35 * 36 + 35, 2},
        {"ZZ", 36, 35 * 36 + 35, 2},
        {"12", 1, 12, 2},  // an invalid base is unset
        {"12", 37, 12, 2},
        {"4294967297", 10, 1, 10},  // wraps at 32 bits
        {"-2147483648", 10, INT32_MIN, 11},
        {"\t\n\v\f\r 7", 10, 7, 7},
        {"-", 10, 0, 1},
        {"", 10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " base " + std::to_string(c.base));
        char* end = nullptr;
        EXPECT_EQ(qorHuxStrtol(c.text, &end, c.base), c.value);
        EXPECT_EQ(end, c.text + c.consumed);
    }
    // Points at itself to get a recognisable value that is not null. With null text the end
    // pointer must not be written at all.
    char* untouched = reinterpret_cast<char*>(&untouched);
    EXPECT_EQ(qorHuxStrtol(nullptr, &untouched, 10), 0);
    EXPECT_EQ(untouched, reinterpret_cast<char*>(&untouched));

    char* end = nullptr;
    EXPECT_EQ(qorHuxStrtoul("-5", &end, 10), 0u);  // no sign step
    // The top of the unsigned range must survive, so this function cannot go through a signed
    // 32-bit result.
    EXPECT_EQ(qorHuxStrtoul("4294967295", &end, 10), 4294967295u);
    EXPECT_EQ(qorHuxAtoi(" -42x"), -42);
    // The base is fixed at ten, so reading stops at the 'x' and the hex prefix has no effect.
    EXPECT_EQ(qorHuxAtol("0x10"), 0);
    int parsed = 0;
    const char* text = "123 rest";
    // Returns the position after the number and delivers the value through the pointer.
    EXPECT_EQ(qorHuxParseInt(text, &parsed), text + 3);
    EXPECT_EQ(parsed, 123);
}

TEST(LibcConvert, StrtolAgreesWithTheCLibraryInRange) {
    std::mt19937 rng(11);
    for (int i = 0; i < 3000; ++i) {
        // Any 32-bit pattern, so roughly half the values are negative.
        const int32_t value = static_cast<int32_t>(rng());
        const int form = static_cast<int>(rng() % 4);
        char text[40];
        int base = 10;
        switch (form) {
        case 0: std::snprintf(text, sizeof text, " %d;", value); break;
        case 1: {
            // Negating in unsigned arithmetic stays defined for INT32_MIN, where it gives
            // 0x80000000; negating the signed value would overflow.
            const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
            std::snprintf(text, sizeof text, "%s0x%x!", value < 0 ? "-" : "", magnitude);
            base = 16;
            break;
        }
        // The shift keeps the value at or below INT32_MAX, so both functions can represent it.
        case 2: std::snprintf(text, sizeof text, "0X%X", static_cast<unsigned>(value) >> 1); base = 0; break;
        // The closing 9 is not an octal digit and must end the number. For value 32 the text is
        // "0109", which reads as octal 10, or 8, with the end pointer on the 9.
        default: std::snprintf(text, sizeof text, "0%o9", static_cast<unsigned>(value) >> 2); base = 0; break;
        }
        SCOPED_TRACE(text);
        char* ours = nullptr;
        char* theirs = nullptr;
        const long expected = std::strtol(text, &theirs, base);
        // Beyond 32 bits the two need not agree: ours wraps, while a 64-bit long keeps the value.
        if (expected < INT32_MIN || expected > INT32_MAX) continue;
        EXPECT_EQ(qorHuxStrtol(text, &ours, base), expected);
        EXPECT_EQ(ours, theirs);
        // Signed texts are kept from the unsigned comparison because ours has no sign step: "-5"
        // reads as 0 there, while the C library negates.
        if (text[0] != '-' && text[0] != ' ') {
            const unsigned long unsignedExpected = std::strtoul(text, &theirs, base);
            EXPECT_EQ(qorHuxStrtoul(text, &ours, base), unsignedExpected);
            EXPECT_EQ(ours, theirs);
        }
    }
}

TEST(LibcConvert, AbsAndRandom) {
    EXPECT_EQ(qorHuxAbs(-5), 5);
    EXPECT_EQ(qorHuxAbs(5), 5);
    // The positive counterpart does not fit in 32 bits, so the value comes back unchanged.
    EXPECT_EQ(qorHuxAbs(INT32_MIN), INT32_MIN);
    // The numbers below follow from this seed and from the order of the calls; another draw in
    // between would shift them all.
    qorHuxSrand(1);
    EXPECT_EQ(qorHuxRand(), 16838);
    EXPECT_EQ(qorHuxRand(), 5758);
    EXPECT_EQ(qorHuxRand(), 10113);
    EXPECT_EQ(qorHuxRand(), 17515);
}

// The sort as first written: always recursing into the left part, a copied pivot.
void ReferenceSort(unsigned char* base, int64_t lo, int64_t hi, size_t size, QorHuxCompare compare) {
    std::vector<unsigned char> pivot(size);
    std::vector<unsigned char> swap(size);
    auto at = [&](int64_t i) { return base + i * size; };
    for (;;) {
        // The pivot is copied because a swap may move the middle element while the partition is
        // still comparing against it.
        std::memcpy(pivot.data(), at((lo + hi) / 2), size);
        int64_t i = lo;
        int64_t j = hi;
        // Both scans stop at elements equal to the pivot, so they need no bounds test: the pivot's
        // own element halts the first pass, and swapped elements halt later ones. Trace of 3, 1,
        // 2: the pivot is 1, a swap gives 1, 3, 2, and the second round sorts the last two.
        do {
            while (compare(at(i), pivot.data()) < 0) ++i;
            while (compare(pivot.data(), at(j)) < 0) --j;
            // Once the indexes have crossed, a swap would put two correctly placed elements on the
            // wrong sides.
            if (j < i) break;
            std::memcpy(swap.data(), at(i), size);
            std::memcpy(at(i), at(j), size);
            std::memcpy(at(j), swap.data(), size);
            ++i;
            --j;
        } while (i <= j);
        // Recursion takes the left part; the right part is handled by moving lo and looping.
        // Callers must pass at least one element.
        if (lo < j) ReferenceSort(base, lo, j, size, compare);
        if (i >= hi) return;
        lo = i;
    }
}

// The tag holds the record's starting index, which tells records with equal keys apart.
struct SortRecord {
    int key;
    int tag;
};

// Subtraction cannot overflow here, as the keys lie between 0 and 39.
int CompareKeys(const void* a, const void* b) {
    return static_cast<const SortRecord*>(a)->key - static_cast<const SortRecord*>(b)->key;
}

TEST(LibcSort, SameOrderAsTheLeftRecursiveSort) {
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        const int count = 1 + static_cast<int>(rng() % 300);
        // With at most 40 different keys among up to 300 records, duplicates are common, and they
        // are what the tag check needs.
        const int keys = 1 + static_cast<int>(rng() % 40);
        std::vector<SortRecord> records(count);
        for (int i = 0; i < count; ++i) records[i] = {static_cast<int>(rng() % keys), i};
        if (round % 10 == 0) std::sort(records.begin(), records.end(), [](auto& a, auto& b) { return a.key > b.key; });
        std::vector<SortRecord> expected = records;
        ReferenceSort(reinterpret_cast<unsigned char*>(expected.data()), 0, count - 1, sizeof(SortRecord), CompareKeys);
        EXPECT_EQ(qorHuxQsort(records.data(), count, sizeof(SortRecord), CompareKeys), 0);
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(records[i].key, expected[i].key) << i;
            // Quicksort is not stable, so the order among equal keys depends on the pivot choice
            // and the swaps. Changing either in qorHuxQsort can fail here although the output is
            // still correctly sorted.
            ASSERT_EQ(records[i].tag, expected[i].tag) << i;
        }
    }
}

int s_compareCalls = 0;
// Reads just the int at the start of an element, so it also serves for Big, whose key comes first.
int CountingCompare(const void* a, const void* b) {
    ++s_compareCalls;
    return *static_cast<const int*>(a) - *static_cast<const int*>(b);
}

TEST(LibcSort, EdgesAndLargeInputs) {
    s_compareCalls = 0;
    int values[3] = {3, 1, 2};
    // A zero count or size returns 1, while a null array or comparison returns 0. In none of the
    // four cases may the comparison run or the values move.
    EXPECT_EQ(qorHuxQsort(values, 0, sizeof(int), CountingCompare), 1);
    EXPECT_EQ(qorHuxQsort(values, 3, 0, CountingCompare), 1);
    EXPECT_EQ(qorHuxQsort(nullptr, 3, sizeof(int), CountingCompare), 0);
    EXPECT_EQ(qorHuxQsort(values, 3, sizeof(int), nullptr), 0);
    EXPECT_EQ(s_compareCalls, 0);
    EXPECT_EQ(values[0], 3);

    // With all elements equal no comparison gives any direction, so the partition has to finish on
    // positions alone.
    std::vector<int> equal(10000, 7);
    EXPECT_EQ(qorHuxQsort(equal.data(), equal.size(), sizeof(int), CountingCompare), 0);

    // Large sorted and reversed inputs.
    std::vector<int> data(200000);
    for (int pattern = 0; pattern < 2; ++pattern) {
        for (size_t i = 0; i < data.size(); ++i) data[i] = pattern == 0 ? static_cast<int>(i) : -static_cast<int>(i);
        std::vector<int> expected = data;
        std::sort(expected.begin(), expected.end());
        qorHuxQsort(data.data(), data.size(), sizeof(int), CountingCompare);
        EXPECT_EQ(data, expected);
    }
    struct Big {
        int key;
        char padding[300];
    };
    std::vector<Big> big(50);
    // 37 and 50 share no factor, so the keys 0, 37, 24, 11 and so on are a permutation of 0 to 49
    // and must end up equal to their index.
    for (int i = 0; i < 50; ++i) big[i].key = (i * 37) % 50;
    qorHuxQsort(big.data(), big.size(), sizeof(Big), CountingCompare);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(big[i].key, i);
}

// Carries the input to the thread and the verdict back. The test reads sorted after pthread_join,
// so no lock is needed.
struct OrganPipe {
    std::vector<int> values;
    bool sorted = false;
};

void* SortOrganPipe(void* argument) {
    auto* pipe = static_cast<OrganPipe*>(argument);
    qorHuxQsort(pipe->values.data(), pipe->values.size(), sizeof(int), CountingCompare);
    pipe->sorted = std::is_sorted(pipe->values.begin(), pipe->values.end());
    return nullptr;
}

// The middle element of an organ pipe is its largest, so every partition splits off one
// element: recursing into that larger part each time would need thousands of frames.
TEST(LibcSort, UnbalancedPartitionsFitASmallStack) {
    OrganPipe pipe;
    const int count = 8000;
    for (int i = 0; i < count; ++i) pipe.values.push_back(std::min(i, count - i));
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // 128 KiB is 131072 bytes; 4000 nested calls would have about 32 bytes each, so recursion that
    // deep overruns the stack.
    pthread_attr_setstacksize(&attributes, 128 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, SortOrganPipe, &pipe), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_TRUE(pipe.sorted);
}

// The element comes first and the key second, the reverse of standard bsearch. Swapped arguments
// would flip the sign and send the search into the wrong half.
int CompareElementToKey(const void* element, const void* key) {
    return *static_cast<const int*>(element) - *static_cast<const int*>(key);
}

TEST(LibcSort, BinarySearchCallsCompareWithElementFirst) {
    const int values[] = {1, 3, 5, 7, 9, 11};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(qorHuxBsearch(&values[i], values, 6, sizeof(int), CompareElementToKey), &values[i]);
    }
    // One key below the first element, one in a gap and one above the last, so the search must end
    // properly on both sides.
    const int missing[] = {0, 4, 12};
    for (int key : missing) EXPECT_EQ(qorHuxBsearch(&key, values, 6, sizeof(int), CompareElementToKey), nullptr);
    const int key = 5;
    EXPECT_EQ(qorHuxBsearch(&key, nullptr, 6, sizeof(int), CompareElementToKey), nullptr);
    EXPECT_EQ(qorHuxBsearch(&key, values, 0, sizeof(int), CompareElementToKey), nullptr);
    EXPECT_EQ(qorHuxBsearch(&key, values, 6, 0, CompareElementToKey), nullptr);
    EXPECT_EQ(qorHuxBsearch(&key, values, 6, sizeof(int), nullptr), nullptr);
}

// Volatile keeps the compiler from assuming that the jump is taken, so the ordinary return path of
// JumpFrom stays in place.
volatile bool s_jumpAtBottom = true;

// Jumps back from a few frames down, each with a stack array of its own.
__attribute__((noinline)) int JumpFrom(QorHuxJmpBuf buffer, int depth, int value) {
    // The volatile array gives each level real stack space. With a depth of 5 the jump abandons
    // six of these frames.
    volatile char frame[64];
    frame[0] = static_cast<char>(depth);
    if (depth == 0) {
        if (s_jumpAtBottom) qorHuxLongjmp(buffer, value);
        return 0;
    }
    // Adding frame[0] after the call means it is not a tail call, so the frames really pile up.
    return JumpFrom(buffer, depth - 1, value) + frame[0];
}

__attribute__((noinline)) void ExpectJumpReturns(int value) {
    QorHuxJmpBuf buffer;
    // Locals changed between setjmp and the jump have reliable values afterwards just when they
    // are volatile; both variables depend on that.
    volatile int resumed = 0;
    volatile int kept = 41;
    const int result = qorHuxSetjmp(buffer);
    // The flag, not the result, tells the two returns apart, because a jump with value 0 gives the
    // same result as the first pass.
    if (resumed == 0) {
        EXPECT_EQ(result, 0);
        resumed = 1;
        kept = 42;
        JumpFrom(buffer, 5, value);
        ADD_FAILURE() << "no jump";
    }
    EXPECT_EQ(result, value);
    EXPECT_EQ(kept, 42);
}

TEST(LibcJump, ResumesWithTheValueGivenEvenZero) {
    // Standard longjmp turns 0 into 1; this one must deliver the 0.
    for (int value : {0, 1, -7, 12345}) ExpectJumpReturns(value);
}

TEST(LibcJump, SetjmpClearsTheTrailingBlock) {
    QorHuxJmpBuf buffer;
    // A nonzero fill proves that setjmp itself writes the zeros found in bytes 192 to 447.
    std::memset(buffer, 0xAB, sizeof buffer);
    EXPECT_EQ(qorHuxSetjmp(buffer), 0);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buffer);
    EXPECT_TRUE(std::all_of(bytes + 192, bytes + 448, [](unsigned char b) { return b == 0; }));
}

TEST(LibcAssertDeathTest, AssertFailTraps) {
    // The call runs in a child process, so the trap ends that process and not the test run. The
    // check fails if the call returns.
    EXPECT_DEATH(qorHuxAssertFail("file.cpp", 12, "Function", "x > 0"), "");
}

}  // namespace
