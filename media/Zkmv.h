// The ZKMV stream library: checks the header of a movie stream file held in memory, selects
// one elementary stream and answers questions about times, picture size, audio parameters,
// entry points and marks. Calls return 0 (or the value asked) or a negative error code.
// Every file-level call takes the buffer's length as well; nothing is read outside it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ZkmvError {
constexpr int kState = static_cast<int>(0x80615001u);
constexpr int kVersion = static_cast<int>(0x80615002u);
constexpr int kNoTable = static_cast<int>(0x80615025u);
constexpr int kNotFound = static_cast<int>(0x80615100u);
constexpr int kSize = static_cast<int>(0x806151FEu);
constexpr int kBeforeFirst = static_cast<int>(0x80615500u);
constexpr int kStructure = static_cast<int>(0x80615501u);
}  // namespace ZkmvError

constexpr uint32_t kZkmvDataSet = 0x8;
constexpr uint32_t kZkmvGroupingSelected = 0x4;
constexpr uint32_t kZkmvSequenceSelected = 0x2;
constexpr uint32_t kZkmvStreamSelected = 0x1;
constexpr int kZkmvTypeRows = 19;
constexpr int kZkmvRowVideo = 0;
constexpr int kZkmvRowAudioPairs = 15;  // counts rows 1 and 2 together
constexpr uint32_t kZkmvPacketSize = 2048;

struct ZkmvStream {
    uint32_t flags;  // the selection bits above; bits 4-5 the version index
    uint32_t headerSize;
    uint32_t streamSize;
    uint32_t markTableSize;
    int32_t grouping;
    int32_t sequence;
    int32_t stream;
    const uint8_t* file;
    const uint8_t* description;
    const uint8_t* markTable;  // null when the file has none
    const uint8_t* groupingEntry;
    const uint8_t* sequenceEntry;
    const uint8_t* streamEntry;
    const uint8_t* entryMap;   // null when the stream has none
    uint64_t fileSize;         // the buffer the file was given in
};

struct ZkmvEntryPoint {
    uint32_t timestamp;
    uint64_t offset;  // bytes into the stream data
    int32_t pictureIndex;  // 1-4
    uint32_t span;    // bytes
};

struct ZkmvMark {
    uint8_t type;
    uint32_t timestamp;
    uint8_t stream;
    uint8_t byte12;
    uint8_t byte1;
    uint8_t data[24];
};

int qorZkmvGetHeaderSize(const void* file, size_t fileSize, uint32_t* size);
int qorZkmvGetStreamSize(const void* file, size_t fileSize, uint32_t* size);
int qorZkmvVerify(const void* file, size_t fileSize);

int qorZkmvSetData(ZkmvStream* state, const void* file, size_t fileSize);
int qorZkmvSelectGrouping(ZkmvStream* state, int n);
int qorZkmvSelectSequence(ZkmvStream* state, int n);
int qorZkmvSelectStream(ZkmvStream* state, int n);
int qorZkmvSelectStreamByType(ZkmvStream* state, int row, int number);
int qorZkmvSelectNthStream(ZkmvStream* state, int row, int n);
int qorZkmvCountStreams(const ZkmvStream* state, int row);
int qorZkmvGetStreamType(const ZkmvStream* state, int* row, int* number);
int qorZkmvGetStreamKind(const ZkmvStream* state, int n);

int qorZkmvGetFirstTimestamp(const ZkmvStream* state, uint32_t* time);
int qorZkmvGetLastTimestamp(const ZkmvStream* state, uint32_t* time);
int qorZkmvGetVersion(const ZkmvStream* state);
int qorZkmvCheckMarks(const ZkmvStream* state);
int qorZkmvGetMarkCount(const ZkmvStream* state, int number);
int qorZkmvGetMark(const ZkmvStream* state, int number, int n, ZkmvMark* mark);
int qorZkmvGetMarkIndexForTime(const ZkmvStream* state, int number, uint32_t time);
int qorZkmvGetMarkForTime(const ZkmvStream* state, int number, uint32_t time, ZkmvMark* mark);

int qorZkmvGetStreamCount(const ZkmvStream* state);
int qorZkmvGetStreamId(const ZkmvStream* state);
int qorZkmvGetStreamSubId(const ZkmvStream* state);
int qorZkmvGetEntryPointCount(const ZkmvStream* state);
int qorZkmvCheckEntryPoints(const ZkmvStream* state);
int qorZkmvGetVideoInfo(const ZkmvStream* state, int* size);  // width, height
int qorZkmvGetAudioInfo(const ZkmvStream* state, int* info);  // channels, frequency code
int qorZkmvGetEntryPoint(const ZkmvStream* state, int n, ZkmvEntryPoint* entry);
int qorZkmvGetEntryPointIndexForTime(const ZkmvStream* state, uint32_t time);
int qorZkmvGetEntryPointForTime(const ZkmvStream* state, uint32_t time, ZkmvEntryPoint* entry);

// Field accessors.
int64_t qorZkmvGetStateHeaderSize(const ZkmvStream* state);
int64_t qorZkmvGetStateStreamSize(const ZkmvStream* state);
int qorZkmvGetStreamIndex(const ZkmvStream* state);
int64_t qorZkmvGetDescriptionValue16(const ZkmvStream* state);
int64_t qorZkmvGetDescriptionValue20(const ZkmvStream* state);
int qorZkmvGetDescriptionCount(const ZkmvStream* state);
int qorZkmvGetGroupingCount(const ZkmvStream* state);
int64_t qorZkmvGetGroupingValue6(const ZkmvStream* state);
int64_t qorZkmvGetGroupingValue12(const ZkmvStream* state);
int qorZkmvGetSequenceCount(const ZkmvStream* state);
int qorZkmvGetStreamField3(const ZkmvStream* state);
int qorZkmvGetStreamField13(const ZkmvStream* state);

// The type table: the key of (row, number), and the row and number of a key.
uint32_t ZkmvBuildKey(int row, int number);
int ZkmvClassifyKey(uint32_t key, int* row, int* number);
