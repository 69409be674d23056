// The interpreter beside Lua 5.4 and Duktape on the same four programs: a counting loop with
// arithmetic, recursive fib(25), a loop of method calls on an object, and a loop that builds
// strings, keeps them in an array and sums their lengths into a property.
#include <benchmark/benchmark.h>

#include <vector>

#include "hux/Script.h"
#include "script/JsContextState.h"
#include "support/ZuptAssembler.h"

extern "C" {
#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <lua5.4/lualib.h>
}
#include <duktape.h>

namespace {

// Runs each program on three engines and checks every result against a plain C++ calculation. The
// interpreter's programs are assembled by hand into an image that RunHux loads once, so its loop
// times execution alone. RunLua and RunDuktape hand over source text in every pass, so their times
// include compiling it. The counts here feed the assembled programs and the expected results,
// while the source strings spell them out, so both must change together.
constexpr int kLoopCount = 1000000;
constexpr int kFibArgument = 25;
constexpr int kMethodCalls = 200000;
constexpr int kStringRounds = 100000;

// (function () { var s = 0; for (var i = 0; i < n; i++) s = (s + i * 3) % 1000003; return s })()
// The loop runs in a function with locals, as the Lua and Duktape programs do.
ZuptAssembler CountingLoop() {
    ZuptAssembler z;
    auto body = z.NewLabel(), loop = z.NewLabel(), done = z.NewLabel();
    // The main code makes the function, calls it and ends with the result left on the value stack,
    // where RunHux looks for it. In these programs parameters and locals are numbered from 1, and
    // the last argument is the highest slot plus one: s is 1, i is 2, so 3.
    z.NEW_FUNCTION(body, 0, 3).CALL(0).END();
    // An assignment pushes its target first and leaves its value behind; the POP keeps the stack
    // level from statement to statement.
    z.Bind(body).PUSH_LOCAL(1).PUSH_INT(0).ASSIGN().POP();
    z.PUSH_LOCAL(2).PUSH_INT(0).ASSIGN().POP();
    z.Bind(loop).PUSH_LOCAL(2).PUSH_INT(kLoopCount).LT().JUMP_IF_FALSE(done);
    // The first s is the target and waits under the sum. With s = 3 and i = 2 this stores (3 + 6)
    // % 1000003 = 9. The sum before the remainder stays below 4,000,000, well inside 32 bits.
    z.PUSH_LOCAL(1).PUSH_LOCAL(1).PUSH_LOCAL(2).PUSH_INT(3).MUL().ADD().PUSH_INT(1000003).MOD().ASSIGN().POP();
    z.PUSH_LOCAL(2).POSTINC().POP().JUMP(loop);
    z.Bind(done).PUSH_LOCAL(1).RETURN();
    return z;
}

// function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2) }  fib(25)
ZuptAssembler Fib() {
    ZuptAssembler z;
    z.DeclareGlobal("fib");
    auto fib = z.NewLabel(), recurse = z.NewLabel();
    // The function is stored before the call below, because its body finds itself through the
    // global on each recursion. The Lua and Duktape versions use a local function instead.
    z.PUSH_GLOBAL("fib").NEW_FUNCTION(fib, 1, 2).ASSIGN().POP();
    z.PUSH_GLOBAL("fib").PUSH_INT(kFibArgument).CALL(1).END();
    z.Bind(fib).PUSH_LOCAL(1).PUSH_INT(2).LT().JUMP_IF_FALSE(recurse).PUSH_LOCAL(1).RETURN();
    // The result of fib(n - 1) stays on the stack while fib(n - 2) runs, and ADD then joins the
    // two.
    z.Bind(recurse).PUSH_GLOBAL("fib").PUSH_LOCAL(1).PUSH_INT(1).SUB().CALL(1);
    z.PUSH_GLOBAL("fib").PUSH_LOCAL(1).PUSH_INT(2).SUB().CALL(1).ADD().RETURN();
    return z;
}

// (function () { var o = { n: 0, add: function (k) { this.n = this.n + k } };
//   for (var i = 0; i < n; i++) o.add(i % 7); return o.n })()
ZuptAssembler MethodCalls() {
    ZuptAssembler z;
    auto body = z.NewLabel(), add = z.NewLabel(), loop = z.NewLabel(), done = z.NewLabel();
    z.NEW_FUNCTION(body, 0, 3).CALL(0).END();
    // INIT_PROP takes the value and leaves the object, so both properties go onto one object
    // before ASSIGN stores it in o.
    z.Bind(body).PUSH_LOCAL(1).NEW_OBJECT().PUSH_INT(0).INIT_PROP("n").NEW_FUNCTION(add, 1, 2).INIT_PROP("add");
    z.ASSIGN().POP();
    z.PUSH_LOCAL(2).PUSH_INT(0).ASSIGN().POP();
    z.Bind(loop).PUSH_LOCAL(2).PUSH_INT(kMethodCalls).LT().JUMP_IF_FALSE(done);
    // GET_METHOD keeps the object with the function, so that CALL_METHOD can pass it as this. The
    // POP drops the undefined that add returns.
    z.PUSH_LOCAL(1).GET_METHOD("add").PUSH_LOCAL(2).PUSH_INT(7).MOD().CALL_METHOD(1).POP();
    z.PUSH_LOCAL(2).POSTINC().POP().JUMP(loop);
    z.Bind(done).PUSH_LOCAL(1).GET_PROP("n").RETURN();
    // this is pushed twice: the lower one is the target of PUT_PROP, the upper one is used up by
    // reading n.
    z.Bind(add).PUSH_THIS().PUSH_THIS().GET_PROP("n").PUSH_LOCAL(1).ADD().PUT_PROP("n").POP().PUSH_UNDEFINED().RETURN();
    return z;
}

// (function () { var o = { n: 0 }, a = [], s; for (var i = 0; i < n; i++) {
//   s = "k" + i % 100; a[i % 64] = s; o.n = o.n + a[i % 64].length } return o.n })()
ZuptAssembler StringsAndArrays() {
    ZuptAssembler z;
    auto body = z.NewLabel(), loop = z.NewLabel(), done = z.NewLabel();
    z.NEW_FUNCTION(body, 0, 5).CALL(0).END();
    z.Bind(body).PUSH_LOCAL(1).NEW_OBJECT().PUSH_INT(0).INIT_PROP("n").ASSIGN().POP();
    z.PUSH_LOCAL(2).NEW_ARRAY().ASSIGN().POP();
    z.PUSH_LOCAL(3).PUSH_INT(0).ASSIGN().POP();
    z.Bind(loop).PUSH_LOCAL(3).PUSH_INT(kStringRounds).LT().JUMP_IF_FALSE(done);
    z.PUSH_LOCAL(4).PUSH_STRING("k").PUSH_LOCAL(3).PUSH_INT(100).MOD().ADD().ASSIGN().POP();
    // For i = 130 this stores "k30" at index 2. The next statement reads it back through the
    // array, so element reads are timed as well, and adds its length of 3 to o.n.
    z.PUSH_LOCAL(2).PUSH_LOCAL(3).PUSH_INT(64).MOD().PUSH_LOCAL(4).PUT_ELEM().POP();
    z.PUSH_LOCAL(1).PUSH_LOCAL(1).GET_PROP("n").PUSH_LOCAL(2).PUSH_LOCAL(3).PUSH_INT(64).MOD().GET_ELEM();
    z.GET_PROP("length").ADD().PUT_PROP("n").POP();
    z.PUSH_LOCAL(3).POSTINC().POP().JUMP(loop);
    z.Bind(done).PUSH_LOCAL(1).GET_PROP("n").RETURN();
    return z;
}

void RunHux(benchmark::State& state, const ZuptAssembler& z, int32_t expected) {
    std::vector<uint8_t> image = z.Build();
    JsContextRef cx;
    if (!JsContextState::CreateFromImage(&cx, image.data(), image.size())) return state.SkipWithError("load");
    for (auto _ : state) {
        JsValueRef result;
        // Each run leaves its result on the stack, so without the clear the stack would grow by a
        // value a pass. The context itself is kept, so globals such as fib are simply assigned
        // again.
        JsContextOf(&cx)->m_valueStack.Clear();
        if (JsContext::RunMain(&cx, &result) != 0) return state.SkipWithError("run");
        if (JsValue::ToInt32(JsContextOf(&cx)->m_valueStack.Back().Get()) != expected) return state.SkipWithError("result");
    }
}

void RunLua(benchmark::State& state, const char* source, lua_Integer expected) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    for (auto _ : state) {
        // luaL_dostring compiles and runs the text and leaves the returned value on the stack;
        // lua_settop below removes it before the next pass.
        if (luaL_dostring(L, source) != LUA_OK) return state.SkipWithError(lua_tostring(L, -1));
        if (lua_tointeger(L, -1) != expected) return state.SkipWithError("result");
        lua_settop(L, 0);
    }
    lua_close(L);
}

