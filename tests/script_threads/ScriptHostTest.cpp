// The page script of a plug-in over its execution queue: script references fired and bound,
// wrappers, handlers that close their own page, timer intervals, Page.open's widget count,
// TypeErrors for a foreign `this`, and teardown with jobs queued. Also run under
// ThreadSanitizer: the test thread plays the shell's main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <string>

#include "framework/PluginInternal.h"
#include "framework/ScriptHost.h"
#include "hux/Heap.h"
#include "runtime/Allocation.h"
#include "hux/Job.h"
#include "hux/JsContext.h"
#include "pages/PagesEnv.h"
#include "support/PngWriter.h"
#include "support/ZuptAssembler.h"

namespace {

using pages::Env;
using pages::W;

// Script:
//   count = 0; onPushed = function () { count = count + 1; who = this; }
//   onClose = function () { resource.pagetable.other.close(); this.setPos(1, 2, 3); seen = this.visible; }
//   na = nb = nc = 0; a = timer.setInterval(fa, 0); b = timer.setInterval(fb, 0);
//   fa = function () { na++; timer.clearInterval(a); timer.clearInterval(b); c = timer.setInterval(fc, 1000); }
//   nest = function () { depth++; resource.pagetable.main.open().close(); return {valueOf: nest} + 1; }
//   n2 = 0; holder = {}; f2 = function (x, y) { got = this; sum = x * 10 + y; n2++; }
//   resource.pagetable.main.open();   // refused: the plug-in is still being constructed
std::vector<uint8_t> Script() {
    ZuptAssembler z;
    for (const char* g : {"count", "who", "seen", "onPushed", "onClose", "resource", "timer", "na", "nb", "nc", "a",
                          "b", "c", "fa", "fb", "fc", "nest", "depth", "f2", "got", "sum", "n2", "holder"})
        z.DeclareGlobal(g);
    auto pushed = z.NewLabel(), close = z.NewLabel(), fa = z.NewLabel(), fb = z.NewLabel(), fc = z.NewLabel(),
         nest = z.NewLabel(), f2 = z.NewLabel();
    auto increment = [&](const char* g) { z.PUSH_GLOBAL(g).PUSH_GLOBAL(g).PUSH_INT(1).ADD().ASSIGN().POP(); };
    for (const char* g : {"count", "na", "nb", "nc"}) z.PUSH_GLOBAL(g).PUSH_INT(0).ASSIGN().POP();
    z.PUSH_GLOBAL("onPushed").NEW_FUNCTION(pushed, 0, 1).ASSIGN().POP();
    z.PUSH_GLOBAL("onClose").NEW_FUNCTION(close, 0, 1).ASSIGN().POP();
    z.PUSH_GLOBAL("fa").NEW_FUNCTION(fa, 0, 1).ASSIGN().POP();
    z.PUSH_GLOBAL("fb").NEW_FUNCTION(fb, 0, 1).ASSIGN().POP();
    z.PUSH_GLOBAL("fc").NEW_FUNCTION(fc, 0, 1).ASSIGN().POP();
    z.PUSH_GLOBAL("nest").NEW_FUNCTION(nest, 0, 1).ASSIGN().POP();
    z.PUSH_GLOBAL("depth").PUSH_INT(0).ASSIGN().POP();
    z.PUSH_GLOBAL("n2").PUSH_INT(0).ASSIGN().POP();
    z.PUSH_GLOBAL("holder").NEW_OBJECT().ASSIGN().POP();
    z.PUSH_GLOBAL("f2").NEW_FUNCTION(f2, 2, 3).ASSIGN().POP();
    z.PUSH_GLOBAL("a").PUSH_GLOBAL("timer").GET_METHOD("setInterval").PUSH_GLOBAL("fa").PUSH_INT(0).CALL_METHOD(2);
    z.ASSIGN().POP();
    z.PUSH_GLOBAL("b").PUSH_GLOBAL("timer").GET_METHOD("setInterval").PUSH_GLOBAL("fb").PUSH_INT(0).CALL_METHOD(2);
    z.ASSIGN().POP();
    z.PUSH_GLOBAL("resource").GET_PROP("pagetable").GET_PROP("main").GET_METHOD("open").CALL_METHOD(0).POP().END();
    z.Bind(pushed);
    increment("count");
    z.PUSH_GLOBAL("who").PUSH_THIS().ASSIGN().POP().PUSH_UNDEFINED().RETURN();
    z.Bind(close);
    z.PUSH_GLOBAL("resource").GET_PROP("pagetable").GET_PROP("other").GET_METHOD("close").CALL_METHOD(0).POP();
    z.PUSH_THIS().GET_METHOD("setPos").PUSH_INT(1).PUSH_INT(2).PUSH_INT(3).CALL_METHOD(3).POP();
    z.PUSH_GLOBAL("seen").PUSH_THIS().GET_PROP("visible").ASSIGN().POP().PUSH_UNDEFINED().RETURN();
    z.Bind(fa);
    increment("na");
    z.PUSH_GLOBAL("timer").GET_METHOD("clearInterval").PUSH_GLOBAL("a").CALL_METHOD(1).POP();
    z.PUSH_GLOBAL("timer").GET_METHOD("clearInterval").PUSH_GLOBAL("b").CALL_METHOD(1).POP();
    z.PUSH_GLOBAL("c").PUSH_GLOBAL("timer").GET_METHOD("setInterval").PUSH_GLOBAL("fc").PUSH_INT(1000);
    z.CALL_METHOD(2).ASSIGN().POP().PUSH_UNDEFINED().RETURN();
    z.Bind(fb);
    increment("nb");
    z.PUSH_UNDEFINED().RETURN();
    z.Bind(fc);
    increment("nc");
    z.PUSH_UNDEFINED().RETURN();
    z.Bind(f2);  // function (x, y) { got = this; sum = x * 10 + y; n2++; }
    z.PUSH_GLOBAL("got").PUSH_THIS().ASSIGN().POP();
    z.PUSH_GLOBAL("sum").PUSH_LOCAL(1).PUSH_INT(10).MUL().PUSH_LOCAL(2).ADD().ASSIGN().POP();
    increment("n2");
    z.PUSH_UNDEFINED().RETURN();
    z.Bind(nest);
    increment("depth");
    z.PUSH_GLOBAL("resource").GET_PROP("pagetable").GET_PROP("main").GET_METHOD("open").CALL_METHOD(0);
    z.GET_METHOD("close").CALL_METHOD(0).POP();
    z.NEW_OBJECT().PUSH_GLOBAL("nest").INIT_PROP("valueOf").PUSH_INT(1).ADD().RETURN();
    return z.Build();
}

// A page "main" with a button "ok" (onPush bound by name) and a text-less plane "back"; a
// second page "other" with a button "close" whose onPush closes its own page; a page "names"
// whose planes are named like an array's own properties.
rco::Bytes TwoByTwo() {
    PngWriter::Png png;
    png.width = 2;
    png.height = 2;
    png.colourType = 6;
    for (int y = 0; y < 2; ++y) png.rows.push_back(PngWriter::PackRow(8, {255, 0, 0, 255, 255, 0, 0, 255}));
    return PngWriter::Encode(png);
}

rco::Description Container(const std::string& onPush = "script:/main/onPushed") {
    rco::Description d;
    d.script = Script();
    d.pictures.push_back({"red", 0, TwoByTwo(), {}});
    W ok(rco::kTypeButton, "ok");
    ok.Event(d, "onPush", onPush);
    W closer(rco::kTypeButton, "close");
    closer.Event(d, "onPush", "script:/main/onClose");
    W back(rco::kTypePlane, "back");
    back.Ref("texture", rco::ref::kPicture, "red");
    d.pages.push_back(pages::Page("main", {ok.Take(), back.Take()}));
    d.pages.push_back(pages::Page("other", {closer.Take()}));
    std::vector<rco::Entry> named;
    for (const char* name : {"length", "7", "fine"}) named.push_back(W(rco::kTypePlane, name).Take());
    d.pages.push_back(pages::Page("names", std::move(named)));
    return d;
}

// Runs f on the plug-in's script thread after everything queued before it, and waits.
void OnScript(Plugin* p, const std::function<void(JsContextRef*)>& f) {
    struct Call {
        Plugin* plugin;
        const std::function<void(JsContextRef*)>* f;
        std::promise<void> done;
    } call{p, &f, {}};
    auto job = [](void* word, void*, uint32_t, uint8_t run) {
        auto* c = static_cast<Call*>(word);
        if (run != 0) (*c->f)(&script::Of(c->plugin)->context);
        c->done.set_value();
    };
    ASSERT_GT(JsExecQueue::Post(&script::Of(p)->queue, job, &call, nullptr, 0, 1), 0);
    call.done.get_future().wait();
}

int32_t GlobalInt(JsContextRef* cx, const char* name) {
    JsValueRef v;
    JsContext::GetGlobal(&v, cx, name);
    return JsValue::ToInt32(v.Get());
}

std::map<std::string, int32_t> Counts(Plugin* p) {
    std::map<std::string, int32_t> counts;
    OnScript(p, [&](JsContextRef* cx) {
        for (const char* g : {"count", "na", "nb", "nc"}) counts[g] = GlobalInt(cx, g);
    });
    return counts;
}

// One sub-frame of the frame update's timer step.
void Tick(Plugin* p) {
    CriticalScope hold(qorHuxGlobalLock);
    p->UpdateTimers(1.0f);
}

TEST(ScriptHost, SetUpRunsTheMainCodeAndStartsTheQueueWithItsStack) {
    Env env;
    HostControl::ClearThreadCreations();
    Plugin* p = env.Make(Container());
    ASSERT_NE(script::Of(p), nullptr);
    ASSERT_NE(script::Of(p)->queue, nullptr);
    bool found = false;
    for (const auto& t : HostControl::ThreadCreations()) {
        if (t.id != script::Of(p)->queue->ThreadId()) continue;
        found = true;
        EXPECT_EQ(t.name, "QorHuxThread");
        EXPECT_EQ(t.priority, 68);
        EXPECT_GE(t.stackSize, 128 * 1024 + 51200);  // every nesting level and a native path
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(Counts(p)["count"], 0);
}

TEST(ScriptHost, ScriptReferencesCallTheGlobalWithTheWrapperAsThis) {
    Env env;
    Plugin* p = env.Make(Container());
    PageOpenByName(p, "main", 0, 0);
    PhWidget* ok = p->FindWidgetByName("ok");
    PhWidget* back = p->FindWidgetByName("back");
    ASSERT_NE(ok, nullptr);
    // Fire the text of the button's own reference: the reference record of the event text.
    const uint8_t ref[8] = {0x00, 0x04, 0, 0, 0, 0, 0, 0};  // type 0x400, offset 0: "script:/main/onPushed"
    p->FireEventRef(ok, ref);
    OnScript(p, [&](JsContextRef* cx) {
        EXPECT_EQ(GlobalInt(cx, "count"), 1);
        JsValueRef who;
        JsContext::GetGlobal(&who, cx, "who");
        JsValueRef wrapper;
        CriticalScope hold(qorHuxGlobalLock);
        ASSERT_EQ(p->FindWidgetWrapper(pages::EntryNamed(p, "ok"), &wrapper), 1);
        EXPECT_EQ(who.Object(), wrapper.Object());
    });
    // A plane's wrapper is a Plane, the same object twice; after close and reopen a new one.
    OnScript(p, [&](JsContextRef* cx) {
        JsValueRef first, second;
        CriticalScope hold(qorHuxGlobalLock);
        p->WrapWidget(pages::EntryNamed(p, "back"), &first);
        p->WrapWidget(pages::EntryNamed(p, "back"), &second);
        EXPECT_EQ(first.Object(), second.Object());
        EXPECT_EQ(std::u16string(first.Object()->GetClassName()), u"Plane");
        (void)cx;
    });
    (void)back;
}

TEST(ScriptHost, APageOpenedOnTheMainThreadBindsItsHandlersAndPushesCallThemOncePerPress) {
    Env env;
    Plugin* p = env.Make(Container());
    PageOpenByName(p, "main", 0, 0);
    PageActivateByName(p, "main");
    p->FindWidgetByName("ok")->Activate(nullptr, 0);
    OnScript(p, [&](JsContextRef* cx) {
        JsValueRef wrapper, handler;
        CriticalScope hold(qorHuxGlobalLock);
        ASSERT_EQ(p->FindWidgetWrapper(pages::EntryNamed(p, "ok"), &wrapper), 1);
        JsValue::GetProperty(wrapper.Get(), cx, script::Of(p)->names[script::kOnPush], &handler);
        EXPECT_EQ(handler.Type(), kJsObject);
    });
    // Enter held for 40 frames repeats; the handler runs once.
    ASSERT_TRUE(env.Script("2 -\n40 face1\n2 -\n1 face1\n2 -\n"));
    env.Frames(50);
    EXPECT_EQ(Counts(p)["count"], 2);
}

TEST(ScriptHost, AHandlerClosingItsOwnPageThenUsingItsWrapper) {
    Env env;
    Plugin* p = env.Make(Container());
    PageOpenByName(p, "other", 0, 0);
    PageActivateByName(p, "other");
    p->FindWidgetByName("close")->Activate(nullptr, 0);
    ASSERT_TRUE(env.Script("2 -\n1 face1\n4 -\n"));
    for (int i = 0; i < 10; ++i) {
        env.Frames(1);
        OnScript(p, [](JsContextRef*) {});
    }
    EXPECT_EQ(p->GetPageSceneByName("other"), nullptr);
    OnScript(p, [&](JsContextRef* cx) {
        JsValueRef seen;
        JsContext::GetGlobal(&seen, cx, "seen");
        EXPECT_EQ(seen.Type(), kJsUndefined);  // the page closed: no widget behind the wrapper
    });
}

TEST(ScriptHost, AnIntervalClearsItselfAndAnotherAndSetsANewOneAtTheFloatPeriod) {
    Env env;
    Plugin* p = env.Make(Container());
    Tick(p);
    auto counts = Counts(p);
    EXPECT_EQ(counts["na"], 1);
    EXPECT_EQ(counts["nb"], 0);  // cleared before its queued call ran
    // 1000 ms is 59.999996 frames: the new interval fires on its 60th tick, not its 59th.
    for (int i = 0; i < 59; ++i) {
        Tick(p);
        Counts(p);
    }
    EXPECT_EQ(Counts(p)["nc"], 0);
    Tick(p);
    counts = Counts(p);
    EXPECT_EQ(counts["nc"], 1);
    EXPECT_EQ(counts["na"], 1);
}

TEST(ScriptHost, PageOpenChargesWidgetsAndAnyCloseRefundsThem) {
    Env env;
    Plugin* p = env.Make(Container());
    // The main code's open was refused: nothing charged.
    EXPECT_EQ(p->GetPageSceneByName("main"), nullptr);
    EXPECT_EQ(script::Of(p)->widgetCount, 0);
    OnScript(p, [&](JsContextRef* cx) {
        JsValueRef resource, table, page, open, result;
        JsContext::GetGlobal(&resource, cx, "resource");
        JsValue::GetProperty(resource.Get(), cx, JsAtomRef::Adopt(script::Intern8(cx, "pagetable")).Get(), &table);
        JsValue::GetProperty(table.Get(), cx, JsAtomRef::Adopt(script::Intern8(cx, "main")).Get(), &page);
        JsValue::GetProperty(page.Get(), cx, JsAtomRef::Adopt(script::Intern8(cx, "open")).Get(), &open);
        ASSERT_EQ(JsContext::InvokeFunction(cx, open.Get(), page.Get(), 0, nullptr, &result), 0);
        EXPECT_EQ(script::Of(p)->widgetCount, 4);  // two widgets and two
        // Another class as `this`: a TypeError named after the method.
        JsValueRef error;
        EXPECT_EQ(JsContext::InvokeFunction(cx, open.Get(), table.Get(), 0, nullptr, &error), -1);
        JsValueRef message;
        JsValue::GetProperty(error.Get(), cx, JsAtomRef::Adopt(script::Intern8(cx, "message")).Get(), &message);
        JsStringRef text = JsStringRef::Adopt(JsValue::ToString(message.Get()));
        const std::u16string said(text->m_text, text->m_length);
        EXPECT_EQ(said, u"Page.open()");
    });
    // Closed by native code, not Page.close: refunded all the same.
    PageCloseByName(p, "main");
    EXPECT_EQ(script::Of(p)->widgetCount, 0);
}

JsValue* Property(JsContextRef* cx, JsValue* object, const char* name, JsValueRef* out) {
    JsValue::GetProperty(object, cx, JsAtomRef::Adopt(script::Intern8(cx, name)).Get(), out);
    return out->Get();
}

TEST(ScriptHost, EventReferenceTexts) {
    Env env;
    Plugin* p = env.Make(Container());
    const struct {
        const char* text;
        int result;
        const char* first;
        const char* name;
    } cases[] = {
        {"native:/go", 1, "", "go"},        {"native:go", -1, "", ""},
        {"script:/main/onPushed", 2, "main", "onPushed"}, {"script:/main", -1, "", ""},
        {"script:main/f", -1, "", ""},      {"script://f", 2, "", "f"},
        {"scripted:/a/b", 0, "", ""},       {"other", 0, "", ""},
    };
    for (const auto& c : cases) {
        String8 first, name;
        EXPECT_EQ(p->ParseEventRef(c.text, &first, &name), c.result) << c.text;
        if (c.result > 0) {
            EXPECT_STREQ(first.CStr(), c.first) << c.text;
            EXPECT_STREQ(name.CStr(), c.name) << c.text;
        }
    }
}

// Children named "length" or like an index are no named properties of the array.
TEST(ScriptHost, ChildNamesThatWouldResizeTheArrayAreLeftOut) {
    Env env;
    Plugin* p = env.Make(Container());
    PageOpenByName(p, "names", 0, 0);
    OnScript(p, [&](JsContextRef* cx) {
        JsValueRef resource, table, page, root, children, length, seven, fine;
        JsContext::GetGlobal(&resource, cx, "resource");
        Property(cx, Property(cx, Property(cx, resource.Get(), "pagetable", &table), "names", &page), "root", &root);
        Property(cx, root.Get(), "children", &children);
        EXPECT_EQ(JsValue::ToInt32(Property(cx, children.Get(), "length", &length)), 3);
        EXPECT_TRUE(Property(cx, children.Get(), "fine", &fine) != nullptr && fine.IsObject());
        Property(cx, children.Get(), "7", &seven);
        EXPECT_TRUE(seven.Get() == nullptr || seven.Type() == kJsUndefined);
    });
}

// A post the queue refuses is never called: the poster frees what it carries.
TEST(ScriptHost, RefusedScriptReferencePostsFreeTheirBlock) {
    Env env;
    Plugin* p = env.Make(Container());
    PageOpenByName(p, "main", 0, 0);
    p->StopScriptQueue();
    const uint8_t ref[8] = {0x00, 0x04, 0, 0, 0, 0, 0, 0};
    PhWidget* ok = p->FindWidgetByName("ok");
    p->FireEventRef(ok, ref);  // the heap's first use of this size
    uint32_t before[2] = {}, after[2] = {};
    qorHuxGetHeapInfo(qorHuxGetMainHeap(), before);
    for (int i = 0; i < 100; ++i) p->FireEventRef(ok, ref);
    qorHuxGetHeapInfo(qorHuxGetMainHeap(), after);
    EXPECT_EQ(after[0], before[0]);
}

TEST(ScriptHost, PlaneTexturesReadAndAssignTextureObjects) {
    Env env;
    Plugin* p = env.Make(Container());
    PageOpenByName(p, "main", 0, 0);
    OnScript(p, [&](JsContextRef* cx) {
        JsValueRef resource, table, red, again, plane, shown, page;
        JsContext::GetGlobal(&resource, cx, "resource");
        Property(cx, Property(cx, resource.Get(), "texturetable", &table), "red", &red);
        Property(cx, table.Get(), "red", &again);
        ASSERT_TRUE(red.IsObject());
        EXPECT_EQ(red.Object(), again.Object());  // cached per image
        {
            CriticalScope hold(qorHuxGlobalLock);
            p->WrapWidget(pages::EntryNamed(p, "back"), &plane);
        }
        // The record's image while nothing was assigned.
        EXPECT_EQ(Property(cx, plane.Get(), "texture", &shown)->m_object, red.Object());
        // Anything but a Texture clears it.
        Property(cx, Property(cx, resource.Get(), "pagetable", &table), "main", &page);
        JsValue::PutProperty(plane.Get(), JsAtomRef::Adopt(script::Intern8(cx, "texture")).Get(), page.Get());
        EXPECT_EQ(Property(cx, plane.Get(), "texture", &shown) == nullptr ||
                      shown.Type() == kJsUndefined,
                  true);
        SurfaceRef none;
        CriticalScope hold(qorHuxGlobalLock);
        EXPECT_LT(p->FindWidgetByName("back")->GetTexture(&none, 0) >= 0 && none ? 1 : 0, 1);
    });
}

TEST(ScriptHost, SuspendStopsTheTimerUntilResume) {
    Env env;
    Plugin* p = env.Make(Container());
    static int called;
    called = 0;
    p->Suspend(nullptr, 0, 0);
    p->Suspend([](uintptr_t user) { called = static_cast<int>(user); }, 7, 1);
    EXPECT_EQ(called, 7);
    for (int i = 0; i < 3; ++i) Tick(p);
    EXPECT_EQ(Counts(p)["na"], 0);
    p->Resume(0, 0, 1);
    Tick(p);
    EXPECT_EQ(Counts(p)["na"], 1);
}

// A script job calling bindings in a loop while this thread opens and closes the page: the
// wrappers' counts and caches are only touched where their rules allow (the ThreadSanitizer
// run checks it).
TEST(ScriptHost, BindingsInALoopWhileTheMainThreadOpensAndClosesThePage) {
    Env env;
    Plugin* p = env.Make(Container());
    std::atomic<bool> stop{false};
    struct Loop {
        Plugin* plugin;
        std::atomic<bool>* stop;
        std::promise<void> started;
    } loop{p, &stop, {}};
    auto job = [](void* word, void*, uint32_t, uint8_t run) {
        auto* l = static_cast<Loop*>(word);
        if (run == 0) return;
        JsContextRef* cx = &script::Of(l->plugin)->context;
        JsValueRef resource, table, page, root, children, visible;
        JsContext::GetGlobal(&resource, cx, "resource");
        Property(cx, Property(cx, resource.Get(), "pagetable", &table), "main", &page);
        l->started.set_value();
        while (!l->stop->load()) {
            Property(cx, Property(cx, page.Get(), "root", &root), "children", &children);
            Property(cx, root.Get(), "visible", &visible);
            script::DrainReleases(l->plugin);
        }
    };
    ASSERT_GT(JsExecQueue::Post(&script::Of(p)->queue, job, &loop, nullptr, 0, 0), 0);
    loop.started.get_future().wait();
    for (int i = 0; i < 1000; ++i) {
        PageOpenByName(p, "main", 0, 0);
        PageCloseByName(p, "main");
    }
    stop = true;
    OnScript(p, [](JsContextRef*) {});
}

// Every nesting level the engine allows, each a conversion calling script again with a page
// opened and closed, on the queue's thread: the nesting limit, not the end of the stack.
TEST(ScriptHost, NestingToTheLimitWithPagesOpenedAtEveryLevel) {
    Env env;
    Plugin* p = env.Make(Container());
    OnScript(p, [&](JsContextRef* cx) {
        JsValueRef nest, result;
        JsContext::GetGlobal(&nest, cx, "nest");
        // The innermost conversion meets the nesting error and falls back; every level ran.
        JsContext::InvokeFunction(cx, nest.Get(), nullptr, 0, nullptr, &result);
        EXPECT_EQ(GlobalInt(cx, "depth"), 128);
    });
    EXPECT_EQ(p->GetPageSceneByName("main"), nullptr);
    EXPECT_EQ(script::Of(p)->widgetCount, 0);
}

// Teardown with jobs queued and one running: the queue is drained (jobs told not to run) and
// joined before anything they reach goes.
TEST(ScriptHost, DestroyingThePluginWithJobsQueuedAndOneRunning) {
    Env env;
    Plugin* p = env.Make(Container());
    PageOpenByName(p, "main", 0, 0);
    std::promise<void> started;
    auto sleeper = [](void* word, void*, uint32_t, uint8_t run) {
        if (run != 0) static_cast<std::promise<void>*>(word)->set_value();
        qorHuxSleep(20);
    };
    ASSERT_GT(JsExecQueue::Post(&script::Of(p)->queue, sleeper, &started, nullptr, 0, 0), 0);
    started.get_future().wait();
    const uint8_t ref[8] = {0x00, 0x04, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 20; ++i) p->FireEventRef(p->FindWidgetByName("ok"), ref);
    env.Frames(2);
    env.plugins.clear();
}

// The message of the error a call raised.
std::u16string ErrorMessage(JsContextRef* cx, JsValue* error) {
    JsValueRef message;
    Property(cx, error, "message", &message);
    JsStringRef text = JsStringRef::Adopt(JsValue::ToString(message.Get()));
    return std::u16string(text->m_text, text->m_length);
}

TEST(ScriptHost, PageOpenAllowsACountOfExactlyTheLimit) {
    Env env;
    rco::Description d = Container();
    std::vector<rco::Entry> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(W(rco::kTypePlane, "t" + std::to_string(i)).Take());
    d.pages.push_back(pages::Page("ten", std::move(ten)));  // costs 12
    Plugin* p = env.Make(d);
    PluginScript* s = script::Of(p);
    OnScript(p, [&](JsContextRef* cx) {
        JsValueRef resource, table, page, open, close, result;
        JsContext::GetGlobal(&resource, cx, "resource");
        Property(cx, Property(cx, Property(cx, resource.Get(), "pagetable", &table), "ten", &page), "open", &open);
        Property(cx, page.Get(), "close", &close);
        {
            CriticalScope hold(qorHuxGlobalLock);
            s->widgetCount = 260;
        }
        ASSERT_EQ(JsContext::InvokeFunction(cx, open.Get(), page.Get(), 0, nullptr, &result), 0);
        EXPECT_EQ(s->widgetCount, 272);
        EXPECT_NE(p->GetPageSceneByName("ten"), nullptr);
        ASSERT_EQ(JsContext::InvokeFunction(cx, close.Get(), page.Get(), 0, nullptr, &result), 0);
        EXPECT_EQ(s->widgetCount, 260);
        {
            CriticalScope hold(qorHuxGlobalLock);
            s->widgetCount = 261;
        }
        JsValueRef error;
        EXPECT_EQ(JsContext::InvokeFunction(cx, open.Get(), page.Get(), 0, nullptr, &error), -1);
        EXPECT_EQ(ErrorMessage(cx, error.Get()), u"number of widgets reached to limit.");
        EXPECT_EQ(s->widgetCount, 261);
        EXPECT_EQ(p->GetPageSceneByName("ten"), nullptr);
        CriticalScope hold(qorHuxGlobalLock);
        s->widgetCount = 0;
    });
}

TEST(ScriptHost, AnIntervalWithThisAndArgumentsAndTheTimersTypeErrors) {
    Env env;
    Plugin* p = env.Make(Container());
    // Let the main code's own intervals settle: a clears a and b and sets c at 1000 ms.
    Tick(p);
    Counts(p);
    JsValueRef timer, set, clear, holder, f2, interval;
    OnScript(p, [&](JsContextRef* cx) {
        JsContext::GetGlobal(&timer, cx, "timer");
        JsContext::GetGlobal(&holder, cx, "holder");
        JsContext::GetGlobal(&f2, cx, "f2");
        Property(cx, timer.Get(), "setInterval", &set);
        Property(cx, timer.Get(), "clearInterval", &clear);
        JsValueRef ms(JsContext::NewInt(cx, 500)), one(JsContext::NewInt(cx, 1)), two(JsContext::NewInt(cx, 2));
        JsValue* args[] = {holder.Get(), f2.Get(), ms.Get(), one.Get(), two.Get()};
        ASSERT_EQ(JsContext::InvokeFunction(cx, set.Get(), timer.Get(), 5, args, &interval), 0);

        JsValueRef three(JsContext::NewInt(cx, 3)), four(JsContext::NewInt(cx, 4)), five(JsContext::NewInt(cx, 5));
        const std::vector<std::vector<JsValue*>> badSets = {
            {f2.Get()}, {one.Get(), two.Get()}, {holder.Get(), three.Get(), four.Get()}};
        for (const std::vector<JsValue*>& bad : badSets) {
            JsValueRef error;
            std::vector<JsValue*> argv = bad;
            EXPECT_EQ(JsContext::InvokeFunction(cx, set.Get(), timer.Get(), static_cast<int>(argv.size()), argv.data(),
                                                &error),
                      -1);
            EXPECT_EQ(ErrorMessage(cx, error.Get()), u"Timer.setInterval()") << argv.size();
        }
        for (int argc : {1, 0}) {
            JsValue* argv[] = {five.Get()};
            JsValueRef error;
            EXPECT_EQ(JsContext::InvokeFunction(cx, clear.Get(), timer.Get(), argc, argv, &error), -1);
            EXPECT_EQ(ErrorMessage(cx, error.Get()), u"Timer.clearInterval()") << argc;
        }
    });
    // 500 ms is 30 ticks: f2 runs on the 30th with this = holder and the arguments 1 and 2.
    auto n2 = [&] {
        int32_t n = 0;
        OnScript(p, [&](JsContextRef* cx) { n = GlobalInt(cx, "n2"); });
        return n;
    };
    for (int i = 0; i < 29; ++i) Tick(p);
    EXPECT_EQ(n2(), 0);
    Tick(p);
    EXPECT_EQ(n2(), 1);
    OnScript(p, [&](JsContextRef* cx) {
        EXPECT_EQ(GlobalInt(cx, "sum"), 12);
        JsValueRef got;
        JsContext::GetGlobal(&got, cx, "got");
        EXPECT_EQ(got.Object(), holder.Object());
        JsValue* argv[] = {interval.Get()};
        JsValueRef result;
        EXPECT_EQ(JsContext::InvokeFunction(cx, clear.Get(), timer.Get(), 1, argv, &result), 0);
        timer.Clear();
        set.Clear();
        clear.Clear();
        holder.Clear();
        f2.Clear();
        interval.Clear();
    });
}

}  // namespace
