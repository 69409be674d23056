// Test hook of the run loop.
#pragma once

// With `on`, activations started afterwards run every instruction through the general step,
// without the loop's own handlers and combined pairs; the equivalence test compares both ways.
// Set it only while no script runs.
void JsSetGeneralStepsOnly(bool on);
