// Draw calls, patches, clearing, sprites and image transfer.
#include <cstring>
#include <utility>

#include "graphics/GuLibrary.h"

using namespace gu;

namespace {

// Writes the words that make the engine draw, and builds the vertices of clears and sprites
// itself. The draw calls share one path: EmitDrawState checks the addresses and writes the state,
// the primitive or patch word follows, and ApplyStall lets the engine run up to it. Clears and
// sprites take vertex memory from inside the current list through qorGuGetMemory and then go
// through qorGuDrawArray. Their colours, scissor corners and sizes come from the current context's
// settings, so a value set in one context does not reach another.
constexpr int kPrimitiveSprites = 6;
constexpr int kSpriteVertexType = 0x800102;  // 16-bit u, v, x, y, z; screen coordinates
constexpr int kClearVertexType = 0x80011C;   // 32-bit colour, 16-bit x, y, z; screen coordinates
constexpr int kClearFullScreen = 0x10;
constexpr int kClearStrips = 16;             // 8 sprites of 64 pixels from x 0 to 512
constexpr int kClearStripWidth = 64;

struct SpriteVertex {
    uint16_t u, v;
    uint16_t x, y, z;
};
static_assert(sizeof(SpriteVertex) == 10);

struct ClearVertex {
    uint32_t colour;
    uint16_t x, y, z;
    // Fills the vertex to 12 bytes, a multiple of the colour's 4-byte alignment, so the padding is
    // a written 0 and not an undefined value.
    uint16_t pad;
};
static_assert(sizeof(ClearVertex) == 12);

// The state words of a draw; false, with nothing written, when an address is refused (the
// draw must not run on the previous draw's vertices then).
bool EmitDrawState(int vertexType, const void* indices, const void* vertices) {
    uint32_t indexAddress = 0, vertexAddress = 0;
    // Both addresses are checked before the first word goes out, so a refused vertex pointer
    // cannot leave a new index address behind.
    if ((indices && !EngineAddress(indices, &indexAddress)) || (vertices && !EngineAddress(vertices, &vertexAddress)))
        return false;
    // A vertex type of 0 writes no word, which leaves the type of an earlier draw in force; null
    // pointers do the same for the addresses.
    if (vertexType != 0) Emit(Word(kCmdVertexType, static_cast<uint32_t>(vertexType)));
    if (indices) EmitAddress(kCmdIndexAddress, indexAddress);
    if (vertices) EmitAddress(kCmdVertexAddress, vertexAddress);
    return true;
}

// Two sprite vertices give 0x04060002. The count has the low 16 bits; a larger one would run into
// the primitive.
uint32_t PrimitiveWord(int primitive, int count) {
    return Word(kCmdPrimitive, static_cast<uint32_t>(primitive) << 16 | static_cast<uint32_t>(count));
}

// The clear value packs the stencil into the alpha bits the pixel format has.
uint32_t ClearValue(int pixelFormat, const ContextSettings& c) {
    uint32_t colour = c.clearColour & 0xFFFFFF;
    switch (pixelFormat) {
        case 3: return colour | c.clearStencil << 24;
        // One alpha bit: only bit 0 of the stencil survives the shift, so 1 gives 0x80000000 and
        // 0x80 gives 0.
        case 1: return colour | c.clearStencil << 31;
        // Four alpha bits: the low four stencil bits land in bits 28-31, so 0x0F gives 0xF0000000.
        case 2: return colour | c.clearStencil << 28;
        case 0: return colour;
        default: return 0;
    }
}

}  // namespace

