#include <string>
#include <vector>

#include "hux/Camera.h"
#include "pages/PagesEnv.h"

namespace {

using pages::Env;
using pages::W;

struct Call {
    std::string what;
    PhHandler* widget;
    void* user;
};
std::vector<Call> g_calls;
Env* g_env = nullptr;
Plugin* g_plugin = nullptr;

int Record(const char* what, PhHandler* w, void* user) {
    g_calls.push_back({what, w, user});
    return 0;
}
int OnInit(PhHandler* w, PhEvent*, void* user) { return Record("init", w, user); }
int OnCancel(PhHandler* w, PhEvent*, void* user) { return Record("cancel", w, user); }
int OnPush(PhHandler* w, PhEvent*, void* user) { return Record("push", w, user); }
// Closes the page of the widget it is bound to, from inside the init walk.
int CloseOwnPage(PhHandler* w, PhEvent*, void* user) {
    Record("close", w, user);
    PageCloseByName(g_plugin, "main");
    return 0;
}

const NativeFunctionEntry kNatives[] = {
    {"init", OnInit, nullptr}, {"cancel", OnCancel, nullptr}, {"push", OnPush, nullptr},
    {"closeOwnPage", CloseOwnPage, nullptr}, {nullptr, nullptr, nullptr},
};

// Two pages: "main" (a plane holding a button, a group) and "second" (one plane).
rco::Description TwoPages(const std::string& mainInit = "native:/init") {
    rco::Description d;
    rco::RecordWriter page(rco::kTypePage);
    page.Ref("onInit", rco::ref::kEventText, d.AddEventText(mainInit));
    page.Ref("onCancel", rco::ref::kEventText, d.AddEventText("native:/cancel"));
    W button(rco::kTypeButton, "ok");
    button.Event(d, "onPush", "native:/push").Event(d, "onInit", "native:/init");
    W plane(rco::kTypePlane, "back");
    plane.Event(d, "onInit", "native:/init").Child(button.Take());
    W group(rco::kTypeGroup, "group");
    std::vector<rco::Entry> main;
    main.push_back(plane.Take());
    main.push_back(group.Take());
    d.pages.push_back(page.Take("main", std::move(main)));
    std::vector<rco::Entry> second;
    second.push_back(W(rco::kTypePlane, "second_plane").Take());
    d.pages.push_back(pages::Page("second", std::move(second)));
    return d;
}

class PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_env = &env;
    }
    void TearDown() override { g_plugin = nullptr; }
    Env env;
};

TEST_F(PageTest, OpenBuildsTheTreeSendsInitOnceToEachWidgetAndCloseClearsIt) {
    Plugin* p = g_plugin = env.Make(TwoPages(), 0, kNatives);
    Env::Messages();
    ResourceEntry* main = p->FindPage("main");
    ASSERT_NE(main, nullptr);
    PageOpen(p, main, 1, 0);
    PhScene* scene = p->GetPageScene(main);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene, p->GetPageSceneByName("main"));
    EXPECT_STREQ(scene->Name().CStr(), "main");
    EXPECT_EQ(scene->m_userWord, main);
    EXPECT_EQ(scene->m_layerMask, 1u);
    ASSERT_EQ(scene->GetCameraCount(), 1);
    // Camera, plane (with its button) and group, in entry order.
    ASSERT_EQ(scene->GetChildCount(), 3);
    PhWidget* plane = p->FindWidgetByName("back");
    PhWidget* button = p->FindWidgetByName("ok");
    PhWidget* group = p->FindWidgetByName("group");
    ASSERT_TRUE(plane && button && group);
    EXPECT_EQ(scene->GetChildAt(1), plane);
    EXPECT_EQ(plane->GetChildAt(0), button);
    EXPECT_EQ(button->m_userWord, pages::EntryNamed(p, "ok"));

    // The init walk reaches the scene and every widget with an onInit once, entry as user word
    // (the group has none).
    std::vector<PhHandler*> inits;
    for (const Call& c : g_calls) {
        EXPECT_EQ(c.what, "init");
        inits.push_back(c.widget);
    }
    EXPECT_EQ(inits, (std::vector<PhHandler*>{scene, plane, button}));
    EXPECT_EQ(g_calls[2].user, pages::EntryNamed(p, "ok"));

    // Open again: nothing changes, nothing said.
    g_calls.clear();
    PageOpen(p, main, 1, 0);
    EXPECT_EQ(p->GetPageScene(main), scene);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(Env::Messages().empty());

    PageClose(p, main);
    EXPECT_EQ(p->GetPageScene(main), nullptr);
    EXPECT_EQ(p->FindWidgetByName("ok"), nullptr);
    EXPECT_TRUE(scene->IsDestroyed());
    env.Frames(1);
}

