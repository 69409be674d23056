// Plug-ins over arbitrary containers: each input is loaded as a plug-in from a file on demand
// (building every texture and model at load) and as a memory image when the extent its header
// declares fits, its sounds played and stopped, every page opened and every animation started on
// the first widget for 60 frames of a fixed pad script, then unloaded.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzDataRoot.h"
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

// Every page opened and activated, every animation on the first widget of the pages, 60 frames.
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

// Frames until done answers true, for at most about ten seconds.
template <class Done>
void Pump(Framework* framework, Done done) {
    for (int frame = 0; frame < 10000 && !done(); ++frame) {
        framework->Update(1, 1);
        if (!done()) qorHuxSleep(1);
    }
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Root root;
    {
        std::ofstream out(HostControl::DeviceFolder("flash0:") + "/fuzz.rco", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // A framework per input: one left alive at exit would outlive the host services it uses.
    Framework* framework = new Framework(FrameworkInitParam());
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
    delete framework;
    return 0;
}
