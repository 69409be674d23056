// The fonts a person reads in the page tests' frames: DejaVu Sans, the JP and KR faces of Noto
// Sans CJK and the fallback font from GNU Unifont, made by the runner's converter once per build
// folder and installed for this test process as the runner installs them (flash0:/font and the
// registry's font list: the Japanese font first, then the Korean and the Latin one).
#pragma once
#include <string>

namespace convertedfonts {

// False with the reason when a source font is missing or cannot be converted. Start the font
// manager after this call: it reads the list when it starts.
bool Install(std::string* why);

}  // namespace convertedfonts
