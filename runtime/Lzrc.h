// The LZ range-coder decoder behind qorHuxDecompressLzrc. Every caller that knows the source
// size uses the bounded form, which fails with kDecompressErrorMalformed instead of reading past
// the source.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hux/Decompress.h"

int qorHuxDecompressLzrcBounded(void* destination, uint32_t destinationSize, const void* source,
                                size_t sourceSize, const void** end);
