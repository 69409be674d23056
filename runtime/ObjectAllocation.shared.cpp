// The framework's own new and delete: objects of libhux live on the main heap. The same hidden
// operators as every plug-in module's, so the host process keeps its own allocator.
#include "hux/PluginAllocation.h"
