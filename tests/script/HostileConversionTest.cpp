// Script that runs inside a conversion (valueOf, toString), a sort comparator or a length
// store may reassign, shrink or drop what the instruction or library function that called it
// is still using, or grow the value stack under it. Each row is a short program doing that;
// the result must be exact, and the sanitizer build must stay silent.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

#include "StdlibTestSupport.h"
#include "script/JsInterpreter.h"

namespace {

// Builds programs in which a callback pulls a value away from the operation that called it, then
// checks that the operation still finishes with the right answer. Small Code functions each emit a
// piece of a program and are combined into main code and function bodies. Program collects the
// bodies and Finish writes them after the main code. The fixture's Run executes the same program
// twice, once normally and once with general steps only, and compares the outcomes. The last test
// instead measures how much host stack nested callbacks use.
class Program;
using Code = std::function<void(Program&)>;

// The assembler with function bodies placed after the main code and a few statement helpers.
class Program : public ZuptAssembler {
public:
    // Pushes a new function whose body `body` writes (it ends with its own RETURN).
    Program& Fn(Code body, uint8_t arguments = 0) {
        // The label is used now and bound in Finish. The body therefore lies behind the main
        // code's END and needs no jump around it.
        Label entry = NewLabel();
        NEW_FUNCTION(entry, arguments, 6);
        m_bodies.emplace_back(entry, std::move(body));
        return *this;
    }
    // global = value;
    Program& Let(const char* global, Code value) {
        // The target is pushed before the value's code runs, and POP drops the result of ASSIGN,
        // so the whole statement leaves the stack as it found it.
        PUSH_GLOBAL(global);
        value(*this);
        ASSIGN().POP();
        return *this;
    }
    // object.name = function () { body };
    Program& Method(const char* object, const char* name, Code body) {
        PUSH_GLOBAL(object);
        Fn(std::move(body));
        // PUT_PROP leaves the stored value on the stack, and POP removes it.
        PUT_PROP(name).POP();
        return *this;
    }
    // Ends the main code and writes the bodies (which may add more).
    void Finish() {
        END();
        // The size is read again on each pass because a body may call Fn and append further
        // bodies, which this loop then writes too.
        for (size_t i = 0; i < m_bodies.size(); ++i) {
            Bind(m_bodies[i].first);
            // A copy, not a reference: if the body adds functions, the vector may move its
            // elements and destroy the one being executed.
            Code body = m_bodies[i].second;
            body(*this);
        }
    }

private:
    // Entry label and body of each function, in the order in which Fn met them.
    std::vector<std::pair<Label, Code>> m_bodies;
};

// Statements for bodies: global = int; global = 0 (drops what it held).
Code SetInt(const char* global, int32_t v) {
    // Captures by value, since the code is emitted later, in Finish, when the caller's variables
    // are gone.
    return [=](Program& p) { p.Let(global, [=](Program& q) { q.PUSH_INT(v); }); };
}
// Pushes 40 values, more than the value stack's spare room, so that its storage moves.
void Deepen(Program& p) {
    for (int i = 0; i < 40; ++i) p.PUSH_INT(i);
}
// function () { <steps>; return <int> }
Code Returning(std::vector<Code> steps, int32_t value) {
    return [=](Program& p) {
        // The steps run first, so the damage is done before the conversion gets its answer.
        for (const Code& s : steps) s(p);
        p.PUSH_INT(value).RETURN();
    };
}
Code ReturningString(std::vector<Code> steps, const char* text) {
    // Captures only the pointer, so the text must live until Finish; the callers pass literals.
    return [=](Program& p) {
        for (const Code& s : steps) s(p);
        p.PUSH_STRING(std::string_view(text)).RETURN();
    };
}
Code ReturnThis(std::vector<Code> steps) {
    return [=](Program& p) {
        for (const Code& s : steps) s(p);
        // Answering the receiver gives the conversion an object where it asked for a primitive
        // value.
        p.PUSH_THIS().RETURN();
    };
}
Code NewObject() {
    return [](Program& p) { p.NEW_OBJECT(); };
}
// An object with property k = <value>.
Code ObjectWithK(Code value) {
    return [=](Program& p) {
        p.NEW_OBJECT();
        value(p);
        // INIT_PROP leaves the object on the stack, unlike PUT_PROP, which leaves the value. That
        // is why the result can be used directly as a value in Let.
        p.INIT_PROP("k");
    };
}
Code IntValue(int32_t v) {
    return [=](Program& p) { p.PUSH_INT(v); };
}
Code ArrayOf(std::vector<int32_t> values) {
    return [=](Program& p) {
        p.NEW_ARRAY();
        // APPEND takes the value and leaves the array for the next one.
        for (int32_t v : values) p.PUSH_INT(v).APPEND();
    };
}
// object.method(args...) with the arguments pushed by `args`.
void Invoke(Program& p, const char* object, const char* method, Code args, uint32_t count) {
    // GET_METHOD leaves both the receiver and the function for CALL_METHOD. The count must equal
    // the number of values that args pushes.
    p.PUSH_GLOBAL(object).GET_METHOD(method);
    args(p);
    p.CALL_METHOD(count);
}

// The variables of the test programs. Each name a program uses has to be declared before its image
// is loaded.
constexpr const char* kGlobals[] = {"a", "b", "o", "f", "h", "v", "x", "y", "r", "k", "F"};

}  // namespace

