// Pages of a plug-in: entries of its page table turned into widget trees under a scene of their
// own, kept in the framework's draw list in front of the pages of lower draw priority. A page is
// open while its entry holds its scene. Every call takes qorHuxGlobalLock, and every call is
// refused (reported on the debug print) while the plug-in is still being constructed.
#pragma once
#include <cstdint>

#include "hux/Export.h"

class Plugin;
struct ResourceEntry;

// Builds the page's widgets and puts its scene in the draw list. The scene keeps the layer and
// cover bits (a scene is not drawn when its layer bits meet the cover bits of one drawn after
// it). Nothing happens for an open page.
HUX_EXPORT void PageOpen(Plugin* plugin, ResourceEntry* page, uint32_t layerBits, uint32_t coverBits);
HUX_EXPORT void PageOpenByName(Plugin* plugin, const char* name, uint32_t layerBits, uint32_t coverBits);
// Takes the scene out of the draw list and destroys it; nothing for a closed page.
HUX_EXPORT void PageClose(Plugin* plugin, ResourceEntry* page);
HUX_EXPORT void PageCloseByName(Plugin* plugin, const char* name);
// Every page of the plug-in, in table order.
HUX_EXPORT void PageCloseAll(Plugin* plugin);
// Activates the open page's scene and makes it the plug-in's active page.
HUX_EXPORT void PageActivate(Plugin* plugin, ResourceEntry* page);
HUX_EXPORT void PageActivateByName(Plugin* plugin, const char* name);
// Deactivates the scene and its descendants; the active page is cleared when it was this one.
HUX_EXPORT void PageInactivate(Plugin* plugin, ResourceEntry* page);
HUX_EXPORT void PageInactivateByName(Plugin* plugin, const char* name);
