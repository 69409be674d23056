// The character-set tables the framework's encodings read: Shift_JIS (also the input
// method's), the three double-byte sets and two single-byte sets. Loaded from the table file
// huxsetup writes; built from iconv when that file is missing or does not check.
#pragma once
#include <string>

namespace CharsetSetup {
// False when a table can be neither loaded nor built.
bool Install(const std::string& tableFile);
}  // namespace CharsetSetup