class HostileConversionTest : public StdlibTest {
protected:
    // Runs the program (main code leaves the result) and describes the result or the error;
    // the loop's own handlers and the general step alone must agree.
    std::string Run(const Code& main) {
        Program p;
        for (const char* g : kAllGlobals) p.DeclareGlobal(g);
        for (const char* g : kGlobals) p.DeclareGlobal(g);
        main(p);
        p.Finish();
        // Both runs load the same program into a context of its own, so the variables dropped by
        // the first run are whole again in the second.
        const std::string fast = RunOnce(p, false);
        EXPECT_EQ(fast, RunOnce(p, true)) << "general steps only";
        return fast;
    }
    std::string RunOnce(const Program& p, bool generalStepsOnly) {
        Load(p);
        JsContext::InstallStandardGlobals(cx());
        // The switch is not part of the context, so it is turned off right after the run, before
        // either return, and cannot affect a later test.
        JsSetGeneralStepsOnly(generalStepsOnly);
        const int answer = JsContext::RunMain(cx(), &m_last);
        JsSetGeneralStepsOnly(false);
        // When the run fails, m_last holds the thrown value, from which the message is read.
        if (answer != 0) return "throws:" + ErrorMessage(m_last.Get());
        JsSlotVector<JsValueRef>& stack = context()->m_valueStack;
        return stack.Empty() ? "<empty stack>" : Describe(stack.Back().Get());
    }
};

