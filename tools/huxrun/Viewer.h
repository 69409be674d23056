// The runner's default job: the HTML viewer over local start pages it writes itself.
#pragma once
#include <string>
#include <vector>

#include "tools/huxsetup/DataFolder.h"

class Framework;
namespace Frames {
struct ViewerHooks;
}

namespace Viewer {

// The hooks the frame loop runs the viewer by: Start is Load then, while the load runs,
// WriteStartPages (unless a page of the user's own is open).
const Frames::ViewerHooks* Hooks();

// Opens the viewer on a page of the user's own (a path, or a "file:" address) instead of the start
// pages: the file's folder becomes the engine's page folder for the run. False, with why, for
// an address of another kind, a file that cannot be read or one that holds neither HTML nor
// text (PageFile::Check).
bool SetOpen(const std::string& pathOrAddress, std::string* error);

// The folders and files the viewer keeps in the data folder (its plug-in's copy, the cookie-storage
// module, the start pages and picture), parents first, as DataFolder::SetAsideInWay takes them.
std::vector<DataFolder::Owned> OwnedNames();

// Writes the start pages (one per system language), the linked pages 2-4 and a picture under
// the engine's page folder; false after saying why.
bool WriteStartPages();
// Installs the viewer into flash0 and queues the viewer's load as a host would: caller "huxrun",
// flags 12, "initial_url" the start page of the language, "msg_browser_fin" the leave question;
// then, while the load runs, installs the cookie-storage module and sets up the engine (its page
// folder, asking before leaving); the common GUI's message dialogs show as message boxes. False
// after saying why (a load may then be queued: the frame loop lets it finish before unloading).
bool Load(Framework* framework, const std::string& pluginDir);
// Sets the viewer's close callback (the run ends when it is called).
void Loaded();
bool Closed();
// True once the engine shows a page (the first page loaded and drawn to its front buffer).
bool PageShown();
// Writes what the engine's front buffer holds as PNG; false when no page is shown.
bool WriteEngineFrame(const std::string& path, std::string* error);

}  // namespace Viewer
