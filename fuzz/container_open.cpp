// Resource containers over arbitrary bytes: opened from a file whole and on demand, through
// "cph:" on demand, and as a memory image of the input's size, then every
// answer walked (navigation, lookups, texts, references, blocks, on-demand reads).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "framework/ResourceIndex.h"
#include "hux/ResourceContainer.h"
#include "huxhost/kernel/HostControl.h"
#include "support/RcoWalk.h"
#include "FuzzDataRoot.h"

namespace {

void Save(const std::string& device, const uint8_t* data, size_t size) {
    static FuzzDataRoot root;
    std::ofstream out(HostControl::DeviceFolder(device) + "/fuzz.rco", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void OpenAndWalk(const char* path, int mode, int prefixed) {
    ResourceContainer* c;
    uint32_t loaded;
    if (ResourceContainer::Open(path, mode, prefixed, 0, &c, &loaded) == 0) {
        rcowalk::Walk(c);
        ResourceContainer::Close(c);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Save("flash0:", data, size);
    Save("cph:", data, size);
    OpenAndWalk("flash0:fuzz.rco", kResourceWholeFile, 0);
    OpenAndWalk("flash0:fuzz.rco", kResourceOnDemand, 0);
    OpenAndWalk("fuzz.rco", kResourceOnDemand, 1);
    // A copy of exactly the input's size, so any read past it is caught.
    std::vector<uint8_t> image(data, data + size);
    ResourceContainer* c;
    if (ResourceOpenImage(image.data(), size, 0, &c) == 0) {
        rcowalk::Walk(c);
        ResourceContainer::CloseImage(c);
    }
    return 0;
}
