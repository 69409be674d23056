/*
 * Keeps the widget system's shared state in one SystemState and runs the frame over it. Posted
 * events go into a queue that is drained at the start of each sub-frame, and the planes are then
 * updated. On the last sub-frame the planes are also drawn, destroyed widgets are collected and
 * the snapshot is rebuilt, and Present flips afterwards. Updates, broadcasts and drawing walk the
 * snapshot and not the live plane list, so a plane added or removed takes effect there only after
 * the next Cleanup. qorHuxPhiInit must succeed before the frame calls, and qorHuxPhiTerm undoes
 * it, including a start-up that stopped halfway.
 */
#include "widget/PhSystem.h"

#include <atomic>
#include <new>

#include "graphics/Gu.h"
#include "models/GmoModel.h"
#include "huxhost/graphics/Display.h"
#include "hux/DisplaySurface.h"
#include "hux/GimPicture.h"
#include "hux/Gu.h"
#include "hux/Gum.h"
#include "hux/Heap.h"
#include "hux/MemoryPool.h"
#include "hux/RenderParam.h"
#include "hux/TextBlink.h"
#include "hux/Widget.h"
#include "widget/IndexOf.h"
#include "text/TextLayoutThread.h"
#include "widget/PhEventQueue.h"

using namespace PhEventBits;

extern "C" {
// Render must still initialise the graphics library while kReinitialise is set. qorHuxPhiTerm puts
// this same value back, so a later start begins from the same state.
HUX_EXPORT uint32_t qorHuxPhiRenderFlags = PhRenderFlags::kExternalDisplay | PhRenderFlags::kReinitialise;
HUX_EXPORT PhHandler* qorHuxPhiFocusHandler = nullptr;
}

namespace {

constexpr int32_t kQueueCapacity = 16;
constexpr int kStackDepths[4] = {6, 6, 12, 4};  // projection, view, model, texture
// Must equal the sum of kStackDepths, 6 + 6 + 12 + 4 = 28, because the library carves all four
// stacks out of one array.
constexpr int kStackMatrices = 28;
constexpr int kPixel8888 = 3;
constexpr int16_t kScreenWidth = 480;
constexpr int16_t kScreenHeight = 272;
constexpr uint32_t kClearAll = 7;
constexpr int kGuClearColour = 1;
constexpr int kGuClearStencil = 2;
constexpr uint32_t kClearFlagColour = 0x1;
constexpr uint32_t kClearFlagStencil = 0x4;
constexpr int kBlendFollowGlobal = 10;
constexpr int kBlendAdditive = 2;
constexpr int kRenderParamBlend = 6;

// The widget system's module state: one of each.
struct SystemState {
    // The live page list, in drawing order: a later plane is drawn over an earlier one. It holds
    // plain pointers, and removing an entry does not delete the scene.
    Vector<PhScene*> planes;
    Vector<PhScene*> snapshot;
    PhWidget* root = nullptr;
    PhScene* activeScene = nullptr;
    PhEventQueue queue{kQueueCapacity};
    void* displayList = nullptr;
    int32_t displayListSize = 0;
    SurfaceRef currentSurface;
    SurfaceRef mainSurface;
    // Bumped in each frame that draws to the system's own display and used as the stencil clear
    // value. Being 8 bits wide, it goes from 255 back to 0.
    uint8_t stencilCounter = 0;
    alignas(16) Matrix4 stacks[kStackMatrices];
    uint32_t clearFlags = kClearAll;
    int frameBlendMode = 9;
    PhSystem* system = nullptr;
    void* displayListBlock = nullptr;
    MemoryPool* textPool = nullptr;
    void* textHeapBlock = nullptr;
};

// Built on the first call, so the exported functions can use it whatever the order in which other
// globals are initialised.
SystemState& State() {
    static SystemState state;
    return state;
}

void* AllocateAligned16(size_t size) { return qorHuxMemalign(16, size); }
void FreeBlock(void* block) { qorHuxFree(block); }

void SetMatrixStacks() {
    qorGumSetMatrixStack(State().stacks, kStackDepths[0], kStackDepths[1], kStackDepths[2], kStackDepths[3]);
}


// The atomic load reads the counter whole even if another thread is changing it.
int32_t MoviePlayers() { return std::atomic_ref<int32_t>(qorHuxPhiMoviePlayerCount).load(); }

// Copies the pointers only. Because the frame walks this copy, code that edits the plane list
// during an update does not shift the indices being walked.
bool CopyPlanesToSnapshot() {
    SystemState& s = State();
    s.snapshot.Clear();
    return s.snapshot.InsertRange(0, s.planes.begin(), s.planes.end());
}

// The pool goes before the block because it was built over that memory. Both pointers end up null,
// so calling this with nothing allocated does nothing.
void FreeTextSystem() {
    SystemState& s = State();
    delete s.textPool;
    s.textPool = nullptr;
    if (s.textHeapBlock != nullptr) qorHuxFree(s.textHeapBlock);
    s.textHeapBlock = nullptr;
}

}  // namespace

