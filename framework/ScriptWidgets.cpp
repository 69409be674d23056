// Script wrappers of widgets: Scene, Group, Plane and Button, all Widgets. A wrapper holds the
// widget's resource entry, never the widget: each access finds the widget through the entry
// under the framework lock, so a closed page yields nothing.
#include <cstring>

#include "framework/PageBuild.h"
#include "framework/ResourceIndex.h"
#include "framework/ScriptHost.h"
#include "hux/Button.h"
#include "hux/Page.h"
#include "hux/Plane.h"
#include "hux/Plugin.h"
#include "hux/Widget.h"
#include "script/JsContextState.h"

namespace {

// Gives script access to the widgets of a page. A wrapper sorts property reads, writes and deletes
// by atom into texture, handlers and a few fixed names, and leaves the rest to JsObject. Many
// methods share WidgetMethod or Getter, which take qorHuxGlobalLock, find the widget and run a
// small lambda on it. Events travel the other way: a forwarder set as the widget's callback posts
// HandlerJob, which finds the wrapper and calls the stored function. BindScriptRef fills handlers
// from global functions named by the page, at once or through BindJob.
const char16_t kWidgetClass[] = u"Widget";
const char16_t kSceneClass[] = u"Scene";
const char16_t kGroupClass[] = u"Group";
const char16_t kPlaneClass[] = u"Plane";
const char16_t kButtonClass[] = u"Button";

// Names must be shorter than this: 31 characters still fit, 32 do not.
constexpr int kMaxNameLength = 32;
constexpr int kParamUvRect = 23;              // the texture's UV rectangle
constexpr uint32_t kAnimUvRect = 0x1000008;
constexpr uint32_t kImageRefOffset = 0x40;     // a plane's or button's image in its record

// Handler properties: script name, callback id, whether key repeats are ignored, classes.
enum Handler : int { kInit, kCancel, kActivate, kPush, kFocusIn, kFocusOut, kFocusUp, kFocusDown, kFocusLeft,
                     kFocusRight, kHandlerCount };
struct HandlerRow {
    int name;
    uint32_t id;
    bool skipRepeats;
    int proto;  // the class that answers to it; kProtoWidget: all
};
// Rows stand in the order of the Handler enum, because the same number indexes this table,
// kForwarders and m_handlers and travels in the posted job. kOnCancel and kOnPush use one callback
// id without a clash, as the first answers only on scenes and the second only on buttons.
constexpr HandlerRow kHandlers[kHandlerCount] = {
    {script::kOnInit, 0x2000A, false, script::kProtoWidget},
    {script::kOnCancel, 0x80001, true, script::kProtoScene},
    {script::kOnActivate, 0x80003, true, script::kProtoScene},
    {script::kOnPush, 0x80001, true, script::kProtoButton},
    {script::kOnFocusIn, 0x20001, false, script::kProtoButton},
    {script::kOnFocusOut, 0x20002, false, script::kProtoButton},
    {script::kOnFocusUp, 0x20003, false, script::kProtoButton},
    {script::kOnFocusDown, 0x20004, false, script::kProtoButton},
    {script::kOnFocusLeft, 0x20005, false, script::kProtoButton},
    {script::kOnFocusRight, 0x20006, false, script::kProtoButton},
};

class ScriptWidget : public JsObject {
public:
    ScriptWidget(JsContextRef* cx, Plugin* plugin, ResourceEntry* entry, int proto)
        : JsObject(cx), m_entry(entry), m_plugin(plugin), m_proto(proto) {}

    // kProtoWidget falls to the default, so a plain widget reports itself as a Group.
    const char16_t* Class() const {
        switch (m_proto) {
            case script::kProtoScene: return kSceneClass;
            case script::kProtoPlane: return kPlaneClass;
            case script::kProtoButton: return kButtonClass;
            default: return kGroupClass;
        }
    }
    int IsClass(const char16_t* name) override { return name == Class() ? 1 : 0; }
    // Each wrapper passes as its own class and as Widget, which is what WidgetThis tests before it
    // casts.
    int IsInstanceOf(const char16_t* name) override {
        return name == Class() || name == kWidgetClass ? 1 : JsObject::IsInstanceOf(name);
    }
    const char16_t* GetClassName() override { return Class(); }
    int GetProperty(JsAtom* atom, JsValueRef* out, JsContextRef* cx) override;
    int PutProperty(JsAtom* atom, JsValue* value, int flag) override;
    int DeleteProperty(JsAtom* atom, int flag) override;
    void ClearForTeardown() override {
        for (JsValueRef& handler : m_handlers) handler.Clear();
        m_texture.Clear();
        JsObject::ClearForTeardown();
    }

