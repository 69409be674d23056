// Module records made inside the host layer (inside huxhost only): the engine modules that the
// utility library loads by name.
#pragma once
#include <string>

namespace ModuleService {

// Loads a shared object by host path with the given entry names. Returns an id or a HostError.
int LoadHostModule(const std::string& hostPath, const char* startEntry, const char* stopEntry);
// A module with no code: its start and stop succeed and do nothing. Returns its id.
int AddEmptyModule();

}  // namespace ModuleService
