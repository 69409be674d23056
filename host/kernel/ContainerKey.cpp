/*
 * Holds one process-wide key, zeroed until it is set; callers copy it whole under a mutex, so that
 * no reader gets a half-written one.
 */
#include "huxhost/kernel/ContainerKey.h"

#include <cstring>
#include <mutex>

namespace HostSettings {

namespace {
std::mutex s_lock;
uint8_t s_key[kContainerKeySize] = {};
}  // namespace

void GetContainerKey(uint8_t out[kContainerKeySize]) {
    std::lock_guard guard(s_lock);
    std::memcpy(out, s_key, kContainerKeySize);
}

void SetContainerKey(const uint8_t key[kContainerKeySize]) {
    std::lock_guard guard(s_lock);
    std::memcpy(s_key, key, kContainerKeySize);
}

}  // namespace HostSettings
