// The button draw objects: a main primitive (plane or 9-slice frame), a focus highlight and a
// label made on first use, and for image buttons two copies of one image.

#include <cmath>

#include "hux/Button.h"
#include "hux/Handler.h"
#include "text/PhTextPrim.h"

namespace {

// Parameter ids fall into three ranges: below 12 for the shared render parameters, 12 to 25 for
// the primitives, and from 26 for the label.
constexpr int kFirstPrimParam = 12;
constexpr int kFirstLabelParam = 26;
constexpr int32_t kHighlightSizeFromTexture = 32;
constexpr int32_t kHighlightEdgeMode = 1;
constexpr float kLabelFontSize = 7.605f;
constexpr Vector4 kLabelPosition{0.0f, -1.0f, 0.0f, 1.0f};
constexpr Vector4 kLowerImagePosition{3.0f, -3.0f, 0.0f, 1.0f};
constexpr Vector4 kUpperImagePosition{0.0f, -0.0f, 0.0f, 1.0f};
constexpr Vector4 kUnfocusedLabel{0.9f, 0.9f, 0.9f, 1.0f};
constexpr float kHighlightMargin = 20.0f;
constexpr uint8_t kHighlightHeightFromTexture = 0x20;
// Of the em above the baseline: where a line's ink centres.
constexpr float kLabelInkMiddle = 0.375f;
constexpr int32_t kBlendFollowGlobal = 10;

// One spelling of a parameter call for every primitive kind and value type; a missing vector
// is refused.
int Put(PhPlanePrim* p, int id, uint8_t v) { return p->SetParamByte(id, v); }
int Put(PhPlanePrim* p, int id, int32_t v) { return p->SetParamInt(id, v); }
int Put(PhPlanePrim* p, int id, float v) { return p->SetParamFloat(id, v); }
int Put(PhPlanePrim* p, int id, const Vector4* v) { return v != nullptr ? p->SetParamVector(id, v) : -1; }
int Put(PhTextPrim* p, int id, uint8_t v) { return p->SetParamByte(id, v); }
int Put(PhTextPrim* p, int id, int32_t v) { return p->SetParamInt(id, v); }
int Put(PhTextPrim* p, int id, float v) { return p->SetParamFloat(id, v); }
int Put(PhTextPrim* p, int id, const Vector4* v) { return v != nullptr ? p->SetParamVector(id, v) : -1; }
int Put(RenderParam* p, int id, uint8_t v) { return p->SetParamByte(id, v); }
int Put(RenderParam* p, int id, int32_t v) { return p->SetParamInt(id, v); }
int Put(RenderParam* p, int id, float v) { return p->SetParamFloat(id, v); }
// RenderParam takes a plain float pointer, so the vector is passed by its first component; a null
// vector goes through as null and RenderParam gives the result.
int Put(RenderParam* p, int id, const Vector4* v) { return p->SetParamVector(id, v != nullptr ? &v->x : nullptr); }
int Take(PhPlanePrim* p, int id, uint8_t* v) { return p->GetParamByte(id, v); }
int Take(PhPlanePrim* p, int id, int32_t* v) { return p->GetParamInt(id, v); }
int Take(PhPlanePrim* p, int id, float* v) { return p->GetParamFloat(id, v); }
int Take(PhPlanePrim* p, int id, Vector4* v) { return v != nullptr ? p->GetParamVector(id, v) : -1; }
int Take(PhTextPrim* p, int id, uint8_t* v) { return p->GetParamByte(id, v); }
int Take(PhTextPrim* p, int id, int32_t* v) { return p->GetParamInt(id, v); }
int Take(PhTextPrim* p, int id, float* v) { return p->GetParamFloat(id, v); }
int Take(PhTextPrim* p, int id, Vector4* v) { return v != nullptr ? p->GetParamVector(id, v) : -1; }

void TakeTexture(PhPlanePrim* plane, const SurfaceRef& texture) {
    plane->m_texture = texture;
    // Visibility follows the texture, so setting an empty one hides the plane.
    plane->m_visible = texture ? 1 : 0;
    plane->m_change |= PrimChange::kSizeFromTexture;
}

Vector4 Times(const Vector4& a, const Vector4& b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }

// Where a label draws the middle of its first line's text, upright in its owner's units.
float LabelMiddle(const PhTextPrim& label) {
    // As the label draws its first line: its top by the vertical alignment, its baseline the
    // font set's ascent below, and the ink of Latin capitals and CJK characters alike centred
    // three eighths of the em above the baseline.
    const float ascent = static_cast<float>(label.m_style.fontSet.largestMetric2) / 64.0f * label.m_style.fontSet.scale;
    float top = label.m_position.y;
    // The high bits of the alignment say where the first line's top lies relative to the position.
    // With position -1, height 40, ascent 15 and line height 20, case 0x00 gives a top of 19 and a
    // result of 19 - 15 + 7.5 = 11.5. Cases 0x30 and 0x40 put the baseline at the position, give
    // or take rounding, and the result is 6.5.
    switch (label.m_align & 0xF0) {
    case 0x00: top += std::round(label.m_size.y / 2.0f); break;
    case 0x20: top += label.m_size.y; break;
    case 0x30:
    case 0x40: top += std::round(ascent); break;
    default: break;
    }
    return top - ascent + kLabelInkMiddle * label.m_lineHeight;
}

}  // namespace

