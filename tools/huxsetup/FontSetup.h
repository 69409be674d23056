// Font set-up: converts the fonts the data folder lacks into flash0:/font and lists them in the
// registry.
#pragma once
#include <string>

namespace FontSetup {

// False with a message when a font cannot be made; the others are made all the same. The font
// of the system language `language` is made too, when it has one (those made before are kept).
bool InstallFonts(std::string* message, int language = -1);

}  // namespace FontSetup