    // On a scene or group the texture name is not special and behaves as an ordinary property.
    bool IsTexture(const JsAtom* atom) const {
        PluginScript* s = script::Of(m_plugin);
        return (m_proto == script::kProtoPlane || m_proto == script::kProtoButton) && s != nullptr &&
               s->names[script::kTexture] == atom;
    }
    void ReadTexture(JsValueRef* out, JsContextRef* cx);
    // The handler row of a name this class answers to, or -1.
    int HandlerOf(JsAtom* atom) const;
    // Call with qorHuxGlobalLock held, and drop the pointer before unlocking: the widget can go
    // away with its page, after which this gives null.
    PhWidget* Widget() const { return script::WidgetOf(m_entry); }

    ResourceEntry* m_entry;
    Plugin* m_plugin;
    int m_proto;
    JsValueRef m_handlers[kHandlerCount];
    JsValueRef m_texture;
};

PluginScript* ScriptOf(const ScriptWidget* w) { return script::Of(w->m_plugin); }

// The stored texture, else the Texture of the image the widget's record names while the widget
// shows a texture.
void ScriptWidget::ReadTexture(JsValueRef* out, JsContextRef* cx) {
    // A texture set by script wins. Otherwise the widget must be alive and showing a texture
    // before the image reference in its resource record is resolved; a failure on the way ends in
    // undefined.
    if (m_texture.Type() != kJsUndefined) {
        out->Set(m_texture.Get());
        return;
    }
    CriticalScope hold(qorHuxGlobalLock);
    PhWidget* widget = Widget();
    SurfaceRef shown;
    if (widget != nullptr && widget->GetTexture(&shown, 0) >= 0 && shown) {
        const ByteReader record = ResourceRecord(m_entry);
        ResourceEntry* image = nullptr;
        // The bounds test comes before the cast, so a short record is not read past its end: the
        // reference needs the bytes from 0x40 up to 0x40 plus its size.
        if (record.Contains(kImageRefOffset, sizeof(ResourceRef)) &&
            ResourceContainer::ResolveRef(m_plugin->m_container,
                                          reinterpret_cast<const ResourceRef*>(record.Data() + kImageRefOffset),
                                          &image) == 0 &&
            image != nullptr) {
            m_plugin->WrapTexture(image, out);
            return;
        }
    }
    out->Set(m_texture.Get() != nullptr ? m_texture.Get() : JsContext::NewUndefined(cx));
}

// The first row with the name decides, so a name may stand in one row only. A row for another
// class gives -1, and the name is then an ordinary property of this wrapper, as kOnPush is on a
// plane.
int ScriptWidget::HandlerOf(JsAtom* atom) const {
    PluginScript* s = ScriptOf(this);
    if (s == nullptr) return -1;
    for (int h = 0; h < kHandlerCount; ++h) {
        if (s->names[kHandlers[h].name] != atom) continue;
        return kHandlers[h].proto == script::kProtoWidget || kHandlers[h].proto == m_proto ? h : -1;
    }
    return -1;
}


// The handler job: (plug-in, widget entry, handler row).
void HandlerJob(void* pluginWord, void* entryWord, uint32_t handler, uint8_t run) {
    // The wrapper is looked up when the job runs, not carried in it, because the page may have
    // closed since the event. Without a wrapper, or with a handler that is no longer a function,
    // the event is dropped.
    if (run == 0) return;
    auto* plugin = static_cast<Plugin*>(pluginWord);
    PluginScript* s = script::Of(plugin);
    if (s == nullptr) return;
    Vector<JsValue*> doomed;
    JsValueRef wrapper;
    qorHuxGlobalLock.Lock();
    script::TakeReleases(s, doomed);
    const int found = plugin->FindWidgetWrapper(static_cast<ResourceEntry*>(entryWord), &wrapper);
    qorHuxGlobalLock.Unlock();
    // Pending releases are taken under the lock and dropped outside it, since dropping a value can
    // run destructors.
    script::DropReleases(doomed);
    if (found == 0 || handler >= kHandlerCount) return;
    auto* object = static_cast<ScriptWidget*>(wrapper.Object());
    // A counted copy, so the function survives if it replaces or deletes its own handler while
    // running.
    JsValueRef function(object->m_handlers[handler].Get());
    if (!script::IsFunction(function.Get())) return;
    script::CallHandler(&s->context, function.Get(), wrapper.Get());
}

// Tests the repeat flag after shifting the flag bits of the key parameter down; a null event
// counts as no repeat.
bool IsRepeat(const PhEvent* event) {
    return event != nullptr && ((event->m_parameter >> PhKeyParam::kFlagsShift) & PhKeyParam::kRepeatFlag) != 0;
}

// Forwarders: only post, wherever the widget system fires them.
template <int H>
int Forward(PhHandler* handler, PhEvent* event, void* plugin) {
    // No script runs here: the widget's entry and the row number H are posted for HandlerJob, and
    // the result is 0 in each case. Key repeats are left out for rows with skipRepeats.
    if (kHandlers[H].skipRepeats && IsRepeat(event)) return 0;
    PluginScript* s = script::Of(static_cast<Plugin*>(plugin));
    if (s == nullptr) return 0;
    CriticalScope hold(qorHuxGlobalLock);
    JsExecQueue::Post(&s->queue, &HandlerJob, plugin, static_cast<PhWidget*>(handler)->m_userWord,
                      static_cast<uint32_t>(H), 0);
    return 0;
}

// kForwarders[h] must be Forward<h>, since H picks both the repeat rule and the handler that
// HandlerJob calls.
constexpr PhCallback kForwarders[kHandlerCount] = {Forward<0>, Forward<1>, Forward<2>, Forward<3>, Forward<4>,
                                                   Forward<5>, Forward<6>, Forward<7>, Forward<8>, Forward<9>};

JsValue* NewFloatArray(JsContextRef* cx, const float* values, int count) {
    JsValue* cells[4];
    for (int i = 0; i < count; ++i) cells[i] = JsContext::NewFloat(cx, values[i]);
    return JsContext::NewArray(cx, count, cells);
}

// Returns 1 for a name the class answers to, even when its value is undefined. A null out asks
// only for existence.
int ScriptWidget::GetProperty(JsAtom* atom, JsValueRef* out, JsContextRef* cx) {
    PluginScript* s = ScriptOf(this);
    if (s == nullptr) return JsObject::GetProperty(atom, out, cx);
    if (IsTexture(atom)) {
        if (out != nullptr) ReadTexture(out, cx);
        return 1;
    }
    const int handler = HandlerOf(atom);
    if (handler >= 0) {
        if (out != nullptr) out->Set(m_handlers[handler].Get() != nullptr ? m_handlers[handler].Get()
                                                                           : JsContext::NewUndefined(cx));
        return 1;
    }
    JsAtom* const* n = s->names;
    if (atom != n[script::kVisible] && atom != n[script::kParent] && atom != n[script::kChildren] &&
        atom != n[script::kName])
        return JsObject::GetProperty(atom, out, cx);
    if (out == nullptr) return 1;
    CriticalScope hold(qorHuxGlobalLock);
    PhWidget* widget = Widget();
    // Answered before the test for a live widget, as the parent is read from the resource tree
    // through the entry alone.
    if (atom == n[script::kParent]) {
        ResourceEntry* parent = nullptr;
        if (ResourceEntry::GetParent(m_entry, &parent) == 0 && parent != nullptr) m_plugin->WrapWidget(parent, out);
        return 1;
    }
    if (widget == nullptr) {
        out->Set(JsContext::NewUndefined(cx));
        return 1;
    }
    if (atom == n[script::kVisible]) {
        out->Set(JsContext::NewBoolean(cx, widget->m_visible));
    } else if (atom == n[script::kName]) {
        const char* name = widget->m_name.CStr();
        out->Set(std::strlen(name) < kMaxNameLength ? script::NewString8(cx, name) : JsContext::NewUndefined(cx));
    } else {
        // Children: wrappers in child order, a scene's camera left out; names are also
        // properties of the array, unless they would read as its length or an index.
        const int32_t first = m_proto == script::kProtoScene ? 1 : 0;
        // A scene skips child 0, so i counts array positions and i + first counts the widget's
        // children.
        const int32_t count = widget->GetChildCount() - first;
        Vector<JsValueRef> wrappers;
        for (int32_t i = 0; i < count; ++i) {
            JsValueRef child;
            PhWidget* w = widget->GetChildAt(i + first);
            if (w != nullptr && w->m_userWord != nullptr)
                m_plugin->WrapWidget(static_cast<ResourceEntry*>(w->m_userWord), &child);
            // Pushed even when there is no wrapper, so that wrappers[i] still belongs to child i +
            // first in the second loop below.
            wrappers.PushBack(child);
        }
        Vector<JsValue*> cells;
        for (JsValueRef& w : wrappers) cells.PushBack(w.Get());
        JsValueRef array(JsContext::NewArray(cx, cells.Count(), cells.Data()));
        for (int32_t i = 0; i < count && array.IsObject(); ++i) {
            PhWidget* w = widget->GetChildAt(i + first);
            const char* name = w != nullptr ? w->m_name.CStr() : "";
            const size_t length = std::strlen(name);
            // A name needs 1 to 31 characters and at least one that is not a digit: "ok2" becomes
            // a property, "12" does not.
            if (length == 0 || length >= kMaxNameLength || std::strcmp(name, "length") == 0) continue;
            bool digits = true;
            for (size_t c = 0; c < length; ++c) digits = digits && name[c] >= '0' && name[c] <= '9';
            if (digits) continue;
            JsAtomRef key = JsAtomRef::Adopt(script::Intern8(cx, name));
            if (key) JsValue::PutProperty(array.Get(), key.Get(), wrappers[i].Get());
        }
        out->Assign(&array);
    }
    return 1;
}

// Writes to parent, children and name are accepted and ignored, so script sees no error. Names
// outside the special ones are stored by JsObject.
int ScriptWidget::PutProperty(JsAtom* atom, JsValue* value, int flag) {
    PluginScript* s = ScriptOf(this);
    if (s == nullptr) return JsObject::PutProperty(atom, value, flag);
    if (IsTexture(atom)) {
        CriticalScope hold(qorHuxGlobalLock);
        if (PhWidget* widget = Widget()) {
            // A value that is not a Texture gives an empty reference, which takes the texture off
            // the widget and stores undefined. Without a live widget nothing is stored.
            SurfaceRef texture = script::TextureOf(value);
            if (texture) {
                JsValue::AssignInto(&m_texture, m_context, value);
            } else {
                m_texture.Set(JsContext::NewUndefined(m_context));
            }
            widget->SetTexture(texture, 0);
        }
        return 1;
    }
    const int handler = HandlerOf(atom);
    if (handler >= 0) {
        // The value is stored even when the widget is gone. One that is not a function removes the
        // forwarder from the widget, so no more jobs are posted for it.
        JsValue::AssignInto(&m_handlers[handler], m_context, value);
        CriticalScope hold(qorHuxGlobalLock);
        if (PhWidget* widget = Widget())
            widget->SetCallback(kHandlers[handler].id, script::IsFunction(value) ? kForwarders[handler] : nullptr,
                                script::IsFunction(value) ? m_plugin : nullptr);
        return 1;
    }
    JsAtom* const* n = s->names;
    if (atom == n[script::kVisible]) {
        const uint8_t visible = JsValue::ToBoolean(value) ? 1 : 0;
        CriticalScope hold(qorHuxGlobalLock);
        if (PhWidget* widget = Widget()) {
            widget->m_visible = visible;
            widget->m_childrenVisible = visible;
            widget->InvalidateScene();
        }
        return 1;
    }
    if (atom == n[script::kParent] || atom == n[script::kChildren] || atom == n[script::kName]) return 1;
    return JsObject::PutProperty(atom, value, flag);
}

// Deleting texture or a handler resets the widget as well as the stored value; the fixed names
// report success and stay.
int ScriptWidget::DeleteProperty(JsAtom* atom, int flag) {
    PluginScript* s = ScriptOf(this);
    if (s == nullptr) return JsObject::DeleteProperty(atom, flag);
    if (IsTexture(atom)) {
        CriticalScope hold(qorHuxGlobalLock);
        if (PhWidget* widget = Widget()) {
            widget->SetTexture(SurfaceRef(), 0);
            m_texture.Set(JsContext::NewUndefined(m_context));
        }
        return 1;
    }
    const int handler = HandlerOf(atom);
    if (handler >= 0) {
        // The stored function goes first; a HandlerJob already queued then finds no function and
        // returns.
        m_handlers[handler].Clear();
        CriticalScope hold(qorHuxGlobalLock);
        if (PhWidget* widget = Widget()) widget->SetCallback(kHandlers[handler].id, nullptr, nullptr);
        return 1;
    }
    JsAtom* const* n = s->names;
    if (atom == n[script::kVisible] || atom == n[script::kParent] || atom == n[script::kChildren] ||
        atom == n[script::kName])
        return 1;
    return JsObject::DeleteProperty(atom, flag);
}

// Methods. `this` must be a widget wrapper: anything else is a TypeError named after the method.
ScriptWidget* WidgetThis(JsValue* self) {
    return JsValue::IsInstanceOf(self, kWidgetClass) ? static_cast<ScriptWidget*>(self->m_object) : nullptr;
}

float Arg(int argc, JsValue** argv, int i, float otherwise) {
    return i < argc ? JsValue::ToFloat(argv[i]) : otherwise;
}

// Reads up to four numbers (before the lock), then runs f(widget, values) under it.
template <class F>
int WidgetMethod(JsContextRef* cx, JsValue* self, int argc, JsValue** argv, JsValueRef* result, const char* name,
                 const float (&defaults)[5], F f) {
    ScriptWidget* w = WidgetThis(self);
    if (w == nullptr) return script::TypeError(cx, result, name);
    float v[5];
    // Fills five values, because a target of four components is followed by one more number in
    // v[4]. Conversion comes before the lock, as turning an object into a number may run script.
    // If the widget is gone f is skipped and the call still returns the wrapper, so chained calls
    // go on.
    for (int i = 0; i < 5; ++i) v[i] = Arg(argc, argv, i, defaults[i]);
    {
        CriticalScope hold(qorHuxGlobalLock);
        if (PhWidget* widget = w->Widget()) f(widget, v);
    }
    result->Set(self);
    return 1;
}

constexpr float kZeros[5] = {0, 0, 0, 0, 0};
// Missing arguments come from these tables by position: setColor(1, 0) uses {1, 0, 1, 1}. The
// fifth entry is for the number after the components in the anim methods.
constexpr float kColourDefaults[5] = {1, 1, 1, 1, 0};
constexpr float kCropDefaults[5] = {0, 0, 1, 1, 0};

// Stops the position animation after setting the value, so that a running one does not carry the
// widget off again. The setters for size, scale, colour and rotation follow the same pattern.
int SetPos(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    return WidgetMethod(cx, self, argc, argv, result, "Widget.setPos()", kZeros, [](PhWidget* widget, float* v) {
        const Vector4 p = {v[0], v[1], v[2], 1.0f};
        widget->SetPosition(&p, nullptr);
        widget->StopAnimation(PhAnimId::kPosition);
    });
}

int SetSize(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    return WidgetMethod(cx, self, argc, argv, result, "Widget.setSize()", kZeros, [](PhWidget* widget, float* v) {
        const Vector4 p = {v[0], v[1], v[2], 1.0f};
        widget->SetSize(&p);
        widget->StopAnimation(PhAnimId::kSize);
    });
}

// Missing numbers become 0, not 1: setScale(2) sets y and z to 0.
int SetScale(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    return WidgetMethod(cx, self, argc, argv, result, "Widget.setScale()", kZeros, [](PhWidget* widget, float* v) {
        const Vector4 p = {v[0], v[1], v[2], 1.0f};
        widget->SetScale(&p);
        widget->StopAnimation(PhAnimId::kScale);
    });
}

int SetColor(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    return WidgetMethod(cx, self, argc, argv, result, "Widget.setColor()", kColourDefaults,
                        [](PhWidget* widget, float* v) {
                            const Vector4 c = {v[0], v[1], v[2], v[3]};
                            widget->SetColor(&c);
                            widget->StopAnimation(PhAnimId::kColour);
                        });
}

int SetRotate(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    return WidgetMethod(cx, self, argc, argv, result, "Widget.setRotate()", kZeros, [](PhWidget* widget, float* v) {
        const Vector4 r = {v[0], v[1], v[2], 1.0f};
        widget->SetRotation(&r, nullptr, 0);
        widget->StopAnimation(PhAnimId::kRotation);
    });
}

int SetCrop(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    return WidgetMethod(cx, self, argc, argv, result, "Widget.setCrop()", kCropDefaults,
                        [](PhWidget* widget, float* v) {
                            const Vector4 r = {v[0], v[1], v[2], v[3]};
                            widget->SetParamVector(kParamUvRect, &r);
                        });
}

int SetFocus(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    ScriptWidget* w = WidgetThis(self);
    // Null only when self is not a widget wrapper, and then WidgetMethod returns its TypeError
    // before the lambda can use it.
    Plugin* plugin = w != nullptr ? w->m_plugin : nullptr;
    return WidgetMethod(cx, self, argc, argv, result, "Widget.setFocus()", kZeros, [plugin](PhWidget* widget, float*) {
        PhScene* scene = widget->Scene();
        auto* page = scene != nullptr ? static_cast<ResourceEntry*>(scene->m_userWord) : nullptr;
        // The scene's user word is the page's entry. That page is activated before the widget,
        // unless it is the active one already.
        if (page != nullptr && plugin->m_activePage != page) PageActivate(plugin, page);
        widget->Activate(nullptr, 0);
    });
}

// Components is both the size of the target and the index of the number after it. animPos(10, 20,
// 0, 500) gives the target {10, 20, 0, 1} and passes v[3] = 500; with four components that number
// is v[4]. Left out, it is 0.
template <uint32_t Id, int Components>
int AnimateTo(JsContextRef* cx, JsValue* self, int argc, JsValue** argv, JsValueRef* result, const char* name,
              const float (&defaults)[5]) {
    return WidgetMethod(cx, self, argc, argv, result, name, defaults, [](PhWidget* widget, float* v) {
        const Vector4 target = {v[0], v[1], v[2], Components == 4 ? v[3] : 1.0f};
        widget->Animate(Id, 0, &target, v[Components], 0.0f);
    });
}

int AnimPos(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    return AnimateTo<PhAnimId::kPosition, 3>(cx, self, argc, argv, result, "Widget.animPos()", kZeros);
}
int AnimScale(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    return AnimateTo<PhAnimId::kScale, 3>(cx, self, argc, argv, result, "Widget.animScale()", kZeros);
}
int AnimColor(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    return AnimateTo<PhAnimId::kColour, 4>(cx, self, argc, argv, result, "Widget.animColor()", kColourDefaults);
}
int AnimRotate(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    return AnimateTo<PhAnimId::kRotation, 3>(cx, self, argc, argv, result, "Widget.animRotate()", kZeros);
}
int AnimCrop(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    return AnimateTo<kAnimUvRect, 4>(cx, self, argc, argv, result, "Widget.animCrop()", kCropDefaults);
}

// Getters: an Array of the widget's vector, undefined without a widget.
template <class F>
int Getter(JsContextRef* cx, JsValue* self, JsValueRef* result, const char* name, int count, F f) {
    ScriptWidget* w = WidgetThis(self);
    if (w == nullptr) return script::TypeError(cx, result, name);
    Vector4 v = {};
    bool found = false;
    {
        CriticalScope hold(qorHuxGlobalLock);
        if (PhWidget* widget = w->Widget()) {
            f(widget, &v);
            found = true;
        }
    }
    // Only the copy into v is made under the lock; the array is built afterwards from that copy.
    // count may be at most 4, the size of the arrays here and in NewFloatArray.
    const float values[4] = {v.x, v.y, v.z, v.w};
    result->Set(found ? NewFloatArray(cx, values, count) : JsContext::NewUndefined(cx));
    return 1;
}

int GetPos(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    return Getter(cx, self, result, "Widget.getPos()", 3,
                  [](PhWidget* widget, Vector4* v) { PhWidget::ConvertPosition(v, widget, nullptr, nullptr); });
}
int GetSize(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    return Getter(cx, self, result, "Widget.getSize()", 3, [](PhWidget* widget, Vector4* v) { *v = widget->Size(); });
}
int GetScale(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    return Getter(cx, self, result, "Widget.getScale()", 3,
                  [](PhWidget* widget, Vector4* v) { *v = widget->Scale(); });
}
int GetColor(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    return Getter(cx, self, result, "Widget.getColor()", 4,
                  [](PhWidget* widget, Vector4* v) { *v = widget->Colour(); });
}
int GetRotate(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    return Getter(cx, self, result, "Widget.getRotate()", 3,
                  [](PhWidget* widget, Vector4* v) { widget->GetRotation(v, nullptr, nullptr, 0); });
}
int GetCrop(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    return Getter(cx, self, result, "Widget.getCrop()", 4,
                  [](PhWidget* widget, Vector4* v) { widget->GetParamVector(kParamUvRect, v); });
}

// An argument that is not a widget, or a missing widget on either side, makes the call do nothing
// but return the wrapper.
int LookAt(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    ScriptWidget* w = WidgetThis(self);
    if (w == nullptr) return script::TypeError(cx, result, "Widget.lookAt()");
    ScriptWidget* target = argc > 0 ? WidgetThis(argv[0]) : nullptr;
    if (target != nullptr) {
        CriticalScope hold(qorHuxGlobalLock);
        PhWidget* a = w->Widget();
        PhWidget* b = target->Widget();
        const Vector4 zero = {0, 0, 0, 0};
        if (a != nullptr && b != nullptr) a->LookAtWidget(b, &zero, nullptr, &zero);
    }
    result->Set(self);
    return 1;
}

// Reads six numbers, one more than WidgetMethod offers, so it repeats that method's steps:
// convert, lock, find the widget, act. Both vectors get w = 0, where the position setter uses 1.
int SetDir(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    ScriptWidget* w = WidgetThis(self);
    if (w == nullptr) return script::TypeError(cx, result, "Widget.setDir()");
    float v[6];
    for (int i = 0; i < 6; ++i) v[i] = Arg(argc, argv, i, 0.0f);
    {
        CriticalScope hold(qorHuxGlobalLock);
        if (PhWidget* widget = w->Widget()) {
            const Vector4 forward = {v[0], v[1], v[2], 0.0f};
            const Vector4 up = {v[3], v[4], v[5], 0.0f};
            widget->SetDirection(&forward, &up, nullptr);
        }
    }
    result->Set(self);
    return 1;
}

// The name's length is taken from sizeof: u"setPos" is 7 units with its terminator, so 6 is
// stored.
#define HUX_METHOD(name, fn, count) {u##name, sizeof(u##name) / sizeof(char16_t) - 1, fn, count}
const JsMethodEntry kWidgetMethods[] = {
    HUX_METHOD("setPos", SetPos, 3),       HUX_METHOD("setDir", SetDir, 6),
    HUX_METHOD("setSize", SetSize, 6),     HUX_METHOD("setScale", SetScale, 3),
    HUX_METHOD("setColor", SetColor, 4),   HUX_METHOD("setRotate", SetRotate, 3),
    HUX_METHOD("lookAt", LookAt, 1),       HUX_METHOD("setFocus", SetFocus, 0),
    HUX_METHOD("setCrop", SetCrop, 4),     HUX_METHOD("getPos", GetPos, 0),
    HUX_METHOD("getSize", GetSize, 0),     HUX_METHOD("getScale", GetScale, 0),
    HUX_METHOD("getColor", GetColor, 0),   HUX_METHOD("getRotate", GetRotate, 0),
    HUX_METHOD("getCrop", GetCrop, 0),     HUX_METHOD("animPos", AnimPos, 4),
    HUX_METHOD("animScale", AnimScale, 4), HUX_METHOD("animColor", AnimColor, 5),
    HUX_METHOD("animRotate", AnimRotate, 4), HUX_METHOD("animCrop", AnimCrop, 5),
    {nullptr, 0, nullptr, 0},
};
#undef HUX_METHOD

// Scene rows: all but setFocus, setCrop, getCrop, animCrop; Plane: all but setFocus.
bool InTable(const JsMethodEntry& row, int proto) {
    auto is = [&](const char16_t* name) {
        return std::char_traits<char16_t>::compare(row.name, name, static_cast<size_t>(row.nameLength)) == 0 &&
               name[row.nameLength] == 0;
    };
    if (proto == script::kProtoScene) return !is(u"setFocus") && !is(u"setCrop") && !is(u"getCrop") && !is(u"animCrop");
    if (proto == script::kProtoPlane) return !is(u"setFocus");
    // Buttons and the base Widget prototype get all 20 rows, while a plane gets 19 and a scene 16.
    return true;
}

}  // namespace

