// Memory for a page's document, faulted in ahead of the build. A long page's document takes tens
// of megabytes in small pieces; where the system faults each page of memory in as it is first
// touched, that can cost more than parsing the page, while populating a range takes one call.
#pragma once
#include <cstddef>

namespace EngineMemory {

// What a document takes in memory for each byte of its page, about (a long manual: 120).
constexpr size_t kDocumentBytesPerByte = 128;

// Makes `bytes` ready in the calling thread's heap for the document built next on it: what
// documents built on it have given back is there already; the rest is taken in pieces,
// populated and given back, the last piece kept while the Reserve lives so that the freed ones
// lie below it and the heap keeps them instead of returning them to the system.
class Reserve {
public:
    explicit Reserve(size_t bytes);
    ~Reserve();
    Reserve(const Reserve&) = delete;
    Reserve& operator=(const Reserve&) = delete;

private:
    void* m_fence = nullptr;
};

// A document made ready for with `bytes` has been freed.
void Released(size_t bytes);

}  // namespace EngineMemory
