// Strings, containers and the basic library: templates instantiated in the module over the
// exported second heap, sharing the exported empty-string values with the framework.
#include "PluginCheck.h"
#include "hux/Containers.h"
#include "hux/Libc.h"

namespace {
// Ascending order by subtraction, which cannot overflow for the values 0 to 24 sorted below.
int CompareInts(const void* a, const void* b) {
    return *static_cast<const int*>(a) - *static_cast<const int*>(b);
}
}  // namespace

PLUGIN_FAMILY(Strings) {
    String8 empty;
    // Compares addresses, not text: an empty string must point at the library's own exported
    // value, so a separate copy inside the module would fail here.
    EXPECT_TRUE(empty.IsEmptyRepresentation() && empty.Data() == qorHuxEmptyString8);
    String8 text("plug-in module");
    EXPECT_TRUE(text.Length() == 14 && qorHuxStrcmp(text.CStr(), "plug-in module") == 0);
    EXPECT_TRUE(text.Find("module", 0, 6) == 8);
    String8 copy = text;
    EXPECT_TRUE(copy.Data() != text.Data() && qorHuxStrcmp(copy.CStr(), text.CStr()) == 0);
    // Start 3, length 4: skipping "plu" leaves "g-in".
    String8 middle(text, 3, 4);
    EXPECT_TRUE(qorHuxStrcmp(middle.CStr(), "g-in") == 0);

    String16 wide(u"ab");
    EXPECT_TRUE(wide.Append(u"cd", 2) && wide.AppendFill(2, u'!') && wide.Length() == 6);
    EXPECT_TRUE(qorHuxWcslen(wide.Data()) == 6 && qorHuxWcscmp(wide.Data(), u"abcd!!") == 0);
    String16 none;
    EXPECT_TRUE(none.Data() == qorHuxEmptyString16);
}

PLUGIN_FAMILY(Containers) {
    Vector<int> numbers;
    // Pushed from 24 down to 0, so the sort below must reverse the whole array.
    for (int i = 0; i < 25; ++i) EXPECT_TRUE(numbers.PushBack(24 - i));
    EXPECT_TRUE(numbers.Count() == 25 && numbers.Capacity() >= 25);
    EXPECT_TRUE(qorHuxQsort(numbers.Data(), 25, sizeof(int), CompareInts) >= 0);
    EXPECT_TRUE(numbers[0] == 0 && numbers[24] == 24);
    // Removes 0 to 19; the remaining 20 to 24 move down to index 0.
    numbers.Erase(0, 20);
    EXPECT_TRUE(numbers.Count() == 5 && numbers[0] == 20);

    List<String8> names;
    EXPECT_TRUE(names.PushBack(String8("b")) && names.PushFront(String8("a")));
    EXPECT_TRUE(names.Count() == 2 && qorHuxStrcmp(names.First()->value.CStr(), "a") == 0);
    names.PopFront();
    EXPECT_TRUE(names.Count() == 1 && qorHuxStrcmp(names.Last()->value.CStr(), "b") == 0);

    Map<int, String8> byId;
    for (int id : {5, 1, 9, 3}) byId.Insert(id, String8(id > 4 ? "high" : "low"));
    EXPECT_TRUE(byId.Count() == 4);
    auto* found = byId.Find(9);
    EXPECT_TRUE(found != nullptr && !found->nil && qorHuxStrcmp(found->value.CStr(), "high") == 0);
    // A missing key yields a node marked nil rather than a null pointer, so callers must test nil
    // before using the value.
    EXPECT_TRUE(byId.Find(7)->nil);
    // The result is the number of entries left: erasing 9 takes four to 3, and the second call
    // finds no 9 and still gives 3.
    EXPECT_TRUE(byId.EraseKey(9) == 3 && byId.EraseKey(9) == 3);
    Map<String8, int> byName;
    // Indexing with a missing key inserts it; the later read finds the existing entry.
    byName[String8("two")] = 2;
    byName[String8("one")] = 1;
    EXPECT_TRUE(byName.Count() == 2 && byName[String8("two")] == 2);
}

PLUGIN_FAMILY(BasicLibrary) {
    char buffer[32];
    qorHuxStrcpy(buffer, "12");
    qorHuxStrcat(buffer, "34");
    EXPECT_TRUE(qorHuxStrlen(buffer) == 4 && qorHuxAtoi(buffer) == 1234);
    EXPECT_TRUE(qorHuxStrncmp(buffer, "12xx", 2) == 0 && qorHuxStrchr(buffer, '3') == buffer + 2);
    EXPECT_TRUE(qorHuxStrtol("-0x10", nullptr, 16) == -16);
    EXPECT_TRUE(qorHuxMemcmp("abc", "abd", 3) < 0 && qorHuxToupper('q') == 'Q');
    // Only three bytes change, turning "1234" into "zzz4".
    qorHuxMemset(buffer, 'z', 3);
    EXPECT_TRUE(buffer[2] == 'z' && buffer[3] == '4');
}
