/*
 * Shows one scene on a surface: it fits the view to the current output mode, gathers the scene's
 * widgets into groups and draws them from far to near. Prepare has to come before Render in a
 * frame, because it sets the surface, scissor and matrices and leaves in m_view the matrix that
 * the depth keys are taken from. The groups are kept from frame to frame and gathered again when
 * m_resort is set. The depth test is off, so the order of the groups and of the entries in them
 * decides what covers what.
 */
#include "hux/Camera.h"

#include <algorithm>

#include "graphics/Gum.h"
#include "hux/Gu.h"
#include "hux/Gum.h"
#include "hux/WidgetSystem.h"
#include "widget/IndexOf.h"
#include "widget/PhSystem.h"

namespace {

const char kTypeName[] = "PhCamera";
const char kHandlerName[] = "camera";

// The engine's drawing space is 4096 x 4096; the picture sits in its middle.
constexpr int32_t kGuSpace = 4096;
constexpr int kGuCentre = 2048;
constexpr int kDepthNear = 50000;
constexpr int kDepthFar = 10000;
constexpr int kGuClearColourAndStencil = 3;
constexpr int kStateDepthTest = 1;
constexpr int kStateScissorTest = 2;
// The part of the picture a TV is sure to show.
constexpr float kTvSafeArea = 0.85f;

// The output table's row in force. The mode is an exported variable: a value outside the table
// reads as the LCD row rather than past it.
const int32_t* OutputRow() {
    const int32_t mode = qorHuxPhiOutputMode;
    return qorHuxPhiOutputTable[mode >= 0 && mode < 4 ? mode : 0];
}

struct Picture {
    int32_t areaWidth, areaHeight;        // the drawing area
    int32_t width, height;                // the picture inside it
    bool interlaced, tv;
};

Picture CurrentPicture() {
    const int32_t* row = OutputRow();
    const int32_t variant = qorHuxPhiOutputVariant;
    // The heights for the three variants lie side by side in the row; a variant outside 0 to 2
    // takes the middle one.
    const int32_t heightWord = PhOutputWord::kPictureHeight + (variant >= 0 && variant < 3 ? variant : 1);
    return Picture{row[PhOutputWord::kAreaWidth],
                   row[PhOutputWord::kAreaHeight],
                   row[PhOutputWord::kPictureWidth],
                   row[heightWord],
                   row[PhOutputWord::kCode] == PhOutputCode::kInterlacedTv,
                   row[PhOutputWord::kCode] != PhOutputCode::kLcd};
}

// Maps 0 to 1 onto 0 to 255, rounding down, so 0.5 gives 127. The clamp matters because Apply
// shifts four results into one word, where a larger value would spill into the next component.
uint32_t PackComponent(float c) {
    const float clamped = c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f;  // NaN too goes to 0
    return static_cast<uint32_t>(clamped * 255.0f);
}

int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// ---- PhRenderTarget

PhRenderTarget::PhRenderTarget() = default;
PhRenderTarget::~PhRenderTarget() = default;

// Returns 0 without a surface, which makes Prepare give up the frame, and otherwise 1, whether or
// not the surface had to be switched.
int PhRenderTarget::Apply() {
    if (!m_surface) return 0;
    // A zero result skips the binding and the geometry below; the clear still runs.
    if (PhSystem::SetCurrentSurface(m_surface) != 0) {
        const Picture picture = CurrentPicture();
        m_surface->BindRenderTarget();
        qorGuDisplay(1);
        // Centres the area in the drawing space: an area 480 wide starts at (4096 - 480) / 2 =
        // 1808.
        qorGuOffset(static_cast<uint32_t>((kGuSpace - picture.areaWidth) / 2),
                    static_cast<uint32_t>((kGuSpace - picture.areaHeight) / 2));
        qorGuViewport(kGuCentre, kGuCentre, picture.width, picture.height);
        qorGuDepthRange(kDepthNear, kDepthFar);
    }
    qorGuClearStencil(0);
    qorGuClearColor(PackComponent(m_clearColour.x) | PackComponent(m_clearColour.y) << 8 |
                    PackComponent(m_clearColour.z) << 16 | PackComponent(m_clearColour.w) << 24);
    if (m_flags & PhRenderTargetFlags::kClear) qorGuClear(kGuClearColourAndStencil);
    return 1;
}

// ---- PhCamera

PhCamera::PhCamera(PhWidget* parent)
    : PhWidget(parent, nullptr),
      m_cameraToWorld(*Matrix4::Identity()),
      m_view(*Matrix4::Identity()),
      m_projection(*Matrix4::Identity()) {
    m_categories = 0;  // never focused
    if (m_scene != nullptr) m_scene->AddCamera(this);
    UpdateResolution();
    UpdateProjection();
    m_name.Assign(kHandlerName);
}

PhCamera::~PhCamera() {
    if (m_scene != nullptr) m_scene->RemoveCamera(this);
    FreeGroups();
}

const char* PhCamera::StaticTypeName() { return kTypeName; }
// Type ids are compared by address and not by their letters, so a caller passes the pointer
// StaticTypeName() returns.
bool PhCamera::IsKindOf(const char* typeId) const { return typeId == kTypeName || PhWidget::IsKindOf(typeId); }
const char* PhCamera::GetTypeName() const { return kTypeName; }

// A distance of zero or less keeps the present one, since UpdateProjection divides by it.
void PhCamera::SetPerspective(float viewWidth, float viewHeight, float distance) {
    m_viewWidth = viewWidth;
    m_viewHeight = viewHeight;
    if (distance > 0.0f) m_viewDistance = distance;
    UpdateProjection();
}

void PhCamera::UpdateProjection() {
    // The tangent of half the vertical angle. A view height of 272 seen from 680 gives 136 / 680 =
    // 0.2, so at that distance the view is exactly 272 units high.
    m_tangent = m_viewHeight * 0.5f / m_viewDistance;
    Matrix4::Perspective(&m_projection, m_tangent, m_viewWidth / m_viewHeight, m_near, m_far);
}

// Scales the camera by picture size over resolution. On a picture 720 wide a resolution of 612
// gives about 1.18; a larger camera sees more of the scene, so the scene is drawn at 85% and keeps
// clear of the edges.
int PhCamera::SetResolution(int32_t x, int32_t y, int32_t width, int32_t height) {
    // A zero size would scale the camera by infinity.
    if (width < 1 || height < 1) return -1;
    m_resolution[0] = x;
    m_resolution[1] = y;
    m_resolution[2] = width;
    m_resolution[3] = height;
    const Picture picture = CurrentPicture();
    const Vector4 scale{static_cast<float>(picture.width) / static_cast<float>(width),
                        static_cast<float>(picture.height) / static_cast<float>(height), 1.0f, 1.0f};
    SetScale(&scale);
    StopAnimation(PhAnimId::kScale);
    return 1;
}

// Also takes the main surface again, so it undoes DropTarget and resets the resolution's x and y
// to 0.
void PhCamera::UpdateResolution() {
    const Picture picture = CurrentPicture();
    int32_t width = picture.width;
    int32_t height = picture.height;
    if (picture.tv && m_fullOutput != 1) {
        width = static_cast<int32_t>(static_cast<float>(width) * kTvSafeArea);
        height = static_cast<int32_t>(static_cast<float>(height) * kTvSafeArea);
    }
    SetResolution(0, 0, width, height);
    m_target.m_surface = *qorHuxPhiGetMainSurface();
}

void PhCamera::SetFullOutput(int32_t value) {
    m_fullOutput = value;
    UpdateResolution();
}

// x and y are offsets from the centred position, and the stored corner is in drawing-area
// coordinates, as Prepare expects. With an area 512 wide, x 0 and width 480 store 16. The sums are
// done in 64 bits so that extreme arguments end at the int32 limits instead of wrapping.
void PhCamera::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    const Picture picture = CurrentPicture();
    m_viewport[0] = Saturate(int64_t{x} + (int64_t{picture.areaWidth} - width) / 2);
    m_viewport[1] = Saturate(int64_t{y} + (int64_t{picture.areaHeight} - height) / 2);
    m_viewport[2] = width;
    m_viewport[3] = height;
}