TEST_F(PageTest, StatesActivePageAndRefusals) {
    Plugin* p = g_plugin = env.Make(TwoPages(), 0, kNatives);
    ResourceEntry* main = p->FindPage("main");
    ResourceEntry* second = p->FindPage("second");
    Env::Messages();

    // Every page call is refused while the plug-in is being constructed.
    p->m_initialised = 0;
    PageOpen(p, main, 0, 0);
    PageActivate(p, main);
    PageInactivate(p, main);
    PageClose(p, main);
    EXPECT_EQ(p->GetPageScene(main), nullptr);
    const auto refused = Env::Messages();
    for (const char* call : {"PageOpen", "PageActivate", "PageInactivate", "PageClose"})
        EXPECT_TRUE(Env::Said(refused, std::string("Error: Can't ") + call + " while initializing.")) << call;
    p->m_initialised = 1;

    PageActivate(p, main);
    EXPECT_TRUE(Env::Said(Env::Messages(), "Error: Can't PageActivate while page is closed."));
    EXPECT_EQ(p->GetFirstOpenPage(), nullptr);
    EXPECT_TRUE(Env::Said(Env::Messages(), "Error: view has no opened pages."));

    PageOpen(p, main, 0, 0);
    PageOpen(p, second, 0, 0);
    EXPECT_EQ(p->GetFirstOpenPage(), main);
    EXPECT_EQ(p->GetLastOpenPage(), second);
    PageActivate(p, main);
    EXPECT_EQ(p->m_activePage, main);
    PageInactivate(p, second);  // not the active page
    EXPECT_EQ(p->m_activePage, main);
    PageInactivate(p, main);
    EXPECT_EQ(p->m_activePage, nullptr);
    PageActivateByName(p, "main");
    PageClose(p, main);  // closing the active page clears it
    EXPECT_EQ(p->m_activePage, nullptr);

    // A closed page's view size changes nothing; an open one's camera takes it.
    p->SetPageViewSize(main, 100, 100);
    p->SetPageViewSizeByName("second", 720, 480);
    EXPECT_EQ(p->GetLastOpenPage(), second);

    int visited = 0;
    p->ForEachPage([](Plugin*, ResourceEntry*, void* n) { return ++*static_cast<int*>(n) < 1 ? 1 : 0; }, &visited);
    EXPECT_EQ(visited, 1);
    EXPECT_EQ(p->FindPage("back"), nullptr);  // a widget, not a page
    PageOpen(p, pages::EntryNamed(p, "back"), 0, 0);
    EXPECT_TRUE(Env::Said(Env::Messages(), "Error: not a page."));
    PageCloseAll(p);
    EXPECT_EQ(p->GetLastOpenPage(), nullptr);
}

TEST_F(PageTest, DrawListOrdersByPriorityThenTableOrder) {
    struct Case {
        const char* name;
        bool highFirst;
        bool secondFirst;
    };
    for (const Case c : {Case{"high opened first", true, false}, Case{"low opened first", false, true}}) {
        SCOPED_TRACE(c.name);
        Plugin* low = env.Make(TwoPages(), 100, kNatives);
        Plugin* high = env.Make(TwoPages(), 200, kNatives);
        auto open = [&](Plugin* p) {
            if (c.secondFirst) PageOpenByName(p, "second", 0, 0);
            PageOpenByName(p, "main", 0, 0);
            if (!c.secondFirst) PageOpenByName(p, "second", 0, 0);
        };
        open(c.highFirst ? high : low);
        open(c.highFirst ? low : high);
        const std::vector<PhScene*> expected = {high->GetPageSceneByName("main"), high->GetPageSceneByName("second"),
                                                low->GetPageSceneByName("main"), low->GetPageSceneByName("second")};
        DrawList& list = env.framework->GetDrawList();
        auto check = [&](const std::vector<PhScene*>& want) {
            ASSERT_EQ(list.Count(), 4);
            std::vector<PhScene*> got;
            for (const DrawListEntry& e : list) got.push_back(e.scene);
            EXPECT_EQ(got, want);
            // The root's children (the plane list) keep the same order.
            std::vector<PhScene*> roots;
            PhWidget* root = PhSystem::GetRootWidget();
            for (int32_t i = 0; i < root->GetChildCount(); ++i)
                for (PhScene* s : want)
                    if (root->GetChildAt(i) == s) roots.push_back(s);
            EXPECT_EQ(roots, want);
        };
        check(expected);
        EXPECT_EQ(list[1].order, -1);
        // Moving the low plug-in to the high one's priority puts its pages after the high one's.
        low->SetDrawPriority(200);
        check(expected);
        EXPECT_EQ(list[3].priority, 200);
        low->SetDrawPriority(300);
        check({expected[2], expected[3], expected[0], expected[1]});
        PageCloseAll(low);
        PageCloseAll(high);
        EXPECT_EQ(list.Count(), 0);
        env.plugins.clear();
        env.Frames(1);
    }
}

