// Whether a file given on the command line is a page the viewer can show: a local, readable,
// regular file holding HTML or text.
#pragma once
#include <string>

namespace PageFile {

// True when the text names an address of another kind than a local file ("http://...",
// "mailto:..."): a scheme followed by "//", or one of the schemes that go without it.
bool IsRemoteAddress(const std::string& text);

// Opens path as the viewer would read it and looks at its first bytes by the engine's rule
// (PageKind): false, with why in the engine's words ("no such file: ...", "is a folder: ...",
// "not a regular file: ...", "permission denied: ...", "not readable: ...", "too large to show (over
// 1 MiB, ...): ...", "not a page or a text file (a PDF document): ..."), when the viewer could not
// show it. Reads only, never blocks, and opens no
// device or FIFO.
bool Check(const std::string& path, std::string* why);

}  // namespace PageFile