// Conversions that reassign the variable the instruction or the method is working on.
TEST_F(HostileConversionTest, ConversionsThatReassignTheOperand) {
    struct Row {
        const char* name;
        Code main;
        const char* expected;
    };
    // f converts to "k" after setting o = 0, which frees the object o held.
    auto keyDroppingO = [](Program& p) {
        p.Let("f", NewObject());
        // After this conversion the instruction's own operand is all that still refers to the
        // object. For "put element", f becomes "k", o becomes 0, and 7 must still go into the old
        // object.
        p.Method("f", "toString", ReturningString({SetInt("o", 0)}, "k"));
    };
    // x = <left>; o.valueOf = function () { x = 5; return 2 }; x <op> o
    auto leftReassigned = [](Code left, ZuptAssembler& (ZuptAssembler::*op)()) {
        return [=](Program& p) {
            p.Let("x", left);
            p.Let("o", NewObject());
            p.Method("o", "valueOf", Returning({SetInt("x", 5)}, 2));
            // The left operand is pushed before o converts, so the operation has to use the old
            // value: with x = 10, SUB gives 10 - 2 = 8, not 5 - 2 = 3.
            p.PUSH_GLOBAL("x").PUSH_GLOBAL("o");
            (p.*op)();
        };
    };
    // Expected results with the operand 2: 4 - 2 and 6 - 2 give <2,4>, 4 & 2 and 6 & 2 give <0,2>,
    // and shifting left by 2 gives <16,24>.
    const Code vector46 = [](Program& q) { q.PUSH_INT(4).PUSH_INT(6).NEW_VECTOR(2); };
    const Row rows[] = {
        {"join frees the element being converted",
         [](Program& p) {
             p.Let("a", [](Program& q) { q.NEW_ARRAY(); });
             p.Let("o", NewObject());
             p.PUSH_GLOBAL("a").PUSH_INT(0).PUSH_GLOBAL("o").PUT_ELEM().POP();
             // While join converts element 0, that element's toString overwrites a[0] with 0, so
             // the array no longer holds the object being converted.
             p.Method("o", "toString", ReturnThis({[](Program& q) {
                          q.PUSH_GLOBAL("a").PUSH_INT(0).PUSH_INT(0).PUT_ELEM().POP();
                      }}));
             // Drops the variable's reference, which leaves the array element as the one that
             // keeps the object alive.
             p.Let("o", IntValue(0));
             Invoke(p, "a", "join", [](Program&) {}, 0);
         },
         "str:[object Object]"},
        {"in",
         [=](Program& p) {
             p.Let("o", ObjectWithK(IntValue(1)));
             keyDroppingO(p);
             p.PUSH_GLOBAL("f").PUSH_GLOBAL("o").IN();
         },
         "bool:true"},
        {"get element",
         [=](Program& p) {
             p.Let("o", ObjectWithK(IntValue(1)));
             keyDroppingO(p);
             p.PUSH_GLOBAL("o").PUSH_GLOBAL("f").GET_ELEM();
         },
         "int:1"},
        {"get element keeping the operands",
         [=](Program& p) {
             p.Let("o", ObjectWithK(IntValue(4)));
             keyDroppingO(p);
             // GET_ELEM_KEEP leaves the object and the key below the value it read, so PUT_ELEM
             // can store 4 + 1 = 5 into the object that o no longer names.
             p.PUSH_GLOBAL("o").PUSH_GLOBAL("f").GET_ELEM_KEEP().PUSH_INT(1).ADD().PUT_ELEM();
         },
         "int:5"},
        {"get element method",
         [=](Program& p) {
             // The function to be called is held by the object that its key's conversion drops.
             p.Let("o", ObjectWithK([](Program& q) { q.Fn(Returning({}, 8)); }));
             keyDroppingO(p);
             p.PUSH_GLOBAL("o").PUSH_GLOBAL("f").GET_ELEM_METHOD().CALL_METHOD(0);
         },
         "int:8"},
        {"put element",
         [=](Program& p) {
             p.Let("o", NewObject());
             keyDroppingO(p);
             p.PUSH_GLOBAL("o").PUSH_GLOBAL("f").PUSH_INT(7).PUT_ELEM();
         },
         "int:7"},
        {"delete element",
         [=](Program& p) {
             p.Let("o", ObjectWithK(IntValue(1)));
             keyDroppingO(p);
             p.PUSH_GLOBAL("o").PUSH_GLOBAL("f").DELETE_ELEM();
         },
         "bool:true"},
        {"set element component",
         [=](Program& p) {
             p.Let("o", ObjectWithK([](Program& q) { q.PUSH_INT(1).PUSH_INT(2).NEW_VECTOR(2); }));
             keyDroppingO(p);
             p.PUSH_GLOBAL("o").PUSH_GLOBAL("f").PUSH_INT(9).SET_ELEM_COMPONENT(1);
         },
         "int:9"},
        {"set property component",
         [](Program& p) {
             p.Let("o", ObjectWithK([](Program& q) { q.PUSH_INT(1).PUSH_INT(2).NEW_VECTOR(2); }));
             p.Let("h", NewObject());
             // Here the stored value is what converts, not the key, and it drops the object that
             // holds the vector.
             p.Method("h", "valueOf", Returning({SetInt("o", 0)}, 6));
             p.PUSH_GLOBAL("o").PUSH_GLOBAL("h").SET_PROP_COMPONENT("k", 0);
         },
         "object:Object"},
        {"hasOwnProperty",
         [=](Program& p) {
             p.Let("o", ObjectWithK(IntValue(1)));
             keyDroppingO(p);
             Invoke(p, "o", "hasOwnProperty", [](Program& q) { q.PUSH_GLOBAL("f"); }, 1);
         },
         "bool:true"},
        {"set variable component of a variable that stops being a vector",
         [](Program& p) {
             p.Let("v", [](Program& q) { q.PUSH_INT(1).PUSH_INT(2).NEW_VECTOR(2); });
             p.Let("o", NewObject());
             // v holds the int 5 by the time the component is to be written, so the type must be
             // checked after the conversion, not only before it.
             p.Method("o", "valueOf", Returning({SetInt("v", 5)}, 3));
             p.PUSH_GLOBAL("v").PUSH_GLOBAL("o").SET_VAR_COMPONENT(0);
         },
         "throws:value is not vector."},
        {"sort comparator drops the array",
         [](Program& p) {
             p.Let("a", ArrayOf({3, 1, 2}));
             Invoke(
                 p, "a", "sort",
                 [](Program& q) {
                     q.Fn([](Program& s) {
                         // The first comparison already takes away the variable's reference; sort
                         // has to hold the array itself until it is done.
                         SetInt("a", 0)(s);
                         // The arguments start at local 1, because local 0 is the arguments
                         // object. First minus second sorts upwards.
                         s.PUSH_LOCAL(1).PUSH_LOCAL(2).SUB().RETURN();
                     }, 2);
                 },
                 1);
             // sort leaves the array it worked on, so the order can be read although a is 0.
             p.GET_METHOD("join").CALL_METHOD(0);
         },
         "str:1,2,3"},
        {"length store drops the array",
         [](Program& p) {
             p.Let("a", ArrayOf({1, 2, 3}));
             p.Let("o", NewObject());
             p.Method("o", "valueOf", Returning({SetInt("a", 0)}, 1));
             p.PUSH_GLOBAL("a").PUSH_GLOBAL("o").PUT_PROP("length").POP();
             // a must read as the 0 that the conversion stored: the length store may not bring the
             // old array back into the variable.
             p.PUSH_GLOBAL("a");
         },
         "int:0"},
        {"length store on a kept array",
         [](Program& p) {
             p.Let("a", ArrayOf({1, 2, 3}));
             // A second reference keeps the array alive, so the test can see that the new length 1
             // did reach it.
             p.Let("b", [](Program& q) { q.PUSH_GLOBAL("a"); });
             p.Let("o", NewObject());
             p.Method("o", "valueOf", Returning({SetInt("a", 0)}, 1));
             p.PUSH_GLOBAL("a").PUSH_GLOBAL("o").PUT_PROP("length").POP();
             Invoke(p, "b", "join", [](Program&) {}, 0);
         },
         "str:1"},
        {"arguments length store",
         [](Program& p) {
             p.Let("o", NewObject());
             p.Method("o", "valueOf", Returning({SetInt("b", 0)}, 1));
             p.Let("F", [](Program& q) {
                 q.Fn([](Program& s) {
                     // Local 0 is the arguments object. b is its second name, which the conversion
                     // sets to 0 while the length is being stored.
                     s.Let("b", [](Program& t) { t.PUSH_LOCAL(0); });
                     s.PUSH_GLOBAL("b").PUSH_GLOBAL("o").PUT_PROP("length").POP();
                     // Read through the local, which still holds the object: three arguments were
                     // passed and the length is now 1.
                     s.PUSH_LOCAL(0).GET_PROP("length").RETURN();
                 });
             });
             p.PUSH_GLOBAL("F").PUSH_INT(1).PUSH_INT(2).PUSH_INT(3).CALL(3);
         },
         "int:1"},
        {"splice whose start shrinks the array",
         [](Program& p) {
             p.Let("a", [](Program& q) { q.PUSH_GLOBAL("Array").PUSH_INT(100).NEW(1); });
             p.Let("o", NewObject());
             p.Method("o", "valueOf", Returning({[](Program& q) {
                          // Empties the array after splice has read its length of 100. With 60
                          // elements removed, the results must still add up from that count: 60
                          // returned and 100 - 60 = 40 left.
                          q.PUSH_GLOBAL("a").PUSH_INT(0).PUT_PROP("length").POP();
                      }}, 0));
             Invoke(p, "a", "splice", [](Program& q) { q.PUSH_GLOBAL("o").PUSH_INT(60); }, 2);
             // splice left the removed elements on the stack; both lengths are joined into one
             // text.
             p.GET_PROP("length").PUSH_STRING(",").ADD().PUSH_GLOBAL("a").GET_PROP("length").ADD();
         },
         "str:60,40"},
        // The count is read before the arguments convert: elements cut meanwhile read as holes.
        {"slice whose end shrinks the array",
         [](Program& p) {
             p.Let("a", ArrayOf({1, 2, 3, 4}));
             p.Let("o", NewObject());
             p.Method("o", "valueOf", Returning({[](Program& q) {
                          // Leaves one element of four. The slice still runs from 0 to 4, so it
                          // gives 1 and three holes, and join writes the holes as nothing.
                          q.PUSH_GLOBAL("a").PUSH_INT(1).PUT_PROP("length").POP();
                      }}, 4));
             Invoke(p, "a", "slice", [](Program& q) { q.PUSH_INT(0).PUSH_GLOBAL("o"); }, 2);
             p.GET_METHOD("join").CALL_METHOD(0);
         },
         "str:1,,,"},
        {"slice whose start shrinks the array",
         [](Program& p) {
             p.Let("a", ArrayOf({10, 20, 30, 40}));
             p.Let("o", NewObject());
             p.Method("o", "valueOf", Returning({[](Program& q) {
                          // Leaves 10 and 20 and answers 1. Indexes 1 to 3 are copied by the old
                          // count of 4: 20, then two holes.
                          q.PUSH_GLOBAL("a").PUSH_INT(2).PUT_PROP("length").POP();
                      }}, 1));
             Invoke(p, "a", "slice", [](Program& q) { q.PUSH_GLOBAL("o"); }, 1);
             p.GET_METHOD("join").CALL_METHOD(0);
         },
         "str:20,,"},
        {"vector minus an operand that reassigns it", leftReassigned(vector46, &ZuptAssembler::SUB), "vec:<2,4>"},
        {"vector and an operand that reassigns it", leftReassigned(vector46, &ZuptAssembler::BITAND), "vec:<0,2>"},
        {"vector shifted by an operand that reassigns it", leftReassigned(vector46, &ZuptAssembler::SHL),
         "vec:<16,24>"},
        {"string plus an operand that reassigns it",
         leftReassigned([](Program& q) { q.PUSH_STRING("ab"); }, &ZuptAssembler::ADD), "str:ab2"},
        {"int minus an operand that reassigns it", leftReassigned(IntValue(10), &ZuptAssembler::SUB), "int:8"},
        {"method receiver dropped by its argument's conversion",
         [](Program& p) {
             p.Let("a", ArrayOf({1, 2}));
             p.Let("o", NewObject());
             // The separator's conversion drops the array before join has read its elements.
             p.Method("o", "toString", ReturningString({SetInt("a", 0)}, "+"));
             Invoke(p, "a", "join", [](Program& q) { q.PUSH_GLOBAL("o"); }, 1);
         },
         "str:1+2"},
        {"native arguments are the values passed, not the variables",
         [](Program& p) {
             p.Let("x", IntValue(5));
             p.Let("o", NewObject());
             p.Method("o", "valueOf", Returning({SetInt("x", 9)}, 1));
             // o converts to 1 and sets x to 9 meanwhile, but the second argument was passed as 5,
             // so the maximum is 5.
             p.PUSH_GLOBAL("Math").GET_METHOD("max").PUSH_GLOBAL("o").PUSH_GLOBAL("x").CALL_METHOD(2);
             p.PUSH_STRING(",").ADD();
             // The first call left 9 in x, so it is set back. The second call repeats the check
             // with eight arguments.
             p.Let("x", IntValue(5));
             p.PUSH_GLOBAL("Math").GET_METHOD("max").PUSH_GLOBAL("o");
             for (int i = 0; i < 7; ++i) p.PUSH_GLOBAL("x");
             p.CALL_METHOD(8).ADD();
         },
         "str:5,5"},
        // The report of the uncaught error converts its message, which drops the error; the
        // thrown cell is the variable's own, which is left holding the 0.
        {"uncaught error dropped by its message's conversion",
         [](Program& p) {
             p.Let("o", NewObject());
             p.Method("o", "toString", ReturningString({SetInt("b", 0)}, "m"));
             p.Let("b", [](Program& q) { q.PUSH_GLOBAL("Error").NEW(0); });
             p.PUSH_GLOBAL("b").PUSH_GLOBAL("o").PUT_PROP("message").POP();
             p.PUSH_GLOBAL("b").THROW();
         },
         "throws:<not an Error: int:0>"},
        {"Int toString whose radix drops the Int",
         [](Program& p) {
             p.Let("x", [](Program& q) { q.PUSH_GLOBAL("Int").PUSH_INT(255).NEW(1); });
             p.Let("o", NewObject());
             // Drops the wrapper while toString is still waiting for its radix. The number 255
             // must come through and print as "ff" in base 16.
             p.Method("o", "valueOf", Returning({SetInt("x", 0)}, 16));
             Invoke(p, "x", "toString", [](Program& q) { q.PUSH_GLOBAL("o"); }, 1);
         },
         "str:ff"},
        {"parseInt whose radix drops the text's object",
         [](Program& p) {
             p.Let("o", NewObject());
             p.Method("o", "toString", ReturningString({}, "ff"));
             p.Let("b", NewObject());
             // The text "ff" comes from o, and converting the radix then drops o before the digits
             // are read.
             p.Method("b", "valueOf", Returning({SetInt("o", 0)}, 16));
             p.PUSH_GLOBAL("parseInt").PUSH_GLOBAL("o").PUSH_GLOBAL("b").CALL(2);
         },
         "int:255"},
        {"string methods whose arguments reassign the text",
         [](Program& p) {
             p.Let("x", [](Program& q) { q.PUSH_STRING("abcab"); });
             p.Let("o", NewObject());
             p.Method("o", "valueOf", Returning({[](Program& q) {
                          // Changes x while indexOf converts its start position. The search must
                          // go on in "abcab", where "b" is found at 1, and not in "zz".
                          q.Let("x", [](Program& r) { r.PUSH_STRING("zz"); });
                      }}, 1));
             p.Method("o", "toString", ReturningString({}, "b"));
             // The same object serves as both arguments: its toString gives the text "b" and its
             // valueOf the start 1.
             Invoke(p, "x", "indexOf", [](Program& q) { q.PUSH_GLOBAL("o").PUSH_GLOBAL("o"); }, 2);
             // Restores the text for concat, which gives "abcab" + "b" + "abcab"; the position 1
             // is then put in front.
             p.Let("x", [](Program& q) { q.PUSH_STRING("abcab"); });
             Invoke(p, "x", "concat", [](Program& q) { q.PUSH_GLOBAL("o").PUSH_GLOBAL("x"); }, 2);
             p.ADD();
         },
         "str:1abcabbabcab"},
        {"callee dropped by its argument's conversion",
         [](Program& p) {
             p.Let("o", NewObject());
             // F was the variable naming Math.abs. The call is already under way when it becomes
             // 0, and still has to give 2 for -2.
             p.Method("o", "valueOf", Returning({SetInt("F", 0)}, -2));
             p.Let("F", [](Program& q) { q.PUSH_GLOBAL("Math").GET_PROP("abs"); });
             p.PUSH_GLOBAL("F").PUSH_GLOBAL("o").CALL(1);
         },
         "int:2"},
    };
    for (const Row& row : rows) EXPECT_EQ(row.expected, Run(row.main)) << row.name;
}

