// Font set-up: converts the fonts the data folder lacks into flash0:/font and lists them in the
// registry.
#pragma once
#include <string>

namespace FontSetup {

// False with a message when a font the run needs cannot be made; the others are made all the same.
// The font of the system language `language` is made too, when it has one (those made before are
// kept); when a language's own font cannot be made, its language draws from the fallback font, so
// that is said in `languageMessage` and leaves the result true.
bool InstallFonts(std::string* message, int language = -1, std::string* languageMessage = nullptr);

}  // namespace FontSetup
