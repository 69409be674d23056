// Text set-up of the runner, until the framework's own start-up exists: writes the image-font
// file the built-in table describes, starts the font manager and the text system, and does
// the widget system's per-frame text work (the cursor blink and applying finished layouts).
#pragma once
#include <string>

namespace TextSetup {

// Writes flash0:/font/imagefont.bin when it is missing; false with a message when it cannot.
bool InstallImageFont(std::string* message);
// Starts the font manager and the text system with its "Text" pool; false with a message.
bool Start(std::string* message);
// Once a frame: advances the blink counter and applies finished layouts.
void Frame();
void Stop();

}  // namespace TextSetup
