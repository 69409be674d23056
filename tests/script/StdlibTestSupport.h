// Tests of the standard library: a context whose image declares every standard global, with
// the standard globals installed, and helpers that call natives and describe their results.
#pragma once
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ScriptTestSupport.h"

// "int:5", "float:-0", "NaN", "Infinity", "-Infinity", "str:abc" (a zero unit as \0),
// "bool:true", "vec:<1,NaN>", "object:Float", "undefined", "null".
inline std::string Describe(JsValue* v) {
    char buffer[64];
    auto number = [&](float f) {
        std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(f));
        return std::string(buffer);
    };
    switch (JsValue::TypeOf(v)) {
        case kJsUndefined: return "undefined";
        case kJsNull: return "null";
        case kJsBoolean: return v->BooleanValue() ? "bool:true" : "bool:false";
        case kJsInt: return "int:" + std::to_string(v->m_int);
        case kJsFloat: return "float:" + number(v->m_float);
        case kJsNaN: return "NaN";
        case kJsPosInfinity: return "Infinity";
        case kJsNegInfinity: return "-Infinity";
        case kJsString: {
            std::string s = "str:";
            for (int32_t i = 0; i < v->m_string->m_length; ++i) {
                char16_t c = v->m_string->m_text[i];
                if (c == 0) s += "\\0";
                else s.push_back(c < 128 ? static_cast<char>(c) : '?');
            }
            return s;
        }
        case kJsVector: {
            const JsVector& vec = v->m_vector->m_vector;
            std::string s = "vec:<";
            for (int32_t i = 0; i < vec.Count(); ++i) {
                if (i) s += ",";
                switch (vec.State(i)) {
                    case kJsComponentFinite: s += number(vec.m_values[i]); break;
                    case kJsComponentNaN: s += "NaN"; break;
                    case kJsComponentPosInfinity: s += "Infinity"; break;
                    case kJsComponentNegInfinity: s += "-Infinity"; break;
                    default: s += "?"; break;
                }
            }
            return s + ">";
        }
        case kJsObject: return "object:" + Ascii(v->m_object->GetClassName());
        default: return "?";
    }
}

inline std::string FloatText(float f) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "float:%.9g", static_cast<double>(f));
    return buffer;
}

class StdlibTest : public ScriptTest {
public:
    static constexpr const char* kAllGlobals[] = {
        "write", "writeln", "parseInt", "parseFloat", "isNaN", "isFinite", "Object", "Array",
        "String", "Boolean", "Int", "Float", "Error", "EvalError", "RangeError", "ReferenceError",
        "SyntaxError", "TypeError", "URIError", "Math", "undefined", "NaN", "Infinity",
    };

    void SetUp() override { LoadWithGlobals(std::vector<std::string>(std::begin(kAllGlobals), std::end(kAllGlobals))); }
    // Result slots go before the context that made their cells.
    void ReleaseResults() override { m_last.Clear(); }

    // A context whose image declares exactly these globals, with the standard globals installed.
    void LoadWithGlobals(const std::vector<std::string>& globals) {
        m_last.Clear();
        ZuptAssembler z;
        for (const std::string& g : globals) z.DeclareGlobal(g);
        z.END();
        Load(z);
        JsContext::InstallStandardGlobals(cx());
    }

    JsValue* Global(const char* name) {
        JsValueRef v;
        JsContext::GetGlobal(&v, cx(), name);
        m_kept.push_back(v);
        return v.Get();
    }

    JsValue* Prop(JsValue* object, const char16_t* name) {
        JsValueRef v;
        JsAtomRef atom = Atom(name);
        JsValue::GetProperty(object, cx(), atom.Get(), &v);
        m_kept.push_back(v);
        return v.Get();
    }

    // Calls a native function value; the native's answer (1, or 0 with the exception in out).
    int Call(JsValue* function, JsValue* self, int kind, std::vector<JsValue*> args, JsValueRef* out) {
        EXPECT_TRUE(JsValue::IsClass(function, kJsNativeFunctionClassName));
        if (!JsValue::IsClass(function, kJsNativeFunctionClassName)) return -1;
        auto* native = static_cast<JsNativeFunction*>(function->m_object);
        return native->Invoke(cx(), self, kind, static_cast<int>(args.size()), args.data(), out);
    }

    // Describes the result of a plain call of a global function, or "throws:<message>".
    std::string CallGlobal(const char* name, std::vector<JsValue*> args, int kind = kJsCallPlain) {
        return Outcome(Call(Global(name), nullptr, kind, std::move(args), &m_last));
    }

    // A method call: the receiver goes through the object conversion, as the interpreter does.
    std::string CallMethod(JsValue* receiver, const char16_t* name, std::vector<JsValue*> args) {
        JsValueRef object;
        JsValue::ToObject(&object, receiver, cx());
        m_kept.push_back(object);
        JsValue* method = Prop(object.Get(), name);
        return Outcome(Call(method, object.Get(), kJsCallMethod, std::move(args), &m_last));
    }

    std::string Outcome(int answer) {
        if (answer == 1) return Describe(m_last.Get());
        return "throws:" + ErrorMessage(m_last.Get());
    }

    std::string ErrorMessage(JsValue* error) {
        if (!JsValue::IsClass(error, kJsErrorClassName)) return "<not an Error: " + Describe(error) + ">";
        return Str(Prop(error, u"message"));
    }

    // A number from a short description: "i:5", "f:2.5", "-0", "NaN", "+Inf", "-Inf", "s:text",
    // "u" (undefined), "null", "true", "false".
    JsValue* V(const std::string& d) {
        if (d == "-0") return Keep(Float(-0.0f));
        if (d == "NaN") return Keep(Type(kJsNaN));
        if (d == "+Inf") return Keep(Type(kJsPosInfinity));
        if (d == "-Inf") return Keep(Type(kJsNegInfinity));
        if (d == "u") return Keep(Type(kJsUndefined));
        if (d == "null") return Keep(Type(kJsNull));
        if (d == "true") return Keep(Bool(1));
        if (d == "false") return Keep(Bool(0));
        if (d.rfind("i:", 0) == 0) return Keep(Int(std::stoi(d.substr(2))));
        if (d.rfind("f:", 0) == 0) return Keep(Float(std::stof(d.substr(2))));
        if (d.rfind("s:", 0) == 0) return Keep(String(d.substr(2).c_str()));
        ADD_FAILURE() << "bad value description " << d;
        return nullptr;
    }

    std::vector<JsValue*> Vs(std::initializer_list<const char*> ds) {
        std::vector<JsValue*> out;
        for (const char* d : ds) out.push_back(V(d));
        return out;
    }

    JsValueRef m_last;
};
