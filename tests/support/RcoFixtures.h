// Container fixtures for tests: the one container writer plus what broken files need (raw
// words at any offset, truncation, LZ/range-coder packing) and files under the device folders.
#pragma once
#include <cstdint>
#include <string>

#include "tools/rcowriter/RcoWriter.h"

namespace rcofix {

// Packs with the framework's LZ range-coder format.
rco::Bytes PackLzrc(std::span<const uint8_t> data);

// Writes a description (failing the test when the writer refuses it).
rco::Written Write(const rco::Description& description);

uint32_t Word(const rco::Bytes& bytes, uint32_t offset);
void SetWord(rco::Bytes& bytes, uint32_t offset, uint32_t value);
void SetHalf(rco::Bytes& bytes, uint32_t offset, uint16_t value);

// Stores bytes as a file of a device folder ("flash0:", "cph:") and returns its device path.
std::string Save(const std::string& device, const std::string& name, const rco::Bytes& bytes);

// UTF-16 text with its terminating zero unit.
rco::Bytes Utf16(const std::string& ascii);

// A container with a script, texts in languages 0, 1 and 5 (one row without text), two
// pictures, a model, a stereo sound, raw data, a page with two widgets (one holding references
// and an event text) and an animation.
rco::Description Sample();

}  // namespace rcofix
