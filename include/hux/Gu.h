// The display-list library: writes graphics-engine command words into lists the caller owns
// and hands the lists to the engine. Three list contexts: 0 the immediate list (run by the
// engine while it is written), 1 a call list, 2 a list sent later as a whole.
//
// Lists must lie in the device window. Every emitter is bounded by the size given to
// qorGuStart: a command that does not fit is dropped whole, and the words that end the list
// always have room.
#pragma once
#include <cstdint>

#include "hux/Export.h"

// Signal (value) and finish (id) notifications from the engine.
using GuCallback = void (*)(int value);

constexpr int kGuContextImmediate = 0;
constexpr int kGuContextCall = 1;
constexpr int kGuContextSend = 2;
constexpr int kGuCallbackSignal = 1;
constexpr int kGuCallbackFinish = 4;
constexpr int kGuBadArgument = -1;  // qorGuStart: no such context, or a list outside the window

extern "C" {

// List machinery.
HUX_EXPORT int qorGuInit(void);
HUX_EXPORT int qorGuTerm(void);
HUX_EXPORT int qorGuStart(int context, void* list, int size);
HUX_EXPORT int qorGuFinish(void);
HUX_EXPORT int qorGuFinishId(unsigned int id);
// Sixteen integers, row by row.
HUX_EXPORT void qorGuSetDither(const int* matrix);
HUX_EXPORT void qorGuCallMode(int mode);
HUX_EXPORT int qorGuCallList(const void* list);
HUX_EXPORT int qorGuSync(int mode, int argument);
HUX_EXPORT GuCallback qorGuSetCallback(int which, GuCallback function);

// State.
HUX_EXPORT void qorGuEnable(int state);
HUX_EXPORT void qorGuDisable(int state);

// Frame buffers and display; buffers are offsets into VRAM.
HUX_EXPORT void qorGuDrawBuffer(int pixelFormat, uint32_t drawBuffer, int frameWidth);
HUX_EXPORT void qorGuDrawBufferList(int pixelFormat, uint32_t drawBuffer, int frameWidth);
HUX_EXPORT void qorGuDepthBuffer(uint32_t depthBuffer, int depthWidth);
HUX_EXPORT int qorGuDispBuffer(int width, int height, uint32_t displayBuffer, int frameWidth);
HUX_EXPORT int qorGuDisplay(int on);
HUX_EXPORT uint32_t qorGuSwapBuffers(void);

// Clearing and sprites.
HUX_EXPORT void qorGuClearColor(uint32_t colour);
HUX_EXPORT void qorGuClearStencil(uint32_t stencil);
HUX_EXPORT void qorGuClearDepth(uint32_t depth);
HUX_EXPORT void qorGuClear(int flags);
HUX_EXPORT void qorGuSpriteMode(int textureWidth, int textureHeight, int screenWidth, int screenHeight);
HUX_EXPORT void qorGuDrawSprite(int x, int y, int z, int u, int v, int flip, int cornerSwap);
HUX_EXPORT void qorGuCopyImage(int pixelFormat, int sourceX, int sourceY, int width, int height,
                               int sourceBufferWidth, const void* source, int destinationX,
                               int destinationY, int destinationBufferWidth, void* destination);

// Viewport and depth.
HUX_EXPORT void qorGuViewport(int centreX, int centreY, int width, int height);
HUX_EXPORT void qorGuDepthRange(int near, int far);
HUX_EXPORT void qorGuDepthOffset(int offset);
HUX_EXPORT void qorGuOffset(uint32_t x, uint32_t y);
HUX_EXPORT void qorGuScissor(int x, int y, int width, int height);

// Matrices: kind 0 projection, 1 view, 2 model, 3 texture; sixteen floats row by row.
HUX_EXPORT void qorGuSetMatrix(int kind, const float* matrix);

// Drawing.
HUX_EXPORT void qorGuDrawArray(int primitive, int vertexType, int count, const void* indices,
                               const void* vertices);
HUX_EXPORT void qorGuDrawBezier(int vertexType, int uCount, int vCount, const void* indices,
                                const void* vertices);
HUX_EXPORT void qorGuPatchDivide(int u, int v);
HUX_EXPORT void qorGuPatchPrim(int primitive);

// Lighting and material; positions are three floats.
HUX_EXPORT void qorGuAmbient(uint32_t colour);
HUX_EXPORT void qorGuColor(uint32_t colour);
HUX_EXPORT void qorGuFrontFace(int value);
HUX_EXPORT void qorGuShadeModel(int mode);
HUX_EXPORT void qorGuLight(int light, int type, int components, const float* position);
HUX_EXPORT void qorGuLightColor(int light, int component, uint32_t colour);

// Texturing.
HUX_EXPORT void qorGuTexMode(int format, int mipmapLevels, int modeBits, int swizzle);
HUX_EXPORT void qorGuTexFilter(int minifying, int magnifying);
HUX_EXPORT void qorGuTexFunc(int function, int component);
HUX_EXPORT void qorGuTexEnvColor(uint32_t colour);
HUX_EXPORT void qorGuTexWrap(int u, int v);
HUX_EXPORT void qorGuTexMapMode(int mode, uint32_t lightU, uint32_t lightV);
HUX_EXPORT void qorGuTexProjMapMode(int mode);
HUX_EXPORT void qorGuTexImage(int level, int width, int height, int bufferWidth, const void* texels);
HUX_EXPORT void qorGuTexScale(float u, float v);
HUX_EXPORT void qorGuTexOffset(float u, float v);
HUX_EXPORT void qorGuTexFlush(void);
HUX_EXPORT void qorGuClutMode(uint32_t format, uint32_t shift, uint32_t mask, uint32_t base);
HUX_EXPORT void qorGuClutLoad(int blockCount, const void* palette);

// Fragment tests and blending.
HUX_EXPORT void qorGuAlphaFunc(int function, int reference, int mask);
HUX_EXPORT void qorGuDepthFunc(int function);
HUX_EXPORT void qorGuDepthMask(int mask);
HUX_EXPORT void qorGuPixelMask(uint32_t mask);
HUX_EXPORT void qorGuBlendFunc(int operation, int source, int destination, uint32_t sourceFix,
                               uint32_t destinationFix);

}  // extern "C"
