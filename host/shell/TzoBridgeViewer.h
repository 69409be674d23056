// The bridge's calls for the viewer, kept apart from its display side (inside huxhost only).
#pragma once

namespace TzoBridgeViewer {
void Reset();
}