void RunDuktape(benchmark::State& state, const char* source, int32_t expected) {
    duk_context* ctx = duk_create_heap_default();
    for (auto _ : state) {
        // A protected evaluation leaves exactly one value, the result or the error, so a single
        // pop balances the stack.
        if (duk_peval_string(ctx, source) != 0) return state.SkipWithError(duk_safe_to_string(ctx, -1));
        if (duk_get_int(ctx, -1) != expected) return state.SkipWithError("result");
        duk_pop(ctx);
    }
    duk_destroy_heap(ctx);
}

int32_t LoopResult() {
    int64_t s = 0;
    for (int64_t i = 0; i < kLoopCount; ++i) s = (s + i * 3) % 1000003;
    return static_cast<int32_t>(s);
}
int32_t FibResult(int n) { return n < 2 ? n : FibResult(n - 1) + FibResult(n - 2); }
// 200,000 calls are 28,571 full rounds of 0 to 6, each adding 21, and then 0 + 1 + 2: 599,994.
int32_t MethodResult() {
    int32_t n = 0;
    for (int i = 0; i < kMethodCalls; ++i) n += i % 7;
    return n;
}

// In every 100 rounds ten strings have one digit and length 2, the other ninety length 3. That is
// 290 a hundred, 290,000 in all.
int32_t StringsResult() {
    int32_t n = 0;
    for (int i = 0; i < kStringRounds; ++i) n += i % 100 < 10 ? 2 : 3;
    return n;
}

