// Loading images into contexts, the load-time checks, globals, methods, cached objects,
// handles and the teardown that frees every block.
#include "ScriptTestSupport.h"
#include "script/JsImage.h"

#include <atomic>
#include <thread>

namespace {

// A heap use of the test's own, so the heap (and what a walk sees) outlives the contexts.
class HeapUse {
public:
    // Takes one use of the heap, which the destructor gives back. As long as this object lives,
    // the last context to go does not take the arena with it.
    HeapUse() { JsHeap::Init(); }
    ~HeapUse() { JsHeap::Term(); }
};

// The code is a single END, so what matters in the image is its global pool, filled in the order
// of the names. An empty list gives an image that declares no globals.
std::vector<uint8_t> ImageWithGlobals(std::initializer_list<const char*> names) {
    ZuptAssembler z;
    for (const char* name : names) z.DeclareGlobal(name);
    z.END();
    return z.Build();
}

// The handle is local, so a context that does load is released again on return and the caller sees
// just the 1 or 0. The fixture tests below call a different Load, which takes an assembler.
int Load(const std::vector<uint8_t>& image) {
    JsContextRef cx;
    return JsContextState::CreateFromImage(&cx, image.data(), image.size());
}

}  // namespace

TEST(JsImageTest, VersionLimit) {
    ZuptAssembler z;
    z.END();
    // 0x2FFFF is the highest version accepted and 0x30000 the first one refused. Both images come
    // from the same assembler and differ in nothing else.
    z.version = 0x2FFFF;
    std::vector<uint8_t> ok = z.Build();
    z.version = 0x30000;
    std::vector<uint8_t> refused = z.Build();
    EXPECT_EQ(1, Load(ok));
    EXPECT_EQ(0, Load(refused));
    // These calls get no size, unlike Load, so the whole image has to be in memory behind the
    // pointer.
    EXPECT_EQ(1, JsContext::IsValidImage(ok.data()));
    EXPECT_EQ(0, JsContext::IsValidImage(refused.data()));
    JsContextRef cx;
    EXPECT_EQ(1, JsContext::CreateFromImage(&cx, ok.data()));
    // The handle still holds the context from the call above. A refused load must leave it empty,
    // not pointing at the earlier context.
    EXPECT_EQ(0, JsContext::CreateFromImage(&cx, refused.data()));
    EXPECT_EQ(nullptr, cx.Get());
}

