// The video output of the widget system: the requests of the application framework, the hold
// count, and the switch that Present makes after its flip.
#include "hux/Camera.h"
#include "hux/DisplaySurface.h"
#include "hux/Gu.h"
#include "hux/Widget.h"
#include "hux/WidgetSystem.h"
#include "huxhost/graphics/Ge.h"
#include "huxhost/shell/TzoBridge.h"
#include "widget/PhSystem.h"

using namespace PhEventBits;

extern "C" {
HUX_EXPORT int32_t qorHuxPhiOutputMode = 0;
HUX_EXPORT int32_t qorHuxPhiOutputVariant = 1;
const int32_t qorHuxPhiOutputTable[4][10] = {  // exported by its declaration
    {0, PhOutputCode::kLcd, 480, 272, 480, 272, 480, 272, 272, 272},
    {0, PhOutputCode::kInterlacedTv, 720, 503, 720, 240, 720, 180, 240, 240},
    {0, PhOutputCode::kProgressiveTv, 720, 480, 720, 480, 720, 360, 480, 480},
    {2, PhOutputCode::kInterlacedTv, 720, 503, 720, 240, 720, 180, 240, 240},
};
}

namespace {

constexpr int32_t kModeCount = 4;
constexpr int32_t kVariantCount = 3;
constexpr int32_t kVariantCodes[kVariantCount] = {2, 1, 0};
constexpr int32_t kPixel8888 = 3;
constexpr int16_t kDisplayBuffers = 2;
constexpr int32_t kNoDepth = -1;
constexpr int kBlankFrameWidth = 64;
constexpr int kFourMegabytes = 0x400000;
constexpr int kTwoMegabytes = 0x200000;

struct OutputState {
    bool changePending = false;
    bool notificationPending = false;
    int32_t holdCount = 0;
    int32_t pendingMode = 0;
    int32_t pendingVariant = 1;
    int32_t option = 0;
    int32_t pairFirst = 0;
    int32_t pairSecond = 3;
    // The interlaced display surface the last switch made: only that one has a field to tell.
    // Held, so that no other surface can take its address while it is compared.
    SurfaceRef interlaced;
};

OutputState& Output() {
    static OutputState state;
    return state;
}

// Cameras size their picture from the output table and draw into the main display surface.
// These are the two steps the switch asks of every camera of every plane.
void DropCameraTarget(PhCamera* camera) { camera->DropTarget(); }

void UpdateCameraResolution(PhCamera* camera) { camera->UpdateResolution(); }

void ForEachCamera(void (*step)(PhCamera*)) {
    for (int32_t i = 0; i < PhSystem::GetPlaneCount(); ++i) {
        const PhScene* scene = PhSystem::GetPlane(i);
        if (scene == nullptr) continue;
        for (int32_t c = 0; c < scene->GetCameraCount(); ++c) {
            if (PhCamera* camera = scene->GetCamera(c)) step(camera);
        }
    }
}

void HandOverOutputValues() {
    const OutputState& o = Output();
    qorTzoBridgeSetOutputOption(o.option);
    qorTzoBridgeEnableOutput(1);
    qorTzoBridgeSetOutputFormat(kVariantCodes[qorHuxPhiOutputVariant], o.pairFirst, o.pairSecond);
}

// Replaces the main display surface by one for the pending mode and hands the mode over.
void Switch() {
    OutputState& o = Output();
    qorGuDispBuffer(0, 0, 0, kBlankFrameWidth);
    ForEachCamera(DropCameraTarget);
    PhSystem::SetCurrentSurface(SurfaceRef());
    o.interlaced = SurfaceRef();
    *qorHuxPhiGetMainSurface() = SurfaceRef();  // the old surface goes with its last reference

    const int32_t oldMode = qorHuxPhiOutputMode;
    const int32_t oldVariant = qorHuxPhiOutputVariant;
    qorHuxPhiOutputMode = o.pendingMode;
    qorHuxPhiOutputVariant = o.pendingVariant;
    const int32_t* row = qorHuxPhiOutputTable[qorHuxPhiOutputMode];
    const auto width = static_cast<int16_t>(row[PhOutputWord::kSurfaceWidth]);
    const auto height = static_cast<int16_t>(row[PhOutputWord::kSurfaceHeight]);
    if (row[PhOutputWord::kCode] == PhOutputCode::kInterlacedTv) {
        o.interlaced = SurfaceRef(new InterlacedDisplaySurface(width, height, kPixel8888, kDisplayBuffers, kNoDepth));
        *qorHuxPhiGetMainSurface() = o.interlaced;
    } else {
        *qorHuxPhiGetMainSurface() = SurfaceRef(new QorVblankSync(width, height, kPixel8888, kDisplayBuffers, kNoDepth));
    }
    ForEachCamera(UpdateCameraResolution);

    qorTzoBridgeSetOutputKind(row[PhOutputWord::kKind]);
    qorTzoBridgeSetOutputMode(row[PhOutputWord::kCode], row[PhOutputWord::kSurfaceWidth],
                              row[PhOutputWord::kSurfaceHeight]);
    const PhEvent changed(PhEventCode::kOutputChanged, kBroadcast, 0, qorHuxPhiOutputMode, qorHuxPhiOutputVariant,
                          oldMode, oldVariant);
    PhSystem::PostEvent(&changed);
}

}  // namespace