// Every operator on an object whose valueOf drops the object (the conversion's own `this`) and
// grows the value stack before it answers 3.
TEST_F(HostileConversionTest, OperatorsOnAnObjectThatDropsItselfAndDeepensTheStack) {
    struct Row {
        uint8_t op;
        const char* left;    // 10 op h
        const char* right;   // h op 2
    };
    // h counts as 3 on either side. SHL, for instance, gives 10 << 3 = 80 on the left and 3 << 2 =
    // 12 on the right; DIV of two ints drops the fraction, so 10 / 3 is 3.
    const Row binary[] = {
        {kOp_ADD, "int:13", "int:5"},          {kOp_SUB, "int:7", "int:1"},
        {kOp_MUL, "int:30", "int:6"},          {kOp_DIV, "int:3", "int:1"},
        {kOp_MOD, "int:1", "int:1"},           {kOp_LT, "bool:false", "bool:false"},
        {kOp_LE, "bool:false", "bool:false"},  {kOp_GE, "bool:true", "bool:true"},
        {kOp_GT, "bool:true", "bool:true"},    {kOp_EQ, "bool:false", "bool:false"},
        {kOp_NE, "bool:true", "bool:true"},    {kOp_BITAND, "int:2", "int:2"},
        {kOp_BITOR, "int:11", "int:3"},        {kOp_BITXOR, "int:9", "int:1"},
        {kOp_SHL, "int:80", "int:12"},         {kOp_SAR, "int:1", "int:0"},
        {kOp_SHR, "int:1", "int:0"},
    };
    auto hostile = [](Program& p) {
        p.Let("h", NewObject());
        p.Method("h", "valueOf", [](Program& q) {
            // Removes the variable's reference to the object whose valueOf is running at this
            // moment.
            SetInt("h", 0)(q);
            // Moves the value stack's storage, so a pointer into it taken before the conversion
            // would no longer be valid.
            Deepen(q);
            q.PUSH_INT(3).RETURN();
        });
    };
    for (const Row& row : binary) {
        // A separate run for each operand order, because h is 0 once it has been converted.
        EXPECT_EQ(row.left, Run([&](Program& p) {
                      hostile(p);
                      p.PUSH_INT(10).PUSH_GLOBAL("h").Raw(row.op);
                  }))
            << kJsOpcodeInfo[row.op].name;
        EXPECT_EQ(row.right, Run([&](Program& p) {
                      hostile(p);
                      p.PUSH_GLOBAL("h").PUSH_INT(2).Raw(row.op);
                  }))
            << kJsOpcodeInfo[row.op].name;
    }
    // The text is the result, a comma and what h holds afterwards. PLUS only reads, so h keeps the
    // 0 from its valueOf. The increments write back over that 0: POSTINC answers the old 3 and
    // leaves 4.
    const std::pair<uint8_t, const char*> unary[] = {
        {kOp_PLUS, "str:3,0"},    {kOp_NEG, "str:-3,0"},    {kOp_BITNOT, "str:-4,0"},
        {kOp_PREINC, "str:4,4"},  {kOp_PREDEC, "str:2,2"},  {kOp_POSTINC, "str:3,4"},
        {kOp_POSTDEC, "str:3,2"}, {kOp_GET_COMPONENT, "throws:value is not vector."},
    };
    for (const auto& [op, expected] : unary) {
        EXPECT_EQ(expected, Run([&, op = op](Program& p) {
                      hostile(p);
                      p.PUSH_GLOBAL("h").Raw(op);
                      p.PUSH_STRING(",").ADD().PUSH_GLOBAL("h").ADD();
                  }))
            << kJsOpcodeInfo[op].name;
    }
    // Building a vector converts its components, so the stack may move while the earlier component
    // 1 is waiting on it.
    EXPECT_EQ("vec:<1,3>", Run([&](Program& p) {
                  hostile(p);
                  p.PUSH_INT(1).PUSH_GLOBAL("h").NEW_VECTOR(2);
              }));
    // The vector on the left waits on the stack while h converts; the 3 is then added to both
    // components.
    EXPECT_EQ("vec:<3,3>", Run([&](Program& p) {
                  hostile(p);
                  p.PUSH_INT(0).PUSH_INT(0).NEW_VECTOR(2).PUSH_GLOBAL("h").ADD();
              }));
}

