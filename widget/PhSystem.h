// The widget system: one process-wide instance that owns the main display surface, the root
// widget "phi_manager", the plane list (the pages) and its draw snapshot, the event queue, the
// focused handler and the active scene, and the display list of the frame. It runs entirely on
// the caller's thread and has no thread of its own.
#pragma once
#include <cstdint>

#include "hux/Event.h"
#include "hux/Surface.h"
#include "hux/WidgetSystem.h"

class PhEventQueue;
class PhHandler;
class PhScene;
class PhWidget;

class PhSystem {
public:
    explicit PhSystem(const SurfaceRef& mainSurface);
    virtual ~PhSystem();
    PhSystem(const PhSystem&) = delete;
    PhSystem& operator=(const PhSystem&) = delete;

    static int DispatchEvent(PhEvent* event);
    static int PostEvent(const PhEvent* event);
    static int ProcessEvents();

    static PhScene* GetPlane(int32_t i);
    static int32_t GetPlaneCount();
    static void AddPlane(PhScene* scene);
    static int InsertPlane(PhScene* scene, int32_t i);
    static int RemovePlane(PhScene* scene);
    static int RemovePlaneAt(int32_t i);
    // A scene deleted before the next collection leaves the draw snapshot at once.
    static void RemoveFromSnapshot(PhScene* scene);
    // The planes the sub-frame update, broadcasts and the render pass walk.
    static int32_t GetSnapshotCount();
    static PhScene* GetSnapshotPlane(int32_t i);

    static PhHandler* SetFocusHandler(PhHandler* handler);
    static int ClearFocusHandler(PhHandler* handler, uint8_t alsoScene);
    static PhHandler* GetFocusHandler();
    static PhScene* SetActiveScene(PhScene* scene);
    static int ClearActiveScene(PhScene* scene);
    static PhScene* GetActiveScene();
    static int SetCurrentSurface(const SurfaceRef& surface);
    static Surface* GetCurrentSurface();

    // Output requests of the application framework, applied by the next Present. 1 when a
    // change is now pending, 0 when nothing changed, -1 for a mode outside the output table or
    // a variant outside 0-2.
    static int SetOutputMode(int32_t mode);
    static int SetOutputVariant(int32_t variant);
    static int SetOutputOption(int32_t value);
    static int SetOutputOptionPair(int32_t first, int32_t second);
    // The first word of the bridge's output record.
    static int32_t QueryOutput();
    // While held, a pending change waits (the flip goes on); release never goes below 0.
    static void HoldOutputChange();
    static void ReleaseOutputChange();
    static int32_t OutputHoldCount();
    static bool OutputChangePending();
    // Back to the loaded output state (LCD, variant 1, nothing pending).
    static void ResetOutput();

    static PhWidget* GetRootWidget();
    static PhEventQueue& EventQueue();

    bool CreateRootWidget();
    static void Shutdown();
    static int SetDisplayListBuffer(void* block, int32_t size, bool external);
    static void Update();
    static void Render();
    static void Cleanup();
    static void Present();

private:
    static void ApplyOutputChange();
};

// Called by the application framework.
// Start-up; false when a start-up allocation failed (the system is then left stopped).
bool qorHuxPhiInit(int32_t mode, int32_t displayListSize, int32_t textHeapSize, int32_t textOption);
void qorHuxPhiBeginFrame();
void qorHuxPhiUpdate(int32_t index, int32_t count, float timeScale);
void qorHuxPhiPresent(float unused);
void qorHuxPhiTerm();
// The animation pump of every sub-frame.
void qorHuxPhiPumpAnimations();
// The VRAM the framework may use by default: 4 MB when the console has them, else 2 MB.
int32_t qorHuxPhiQueryVramSize();

// Posting of input: the pad posts device 0, the second key source device 2.
int qorHuxPhiPostKeyEvent(uint32_t code, uint32_t highNibble, uint32_t device, uint32_t flags,
                          uint32_t key);
int qorHuxPhiPostInputEvent(uint32_t code, int32_t payload0, int32_t payload1, int32_t payload2);
