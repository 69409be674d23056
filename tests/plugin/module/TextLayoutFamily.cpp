// The layout thread's priority setter, which does nothing while the text system is not started.
#include "PluginCheck.h"
#include "hux/TextLayout.h"

PLUGIN_FAMILY(TextLayout) {
    qorHuxTextSetWorkerPriority(1, 40);
    qorHuxTextSetWorkerPriority(0, 0);
}
