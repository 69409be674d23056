// huxrun plays the console's system shell: it sets up the host (device folders, registry,
// device window), then runs what the framework offers.
#include <cstdio>
#include <cstring>
#include <string>

#include "huxhost/DeviceWindow.h"
#include "huxhost/HostControl.h"

namespace {

void PrintHelp() {
    std::puts(
        "usage: huxrun [--data DIR] [--help]\n"
        "\n"
        "Starts the framework headless the way the system shell would.\n"
        "  --data DIR   data folder holding the device folders (flash0, flash1, rk0, ...)\n"
        "               and the registry file; default ./huxdata\n"
        "  --help       this text");
}

}  // namespace

int main(int argc, char** argv) {
    std::string data = "huxdata";
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            PrintHelp();
            return 0;
        } else if (!std::strcmp(argv[i], "--data") && i + 1 < argc) {
            data = argv[++i];
        } else {
            std::fprintf(stderr, "huxrun: unknown argument %s (see --help)\n", argv[i]);
            return 2;
        }
    }
    if (!HostControl::SetDataRoot(data)) {
        std::fprintf(stderr, "huxrun: cannot create the data folder %s\n", data.c_str());
        return 1;
    }
    DeviceWindow::EnsureMapped();
    void* base = nullptr;
    uint32_t size = 0;
    DeviceWindow::GetMainArea(&base, &size);
    std::printf("data folder: %s\n", data.c_str());
    std::printf("device window: VRAM 0x%08lx, main heap area %p (%u bytes)\n",
                static_cast<unsigned long>(DeviceWindow::kVramBase), base, size);
    return 0;
}
