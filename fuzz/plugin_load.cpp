// Plug-ins over arbitrary containers: each input is loaded as a plug-in from a file on demand
// (building every texture and model at load) and as a memory image when the extent its header
// declares fits, its sounds played and stopped, then unloaded.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "framework/ResourceIndex.h"
#include "hux/Framework.h"
#include "hux/Job.h"
#include "hux/Plugin.h"
#include "hux/ResourceContainer.h"
#include "huxhost/HostControl.h"
#include "huxhost/Interrupt.h"

namespace {

struct Root {
    std::string path;
    Root() {
        char pattern[] = "/tmp/huxfuzz-XXXXXX";
        path = ::mkdtemp(pattern) != nullptr ? pattern : "/tmp/huxfuzz";
        HostControl::SetDataRoot(path);
        InterruptService::StartVblankClock(2000.0);
    }
    ~Root() { std::system(("rm -rf '" + path + "'").c_str()); }
};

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
