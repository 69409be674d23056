// Pages are not built yet: a plug-in starts and goes without opening or closing any.
#include "framework/PluginPages.h"

void PluginOpenFirstPage(Plugin*, ResourceEntry*, bool) {}

void PluginCloseAllPages(Plugin*) {}
