// Plug-ins over arbitrary containers: each input is loaded as a plug-in from a file on demand
// (building every texture and model at load) and as a memory image when the extent its header
// declares fits, its sounds played and stopped, every page opened, every event reference of each
// page and widget fired and every animation started on the first widget for 60 frames of a fixed
// pad script, then unloaded. An input that is a compiled script image is the main script of a
// fixed container whose pages' events name its globals.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "FuzzDataRoot.h"
#include "framework/ResourceFormat.h"
#include "framework/PageBuild.h"
#include "framework/ResourceIndex.h"
#include "hux/Framework.h"
#include "hux/Job.h"
#include "hux/Page.h"
#include "hux/Plugin.h"
#include "hux/ResourceContainer.h"
#include "hux/Widget.h"
#include "huxhost/HostControl.h"
#include "huxhost/InputScript.h"
#include "huxhost/Interrupt.h"
#include "script/JsImage.h"
#include "tools/rcowriter/RcoWriter.h"

namespace {

struct Root : FuzzDataRoot {
    Root() { InterruptService::StartVblankClock(2000.0); }
};

// Enter, back and the four directions, over and over.
const uint32_t kPad[] = {0, 0x2000, 0, 0x4000, 0x10, 0x40, 0x20, 0x80};

template <class F>
void ForEachChild(ResourceEntry* entry, F f) {
    for (ResourceEntry* child = FirstChild(entry); child != nullptr; child = NextSibling(child)) f(child);
}

// Fires every event reference of an entry's record on what was built from it.
void FireRecord(Plugin* plugin, PhWidget* widget, const ResourceEntry* entry) {
    const ByteReader record = ResourceRecord(entry);
    const rco::RecordLayout* layout = rco::RecordLayoutOf(ResourceEntry::GetType(entry));
    auto fire = [&](const rco::RecordField& f) {
        if (f.kind == rco::FieldKind::kEvent && record.Contains(f.offset, 8))
            plugin->FireEventRef(widget, record.Data() + f.offset);
    };
    if (layout != nullptr && layout->head)
        for (const rco::RecordField& f : rco::layouts::kHead) fire(f);
    for (uint32_t i = 0; layout != nullptr && i < layout->fieldCount; ++i) fire(layout->fields[i]);
}

void CollectEntries(PhWidget* widget, std::vector<ResourceEntry*>& out) {
    for (int32_t i = 0; i < widget->GetChildCount(); ++i) {
        PhWidget* child = widget->GetChildAt(i);
        if (child->m_userWord != nullptr) out.push_back(static_cast<ResourceEntry*>(child->m_userWord));
        CollectEntries(child, out);
    }
}

// The events of a page and of every widget built for it. A reference may close the page: each
// widget is looked up again through its entry before its turn.
void FireEvents(Plugin* plugin, ResourceEntry* page) {
    qorHuxGlobalLock.Lock();
    if (PhScene* scene = plugin->GetPageScene(page)) {
        std::vector<ResourceEntry*> entries;
        CollectEntries(scene, entries);
        FireRecord(plugin, scene, page);
        for (ResourceEntry* entry : entries) {
            uint32_t node;
            if (ResourceFind(entry, &node) == nullptr) continue;
            const rco::RecordLayout* layout = rco::RecordLayoutOf(ResourceEntry::GetType(entry));
            if (layout == nullptr || !layout->head) continue;  // not a widget's entry
            if (auto* widget = static_cast<PhWidget*>(AttachedObject(entry))) FireRecord(plugin, widget, entry);
        }
    }
    qorHuxGlobalLock.Unlock();
}

// Every page opened and activated, its events fired, every animation on the first widget of the
// pages, 60 frames.
void PlayPages(Framework* framework, Plugin* plugin) {
    ResourceEntry* pages = nullptr;
    ResourceEntry* anims = nullptr;
    if (plugin->m_container == nullptr) return;
    ResourceContainer::GetTable(plugin->m_container, rco::kTypePageTable, &pages);
    ResourceContainer::GetTable(plugin->m_container, rco::kTypeAnimTable, &anims);
    PhWidget* first = nullptr;
    ForEachChild(pages, [&](ResourceEntry* page) {
        PageOpen(plugin, page, 1, 0);
        PageActivate(plugin, page);
        PhScene* scene = plugin->GetPageScene(page);
        if (first == nullptr && scene != nullptr && scene->GetChildCount() > 1) first = scene->GetChildAt(1);
        FireEvents(plugin, page);
    });
    qorHuxGlobalLock.Lock();
    if (first != nullptr) ForEachChild(anims, [&](ResourceEntry* anim) { plugin->StartAnim(first, anim); });
    qorHuxGlobalLock.Unlock();
    for (int frame = 0; frame < 60; ++frame) {
        InputScript::Sample sample;
        sample.buttons = kPad[frame % 8];
        InputSource::Push(sample, 1);
        InputSource::NextFrame();
        framework->Update(1, 1);
        framework->Draw(0);
    }
    InputSource::Reset();
}

Plugin* s_loaded;
bool s_gone;

// Frames until done answers true, for at most about ten seconds. The job thread that loads
// gets the processor between frames without a sleep's millisecond.
template <class Done>
void Pump(Framework* framework, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end) {
        framework->Update(1, 1);
        if (!done()) std::this_thread::yield();
    }
}