PhButtonDraw::PhButtonDraw(PhWidget* owner) : PhDrawObject(owner) {
    // With no primitive yet, mode 0 makes a plain plane instead of returning as unchanged.
    SetFrameMode(0);
    if (m_main != nullptr) m_main->m_visible = 0;  // a texture shows it
}

PhButtonDraw::~PhButtonDraw() {
    // This object owns its three parts, and each was made with the address of m_params, so none
    // may outlive it. The label is given up through Release, not delete.
    delete m_main;
    delete m_highlight;
    PhTextPrim::Release(m_label);
}

// ---- routing

template <class T>
int PhButtonDraw::SetWhole(int id, T value) {
    // The primitives were made with a pointer to m_params, so one write here serves all that share
    // it.
    if (id < kFirstPrimParam) return Put(&m_params, id, value);
    if (id < kFirstLabelParam) {
        // Ids 12 to 25 go to the main primitive and the label alike. The results are joined with
        // OR, so a -1 from either one makes the whole -1; results from the images and the
        // highlight are not counted.
        int result = m_main != nullptr ? Put(m_main, id, value) : 0;
        if (m_label != nullptr) result |= Put(m_label, id, value);
        if (PhPlanePrim* lower = ImagePlane(0)) {
            Put(lower, id, value);
            Put(ImagePlane(1), id, value);
            // The highlight follows whole-button values only where image planes exist. On a plain
            // button it changes through its own element.
            if (m_highlight != nullptr) Put(m_highlight, id, value);
        }
        return result;
    }
    // Setting a label parameter makes the label, so a font size can be given before the text.
    if (!CreateLabel()) return -1;
    return Put(m_label, id, value);
}

template <class T>
int PhButtonDraw::SetElement(int element, int id, T value) {
    switch (element) {
    case PhButtonElement::kMain:
        // This id belongs to the label range, so even when addressed to the main element it goes
        // to the label.
        if (id == kFirstLabelParam) return SetWhole(id, value);
        return m_main != nullptr ? Put(m_main, id, value) : -1;
    case PhButtonElement::kLabel: return CreateLabel() ? Put(m_label, id, value) : -1;
    case PhButtonElement::kHighlight:
        // Any write to the highlight creates it if needed. It starts hidden, so the write alone
        // does not make it show.
        CreateHighlight();
        return m_highlight != nullptr ? Put(m_highlight, id, value) : -1;
    case PhButtonElement::kImages:
        if (PhPlanePrim* lower = ImagePlane(0)) {
            // Both copies get the value, but only the upper one's result is returned.
            Put(lower, id, value);
            return Put(ImagePlane(1), id, value);
        }
        return -1;
    case PhButtonElement::kUpperImage: return ImagePlane(1) != nullptr ? Put(ImagePlane(1), id, value) : -1;
    default: return -1;
    }
}

