// References between entries as a page uses them: loops, entries of the wrong kind, a tree
// whose links disagree, and the exported lookups' lock.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "framework/PageBuild.h"
#include "pages/PagesEnv.h"
#include "support/PngWriter.h"

namespace refs_test {

using pages::Env;
using pages::W;

W ButtonOf(const std::string& name) {
    W w(rco::kTypeButton, name);
    w.N("size", {40, 20, 0});
    return w;
}

TEST(RefsTest, FocusReferencesNamingEachOtherStopAtTheDepthBound) {
    Env env;
    rco::Description d;
    std::vector<rco::Entry> widgets;
    widgets.push_back(ButtonOf("x").Ref("onFocusIn", rco::ref::kWidget, "y").Take());
    widgets.push_back(ButtonOf("y").Ref("onFocusIn", rco::ref::kWidget, "x").Take());
    d.pages.push_back(pages::Page("main", std::move(widgets)));
    Plugin* p = env.Make(d);
    PageOpenByName(p, "main", 1, 0);
    Env::Messages();
    // Each focus change runs the other's reference: without a bound the stack runs out.
    PageActivateByName(p, "main");
    p->FindWidgetByName("x")->Activate(nullptr, 0);
    const std::vector<std::string> said = Env::Messages();
    EXPECT_TRUE(Env::Said(said, "Error: event references nested too deep.\n"));
    env.Frames(2);
}

TEST(RefsTest, ReferencesToEntriesOfAnotherKindDoNothing) {
    Env env;
    rco::Description d;
    d.pictures.push_back({"red", 0, pages::RedPicture(), {}});
    rco::RecordWriter move(rco::kTypeActionPosition);
    EXPECT_TRUE(move.Numbers("vector", std::vector<double>{10, 0, 0, 0}));
    EXPECT_TRUE(move.RefTo("target", rco::ref::kWidget, "red"));
    d.anims.push_back(rco::RecordWriter(rco::kTypeAnim).Take("movesPicture", {move.Take("")}));
    std::vector<rco::Entry> widgets;
    // A focus reference and an animation reference naming the picture, fired by the init event
    // of the page's open; a button whose push starts the animation aiming at the picture.
    widgets.push_back(W(rco::kTypePlane, "focusPicture").Ref("onInit", rco::ref::kWidget, "red").Take());
    widgets.push_back(W(rco::kTypePlane, "animPicture").Ref("onInit", rco::ref::kAnim, "red").Take());
    widgets.push_back(ButtonOf("b").Ref("onInit", rco::ref::kAnim, "movesPicture").Take());
    d.pages.push_back(pages::Page("main", std::move(widgets)));
    Plugin* p = env.Make(d);
    ResourceEntry* picture = nullptr;
    ASSERT_EQ(ResourceContainer::FindImage(p->m_container, "red", &picture), 0);
    ASSERT_TRUE(p->GetTexture(picture));  // cached: the picture's entry holds its texture
    ASSERT_NE(AttachedObject(picture), nullptr);
    Env::Messages();

    PageOpenByName(p, "main", 1, 0);
    const std::vector<std::string> said = Env::Messages();
    EXPECT_TRUE(Env::Said(said, "Error: focus reference names no widget.\n"));
    EXPECT_TRUE(Env::Said(said, "Error: animation reference names no animation.\n"));
    EXPECT_TRUE(Env::Said(said, "animation target is not a widget.\n"));
    // Fired directly, the same references do nothing either.
    PhWidget* b = p->FindWidgetByName("b");
    ASSERT_NE(b, nullptr);
    const rco::Written w = rcofix::Write(d);
    for (const uint16_t type : {rco::ref::kWidget, rco::ref::kAnim}) {
        uint8_t ref[8] = {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8)};
        const uint32_t offset = w.layout.entries.at("red");
        for (int i = 0; i < 4; ++i) ref[4 + i] = static_cast<uint8_t>(offset >> (8 * i));
        p->FireEventRef(b, ref);
    }
    EXPECT_EQ(p->GetWidget(picture), nullptr);
    EXPECT_EQ(p->m_anims.Count(), 0);
    env.Frames(2);
}

int CountEntries(ResourceEntry*, void* count) {
    ++*static_cast<int*>(count);
    return 1;
}

TEST(RefsTest, AParentLinkThatDisagreesEndsNoWalk) {
    Env env;
    rco::Description d;
    std::vector<rco::Entry> widgets;
    widgets.push_back(
        W(rco::kTypeGroup, "g").Child(W(rco::kTypePlane, "a").Take()).Child(W(rco::kTypePlane, "bad").Take()).Take());
    widgets.push_back(W(rco::kTypePlane, "after").Take());
    d.pages.push_back(pages::Page("main", std::move(widgets)));
    rco::Written w = rcofix::Write(d);
    rcofix::SetWord(w.file, w.layout.entries.at("bad") + rco::entry::kParent, 0);  // names no parent
    Plugin* p = env.MakeFrom(w.file);
    ResourceEntry* page = p->FindPage("main");
    int entries = 0;
    EXPECT_EQ(p->ForEachEntry(page, CountEntries, &entries), 1);
    EXPECT_EQ(entries, 5);  // the page, g, a, bad, after

    PageOpenByName(p, "main", 1, 0);
    ASSERT_NE(p->FindWidgetByName("after"), nullptr);
    PageCloseByName(p, "main");
    env.Frames(1);  // the widgets are freed: no entry may still name one
    for (const char* name : {"g", "a", "bad", "after"}) EXPECT_EQ(p->FindWidgetByName(name), nullptr) << name;
}

TEST(RefsTest, WidgetLookupsWaitForTheFrameworkLock) {
    Env env;
    rco::Description d;
    d.pages.push_back(pages::Page("main", {W(rco::kTypePlane, "a").Take()}));
    Plugin* p = env.Make(d);
    PageOpenByName(p, "main", 1, 0);
    ResourceEntry* entry = pages::EntryNamed(p, "a");
    for (int call = 0; call < 2; ++call) {
        std::atomic<bool> done{false};
        qorHuxGlobalLock.Lock();
        std::thread other([&] {
            PhWidget* found = call == 0 ? p->FindWidgetByName("a") : p->GetWidget(entry);
            EXPECT_NE(found, nullptr);
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(done) << "call " << call << " ran while the lock was held";
        qorHuxGlobalLock.Unlock();
        other.join();
        EXPECT_TRUE(done);
    }
}

}  // namespace refs_test
