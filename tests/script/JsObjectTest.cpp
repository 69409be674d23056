// The object protocol, property maps, prototype chains, class identity and the Object methods.
#include <algorithm>
#include <functional>
#include <random>

#include "ScriptTestSupport.h"
#include "script/JsKeys.h"

// Exercises objects through the static JsValue calls and the native Object methods, then checks
// the containers beneath them. A property write ends up in the object's own map, keyed by atom,
// while a read tries that map and then the prototype chain. Several tests therefore look straight
// into m_properties, reference counts or the value pool, to tell sharing from copying and own from
// inherited. The last two tests leave script semantics aside and check the balance of the property
// tree and the capacity steps of the slot vector.
class JsObjectTest : public ScriptTest {
protected:
    JsValue* NewObject() { return Keep(JsContext::NewObject(cx())); }
    JsValue* Call(JsNativeCallback native, JsValue* self, std::vector<JsValue*> args) {
        JsValueRef result;
        EXPECT_EQ(1, native(cx(), self, kJsCallMethod, static_cast<int>(args.size()), args.data(), &result));
        return Keep(result.Get());
    }
};

TEST_F(JsObjectTest, LookupFollowsThePrototypeChain) {
    JsValue* base = NewObject();
    JsValue* derived = NewObject();
    JsValue::SetPrototype(derived, base);
    JsAtomRef x = Atom(u"x");
    JsValue::PutProperty(base, x.Get(), Keep(Int(5)));

    JsValueRef out;
    EXPECT_EQ(1, JsValue::GetProperty(derived, cx(), x.Get(), &out));
    // The very cell stored on the prototype, not a copy.
    EXPECT_EQ(base->m_object->m_properties.Find(x.Get())->value.Get(), out.Get());

    JsAtomRef missing = Atom(u"missing");
    // A miss also overwrites out, which still held 5 from the lookup before; otherwise a stale
    // value could pass for a result.
    EXPECT_EQ(0, JsValue::GetProperty(derived, cx(), missing.Get(), &out));
    EXPECT_EQ(kJsUndefined, out.Type());
    EXPECT_EQ(0, JsValue::GetProperty(Keep(Int(3)), cx(), x.Get(), &out));
}

TEST_F(JsObjectTest, StoresCopyTheValue) {
    JsValue* o = NewObject();
    JsAtomRef x = Atom(u"x");
    JsValueRef v(Int(1));
    JsValue::PutProperty(o, x.Get(), v.Get());
    // Changes only the variable. The property has to go on reading 1, as the write took its own
    // copy.
    JsValue::AssignInto(&v, cx(), Keep(Int(2)));
    JsValueRef out;
    JsValue::GetProperty(o, cx(), x.Get(), &out);
    EXPECT_EQ(1, JsValue::ToInt32(out.Get()));
    EXPECT_EQ(1, JsValue::DeleteProperty(o, x.Get()));
    EXPECT_EQ(0, JsValue::GetProperty(o, cx(), x.Get(), &out));
    // Deleting a name that is no longer there still returns 1, so the return value does not tell
    // whether anything was removed.
    EXPECT_EQ(1, JsValue::DeleteProperty(o, x.Get()));
}

TEST_F(JsObjectTest, IndicesAreDecimalNames) {
    JsValue* o = NewObject();
    JsValue::PutIndex(o, 5, Keep(Int(50)));
    JsValue::PutIndex(o, -1, Keep(Int(-10)));
    JsValueRef out;
    JsAtomRef five = Atom(u"5");
    JsAtomRef minusOne = Atom(u"-1");
    // Index 5 and the name "5" reach the same property, so a value stored one way can be read the
    // other way.
    EXPECT_EQ(1, JsValue::GetProperty(o, cx(), five.Get(), &out));
    EXPECT_EQ(50, JsValue::ToInt32(out.Get()));
    EXPECT_EQ(1, JsValue::GetIndex(o, cx(), 5, &out));
    EXPECT_EQ(1, JsValue::GetProperty(o, cx(), minusOne.Get(), &out));
    EXPECT_EQ(-10, JsValue::ToInt32(out.Get()));
    JsValue::DeleteIndex(o, 5);
    EXPECT_EQ(0, JsValue::GetIndex(o, cx(), 5, &out));
}

