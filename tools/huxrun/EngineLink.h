// The browser engine stand-in as the runner reaches it: its module is opened at run time, on a
// thread of its own from early in the start, and prepared there (its font configuration read),
// so that loading its libraries (the HTML renderer, the text shaping stack) and what its first
// page would wait for overlap the framework's start instead of delaying every start (and --help)
// before main. The viewer opens the same module later; the runner's handle keeps it
// loaded for the run, as linking it did.
#pragma once

#include "EngineControl.h"

namespace EngineLink {

// Starts opening the module; later calls do nothing.
void Open();
// The module's runner table, waiting for the opening (done here if Open was not called); null
// after saying on stderr why the module did not open.
const QuillViewEngineControl::RunnerTable* Table();

}  // namespace EngineLink
