// What the moving icon's players share system-wide: at most one movie player and one music
// player decode at a time. A player sets its flag once its thread exists and clears it only if
// it set it.
#pragma once
#include <atomic>
#include <cstdint>

namespace MiconGlobal {

extern std::atomic<uint8_t> g_movieActive;
extern std::atomic<uint8_t> g_musicActive;

}  // namespace MiconGlobal