#define STR2(x) #x
#define STR(x) STR2(x)

// Lua's for includes its upper limit, so 999999 gives the same million passes as i < 1000000.
const char kLuaLoop[] = "local s = 0 for i = 0, 999999 do s = (s + i * 3) % 1000003 end return s";
const char kDukLoop[] = "(function () { var s = 0; for (var i = 0; i < 1000000; i++) s = (s + i * 3) % 1000003; return s; })()";
const char kLuaFib[] = "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end return fib(25)";
const char kDukFib[] = "(function () { function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } return fib(25); })()";
const char kLuaMethod[] =
    "local o = { n = 0 } function o:add(k) self.n = self.n + k end "
    "for i = 0, 199999 do o:add(i % 7) end return o.n";
const char kDukMethod[] =
    "(function () { var o = { n: 0, add: function (k) { this.n = this.n + k; } };"
    " for (var i = 0; i < 200000; i++) o.add(i % 7); return o.n; })()";
// Indices are shifted by one because Lua's arrays start at 1; 64 slots are reused as in the other
// versions.
const char kLuaStrings[] =
    "local o, a = { n = 0 }, {} for i = 0, 99999 do local s = 'k' .. i % 100 a[i % 64 + 1] = s "
    "o.n = o.n + #a[i % 64 + 1] end return o.n";
const char kDukStrings[] =
    "(function () { var o = { n: 0 }, a = [], s; for (var i = 0; i < 100000; i++) {"
    " s = 'k' + i % 100; a[i % 64] = s; o.n = o.n + a[i % 64].length; } return o.n; })()";

// The expected value is worked out as an argument, before the timed loop begins.
void BM_Hux_Loop(benchmark::State& s) { RunHux(s, CountingLoop(), LoopResult()); }
void BM_Lua_Loop(benchmark::State& s) { RunLua(s, kLuaLoop, LoopResult()); }
void BM_Duktape_Loop(benchmark::State& s) { RunDuktape(s, kDukLoop, LoopResult()); }
void BM_Hux_Fib(benchmark::State& s) { RunHux(s, Fib(), FibResult(kFibArgument)); }
void BM_Lua_Fib(benchmark::State& s) { RunLua(s, kLuaFib, FibResult(kFibArgument)); }
void BM_Duktape_Fib(benchmark::State& s) { RunDuktape(s, kDukFib, FibResult(kFibArgument)); }
void BM_Hux_Method(benchmark::State& s) { RunHux(s, MethodCalls(), MethodResult()); }
void BM_Lua_Method(benchmark::State& s) { RunLua(s, kLuaMethod, MethodResult()); }
void BM_Duktape_Method(benchmark::State& s) { RunDuktape(s, kDukMethod, MethodResult()); }
void BM_Hux_Strings(benchmark::State& s) { RunHux(s, StringsAndArrays(), StringsResult()); }
void BM_Lua_Strings(benchmark::State& s) { RunLua(s, kLuaStrings, StringsResult()); }
void BM_Duktape_Strings(benchmark::State& s) { RunDuktape(s, kDukStrings, StringsResult()); }

}  // namespace

// Benchmarks run in the order registered, so the three engines' times for a program are printed
// together.
BENCHMARK(BM_Hux_Loop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Loop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Duktape_Loop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hux_Fib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Fib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Duktape_Fib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hux_Method)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Method)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Duktape_Method)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hux_Strings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Strings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Duktape_Strings)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