template <class T>
int PhButtonDraw::GetElement(int element, int id, T* out) {
    // Reading creates nothing: a missing label or highlight gives -1. An unknown element, or an
    // image element on a button without images, falls through to the main primitive.
    switch (element) {
    case PhButtonElement::kLabel: return m_label != nullptr ? Take(m_label, id, out) : -1;
    case PhButtonElement::kHighlight: return m_highlight != nullptr ? Take(m_highlight, id, out) : -1;
    case PhButtonElement::kImages:
    case PhButtonElement::kUpperImage:
        if (PhPlanePrim* image = ImagePlane(element == PhButtonElement::kImages ? 0 : 1)) return Take(image, id, out);
        break;
    default: break;
    }
    return m_main != nullptr ? Take(m_main, id, out) : -1;
}

int PhButtonDraw::DoSetParamByte(int id, uint8_t value) { return SetWhole(id, value); }
int PhButtonDraw::DoSetParamInt(int id, int32_t value) {
    // The mode may replace the main primitive, so this runs before the value is passed on. The
    // returned result is that of SetWhole, not of the swap.
    if (id == PrimParam::kEdgeMode) SetFrameMode(value);
    return SetWhole(id, value);
}
int PhButtonDraw::DoSetParamFloat(int id, float value) { return SetWhole(id, value); }
int PhButtonDraw::DoSetParamVector(int id, const Vector4* value) { return SetWhole(id, value); }
int PhButtonDraw::DoSetElementParamByte(int element, int id, uint8_t value) { return SetElement(element, id, value); }
int PhButtonDraw::DoSetElementParamInt(int element, int id, int32_t value) {
    // A plane cannot become a frame through a parameter write, so this one has to take the path
    // that rebuilds the primitive.
    if (element == PhButtonElement::kMain && id == PrimParam::kEdgeMode) return DoSetParamInt(id, value);
    return SetElement(element, id, value);
}
int PhButtonDraw::DoSetElementParamFloat(int element, int id, float value) { return SetElement(element, id, value); }
int PhButtonDraw::DoSetElementParamVector(int element, int id, const Vector4* value) {
    return SetElement(element, id, value);
}

int PhButtonDraw::GetParamVector(int id, Vector4* out) { return m_main != nullptr ? Take(m_main, id, out) : -1; }
int PhButtonDraw::GetElementParamByte(int element, int id, uint8_t* out) { return GetElement(element, id, out); }
int PhButtonDraw::GetElementParamInt(int element, int id, int32_t* out) { return GetElement(element, id, out); }
int PhButtonDraw::GetElementParamFloat(int element, int id, float* out) { return GetElement(element, id, out); }
int PhButtonDraw::GetElementParamVector(int element, int id, Vector4* out) { return GetElement(element, id, out); }

// ---- parts

int PhButtonDraw::OnResize(const Vector4* size) {
    if (size == nullptr) return -1;
    // Only parts that exist are resized. A label or highlight made later copies the main
    // primitive's size, so the order of resizing and creating does not matter.
    if (m_main != nullptr) m_main->SetParamVector(PrimParam::kSize, size);
    if (m_highlight != nullptr) m_highlight->SetParamVector(PrimParam::kSize, size);
    if (m_label != nullptr) m_label->SetParamVector(TextParam::kSize, size);
    return 0;
}

