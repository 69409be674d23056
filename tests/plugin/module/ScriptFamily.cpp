// The script engine: a context from the host's compiled image, its main code run, globals
// read and written, script and native functions called, objects, arrays, strings and vectors
// made, all held by the inline value and context references.
#include "PluginCheck.h"
#include "hux/JsContext.h"

namespace {

// Runs the host's compiled "script" image in a fresh context and then works on what its main code
// left behind, the globals total and twice. Values made early feed the later steps: 21 goes
// through twice to give 42, and that pair becomes the arguments of the native Sum, the property
// value and the array elements. Without the image or a context the family stops early, since
// nothing after that could run.
int s_nativeCalls = 0;

// Adds up its arguments as 32-bit integers and hands the sum back through result; the return value
// 1 accompanies a result that was set. The call counter lets the family see that the engine really
// came here.
int Sum(JsContextRef* cx, JsValue*, int, int argc, JsValue** argv, JsValueRef* result) {
    ++s_nativeCalls;
    int32_t sum = 0;
    for (int i = 0; i < argc; ++i) sum += JsValue::ToInt32(argv[i]);
    result->Set(JsContext::NewInt(cx, sum));
    return 1;
}

// The type is compared first, so a value of another type cannot pass merely because it converts to
// the expected number.
bool IsInt(const JsValueRef& value, int32_t expected) {
    return value.Type() == kJsInt && JsValue::ToInt32(value.Get()) == expected;
}

}  // namespace

PLUGIN_FAMILY(Script) {
    const PluginInput* image = check.Input("script");
    EXPECT_TRUE(image != nullptr);
    if (!image) return;
    JsContextRef cx;
    EXPECT_TRUE(JsContext::CreateFromImage(&cx, image->data) == 1 && cx);
    if (!cx) return;
    JsContext::InstallStandardGlobals(&cx);
    JsContextRef second = cx;  // a copy holds the context too
    {
        // The value references live in this inner scope so that they are gone before the context
        // references are dropped below it.
        JsValueRef result;
        EXPECT_TRUE(JsContext::RunMain(&cx, &result) == 0);
        JsValueRef total;
        JsContext::GetGlobal(&total, &cx, "total");
        EXPECT_TRUE(IsInt(total, 10));
        EXPECT_TRUE(JsContext::SetGlobalInt(&cx, "total", 5) == 1 && JsContext::SetGlobalInt(&cx, "none", 1) == 0);
        // Read through the second reference: seeing the 5 written through cx shows that both refer
        // to one context.
        JsContext::GetGlobal(&total, &second, "total");
        EXPECT_TRUE(IsInt(total, 5));

        JsValueRef twice;
        JsContext::GetGlobal(&twice, &cx, "twice");
        JsValueRef argument(JsContext::NewInt(&cx, 21));
        // The argument arrays hold bare pointers; the JsValueRef objects they were taken from must
        // stay alive through the calls.
        JsValue* one[] = {argument.Get()};
        JsValueRef answer;
        EXPECT_TRUE(JsContext::CallFunction(&cx, twice.Get(), nullptr, 1, one, &answer) == 0 && IsInt(answer, 42));
        // total holds the integer 5 here, which is no function, so the call must fail with -4.
        EXPECT_TRUE(JsContext::CallFunction(&cx, total.Get(), nullptr, 0, nullptr, &result) == -4);

        JsValueRef sum(JsContext::NewNativeFunction(&cx, Sum, 2));
        JsValue* pair[] = {argument.Get(), answer.Get()};
        EXPECT_TRUE(JsContext::InvokeFunction(&cx, sum.Get(), nullptr, 2, pair, &result) == 0 && IsInt(result, 63));
        // The count must be read before the method call further down, which enters Sum a second
        // time.
        EXPECT_TRUE(s_nativeCalls == 1 && JsValue::IsClass(sum.Get(), JsNativeFunction::ClassName()) == 1);
        EXPECT_TRUE(JsValue::IsClass(twice.Get(), JsScriptFunction::ClassName()) == 1);

        // A host's natives: a method table on a cached object, called as a method; the object
        // comes back from the cache without them.
        static const JsMethodEntry kMethods[] = {{u"sum", 3, Sum, 2}, {nullptr, 0, nullptr, 0}};
        JsValueRef host;
        JsContext::TakeCachedObject(&host, &cx);
        JsContext::DefineMethods(&cx, host.Get(), kMethods);
        JsAtom* sumName = JsContext::InternName(&cx, u"sum", 3);
        JsValueRef method;
        EXPECT_TRUE(JsValue::GetProperty(host.Get(), &cx, sumName, &method) == 1);
        EXPECT_TRUE(JsContext::CallFunction(&cx, method.Get(), host.Get(), 2, pair, &result) == 0 && IsInt(result, 63));
        method.Clear();
        // Kept only to compare addresses after host is cleared; it holds no reference of its own.
        JsValue* spare = host.Get();
        JsContext::ReturnCachedObject(&cx, spare);
        host.Clear();
        JsContext::TakeCachedObject(&host, &cx);
        // The same address shows that the object was reused, and the failed lookup shows that its
        // method table was taken off. sumName is needed up to here, so it is released only
        // afterwards.
        EXPECT_TRUE(host.Get() == spare && JsValue::GetProperty(host.Get(), &cx, sumName, &method) == 0);
        JsAtom::Release(sumName);
        int word = 0;
        EXPECT_TRUE(JsContext::SetUserData(&cx, &word) == nullptr && JsContext::GetUserData(&second) == &word);

        JsValueRef object(JsContext::NewObject(&cx));
        JsAtom* name = JsContext::InternName(&cx, u"answer", 6);
        EXPECT_TRUE(name != nullptr);
        // The property is stored and read back under the same atom, which is released once both
        // are done.
        JsValue::PutProperty(object.Get(), name, answer.Get());
        JsValueRef read;
        JsValue::GetProperty(object.Get(), &cx, name, &read);
        EXPECT_TRUE(IsInt(read, 42));
        JsAtom::Release(name);

        JsValueRef array(JsContext::NewArray(&cx, 2, pair));
        EXPECT_TRUE(JsValue::IsClass(array.Get(), JsArray::ClassName()) == 1);
        JsValueRef error(JsContext::NewError(&cx, 5, "bad value"));
        EXPECT_TRUE(error.IsObject() && !JsValue::IsClass(error.Get(), JsArray::ClassName()));

        JsString* text = JsValue::ToString(answer.Get());
        JsString* expected = JsString::Create(u"42");
        EXPECT_TRUE(text != nullptr && expected != nullptr && JsString::Compare(text, expected) == 0);
        // expected must still be held when the string value is made from it; both strings are
        // released only after that.
        JsValueRef string(JsContext::NewString(&cx, expected));
        EXPECT_TRUE(string.Type() == kJsString);
        JsString::Release(text);
        JsString::Release(expected);

        const float components[] = {1.0f, 2.0f};
        JsValueRef vector(JsContext::NewVector(&cx, JsVector::FromFloats(2, components)));
        EXPECT_TRUE(vector.Type() == kJsVector);
        JsValueRef number(JsContext::NewFloat(&cx, 2.5f));
        // 2.5 is exact in binary floating point, so comparing with == is sound.
        EXPECT_TRUE(JsValue::ToFloat(number.Get()) == 2.5f && JsValue::ToBoolean(number.Get()) == 1);
    }
    second = JsContextRef();
    cx = JsContextRef();  // the last count: the context goes
    EXPECT_TRUE(!cx);
}
