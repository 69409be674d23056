// What a plug-in does with the plug-in manager's types on its own: typed parameter values read
// as every type (an integer holding an address whole), and load parameters with their defaults,
// copied deeply so that the copy outlives the source.
#include <cstring>

#include "PluginCheck.h"
#include "hux/Plugin.h"

PLUGIN_FAMILY(Plugin) {
    static int target;
    const Variant address(reinterpret_cast<intptr_t>(&target));
    EXPECT_TRUE(address.GetInt() == reinterpret_cast<intptr_t>(&target));
    EXPECT_TRUE(address.GetFloat() == static_cast<float>(reinterpret_cast<intptr_t>(&target)));
    EXPECT_TRUE(Variant(2.9f).GetInt() == 2 && Variant(-2.9f).GetInt() == -2);
    EXPECT_TRUE(Variant(2.5f).GetFloat() == 2.5f && Variant(intptr_t{-7}).GetFloat() == -7.0f);
    const Variant text("quill");
    EXPECT_TRUE(text.GetInt() == 0 && text.GetFloat() == 0.0f);
    EXPECT_TRUE(std::strcmp(text.GetString().CStr(), "quill") == 0);
    EXPECT_TRUE(address.GetString().Length() == 0);

    auto* source = new PluginLoadParam;
    EXPECT_TRUE(source->drawPriority == 100 && source->flags == 12 && source->poolSize == 0);
    EXPECT_TRUE(source->create == nullptr && source->destroyHook == nullptr && source->resourceImage == nullptr);
    EXPECT_TRUE(source->name.Length() == 0 && source->params.Count() == 0);
    source->name.Assign("pass_plugin");
    source->modulePath.Assign("flash0:/tzo/module/pass_plugin.zmo");
    source->params.Insert(String8("action"), Variant(intptr_t{4}));
    source->params.Insert(String8("title"), Variant("page"));
    source->flags = 15;
    const PluginLoadParam copy(*source);
    delete source;
    EXPECT_TRUE(std::strcmp(copy.name.CStr(), "pass_plugin") == 0 && copy.flags == 15);
    EXPECT_TRUE(std::strcmp(copy.modulePath.CStr(), "flash0:/tzo/module/pass_plugin.zmo") == 0);
    const auto* title = copy.params.Find(String8("title"));
    EXPECT_TRUE(copy.params.Count() == 2 && title != copy.params.End());
    EXPECT_TRUE(std::strcmp(title->value.GetString().CStr(), "page") == 0);
    EXPECT_TRUE(copy.params.Find(String8("action"))->value.GetInt() == 4);
}
