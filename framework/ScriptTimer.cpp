// The script timer: intervals counted in frames, advanced by the frame update and called as
// jobs of the plug-in's execution queue.
#include "framework/PageBuild.h"
#include "framework/ScriptHost.h"
#include "hux/Plugin.h"
#include "script/JsContextState.h"

namespace {

// Lets script call a function periodically. SetInterval stores the function, its this value and
// extra arguments in an IntervalObject and puts it on the timer's list. TickTimer adds elapsed
// frames to each active interval and posts RunInterval when a period is full. Clearing goes in
// steps: ClearInterval marks the interval, a later tick posts RemoveInterval, and that job takes
// it off the list. The list and the interval states are shared between the tick and the script
// thread under qorHuxGlobalLock, and the queue's order keeps removal behind calls already posted.
const char16_t kTimerClass[] = u"Timer";
const char16_t kIntervalClass[] = u"IntervalID";
constexpr float kFrameMs = 16.666668f;

class IntervalObject : public JsObject {
public:
    explicit IntervalObject(JsContextRef* cx) : JsObject(cx) {}
    ~IntervalObject() override { FreeArguments(); }
    int IsClass(const char16_t* name) override { return name == kIntervalClass ? 1 : 0; }
    int IsInstanceOf(const char16_t* name) override { return name == kIntervalClass ? 1 : JsObject::IsInstanceOf(name); }
    const char16_t* GetClassName() override { return kIntervalClass; }
    void ClearForTeardown() override {
        m_function.Clear();
        m_self.Clear();
        FreeArguments();
        JsObject::ClearForTeardown();
    }
    // The elements were built with placement new in a raw block, so each is destroyed by hand
    // before the block is freed. The reset to null and 0 makes a second call do nothing, which is
    // needed because teardown and the destructor both come here.
    void FreeArguments() {
        for (int32_t i = 0; i < m_argumentCount; ++i) m_arguments[i].~JsValueRef();
        if (m_arguments != nullptr) JsFreeArray(m_arguments);
        m_arguments = nullptr;
        m_argumentCount = 0;
    }

    float m_period = 0.0f;
    float m_accumulated = 0.0f;
    JsValueRef m_function;
    JsValueRef m_self;
    int32_t m_argumentCount = 0;
    JsValueRef* m_arguments = nullptr;
    int32_t m_state = 0;  // 0 active, 1 clear requested, 2 cleared; under qorHuxGlobalLock
};

class TimerObject : public JsObject {
public:
    TimerObject(JsContextRef* cx, Plugin* plugin) : JsObject(cx), m_plugin(plugin) {}
    ~TimerObject() override { Clear(); }
    int IsClass(const char16_t* name) override { return name == kTimerClass ? 1 : 0; }
    int IsInstanceOf(const char16_t* name) override { return name == kTimerClass ? 1 : JsObject::IsInstanceOf(name); }
    const char16_t* GetClassName() override { return kTimerClass; }
    void ClearForTeardown() override {
        Clear();
        JsObject::ClearForTeardown();
    }
    // On the script thread; the list is read by the tick under the lock.
    void Clear() {
        Vector<JsValue*> doomed;
        qorHuxGlobalLock.Lock();
        for (JsValue* value : m_intervals) doomed.PushBack(value);
        m_intervals.Clear();
        qorHuxGlobalLock.Unlock();
        // A release can run an interval's destructor, so the counts are dropped only after the
        // list is empty and unlocked.
        for (JsValue* value : doomed) JsValue::Release(value);
    }

