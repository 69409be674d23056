// Writes ZKMV movie stream files for tests: the fixed fields, the description section with one
// grouping and one sequence, the stream entries, their entry-point maps and a mark table,
// padded to a header of whole packets and followed by the stream data.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ZkmvWriter {

// Where the writer puts things (from the start of the file).
constexpr uint32_t kDescription = 80;
constexpr uint32_t kGrouping = kDescription + 26;
constexpr uint32_t kSequence = kGrouping + 18;
constexpr uint32_t kFirstStream = kSequence + 6;

struct EntryPoint {
    int picture = 1;        // 1-4
    int spanPackets = 1;    // 1-2048
    uint32_t timestamp = 0;
    uint32_t packet = 0;
};

struct Stream {
    uint8_t id = 0xE0;
    uint8_t subId = 0;
    uint16_t field = 0;  // bits 15-13 and 12-0
    uint8_t width16 = 30;
    uint8_t height16 = 17;
    uint8_t channels = 0;
    uint8_t frequency = 0;
    std::vector<EntryPoint> entries;
};

struct Mark {
    uint8_t type = 1;
    uint8_t byte1 = 0;
    uint32_t timestamp = 0;
    uint8_t stream = 0;  // 0 every stream, else 0xE0 + number
    uint8_t byte12 = 0;
};

struct File {
    std::string magic = "ZKMV";
    std::string version = "0015";
    uint32_t headerSize = 0;  // 0: the written header rounded up to whole packets
    uint32_t streamSize = 4 * 2048;
    uint32_t first = 90000;
    uint32_t last = 10 * 90000;
    uint8_t count = 1;
    std::vector<Stream> streams;
    std::vector<Mark> marks;  // none: no mark table
    bool withStreamData = true;  // append streamSize bytes of packets
};

std::vector<uint8_t> Write(const File& file);

// Big-endian stores for tests that break a written file.
void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value);
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);

}  // namespace ZkmvWriter
