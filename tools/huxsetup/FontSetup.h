// Font set-up: converts the fonts the data folder lacks into flash0:/font and lists them in the
// registry.
#pragma once
#include <string>

namespace FontSetup {

// False with a message when a font cannot be made; the others are made all the same.
bool InstallFonts(std::string* message);

}  // namespace FontSetup
