// What the plug-in manager asks of a plug-in's pages: open (and activate) the first page at
// start, close every page when the plug-in is detached or destroyed.
#pragma once

class Plugin;
struct ResourceEntry;

void PluginOpenFirstPage(Plugin* plugin, ResourceEntry* page, bool activate);
void PluginCloseAllPages(Plugin* plugin);