TEST_F(JsObjectTest, KeysPickIndexOrName) {
    struct Case {
        JsValue* key;
        bool isIndex;
        int32_t index;
        const char16_t* name;
    };
    // A key is an index only if it is a whole number from 0 to INT32_MAX and, when given as text,
    // is spelled exactly as that number prints. So "7" is index 7 but "07" and "7.0" are names,
    // and negative numbers are names too. 2147483648.0f is one above INT32_MAX, so it becomes a
    // name, in the rounded form that floats print with: "2147484000".
    const Case cases[] = {
        {Keep(Int(7)), true, 7, nullptr},
        {Keep(String("7")), true, 7, nullptr},
        {Keep(String("07")), false, 0, u"07"},
        {Keep(String("7.0")), false, 0, u"7.0"},
        {Keep(String("-1")), false, 0, u"-1"},
        {Keep(Int(-1)), false, 0, u"-1"},
        {Keep(Float(3.0f)), true, 3, nullptr},
        {Keep(Float(-3.0f)), false, 0, u"-3"},
        {Keep(Float(2.5f)), false, 0, u"2.5"},
        {Keep(Float(2147483648.0f)), false, 0, u"2147484000"},
        {Keep(Type(kJsNaN)), false, 0, u"NaN"},
        {Keep(Bool(1)), false, 0, u"true"},
        {nullptr, false, 0, u"undefined"},
    };
    for (const Case& c : cases) {
        JsKey key = JsResolveKey(cx(), c.key);
        EXPECT_EQ(c.isIndex, key.isIndex) << Str(c.key);
        if (c.isIndex) {
            EXPECT_EQ(c.index, key.index);
        }
        if (c.name) {
            // The name is dereferenced on the next line, so a missing one has to end the test
            // here.
            ASSERT_TRUE(key.name) << Str(c.key);
            EXPECT_EQ(std::u16string(c.name), std::u16string(key.name->m_text));
        }
    }
}

TEST_F(JsObjectTest, HasOwnPropertySeesOwnPropertiesOnly) {
    JsValue* o = NewObject();
    JsAtomRef own = Atom(u"own");
    JsValue::PutProperty(o, own.Get(), Keep(Int(1)));
    JsValue::PutIndex(o, 5, Keep(Int(5)));
    // Remembered so that the check after the calls can show that asking about own properties
    // leaves the prototype link in place.
    JsValue* proto = o->m_object->m_prototype.Get();
    auto has = [&](JsValue* name) { return JsValue::ToBoolean(Call(JsObjectProto::hasOwnProperty, o, {name})); };
    EXPECT_TRUE(has(Keep(String("own"))));
    // An ordinary lookup would find "toString" on the prototype; this one must not go that far.
    EXPECT_FALSE(has(Keep(String("toString"))));
    EXPECT_TRUE(has(Keep(String("5"))));
    EXPECT_TRUE(has(Keep(Int(5))));
    EXPECT_FALSE(has(Keep(String("05"))));
    EXPECT_EQ(proto, o->m_object->m_prototype.Get());
    JsValueRef none;
    // Called directly to pass argc 0 with a null argv: the answer is false, not an error.
    JsObjectProto::hasOwnProperty(cx(), o, kJsCallMethod, 0, nullptr, &none);
    EXPECT_EQ(0, JsValue::ToBoolean(none.Get()));
}

