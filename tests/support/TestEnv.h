// Test environment: a fresh temporary data root with the device folders, per test binary.
#pragma once
#include <string>

namespace TestEnv {
// The data root of this test process (created on first call, removed at exit).
const std::string& DataRoot();
// A fresh empty folder under the data root.
std::string MakeTempFolder(const std::string& name);
}  // namespace TestEnv