TEST(JsImageTest, VerifierRefusesBrokenImages) {
    // Uses one literal, one name, one global and a jump, so each pool has content and a single
    // changed header word is enough to break the image.
    auto base = [] {
        ZuptAssembler z;
        auto done = z.NewLabel();
        z.PUSH_STRING("s").GET_PROP("p").PUSH_GLOBAL("g").POP().POP();
        z.JUMP(done);
        z.Bind(done).END();
        return z;
    };
    // The unchanged image has to load first, otherwise the refusals below could come from the base
    // image and would prove nothing.
    ASSERT_EQ(1, Load(base().Build()));

    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> make;
    };
    // Returns a maker that runs later, in the loop over the cases. The inner lambda copies offset
    // and value because both parameters are gone by then; capturing them by reference would
    // dangle.
    auto mutate = [&](size_t offset, uint32_t value) {
        return [=] {
            std::vector<uint8_t> image = base().Build();
            ZuptAssembler::SetHeaderWord(image, offset, value);
            return image;
        };
    };
    // Builds an image from the case's own code with an untouched header, so a refusal comes from
    // the instructions. Here too the inner lambda has to own its copy of code.
    auto withCode = [](std::function<void(ZuptAssembler&)> code) {
        return [=] {
            ZuptAssembler z;
            code(z);
            return z.Build();
        };
    };
    // Raw emits an opcode and operand as given, while the named calls also fill the pools.
    // PUSH_STRING("a") makes a pool of one entry, so the raw index 1 after it is the first one
    // past the end. In the same way JUMP 2 followed by END makes two instructions, 0 and 1, and
    // the target 2 lies just outside.
    const Case cases[] = {
        {"bad magic", [&] { auto image = base().Build(); image[0] = 'X'; return image; }},
        {"version 0x30000", mutate(0x04, 0x30000)},
        {"truncated header", [&] { auto image = base().Build(); image.resize(40); return image; }},
        {"code offset past the end", mutate(0x08, 0x10000)},
        {"literal pool past the end", mutate(0x14, 0x10000)},
        {"literal offset wraps", mutate(0x10, 0xFFFFFFF0)},
        {"name pool past the end", mutate(0x1C, 0x7FFFFFFF)},
        {"global pool past the end", mutate(0x2C, 0x1000)},
        {"unaligned code", mutate(0x08, 53)},
        {"unterminated literal", [&] {
             std::vector<uint8_t> image = base().Build();
             // Taking 2 off the pool size cuts away the last 16-bit unit, so the final string has
             // no terminator inside the pool.
             uint32_t size = ZuptAssembler::HeaderWord(image, 0x14);
             ZuptAssembler::SetHeaderWord(image, 0x14, size - 2);
             return image;
         }},
        {"unknown opcode", withCode([](ZuptAssembler& z) { z.Raw(0x4F).END(); })},
        {"opcode 0xFF", withCode([](ZuptAssembler& z) { z.Raw(0xFF).END(); })},
        {"jump outside the code", withCode([](ZuptAssembler& z) { z.Raw(kOp_JUMP, 2); z.END(); })},
        {"try outside the code", withCode([](ZuptAssembler& z) { z.Raw(kOp_TRY, 99).END(); })},
        {"finally outside the code", withCode([](ZuptAssembler& z) { z.Raw(kOp_FINALLY_TEST, 99).END(); })},
        {"function outside the code", withCode([](ZuptAssembler& z) { z.Raw(kOp_NEW_FUNCTION, 7).END(); })},
        {"literal past the pool", withCode([](ZuptAssembler& z) { z.PUSH_STRING("a").Raw(kOp_PUSH_STRING, 1).END(); })},
        {"source past the pool", withCode([](ZuptAssembler& z) { z.Raw(kOp_SOURCE, 0).END(); })},
        {"name past the pool", withCode([](ZuptAssembler& z) { z.Raw(kOp_GET_PROP, 0).END(); })},
        {"global past the pool", withCode([](ZuptAssembler& z) { z.PUSH_GLOBAL("g").Raw(kOp_PUSH_GLOBAL, 1).END(); })},
        {"component 4", withCode([](ZuptAssembler& z) { z.GET_COMPONENT(4).END(); })},
        {"padding that is jumped into", withCode([](ZuptAssembler& z) { z.Raw(kOp_JUMP, 2).END().Raw(0xFF); })},
        {"bad instruction before the last one that runs",
         withCode([](ZuptAssembler& z) { z.Raw(kOp_JUMP, 2).Raw(kOp_GET_PROP, 9).END(); })},
        {"falls off the end", withCode([](ZuptAssembler& z) { z.PUSH_INT(1); })},
        {"no code", withCode([](ZuptAssembler&) {})},
    };
    // Two cases show that position counts, not just what runs. JUMP 2, END, 0xFF makes the 0xFF a
    // jump target, so it is code and not padding. JUMP 2, GET_PROP 9, END skips the GET_PROP at
    // run time, yet it is refused because it lies before the END that runs.
    for (const Case& c : cases) EXPECT_EQ(0, Load(c.make())) << c.what;
}

