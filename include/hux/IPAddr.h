// PhIPAddr, the entry of an IPv4 address: four octets and three dots drawn as text cells of the
// widget's own, a button that holds the focus while idle, and a three-digit number spin that
// moves over the octet being edited. Decide keeps the edits in the shown values, cancel brings
// back the address; GetAddressString takes the shown values over.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hux/Export.h"
#include "hux/RenderParam.h"
#include "hux/Widget.h"

class PhButton;
class PhNumSpin;
class PhTextPrim;

// Callback ids the address entry fires (the button's focus ids 0x20001-0x20006 pass through).
namespace PhIPAddrCallback {
constexpr uint32_t kDecide = 0x80001;
constexpr uint32_t kCancel = 0x80002;
constexpr uint32_t kBegin = 0x80003;
constexpr uint32_t kOctetMoved = 0x80004;  // payload 0 = the new octet
constexpr uint32_t kCancelSound = 0x80005;
constexpr uint32_t kPushSound = 0x80006;
constexpr uint32_t kCursorMoveSound = 0x80007;
constexpr uint32_t kItemRollSound = 0x80008;
}  // namespace PhIPAddrCallback

// Edit states and SetEditMode modes.
namespace PhIPAddrEdit {
constexpr int32_t kNotBuilt = -1;
constexpr int32_t kEditing = 0;  // also the mode that begins an edit
constexpr int32_t kCancelled = 1;
constexpr int32_t kDecided = 2;
}  // namespace PhIPAddrEdit

class PhIPAddr : public PhWidget {
public:
    static constexpr int kOctets = 4;
    // "255.255.255.255" and its terminator.
    static constexpr size_t kMaxTextSize = 16;

    // The plain draw object; nothing is built before Setup.
    explicit PhIPAddr(PhWidget* parent);
    HUX_EXPORT static const char* StaticTypeName();
    bool IsKindOf(const char* typeId) const override;
    const char* GetTypeName() const override;
    ~PhIPAddr() override;

    // Builds the button, the spin and the cells; every octet 0 in 0-255. -1 when built already.
    int Setup();
    // Four dot-separated decimal numbers, then the end or white space: 4, clamped and shown.
    // 0 for other text (nothing changes), -1 before Setup.
    HUX_EXPORT int SetAddressString(const char* text);
    // Both texts as above, each octet's minimum not above its maximum: 4, and the address is
    // clamped into the new ranges. 0 otherwise (nothing changes), -1 before Setup.
    HUX_EXPORT int SetRange(const char* minText, const char* maxText);
    // "a.b.c.d" of the shown values: 0, or -1 before Setup or when it needs capacity or more.
    HUX_EXPORT int GetAddressString(char* buffer, size_t capacity);
    // renderParam (not owned) must outlive the widget. -1 before Setup.
    HUX_EXPORT int SetShadowRenderParam(RenderParam* renderParam);
    // Begin 0 (0), cancel 1 or decide 2 (the current octet); -1 in the wrong state. Fires nothing.
    int SetEditMode(int32_t mode);
    // direction < 1 left, otherwise right: 1 moved, 0 at the end, -1 while not editing.
    int MoveOctet(int32_t direction);
    // Clamps the address into the ranges, shows it and hands the current octet to the spin.
    void Refresh();
    // Takes the shown values, and the spin's for the current octet, as the address.
    void SyncAddress();
    bool IsEditing() const { return m_editState == PhIPAddrEdit::kEditing; }

    int Draw() override;
    // Elements 6 and 7: the spin's arrows and their shadows; 8: the button's highlight and the
    // spin's cursor.
    int SetTexture(const SurfaceRef& texture, int element) override;

    int32_t EditState() const { return m_editState; }
    int32_t CurrentOctet() const { return m_octet; }
    int32_t Address(int i) const { return m_address[i]; }
    int32_t Shown(int i) const { return m_shown[i]; }
    int32_t Min(int i) const { return m_min[i]; }
    int32_t Max(int i) const { return m_max[i]; }
    PhButton* EditButton() const { return m_button; }
    PhNumSpin* Spin() const { return m_spin; }
    PhTextPrim* OctetCell(int i) const { return m_octetCells[i]; }
    PhTextPrim* DotCell(int i) const { return m_dotCells[i]; }

private:
    bool IsBuilt() const { return m_editState != PhIPAddrEdit::kNotBuilt; }
    void SetOctetText(int i);
    // Stores the spin's value as octet i's shown value, renewing its text when it changed.
    void TakeSpinValue(int i);
    void GiveSpinOctet(int i, int32_t value);
    void MoveSpinTo(float x);
    // Hides the spin, keeps its value as shown and gives the focus back to the button.
    int EndEdit(int32_t state);

    int32_t m_editState = PhIPAddrEdit::kNotBuilt;
    int32_t m_octet = 0;
    int32_t m_min[kOctets] = {0, 0, 0, 0};
    int32_t m_max[kOctets] = {255, 255, 255, 255};
    int32_t m_address[kOctets] = {};
    int32_t m_shown[kOctets] = {};
    RenderParam m_renderParam;
    PhButton* m_button = nullptr;
    PhNumSpin* m_spin = nullptr;
    PhTextPrim* m_octetCells[kOctets] = {};
    PhTextPrim* m_dotCells[kOctets - 1] = {};
};