// ---- the system object

PhSystem::PhSystem(const SurfaceRef& mainSurface) {
    State().mainSurface = mainSurface;
    // A constructor cannot return the failure, so qorHuxPhiInit tests the root pointer afterwards.
    CreateRootWidget();
}

PhSystem::~PhSystem() = default;

bool PhSystem::CreateRootWidget() {
    SystemState& s = State();
    s.root = new PhWidget(nullptr, nullptr);
    if (s.root == nullptr) return false;
    s.root->m_name.Assign("phi_manager");
    return true;
}

PhWidget* PhSystem::GetRootWidget() { return State().root; }
PhEventQueue& PhSystem::EventQueue() { return State().queue; }

// ---- planes

PhScene* PhSystem::GetPlane(int32_t i) {
    const Vector<PhScene*>& planes = State().planes;
    return i < 0 || i >= planes.Count() ? nullptr : planes[i];
}

int32_t PhSystem::GetPlaneCount() { return State().planes.Count(); }
void PhSystem::AddPlane(PhScene* scene) { State().planes.PushBack(scene); }

int PhSystem::InsertPlane(PhScene* scene, int32_t i) {
    Vector<PhScene*>& planes = State().planes;
    // An index equal to the count is allowed and appends: with 3 planes, 0 to 3 are valid here,
    // while the other index checks stop at 2.
    if (i < 0 || i > planes.Count()) return 0;
    return planes.Insert(i, scene) >= 0 ? 1 : 0;
}

int PhSystem::RemovePlane(PhScene* scene) {
    const int32_t i = IndexOf(State().planes, scene);
    return i < 0 ? 0 : RemovePlaneAt(i);
}

int PhSystem::RemovePlaneAt(int32_t i) {
    Vector<PhScene*>& planes = State().planes;
    if (i < 0 || i >= planes.Count()) return 0;
    // The range is half open, so this removes exactly one entry. The snapshot is left alone, and
    // the plane is still updated and drawn until the next Cleanup.
    planes.Erase(i, i + 1);
    return 1;
}

void PhSystem::RemoveFromSnapshot(PhScene* scene) {
    Vector<PhScene*>& snapshot = State().snapshot;
    const int32_t i = IndexOf(snapshot, scene);
    if (i >= 0) snapshot.Erase(i, i + 1);
}

int32_t PhSystem::GetSnapshotCount() { return State().snapshot.Count(); }

PhScene* PhSystem::GetSnapshotPlane(int32_t i) {
    const Vector<PhScene*>& snapshot = State().snapshot;
    return i < 0 || i >= snapshot.Count() ? nullptr : snapshot[i];
}

// ---- focus and the active scene

PhHandler* PhSystem::SetFocusHandler(PhHandler* handler) {
    PhHandler* previous = qorHuxPhiFocusHandler;
    qorHuxPhiFocusHandler = handler;
    return previous;
}

PhHandler* PhSystem::GetFocusHandler() { return qorHuxPhiFocusHandler; }

// Returns 0 when nothing has the focus, -1 when another handler has it, and 1 when it was cleared.
// A null handler matches whichever one has the focus. The active scene is dropped only along with
// the focus, and without its deactivate callback.
int PhSystem::ClearFocusHandler(PhHandler* handler, uint8_t alsoScene) {
    if (qorHuxPhiFocusHandler == nullptr) return 0;
    if (handler != nullptr && handler != qorHuxPhiFocusHandler) return -1;
    qorHuxPhiFocusHandler = nullptr;
    if (alsoScene) State().activeScene = nullptr;
    return 1;
}