// Without a surface Prepare returns false until UpdateResolution or SetFullOutput takes the main
// one again.
void PhCamera::DropTarget() { m_target.m_surface = SurfaceRef(); }

bool PhCamera::Prepare() {
    if (m_target.Apply() != 1) return false;

    // Scissor: the viewport clipped to the picture, centred in the drawing area.
    const Picture picture = CurrentPicture();
    const int64_t gx = (picture.areaWidth - picture.width) / 2;
    const int64_t gy = (picture.areaHeight - picture.height) / 2;
    const int64_t x0 = std::max<int64_t>(m_viewport[0], gx);
    const int64_t x1 = std::min<int64_t>(int64_t{m_viewport[0]} + m_viewport[2], picture.width + gx);
    const int64_t y0 = std::max<int64_t>(m_viewport[1], gy);
    const int64_t y1 = std::min<int64_t>(int64_t{m_viewport[1]} + m_viewport[3], picture.height + gy);
    // With an area 720 and a picture 640 wide, gx is 40; a viewport from -10 with width 200 is cut
    // to 40..190, a scissor 150 wide. Where nothing overlaps, the differences would be zero or
    // negative, so an empty scissor is set instead.
    if (x0 < x1 && y0 < y1) {
        qorGuScissor(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                     static_cast<int>(y1 - y0));
    } else {
        qorGuScissor(0, 0, 0, 0);
    }
    qorGuEnable(kStateScissorTest);
    qorGuDisable(kStateDepthTest);

    // Tested after the target is applied, so a camera that draws nothing still clears its surface.
    if (m_renderMask == 0) return false;
    qorGumMatrixMode(kGumProjection);
    qorGumLoadMatrix(&m_projection);

    // Half a turn about the camera's own y: the projection looks along -z of this frame.
    m_cameraToWorld = *UpdateTransform();
    Vector4::Negate(&m_cameraToWorld.m[0], &m_cameraToWorld.m[0]);
    Vector4::Negate(&m_cameraToWorld.m[2], &m_cameraToWorld.m[2]);
    Matrix4::Inverse(&m_view, &m_cameraToWorld);

    if (picture.interlaced && m_interlaceCorrection) {
        // Half a line up or down, by the field on show.
        float offset = m_viewHeight / (2.0f * static_cast<float>(m_resolution[3])) * 0.5f;
        if (qorHuxPhiGetDisplayField() == 0) offset = -offset;
        Matrix4 shift;
        Matrix4::Translation(&shift, 0.0f, offset, 0.0f);
        Matrix4::Multiply(&m_view, &m_view, &shift);  // the shift applies first
    }
    qorGumMatrixMode(kGumView);
    qorGumLoadMatrix(&m_view);
    qorGumMatrixMode(kGumModel);
    qorGumLoadIdentity();
    return true;
}

