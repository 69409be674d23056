// Plug-ins over arbitrary containers: each input is loaded as a plug-in from a file on demand
// (building every texture and model at load) and as a memory image when the extent its header
// declares fits, its sounds played and stopped, every page opened, every event reference of each
// page and widget fired and every animation started on the first widget for 60 frames of a fixed
// pad script, then unloaded. An input that is a compiled script image is the main script of a
// fixed container whose pages' events name its globals.
//
// An input that starts with "PAGE" describes pages instead of being one: the rest chooses widget
// kinds, the tree they form (with parent links the file may then contradict), animations and
// their actions, and references from any of them to any named entry (widgets, pages, animations,
// actions, a picture) of any reference kind, loops included. It is written through the container
// writer and played like any other container.
#include <unistd.h>

#include <algorithm>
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
#include "huxhost/kernel/HostControl.h"
#include "huxhost/input/InputScript.h"
#include "huxhost/kernel/Interrupt.h"
#include "script/JsImage.h"
#include "support/PngWriter.h"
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

// The bytes of a structured input, read one at a time; 0 once they run out.
class Choices {
public:
    Choices(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint32_t Next(uint32_t below) {
        const uint32_t byte = m_at < m_size ? m_data[m_at++] : 0;
        return below == 0 ? 0 : byte % below;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

constexpr uint8_t kPagesMagic[] = {'P', 'A', 'G', 'E'};
constexpr uint16_t kWidgetTypes[] = {rco::kTypePlane, rco::kTypeButton, rco::kTypeGroup, rco::kTypeSimpleButton,
                                     rco::kTypeTextBox, rco::kTypeList, rco::kTypeMenuList, rco::kTypeScroll,
                                     rco::kTypeProgress, rco::kTypeModelWidget};
constexpr uint16_t kActionTypes[] = {rco::kTypeActionPosition, rco::kTypeActionColour, rco::kTypeActionAlpha,
                                     rco::kTypeActionScale, rco::kTypeActionWait, rco::kTypeActionFire,
                                     rco::kTypeActionLock, rco::kTypeActionUnlock, rco::kTypeActionCrop};
constexpr uint16_t kRefTypes[] = {rco::ref::kWidget, rco::ref::kAnim, rco::ref::kPicture, rco::ref::kEventText,
                                  rco::ref::kText, rco::ref::kModel};
const char* const kEventTexts[] = {"native:/none", "script:/main/f", "script:/x", "other"};

rco::Bytes Picture() {
    PngWriter::Png png;
    png.width = 2;
    png.height = 2;
    png.colourType = 6;
    for (int y = 0; y < 2; ++y) png.rows.push_back(PngWriter::PackRow(8, {0, 128, 255, 255, 255, 128, 0, 255}));
    return PngWriter::Encode(png);
}

// A reference of a chosen kind to a chosen entry in a chosen field of the record.
void ChooseRef(Choices& c, rco::Description& d, rco::RecordWriter& w, const char* field,
               const std::vector<std::string>& names) {
    const uint16_t type = kRefTypes[c.Next(std::size(kRefTypes))];
    if (type == rco::ref::kEventText) {
        w.Ref(field, type, d.AddEventText(kEventTexts[c.Next(std::size(kEventTexts))]));
    } else if (type == rco::ref::kText) {
        w.Ref(field, type, c.Next(4));
    } else {
        w.RefTo(field, type, names[c.Next(static_cast<uint32_t>(names.size()))]);
    }
}

// The reference fields of a record's layout (its head's too).
std::vector<const rco::RecordField*> RefFields(uint16_t type) {
    std::vector<const rco::RecordField*> out;
    const rco::RecordLayout* layout = rco::RecordLayoutOf(type);
    if (layout == nullptr) return out;
    auto take = [&](const rco::RecordField& f) {
        if (f.kind == rco::FieldKind::kEvent || f.kind == rco::FieldKind::kWidget || f.kind == rco::FieldKind::kTexture)
            out.push_back(&f);
    };
    if (layout->head)
        for (const rco::RecordField& f : rco::layouts::kHead) take(f);
    for (uint32_t i = 0; i < layout->fieldCount; ++i) take(layout->fields[i]);
    return out;
}

rco::Bytes DescribedPages(const uint8_t* data, size_t size) {
    Choices c(data, size);
    const uint32_t pageCount = 1 + c.Next(2);
    const uint32_t widgetCount = c.Next(17);
    const uint32_t animCount = c.Next(4);
    struct Widget {
        uint16_t type;
        uint32_t parent;  // below pageCount a page, else widget parent - pageCount
        bool badParent;
    };
    std::vector<Widget> widgets;
    for (uint32_t i = 0; i < widgetCount; ++i) {
        const uint16_t type = kWidgetTypes[c.Next(std::size(kWidgetTypes))];
        const uint32_t parent = c.Next(pageCount + i);
        widgets.push_back({type, parent, c.Next(4) == 0});
    }
    std::vector<uint32_t> actionCounts;
    for (uint32_t j = 0; j < animCount; ++j) actionCounts.push_back(c.Next(5));

    // Every entry a reference may name.
    std::vector<std::string> names{"pic"};
    for (uint32_t i = 0; i < pageCount; ++i) names.push_back("p" + std::to_string(i));
    for (uint32_t i = 0; i < widgetCount; ++i) names.push_back("w" + std::to_string(i));
    for (uint32_t j = 0; j < animCount; ++j) {
        names.push_back("a" + std::to_string(j));
        for (uint32_t k = 0; k < actionCounts[j]; ++k) names.push_back("x" + std::to_string(j) + "_" + std::to_string(k));
    }

    rco::Description d;
    d.pictures.push_back({"pic", 0, Picture(), {}});
    std::vector<rco::RecordWriter> records;
    for (uint32_t i = 0; i < widgetCount; ++i) {
        records.emplace_back(widgets[i].type);
        records.back().Numbers("size", std::vector<double>{40, 20, 0});
        const std::vector<const rco::RecordField*> fields = RefFields(widgets[i].type);
        for (uint32_t r = c.Next(4); r > 0 && !fields.empty(); --r)
            ChooseRef(c, d, records.back(), fields[c.Next(static_cast<uint32_t>(fields.size()))]->name, names);
    }
    // The tree, children in index order under their chosen parents.
    std::vector<std::vector<rco::Entry>> children(pageCount + widgetCount);
    for (uint32_t i = widgetCount; i-- > 0;) {
        rco::Entry e = records[i].Take("w" + std::to_string(i), std::move(children[pageCount + i]));
        std::reverse(e.children.begin(), e.children.end());
        children[widgets[i].parent].push_back(std::move(e));
    }
    for (uint32_t i = 0; i < pageCount; ++i) {
        rco::RecordWriter page(rco::kTypePage);
        const std::vector<const rco::RecordField*> fields = RefFields(rco::kTypePage);
        for (uint32_t r = c.Next(3); r > 0 && !fields.empty(); --r)
            ChooseRef(c, d, page, fields[c.Next(static_cast<uint32_t>(fields.size()))]->name, names);
        std::reverse(children[i].begin(), children[i].end());
        d.pages.push_back(page.Take("p" + std::to_string(i), std::move(children[i])));
    }
    for (uint32_t j = 0; j < animCount; ++j) {
        std::vector<rco::Entry> actions;
        for (uint32_t k = 0; k < actionCounts[j]; ++k) {
            const uint16_t type = kActionTypes[c.Next(std::size(kActionTypes))];
            rco::RecordWriter action(type);
            if (type == rco::kTypeActionWait) {
                action.Number("time", c.Next(8) * 20.0);
            } else if (type == rco::kTypeActionFire) {
                ChooseRef(c, d, action, "event", names);
            } else if (type != rco::kTypeActionLock && type != rco::kTypeActionUnlock) {
                action.Numbers("vector", std::vector<double>{double(c.Next(64)), 1, 0, 1});
                action.Number("duration", c.Next(4) * 50.0);
                action.Number("curve", c.Next(6));
                if (c.Next(2) != 0) ChooseRef(c, d, action, "target", names);
            }
            actions.push_back(action.Take("x" + std::to_string(j) + "_" + std::to_string(k)));
        }
        d.anims.push_back(rco::RecordWriter(rco::kTypeAnim).Take("a" + std::to_string(j), std::move(actions)));
    }
    rco::Written written;
    std::string error;
    if (!rco::Write(d, &written, &error)) return {};
    // Parent links the tree contradicts.
    for (uint32_t i = 0; i < widgetCount; ++i) {
        if (!widgets[i].badParent) continue;
        const uint32_t at = written.layout.entries.at("w" + std::to_string(i)) + rco::entry::kParent;
        for (int b = 0; b < 4; ++b) written.file[at + b] = 0;
    }
    return written.file;
}

}  // namespace

// HUX_FUZZ_PAGES=1 reads every input as a page description, so that a run mutates only those;
// its finds are kept as seeds with the "PAGE" prefix.
const bool s_pagesOnly = [] {
    const char* mode = std::getenv("HUX_FUZZ_PAGES");
    return mode != nullptr && std::strcmp(mode, "1") == 0;
}();

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Root root;
    rco::Bytes wrapped;
    if (size >= sizeof kJsImageMagic && std::memcmp(data, kJsImageMagic, sizeof kJsImageMagic) == 0) {
        wrapped = AroundScript(data, size);
        data = wrapped.data();
        size = wrapped.size();
    } else if (s_pagesOnly || (size >= sizeof kPagesMagic && std::memcmp(data, kPagesMagic, sizeof kPagesMagic) == 0)) {
        const size_t skip = size >= sizeof kPagesMagic && std::memcmp(data, kPagesMagic, sizeof kPagesMagic) == 0
                                ? sizeof kPagesMagic
                                : 0;
        wrapped = DescribedPages(data + skip, size - skip);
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