int PhButtonDraw::SetTexture(const SurfaceRef& texture, int element) {
    if (element == PhButtonElement::kHighlight) {
        if (!texture) {
            // Clearing the texture removes the whole primitive, so parameters set on the highlight
            // are lost and the next one starts from its defaults.
            delete m_highlight;
            m_highlight = nullptr;
            return 0;
        }
        // A highlight that already exists gives 0, so only a negative result is a failure.
        if (CreateHighlight() < 0) return -1;
        m_highlight->m_texture = texture;
        // Unlike TakeTexture, this leaves visibility alone: the highlight stays hidden until its
        // visible parameter is set, as PhButton::Activate does.
        m_highlight->m_change |= PrimChange::kSizeFromTexture;
        return 1;
    }
    if (m_main == nullptr) return -1;
    TakeTexture(m_main, texture);
    return 1;
}

int PhButtonDraw::GetTexture(SurfaceRef* out, int element) {
    if (element == PhButtonElement::kHighlight) {
        *out = m_highlight != nullptr ? m_highlight->m_texture : SurfaceRef();
    } else {
        *out = m_main != nullptr ? m_main->m_texture : SurfaceRef();
    }
    // The result is 1 even when the reference is empty, so callers must test the reference itself.
    return 1;
}

int PhButtonDraw::SetString(const String16& text, int) {
    if (text.Length() == 0) {
        // Empty text only hides the label. The object and its settings stay for the next string.
        if (m_label != nullptr) m_label->SetParamByte(TextParam::kVisible, 0);
        return 0;
    }
    if (!CreateLabel()) return -1;
    m_label->SetString(&text);
    // Needed because an earlier empty string may have hidden the label.
    m_label->SetParamByte(TextParam::kVisible, 1);
    return 1;
}

// A button without a label has no layout to wait for and is ready at once.
int PhButtonDraw::IsReady() { return m_label == nullptr || m_label->IsLayoutDone() ? 1 : 0; }

bool PhButtonDraw::CreateLabel() {
    if (m_label != nullptr) return true;
    auto* label = new PhTextPrim(&m_params, nullptr);
    if (label == nullptr) return false;
    if (m_main != nullptr) {
        // The new label takes on the main primitive's present size and anchor, since it missed
        // earlier resizes. Its position is fixed, one unit below the origin.
        label->SetParamVector(TextParam::kSize, &m_main->m_size);
        label->SetParamInt(TextParam::kAnchor, m_main->m_anchor);
    }
    label->SetParamVector(TextParam::kPosition, &kLabelPosition);
    label->SetParamFloat(TextParam::kFontSize, kLabelFontSize);
    label->SetParamByte(TextParam::kVisible, 1);
    m_label = label;
    return true;
}

// Takes ownership of the new primitive. The caller must have checked that m_highlight is null, or
// the old one would leak.
void PhButtonDraw::AdoptHighlight(PhPlanePrim* highlight) {
    if (m_main != nullptr) {
        highlight->SetParamVector(PrimParam::kSize, &m_main->m_size);
        highlight->SetParamInt(PrimParam::kAnchor, m_main->m_anchor);
    }
    highlight->m_visible = 0;
    m_highlight = highlight;
}

int PhButtonDraw::CreateHighlight() {
    if (m_highlight != nullptr) return 0;
    auto* highlight = new PhFramePrim(&m_params);
    if (highlight == nullptr) return -1;
    // The value 32 is the same bit, 0x20, that FitHighlightToLabel tests before taking the height
    // from the texture.
    highlight->SetParamInt(PrimParam::kSizeFromTexture, kHighlightSizeFromTexture);
    highlight->SetParamInt(PrimParam::kEdgeMode, kHighlightEdgeMode);
    AdoptHighlight(highlight);
    return 1;
}

