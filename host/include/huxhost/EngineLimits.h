// What one page may take of the browser engine stand-in: the limits its page process holds a
// page to, as this build has them, for the engine and for those who wait on it (the runner).
#pragma once
#include <chrono>
#include <cstddef>

#include "huxhost/Sanitizers.h"

namespace EngineBudget {

// What one page may take to read, lay out and paint its first screen: processor time of the
// thread that loads it, and memory beyond what the process held when the load began. The densest
// honest pages of 1 MiB (the largest read) take up to 230 MiB laid out (a table of 10,000 bordered
// rows of three cells; 50,000 small elements 160 MiB, paragraphs of ten scripts 135 MiB): each
// fits twice over. A link of a million one-letter words takes 321 MiB, litehtml's element for each
// word and space (268 MiB) the most of it.
constexpr std::chrono::milliseconds kLoadTime{20000};
constexpr size_t kLoadMemory = size_t(512) << 20;
// What a page has in this build. Instrumented, the engine's code runs slower (measured on long
// pages, the page process's time against a release build's: AddressSanitizer 4-5 times,
// ThreadSanitizer 5-8, its page faults on shadow memory the most under load), and
// AddressSanitizer counts each allocation with its red zones (litehtml's being small: 1.5-2 times
// what a release build counts): a page the build users run shows, shows in a sanitized one with
// the same margin.
constexpr int kTimeCost = HUX_THREAD_SANITIZER ? 10 : HUX_SANITIZED ? 4 : 1;
constexpr int kMemoryCost = HUX_ADDRESS_SANITIZER ? 2 : 1;
constexpr std::chrono::milliseconds kPageTime = kLoadTime * kTimeCost;
constexpr size_t kPageMemory = kLoadMemory * kMemoryCost;

}  // namespace EngineBudget