namespace script {

// Each prototype gets its own filtered copy of the table. rows is as large as the source, whose
// terminator is not copied, so a place is left for the one written at rows[n].
void InstallWidgetMethods(Plugin* plugin) {
    PluginScript* s = Of(plugin);
    for (int proto : {kProtoWidget, kProtoScene, kProtoPlane, kProtoButton}) {
        JsMethodEntry rows[sizeof kWidgetMethods / sizeof kWidgetMethods[0]];
        int n = 0;
        for (const JsMethodEntry& row : kWidgetMethods)
            if (row.name != nullptr && InTable(row, proto)) rows[n++] = row;
        rows[n] = {nullptr, 0, nullptr, 0};
        JsContext::DefineMethods(&s->context, s->prototypes[proto].Get(), rows);
    }
}

// proto indexes the prototypes, so the -1 of ProtoOf must be sorted out before this call. It also
// fixes the class name and which special properties the wrapper answers to.
JsValue* NewWidgetWrapper(Plugin* plugin, ResourceEntry* entry, int proto) {
    PluginScript* s = Of(plugin);
    auto* object = new ScriptWidget(&s->context, plugin, entry, proto);
    if (object == nullptr) return nullptr;
    // A Group has the Widget prototype.
    object->m_prototype.Set(s->prototypes[proto].Get());
    return JsContext::NewObjectValue(&s->context, object);
}

// Compares the address of the type name, so only these exact types match; a type with a name of
// its own, derived or not, gives -1.
int ProtoOf(PhWidget* widget) {
    const char* type = widget->GetTypeName();
    if (type == PhScene::StaticTypeName()) return kProtoScene;
    if (type == PhButton::StaticTypeName()) return kProtoButton;
    if (type == PhPlane::StaticTypeName()) return kProtoPlane;
    if (type == PhWidget::StaticTypeName()) return kProtoWidget;
    return -1;
}

}  // namespace script