// Vectors of any count and padding after the last instruction that can run load; the padding
// is not part of the code.
TEST(JsImageTest, AcceptsAnyVectorCountAndTrailingPadding) {
    struct Case {
        const char* what;
        std::function<void(ZuptAssembler&)> code;
        // Instructions up to and including the last one that can run. PUSH_INT, RETURN, 0xFF,
        // GET_PROP 99 counts 2, and the two bad ones after the RETURN are not checked.
        uint32_t codeCount;
    };
    const Case cases[] = {
        {"vector of 0", [](ZuptAssembler& z) { z.NEW_VECTOR(0).END(); }, 2},
        {"vector of 5", [](ZuptAssembler& z) { z.NEW_VECTOR(5).END(); }, 2},
        {"zero padding", [](ZuptAssembler& z) { z.END().NOP().NOP(); }, 1},
        {"bad opcodes as padding", [](ZuptAssembler& z) { z.PUSH_INT(1).RETURN().Raw(0xFF).Raw(kOp_GET_PROP, 99); }, 2},
        {"function after a jump", [](ZuptAssembler& z) {
             auto f = z.NewLabel();
             // The body is reached through NEW_FUNCTION, so its RETURN at index 3 is the last
             // instruction that can run and the count is 4. The NOP at index 2 counts because it
             // lies in between; the one after RETURN does not.
             z.NEW_FUNCTION(f, 0, 1).END().NOP().Bind(f).RETURN().NOP();
         }, 4},
    };
    for (const Case& c : cases) {
        ZuptAssembler z;
        c.code(z);
        std::vector<uint8_t> image = z.Build();
        JsImageLayout layout;
        EXPECT_TRUE(JsVerifyImage(image.data(), image.size(), &layout)) << c.what;
        EXPECT_EQ(c.codeCount, layout.codeCount) << c.what;
    }
}

TEST(JsImageTest, LayoutOfAnAssembledImage) {
    ZuptAssembler z;
    auto f = z.NewLabel();
    z.NEW_FUNCTION(f, 2, 5).POP().END();
    z.Bind(f).PUSH_LOCAL(1).RETURN();
    std::vector<uint8_t> image = z.Build();
    JsImageLayout layout;
    ASSERT_TRUE(JsVerifyImage(image.data(), image.size(), &layout));
    // NEW_FUNCTION, POP and END take indexes 0 to 2, so the body starts at 3, which is the operand
    // w of the first instruction. The 2 and the 5 given to NEW_FUNCTION come back from b1 and
    // LocalsCount().
    EXPECT_EQ(5u, layout.codeCount);
    EXPECT_EQ(3u, layout.code[0].w);
    EXPECT_EQ(2, layout.code[0].b1);
    EXPECT_EQ(5, layout.code[0].LocalsCount());
}

// Adds nothing to ScriptTest; the derived name just groups the tests.
class JsContextTest : public ScriptTest {};

TEST_F(JsContextTest, EmptyPoolsLoadAndFindNothing) {
    JsValueRef global;
    JsContext::GetGlobal(&global, cx(), "x");
    // A name that is not declared yields a real undefined value, not an empty handle, so Type()
    // can be called on the result.
    ASSERT_NE(nullptr, global.Get());
    EXPECT_EQ(kJsUndefined, global.Type());
    // Setting does not declare: the call returns 0 and the global count checked below is still
    // zero.
    EXPECT_EQ(0, JsContext::SetGlobalInt(cx(), "x", 1));
    EXPECT_EQ(0u, context()->m_globals.Count() + context()->m_literals.Count() + context()->m_names.Count());
}

TEST_F(JsContextTest, PoolsLoadWhateverTheCountsSay) {
    ZuptAssembler z;
    z.PUSH_STRING("one").PUSH_STRING("two").GET_PROP("a").GET_PROP("b").PUSH_GLOBAL("g").END();
    // The stored counts are wrong in both directions, too low and far too high. The loaded pools
    // still hold 2, 2 and 1 entries, so the counts must come from the pool contents and never from
    // these header fields.
    z.literalCountOverride = 0;
    z.nameCountOverride = 100000;
    z.globalCountOverride = 0xFFFFFFFF;
    Load(z);
    EXPECT_EQ(2, context()->m_literals.Count());
    EXPECT_EQ(u"two", Text(context()->m_literals[1].Get()));
    EXPECT_EQ(2, context()->m_names.Count());
    EXPECT_EQ(1, context()->m_globals.Count());
    // Property names are interned: the same text is the same atom.
    JsAtomRef b = Atom(u"b");
    EXPECT_EQ(context()->m_names[1].Get(), b.Get());
}