TEST_F(JsObjectTest, IsPrototypeOf) {
    JsValue* proto = context()->Prototype(kProtoObject);
    EXPECT_TRUE(JsValue::ToBoolean(Call(JsObjectProto::isPrototypeOf, proto, {NewObject()})));
    EXPECT_FALSE(JsValue::ToBoolean(Call(JsObjectProto::isPrototypeOf, proto, {Keep(Int(1))})));
    JsValue* o = NewObject();
    // The search starts at the prototype of the argument, not at the argument itself, so an object
    // is not its own prototype.
    EXPECT_FALSE(JsValue::ToBoolean(Call(JsObjectProto::isPrototypeOf, o, {o})));
}

TEST_F(JsObjectTest, DefaultValuesAndClassIdentity) {
    JsValue* native = Keep(JsContext::NewNativeFunction(cx(), JsObjectProto::toString, 0));
    EXPECT_EQ("[object Function]", Str(Call(JsObjectProto::toString, native, {})));
    EXPECT_EQ("[object Object]", Str(Call(JsObjectProto::toString, NewObject(), {})));
    JsValue* o = NewObject();
    // Compares the objects, not the values, because the result may come in another value cell.
    EXPECT_EQ(o->m_object, Call(JsObjectProto::valueOf, o, {})->m_object);
    // Both read "Function"; they are different classes.
    EXPECT_EQ(1, JsValue::IsClass(native, JsNativeFunction::ClassName()));
    EXPECT_EQ(0, JsValue::IsClass(native, JsScriptFunction::ClassName()));
    EXPECT_EQ(1, JsValue::IsInstanceOf(native, JsObject::ClassName()));
    // A class is not matched by its text: this literal reads the same as the native function's
    // class name and is still refused.
    EXPECT_EQ(0, JsValue::IsClass(native, u"Function"));
}

TEST_F(JsObjectTest, ObjectConstructor) {
    JsValueRef r;
    JsValue* o = NewObject();
    JsObjectConstructor(cx(), nullptr, kJsCallConstruct, 1, &o, &r);
    // An object argument comes back as the very same value, even with the construct kind.
    EXPECT_EQ(o, r.Get());
    JsValue* n = Keep(Int(3));
    JsObjectConstructor(cx(), nullptr, kJsCallPlain, 1, &n, &r);
    EXPECT_EQ(u"Int", std::u16string(r->m_object->GetClassName()));
    JsObjectConstructor(cx(), nullptr, kJsCallPlain, 0, nullptr, &r);
    EXPECT_EQ("[object Object]", Str(r.Get()));
}

TEST_F(JsObjectTest, ClearingAMapReleasesWhatItHeld) {
    JsValue* holder = NewObject();
    JsValueRef inner(JsContext::NewObject(cx()));
    JsObject* innerObject = inner->m_object;
    JsAtomRef x = Atom(u"x");
    JsValue::PutProperty(holder, x.Get(), inner.Get());
    // The map copied the value but not the object: one reference belongs to inner's cell and one
    // to the cell in the map.
    EXPECT_EQ(2, innerObject->m_refCount);
    inner.Clear();
    EXPECT_EQ(1, innerObject->m_refCount);
    // Taken after inner is cleared, so that the only cell to disappear below is the one the map
    // held.
    int32_t live = context()->m_valuePool.LiveCount();
    holder->m_object->ClearProperties();
    EXPECT_EQ(live - 1, context()->m_valuePool.LiveCount());
}

