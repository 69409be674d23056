// Visibility of the host layer's interface: the console's system services as this
// process offers them to the framework, plug-ins, the runner and tests.
#pragma once

#define HOST_API __attribute__((visibility("default")))

namespace HostError {
// Negative 32-bit codes of the host services (the console leaves the values to each service).
constexpr int kNotFound = static_cast<int>(0x80020001u);     // no such object, file or key
constexpr int kBadArgument = static_cast<int>(0x80020002u);  // null pointer, bad size or mode
constexpr int kNoMemory = static_cast<int>(0x80020003u);     // out of resources
constexpr int kNotAvailable = static_cast<int>(0x80020004u); // poll failed, resource busy
constexpr int kCancelled = static_cast<int>(0x80020005u);    // a waiter released by cancel
constexpr int kDeleted = static_cast<int>(0x80020006u);      // a waiter released by delete
constexpr int kAccessDenied = static_cast<int>(0x80020007u); // path leaves its device folder
constexpr int kIoError = static_cast<int>(0x80020008u);      // host I/O failed
constexpr int kUnsupported = static_cast<int>(0x80020009u);  // operation not offered here
constexpr int kBadState = static_cast<int>(0x8002000Au);     // wrong state for this operation
constexpr int kTimedOut = static_cast<int>(0x8002000Bu);     // a wait whose time-out passed
}  // namespace HostError