TEST_F(JsContextTest, GlobalsBindByNameFirstMatch) {
    ZuptAssembler z;
    z.DeclareGlobal("x");
    z.DeclareGlobal("y");
    z.DeclareGlobal("x");
    z.END();
    Load(z);
    // A repeated name keeps a cell of its own, so there are three globals and not two. Access by
    // name stops at index 0, which leaves the second "x" at index 2 undefined.
    ASSERT_EQ(3, context()->m_globals.Count());
    EXPECT_EQ(1, JsContext::SetGlobalInt(cx(), "x", 7));
    EXPECT_EQ(7, JsValue::ToInt32(context()->m_globals[0].m_value.Get()));
    EXPECT_EQ(kJsUndefined, context()->m_globals[2].m_value.Type());

    // GetGlobal hands out the very cell the script writes.
    JsValueRef before;
    JsContext::GetGlobal(&before, cx(), "y");
    // AssignInto changes the contents of the existing cell, so the handle fetched before the write
    // sees the new text.
    JsValue::AssignInto(&context()->m_globals[1].m_value, cx(), Keep(String("seen")));
    EXPECT_EQ("seen", Str(before.Get()));
    // SetGlobal replaces the cell: the old one no longer follows the global.
    JsValue* replacement = String("new");
    // The value is passed without Keep: the global becomes its holder, which is why the pointer is
    // still good in the next check.
    EXPECT_EQ(1, JsContext::SetGlobal(cx(), "y", replacement));
    EXPECT_EQ(replacement, context()->m_globals[1].m_value.Get());
    EXPECT_EQ("seen", Str(before.Get()));

    // An undeclared name drops the value: nobody holds it afterwards.
    int32_t live = context()->m_valuePool.LiveCount();
    // Int(1) is created after the count was taken, so an equal count afterwards means its cell
    // went back to the pool.
    EXPECT_EQ(0, JsContext::SetGlobal(cx(), "z", Int(1)));
    EXPECT_EQ(live, context()->m_valuePool.LiveCount());
}

TEST_F(JsContextTest, DefineMethodsStopsAtTheFirstEmptyRow) {
    // The first row has a name but a null function, and that already ends the table, so the valid
    // row after it is not defined. No other row here would stop the walk before the end of the
    // array.
    static const JsMethodEntry kNone[] = {{u"a", 1, nullptr, 0}, {u"b", 1, JsObjectProto::toString, 0}};
    static const JsMethodEntry kTwo[] = {
        {u"a", 1, JsObjectProto::toString, 0}, {u"b", 1, JsObjectProto::valueOf, 3}, {nullptr, 0, nullptr, 0}};
    JsValue* o = Keep(JsContext::NewObject(cx()));
    JsContext::DefineMethods(cx(), o, kNone);
    EXPECT_EQ(0, o->m_object->m_properties.Count());
    JsContext::DefineMethods(cx(), o, kTwo);
    EXPECT_EQ(2, o->m_object->m_properties.Count());
    JsAtomRef b = Atom(u"b");
    JsValueRef method, length;
    JsValue::GetProperty(o, cx(), b.Get(), &method);
    JsValue::GetProperty(method.Get(), cx(), context()->Atom(kAtomLength), &length);
    // The last number in the row of "b" is 3, and scripts see it as the length of the method.
    EXPECT_EQ(3, JsValue::ToInt32(length.Get()));
    // Not an object: ignored.
    JsContext::DefineMethods(cx(), Keep(Int(1)), kTwo);
}

TEST_F(JsContextTest, CachedObjects) {
    JsValueRef first;
    JsContext::TakeCachedObject(&first, cx());
    ASSERT_TRUE(first.IsObject());
    JsAtomRef x = Atom(u"x");
    JsValue::PutProperty(first.Get(), x.Get(), Keep(Int(1)));
    // Remembers the object's address to recognise it later. The pointer stays good after first is
    // cleared because the spare list then holds the value.
    JsObject* object = first->m_object;

    JsValueRef second(first.Get());   // held twice: not kept
    // Keeping an object that someone else still holds would hand it to a new user while the old
    // holder can still change it.
    JsContext::ReturnCachedObject(cx(), first.Get());
    EXPECT_EQ(0, context()->m_spareObjects.Count());
    second.Clear();
    JsContext::ReturnCachedObject(cx(), first.Get());
    EXPECT_EQ(1, context()->m_spareObjects.Count());
    // The spare list and this handle both hold the value until here; after this the list is the
    // sole holder.
    first.Clear();

    JsValueRef again;
    JsContext::TakeCachedObject(&again, cx());
    EXPECT_EQ(object, again->m_object);
    // The same object comes back without the property x set above, so nothing leaks from one user
    // to the next. The count of 1 shows that the list gave up its own hold.
    EXPECT_EQ(0, again->m_object->m_properties.Count());
    EXPECT_EQ(1, again->m_refCount);

    std::vector<JsValueRef> objects(6);
    for (auto& o : objects) JsContext::TakeCachedObject(&o, cx());
    for (auto& o : objects) JsContext::ReturnCachedObject(cx(), o.Get());
    // Six objects are returned and the list keeps five, so the sixth is not cached.
    EXPECT_EQ(5, context()->m_spareObjects.Count());
}