extern "C" {

void qorGuDrawArray(int primitive, int vertexType, int count, const void* indices, const void* vertices) {
    if (!EmitDrawState(vertexType, indices, vertices)) return;
    Emit(PrimitiveWord(primitive, count));
    ApplyStall();
}

void qorGuDrawArrayN(int primitive, int vertexType, int count, int times, const void* indices,
                     const void* vertices) {
    if (!EmitDrawState(vertexType, indices, vertices)) return;
    uint32_t n = times < 2 ? 1 : static_cast<uint32_t>(times);
    // The repeats are reserved as one block, so either all of them are written or none.
    if (uint32_t* at = Reserve(n)) {
        uint32_t word = PrimitiveWord(primitive, count);
        for (uint32_t i = 0; i < n; ++i) at[i] = word;
    }
    ApplyStall();
}

void qorGuDrawBezier(int vertexType, int uCount, int vCount, const void* indices, const void* vertices) {
    if (!EmitDrawState(vertexType, indices, vertices)) return;
    Emit(Word(kCmdBezier, static_cast<uint32_t>(uCount) | static_cast<uint32_t>(vCount) << 8));
    ApplyStall();
}

void qorGuDrawSpline(int vertexType, int uCount, int vCount, int uEdge, int vEdge, const void* indices,
                     const void* vertices) {
    if (!EmitDrawState(vertexType, indices, vertices)) return;
    // Counts of 5 and 4 with both edges 3 give the argument 0x0F0405.
    Emit(Word(kCmdSpline, static_cast<uint32_t>(uCount) | static_cast<uint32_t>(vCount) << 8 |
                              static_cast<uint32_t>(uEdge) << 16 | static_cast<uint32_t>(vEdge) << 18));
    ApplyStall();
}

void qorGuPatchDivide(int u, int v) { Emit(Word(0x36, static_cast<uint32_t>(u) | static_cast<uint32_t>(v) << 8)); }

// Values 0, 2 and 4 become 2, 1 and 0; another value writes nothing, so the earlier setting stays.
void qorGuPatchPrim(int primitive) {
    switch (primitive) {
        case 0: Emit(Word(0x37, 2)); break;
        case 2: Emit(Word(0x37, 1)); break;
        case 4: Emit(Word(0x37, 0)); break;
        default: break;
    }
}

void qorGuPatchFrontFace(int value) { Emit(Word(0x38, static_cast<uint32_t>(value))); }

// The clear setters only store a value in the context; it reaches the engine as vertex data when
// qorGuClear runs.
void qorGuClearColor(uint32_t colour) { Settings().clearColour = colour; }

void qorGuClearStencil(uint32_t stencil) { Settings().clearStencil = stencil; }

void qorGuClearDepth(uint32_t depth) { Settings().clearDepth = depth; }

void qorGuClear(int flags) {
    const ContextSettings& c = Settings();
    int pixelFormat, displayHeight;
    {
        // Format and height are copied together under the lock, since a vertical-blank handler may
        // change the record.
        InterruptLock lock;
        pixelFormat = s_library.drawBuffer.pixelFormat;
        displayHeight = s_library.drawBuffer.displayHeight;
    }
    uint32_t value = ClearValue(pixelFormat, c);
    auto depth = static_cast<uint16_t>(c.clearDepth);
    bool full = (flags & kClearFullScreen) != 0;
    int count = full ? kClearStrips : 2;
    void* memory = qorGuGetMemory(count * static_cast<int>(sizeof(ClearVertex)));
    // Leaves before clear mode is turned on, so a list without room for the vertices is not left
    // in that mode.
    if (!memory) return;
    auto* bytes = static_cast<uint8_t*>(memory);
    for (int i = 0; i < count; ++i) {
        ClearVertex vertex{value, 0, 0, depth, 0};
        if (full) {
            // Vertices go in pairs, top left then bottom right: i 0 and 1 give x 0 and 64, i 2 and
            // 3 give 64 and 128, and the last pair 448 and 512.
            vertex.x = static_cast<uint16_t>((i / 2 + i % 2) * kClearStripWidth);
            vertex.y = static_cast<uint16_t>((i % 2) * displayHeight);
        } else {
            // The stored right and bottom edges count as inside the rectangle, while a sprite ends
            // before its second corner: a scissor from 0 to 479 needs x 0 and 480.
            vertex.x = static_cast<uint16_t>(i == 0 ? c.scissorLeft : c.scissorRight + 1);
            vertex.y = static_cast<uint16_t>(i == 0 ? c.scissorTop : c.scissorBottom + 1);
        }
        std::memcpy(bytes + i * sizeof(ClearVertex), &vertex, sizeof vertex);
    }
    // The low three flags go to bits 8-10 and bit 0 turns clear mode on, so flags 7 give
    // 0xD3000701. The mode must be turned off after the draw, or later draws would clear too.
    Emit(Word(kCmdClearMode, (static_cast<uint32_t>(flags) & 7) << 8 | 1));
    qorGuDrawArray(kPrimitiveSprites, kClearVertexType, count, nullptr, memory);
    Emit(Word(kCmdClearMode, 0));
}

void qorGuSpriteMode(int textureWidth, int textureHeight, int screenWidth, int screenHeight) {
    ContextSettings& c = Settings();
    c.spriteTextureWidth = textureWidth;
    c.spriteTextureHeight = textureHeight;
    c.spriteScreenWidth = screenWidth;
    c.spriteScreenHeight = screenHeight;
}

void qorGuDrawSprite(int x, int y, int z, int u, int v, int flip, int cornerSwap) {
    const ContextSettings& c = Settings();
    void* memory = qorGuGetMemory(2 * static_cast<int>(sizeof(SpriteVertex)));
    if (!memory) return;
    // Keeps the low 16 bits, so an x of -8 is stored as 0xFFF8.
    auto u16 = [](int value) { return static_cast<uint16_t>(value); };
    SpriteVertex first{u16(u), u16(v), u16(x), u16(y), u16(z)};
    SpriteVertex second{u16(u + c.spriteTextureWidth), u16(v + c.spriteTextureHeight),
                        u16(x + c.spriteScreenWidth), u16(y + c.spriteScreenHeight), u16(z)};
    // Exchanging only the texture coordinates mirrors the image in place: with u 0 and width 32
    // the first corner reads u 32 and the second u 0.
    if (flip == 1 || flip == 3) std::swap(first.u, second.u);
    if (flip == 2 || flip == 3) std::swap(first.v, second.v);
    // The numbering differs from flip: 1 exchanges y, 3 exchanges x and 2 exchanges both.
    if (cornerSwap == 1 || cornerSwap == 2) std::swap(first.y, second.y);
    if (cornerSwap == 2 || cornerSwap == 3) std::swap(first.x, second.x);
    auto* bytes = static_cast<uint8_t*>(memory);
    std::memcpy(bytes, &first, sizeof first);
    std::memcpy(bytes + sizeof first, &second, sizeof second);
    qorGuDrawArray(kPrimitiveSprites, kSpriteVertexType, 2, nullptr, memory);
}

void qorGuCopyImage(int pixelFormat, int sourceX, int sourceY, int width, int height, int sourceBufferWidth,
                    const void* source, int destinationX, int destinationY, int destinationBufferWidth,
                    void* destination) {
    uint32_t from = 0, to = 0;
    if (!EngineAddress(source, &from) || !EngineAddress(destination, &to)) return;
    // One Emit for all eight words, so a full list takes the whole transfer or none of it. Sizes
    // go out less one: 480 by 272 packs 479 and 271 into 0x43DDF. The stall is not moved here, so
    // the words wait for a later stall update.
    Emit(Word(0xB2, from), BufferWidthWord(0xB3, from, static_cast<uint32_t>(sourceBufferWidth)),
         Word(0xEB, PackXY(sourceX, sourceY)), Word(0xB4, to),
         BufferWidthWord(0xB5, to, static_cast<uint32_t>(destinationBufferWidth)),
         Word(0xEC, PackXY(destinationX, destinationY)), Word(0xEE, PackXY(width - 1, height - 1)),
         Word(0xEA, pixelFormat == 3 ? 1 : 0));
}

}  // extern "C"
