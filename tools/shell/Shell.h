// What the system shell does with the framework, shared by the runner and the tests' shell
// driver: the start-up parameters, the screen, installing and loading plug-ins, and the frame.
// Uses the exported interface and the host alone.
#pragma once
#include <cstdint>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "hux/Framework.h"
#include "tools/huxsetup/DataFolder.h"

class Plugin;
struct MessageBoxLabel;
struct PluginLoadParam;

namespace Shell {

// Vertical blanks one frame may stand for.
constexpr int kMinFrameVblanks = 1;
constexpr int kMaxFrameVblanks = 4;
// How plug-ins are loaded: their module's interface of version 1, the module started with its
// handle, the first page opened and activated, every texture built at load.
constexpr int32_t kPluginInterfaceVersion = 1;
constexpr uint32_t kPluginModuleOption = 1;
constexpr uint32_t kPluginFlags = 15;

// Where an installed plug-in lives: flash0:/tzo/module/NAME.zmo and flash0:/tzo/resource/NAME.rco.
std::string ModulePath(const std::string& name);
std::string ResourcePath(const std::string& name);
// The folders and files installed plug-ins keep in the data folder (flash0:/tzo, its module and
// resource folders, each NAME's module and container), parents first, as
// DataFolder::SetAsideInWay takes them.
std::vector<DataFolder::Owned> OwnedNames(const std::vector<std::string>& plugins);
// Copies NAME.zmo and NAME.rco from a build folder into the data folder's flash0.
bool InstallPlugin(const std::string& folder, const std::string& name, std::string* error);
// Installs a host file at a device path as a new file renamed into place (a copy already holding
// its bytes is kept): what a module was loaded from stays as it was, and nothing is written
// through a link at the name. False with why.
bool InstallFile(const std::string& from, const std::string& to, std::string* error);
// Empty, or why no module can be loaded from the data folder's module folder: its disk is mounted
// noexec, said with the folder and what to do.
std::string NoExecProblem();
// Why a module did not load, for a message: "; " and the system's words, then NoExecProblem's;
// empty when nothing is known.
std::string ModuleLoadProblem();

// The framework's defaults as the shell leaves them. For a system language whose characters the
// installed fonts leave to the fallback bitmap font (traditional and simplified Chinese), slot 2
// gets that language's own font instead (flash0:/font/zht0.fnt, zhs0.fnt, read once and kept
// for the process), so that its text draws at the size the other languages' does.
FrameworkInitParam InitParam(int language = -1);
// Shows the widget system's screen; false without VRAM for its buffers.
bool ShowScreen();

// The system language: the framework's, and the message boxes' yes, no and OK in it.
void SetLanguage(Framework* framework, int language);
// The message boxes' labels in a system language (Japanese under 0, English for a number the
// shell has no labels for) with the shell's focus highlight, drawn on the first call.
void SetMessageLanguage(int language);
// The label provider this sets: yes, no and OK in the language, with the highlight.
int MessageLabel(int32_t labelId, MessageBoxLabel* out);
// Gives the highlight back; before the framework goes. Later boxes get labels without it.
void EndMessageLabels();

// The frame: Update with one frame per sub-frame and the vertical blanks since the last frame
// (clamped to 1-4) as the sub-frame count, the busy mark when it is wanted, then the frame-begin
// hook and the present.
void Frame(Framework* framework, uint64_t vblanks);

// The busy mark: drawn over the frame, in its top right corner, while the common GUI's busy
// screen is asked for or a plug-in's busy count (its busy callback's) is above 0, except over a
// message dialog the shell shows. A dark box with a light edge holding three dots, the lit one
// moving on every kBusyDotFrames frames.
struct BusyMarkPlace {
    int x, y, width, height;
};
constexpr BusyMarkPlace kBusyMark = {432, 8, 40, 16};
constexpr uint32_t kBusyMarkEdge = 0xD8D8D8;  // 0xRRGGBB
constexpr uint32_t kBusyMarkFill = 0x303840;
constexpr uint32_t kBusyDotLit = 0xFFFFFF;
constexpr uint32_t kBusyDotDim = 0x68707C;
constexpr int kBusyDots = 3;
constexpr int kBusyDotSize = 6;
constexpr int kBusyDotFrames = 10;
constexpr int BusyDotX(int dot) { return kBusyMark.x + 5 + dot * 11; }
constexpr int BusyDotY() { return kBusyMark.y + 5; }
// What a plug-in's busy callback reports: its busy count.
void SetBusyCount(int count);
bool BusyMarkWanted();
// The dot lit on the nth frame of the mark.
int BusyDotLit(uint64_t frames);
// Draws the mark into this frame when it is wanted (Frame calls it).
void FrameBusyMark();
// Frees the mark's list and forgets the count; before the framework goes.
void EndBusyMark();

// The plug-ins this shell asked for, by name.
class Plugins {
public:
    // Queues the load of an installed plug-in; `adjust` may change the parameters first
    // (caller name, flags, load parameters).
    static void Load(const std::string& name, const std::function<void(PluginLoadParam&)>& adjust = nullptr);
    // The loaded plug-in once its load finished, else null.
    static Plugin* Loaded(const std::string& name);
    // True while a load asked for has not finished.
    static bool Pending();
    // Whether the plug-in came up whole: its container opened and its module gave its interface.
    static bool Complete(Plugin* plugin);
    // Queues the unload of every loaded plug-in; the count queued.
    static int UnloadAll();
    static int UnloadsPending();
    // Forgets every name (the framework is gone).
    static void Reset();
};

}  // namespace Shell
