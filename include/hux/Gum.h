// The matrix stacks of the display-list library: projection (0), view (1), model (2) and
// texture (3), in memory the caller provides. Changed top matrices are uploaded into the
// current list before each draw made through these calls.
#pragma once

#include "hux/Export.h"
#include "hux/VectorMath.h"

constexpr int kGumProjection = 0;
constexpr int kGumView = 1;
constexpr int kGumModel = 2;
constexpr int kGumTexture = 3;

extern "C" {

// Lays the four stacks out one after the other in memory. Refused (nothing changes) for null
// memory, a negative depth or a projection depth of 0; until a layout is accepted every other
// call does nothing.
HUX_EXPORT void qorGumSetMatrixStack(Matrix4* memory, int projectionDepth, int viewDepth, int modelDepth,
                                     int textureDepth);
HUX_EXPORT void qorGumMatrixMode(int stack);
HUX_EXPORT void qorGumPushMatrix(void);
HUX_EXPORT void qorGumPopMatrix(void);
HUX_EXPORT void qorGumLoadIdentity(void);
HUX_EXPORT void qorGumTranslate(const Vector4* v);
HUX_EXPORT void qorGumScale(const Vector4* v);
HUX_EXPORT void qorGumRotateX(float angle);
HUX_EXPORT void qorGumRotateY(float angle);
HUX_EXPORT void qorGumRotateZ(float angle);
HUX_EXPORT void qorGumPerspective(float angle, float aspect, float nearZ, float farZ);
// Uploads every stack whose top changed since its last upload.
HUX_EXPORT void qorGumUpdateMatrix(void);
HUX_EXPORT void qorGumDrawArray(int primitive, int vertexType, int count, const void* indices,
                                const void* vertices);
HUX_EXPORT void qorGumDrawBezier(int vertexType, int uCount, int vCount, const void* indices,
                                 const void* vertices);
HUX_EXPORT void qorGumDrawSpline(int vertexType, int uCount, int vCount, int uEdge, int vEdge,
                                 const void* indices, const void* vertices);

}  // extern "C"
