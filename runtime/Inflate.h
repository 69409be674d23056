// The zlib-format decoder behind qorHuxGzipDecompress. The unbounded forms read a stream as far as
// it describes itself, one byte at a time; every caller that knows the source size uses the
// bounded forms, which fail with kDecompressErrorMalformed instead of reading past the source.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hux/Decompress.h"

extern "C" {
// Decodes a zlib-format buffer. `checkOut`, when not null, receives the four bytes after the
// deflate data read little-endian (the stream's check value, not verified).
int qorGzipDecompress(void* destination, uint32_t destinationSize, const void* source,
                      uint32_t* checkOut);
// Decodes raw deflate data. `end`, when not null, receives the address of the first byte after
// the deflate data (a partly used last byte counts as used).
int qorGzipInflateRaw(void* destination, uint32_t destinationSize, const void* source,
                      const void** end);
// Checks and splits the two-byte zlib header; every output may be null. 0 or malformed.
int qorGzipParseHeader(const void* source, uint8_t* method, uint8_t* flags, uint32_t* dictionaryId,
                       const void** dataStart);
int qorGzipIsValidHeader(const void* source);
const void* qorGzipGetDataStart(const void* source);
}

int qorGzipDecompressBounded(void* destination, uint32_t destinationSize, const void* source,
                             size_t sourceSize, uint32_t* checkOut);
int qorGzipInflateRawBounded(void* destination, uint32_t destinationSize, const void* source,
                             size_t sourceSize, const void** end);