TEST_F(JsContextTest, HandlesCountTheContext) {
    JsContextState* c = context();
    EXPECT_EQ(1, c->m_refCount);
    // Self-assignment with a count of 1: releasing the old context before counting the new one
    // would destroy it here.
    m_cx = m_cx;
    EXPECT_EQ(1, c->m_refCount);
    {
        JsContextRef second(m_cx);
        EXPECT_EQ(2, c->m_refCount);
        // Empties the fixture's handle while second keeps the context alive, so c can still be
        // read.
        m_cx = JsContextRef();
        EXPECT_EQ(1, c->m_refCount);
        // The fixture needs its context back before second goes out of scope, otherwise the last
        // handle would go and the calls below would have no context.
        m_cx = second;
    }
    EXPECT_EQ(1, c->m_refCount);
    EXPECT_EQ(nullptr, JsContext::GetUserData(nullptr));
    int word = 0;
    EXPECT_EQ(nullptr, JsContext::SetUserData(cx(), &word));
    EXPECT_EQ(&word, JsContext::GetUserData(cx()));
}

TEST_F(JsContextTest, WatchdogCountsFromZero) {
    EXPECT_EQ(0u, context()->m_watchdogCounter);
    EXPECT_TRUE(context()->AskWatchdog());   // no callback
    static int s_answer;
    static int s_calls;
    // The callback captures nothing, so it shares its state with the test through statics. They
    // are set here and not at their declaration so that a repeated run in the same process starts
    // fresh.
    s_answer = 1;
    s_calls = 0;
    JsContext::SetWatchdog(cx(), 3, [](int32_t phase, void*) { ++s_calls; return phase == 0 ? s_answer : 1; }, nullptr);
    EXPECT_TRUE(context()->AskWatchdog());
    EXPECT_TRUE(context()->AskWatchdog());
    EXPECT_TRUE(context()->AskWatchdog());   // third: the callback says go on
    EXPECT_EQ(1, s_calls);
    EXPECT_EQ(0u, context()->m_watchdogCounter);
    // Second round from a counter of 0: two asks pass, the third reaches the limit of 3 and the
    // callback answers 0. The counter is not reset after a refusal, so the fourth ask stops by
    // itself and the calls stay at 2.
    s_answer = 0;
    context()->AskWatchdog();
    context()->AskWatchdog();
    EXPECT_FALSE(context()->AskWatchdog());
    EXPECT_FALSE(context()->AskWatchdog());   // above the limit: stops without asking
    EXPECT_EQ(2, s_calls);
}

TEST_F(JsContextTest, ErrorAndArrayFactories) {
    JsValue* e = Keep(JsContext::NewError(cx(), kJsRangeError, "out"));
    EXPECT_EQ(context()->Prototype(kProtoRangeError), e->m_object->m_prototype.Get());
    JsValue* items[2] = {Keep(Int(1)), Keep(String("b"))};
    JsValue* array = Keep(JsContext::NewArray(cx(), 2, items));
    EXPECT_EQ("1,b", Str(array));
    // Without items the three elements are empty, and joining three empty elements leaves the two
    // separators.
    EXPECT_EQ(",,", Str(Keep(JsContext::NewArray(cx(), 3, nullptr))));
    JsContextRef none;
    // On a handle without a context the factories return null, so callers have to check before
    // using the result.
    EXPECT_EQ(nullptr, JsContext::NewObject(&none));
    EXPECT_EQ(nullptr, JsContext::NewInt(&none, 1));
}

