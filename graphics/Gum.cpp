// The matrix stacks. Matrices are computed as sixteen floats, row by row; points are row
// vectors, so A x B applies A first.
#include <cstring>
#include <initializer_list>

#include "graphics/Gu.h"
#include "graphics/Gum.h"
#include "hux/Math.h"

namespace {

// Runs four matrix stacks in memory supplied by the caller and passes their tops to the engine.
// Operations edit the matrix at s_current in place and mark the active stack dirty; the draw calls
// here upload dirty stacks before drawing. qorGumSetMatrixStack or qorGumRestoreState must supply
// a layout first, since stack operations do nothing while s_current is null. The active stack's
// stored top can lag behind s_current, so code about to use stored tops calls SyncActiveTop first.
constexpr int kStacks = 4;

// A stack with memory keeps base <= top < end, end being one past its last slot. A nonzero dirty
// mark means qorGumUploadDirty still has to send the top.
struct GumMatrixStack {
    Matrix4* base = nullptr;  // null: the stack has no memory
    Matrix4* end = nullptr;
    Matrix4* top = nullptr;   // for the active stack the live top is s_current
    int dirty = 0;
};

// Only the frame thread uses the stacks.
int s_active = 0;
Matrix4* s_current = nullptr;  // null until a layout is accepted
GumMatrixStack s_stacks[kStacks];

struct Floats {
    float e[16];
    float& operator()(int row, int column) { return e[row * 4 + column]; }
    float operator()(int row, int column) const { return e[row * 4 + column]; }
};

// Working on a copy lets a result be stored over its own operand, which PreMultiply and
// qorGumMatrixProduct rely on.
Floats Load(const Matrix4* m) {
    Floats f;
    std::memcpy(f.e, m, sizeof f.e);
    return f;
}

void Store(Matrix4* m, const Floats& f) { std::memcpy(m, f.e, sizeof f.e); }

Floats Identity() {
    Floats f{};
    f(0, 0) = f(1, 1) = f(2, 2) = f(3, 3) = 1.0f;
    return f;
}

Floats Product(const Floats& a, const Floats& b) {
    Floats out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            out(r, c) = a(r, 0) * b(0, c) + a(r, 1) * b(1, c) + a(r, 2) * b(2, c) + a(r, 3) * b(3, c);
    }
    return out;
}

void MarkDirty() { s_stacks[s_active].dirty = 1; }

// current := m x current.
void PreMultiply(const Floats& m) {
    if (!s_current) return;
    Store(s_current, Product(m, Load(s_current)));
    MarkDirty();
}

// Rotates in the plane of the two other axes. A quarter turn about Z has s = 1 and c = 0, so the
// point (1, 0, 0) becomes (0, 1, 0).
Floats Rotation(int axis, float angle) {
    float s = qorHuxSinf(angle);
    float c = qorHuxCosf(angle);
    Floats r = Identity();
    int i = (axis + 1) % 3, j = (axis + 2) % 3;  // X: (1, 2), Y: (2, 0), Z: (0, 1)
    r(i, i) = c;
    r(i, j) = s;
    r(j, i) = -s;
    r(j, j) = c;
    return r;
}

void SyncActiveTop() {
    if (s_current) s_stacks[s_active].top = s_current;
}

Vector4 Cross(const Vector4& a, const Vector4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// Scales by 1 / length, unless that factor is 0.
void Normalise(Vector4& v) {
    float factor = 1.0f / qorHuxSqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
    if (factor == 0.0f) return;
    v.x *= factor;
    v.y *= factor;
    v.z *= factor;
}

}  // namespace

