// Marks the names that make up the framework's exported interface; everything else is hidden.
#pragma once

#define HUX_EXPORT __attribute__((visibility("default")))
#define HUX_C_EXPORT extern "C" HUX_EXPORT
// Keeps one member of an exported class out of the interface (a class whose table is exported
// while its operations are not).
#define HUX_HIDDEN __attribute__((visibility("hidden")))
