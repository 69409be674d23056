// The image-font file: flash0:/font/imagefont.bin written from the framework's built-in table,
// with generated symbols.
#pragma once
#include <string>

namespace ImageFontSetup {

// Writes the file when it is missing; false with a message when it cannot.
bool InstallImageFont(std::string* message);

}  // namespace ImageFontSetup
