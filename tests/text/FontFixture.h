// Shared pieces of the font tests: a library parameter block over malloc with failure
// injection and counted reads, the installed-font registry fixture, and sample fonts.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/FontWriter.h"
#include "text/FontLibrary.h"

namespace fonttest {

// The host folder behind "flash0:/font", where installed fonts live.
std::string FontFolder();

// A caller's path (the library takes short ones) that the callbacks below open in FontFolder().
constexpr const char* kCallerFolder = "font:";
inline std::string CallerPath(const std::string& name) { return kCallerFolder + name; }

// Allocation and caller-file callbacks that count what they do.
struct Callbacks {
    int allocations = 0;
    int failAfter = -1;  // allocations that still succeed; -1: all
    int reads = 0;
    int opens = 0;
    int closes = 0;

    static void* Alloc(void* user, uint32_t size) {
        auto* self = static_cast<Callbacks*>(user);
        if (self->failAfter == 0) return nullptr;
        if (self->failAfter > 0) --self->failAfter;
        ++self->allocations;
        return std::malloc(size == 0 ? 1 : size);
    }
    static void Free(void* user, void* block) {
        --static_cast<Callbacks*>(user)->allocations;
        std::free(block);
    }
    static void* Open(void* user, const char* path, int32_t* error) {
        ++static_cast<Callbacks*>(user)->opens;
        const std::string name(path);
        const size_t prefix = std::char_traits<char>::length(kCallerFolder);
        FILE* f = name.compare(0, prefix, kCallerFolder) == 0
                      ? std::fopen((FontFolder() + "/" + name.substr(prefix)).c_str(), "rb")
                      : nullptr;
        *error = f == nullptr ? -1 : 0;
        return f;
    }
    static int32_t Close(void* user, void* handle) {
        ++static_cast<Callbacks*>(user)->closes;
        return std::fclose(static_cast<FILE*>(handle));
    }
    static uint32_t Read(void* user, void* handle, void* buffer, uint32_t size, uint32_t count, int32_t*) {
        ++static_cast<Callbacks*>(user)->reads;
        return static_cast<uint32_t>(std::fread(buffer, size, count, static_cast<FILE*>(handle)));
    }
    static int32_t Seek(void* user, void* handle, uint32_t offset) {
        (void)user;
        return std::fseek(static_cast<FILE*>(handle), offset, SEEK_SET);
    }

    FontLibraryParam Param(uint32_t slots = 9, GlyphCacheHooks* hooks = nullptr) {
        FontLibraryParam p{};
        p.userData = this;
        p.slotCount = slots;
        p.cacheHooks = hooks;
        p.alloc = Alloc;
        p.free = Free;
        p.open = Open;
        p.close = Close;
        p.read = Read;
        p.seek = Seek;
        return p;
    }
};

// Installed fonts as the registry lists them.
struct InstalledFont {
    std::string fileName;
    uint32_t hSize;  // 26.6
    uint32_t resolution;
    uint16_t family;
    uint16_t language;
    std::string fontName;
};

// Writes path_name, num_fonts and one INFO category per font into the registry.
void WriteRegistry(const std::vector<InstalledFont>& fonts);
// The registry state and font files every font test starts from: installed fonts 0 to 5.
void InstallStandardFonts();
// The resolution the program's first library read from the registry.
float FirstLibraryResolution();
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// A sample font: letters with varied bitmaps and metrics, a composite, shadows.
fontwriter::Font SampleFont(uint32_t version);
fontwriter::Bitmap PatternBitmap(uint32_t width, uint32_t height, uint32_t seed, uint32_t kind = fontwriter::kRows);

// A glyph target of 8 bits per pixel.
struct Canvas {
    uint32_t width, height;
    std::vector<uint8_t> pixels;
    GlyphImage image{};
    Canvas(uint32_t w, uint32_t h, uint32_t format = kGlyphImage8Bit, uint32_t bytesPerPixel = 1)
        : width(w), height(h), pixels(bytesPerPixel == 0 ? (w + 1) / 2 * h : w * h * bytesPerPixel, 0) {
        image.pixelFormat = format;
        image.bufferWidth = static_cast<uint16_t>(w);
        image.bufferHeight = static_cast<uint16_t>(h);
        image.bytesPerLine = static_cast<uint16_t>(bytesPerPixel == 0 ? (w + 1) / 2 : w * bytesPerPixel);
        image.buffer = pixels.data();
    }
};

// A test that owns one library over counted callbacks and checks that nothing is left behind.
class LibraryTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_library != nullptr) {
            EXPECT_EQ(0, qorHuxFontDestroyLibrary(m_library));
        }
        EXPECT_EQ(0, m_callbacks.allocations) << "blocks left behind";
    }
    FontLibrary* Create(GlyphCacheHooks* hooks = nullptr, uint32_t slots = 9) {
        const FontLibraryParam param = m_callbacks.Param(slots, hooks);
        int32_t error = -1;
        m_library = qorHuxFontCreateLibrary(&param, &error);
        EXPECT_EQ(0, error);
        return m_library;
    }
    Font* OpenMemory(const std::vector<uint8_t>& bytes, int32_t* error = nullptr) {
        int32_t ignored = 0;
        return qorHuxFontOpenMemory(m_library, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                    error != nullptr ? error : &ignored);
    }

    Callbacks m_callbacks;
    FontLibrary* m_library = nullptr;
};

}  // namespace fonttest
