// Test environment: a fresh temporary data root with the device folders, per test binary.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>

namespace TestEnv {
// The data root of this test process (created on first call, removed at exit).
const std::string& DataRoot();
// A fresh empty folder under the data root.
std::string MakeTempFolder(const std::string& name);
// Where a test writes a picture for a person to look at: relative under the build folder's
// tests/, whatever folder the test was started from; the folders on the way are made.
std::string PicturePath(const std::string& relative);
// The id of a process that has just ended (and been reaped): what a killed writer leaves.
pid_t DeadProcessId();
// Asks done every millisecond until it answers true, for about limitMs; its last answer.
bool WaitFor(const std::function<bool()>& done, int limitMs = 5000);
}  // namespace TestEnv
