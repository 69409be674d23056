// The message boxes' buttons as the shell dresses them: yes, no and OK in the system language,
// and a focus highlight drawn once, so that a person sees which answer enter gives.
#include <atomic>
#include <cstdint>

#include "hux/Heap.h"
#include "hux/MessageBox.h"
#include "hux/Surface.h"
#include "tools/shell/Shell.h"

namespace Shell {

namespace {

struct Labels {
    const char16_t* yes;
    const char16_t* no;
    const char16_t* ok;
};

// By system language number: ja en fr es de it nl pt ru ko zh-t zh-s.
constexpr Labels kLabels[] = {
    {u"\u306F\u3044", u"\u3044\u3044\u3048", u"OK"},
    {u"Yes", u"No", u"OK"},
    {u"Oui", u"Non", u"OK"},
    {u"S\u00ED", u"No", u"Aceptar"},
    {u"Ja", u"Nein", u"OK"},
    {u"S\u00EC", u"No", u"OK"},
    {u"Ja", u"Nee", u"OK"},
    {u"Sim", u"N\u00E3o", u"OK"},
    {u"\u0414\u0430", u"\u041D\u0435\u0442", u"OK"},
    {u"\uC608", u"\uC544\uB2C8\uC694", u"\uD655\uC778"},
    {u"\u662F", u"\u5426", u"\u78BA\u5B9A"},
    {u"\u662F", u"\u5426", u"\u786E\u5B9A"},
};
constexpr int kLanguageCount = static_cast<int>(sizeof kLabels / sizeof kLabels[0]);
constexpr int kEnglish = 1;

// The highlight: a pill whose left and right thirds are kept as drawn while the middle third
// stretches over the label (the button draws it as a frame that keeps its columns); a warm rim
// round a translucent fill, so the label stays readable on it.
constexpr int kHighlightWidth = 24;
constexpr int kHighlightHeight = 16;
constexpr int kFormat8888 = 3;
constexpr int kLayoutLinear = 0;
constexpr uint32_t kRim = 0xFF6ED6FFu;   // A B G R: (255, 214, 110), opaque
constexpr uint32_t kFill = 0x5A50C8FFu;  // (255, 200, 80) at alpha 90
constexpr float kCapRadius = 7.5f;
constexpr float kRimWidth = 1.5f;

constexpr size_t kPixelAlignment = 16;

// A box may be made on a thread of the viewer's while the shell changes the language.
std::atomic<int> s_language = kEnglish;
SurfaceRef s_highlight;
void* s_pixels = nullptr;  // the highlight's, which the surface does not own

uint32_t HighlightPixel(int x, int y) {
    // Distance from the pill's spine, the segment between the two caps' centres.
    const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
    const float left = kHighlightWidth / 3.0f, right = kHighlightWidth - left;
    const float cx = px < left ? left : px > right ? right : px;
    const float dx = px - cx, dy = py - kHighlightHeight / 2.0f;
    const float d2 = dx * dx + dy * dy;
    if (d2 > kCapRadius * kCapRadius) return 0;
    const float inner = kCapRadius - kRimWidth;
    return d2 > inner * inner ? kRim : kFill;
}

// Null when framework memory is short. Handed over uncounted: the first reference that takes it
// owns it, so no reference made here can be the one that deletes it (the surface's destructor is
// the library's own, reached through its class table only).
Surface* DrawHighlight() {
    // Framework memory, where the graphics engine reads textures; given back with the surface.
    const size_t count = static_cast<size_t>(kHighlightWidth) * kHighlightHeight;
    auto* pixels = static_cast<uint32_t*>(qorHuxMemalign(kPixelAlignment, count * sizeof(uint32_t)));
    if (pixels == nullptr) return nullptr;
    for (int y = 0; y < kHighlightHeight; ++y)
        for (int x = 0; x < kHighlightWidth; ++x) pixels[static_cast<size_t>(y) * kHighlightWidth + x] = HighlightPixel(x, y);
    auto* surface = new Surface(kHighlightWidth, kHighlightHeight, kFormat8888, kLayoutLinear, false, 1, pixels, 0);
    if (surface == nullptr) {
        qorHuxFree(pixels);
        return nullptr;
    }
    s_pixels = pixels;
    return surface;
}

}  // namespace

int MessageLabel(int32_t labelId, MessageBoxLabel* out) {
    if (out == nullptr) return 0;
    const Labels& labels = kLabels[s_language.load()];
    const char16_t* text = nullptr;
    switch (labelId) {
    case MessageBoxLabelId::kYes: text = labels.yes; break;
    case MessageBoxLabelId::kNo: text = labels.no; break;
    case MessageBoxLabelId::kOk: text = labels.ok; break;
    default: return 0;
    }
    out->text.Assign(text);
    out->texture = s_highlight;
    return 1;
}

void SetMessageLanguage(int language) {
    s_language = language >= 0 && language < kLanguageCount ? language : kEnglish;
    if (!s_highlight) s_highlight = DrawHighlight();
    MessageBox::SetLabelProvider(MessageLabel);
}

void EndMessageLabels() {
    // A box still open keeps the surface: its pixels then go with the framework's heap.
    const bool last = s_highlight && s_highlight->m_refCount == 1;
    s_highlight = SurfaceRef();
    if (last) qorHuxFree(s_pixels);
    s_pixels = nullptr;
}

}  // namespace Shell
