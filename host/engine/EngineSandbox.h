// The page process's sandbox: it parses outside bytes with C and C++ libraries, so once its
// start-up is done it takes from itself what a process taken over by a page could use against
// the system: new privileges, the kernel calls no page work makes (seccomp), and the files
// outside the folders it reads (Landlock).
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace EngineSandbox {

// Sets the sandbox on the calling process, whose reads from now on stay beneath readable
// (folders or files; a path that does not exist is left out) and whose writes go to the
// descriptors it holds. Landlock holds the calling thread and the threads it starts after:
// call before starting any. A layer the kernel lacks is left out and said once on standard
// error; false when no layer could be set.
bool Enter(const std::vector<std::string>& readable);

// Where a call the filter's list does not name is counted as it is refused (memory the module
// reads); before Enter.
void CountRefusalsIn(std::atomic<uint32_t>* counter);

// The folders the engine's libraries read after start-up: fontconfig's font, configuration and
// cache folders, and iconv's modules.
std::vector<std::string> LibraryFolders();

}  // namespace EngineSandbox