// Increments of objects whose valueOf answers a number: the old value is a cell of its own, and
// no cell goes back to the pool while it is still in use (the literals made afterwards would
// share it).
TEST_F(HostileConversionTest, IncrementsOfNumberObjectsKeepTheirResults) {
    struct Row {
        const char* name;
        uint8_t op;
        const char* constructor;
        const char* expected;   // r + "," + x + "," + ("a" + "b")
    };
    const Row rows[] = {
        {"x++ of Int", kOp_POSTINC, "Int", "str:5,6,ab"},
        {"x-- of Int", kOp_POSTDEC, "Int", "str:5,4,ab"},
        {"++x of Int", kOp_PREINC, "Int", "str:6,6,ab"},
        {"--x of Int", kOp_PREDEC, "Int", "str:4,4,ab"},
        {"x++ of Float", kOp_POSTINC, "Float", "str:5,6,ab"},
        {"++x of Float", kOp_PREINC, "Float", "str:6,6,ab"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.expected, Run([&](Program& p) {
                      p.Let("x", [&](Program& q) { q.PUSH_GLOBAL(row.constructor).PUSH_INT(5).NEW(1); });
                      // Keeps the result in r so that it can be compared with x after further
                      // values have been made.
                      p.Let("r", [&](Program& q) { q.PUSH_GLOBAL("x").Raw(row.op); });
                      // Makes a new value right after the increment. Had a cell of r or x gone
                      // back to the pool too early, this 77 could land in it and show in the text.
                      p.Let("y", [](Program& q) { q.PUSH_INT(77); });
                      p.PUSH_GLOBAL("r").PUSH_STRING(",").ADD().PUSH_GLOBAL("x").ADD().PUSH_STRING(",").ADD();
                      // The first ADD joins "a" and "b", the second appends "ab" to the text so
                      // far; these literals also take new cells.
                      p.PUSH_STRING("a").PUSH_STRING("b").ADD().ADD();
                  }))
            << row.name;
    }
    // A valueOf of a plain object answering a number, as a statement and inside an expression.
    EXPECT_EQ("str:8,7,ab", Run([](Program& p) {
                  p.Let("x", NewObject());
                  p.Method("x", "valueOf", Returning({}, 7));
                  p.Let("r", [](Program& q) { q.PUSH_GLOBAL("x").PREINC(); });
                  // An expression statement: the sum is made and dropped at once, which sends a
                  // cell back to the pool before the text is built.
                  p.PUSH_GLOBAL("x").PUSH_INT(0).ADD().POP();
                  // The 7 in the middle is a fresh literal, not x, which is 8 by now. It must not
                  // change the 8 held by r.
                  p.PUSH_GLOBAL("r").PUSH_STRING(",").ADD().PUSH_INT(7).ADD().PUSH_STRING(",").ADD();
                  p.PUSH_STRING("a").PUSH_STRING("b").ADD().ADD();
              }));
}

