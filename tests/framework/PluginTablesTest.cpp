// A plug-in's native function and interface tables, on a plug-in made without a framework.
#include <gtest/gtest.h>

#include "hux/Plugin.h"

namespace {

// These three are never called here: the tests compare the addresses of table rows, so the
// functions only give each named row a non-null entry.
int NativeA(PhHandler*, PhEvent*, void*) { return 1; }
int NativeB(PhHandler*, PhEvent*, void*) { return 2; }
int NativeC(PhHandler*, PhEvent*, void*) { return 3; }

// The same name sits at different rows on purpose: "b" is row 1 of the first table and row 0 of
// the second, so an answer carried over from the earlier table would give the wrong row.
TEST(PluginTables, NativeNamesResolveInTheCurrentTableOnly) {
    Plugin plugin(nullptr, PluginLoadParam());
    static const NativeFunctionEntry first[] = {{"a", NativeA, nullptr}, {"b", NativeB, nullptr}, {nullptr, nullptr, nullptr}};
    static const NativeFunctionEntry second[] = {{"b", NativeC, nullptr}, {"c", NativeA, nullptr}, {nullptr, nullptr, nullptr}};
    static const NativeFunctionEntry third[] = {{"z", NativeB, nullptr}, {nullptr, nullptr, nullptr}};
    plugin.SetNativeFunctionTable(first);
    plugin.SetNativeFunctionTable(second);
    EXPECT_EQ(plugin.FindNativeEntry("b"), &second[0]) << "the later table's row";
    EXPECT_EQ(plugin.FindNativeEntry("c"), &second[1]);
    EXPECT_EQ(plugin.FindNativeEntry("a"), nullptr) << "row 0 of this table is another name";
    plugin.SetNativeFunctionTable(third);
    EXPECT_EQ(plugin.FindNativeEntry("c"), nullptr) << "row 1 is past this table";
    EXPECT_EQ(plugin.FindNativeEntry("z"), &third[0]);
    // The row that ends the table has a null name too, yet a null name must find nothing, not that
    // row.
    EXPECT_EQ(plugin.FindNativeEntry(nullptr), nullptr);
}

TEST(PluginTables, InterfacesAreReplacedByVersion) {
    Plugin plugin(nullptr, PluginLoadParam());
    static const int one = 1, other = 2;
    // Both calls use the number 1, so the second pointer must take the place of the first.
    plugin.SetInterface(1, &one);
    plugin.SetInterface(1, &other);
    EXPECT_EQ(plugin.GetInterface(1), &other);
    EXPECT_EQ(plugin.GetInterface(2), nullptr);
}

}  // namespace