// Binding a "script:" reference of a page being built. On the script thread the wrapper gets
// the global at once; elsewhere the forwarder is registered now and one job, posted ahead of
// anything the page's events post, stores the globals.
namespace {

// Takes the whole list in one go, so one job serves the bindings queued before it. With run = 0 it
// stores nothing and only frees the records.
void BindJob(void* pluginWord, void*, uint32_t, uint8_t run) {
    auto* plugin = static_cast<Plugin*>(pluginWord);
    PluginScript* s = script::Of(plugin);
    if (s == nullptr) return;
    Vector<script::PendingBinding*> bindings;
    qorHuxGlobalLock.Lock();
    for (script::PendingBinding* b : s->bindings) bindings.PushBack(b);
    // Emptying the list under the same lock lets the next BindScriptRef see a count of 1 and post
    // a new job.
    s->bindings.Clear();
    qorHuxGlobalLock.Unlock();
    if (run != 0) script::DrainReleases(plugin);
    for (script::PendingBinding* b : bindings) {
        if (run != 0) {
            JsValueRef wrapper;
            qorHuxGlobalLock.Lock();
            // A widget destroyed since has no wrapper to bind.
            if (script::WidgetOf(b->entry) != nullptr) plugin->WrapWidget(b->entry, &wrapper);
            qorHuxGlobalLock.Unlock();
            if (wrapper.IsObject()) {
                JsValueRef function;
                JsContext::GetGlobal(&function, &s->context, b->function.CStr());
                // Ends in the handler branch of ScriptWidget::PutProperty, which stores the
                // function and sets the forwarder again, or removes it if the global is not a
                // function.
                JsValue::PutProperty(wrapper.Get(), s->names[b->name], function.Get());
            }
        }
        delete b;
    }
}

}  // namespace