namespace {

// The host stack at the deepest script call a run reaches.
struct StackProbe {
    static int Record(JsContextRef* cx, JsValue*, int, int, JsValue**, JsValueRef* result) {
        const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        // The host stack grows downwards, so a lower frame address means a deeper call. The
        // nesting depth is taken at the same moment, which keeps the two figures together.
        if (here < deepest) {
            deepest = here;
            depth = JsContextOf(cx)->m_nestingDepth;
        }
        // The script uses the call's value, so the probe has to supply one; 0 also serves as the
        // answer at the bottom.
        result->Set(JsContext::NewInt(cx, 0));
        return 1;
    }
    // Static, because the native function gets no pointer to a probe object. The starting value
    // makes the first call count as the deepest.
    static inline uintptr_t deepest = UINTPTR_MAX;
    static inline int32_t depth = 0;
};

}  // namespace

// What one level of script call costs on the host stack, on the paths that nest deepest: a
// conversion calling back into script (F → o + 1 → o.valueOf → F ...) and a sort comparator
// sorting again. The script execution thread sizes its stack from the recorded figure.
TEST_F(HostileConversionTest, OneScriptCallLevelStaysWithinItsRecordedHostStack) {
    const Code paths[] = {
        [](Program& p) {
            p.Let("d", IntValue(0));
            p.Let("o", NewObject());
            p.Method("o", "valueOf", [](Program& q) {
                const auto bottom = q.NewLabel();
                // Probed on the way down, at each level, so the depth is already recorded when the
                // next call is refused.
                q.PUSH_GLOBAL("probe").CALL(0).POP();
                q.Let("d", [](Program& r) { r.PUSH_GLOBAL("d").PUSH_INT(1).ADD(); });
                // Ends the recursion within the program itself after 200 levels, should nothing
                // stop it earlier.
                q.PUSH_GLOBAL("d").PUSH_INT(200).LT().JUMP_IF_FALSE(bottom);
                q.PUSH_GLOBAL("F").CALL(0).RETURN();
                q.Bind(bottom).PUSH_GLOBAL("probe").CALL(0).RETURN();
            });
            // The ADD converts o, whose valueOf calls F again, so each round nests a script
            // function and a conversion.
            p.Let("F", [](Program& q) { q.Fn([](Program& r) { r.PUSH_GLOBAL("o").PUSH_INT(1).ADD().RETURN(); }); });
            p.PUSH_GLOBAL("F").CALL(0);
        },
        [](Program& p) {
            p.Let("d", IntValue(0));
            // Two elements, so that sort has a pair to compare and must call the comparator.
            p.Let("a", ArrayOf({2, 1}));
            p.Let("F", [](Program& q) {
                q.Fn([](Program& r) {
                    const auto bottom = r.NewLabel();
                    r.PUSH_GLOBAL("probe").CALL(0).POP();
                    r.Let("d", [](Program& s) { s.PUSH_GLOBAL("d").PUSH_INT(1).ADD(); });
                    r.PUSH_GLOBAL("d").PUSH_INT(200).LT().JUMP_IF_FALSE(bottom);
                    // Sorts the same array with the same comparator from inside a comparison.
                    Invoke(r, "a", "sort", [](Program& s) { s.PUSH_GLOBAL("F"); }, 1);
                    r.POP().PUSH_INT(0).RETURN();
                    r.Bind(bottom).PUSH_GLOBAL("probe").CALL(0).RETURN();
                }, 2);
            });
            p.PUSH_GLOBAL("F").CALL(0);
        },
    };
    uintptr_t perLevel = 0;
    for (const Code& path : paths) {
        // Built here and not through Run, because the native probe has to be put into its global
        // between installing the library and running.
        Program p;
        for (const char* g : kAllGlobals) p.DeclareGlobal(g);
        for (const char* g : kGlobals) p.DeclareGlobal(g);
        p.DeclareGlobal("d");
        p.DeclareGlobal("probe");
        path(p);
        p.Finish();
        Load(p);
        JsContext::InstallStandardGlobals(cx());
        JsValueRef probe;
        JsContext::GetGlobal(&probe, cx(), "probe");
        JsValueRef native(JsContext::NewNativeFunction(cx(), StackProbe::Record, 0));
        // Writes the native function into the global's own cell, where the script's reads of probe
        // will find it.
        JsValue::AssignInto(&probe, cx(), native.Get());

        // Reset for each path, or the deeper of the two would hide the other's figures.
        StackProbe::deepest = UINTPTR_MAX;
        StackProbe::depth = 0;
        // Taken before the run starts. The difference therefore includes the frames that start the
        // run, spread over the levels, and errs on the high side.
        const auto top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        // The nesting limit ends the descent.
        JsContext::RunMain(cx(), &m_last);
        // The descent must get close to the limit; with few levels, the fixed cost of starting the
        // run would distort the average.
        ASSERT_GT(StackProbe::depth, JsContextState::kMaxNesting - 4);
        // Bytes divided by levels, keeping the costlier path: 64000 bytes over 100 levels would
        // count as 640.
        perLevel = std::max(perLevel, (top - StackProbe::deepest) / static_cast<uintptr_t>(StackProbe::depth));
    }
    std::printf("host stack per script call level: %zu bytes\n", static_cast<size_t>(perLevel));
#if !defined(HUX_ASAN) && defined(NDEBUG)
    // The recorded figure is checked strictly only in optimised builds without the address
    // sanitizer.
    EXPECT_LE(perLevel, JsContextState::kHostStackPerNesting);
#else
    // Debug and sanitizer builds use much larger frames, so the bound here is sixteen times as
    // wide.
    EXPECT_LE(perLevel, 16 * JsContextState::kHostStackPerNesting);
#endif
}
