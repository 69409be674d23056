// The matrix stacks' operations that stay inside the framework, and the vertical-blank
// handler installer of the display surfaces.
#pragma once
#include <cstdint>

#include "hux/Gum.h"

// What qorGumSaveState copies out: the active stack, the current matrix, each stack's
// base, end and top, and the dirty marks.
struct GumSavedState {
    intptr_t active;
    Matrix4* current;
    struct {
        Matrix4* base;
        Matrix4* end;
        Matrix4* top;
    } stacks[4];
    intptr_t dirty[4];
};

using HuxVblankHandler = void (*)(int slot, void* argument);

extern "C" {

void qorGumLoadMatrix(const Matrix4* m);
void qorGumStoreMatrix(Matrix4* m);
void qorGumMultMatrix(const Matrix4* m);
void qorGumRotateZYX(const Vector4* angles);
void qorGumRotateXYZ(const Vector4* angles);
void qorGumRotateQuaternion(const Quaternion* q);
void qorGumOrtho(float left, float right, float bottom, float top, float nearZ, float farZ);
void qorGumFrustum(float left, float right, float bottom, float top, float nearZ, float farZ);
void qorGumLookAt(const Vector4* eye, const Vector4* centre, const Vector4* up);
// result := b x a; result may be a or b.
void qorGumMatrixProduct(Matrix4* result, const Matrix4* a, const Matrix4* b);
void qorGumTransformPoint(Vector4* result, const Matrix4* m, const Vector4* point);
void qorGumProjectPoint(Vector4* result, const Vector4* point);
void qorGumUploadMatrix(int stack);
void qorGumUploadCurrent(void);
void qorGumUploadDirty(void);
void qorGumSaveState(GumSavedState* state);
void qorGumRestoreState(const GumSavedState* state);
void qorGumDrawArrayN(int primitive, int vertexType, int count, int times, const void* indices,
                      const void* vertices);

// Installs (or with a null handler removes) a vertical-blank handler in slot 0 or 1; returns 0
// or the interrupt service's negative code.
int qorHuxSetVblankHandler(int slot, HuxVblankHandler handler, void* argument);

}  // extern "C"