// The edge mode is read from the primitive itself: a plane has none (0) and does not answer
// parameter 26, so asking it would rebuild a plane on every mode 0.
int PhButtonDraw::SetFrameMode(int32_t mode) {
    PhPlanePrim* old = m_main;
    if (old != nullptr && static_cast<int32_t>(old->m_edgeMode) == mode) return 0;
    // Any change of mode makes a new primitive, even from one frame mode to another; mode 0 is the
    // plain plane.
    PhPlanePrim* made = mode == 0 ? new PhPlanePrim(&m_params) : new PhFramePrim(&m_params);
    if (made == nullptr) return -1;
    made->SetParamInt(PrimParam::kEdgeMode, mode);
    m_main = made;
    if (old == nullptr) return 1;
    made->m_param = old->m_param;
    // Visibility is copied and not derived from the texture, so a hidden primitive stays hidden
    // after the swap.
    made->m_visible = old->m_visible;
    made->m_opacity = old->m_opacity;
    made->m_colour = old->m_colour;
    made->m_uvOffset[0] = old->m_uvOffset[0];
    made->m_uvOffset[1] = old->m_uvOffset[1];
    made->m_uvScale[0] = old->m_uvScale[0];
    made->m_uvScale[1] = old->m_uvScale[1];
    made->SetParamVector(PrimParam::kPosition, &old->m_position);
    made->SetParamVector(PrimParam::kSize, &old->m_size);
    made->SetParamInt(PrimParam::kAnchor, old->m_anchor);
    made->m_texture = old->m_texture;
    // The texture was assigned directly, so the change flag has to be raised by hand.
    made->m_change |= PrimChange::kSizeFromTexture;
    // Only now may the old primitive go, as every copy above reads from it.
    delete old;
    return 1;
}

// ---- drawing

void PhButtonDraw::FitHighlightToLabel() {
    Vector4 size;
    // Both the label and the highlight must exist here; Draw checks that before the call.
    m_label->GetParamVector(TextParam::kSize, &size);
    m_highlight->SetParamVector(PrimParam::kSize, &size);
    // A label without a size gives nothing to surround, so the highlight keeps the zero size it
    // was just given.
    if (size.x == 0.0f && size.y == 0.0f) return;
    float x = 0.0f;
    // The highlight is 40 wider than the label, and the shift keeps 20 on either side. A label 100
    // wide with anchor 1 gets a highlight of 140 starting at -20, so it ends at 120.
    switch (m_highlight->m_anchor & 0xF) {
    case 1: x = -kHighlightMargin; break;
    case 2: x = kHighlightMargin; break;
    default: break;
    }
    // Upright, the highlight's middle is the label's text's middle, wherever the fonts' ascent
    // puts that in the label's box.
    float y = LabelMiddle(*m_label);
    const float height = m_highlight->m_texture && (m_highlight->m_sizeFromTexture & kHighlightHeightFromTexture)
                             ? static_cast<float>(m_highlight->m_texture->Height())
                             : size.y;
    // Here y is the wanted middle, while the position is that of the anchored edge, half a height
    // away. For a middle of 11.5 and a height of 40, bit 0x20 gives -8.5 and bit 0x10 gives 31.5.
    // If both are set, 0x20 wins.
    if (m_highlight->m_anchor & 0x20) y -= height / 2.0f;
    else if (m_highlight->m_anchor & 0x10) y += height / 2.0f;
    const Vector4 position{x, y, 0.0f, 1.0f};
    m_highlight->SetParamVector(PrimParam::kPosition, &position);
    const Vector4 wider{size.x + 2.0f * kHighlightMargin, size.y, size.z, size.w + 1.0f};
    m_highlight->SetParamVector(PrimParam::kSize, &wider);
}

void PhButtonDraw::DrawParts(const Vector4& colour, const Vector4& labelColour) {
    // The order is the layering: the highlight goes behind the main primitive, and the label comes
    // last.
    if (m_highlight != nullptr) m_highlight->Draw(m_owner, &colour);
    if (m_main != nullptr) m_main->Draw(m_owner, &colour);
    if (m_label != nullptr) m_label->Draw(m_owner, &labelColour);
}

