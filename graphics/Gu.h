// The display-list library's operations that stay inside the framework.
#pragma once
#include <cstdint>

#include "hux/Gu.h"

using GuSwapCallback = void (*)();
using GuDisplayModeCallback = void (*)(int pixelFormat, int width, int height);
using GuDrawBufferCallback = void (*)(int pixelFormat, uint32_t drawBuffer, int frameWidth);

extern "C" {

// List machinery.
void qorGuResetState(void);
void qorGuJump(const void* address);
void qorGuSignal(int behaviour, int value);
int qorGuBreak(int mode);
int qorGuContinue(void);
// The words a, b and c are 32 bits wide, so a 64-bit address fits only in list.
int qorGuSendList(int mode, const void* list, uint32_t a, uint32_t b, uint32_t c);
int qorGuCheckList(void);
// Null free: only the cursor. The free count is 0 once a command has not fit.
void* qorGuGetListCursor(int* freeBytes);
void qorGuSetListCursor(void* cursor);
void qorGuUpdateStall(void);
// Null when the list has no room for the jump and the bytes.
void* qorGuGetMemory(int bytes);
void qorGuBeginObject(int vertexType, int count, const void* indices, const void* vertices);
int qorGuEndObject(void);
// C linkage allows no overloads, hence one name per argument type. A float given to this one is
// truncated: 0.5 arrives as 0.
void qorGuSendCommandi(int command, int argument);
void qorGuSendCommandf(int command, float argument);
// Both swap callbacks have the same type, so exchanging them still compiles. None of the callbacks
// gets a context pointer, so each must find its state by itself.
void qorGuSetDisplayCallbacks(GuSwapCallback beforeSwap, GuSwapCallback afterSwap,
                              GuDisplayModeCallback displayMode, GuDrawBufferCallback drawBuffer);
int qorGuTexLog2(int size);

// State.
int qorGuGetStatus(int state);
uint32_t qorGuGetAllStatus(void);
void qorGuSetStatus(int state, int on);
// The mask has the type qorGuGetAllStatus returns, with room for at most 32 on/off states.
void qorGuSetAllStatus(uint32_t mask);

// Matrices.
void qorGuBoneMatrix(int bone, const float* matrix);
void qorGuMorphWeight(int index, float weight);

// Drawing.
void qorGuDrawArrayN(int primitive, int vertexType, int count, int times, const void* indices,
                     const void* vertices);
// Indices come before vertices, as in qorGuDrawArrayN; both are untyped pointers, so the compiler
// does not catch a swap.
void qorGuDrawSpline(int vertexType, int uCount, int vCount, int uEdge, int vEdge, const void* indices,
                     const void* vertices);
void qorGuPatchFrontFace(int value);

// Lighting and material.
void qorGuAmbientColor(uint32_t colour);
void qorGuMaterial(int components, uint32_t colour);
void qorGuColorMaterial(int components);
// The four colours share one type, so only their order tells them apart: emissive, ambient,
// diffuse, specular.
void qorGuModelColor(uint32_t emissive, uint32_t ambient, uint32_t diffuse, uint32_t specular);
void qorGuSpecular(float power);
void qorGuLightMode(int mode);
void qorGuLightAtt(int light, float constant, float linear, float quadratic);
void qorGuLightSpot(int light, const float* direction, float exponent, float cutoff);

// Texturing.
void qorGuTexLevelMode(int mode, float bias);
void qorGuTexSlope(float slope);
void qorGuTexSync(void);

// Fragment tests.
void qorGuFog(float near, float far, uint32_t colour);
void qorGuColorFunc(int function, uint32_t reference, uint32_t mask);
void qorGuStencilFunc(int function, int reference, int mask);
// The three operations are plain ints told apart by position: stencil fail, depth fail, then pass.
void qorGuStencilOp(int fail, int depthFail, int pass);
void qorGuLogicalOp(int operation);

}  // extern "C"
