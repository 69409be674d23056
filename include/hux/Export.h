// Marks the names that make up the framework's exported interface; everything else is hidden.
#pragma once

#define HUX_EXPORT __attribute__((visibility("default")))
#define HUX_C_EXPORT extern "C" HUX_EXPORT