TEST_F(PageTest, NativeInitClosingItsOwnPageStopsTheWalk) {
    Plugin* p = g_plugin = env.Make(TwoPages("native:/closeOwnPage"), 0, kNatives);
    static int opened = 0;
    opened = 0;
    p->m_pageOpenHook = [](Plugin*, ResourceEntry*) { ++opened; };
    PageOpenByName(p, "main", 0, 0);
    // The scene's init closed the page: no widget below got its init, no open hook ran.
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].what, "close");
    EXPECT_EQ(p->GetPageSceneByName("main"), nullptr);
    EXPECT_EQ(opened, 0);
    env.Frames(2);
}

TEST_F(PageTest, CloseHookReopeningAndCloseAllFromAHook) {
    Plugin* p = g_plugin = env.Make(TwoPages(), 0, kNatives);
    static int closes = 0;
    closes = 0;
    p->m_pageCloseHook = [](Plugin* plugin, ResourceEntry* page) {
        if (++closes == 1) PageOpen(plugin, page, 0, 0);
    };
    PageOpenByName(p, "main", 0, 0);
    PhScene* first = p->GetPageSceneByName("main");
    PageCloseByName(p, "main");
    PhScene* again = p->GetPageSceneByName("main");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, first);
    EXPECT_NE(p->FindWidgetByName("ok"), nullptr);
    p->m_pageCloseHook = nullptr;
    p->m_pageOpenHook = [](Plugin* plugin, ResourceEntry*) { PageCloseAll(plugin); };
    PageOpenByName(p, "second", 0, 0);
    EXPECT_EQ(p->GetLastOpenPage(), nullptr);
    env.Frames(2);
}

TEST_F(PageTest, PadInputFiresNativeReferences) {
    Plugin* p = g_plugin = env.Make(TwoPages(), 0, kNatives);
    PageOpenByName(p, "main", 0, 0);
    PageActivateByName(p, "main");
    p->FindWidgetByName("ok")->Activate(nullptr, 0);
    g_calls.clear();
    ASSERT_TRUE(env.Script("2 -\n1 face2\n2 -\n1 face1\n2 -\n"));
    env.Frames(8);
    std::vector<std::string> seen;
    for (const Call& c : g_calls) seen.push_back(c.what);
    // Enter pushes the button (user word: its entry); back cancels the page (the page entry).
    ASSERT_EQ(seen.size(), 2u) << ::testing::PrintToString(seen);
    EXPECT_TRUE((seen == std::vector<std::string>{"push", "cancel"}) || (seen == std::vector<std::string>{"cancel", "push"}));
    for (const Call& c : g_calls)
        EXPECT_EQ(c.user, c.what == "push" ? pages::EntryNamed(p, "ok") : p->FindPage("main"));
}

}  // namespace

namespace {

// The projection the engine was given for the last draw of a frame (the frame after the next:
// a widget new to its camera draws once it is collected).
std::array<float, 16> ProjectionOfNextFrame(Env& env) {
    env.Frames(1);
    GeTrace::Clear();
    env.Frames(1);
    const auto draws = GeTrace::Draws();
    EXPECT_FALSE(draws.empty());
    return draws.empty() ? std::array<float, 16>{} : draws.back().projection;
}

TEST_F(PageTest, ViewSizeReachesTheOpenPagesCamera) {
    rco::Description d;
    d.pages.push_back(pages::Page("main", {W(rco::kTypePlane, "a").N("size", {40, 20, 0}).Take()}));
    Plugin* p = env.Make(d);
    p->SetPageViewSizeByName("main", 960, 136);  // closed: nothing to change, nothing reached
    PageOpenByName(p, "main", 1, 0);
    // The default view: 480 x 272 seen from 500, so the vertical scale is 500 / 136.
    std::array<float, 16> m = ProjectionOfNextFrame(env);
    EXPECT_NEAR(m[5], 500.0f / 136.0f, 1e-3f);
    EXPECT_NEAR(m[0], m[5] * 272.0f / 480.0f, 1e-3f);
    // 960 x 136: twice as wide a view and half as tall.
    p->SetPageViewSizeByName("main", 960, 136);
    m = ProjectionOfNextFrame(env);
    EXPECT_NEAR(m[5], 500.0f / 68.0f, 1e-3f);
    EXPECT_NEAR(m[0], m[5] * 136.0f / 960.0f, 1e-3f);
}

}  // namespace