// One framework for the whole run: making one costs far more than an input. Every input leaves
// it as it found it (its plug-in unloaded, the pad script reset). It is deleted at exit before
// the host services it uses (their teardown was registered before), on a thread of its own: the
// main thread's own records are gone by the time exit handlers run.
Framework* TheFramework() {
    static Framework* framework = new Framework(FrameworkInitParam());
    return framework;
}

void DeleteFramework() {
    std::thread([] { delete TheFramework(); }).join();
}

void LoadAndUnload(Framework* framework, const PluginLoadParam& param) {
    s_loaded = nullptr;
    qorHuxLoadPlugin(&param, [](Plugin* plugin) { s_loaded = plugin; });
    Pump(framework, [] { return s_loaded != nullptr; });
    if (s_loaded == nullptr) std::abort();  // a load that never completes
    Plugin* plugin = s_loaded;
    ResourceEntry* table;
    if (plugin->m_container != nullptr && ResourceContainer::GetTable(plugin->m_container, 0x600, &table) == 0) {
        ResourceEntry* entry;
        for (int r = ResourceEntry::GetFirstChild(table, &entry); r == 0; r = ResourceEntry::GetNextSibling(entry, &entry))
            plugin->PlaySound(entry);
        plugin->StopAllSounds();
    }
    PlayPages(framework, plugin);
    s_gone = false;
    qorHuxUnloadPlugin(plugin, [](const char*) { s_gone = true; });
    Pump(framework, [] { return s_gone; });
    if (!s_gone) std::abort();
}

// The container around a script input: a page whose scene and button name script globals for
// their events, a plane, and a second page the script can open and close.
rco::Bytes AroundScript(const uint8_t* data, size_t size) {
    rco::Description d;
    d.script = rco::Bytes(data, data + size);
    rco::RecordWriter main(rco::kTypePage);
    main.Ref("onInit", rco::ref::kEventText, d.AddEventText("script:/main/onInit"));
    main.Ref("onCancel", rco::ref::kEventText, d.AddEventText("script:/main/onCancel"));
    rco::RecordWriter button(rco::kTypeButton);
    button.Numbers("size", std::vector<double>{40, 20, 0});
    for (const char* event : {"onPush", "onFocusIn", "onFocusOut", "onFocusLeft", "onFocusRight"})
        button.Ref(event, rco::ref::kEventText, d.AddEventText(std::string("script:/main/") + event));
    rco::RecordWriter plane(rco::kTypePlane);
    plane.Numbers("size", std::vector<double>{40, 20, 0});
    plane.Ref("onInit", rco::ref::kEventText, d.AddEventText("script:/main/onPlane"));
    d.pages.push_back(main.Take("main", {button.Take("ok"), plane.Take("box")}));
    rco::RecordWriter other(rco::kTypePage);
    other.Ref("onInit", rco::ref::kEventText, d.AddEventText("script:/other/onOther"));
    d.pages.push_back(other.Take("other", {rco::RecordWriter(rco::kTypePlane).Take("back")}));
    rco::Written written;
    std::string error;
    return rco::Write(d, &written, &error) ? written.file : rco::Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Root root;
    rco::Bytes wrapped;
    if (size >= sizeof kJsImageMagic && std::memcmp(data, kJsImageMagic, sizeof kJsImageMagic) == 0) {
        wrapped = AroundScript(data, size);
        data = wrapped.data();
        size = wrapped.size();
    }
    {
        std::ofstream out(HostControl::DeviceFolder("flash0:") + "/fuzz.rco", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Framework* framework = TheFramework();
    PluginLoadParam param;
    param.name.Assign("fuzz");
    param.flags = 15;
    param.resourcePath.Assign("flash0:fuzz.rco");
    LoadAndUnload(framework, param);
    // A copy of exactly the input's size, so any read past it is caught.
    if (size >= rco::header::kSize && ResourceImageExtent(data) <= size) {
        std::vector<uint8_t> image(data, data + size);
        param.resourcePath.Assign("");
        param.resourceImage = image.data();
        LoadAndUnload(framework, param);
    }
    // Registered after a whole input has run, so that every service it reached is torn down after it.
    static const bool deletedAtExit = std::atexit(DeleteFramework) == 0;
    (void)deletedAtExit;
    return 0;
}
