// Which sanitizers this translation unit is built with, as 0 or 1, for g++ and clang alike:
// g++ defines __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, clang only answers __has_feature.
#pragma once

#ifndef __has_feature
#define HUX_HAS_FEATURE(name) 0
#else
#define HUX_HAS_FEATURE(name) __has_feature(name)
#endif

#if defined(__SANITIZE_ADDRESS__) || HUX_HAS_FEATURE(address_sanitizer)
#define HUX_ADDRESS_SANITIZER 1
#else
#define HUX_ADDRESS_SANITIZER 0
#endif

#if defined(__SANITIZE_THREAD__) || HUX_HAS_FEATURE(thread_sanitizer)
#define HUX_THREAD_SANITIZER 1
#else
#define HUX_THREAD_SANITIZER 0
#endif

#if HUX_HAS_FEATURE(memory_sanitizer)
#define HUX_MEMORY_SANITIZER 1
#else
#define HUX_MEMORY_SANITIZER 0
#endif

// A sanitizer that keeps shadow memory and slows the code down many times.
#define HUX_SANITIZED (HUX_ADDRESS_SANITIZER || HUX_THREAD_SANITIZER || HUX_MEMORY_SANITIZER)
