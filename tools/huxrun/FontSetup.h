// Font set-up of the runner: converts the fonts the data folder lacks into flash0:/font and
// lists them in the registry, and installs the character-set tables built from iconv.
#pragma once
#include <string>

namespace FontSetup {

// False with a message when a font cannot be made; the runner goes on without it.
bool InstallFonts(std::string* message);
// Hands the Shift_JIS, double-byte and single-byte tables to the framework (kept for the run).
bool InstallCharsetTables();

}  // namespace FontSetup
