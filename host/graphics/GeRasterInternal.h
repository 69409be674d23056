// The rasteriser's stages and what passes between them: vertices as the engine fetches them,
// vertices after transform, and the per-draw pixel state decoded once from the register file.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "graphics/GeRaster.h"

namespace GeRaster {

// Register numbers the rasteriser reads.
enum Reg : uint32_t {
    kRegVertexType = 0x12,
    kRegRegionStart = 0x15,
    kRegRegionEnd = 0x16,
    kRegLighting = 0x17,
    kRegLightEnable = 0x18,  // + light
    kRegCulling = 0x1D,
    kRegTexturing = 0x1E,
    kRegFog = 0x1F,
    kRegDither = 0x20,
    kRegBlend = 0x21,
    kRegAlphaTest = 0x22,
    kRegDepthTest = 0x23,
    kRegStencilTest = 0x24,
    kRegColourTest = 0x27,
    kRegLogicEnable = 0x28,
    kRegMorphWeight = 0x2C,  // + morph
    kRegPatchDivide = 0x36,
    kRegPatchPrimitive = 0x37,
    kRegViewportScaleX = 0x42,
    kRegViewportScaleY = 0x43,
    kRegViewportScaleZ = 0x44,
    kRegViewportCentreX = 0x45,
    kRegViewportCentreY = 0x46,
    kRegViewportCentreZ = 0x47,
    kRegTextureScaleU = 0x48,
    kRegTextureScaleV = 0x49,
    kRegTextureOffsetU = 0x4A,
    kRegTextureOffsetV = 0x4B,
    kRegOffsetX = 0x4C,
    kRegOffsetY = 0x4D,
    kRegShading = 0x50,
    kRegNormalReversal = 0x51,
    kRegColourMaterial = 0x53,
    kRegEmissive = 0x54,
    kRegMaterialAmbient = 0x55,
    kRegMaterialDiffuse = 0x56,
    kRegMaterialSpecular = 0x57,
    kRegMaterialAlpha = 0x58,
    kRegSpecularPower = 0x5B,
    kRegAmbient = 0x5C,
    kRegAmbientAlpha = 0x5D,
    kRegLightType = 0x5F,       // + light
    kRegLightPosition = 0x63,   // + 3 x light: x, y, z
    kRegLightDirection = 0x6F,  // + 3 x light
    kRegLightAttenuation = 0x7B,  // + 3 x light: constant, linear, quadratic
    kRegSpotExponent = 0x87,    // + light
    kRegSpotCutoff = 0x8B,      // + light
    kRegLightAmbient = 0x8F,    // + 3 x light: ambient, diffuse, specular
    kRegFrontFace = 0x9B,
    kRegFrameBuffer = 0x9C,
    kRegFrameWidth = 0x9D,
    kRegDepthBuffer = 0x9E,
    kRegDepthWidth = 0x9F,
    kRegTextureAddress = 0xA0,
    kRegTextureWidth = 0xA8,
    kRegClutAddress = 0xB0,
    kRegClutAddressHigh = 0xB1,
    kRegTextureSize = 0xB8,
    kRegTextureMap = 0xC0,
    kRegTextureShadeLights = 0xC1,
    kRegTextureMode = 0xC2,
    kRegTextureFormat = 0xC3,
    kRegClutLoad = 0xC4,
    kRegClutMode = 0xC5,
    kRegTextureFilter = 0xC6,
    kRegTextureWrap = 0xC7,
    kRegTextureFunction = 0xC9,
    kRegTextureEnvironment = 0xCA,
    kRegFogFar = 0xCD,
    kRegFogSlope = 0xCE,
    kRegFogColour = 0xCF,
    kRegPixelFormat = 0xD2,
    kRegClearMode = 0xD3,
    kRegScissorStart = 0xD4,
    kRegScissorEnd = 0xD5,
    kRegDepthMin = 0xD6,
    kRegDepthMax = 0xD7,
    kRegColourTestFunction = 0xD8,
    kRegColourTestReference = 0xD9,
    kRegColourTestMask = 0xDA,
    kRegAlphaTestWord = 0xDB,
    kRegStencilTestWord = 0xDC,
    kRegStencilOperation = 0xDD,
    kRegDepthFunction = 0xDE,
    kRegBlendWord = 0xDF,
    kRegBlendFixedSource = 0xE0,
    kRegBlendFixedDestination = 0xE1,
    kRegLogicOperation = 0xE6,
    kRegDepthMask = 0xE7,
    kRegPixelMask = 0xE8,
    kRegPixelMaskAlpha = 0xE9,
};

enum Primitive : uint32_t {
    kPoints = 0,
    kLines = 1,
    kLineStrip = 2,
    kTriangles = 3,
    kTriangleStrip = 4,
    kTriangleFan = 5,
    kSprites = 6,
};

// Draw-buffer pixel formats.
enum PixelFormat : uint32_t { kPixel5650 = 0, kPixel5551 = 1, kPixel4444 = 2, kPixel8888 = 3 };

// Float form of a register: the top 24 bits of an IEEE single.
float FloatRegister(uint32_t value);

// Colours are 0xAABBGGRR words inside the rasteriser.
inline uint32_t PackColour(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// A field of `bits` bits widened to 8 by repeating its top bits.
inline uint32_t Widen(uint32_t value, int bits) { return (value << (8 - bits)) | (value >> (2 * bits - 8)); }

// Cuts a colour down to a pixel format by dropping low bits.
inline uint32_t EncodeColour(uint32_t c, uint32_t format) {
    const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF, a = c >> 24;
    switch (format) {
        case kPixel5650: return r >> 3 | (g >> 2) << 5 | (b >> 3) << 11;
        case kPixel5551: return r >> 3 | (g >> 3) << 5 | (b >> 3) << 10 | (a >> 7) << 15;
        case kPixel4444: return r >> 4 | (g >> 4) << 4 | (b >> 4) << 8 | (a >> 4) << 12;
        default: return c;
    }
}

// One vertex as fetched, before any transform: model-space floats, colour 0..255.
struct Vertex {
    float position[3];
    float normal[3];
    float uv[2];
    float colour[4];  // r, g, b, a
    float weights[8];
};

// What the vertex type says a vertex holds.
struct VertexFormat {
    uint32_t texture, colour, normal, position, weight, weightCount, morphCount, index;
    bool through;
    uint32_t size;  // bytes of one vertex with all its morph copies
    uint32_t morphSize;
    uint32_t offsetWeight, offsetTexture, offsetColour, offsetNormal, offsetPosition;
};

// Decodes the vertex type; false for a reserved colour format.
bool DecodeVertexFormat(uint32_t vertexType, VertexFormat* format);
// Reads vertex n (morph copies blended by the weight registers); false for a NaN or infinite
// field.
bool FetchVertex(const VertexFormat& format, const uint8_t* vertices, uint32_t n, const Registers& registers,
                 Vertex* out);

// A vertex after transform: clip-space position (screen position and w = 1 in through mode)
// and attributes that are linear in screen space once divided by w.
struct ClipVertex {
    float x, y, z, w;
    float colour[4];
    float s, t;  // texel units
    float fog;   // 1: no fog, 0: all fog
};

// Turns fetched vertices into clip vertices: skinning, matrices, lighting, texture mapping.
class Transformer {
public:
    Transformer(const EngineState& state, const VertexFormat& format);
    ClipVertex Transform(const Vertex& v) const;

private:
    void Light(const float position[3], const float normal[3], const float vertexColour[4], bool hasColour,
               float out[4]) const;

    const EngineState& m_state;
    const VertexFormat& m_format;
    bool m_lighting;
    bool m_fog;
    float m_textureWidth, m_textureHeight;
    float m_eye[3];
};

// A screen-space vertex ready for set-up: x, y in pixels, z in depth units, q = 1 / w and the
// attributes multiplied by q where they are perspective-corrected.
struct ScreenVertex {
    float x, y, z, q;
    float colour[4];
    float s, t;  // s x q, t x q
    float fog;
};

struct Rect {
    int left, top, right, bottom;  // right and bottom exclusive
};

// The 16 colours of a 4-bit texture, worked out once a draw: as they are and split in two
// 64-bit words (red and blue, green and alpha, a 32-bit lane each) so that one multiply weighs
// two channels; and, when every colour is a constant part and one value repeated in the other
// channels (as glyph palettes are), that value.
struct NibblePalette {
    uint32_t colour[16];
    uint64_t redBlue[16], greenAlpha[16];
    bool oneValue;
    uint32_t constant, replicate;  // colour = constant | value x replicate
    uint32_t valuePairs[256];      // a byte's texels: its low nibble's value, its high one's << 16
};

// The bound texture, with its colour table decoded to 0xAABBGGRR.
struct Texture {
    const uint8_t* data;
    uint32_t format;
    uint32_t bits;  // bits a texel
    bool swizzled;
    int widthLog, heightLog;
    uint32_t rowBytes;
    uint32_t readableRows;  // rows inside the window; the rest read as 0
    // Texels a row and rows that lie inside both the texture and the window.
    uint32_t insideWidth, insideRows;
    bool clampU, clampV;
    bool linearMinify, linearMagnify;
    uint32_t clutShift, clutMask, clutBase;
    std::array<uint32_t, 256> clut;
    NibblePalette nibbles;  // 4-bit textures only
};

// Fills texture->nibbles from its colour table.
void PrepareNibblePalette(Texture* texture);

// Everything the per-pixel stages need, decoded once a draw.
struct PixelState {
    uint8_t* colour;   // pixel (0, 0) of the draw buffer
    uint32_t stride;   // pixels a row
    uint32_t format;
    uint16_t* depth;   // null when no stage touches depth
    uint32_t depthStride;
    Rect clip;

    bool clear;
    uint32_t clearKeep;  // pixel bits a clear leaves alone
    bool clearDepth;

    bool textured;
    Texture texture;
    uint32_t textureFunction;
    bool textureAlpha;
    bool doubleColour;
    uint32_t environment;

    bool fog;
    uint32_t fogColour;

    bool colourTest;
    uint32_t colourFunction, colourReference, colourMask;
    bool alphaTest;
    uint32_t alphaFunction, alphaReference, alphaMask;
    bool stencilTest;
    uint32_t stencilFunction, stencilReference, stencilMask;
    uint32_t stencilFail, stencilDepthFail, stencilPass;
    bool depthTest;
    uint32_t depthFunction;
    bool depthWrite;
    int depthMin, depthMax;

    bool blend;
    uint32_t blendOperation, blendSource, blendDestination, fixedSource, fixedDestination;
    bool logic;
    uint32_t logicOperation;
    bool dither;
    uint32_t keepBits;  // pixel bits the pixel mask protects
    bool simpleWrite;   // no clear, stencil, depth, dither or logic
    bool sourceOver;    // blending with source alpha and one minus it, added
    // 32-bit texels modulated by the colour or replacing it (with their alpha), then written or
    // blended source-over into a 32-bit buffer with no other stage between: replaced, or
    // modulated by opaque white, the texels go straight through.
    bool texelsOver;
    bool perspective;
};

// Why a draw is rejected before it touches a pixel.
enum class Refusal { kNone, kNoTarget, kTexture, kClut };

// Decodes the pixel state of the register file; kNoTarget means nothing can be drawn (and is
// not a fault), the others are faults.
Refusal DecodePixelState(const EngineState& state, bool through, PixelState* out);

// True while every draw takes the general per-pixel code, which the shortcuts must match bit
// for bit (tests compare the two).
bool GeneralPathsOnly();

// Samples n texels at texel coordinates (s, t), nearest or bilinear, into 0xAABBGGRR colours.
void SampleTexels(const Texture& texture, bool linear, const float* s, const float* t, int n, uint32_t* out);
// Nearest texels along a span whose coordinates step evenly from (s0, t0), when the whole span
// lies inside a linear texture; false (nothing sampled) otherwise.
bool SampleNearestStepping(const Texture& texture, float s0, float ds, float t0, float dt, int n, uint32_t* out);
// Nearest texels along a span, in 32.32 fixed point: texel i is at row + (v >> 32) x rowStep +
// (u >> 32) x bytes a texel, with u and v advanced i times by du and dv.
struct TexelWalk {
    const uint8_t* row;  // the texels' row when they keep to one (rowStep 0), else the texture
    size_t rowStep;
    int64_t u, du, v, dv;
};
// The walk of n nearest texels from (s0, t0) when all lie inside a linear texture of 8 bits a
// texel or more; false otherwise.
bool WalkNearest(const Texture& texture, float s0, float ds, float t0, float dt, int n, TexelWalk* walk);
// Decodes an engine colour of a 16- or 32-bit pixel format to 0xAABBGGRR.
uint32_t DecodeColour(uint32_t raw, uint32_t format);

// Attributes across a span, linear in x: value at pixel x = start + step x (x - x0).
struct Attributes {
    float z, q;
    float colour[4];
    float s, t;
    float fog;
};

// Shades pixels x0 .. x1 - 1 of row y (already inside the clip rectangle).
void ShadeSpan(const PixelState& p, bool linearFilter, int y, int x0, int x1, const Attributes& start,
               const Attributes& step);

// Set-up: turns screen primitives into spans.
class Rasteriser {
public:
    // Culling drops triangles by the sign of their screen area (y down): positive is clockwise
    // as seen.
    enum class Cull { kNone, kClockwise, kCounterClockwise };
    Rasteriser(const PixelState& pixels, Cull cull)
        : m_pixels(pixels), m_cullPositive(cull == Cull::kClockwise), m_cullNegative(cull == Cull::kCounterClockwise) {}
    void Triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, const ScreenVertex& flat,
                  bool smooth);
    void Sprite(const ScreenVertex& a, const ScreenVertex& b);
    void Line(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& flat, bool smooth);
    void Point(const ScreenVertex& a);

private:
    bool LinearFilter(float texelsPerPixel) const;
    const PixelState& m_pixels;
    bool m_cullPositive, m_cullNegative;
};

// Tessellates a Bezier (spline = false) or B-spline patch of u x v control points into
// triangles, lines or points; appends the vertices and returns the primitive they form. For a
// vertex type without texture coordinates (generateUv) the surface gets them from 0 to 1 across
// its whole extent.
uint32_t TessellatePatch(const std::vector<Vertex>& control, uint32_t uCount, uint32_t vCount, bool spline,
                         uint32_t divide, uint32_t patchPrimitive, bool generateUv, std::vector<Vertex>* out);

}  // namespace GeRaster