// Resolves property to a handler row, checks that the widget's class answers to it, and then binds
// the global named by function. Unknown names, classes that do not fit and a missing script state
// are skipped without an error.
void BindScriptRef(Plugin* plugin, PhWidget* widget, ResourceEntry* entry, const char* property,
                   const String8& function) {
    PluginScript* s = script::Of(plugin);
    if (s == nullptr || property == nullptr || widget == nullptr) return;
    int handler = -1;
    for (int h = 0; h < kHandlerCount; ++h) {
        // Lengths are compared first, so the loop below cannot take a mere prefix of a name for a
        // match.
        if (std::char_traits<char16_t>::length(s->names[kHandlers[h].name]->m_text) != std::strlen(property)) continue;
        bool same = true;
        for (size_t c = 0; property[c] != 0 && same; ++c)
            same = s->names[kHandlers[h].name]->m_text[c] == static_cast<uint8_t>(property[c]);
        if (same) {
            handler = h;
            break;
        }
    }
    if (handler < 0) return;  // no script class answers to it
    const int proto = script::ProtoOf(widget);
    if (proto < 0 || (kHandlers[handler].proto != script::kProtoWidget && kHandlers[handler].proto != proto)) return;
    CriticalScope hold(qorHuxGlobalLock);
    // Without a queue, or on its own thread, script values can be touched directly, so the
    // property is set before returning.
    if (s->queue == nullptr || s->queue->OnQueueThread()) {
        JsValueRef wrapper;
        plugin->WrapWidget(entry, &wrapper);
        if (!wrapper.IsObject()) return;
        JsValueRef value;
        JsContext::GetGlobal(&value, &s->context, function.CStr());
        JsValue::PutProperty(wrapper.Get(), s->names[kHandlers[handler].name], value.Get());
        return;
    }
    // Records the entry instead of the widget, so that BindJob can find out whether the widget
    // still exists.
    auto* binding = new script::PendingBinding{entry, kHandlers[handler].name, function};
    if (binding == nullptr) return;
    if (!s->bindings.PushBack(binding)) {
        delete binding;
        return;
    }
    // Registered after the binding is on the list; a failed append leaves the widget without a
    // forwarder.
    widget->SetCallback(kHandlers[handler].id, kForwarders[handler], plugin);
    // Only the first binding posts a job. With three bindings added before it runs, the count goes
    // 1, 2, 3 and one BindJob handles them together.
    if (s->bindings.Count() == 1) JsExecQueue::Post(&s->queue, &BindJob, plugin, nullptr, 0, 1);
}


// Null for a value that is not a widget wrapper. The entry may outlive its widget, so a caller
// still has to ask WidgetOf under the lock.
ResourceEntry* script::EntryOfWrapper(JsValue* value) {
    ScriptWidget* w = WidgetThis(value);
    return w != nullptr ? w->m_entry : nullptr;
}
