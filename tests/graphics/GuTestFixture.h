// Display-list test fixture: a fresh engine, display and library, and list buffers carved from
// the upper half of VRAM (the lower half holds frame buffers).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/GuLibrary.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/graphics/Display.h"
#include "huxhost/graphics/Ge.h"

namespace gutest {

constexpr uintptr_t kListArea = DeviceWindow::kVramBase + 0x200000;
constexpr uint32_t kListBytes = 0x40000;

// Words of hand-written lists.
constexpr uint32_t kFinish = 0x0F000000;
constexpr uint32_t kEnd = 0x0C000000;
constexpr uint32_t kWide = 1023 | 1023 << 10;  // scissor or region end that clips nothing

inline uint32_t Base(uint32_t address) { return 0x10000000 | ((address >> 8) & 0xF0000); }
inline uint32_t At(uint32_t command, uint32_t address) { return command << 24 | (address & 0xFFFFFF); }

// A clear-mode sprite corner: 32-bit colour, 16-bit x, y, z.
struct ClearVertex {
    uint32_t colour;
    uint16_t x, y, z, pad;
};
static_assert(sizeof(ClearVertex) == 12);

// List buffer n (0-7) of kListBytes, zero-filled.
inline uint32_t* ListBuffer(int n) {
    DeviceWindow::EnsureMapped();
    auto* list = reinterpret_cast<uint32_t*>(kListArea + n * kListBytes);
    std::memset(list, 0, kListBytes);
    return list;
}

// Device address of a pointer, without the uncached alias.
inline uint32_t Device(const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) & ~DeviceWindow::kUncachedAlias);
}

inline uint32_t* Cursor() {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uintptr_t>(qorGuGetListCursor(nullptr)) &
                                       ~DeviceWindow::kUncachedAlias);
}

inline std::vector<uint32_t> WordsBetween(const uint32_t* from, const uint32_t* to) {
    return std::vector<uint32_t>(from, to);
}

inline GeTrace::ListStatus Status(int listId) {
    GeTrace::ListStatus status{};
    EXPECT_TRUE(GeTrace::GetListStatus(listId, &status));
    return status;
}

class GuTest : public ::testing::Test {
protected:
    void SetUp() override {
        GeTrace::ResetEngine();
        DisplayControl::Reset();
        ASSERT_EQ(qorGuInit(), 0);
        GeTrace::Clear();
    }
    void TearDown() override {
        // Leave no list open for the next test.
        while (gu::s_library.openObjects > 0) qorGuEndObject();
        gu::s_library.contextIndex = 0;
        gu::s_library.context = &gu::s_library.contexts[0];
        for (gu::ListContext& c : gu::s_library.contexts) c = gu::ListContext{};
        qorGuTerm();
        GeTrace::ResetEngine();
    }
};

}  // namespace gutest
