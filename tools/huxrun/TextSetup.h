// Text set-up of the runner, until the framework's own start-up exists: writes the image-font
// file the built-in table describes and starts the font manager. The widget system starts the
// text system over it, runs its per-frame work and shuts both down.
#pragma once
#include <string>

namespace TextSetup {

// Writes flash0:/font/imagefont.bin when it is missing; false with a message when it cannot.
bool InstallImageFont(std::string* message);
// false with a message when the font library cannot start.
bool StartFontManager(std::string* message);

}  // namespace TextSetup