TEST(JsContextTeardownTest, CyclesAreBrokenAndEveryBlockFreed) {
    HeapUse use;
    ZuptAssembler z;
    z.DeclareGlobal("keep");
    z.PUSH_STRING("text").GET_PROP("self").END();
    std::vector<uint8_t> image = z.Build();
    {
        // Warm-up: the first context may leave the heap's bins shaped differently.
        JsContextRef cx;
        ASSERT_EQ(1, JsContextState::CreateFromImage(&cx, image.data(), image.size()));
    }
    // Taken with no context alive and with the image already built, so the difference at the end
    // can come from the second context alone.
    uint64_t before = ScriptHeapFreeBytes();
    {
        // Declared first in the block and so destroyed last, after all the value handles below.
        // The teardown then meets objects held just by each other or by the context itself, which
        // reference counts alone would never free.
        JsContextRef cx;
        ASSERT_EQ(1, JsContextState::CreateFromImage(&cx, image.data(), image.size()));
        InstallTestPrototypes(&cx);
        JsContextState* c = JsContextOf(&cx);
        JsAtomRef self = JsAtomRef::Adopt(JsContext::InternText(&cx, u"self"));
        JsAtomRef other = JsAtomRef::Adopt(JsContext::InternText(&cx, u"other"));

        // An object that holds itself, two that hold each other, an array inside itself,
        // a function whose prototype's constructor is the function, and an Arguments object
        // whose callee is itself.
        JsValueRef a(JsContext::NewObject(&cx));
        JsValue::PutProperty(a.Get(), self.Get(), a.Get());
        JsValueRef b(JsContext::NewObject(&cx));
        JsValue::PutProperty(a.Get(), other.Get(), b.Get());
        JsValue::PutProperty(b.Get(), other.Get(), a.Get());
        JsValueRef array(JsContext::NewArray(&cx, 0, nullptr));
        JsValue::PutIndex(array.Get(), 0, array.Get());
        JsValue::PutIndex(array.Get(), 3, a.Get());
        // Writing index 3 makes the length 4 and leaves 1 and 2 empty. Element 0 is the array
        // being joined and also adds nothing, so three commas come before the text of a.
        EXPECT_EQ(",,,[object Object]", Str(array.Get()));   // no endless join
        JsValueRef f(JsContext::NewNativeFunction(&cx, JsObjectProto::toString, 0));
        JsValueRef proto(JsContext::NewObject(&cx));
        JsValue::PutProperty(f.Get(), c->Atom(kAtomPrototype), proto.Get());
        JsValue::PutProperty(proto.Get(), c->Atom(kAtomConstructor), f.Get());
        auto* arguments = new JsArguments(&cx);
        JsValueRef args(JsContext::NewObjectValue(&cx, arguments));
        JsValue* list[1] = {args.Get()};
        // The object is both its own item 0 and its own callee, two separate references to itself
        // that the teardown has to break.
        arguments->Reset(1, list, args.Get());
        JsContext::SetGlobal(&cx, "keep", a.Get());
        // Ties the function's cycle to a prototype that the context holds.
        JsValue::PutProperty(c->Prototype(kProtoObject), self.Get(), f.Get());
        // An exception left pending at teardown is one more value the context has to release.
        c->m_pendingException.Set(JsContext::NewVector(&cx, JsVector(3)));
        // Makes sure there is a real load to free, so that the equal byte counts below mean
        // something.
        EXPECT_GT(c->m_valuePool.LiveCount(), 20);
    }
    EXPECT_EQ(before, ScriptHeapFreeBytes());
}

