// The page script of a plug-in. There is no script host yet: no plug-in gets a context, so there
// is no main code to run and no execution queue to stop.
#include "hux/Plugin.h"

int Plugin::SetupScript(const void*, uint32_t) { return 0; }

int Plugin::StartScript() { return 0; }

void Plugin::StopScriptQueue() {}

void Plugin::ReleaseScript() {}