extern "C" {

void qorGumSetMatrixStack(Matrix4* memory, int projectionDepth, int viewDepth, int modelDepth, int textureDepth) {
    const int depths[kStacks] = {projectionDepth, viewDepth, modelDepth, textureDepth};
    // Projection needs at least one slot, so an accepted layout always leaves a current matrix. A
    // rejected layout changes nothing.
    if (!memory || projectionDepth <= 0 || viewDepth < 0 || modelDepth < 0 || textureDepth < 0) return;
    Matrix4* first[kStacks];
    Matrix4* slot = memory;
    // Stacks lie back to back, so memory must hold the sum of the depths. Depths 2, 1, 3, 1 start
    // at slots 0, 2, 3 and 6 and need seven matrices.
    for (int n = 0; n < kStacks; ++n) {
        first[n] = slot;
        slot += depths[n];
    }
    // Texture first, projection last, so the projection stack ends up active.
    for (int n = kStacks - 1; n >= 0; --n) {
        GumMatrixStack& stack = s_stacks[n];
        if (depths[n] == 0) {
            // The null top makes qorGumMatrixMode and the uploads pass over this stack.
            stack = GumMatrixStack{};
            continue;
        }
        stack.base = stack.top = first[n];
        stack.end = first[n] + depths[n];
        s_active = n;
        s_current = first[n];
        Store(s_current, Identity());
        stack.dirty = 1;
    }
}

void qorGumMatrixMode(int stack) {
    if (stack < 0 || stack >= kStacks || !s_current) return;
    // Records the live top before it is replaced; otherwise pushes and pops on this stack would be
    // forgotten. This matters even when the requested stack is already active, because s_current
    // is reloaded from the stored top.
    SyncActiveTop();
    if (!s_stacks[stack].top) return;
    s_active = stack;
    s_current = s_stacks[stack].top;
}

void qorGumPushMatrix(void) {
    if (!s_current) return;
    Matrix4* next = s_current + 1;
    // A full stack ignores the push: depth 3 allows two pushes above the base.
    if (reinterpret_cast<uintptr_t>(next) >= reinterpret_cast<uintptr_t>(s_stacks[s_active].end)) return;
    // The new top equals the old one, so a push needs no dirty mark.
    std::memcpy(next, s_current, sizeof *next);
    s_current = next;
}

void qorGumPopMatrix(void) {
    if (!s_current || s_current == s_stacks[s_active].base) return;
    --s_current;
    // The uncovered matrix may differ from the one last uploaded, so it has to be sent again.
    MarkDirty();
}

void qorGumLoadIdentity(void) {
    if (!s_current) return;
    Store(s_current, Identity());
    MarkDirty();
}

void qorGumLoadMatrix(const Matrix4* m) {
    if (!s_current || !m) return;
    // Source and destination may be the same matrix, which memcpy does not allow.
    std::memmove(s_current, m, sizeof *m);
    MarkDirty();
}

void qorGumStoreMatrix(Matrix4* m) {
    if (s_current && m) std::memmove(m, s_current, sizeof *m);
}

void qorGumMultMatrix(const Matrix4* m) {
    if (m) PreMultiply(Load(m));
}

void qorGumTranslate(const Vector4* v) {
    if (!s_current || !v) return;
    Floats m = Load(s_current);
    // Same result as pre-multiplying by a translation matrix, but only row 3 changes. Rows 0 to 2
    // are read and never written here, so updating in place is sound. The vector's w is ignored.
    for (int c = 0; c < 4; ++c) m(3, c) = v->x * m(0, c) + v->y * m(1, c) + v->z * m(2, c) + m(3, c);
    Store(s_current, m);
    MarkDirty();
}

void qorGumScale(const Vector4* v) {
    if (!s_current || !v) return;
    Floats m = Load(s_current);
    const float factors[3] = {v->x, v->y, v->z};
    for (int r = 0; r < 3; ++r) {
        // Row 3 is left out, so the existing translation is not scaled.
        for (int c = 0; c < 3; ++c) m(r, c) *= factors[r];
    }
    Store(s_current, m);
    MarkDirty();
}

void qorGumRotateX(float angle) { PreMultiply(Rotation(0, angle)); }

void qorGumRotateY(float angle) { PreMultiply(Rotation(1, angle)); }

void qorGumRotateZ(float angle) { PreMultiply(Rotation(2, angle)); }

// Each call pre-multiplies, so the calls run in reverse of the effect: points turn about Z first,
// then Y, then X.
void qorGumRotateZYX(const Vector4* angles) {
    if (!angles) return;
    qorGumRotateX(angles->x);
    qorGumRotateY(angles->y);
    qorGumRotateZ(angles->z);
}

// The mirror of qorGumRotateZYX: points turn about X first, then Y, then Z.
void qorGumRotateXYZ(const Vector4* angles) {
    if (!angles) return;
    qorGumRotateZ(angles->z);
    qorGumRotateY(angles->y);
    qorGumRotateX(angles->x);
}

// The quaternion must have unit length, as it is not normalised here. With z = w = 0.7071, element
// (0, 0) becomes 0 and (0, 1) becomes 1, the same quarter turn about Z that Rotation gives.
void qorGumRotateQuaternion(const Quaternion* q) {
    if (!q) return;
    float x = q->x, y = q->y, z = q->z, w = q->w;
    Floats m = Identity();
    m(0, 0) = 1 - 2 * y * y - 2 * z * z;
    m(0, 1) = 2 * x * y + 2 * w * z;
    m(0, 2) = 2 * x * z - 2 * w * y;
    m(1, 0) = 2 * x * y - 2 * w * z;
    m(1, 1) = 1 - 2 * x * x - 2 * z * z;
    m(1, 2) = 2 * y * z + 2 * w * x;
    m(2, 0) = 2 * x * z + 2 * w * y;
    m(2, 1) = 2 * y * z - 2 * w * x;
    m(2, 2) = 1 - 2 * x * x - 2 * y * y;
    PreMultiply(m);
}

// Looks down negative z; the -1 in row 2 copies -z into w for the later divide. With near 1 and
// far 3, row 2 holds -2 and row 3 holds -3, so z = -1 maps to -1 and z = -3 to 3 / 3 = 1. The half
// angle's sine and aspect must not be 0, and near must differ from far.
void qorGumPerspective(float angle, float aspect, float nearZ, float farZ) {
    float t = qorHuxCosf(angle * 0.5f) / qorHuxSinf(angle * 0.5f);
    Floats p{};
    p(0, 0) = t / aspect;
    p(1, 1) = t;
    p(2, 2) = (nearZ + farZ) / (nearZ - farZ);
    p(2, 3) = -1.0f;
    p(3, 2) = 2.0f * nearZ * farZ / (nearZ - farZ);
    PreMultiply(p);
}

// Maps each range onto -1 to 1 and leaves w at 1. Left 0 and right 480 give scale 2 / 480 and
// shift -1, so 240 lands on 0. Opposite edges must differ.
void qorGumOrtho(float left, float right, float bottom, float top, float nearZ, float farZ) {
    Floats o{};
    o(0, 0) = 2.0f / (right - left);
    o(1, 1) = 2.0f / (top - bottom);
    o(2, 2) = -2.0f / (farZ - nearZ);
    o(3, 0) = -(right + left) / (right - left);
    o(3, 1) = -(top + bottom) / (top - bottom);
    o(3, 2) = -(farZ + nearZ) / (farZ - nearZ);
    o(3, 3) = 1.0f;
    PreMultiply(o);
}

// Depth terms match qorGumPerspective. The first two elements of row 2 shift an off-centre window
// and become 0 when its opposite edges are symmetric.
void qorGumFrustum(float left, float right, float bottom, float top, float nearZ, float farZ) {
    Floats f{};
    f(0, 0) = 2.0f * nearZ / (right - left);
    f(1, 1) = 2.0f * nearZ / (top - bottom);
    f(2, 0) = (right + left) / (right - left);
    f(2, 1) = (top + bottom) / (top - bottom);
    f(2, 2) = -(farZ + nearZ) / (farZ - nearZ);
    f(2, 3) = -1.0f;
    f(3, 2) = -2.0f * farZ * nearZ / (farZ - nearZ);
    PreMultiply(f);
}

void qorGumLookAt(const Vector4* eye, const Vector4* centre, const Vector4* up) {
    if (!eye || !centre || !up || !s_current) return;
    // Points from the centre back to the eye, since the view looks down negative z. Eye and centre
    // must differ, and up must not be parallel to this axis, or an axis has no length to
    // normalise.
    Vector4 z{eye->x - centre->x, eye->y - centre->y, eye->z - centre->z, 0.0f};
    Normalise(z);
    Vector4 s = Cross(*up, z);
    Vector4 y = Cross(z, s);
    Normalise(s);
    Normalise(y);
    Floats l = Identity();
    const Vector4* columns[3] = {&s, &y, &z};
    for (int c = 0; c < 3; ++c) {
        l(0, c) = columns[c]->x;
        l(1, c) = columns[c]->y;
        l(2, c) = columns[c]->z;
    }
    PreMultiply(l);
    // Added after the rotation, so it reaches points before it: the eye moves to the origin and
    // the axes are turned around it.
    const Vector4 back{-eye->x, -eye->y, -eye->z, 0.0f};
    qorGumTranslate(&back);
}

void qorGumMatrixProduct(Matrix4* result, const Matrix4* a, const Matrix4* b) {
    if (!result || !a || !b) return;
    Store(result, Product(Load(b), Load(a)));
}

void qorGumTransformPoint(Vector4* result, const Matrix4* m, const Vector4* point) {
    if (!result || !m || !point) return;
    Floats f = Load(m);
    // The input's w is ignored and taken as 1, so row 3 is always added as translation.
    const float p[4] = {point->x, point->y, point->z, 1.0f};
    float out[4];
    for (int c = 0; c < 4; ++c) out[c] = p[0] * f(0, c) + p[1] * f(1, c) + p[2] * f(2, c) + p[3] * f(3, c);
    *result = {out[0], out[1], out[2], out[3]};
}

// Takes a point through model, view and projection, then divides by w. The result's w holds the
// reciprocal: a transformed w of 2 halves x, y and z and returns 0.5. The transformed w must not
// be 0.
void qorGumProjectPoint(Vector4* result, const Vector4* point) {
    if (!result || !point || !s_current) return;
    SyncActiveTop();
    Floats combined = Load(s_stacks[kGumProjection].top);
    // View is multiplied in before model, giving model x view x projection. A stack without memory
    // counts as identity.
    for (int n : {kGumView, kGumModel}) {
        if (s_stacks[n].top) combined = Product(Load(s_stacks[n].top), combined);
    }
    Matrix4 m;
    Store(&m, combined);
    Vector4 p;
    qorGumTransformPoint(&p, &m, point);
    *result = {p.x / p.w, p.y / p.w, p.z / p.w, 1.0f / p.w};
}

// Sends the top whether or not it is dirty, and leaves the mark set, so the next qorGumUploadDirty
// sends it again.
void qorGumUploadMatrix(int stack) {
    if (stack < 0 || stack >= kStacks) return;
    SyncActiveTop();
    if (const Matrix4* top = s_stacks[stack].top) {
        Floats f = Load(top);
        qorGuSetMatrix(stack, f.e);
    }
}

void qorGumUploadCurrent(void) { qorGumUploadMatrix(s_active); }

void qorGumUploadDirty(void) {
    for (int n = 0; n < kStacks; ++n) {
        if (!s_stacks[n].dirty) continue;
        qorGumUploadMatrix(n);
        s_stacks[n].dirty = 0;
    }
}

void qorGumUpdateMatrix(void) { qorGumUploadDirty(); }

// Copies pointers and marks, not matrices: the stack memory must stay in place until the restore,
// and edits made to it meanwhile remain. The live top is saved separately from the stored one, so
// both return as they were.
void qorGumSaveState(GumSavedState* state) {
    if (!state) return;
    state->active = s_active;
    state->current = s_current;
    for (int n = 0; n < kStacks; ++n) {
        state->stacks[n] = {s_stacks[n].base, s_stacks[n].end, s_stacks[n].top};
        state->dirty[n] = s_stacks[n].dirty;
    }
}

void qorGumRestoreState(const GumSavedState* state) {
    // Only the active index is checked; the pointers are taken as given and must come from
    // qorGumSaveState.
    if (!state || state->active < 0 || state->active >= kStacks) return;
    s_active = static_cast<int>(state->active);
    s_current = state->current;
    for (int n = 0; n < kStacks; ++n) {
        s_stacks[n] = {state->stacks[n].base, state->stacks[n].end, state->stacks[n].top,
                       static_cast<int>(state->dirty[n])};
    }
}

void qorGumDrawArray(int primitive, int vertexType, int count, const void* indices, const void* vertices) {
    // Matrices must precede the draw commands that use them. If no stack has been marked since the
    // last upload, this sends nothing.
    qorGumUploadDirty();
    qorGuDrawArray(primitive, vertexType, count, indices, vertices);
}

void qorGumDrawArrayN(int primitive, int vertexType, int count, int times, const void* indices,
                      const void* vertices) {
    qorGumUploadDirty();
    qorGuDrawArrayN(primitive, vertexType, count, times, indices, vertices);
}

void qorGumDrawBezier(int vertexType, int uCount, int vCount, const void* indices, const void* vertices) {
    qorGumUploadDirty();
    qorGuDrawBezier(vertexType, uCount, vCount, indices, vertices);
}

void qorGumDrawSpline(int vertexType, int uCount, int vCount, int uEdge, int vEdge, const void* indices,
                      const void* vertices) {
    qorGumUploadDirty();
    qorGuDrawSpline(vertexType, uCount, vCount, uEdge, vEdge, indices, vertices);
}

}  // extern "C"