TEST_F(JsObjectTest, PropertyMapStaysBalancedUnderChurn) {
    JsValue* o = NewObject();
    // Holding the references keeps the atoms alive for the whole test, so their addresses, which
    // are the map's keys, stay valid and are not reused.
    std::vector<JsAtomRef> atoms;
    for (int i = 0; i < 200; ++i) {
        std::u16string name = u"p" + std::u16string(1, static_cast<char16_t>(0x100 + i));
        atoms.push_back(Atom(name.c_str()));
    }
    // The fixed seed makes a failing sequence repeat exactly.
    std::mt19937 random(7);
    std::vector<bool> present(atoms.size());
    for (int step = 0; step < 4000; ++step) {
        size_t k = random() % atoms.size();
        // Two steps in three store and one deletes, so the map fills while both overwrites and
        // deletes of absent names still occur.
        if (random() % 3) {
            JsValue::PutProperty(o, atoms[k].Get(), Keep(Int(static_cast<int32_t>(k))));
            present[k] = true;
        } else {
            JsValue::DeleteProperty(o, atoms[k].Get());
            present[k] = false;
        }
    }
    JsPropertyMap& map = o->m_object->m_properties;
    // Storing a name again must not raise the count, and deleting an absent one must not lower it.
    EXPECT_EQ(std::count(present.begin(), present.end(), true), map.Count());
    for (size_t k = 0; k < atoms.size(); ++k) {
        JsPropertyMap::Node* node = map.Find(atoms[k].Get());
        ASSERT_EQ(present[k], node != nullptr);
        if (node) {
            EXPECT_EQ(static_cast<int32_t>(k), JsValue::ToInt32(node->value.Get()));
        }
    }
    // In-order walk is by atom address.
    uintptr_t last = 0;
    map.ForEach([&](JsAtom* atom, JsValue*) {
        EXPECT_LT(last, reinterpret_cast<uintptr_t>(atom));
        last = reinterpret_cast<uintptr_t>(atom);
    });

    // The red-black rules, from the root (reached up the parent links of any node): a black
    // root, no red node with a red child, the same number of black nodes on every path, and
    // parent links that match.
    const JsPropertyMap::Node* root = nullptr;
    for (size_t k = 0; k < atoms.size() && root == nullptr; ++k) root = map.Find(atoms[k].Get());
    // Guards the climb below, which dereferences root straight away.
    ASSERT_NE(root, nullptr);
    while (root->parent != nullptr) root = root->parent;
    EXPECT_FALSE(root->red);
    int32_t nodes = 0;
    std::function<int(const JsPropertyMap::Node*)> blackHeight = [&](const JsPropertyMap::Node* node) -> int {
        // An empty child counts as one black node, so a node with a single child is compared
        // correctly too.
        if (node == nullptr) return 1;
        ++nodes;
        for (const JsPropertyMap::Node* child : {node->left, node->right}) {
            if (child == nullptr) continue;
            EXPECT_EQ(child->parent, node);
            EXPECT_FALSE(node->red && child->red);
        }
        const int left = blackHeight(node->left);
        EXPECT_EQ(left, blackHeight(node->right));
        // Only the left height is passed up, which is enough because the line above has checked
        // that the right one equals it.
        return left + (node->red ? 0 : 1);
    };
    const int height = blackHeight(root);
    // Compares nodes really reachable from the root with the counter the map keeps on its own.
    EXPECT_EQ(nodes, map.Count());
    // Black height (less the empty leaves' 1) is at most log2(n + 1) for n nodes: here 200 at most.
    EXPECT_LE(height - 1, 7);
}

TEST_F(JsObjectTest, SlotVectorGrowsAndShrinksInStepsOfTen) {
    JsSlotVector<JsValueRef> v;
    ASSERT_TRUE(v.Resize(45));
    // Growth rounds up to the next ten, so 45 elements get room for 50.
    EXPECT_EQ(50, v.Capacity());
    ASSERT_TRUE(v.Resize(10));
    // Shrinking leaves spare room: 10 elements keep a capacity of 30, not 10, so a few pushes need
    // no new allocation.
    EXPECT_EQ(30, v.Capacity());
    for (int i = 0; i < 30; ++i) v.Push(JsValueRef(Int(i)));
    // The pushes add to the 10 elements already there, which makes 40 and fills the capacity
    // exactly, with no step beyond it.
    EXPECT_EQ(40, v.Capacity());
    while (v.Count() > 19) v.Pop();
    // Popping gives memory back too: at 19 elements the capacity has gone from 40 to 30.
    EXPECT_EQ(30, v.Capacity());
    // Sizes that cannot be allocated are refused and change nothing.
    EXPECT_FALSE(v.Resize(int64_t{1} << 31));
    EXPECT_EQ(19, v.Count());
}