TEST(JsHeapTest, ContextsShareOneArena) {
    void* base = nullptr;
    uint32_t size = 0;
    // There is no HeapUse in this test: the first context brings the arena up and the last one
    // takes it down.
    std::vector<uint8_t> image = ImageWithGlobals({});
    {
        JsContextRef first, second;
        ASSERT_EQ(1, JsContextState::CreateFromImage(&first, image.data(), image.size()));
        JsHeap::GetArena(&base, &size);
        EXPECT_NE(nullptr, base);
        EXPECT_EQ(JsHeap::kDefaultArenaSize, size);
        ASSERT_EQ(1, JsContextState::CreateFromImage(&second, image.data(), image.size()));
        void* again = nullptr;
        JsHeap::GetArena(&again, &size);
        EXPECT_EQ(base, again);
        // The context that created the arena goes first, yet the arena stays at the same address
        // because second still uses it.
        first = JsContextRef();
        JsHeap::GetArena(&again, &size);
        EXPECT_EQ(base, again);
    }
    JsHeap::GetArena(&base, &size);
    EXPECT_EQ(nullptr, base);
    EXPECT_EQ(0u, size);
    EXPECT_EQ(nullptr, qorHuxJsHeap);
}

TEST(JsHeapTest, TheReserveIsSpentOnceAndMemoryStaysEmpty) {
    alignas(64) static uint8_t arena[16 * 1024];
    JsHeap::InitWithArena(0, arena, sizeof(arena));
    // The arguments are ignored because the heap is already up, as the next check shows, but the
    // call still needs a Term of its own.
    JsHeap::InitWithArena(0, nullptr, 1);   // only counts
    void* base = nullptr;
    uint32_t size = 0;
    JsHeap::GetArena(&base, &size);
    EXPECT_EQ(arena, base);
    EXPECT_FALSE(JsHeap::IsMemoryEmpty());

    // The arena has 16384 bytes, so at most 16 blocks of 1000 fit. The loop ends with the first
    // request that needed the reserve; its block is not yet in the list and is added by hand
    // below, or it would never be freed.
    std::vector<void*> blocks;
    void* block;
    while ((block = JsMalloc(1000)) != nullptr && !JsHeap::IsMemoryEmpty()) blocks.push_back(block);
    // The failing request was retried after the reserve went back, and served.
    EXPECT_TRUE(JsHeap::IsMemoryEmpty());
    EXPECT_NE(nullptr, block);
    blocks.push_back(block);
    while ((block = JsMalloc(1000)) != nullptr) blocks.push_back(block);
    for (void* b : blocks) JsFree(b);
    void* small = JsMalloc(16);
    EXPECT_NE(nullptr, small);
    // Freeing every block does not clear the flag: requests are served again, but the heap goes on
    // reporting that it once ran out.
    EXPECT_TRUE(JsHeap::IsMemoryEmpty());
    JsFree(small);
    // The low 32 bits of this size are all zero, so a size cut to 32 bits would look like a
    // request for 0 bytes instead of failing.
    EXPECT_EQ(nullptr, JsMalloc(size_t{1} << 40));

    // Two inits need two terms; the arena is gone after the second.
    JsHeap::Term();
    JsHeap::Term();
    JsHeap::GetArena(&base, &size);
    EXPECT_EQ(nullptr, base);
    EXPECT_EQ(0u, size);
}

TEST(JsHeapTest, ContextsComeAndGoOnSeveralThreads) {
    // Plug-ins load and unload on job threads: the heap's first init and last term race.
    std::vector<uint8_t> image = ImageWithGlobals({"a", "b"});
    std::vector<std::thread> threads;
    // Atomic because four threads add to it; 4 threads with 200 rounds each give the 800 expected
    // below.
    std::atomic<int> made{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Lives for one round, so the heap's use count can drop to zero and rise again
                // many times while other threads do the same. The threads share the image but just
                // read it.
                JsContextRef cx;
                if (JsContextState::CreateFromImage(&cx, image.data(), image.size())) ++made;
                JsContext::SetGlobalInt(&cx, "a", i);
            }
        });
    }
    // The threads use image and made by reference, so all of them must finish before the results
    // are read and these locals go away.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(800, made.load());
    void* base = nullptr;
    // Starts at 1 so that the 0 checked below must have been written by GetArena.
    uint32_t size = 1;
    JsHeap::GetArena(&base, &size);
    EXPECT_EQ(nullptr, base);
    EXPECT_EQ(0u, size);
}
