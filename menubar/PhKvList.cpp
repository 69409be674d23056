// stub
#include "hux/KvList.h"
#include "hux/KvItem.h"

namespace {
constexpr char kKvListTypeName[] = "PhKvList";
}

PhKvList::PhKvList(PhWidget* parent, PhDrawObject* drawObject) : PhWidget(parent, drawObject) {}
const char* PhKvList::StaticTypeName() { return kKvListTypeName; }
bool PhKvList::IsKindOf(const char* typeId) const { return typeId == kKvListTypeName || PhWidget::IsKindOf(typeId); }
const char* PhKvList::GetTypeName() const { return kKvListTypeName; }
PhKvList::~PhKvList() {}
int PhKvList::OnKeyEvent(PhEvent* event) { (void)event; return 0; }
int PhKvList::OnFocusMove(PhEvent* event) { (void)event; return 0; }
int PhKvList::Update() { return 0; }
int PhKvList::SetParamByte(int id, uint8_t value) { (void)id; (void)value; return 0; }
int PhKvList::SetParamInt(int id, int32_t value) { (void)id; (void)value; return 0; }
int PhKvList::SetParamFloat(int id, float value) { (void)id; (void)value; return 0; }
int PhKvList::SetParamVector(int id, const Vector4* value) { (void)id; (void)value; return 0; }
int PhKvList::SetElementParamByte(int element, int id, uint8_t value) { (void)element; (void)id; (void)value; return 0; }
int PhKvList::SetElementParamInt(int element, int id, int32_t value) { (void)element; (void)id; (void)value; return 0; }
int PhKvList::SetElementParamFloat(int element, int id, float value) { (void)element; (void)id; (void)value; return 0; }
int PhKvList::SetElementParamVector(int element, int id, const Vector4* value) { (void)element; (void)id; (void)value; return 0; }
int PhKvList::SetTexture(const SurfaceRef& texture, int element) { (void)texture; (void)element; return 0; }
int PhKvList::SetString(const String16& text, int element) { (void)text; (void)element; return 0; }
int PhKvList::Animate(uint32_t id, uint32_t easing, const Vector4* target, float durationMs, float delayMs) { (void)id; (void)easing; (void)target; (void)durationMs; (void)delayMs; return 0; }
int PhKvList::GetElementTexture(SurfaceRef* out, int element) { (void)out; (void)element; return 0; }
int PhKvList::SetItemCount(int32_t count) { (void)count; return 0; }
int PhKvList::SetLayout(int32_t type, int32_t index) { (void)type; (void)index; return 0; }
int PhKvList::SetFocusIndex(int32_t index) { (void)index; return 0; }
uint32_t PhKvList::SetKeyLocks(uint32_t flags) { (void)flags; return 0; }
int PhKvList::MoveUp(PhEvent* event, float durationMs) { (void)event; (void)durationMs; return 0; }
int PhKvList::MoveDown(PhEvent* event, float durationMs) { (void)event; (void)durationMs; return 0; }
int PhKvList::InsertItem(int32_t index, float durationMs) { (void)index; (void)durationMs; return 0; }
int PhKvList::RemoveItem(int32_t index, float durationMs) { (void)index; (void)durationMs; return 0; }
int PhKvList::FinishRemoveItem(int32_t index) { (void)index; return 0; }
int PhKvList::RefreshItem(int32_t index) { (void)index; return 0; }
int PhKvList::RefreshItems() { return 0; }
PhKvItem* PhKvList::GetItem(int32_t index) { (void)index; return nullptr; }
int PhKvList::AnimateFocusIn(float durationMs) { (void)durationMs; return 0; }
int PhKvList::AnimateFocusIn(int32_t durationMs) { (void)durationMs; return 0; }
int PhKvList::AnimateFocusOut(float durationMs) { (void)durationMs; return 0; }
int PhKvList::AnimateOpen(float durationMs, float offsetX, float gap) { (void)durationMs; (void)offsetX; (void)gap; return 0; }
int PhKvList::WidenGap(float durationMs) { (void)durationMs; return 0; }
int PhKvList::CloseGap(float durationMs) { (void)durationMs; return 0; }
int PhKvList::AnimateItemOpen(int32_t index, uint8_t withOffset, uint8_t wideGap, float durationMs, float delayMs) { (void)index; (void)withOffset; (void)wideGap; (void)durationMs; (void)delayMs; return 0; }
int PhKvList::AnimateItemClose(int32_t index, float durationMs, float delayMs) { (void)index; (void)durationMs; (void)delayMs; return 0; }
int PhKvList::AnimateChildAlpha(float alpha, float durationMs, float delayMs) { (void)alpha; (void)durationMs; (void)delayMs; return 0; }
int PhKvList::ShowChildPlane(float durationMs, float delayMs) { (void)durationMs; (void)delayMs; return 0; }
int PhKvList::HideChildPlane(float durationMs, float delayMs) { (void)durationMs; (void)delayMs; return 0; }
int PhKvList::FadeSidePlanes(float value, float durationMs, float delayMs) { (void)value; (void)durationMs; (void)delayMs; return 0; }
int PhKvList::MoveSidePlanes(const Vector4* target, float durationMs, float delayMs) { (void)target; (void)durationMs; (void)delayMs; return 0; }
int PhKvList::AnimateTitleTint(float value, float durationMs, float delayMs) { (void)value; (void)durationMs; (void)delayMs; return 0; }
int PhKvList::FadeHeader(float value, float durationMs, float delayMs) { (void)value; (void)durationMs; (void)delayMs; return 0; }
int PhKvList::AnimateFocusedTint(const Vector4* target, float durationMs, float delayMs) { (void)target; (void)durationMs; (void)delayMs; return 0; }
int PhKvList::AnimateUnfocusedTint(const Vector4* target, float durationMs, float delayMs) { (void)target; (void)durationMs; (void)delayMs; return 0; }
int PhKvList::ZoomItemIcon(int32_t index, const Vector4* target, float durationMs, float delayMs) { (void)index; (void)target; (void)durationMs; (void)delayMs; return 0; }
int PhKvList::AnimateItemScale(int32_t index, const Vector4* target, float durationMs, float delayMs) { (void)index; (void)target; (void)durationMs; (void)delayMs; return 0; }
int PhKvList::SetItemAnchor(int32_t index, const float* pair) { (void)index; (void)pair; return 0; }
int PhKvList::PlaceItem(int32_t index, int32_t rows) { (void)index; (void)rows; return 0; }
int PhKvList::HideItemText(int32_t index, int element) { (void)index; (void)element; return 0; }
int PhKvList::AnimateItemsColor1(float value, float durationMs, float delayMs) { (void)value; (void)durationMs; (void)delayMs; return 0; }
int PhKvList::AnimateItemsColors1And2(float value, float durationMs, float delayMs) { (void)value; (void)durationMs; (void)delayMs; return 0; }
int PhKvList::AnimateItemsColor2(float value, float durationMs, float delayMs) { (void)value; (void)durationMs; (void)delayMs; return 0; }
int PhKvList::AnimateItemsColor3(const Vector4* target, float durationMs, float delayMs) { (void)target; (void)durationMs; (void)delayMs; return 0; }
int PhKvList::AnimateItemsColor4(float value, float durationMs, float delayMs) { (void)value; (void)durationMs; (void)delayMs; return 0; }
int PhKvList::AnimateItemsColor5(float value, float durationMs, float delayMs) { (void)value; (void)durationMs; (void)delayMs; return 0; }
int PhKvList::FadeItemsSideText(float value, float durationMs, float delayMs) { (void)value; (void)durationMs; (void)delayMs; return 0; }
int PhKvList::FadeItemsMarker(float value, float durationMs, float delayMs) { (void)value; (void)durationMs; (void)delayMs; return 0; }
int PhKvList::MoveItemIcon(int32_t index, const Vector4* target, uint8_t relative, float durationMs, float delayMs) { (void)index; (void)target; (void)relative; (void)durationMs; (void)delayMs; return 0; }
int PhKvList::AnimateItemTextAlpha(int32_t index, float value, float durationMs, float delayMs) { (void)index; (void)value; (void)durationMs; (void)delayMs; return 0; }
int PhKvList::SetItemsBadge(const SurfaceRef& badge, const SurfaceRef& badgeShadow, const Vector4* offset, const Vector4* size, int frameCount, int framesPerStrip) { (void)badge; (void)badgeShadow; (void)offset; (void)size; (void)frameCount; (void)framesPerStrip; return 0; }
int PhKvList::ShowItemBadge(int32_t index, float rate) { (void)index; (void)rate; return 0; }
int PhKvList::StopItemBadgeFrames(int32_t index) { (void)index; return 0; }
int PhKvList::MoveItemBadge(int32_t index, const Vector4* target, float durationMs, float delayMs) { (void)index; (void)target; (void)durationMs; (void)delayMs; return 0; }
int PhKvList::SetItemGauge(int32_t index, float level) { (void)index; (void)level; return 0; }
int PhKvList::FocusedItemStartGlowPulse(float durationMs) { (void)durationMs; return 0; }
int PhKvList::FocusedItemStopGlow(float durationMs) { (void)durationMs; return 0; }
int PhKvList::FocusedItemStartTickers() { return 0; }
int PhKvList::FocusedItemStopTickers() { return 0; }
int PhKvList::FocusedItemExtendLine(const Vector4* target, float durationMs, float delayMs) { (void)target; (void)durationMs; (void)delayMs; return 0; }
int PhKvList::FocusedItemRestoreLine(float durationMs, float delayMs) { (void)durationMs; (void)delayMs; return 0; }
int PhKvList::FocusedItemShrinkIcon(uint8_t fullSize, float durationMs, float delayMs) { (void)fullSize; (void)durationMs; (void)delayMs; return 0; }
int PhKvList::FocusedItemGrowIcon(uint8_t fullSize, float durationMs, float delayMs) { (void)fullSize; (void)durationMs; (void)delayMs; return 0; }
PhWidget* PhKvList::CreateItemChildPlane(int32_t index) { (void)index; return nullptr; }
PhWidget* PhKvList::GetItemChildPlane(int32_t index) { (void)index; return nullptr; }
int PhKvList::ApplyItemsTitleColor() { return 0; }
PhKvItem* PhKvList::ItemAtSlot(int32_t) const { return nullptr; }
