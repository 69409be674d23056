// A plug-in over an arbitrary container: constructed from a file, every page opened, every
// animation started on the first widget of the open pages, 60 frames with a fixed pad script,
// then every page closed and the plug-in destroyed.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "framework/ResourceFormat.h"
#include "hux/Page.h"
#include "hux/Plugin.h"
#include "hux/ResourceContainer.h"
#include "hux/Surface.h"
#include "hux/Widget.h"
#include "widget/PhSystem.h"
#include "huxhost/DeviceWindow.h"
#include "huxhost/Ge.h"
#include "huxhost/HostControl.h"
#include "huxhost/InputScript.h"
#include "huxhost/Interrupt.h"
#include "widget/PadInput.h"
#include "FuzzDataRoot.h"

namespace {

// The widget system and the pad, for one input.
struct WidgetSystem {
    WidgetSystem() {
        DeviceWindow::EnsureMapped();
        qorGeEdramSetSize(static_cast<uint32_t>(DeviceWindow::kVramMaxSize));
        qorHuxSetVramRegion(DeviceWindow::kVramBase, qorGeEdramGetSize());
        InterruptService::StartVblankClock(2000.0);
        started = qorHuxPhiInit(0, 0x10000, 0x80000, 50);
        qorHuxPadInit();
    }
    ~WidgetSystem() {
        qorHuxPadTerm();
        qorHuxPhiTerm();
        InterruptService::StopVblankClock();
        InputSource::Reset();
    }
    bool started = false;
};

// Enter, back and the four directions, over and over.
const uint32_t kPad[] = {0, 0x2000, 0, 0x4000, 0x10, 0x40, 0x20, 0x80};

void Frames(int count) {
    for (int i = 0; i < count; ++i) {
        InputScript::Sample sample;
        sample.buttons = kPad[i % 8];
        InputSource::Push(sample, 1);
        InputSource::NextFrame();
        int gate = -1;
        qorHuxGlobalLock.Lock();
        qorHuxPadUpdate(&gate, 1.0f);
        qorHuxPhiUpdate(0, 1, 1.0f);
        qorHuxGlobalLock.Unlock();
        qorHuxPhiPresent(0.0f);
    }
}

template <class F>
void ForEachChild(ResourceEntry* entry, F f) {
    ResourceEntry* child = nullptr;
    for (ResourceEntry::GetFirstChild(entry, &child); child != nullptr;) {
        f(child);
        ResourceEntry* next = nullptr;
        ResourceEntry::GetNextSibling(child, &next);
        child = next;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzDataRoot root;
    WidgetSystem system;
    if (!system.started) return 0;
    {
        std::ofstream out(HostControl::DeviceFolder("flash0:") + "/plugin.rco", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    PluginLoadParam param;
    param.resourcePath.Assign("flash0:/plugin.rco");
    param.flags = PluginLoadParam::kDefaultFlags;
    auto* plugin = new Plugin(nullptr, param);
    ResourceEntry* pages = nullptr;
    ResourceEntry* anims = nullptr;
    if (plugin->m_container != nullptr) {
        ResourceContainer::GetTable(plugin->m_container, rco::kTypePageTable, &pages);
        ResourceContainer::GetTable(plugin->m_container, rco::kTypeAnimTable, &anims);
    }
    PhWidget* first = nullptr;
    ForEachChild(pages, [&](ResourceEntry* page) {
        PageOpen(plugin, page, 1, 0);
        PageActivate(plugin, page);
        PhScene* scene = plugin->GetPageScene(page);
        if (first == nullptr && scene != nullptr && scene->GetChildCount() > 1) first = scene->GetChildAt(1);
    });
    if (first != nullptr) {
        qorHuxGlobalLock.Lock();
        ForEachChild(anims, [&](ResourceEntry* anim) { plugin->StartAnim(first, anim); });
        qorHuxGlobalLock.Unlock();
    }
    Frames(60);
    PageCloseAll(plugin);
    Frames(1);
    delete plugin;
    return 0;
}
