// The viewer core as the service files see it in these tests: its state and a record of the
// core operations they called.
#pragma once
#include <string>
#include <vector>

#include "quillview/QuillView.h"

namespace ViewerCoreStub {
// Fresh state (host kind 2, engine state 0, lock state 4) and an empty record.
void Reset();
// "PostRequest(1)", "BusyEnter(4)", "ShowMessage(900)", "OpenConnectDialog(0)", ...
std::vector<std::string> TakeCalls();
// What the dialog openers answer (3 loading by default).
void SetDialogAnswer(int state);
}  // namespace ViewerCoreStub