namespace {

// A mode or variant request: both the change and its notification become pending.
int RequestSwitch(int32_t value, int32_t count, int32_t& pending) {
    if (value < 0 || value >= count) return -1;
    if (value == pending) return 0;
    pending = value;
    Output().changePending = Output().notificationPending = true;
    return 1;
}

}  // namespace

int PhSystem::SetOutputMode(int32_t mode) { return RequestSwitch(mode, kModeCount, Output().pendingMode); }

int PhSystem::SetOutputVariant(int32_t variant) {
    return RequestSwitch(variant, kVariantCount, Output().pendingVariant);
}

int PhSystem::SetOutputOption(int32_t value) {
    OutputState& o = Output();
    if (value == o.option) return 0;
    o.option = value;
    o.changePending = true;
    return 1;
}

int PhSystem::SetOutputOptionPair(int32_t first, int32_t second) {
    OutputState& o = Output();
    if (first == o.pairFirst && second == o.pairSecond) return 0;
    o.pairFirst = first;
    o.pairSecond = second;
    o.changePending = true;
    return 1;
}

int32_t PhSystem::QueryOutput() {
    QorTzoOutputInfo info{};
    qorTzoBridgeGetOutputInfo(&info);
    return info.words[0];
}

void PhSystem::HoldOutputChange() { ++Output().holdCount; }

void PhSystem::ReleaseOutputChange() {
    OutputState& o = Output();
    if (o.holdCount > 0) --o.holdCount;
}

int32_t PhSystem::OutputHoldCount() { return Output().holdCount; }
bool PhSystem::OutputChangePending() { return Output().changePending; }

void PhSystem::ResetOutput() {
    Output() = OutputState{};
    qorHuxPhiOutputMode = 0;
    qorHuxPhiOutputVariant = 1;
}

void PhSystem::ApplyOutputChange() {
    OutputState& o = Output();
    if (!o.changePending) return;
    if (qorTzoBridgeQueryTvOut() <= 0) {
        // Dropped: forget the requested mode too, or the next option change would switch to it.
        o.changePending = o.notificationPending = false;
        o.pendingMode = qorHuxPhiOutputMode;
        o.pendingVariant = qorHuxPhiOutputVariant;
        return;
    }
    if (o.pendingMode != qorHuxPhiOutputMode || o.pendingVariant != qorHuxPhiOutputVariant) {
        if (o.notificationPending) {
            o.notificationPending = false;
            PhEvent changing(PhEventCode::kOutputChanging, kBroadcast, 0, o.pendingMode, o.pendingVariant,
                             qorHuxPhiOutputMode, qorHuxPhiOutputVariant);
            DispatchEvent(&changing);
        }
        if (o.holdCount > 0) return;
        // A listener of the notification may have asked for the current output back.
        if (o.pendingMode != qorHuxPhiOutputMode || o.pendingVariant != qorHuxPhiOutputVariant) Switch();
    }
    HandOverOutputValues();
    o.changePending = false;
}

int32_t qorHuxPhiQueryVramSize() {
    if (qorTzoBridgeQueryVram() == kFourMegabytes) {
        qorTzoBridgeSetVramSize(kFourMegabytes, kTwoMegabytes);
        return static_cast<int32_t>(qorGeEdramGetSize());
    }
    return kTwoMegabytes;
}

extern "C" HUX_EXPORT int qorHuxPhiGetDisplayField(void) {
    Surface* interlaced = Output().interlaced.Get();
    const Surface* current = PhSystem::GetCurrentSurface();
    if (current == nullptr || current != interlaced) return 0;
    if (qorHuxPhiOutputTable[qorHuxPhiOutputMode][PhOutputWord::kCode] != PhOutputCode::kInterlacedTv) return 0;
    return static_cast<InterlacedDisplaySurface*>(interlaced)->SecondStep() ? 1 : 0;
}
