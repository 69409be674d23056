// The character-set tables the framework's encodings read, built from iconv at start and kept
// for the run: Shift_JIS (also the input method's), the three double-byte sets and two
// single-byte sets.
#pragma once

namespace CharsetSetup {
// False when a table cannot be built.
bool Install();
}  // namespace CharsetSetup
