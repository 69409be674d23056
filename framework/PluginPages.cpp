// The plug-in manager's page steps, through the page calls.
#include "framework/PluginPages.h"

#include "hux/Page.h"

void PluginOpenFirstPage(Plugin* plugin, ResourceEntry* page, bool activate) {
    PageOpen(plugin, page, 0, 0);
    if (activate) PageActivate(plugin, page);
}

void PluginCloseAllPages(Plugin* plugin) { PageCloseAll(plugin); }