PhScene* PhSystem::SetActiveScene(PhScene* scene) {
    SystemState& s = State();
    PhScene* previous = s.activeScene;
    // Passing null only asks for the current scene and does not clear it; ClearActiveScene does
    // that.
    if (scene == nullptr || scene == previous) return previous;
    // Stored before the callbacks run, so a callback that asks for the active scene already gets
    // the new one. The old scene is told first, then the new one.
    s.activeScene = scene;
    if (previous != nullptr) {
        PhEvent event(PhEventCode::kStopsBeingCurrent, kInput, 0, 0, 0, 0, 0);
        previous->FireCallback(PhSceneCallback::kDeactivate, &event);
    }
    PhEvent event(PhEventCode::kBecomesCurrent, kInput, 0, 0, 0, 0, 0);
    scene->FireCallback(PhSceneCallback::kActivate, &event);
    return previous;
}

int PhSystem::ClearActiveScene(PhScene* scene) {
    SystemState& s = State();
    if (s.activeScene == nullptr) return 0;
    if (scene != nullptr && scene != s.activeScene) return -1;
    s.activeScene = nullptr;
    return 1;
}

PhScene* PhSystem::GetActiveScene() { return State().activeScene; }
Surface* PhSystem::GetCurrentSurface() { return State().currentSurface.Get(); }

int PhSystem::SetCurrentSurface(const SurfaceRef& surface) {
    SystemState& s = State();
    if (s.currentSurface.Get() == surface.Get()) return 0;
    s.currentSurface = surface;
    return 1;
}

// ---- events

int PhSystem::PostEvent(const PhEvent* event) {
    if (event == nullptr) return -1;
    PhEventQueue& queue = State().queue;
    if (!queue.Push(event)) return -1;
    // A key-down for keys 1 to 4 also queues a focus move right behind it. The move keeps all bits
    // outside the code field, so it is routed like the key itself. A result of -1 can therefore
    // also mean that the key went in but its move did not.
    const uint32_t key = event->Key();
    if (event->Code() == PhEventCode::kKeyDown && key >= 1 && key <= 4) {
        PhEvent move = *event;
        move.m_code = (event->m_code & ~kCodeMask) | PhEventCode::kFocusMove;
        if (!queue.Push(&move)) return -1;
    }
    return 1;
}

int PhSystem::DispatchEvent(PhEvent* event) {
    if (event == nullptr) return -1;
    SystemState& s = State();
    // Input goes through the root only while some handler has the focus. Otherwise it falls
    // through to the tests below and ends with -1 if it is neither a broadcast nor has a target.
    if ((event->m_code & kInput) && qorHuxPhiFocusHandler != nullptr && s.root != nullptr) {
        return s.root->DispatchEvent(event);
    }
    if (event->m_code & kBroadcast) {
        // By index: a plane's handling may shrink the snapshot (a scene deleted outright).
        for (int32_t i = 0; i < s.snapshot.Count(); ++i) {
            // Each plane gets a fresh copy, so what one plane changes in the event does not reach
            // the next.
            PhEvent copy = *event;
            s.snapshot[i]->HandleEvent(&copy);
        }
        return 0;
    }
    if (event->m_target == nullptr) return -1;
    return event->m_target->HandleEvent(event);
}

int PhSystem::ProcessEvents() {
    // Loops until the queue is empty, so events that a handler posts while this runs are
    // dispatched in the same call.
    PhEvent event;
    while (State().queue.PopFront(&event)) DispatchEvent(&event);
    return 1;
}

int qorHuxPhiPostKeyEvent(uint32_t code, uint32_t highNibble, uint32_t device, uint32_t flags, uint32_t key) {
    // Packs four fields into one word. Each is masked first so that an oversized value cannot
    // spill into its neighbour: a highNibble of 0x12 is stored as 2, and a key of 0x1FF as 0xFF.
    const uint32_t parameter = (highNibble & 0xF) << PhKeyParam::kHighNibbleShift |
                               (device & 0xF) << PhKeyParam::kDeviceShift |
                               (flags & 0xFF) << PhKeyParam::kFlagsShift | (key & 0xFF);
    const PhEvent event(code, kInput, parameter, 0, 0, 0, 0);
    return PhSystem::PostEvent(&event);
}

int qorHuxPhiPostInputEvent(uint32_t code, int32_t payload0, int32_t payload1, int32_t payload2) {
    const PhEvent event(code, kInput, 0, payload0, payload1, payload2, 0);
    return PhSystem::PostEvent(&event);
}

