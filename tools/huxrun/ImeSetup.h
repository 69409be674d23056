// Set-up the input method needs: the learning-data folder and the Shift_JIS tables.
#pragma once

namespace ImeSetup {
// Creates flash1:/dic and installs Shift_JIS tables built from iconv for the whole run; false
// when either fails.
bool Prepare();
}  // namespace ImeSetup