void PhCamera::Render() {
    if (m_resort) {
        FreeGroups();
        if (Group* base = NewGroup(0)) {
            // Set before Collect, which places the kBefore groups by looking for this one.
            m_baseGroup = base;
            if (m_scene != nullptr) Collect(m_scene, base);
        }
        m_resort = 0;
    }
    DrawGroups();
}

// The list owns the group once Insert succeeds; on failure the group is deleted here and the
// caller gets null.
PhCamera::Group* PhCamera::NewGroup(int32_t position) {
    auto* group = new Group;
    if (group == nullptr) return nullptr;
    if (m_groups.Insert(position, group) < 0) {
        delete group;
        return nullptr;
    }
    return group;
}

void PhCamera::FreeGroups() {
    for (Group* group : m_groups) delete group;
    m_groups.Clear();
    m_baseGroup = nullptr;
}

// group is passed by value, so a new group chosen here holds for this widget's subtree while its
// siblings stay in theirs. A hidden widget's children are still visited if m_childrenVisible is
// set.
void PhCamera::Collect(PhWidget* widget, Group* group) {
    if (widget->m_drawGrouping == PhDrawGroup::kAfter) {
        group = NewGroup(m_groups.Count());
    } else if (widget->m_drawGrouping == PhDrawGroup::kBefore) {
        // Inserting at the base group's own index puts the new group directly ahead of it, so
        // kBefore groups keep the order they were met in: first, second, base.
        group = NewGroup(std::max(IndexOf(m_groups, m_baseGroup), 0));
    }
    if (group == nullptr) return;  // no storage: the subtree is left out
    const bool drawn = widget->m_visible != 0;
    const bool first = widget->m_drawBeforeChildren != 0;
    if (drawn && first) AddToGroup(widget, group);
    if (widget->m_childrenVisible) {
        for (int32_t i = 0; i < widget->GetChildCount(); ++i) Collect(widget->GetChildAt(i), group);
    }
    if (drawn && !first) AddToGroup(widget, group);
}

// The key is the widget's origin in view space plus its bias. The view looks along -z, so -300 is
// farther than -100 and sorts first; a positive bias moves a widget towards the front.
void PhCamera::AddToGroup(PhWidget* widget, Group* group) {
    Vector4 origin = widget->UpdateTransform()->m[3];
    Matrix4::TransformPoint(&origin, &m_view, &origin);
    group->entries.PushBack(Entry{widget, origin.z + widget->m_depthBias});
}

void PhCamera::DrawGroups() {
    for (int32_t g = 0; g < m_groups.Count(); ++g) {
        Vector<Entry>& entries = m_groups[g]->entries;
        const auto byKey = [](const Entry& a, const Entry& b) { return a.depthKey < b.depthKey; };
        // Keys change only with a new collection: once sorted, a group stays sorted.
        if (m_keepOrder == 0 && !std::is_sorted(entries.begin(), entries.end(), byKey)) {
            // A stable sort leaves widgets with equal keys in tree order, so flat siblings do not
            // change places.
            std::stable_sort(entries.begin(), entries.end(), byKey);
        }
        for (int32_t i = 0; i < entries.Count(); ++i) {
            PhWidget* widget = entries[i].widget;
            qorGumMatrixMode(kGumModel);
            // The transform is brought up to date here, so a widget that moved since the
            // collection is drawn in its new place, though still at its old rank.
            qorGumLoadMatrix(widget->UpdateTransform());
            widget->Draw();
        }
    }
}

// Counts what the last collection found; a pending m_resort is not carried out first.
int32_t PhCamera::CollectedCount() const {
    int32_t count = 0;
    for (const Group* group : m_groups) count += group->entries.Count();
    return count;
}