    Plugin* m_plugin;
    Vector<JsValue*> m_intervals;  // one count each; changed under qorHuxGlobalLock
    uint8_t m_enabled = 1;
};


// Accepts (function, ms, args...) or (object, function, ms, args...), and first is the index of
// ms. For (f, 50, a, b) first is 1, extra is 4 - 1 - 1 = 2, and the arguments start at argv[2]. A
// function in first place is taken as the callback even if another function follows.
int SetInterval(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    if (!JsValue::IsClass(self, kTimerClass)) return script::TypeError(cx, result, "Timer.setInterval()");
    auto* timer = static_cast<TimerObject*>(self->m_object);
    int first = -1;
    JsValue* function = nullptr;
    JsValue* thisValue = nullptr;
    if (argc >= 2 && JsValue::IsObject(argv[0])) {
        if (script::IsFunction(argv[0])) {
            function = argv[0];
            first = 1;
        } else if (argc >= 3 && script::IsFunction(argv[1])) {
            thisValue = argv[0];
            function = argv[1];
            first = 2;
        }
    }
    if (function == nullptr) return script::TypeError(cx, result, "Timer.setInterval()");
    const int32_t ms = JsValue::ToInt32(argv[first]);
    auto* interval = new IntervalObject(cx);
    if (interval == nullptr) return script::TypeError(cx, result, "Timer.setInterval()");
    PluginScript* s = script::Of(timer->m_plugin);
    interval->m_prototype.Set(s->prototypes[script::kProtoIntervalId].Get());
    // Turns milliseconds into frames: 1000 ms becomes about 60. 0 ms gives a period of 0, which is
    // due on every counted tick.
    interval->m_period = static_cast<float>(ms) / kFrameMs;
    interval->m_function.Set(JsContext::CopyValue(cx, function));
    interval->m_self.Set(thisValue != nullptr ? JsContext::CopyValue(cx, thisValue) : JsContext::NewUndefined(cx));
    const int32_t extra = argc - first - 1;
    if (extra > 0) {
        interval->m_arguments = static_cast<JsValueRef*>(JsMallocArray(static_cast<size_t>(extra), sizeof(JsValueRef)));
        if (interval->m_arguments != nullptr) {
            for (int32_t i = 0; i < extra; ++i) {
                new (&interval->m_arguments[i]) JsValueRef();
                JsValue::AssignInto(&interval->m_arguments[i], cx, argv[first + 1 + i]);
            }
            // Set only after the elements are built, since FreeArguments destroys this many. If
            // the block could not be allocated the count stays 0 and the function is called
            // without extra arguments.
            interval->m_argumentCount = extra;
        }
    }
    JsValueRef value(JsContext::NewObjectValue(cx, interval));
    if (!value.IsObject()) return script::TypeError(cx, result, "Timer.setInterval()");
    {
        CriticalScope hold(qorHuxGlobalLock);
        // The list owns a count of its own, added only if the append worked; the local value gives
        // up its count when it goes out of scope.
        if (timer->m_intervals.PushBack(value.Get())) ++value->m_refCount;
    }
    result->Assign(&value);
    return 1;
}

// Only marks the interval. A call already queued sees the state and does not run the function, and
// the object stays on the list until a tick posts its removal. An interval that is not on this
// timer's list is ignored without an error.
int ClearInterval(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    if (!JsValue::IsClass(self, kTimerClass) || argc < 1 || !JsValue::IsClass(argv[0], kIntervalClass))
        return script::TypeError(cx, result, "Timer.clearInterval()");
    auto* timer = static_cast<TimerObject*>(self->m_object);
    CriticalScope hold(qorHuxGlobalLock);
    for (JsValue* value : timer->m_intervals) {
        // Compares objects, since two values can refer to the same interval.
        if (value->m_object != argv[0]->m_object) continue;
        auto* interval = static_cast<IntervalObject*>(value->m_object);
        if (interval->m_state == 0) interval->m_state = 1;
        break;
    }
    return 1;
}

// (interval, -, -, run): the interval is kept alive by the timer's list until RemoveInterval,
// which runs after this in the queue's order.
void RunInterval(void* intervalWord, void* pluginWord, uint32_t, uint8_t run) {
    if (run == 0) return;
    auto* plugin = static_cast<Plugin*>(pluginWord);
    PluginScript* s = script::Of(plugin);
    if (s == nullptr) return;
    auto* interval = static_cast<IntervalObject*>(intervalWord);
    Vector<JsValue*> doomed;
    qorHuxGlobalLock.Lock();
    script::TakeReleases(s, doomed);
    const int32_t state = interval->m_state;
    qorHuxGlobalLock.Unlock();
    script::DropReleases(doomed);
    if (state != 0) return;
    // The call may clear this interval; what it needs is held here.
    JsValueRef function(interval->m_function.Get());
    JsValueRef self(interval->m_self.Get());
    // Holds the references for the length of the call, while argv is the plain pointer array that
    // CallFunction takes.
    Vector<JsValueRef> arguments;
    for (int32_t i = 0; i < interval->m_argumentCount; ++i) arguments.PushBack(interval->m_arguments[i]);
    Vector<JsValue*> argv;
    for (JsValueRef& a : arguments) argv.PushBack(a.Get());
    JsValueRef result;
    JsContext::CallFunction(&s->context, function.Get(), self.Get(), argv.Count(), argv.Data(), &result);
}

// Finds the interval by object address and gives up the list's count only after unlocking, as that
// release may destroy the object.
void RemoveInterval(void* intervalWord, void* pluginWord, uint32_t, uint8_t run) {
    if (run == 0) return;
    auto* plugin = static_cast<Plugin*>(pluginWord);
    PluginScript* s = script::Of(plugin);
    if (s == nullptr || !s->timer.IsObject()) return;
    auto* timer = static_cast<TimerObject*>(s->timer.Object());
    JsValue* removed = nullptr;
    qorHuxGlobalLock.Lock();
    for (int32_t i = 0; i < timer->m_intervals.Count(); ++i) {
        if (timer->m_intervals[i]->m_object != intervalWord) continue;
        removed = timer->m_intervals[i];
        timer->m_intervals.Erase(i, i + 1);
        break;
    }
    qorHuxGlobalLock.Unlock();
    JsValue::Release(removed);
}

const JsMethodEntry kTimerMethods[] = {
    {u"setInterval", 11, SetInterval, 2}, {u"clearInterval", 13, ClearInterval, 1}, {nullptr, 0, nullptr, 0}};

}  // namespace