extern "C" HUX_EXPORT int qorHuxPhiPostBroadcastEvent(uint32_t code, int32_t payload0, int32_t payload1) {
    const PhEvent event(code, kBroadcast, 0, payload0, payload1, 0, 0);
    return PhSystem::PostEvent(&event);
}

extern "C" HUX_EXPORT int qorHuxPhiFlushEvents(const PhEvent* event, uint32_t filter) {
    if (event == nullptr) return 0;
    PhEventQueue& queue = State().queue;
    const uint32_t key = event->Key();
    // Mirrors PostEvent: flushing a key-down for keys 1 to 4 must also remove the focus moves
    // queued with it, or the focus would still move. The result comes from the second removal
    // alone.
    if (event->Code() == PhEventCode::kKeyDown && key >= 1 && key <= 4) {
        const PhEvent move(PhEventCode::kFocusMove, kInput, 0, 0, 0, 0, 0);
        queue.RemoveMatching(&move, filter);
    }
    return queue.RemoveMatching(event, filter);
}

// ---- display list and rendering

int PhSystem::SetDisplayListBuffer(void* block, int32_t size, bool external) {
    // An empty buffer is refused before anything is stored, so a rejected call keeps the previous
    // display list.
    if (block == nullptr || size <= 0) return -1;
    SystemState& s = State();
    s.displayList = block;
    s.displayListSize = size;
    // With an external display the library set-up is put off to the next Render. Otherwise it is
    // done here, and both flags are cleared so that Render does not repeat it.
    if (external) {
        qorHuxPhiRenderFlags |= PhRenderFlags::kExternalDisplay | PhRenderFlags::kReinitialise;
    } else {
        qorGuInit();
        SetMatrixStacks();
        qorHuxPhiRenderFlags &= ~(PhRenderFlags::kExternalDisplay | PhRenderFlags::kReinitialise);
    }
    return 0;
}

extern "C" HUX_EXPORT void qorHuxPhiBeginDisplayList(void) {
    SystemState& s = State();
    qorGuStart(0, s.displayList, s.displayListSize);
}

extern "C" HUX_EXPORT void qorHuxPhiEndDisplayList(void) {
    qorGuFinish();
    // Waits for the list to finish, since the next qorHuxPhiBeginDisplayList writes into the same
    // buffer.
    qorGuSync(0, 0);
}

extern "C" HUX_EXPORT SurfaceRef* qorHuxPhiGetMainSurface(void) { return &State().mainSurface; }
extern "C" HUX_EXPORT void qorHuxPhiSetClearFlags(uint32_t flags) { State().clearFlags = flags; }

extern "C" HUX_EXPORT void qorHuxPhiSuspendRender(void) {
    qorHuxPhiRenderFlags |= PhRenderFlags::kSuspended;
    qorGuDisplay(0);
}

extern "C" HUX_EXPORT void qorHuxPhiResumeRender(void) {
    qorHuxPhiRenderFlags &= ~PhRenderFlags::kSuspended;
    qorGuDisplay(1);
}

extern "C" HUX_EXPORT int qorHuxPhiSetFrameBlendMode(int mode) {
    const int previous = State().frameBlendMode;
    State().frameBlendMode = mode;
    return previous;
}

void PhSystem::Update() {
    qorHuxPhiPumpAnimations();
    // By index: a plane's update may delete a scene outright and shrink the snapshot.
    Vector<PhScene*>& snapshot = State().snapshot;
    for (int32_t i = 0; i < snapshot.Count(); ++i) {
        // Resets the model matrix for each plane, so that a transform left by one does not carry
        // over into the next.
        qorGumMatrixMode(kGumModel);
        qorGumLoadIdentity();
        snapshot[i]->UpdatePlane();
    }
}

