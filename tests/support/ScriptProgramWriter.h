// Well-formed script programs written from bytes with the test assembler, mixing conversions
// (valueOf, toString, sort comparators, length stores) with mutations of what the converting
// step uses: variables reassigned or dropped, arrays shrunk, the value stack grown. The program
// fuzzer runs them; the interpreter tests run them in both of the loop's modes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The image of the program the bytes describe (any bytes give a valid image). It declares the
// standard globals it uses and the variables a, b, o, p, v, x, s, f, and ends with a's value.
std::vector<uint8_t> WriteScriptProgram(const uint8_t* data, size_t size);