namespace script {

void InstallTimerMethods(Plugin* plugin) {
    PluginScript* s = Of(plugin);
    JsContext::DefineMethods(&s->context, s->prototypes[kProtoTimer].Get(), kTimerMethods);
}

JsValue* NewTimer(Plugin* plugin) {
    PluginScript* s = Of(plugin);
    auto* timer = new TimerObject(&s->context, plugin);
    if (timer == nullptr) return nullptr;
    timer->m_prototype.Set(s->prototypes[kProtoTimer].Get());
    return JsContext::NewObjectValue(&s->context, timer);
}

// On the main thread with the framework lock held.
void TickTimer(Plugin* plugin, JsValue* value, float elapsed) {
    if (!JsValue::IsClass(value, kTimerClass)) return;
    auto* timer = static_cast<TimerObject*>(value->m_object);
    // A disabled timer gains no time and posts no removals, so intervals cleared meanwhile stay
    // listed until it is enabled again.
    if (timer->m_enabled == 0) return;
    PluginScript* s = Of(plugin);
    CriticalScope hold(qorHuxGlobalLock);
    for (JsValue* cell : timer->m_intervals) {
        auto* interval = static_cast<IntervalObject*>(cell->m_object);
        if (interval->m_state == 0) {
            interval->m_accumulated += elapsed;
            if (interval->m_period <= interval->m_accumulated) {
                // Subtracting keeps the remainder, so the average rate holds. At one frame per
                // tick, 25 ms is about 1.5 frames: the call comes at tick 2 with 0.5 left over,
                // then at tick 3. One tick posts at most one call per interval.
                interval->m_accumulated -= interval->m_period;
                JsExecQueue::Post(&s->queue, &RunInterval, interval, plugin, 0, 0);
            }
        } else if (interval->m_state == 1) {
            // State 2 makes sure that the removal is posted once, however many ticks pass before
            // it runs.
            interval->m_state = 2;
            JsExecQueue::Post(&s->queue, &RemoveInterval, interval, plugin, 0, 0);
        }
    }
}

void EnableTimer(JsValue* value, bool enabled) {
    if (JsValue::IsClass(value, kTimerClass)) static_cast<TimerObject*>(value->m_object)->m_enabled = enabled ? 1 : 0;
}

}  // namespace script