void PhSystem::Render() {
    SystemState& s = State();
    if (s.displayList == nullptr) return;
    // Suspended rendering still goes on while at least one movie player is counted.
    if ((qorHuxPhiRenderFlags & PhRenderFlags::kSuspended) && MoviePlayers() <= 0) return;
    if (qorHuxPhiRenderFlags & PhRenderFlags::kReinitialise) {
        qorGuInit();
        SetMatrixStacks();
        if (qorHuxPhiRenderFlags & PhRenderFlags::kExternalDisplay) {
            // The draw buffer is set in a short list of its own, completed before the frame's list
            // is started in the same memory.
            qorHuxPhiBeginDisplayList();
            qorGuDrawBuffer(kPixel8888, 0, 0);
            qorHuxPhiEndDisplayList();
        }
        qorHuxPhiRenderFlags &= ~PhRenderFlags::kReinitialise;
    }
    qorHuxPhiBeginDisplayList();
    // An external display is not cleared here; only the system's own is.
    if (!(qorHuxPhiRenderFlags & PhRenderFlags::kExternalDisplay)) {
        ++s.stencilCounter;
        qorGuClearStencil(s.stencilCounter);
        qorGuClearColor(0);
        // The full mask clears both buffers in one call. Any other mask is taken bit by bit: 0x1
        // clears colour only, 0x5 clears both in two calls, and 0x2 alone clears nothing.
        if (s.clearFlags == kClearAll) {
            qorGuClear(kGuClearColour | kGuClearStencil);
        } else {
            if (s.clearFlags & kClearFlagColour) qorGuClear(kGuClearColour);
            if (s.clearFlags & kClearFlagStencil) qorGuClear(kGuClearStencil);
        }
    }
    // The whole drawing state is set again every frame, so the planes start from known values
    // whatever was drawn before.
    qorGuDisable(6);   // dithering
    qorGuDisable(15);  // antialiasing
    qorGuDisable(5);   // back-face culling
    qorGuDisable(0);   // alpha test
    qorGuDisable(3);   // stencil test
    qorGuDisable(17);  // colour test
    qorGuShadeModel(1);
    qorGuEnable(9);  // texture mapping
    qorGuTexFilter(1, 1);
    qorGuTexFunc(0, 1);
    qorGuTexWrap(1, 1);
    qorGuTexMapMode(0, 0, 1);
    qorGuEnable(4);  // blending
    qorGuBlendFunc(0, 2, 3, 0, 0);
    qorHuxSetDefaultBlendMode(s.frameBlendMode);
    if (s.mainSurface) s.mainSurface->BeginFrame();
    // A plane is skipped when a later plane covers its layer. The cover masks are gathered
    // from the back, so the pass is linear in the plane count.
    const int32_t count = s.snapshot.Count();
    Vector<uint32_t> coveredAfter;
    // If the reservation fails, no plane is drawn in this frame, but the list is still finished
    // below.
    if (coveredAfter.Reserve(count)) {
        uint32_t cover = 0;
        for (int32_t i = count - 1; i >= 0; --i) {
            // Masks are stored from back to front, so plane i finds its own at count - 1 - i. With
            // 3 planes, entry 0 is 0 for plane 2, entry 1 holds plane 2's cover, and entry 2 holds
            // the covers of planes 2 and 1 for plane 0. If plane 2 covers 0x1, a plane 0 whose
            // layer is 0x1 is skipped.
            coveredAfter.PushBack(cover);
            cover |= s.snapshot[i]->m_coverMask;
        }
        // The count is read again each time because drawing a plane may shrink the snapshot.
        for (int32_t i = 0; i < s.snapshot.Count() && i < count; ++i) {
            if ((coveredAfter[count - 1 - i] & s.snapshot[i]->m_layerMask) == 0) s.snapshot[i]->Render();
        }
    }
    qorHuxPhiEndDisplayList();
    if (s.mainSurface) s.mainSurface->EndFrame();
}

void PhSystem::Cleanup() {
    SystemState& s = State();
    // Collection comes first, so that the snapshot is taken from the plane list as it stands
    // afterwards.
    if (s.root != nullptr) s.root->CollectDestroyed();
    CopyPlanesToSnapshot();
}

void PhSystem::Present() {
    SystemState& s = State();
    // With an external display the flip is left to its owner, but a pending output change is still
    // applied.
    if (!(qorHuxPhiRenderFlags & PhRenderFlags::kExternalDisplay) && s.mainSurface) s.mainSurface->Flip();
    ApplyOutputChange();
}

void PhSystem::Shutdown() {
    SystemState& s = State();
    if (s.root != nullptr) {
        s.root->Destroy();
        s.root->CollectDestroyed();
    }
    qorDisplayWaitVblankStart();
    s.root = nullptr;
    s.activeScene = nullptr;
    qorHuxPhiFocusHandler = nullptr;
    // Every scene has gone with the tree.
    s.snapshot.Clear();
    qorGuTerm();
}

// ---- the framework's entries