int PhButtonDraw::Draw() {
    if (m_owner == nullptr) return 0;
    if (!(m_owner->m_state & PhHandlerState::kDrawNotReady)) {
        const Vector4& size = m_owner->Size();
        // An owner of zero size gives the highlight no extent of its own, so it is fitted to the
        // label. This is redone at each such draw, which lets it follow changes of text.
        if (size.x == 0.0f && size.y == 0.0f && m_highlight != nullptr && m_label != nullptr) FitHighlightToLabel();
    }
    Vector4 colour = m_owner->Colour();
    colour.w *= m_owner->Alpha();
    const bool focused = (m_owner->m_state & PhHandlerState::kFocused) != 0;
    // Without focus only the label is dimmed, to nine tenths of its red, green and blue. Its alpha
    // stays, so it does not turn more transparent.
    DrawParts(colour, focused ? colour : Times(colour, kUnfocusedLabel));
    return 0;
}

// ---- image button

PhImageButtonDraw::PhImageButtonDraw(PhWidget* owner)
    : PhButtonDraw(owner), m_lower(&m_imageParams), m_upper(&m_imageParams) {
    m_lower.m_position = kLowerImagePosition;
    m_upper.m_position = kUpperImagePosition;
    // Both copies stay hidden until TakeTexture gives them an image.
    m_lower.m_visible = 0;
    m_upper.m_visible = 0;
    // The images have a parameter block of their own, so their blend mode can differ from that of
    // the main primitive and the label.
    m_imageParams.SetParamInt(RenderParamId::kBlendMode, kBlendFollowGlobal);
}

PhImageButtonDraw::~PhImageButtonDraw() {
    // The planes are members and are not deleted. Their textures are let go here, before the base
    // destructor deletes the other parts.
    m_lower.m_texture = SurfaceRef();
    m_upper.m_texture = SurfaceRef();
}

int PhImageButtonDraw::SetElementParamInt(int element, int id, int32_t value) {
    if ((element == PhButtonElement::kImages || element == PhButtonElement::kUpperImage) &&
        id == RenderParamId::kBlendMode) {
        // Both images read the same block, so setting the blend mode on either element changes
        // both.
        return m_imageParams.SetParamInt(id, value);
    }
    return DoSetElementParamInt(element, id, value);
}

int PhImageButtonDraw::OnResize(const Vector4* size) {
    if (size == nullptr) return -1;
    m_lower.SetParamVector(PrimParam::kSize, size);
    m_upper.SetParamVector(PrimParam::kSize, size);
    return PhButtonDraw::OnResize(size);
}

int PhImageButtonDraw::SetTexture(const SurfaceRef& texture, int element) {
    if (element == PhButtonElement::kImages) {
        // The shared image replaces the upper one as well, so a separate upper image has to be set
        // after this.
        TakeTexture(&m_lower, texture);
        TakeTexture(&m_upper, texture);
    } else if (element == PhButtonElement::kUpperImage) {
        TakeTexture(&m_upper, texture);
    } else {
        PhButtonDraw::SetTexture(texture, element);
    }
    return 0;
}

int PhImageButtonDraw::GetTexture(SurfaceRef* out, int element) {
    if (element == PhButtonElement::kImages) {
        *out = m_lower.m_texture;
        return 1;
    }
    if (element == PhButtonElement::kUpperImage) {
        *out = m_upper.m_texture;
        return 1;
    }
    return PhButtonDraw::GetTexture(out, element);
}

int PhImageButtonDraw::CreateHighlight() {
    if (m_highlight != nullptr) return 0;
    // A plain plane here, where the base class makes a frame, so neither an edge mode nor a size
    // taken from the texture is set.
    auto* highlight = new PhPlanePrim(&m_params);
    if (highlight == nullptr) return -1;
    AdoptHighlight(highlight);
    return 1;
}

int PhImageButtonDraw::Draw() {
    if (m_owner == nullptr) return 0;
    Vector4 colour = m_owner->Colour();
    colour.w *= m_owner->Alpha();
    // The images go first, lower before upper, so the highlight, main primitive and label lie over
    // them. Unlike the base version, this neither dims an unfocused label nor fits the highlight
    // to it.
    m_lower.Draw(m_owner, &colour);
    m_upper.Draw(m_owner, &colour);
    DrawParts(colour, colour);
    return 0;
}