bool qorHuxPhiInit(int32_t mode, int32_t displayListSize, int32_t textHeapSize, int32_t textOption) {
    SystemState& s = State();
    // A second start returns false and leaves the running system untouched.
    if (s.system != nullptr) return false;  // already started
    // The allocators are installed before anything else is created, so that pictures and models
    // take their memory from this heap and return it there.
    qorGimPictureSetAllocator(AllocateAligned16, FreeBlock);
    qorGimPictureSetBlockAllocator(AllocateAligned16, FreeBlock);
    qorGmoSetAllocator(AllocateAligned16, FreeBlock);
    qorGmoSetDataAllocator(AllocateAligned16, FreeBlock);

    // Mode 1 takes the surface's default construction and leaves the display mode alone. Any other
    // mode gets a 480 by 272 surface and sets that mode.
    Surface* display = mode == 1 ? new QorVblankSync() : new QorVblankSync(kScreenWidth, kScreenHeight, kPixel8888, 2, -1);
    if (display == nullptr) return false;
    if (mode != 1) qorDisplaySetMode(0, kScreenWidth, kScreenHeight);
    const SurfaceRef surface(display);

    s.system = new PhSystem(surface);
    if (s.system == nullptr || s.root == nullptr) {
        qorHuxPhiTerm();
        return false;
    }
    // A size of zero or less gives a null block, which SetDisplayListBuffer refuses, so start-up
    // then fails. Mode 0 is the one that initialises the graphics library at once.
    s.displayListBlock = displayListSize > 0 ? qorHuxMemalign(64, static_cast<size_t>(displayListSize)) : nullptr;
    if (PhSystem::SetDisplayListBuffer(s.displayListBlock, displayListSize, mode != 0) != 0) {
        qorHuxPhiTerm();
        return false;
    }

    FreeTextSystem();
    // As with the display list, a text heap size of zero or less leaves no pool and makes start-up
    // fail.
    if (textHeapSize > 0) s.textHeapBlock = qorHuxMemalign(16, static_cast<size_t>(textHeapSize));
    if (s.textHeapBlock != nullptr) {
        s.textPool = new MemoryPool(s.textHeapBlock, static_cast<uint32_t>(textHeapSize), "Text");
    }
    if (s.textPool == nullptr || qorHuxTextSystemInit(s.textPool, textOption) != 0) {
        qorHuxPhiTerm();
        return false;
    }

    qorHuxGetDefaultRenderParam()->SetParamInt(kRenderParamBlend, kBlendFollowGlobal);
    qorHuxGetAdditiveRenderParam()->SetParamInt(kRenderParamBlend, kBlendAdditive);
    return true;
}

void qorHuxPhiBeginFrame() {}

void qorHuxPhiUpdate(int32_t index, int32_t count, float timeScale) {
    const uint32_t next = qorHuxTextBlinkCounter + 1;
    qorHuxTextBlinkCounter = next > qorHuxTextBlinkOnFrames + qorHuxTextBlinkOffFrames ? 0 : next;
    if (qorHuxTextLayoutThread != nullptr) qorHuxTextLayoutThread->Update();
    qorHuxAnimSetTimeScale(timeScale);
    // Events come before the update, so what a handler changes is seen by the planes in the same
    // sub-frame.
    PhSystem::ProcessEvents();
    PhSystem::Update();
    // Only the last sub-frame draws and cleans up. With a count of 2, index 0 just updates, and
    // index 1 updates, renders and collects.
    if (index + 1 == count) {
        PhSystem::Render();
        PhSystem::Cleanup();
    }
}

void qorHuxPhiPresent(float) { PhSystem::Present(); }

void qorHuxPhiTerm() {
    SystemState& s = State();
    if (s.system != nullptr) {
        PhSystem::Shutdown();
        delete s.system;
        s.system = nullptr;
    } else if (s.root != nullptr) {
        PhSystem::Shutdown();
    }
    // Freed only after Shutdown has ended the graphics library, which was given this memory for
    // its lists.
    if (s.displayListBlock != nullptr) qorHuxFree(s.displayListBlock);
    s.displayListBlock = nullptr;
    s.displayList = nullptr;
    s.displayListSize = 0;
    // The text system is ended before its pool and heap are freed, since it was started on that
    // pool.
    qorHuxTextSystemTerm();
    FreeTextSystem();
    s.mainSurface = SurfaceRef();
    s.currentSurface = SurfaceRef();
    s.queue.Clear();
    PhSystem::ResetOutput();
    qorHuxPhiRenderFlags = PhRenderFlags::kExternalDisplay | PhRenderFlags::kReinitialise;
}
