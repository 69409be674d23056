/*
 * Opens a message box as a tree of widgets under one seat and reports the answer through a
 * callback. Open lists the box, builds its parts and calls Show; a looping timer on the seat then
 * waits until text and buttons can be measured, lays them out and starts the fades. Input counts
 * once the ready timer has run. An answer or Close fades the parts out and destroys the seat,
 * whose destroy listener deletes the box. Static entry points recognise a live box by its place in
 * the list of open boxes, whose lock lets RequestProgress run on other threads.
 */
#include "hux/MessageBox.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "graphics/SemaGuard.h"
#include "hux/Button.h"
#include "hux/InfoList.h"
#include "hux/Label.h"
#include "hux/List.h"
#include "hux/Plane.h"
#include "hux/Progress.h"
#include "hux/Scroll.h"
#include "hux/TextBox.h"
#include "text/PhTextPrim.h"
#include "widget/PhSystem.h"

// The box's progress bar: a PhProgress that also carries out the text RequestProgress left for
// it, on the main thread, in the same update that carries out the bar's value.
class MessageBoxProgress final : public PhProgress {
public:
    MessageBoxProgress(PhWidget* parent, MessageBox* box) : PhProgress(parent, nullptr), m_box(box) {}
    int Update() override;

    MessageBox* m_box;  // null once the box is gone (main thread only)
};

namespace {

constexpr char kSeatName[] = "mbox_seat";
constexpr char kTextListName[] = "mbox_ilist";
constexpr char kScrollName[] = "mbox_scroll";
constexpr char kProgressName[] = "mbox_progress";

// Every font-based offset of the layout scales the font size by this.
constexpr float kFontOffsetRatio = 128.0f / 72.0f;
constexpr float kBackgroundWidth = 564.7059f;  // 0x440D2D2D
constexpr float kBackgroundHeight = 320.0f;
constexpr float kDividerSlide = 40.0f;
constexpr float kScrollBarGap = 14.0f;
constexpr float kLayoutPeriodMs = 16.0f;

constexpr uint32_t kDestroyListener = 0x100001;
// Listeners on the handler that had the focus: one id per box, so that boxes opened over the
// same handler do not replace each other's.
constexpr uint32_t kFocusListenerBase = PhCallbackId::kSystemClass | 0x8000;
// Only the low 15 bits of the serial go into the listener id, so the serial cannot touch bit 15,
// which the base sets, or anything above it.
constexpr uint32_t kFocusListenerMask = 0x7FFF;

// Timers: 0 on the seat (layout, then close), 1 and 2 on the body (body fade, ready).
constexpr uint32_t kSeatTimer = 0;
// Timers are stopped through StopAnimation with these ids, just as property animations are. Ids on
// the seat and on the body are separate, since each widget runs its own.
constexpr uint32_t kBodyTimer = 1;
constexpr uint32_t kReadyTimer = 2;

// AddButton refuses a button beyond this count. The default rows add at most two, which leaves
// room for one more.
constexpr int32_t kMaxButtons = 3;
constexpr int32_t kMaxDividers = 2;
constexpr int32_t kCellAddress = 201;  // the text cell: value column of row 0
constexpr int kPlaneModeParam = 25;
constexpr int32_t kPlaneModeBackground = 9;
constexpr int32_t kAutoSizeLabel = 0x70;
constexpr int32_t kAnchorTop = 0x10;
constexpr int32_t kCellAnchor = 0x33;
constexpr int kButtonLabelElement = 1;
constexpr int kButtonHighlightElement = 2;
constexpr int kProgressTrackElement = 1;
constexpr int kProgressShadowElement = 2;
constexpr int kProgressBarElement = 3;
constexpr int kScrollTextures = 5;
// Longest number, in characters, that ProgressString puts before the suffix.
constexpr int32_t kMaxValueUnits = 8;

// Keys the seat's listener answers.
constexpr uint8_t kKeyBack = 0x1;
constexpr uint8_t kKeyEnter = 0x2;
constexpr uint8_t kKeyHome = 0x4;
constexpr uint8_t kKeySelect = 0x8;
// Key codes as the event reports them. They are not the mask bits above: OnSeatKey pairs each code
// with its bit and answers only when the box's mask holds that bit.
constexpr uint32_t kCodeEnter = 0x1A;
constexpr uint32_t kCodeBack = 0x1B;
constexpr uint32_t kCodeHome = 5;
constexpr uint32_t kCodeSelect = 6;

// What a box type adds to the plain box. Open reads one row to decide on buttons, keys, progress
// bar and focus of the text list.
struct BoxType {
    int8_t labels[2];  // label ids of the default buttons, -1 for none
    uint8_t keys;
    uint8_t progress;
    uint8_t listUnfocused;  // the text list loses its focus category
};
// Indexed by the type value, so the order of the rows matters. Type 1, for example, gets one
// button with label id 4 and answers the back key; type 8 gets a progress bar, no buttons and no
// keys.
constexpr BoxType kTypes[] = {
    {{0, 1}, kKeyBack, 0, 0},                          // 0
    {{4, -1}, kKeyBack, 0, 0},                         // 1
    {{-1, -1}, kKeyBack, 0, 0},                        // 2
    {{-1, -1}, 0, 0, 1},                               // 3
    {{-1, -1}, kKeyBack, 1, 0},                        // 4
    {{-1, -1}, kKeyEnter | kKeyBack, 0, 0},            // 5
    {{-1, -1}, kKeyEnter, 0, 0},                       // 6
    {{0, 1}, kKeyHome | kKeySelect | kKeyBack, 0, 0},  // 7
    {{-1, -1}, 0, 1, 1},                               // 8
    {{4, -1}, kKeyEnter, 0, 0},                        // 9
    {{0, 1}, kKeyEnter, 0, 0},                         // 10
};
// Stands in for a type outside the table: such a box still opens, with its text but without
// buttons, keys or progress.
constexpr BoxType kNoType = {{-1, -1}, 0, 0, 0};
// CreateTwoButtons brings its own labels, so of this row it uses the key mask and the flags, not
// the label ids.
constexpr int32_t kTwoButtonsType = MessageBoxType::kBackOnly;

// The open boxes, and the lock under which they change: RequestProgress looks a box up from
// other threads. The main thread alone changes the list, so its own walks need no lock.
struct OpenBoxes {
    int lock = GraphicsLock::Create();
    List<MessageBox*> boxes;
    ~OpenBoxes() { GraphicsLock::Delete(lock); }
};
// The static is built on the first call, so the list and its lock exist whenever code first asks
// for them, whatever the order in which other statics are initialised.
OpenBoxes& Boxes() {
    static OpenBoxes open;
    return open;
}

// The hooks are shared by all boxes and read without a lock. A null label provider means that no
// default button is added; the other hooks are skipped when null.
MessageBox::LabelProvider s_labelProvider = MessageBox::DefaultLabelProvider;
MessageBox::ScrollTextureProvider s_scrollProvider = nullptr;
MessageBox::ProgressTextureProvider s_progressProvider = nullptr;
MessageBox::EventHook s_eventHook = nullptr;
// Each box takes the next number. It tells a box apart from a later one that happens to be
// allocated at the same address, which a pointer comparison alone cannot do.
uint32_t s_nextSerial = 1;

int IgnoreEvent(PhHandler*, PhEvent*, void*) { return 0; }

void Name(PhHandler* handler, const char* name) { handler->m_name.Assign(name); }

// The pattern must hold one %d. A name longer than 31 characters is cut by snprintf;
// "mbox_button%d" with 2 gives "mbox_button2".
void NameIndexed(PhHandler* handler, const char* pattern, int32_t index) {
    char name[32];
    std::snprintf(name, sizeof name, pattern, index);
    handler->m_name.Assign(name);
}

// Setters of the layout stop the property's animation, so that a running slide or fade does
// not undo them in the next sub-frame.
void PlaceAt(PhWidget* widget, float x, float y, float z) {
    const Vector4 position{x, y, z, 1.0f};
    widget->StopAnimation(PhAnimId::kPosition);
    widget->SetPosition(&position, nullptr);
}
void SizeTo(PhWidget* widget, float width, float height, float depth) {
    const Vector4 size{width, height, depth, 1.0f};
    widget->StopAnimation(PhAnimId::kSize);
    widget->SetSize(&size);
}

// Types below zero or past the last row fall back to kNoType instead of reading outside the table.
const BoxType& TypeRow(int32_t type) {
    constexpr int32_t count = static_cast<int32_t>(sizeof kTypes / sizeof kTypes[0]);
    return type >= 0 && type < count ? kTypes[type] : kNoType;
}

}  // namespace

// Takes the pending text out of the box, shows it, then lets the base class update the bar. The
// box pointer is tested first because the bar may still be updated after its box is gone.
int MessageBoxProgress::Update() {
    if (m_box != nullptr) {
        String16 text;
        bool requested = false;
        {
            // Only the flag and the move of the string are under the lock. SetString runs after
            // the release, so a thread in RequestProgress never waits for widget work.
            GraphicsLock::Guard hold(Boxes().lock);
            if (m_box->m_textRequested) {
                text = std::move(m_box->m_requestedText);
                m_box->m_textRequested = 0;
                requested = true;
            }
        }
        // If the text widget was destroyed meanwhile, the request has been consumed and is simply
        // dropped.
        if (requested && m_box->m_progressText != nullptr) m_box->m_progressText->SetString(text, 0);
    }
    return PhProgress::Update();
}

// ---- hooks

int MessageBox::DefaultLabelProvider(int32_t labelId, MessageBoxLabel* out) {
    // The two Japanese strings are "hai" (yes) and "iie" (no), written as escapes. An unknown id,
    // or a null out, returns 0, and AddDefaultButton then adds no button.
    const char16_t* text = nullptr;
    switch (labelId) {
    case MessageBoxLabelId::kYes: text = u"\u306F\u3044"; break;
    case MessageBoxLabelId::kNo: text = u"\u3044\u3044\u3048"; break;
    case MessageBoxLabelId::kOk: text = u"OK"; break;
    default: return 0;
    }
    if (out == nullptr) return 0;
    out->text.Assign(text);
    // Clears whatever texture the caller's struct held; AddButton sets no highlight texture for an
    // empty reference.
    out->texture = SurfaceRef();
    return 1;
}

void MessageBox::SetLabelProvider(LabelProvider provider) { s_labelProvider = provider; }
void MessageBox::SetScrollTextureProvider(ScrollTextureProvider provider) { s_scrollProvider = provider; }
void MessageBox::SetProgressTextureProvider(ProgressTextureProvider provider) { s_progressProvider = provider; }
void MessageBox::SetEventHook(EventHook hook) { s_eventHook = hook; }

// ---- the open-box list

MessageBox* MessageBox::Find(const MessageBox* box) {
    // The pointer is compared but not followed, so a caller may pass one whose box is already
    // deleted and get null back. The main thread may call this without the lock; RequestProgress
    // must hold it.
    if (box == nullptr) return nullptr;
    List<MessageBox*>& boxes = Boxes().boxes;
    for (auto* node = boxes.First(); node != boxes.End(); node = node->next) {
        if (node->value == box) return node->value;
    }
    return nullptr;
}

bool MessageBox::IsOpen(const MessageBox* box) { return Find(box) != nullptr; }

// Callers, hooks and listeners may close or destroy the box: after any of them runs, the box
// is used only when it is still open and still the same one.
bool MessageBox::Alive(uint32_t serial) const { return Find(this) != nullptr && m_serial == serial; }

// ---- creation

MessageBox::MessageBox(void* user) : m_user(user), m_serial(s_nextSerial++) {}

// Runs through OnSeatDestroyed in normal use, or directly from Open when the box could not be
// listed. The focus listener has to go first, because it carries a pointer to this box.
MessageBox::~MessageBox() {
    ForgetFocus();
    // The bar is a widget owned by the tree and may outlive the box. Its Update reads m_box, so
    // the link is cut here.
    if (m_progressBar != nullptr) static_cast<MessageBoxProgress*>(m_progressBar)->m_box = nullptr;
    // Last, when nothing else of the box is needed. In normal use the box has already left the
    // list, so IsOpen is false inside this callback.
    if (m_onDestroyed != nullptr) m_onDestroyed(m_user);
}

MessageBox* MessageBox::Create(PhWidget* parent, const String16* text, int32_t type, int32_t defaultButton,
                               ResultCallback onResult, const MessageBoxLayout* layout, NotifyCallback onDestroyed,
                               NotifyCallback onOpened, float extraHeight, void* user) {
    return Open(parent, text, type, defaultButton, onResult, layout, onDestroyed, onOpened, extraHeight, user,
                nullptr);
}

MessageBox* MessageBox::CreateWithDefault(PhWidget* parent, const String16* text, int32_t type,
                                          int32_t defaultButton, ResultCallback onResult, void* user) {
    return Open(parent, text, type, defaultButton, onResult, nullptr, nullptr, nullptr, 0.0f, user, nullptr);
}

MessageBox* MessageBox::CreateSimple(PhWidget* parent, const String16* text, int32_t type, ResultCallback onResult,
                                     void* user) {
    return CreateWithDefault(parent, text, type, 0, onResult, user);
}

// The two buttons answer with their index: 0 for the first label, 1 for the second. A null label
// gives a button with an empty string.
MessageBox* MessageBox::CreateTwoButtons(PhWidget* parent, const String16* text, const String16* first,
                                         const String16* second, int32_t defaultButton, ResultCallback onResult,
                                         void* user) {
    const String16* labels[2] = {first, second};
    MessageBox* box = Open(parent, text, kTwoButtonsType, defaultButton, onResult, nullptr, nullptr, nullptr, 0.0f,
                           user, labels);
    // Open returns null when a callback destroyed the box while it was opening, so the seat may be
    // touched only after this test.
    if (box != nullptr) {
        const Vector4 colour{0.1f, 0.1f, 0.1f, 0.7f};
        box->m_seat->SetColor(&colour);
    }
    return box;
}

// Creates the seat and the box, adds what the type or the labels ask for, and shows the result.
// Returns null when creation fails or when a provider or listener destroyed the box on the way, so
// a non-null result is a box that was still listed on return.
MessageBox* MessageBox::Open(PhWidget* parent, const String16* text, int32_t type, int32_t defaultButton,
                             ResultCallback onResult, const MessageBoxLayout* layout, NotifyCallback onDestroyed,
                             NotifyCallback onOpened, float extraHeight, void* user,
                             const String16* const* labels) {
    // A seat outside any tree would never be drawn, nor collected.
    if (parent == nullptr || parent->IsDestroyed()) return nullptr;
    auto* seat = new PhWidget(parent, nullptr);
    if (seat == nullptr) return nullptr;
    Name(seat, kSeatName);
    auto* box = new MessageBox(user);
    bool listed = false;
    if (box != nullptr) {
        GraphicsLock::Guard hold(Boxes().lock);
        // The lock covers just the insertion: the box becomes visible to RequestProgress from
        // here, at a time when it has no progress bar yet.
        listed = Boxes().boxes.PushBack(box);
    }
    if (!listed) {
        // The seat has no destroy listener yet, since Build installs it. Destroying the seat
        // therefore cannot delete the box a second time.
        delete box;
        seat->Destroy();
        return nullptr;
    }
    // Listed from here on: the seat's destruction deletes the box, whatever runs meanwhile.
    const uint32_t serial = box->m_serial;
    // The text is copied into the box, because every Relayout sets it on the text cell again. A
    // null text leaves the string as constructed.
    if (text != nullptr) box->m_text = *text;
    // Each provider may destroy the parent, and the box with it: it is checked after each.
    box->Build(seat, layout, onResult, onDestroyed);
    if (!box->Alive(serial)) return nullptr;

    const BoxType& row = labels != nullptr ? TypeRow(kTwoButtonsType) : TypeRow(type);
    // Two passes at most. Type 0 adds labels 0 and 1 in that order; type 1 adds label 4 and skips
    // the -1. The order fixes the button index, which is also the result value.
    for (int i = 0; i < 2; ++i) {
        if (labels != nullptr) {
            box->AddButton(labels[i] != nullptr ? *labels[i] : String16(), SurfaceRef());
        } else if (row.labels[i] >= 0) {
            box->AddDefaultButton(row.labels[i]);
            if (!box->Alive(serial)) return nullptr;
        }
    }
    if (row.progress) box->AddProgress();
    if (!box->Alive(serial)) return nullptr;
    if (row.keys != 0) box->InstallKeys(row.keys);
    if (row.listUnfocused && box->m_textList != nullptr) box->m_textList->m_categories &= ~PhCategory::kFocus;

    box->m_defaultButton = defaultButton;
    // A divider alpha of exactly zero chooses the short opening: no dividers, no call of onOpened,
    // and one fade-in of the whole seat. OnLayoutTimer picks the path by m_noDivider.
    if (box->m_layout.dividerAlpha == 0.0f) {
        box->m_noDivider = 1;
        if (box->m_textList != nullptr) box->m_textList->m_categories &= ~PhCategory::kFocus;
    } else {
        // The first divider becomes the top one and the second the bottom one; LayOut tells them
        // apart by index.
        box->AddDefaultDivider();
        box->AddDefaultDivider();
    }
    // Zero or a negative height leaves the member at its initial value.
    if (extraHeight > 0.0f) box->m_extraHeight = extraHeight;
    box->m_onOpened = onOpened;
    box->Show();
    // Show activates a widget, which can run listeners that destroy the box, so the pointer is
    // checked once more before it is handed out.
    return box->Alive(serial) ? box : nullptr;
}

// Fills the seat with its permanent parts, still hidden. Both callbacks are stored before the
// scroll provider runs, so a box destroyed inside the provider still reports its destruction. A
// null layout keeps the default one.
void MessageBox::Build(PhWidget* seat, const MessageBoxLayout* layout, ResultCallback onResult,
                       NotifyCallback onDestroyed) {
    m_onResult = onResult;
    m_onDestroyed = onDestroyed;
    if (layout != nullptr) m_layout = *layout;
    m_position = Vector4{m_layout.x, m_layout.y, 0.0f, 1.0f};
    m_textArea = Vector4{m_layout.textWidth, m_layout.textHeight, 0.0f, 1.0f};
    m_seat = seat;
    // Installed before any child is made: from here on, destroying the seat deletes the box.
    seat->SetCallback(kDestroyListener, OnSeatDestroyed, this);

    m_background = new PhPlane(seat, nullptr);
    if (m_background != nullptr) {
        m_background->SetParamInt(kPlaneModeParam, kPlaneModeBackground);
        SizeTo(m_background, kBackgroundWidth, kBackgroundHeight, 0.0f);
        m_background->SetCallback(kDestroyListener, OnPartDestroyed, this);
    }
    // Body and background are siblings under the seat, which lets the opening fade them one after
    // the other. The text list hangs below the body, and the scroll bar and buttons below the
    // list.
    m_body = new PhWidget(seat, nullptr);
    if (m_body != nullptr) m_body->SetCallback(kDestroyListener, OnPartDestroyed, this);
    m_textList = m_body != nullptr ? new PhInfoList(m_body, nullptr) : nullptr;
    if (m_textList != nullptr) {
        m_textList->SetCallback(kDestroyListener, OnPartDestroyed, this);
        m_scrollBar = new PhScroll(m_textList, nullptr);
        if (m_scrollBar != nullptr) {
            m_scrollBar->SetCallback(kDestroyListener, OnPartDestroyed, this);
            if (s_scrollProvider != nullptr) {
                SurfaceRef textures[kScrollTextures];
                const uint32_t serial = m_serial;
                s_scrollProvider(textures);
                if (!Alive(serial)) return;
                // Element numbers start at 1, so textures[0] goes to element 1 and textures[4] to
                // element 5.
                for (int i = 0; i < kScrollTextures; ++i) m_scrollBar->SetTexture(textures[i], i + 1);
            }
            Name(m_scrollBar, kScrollName);
        }
        m_textList->Setup(1, 0.0f);
        Name(m_textList, kTextListName);
    }
    // Stays hidden until Show, so that a half-built box is not drawn.
    seat->m_visible = 0;
    seat->m_childrenVisible = 0;
    seat->InvalidateScene();
}

bool MessageBox::AddDefaultButton(int32_t labelId) {
    if (s_labelProvider == nullptr) return false;
    MessageBoxLabel label;
    const uint32_t serial = m_serial;
    // The provider's answer is tested first, then the box: the provider may have destroyed it, and
    // AddButton would then work on freed members.
    if (s_labelProvider(labelId, &label) == 0 || !Alive(serial)) return false;
    return AddButton(label.text, label.texture);
}

// Adds a button below the text list, up to kMaxButtons. The button's size comes from its label
// once it has been measured, which is why placement waits for LayOut.
bool MessageBox::AddButton(const String16& label, const SurfaceRef& highlight) {
    if (m_body == nullptr || m_textList == nullptr || m_buttons.Count() >= kMaxButtons) return false;
    auto* button = new PhButton(m_textList, nullptr);
    if (button == nullptr) return false;
    button->SetString(label, 0);
    button->SetParamInt(TextParam::kAutoSize, kAutoSizeLabel);
    // Line spacing is the gap added to the font size, not the full line height: a line height of
    // 30 with a font of 24 gives 6.
    button->SetElementParamFloat(kButtonLabelElement, TextParam::kLineSpacing, m_layout.lineHeight - m_layout.fontSize);
    button->SetElementParamFloat(kButtonLabelElement, TextParam::kFontSize, m_layout.fontSize);
    if (highlight) button->SetTexture(highlight, kButtonHighlightElement);
    button->SetCallback(PhCallbackId::kFocusIn, IgnoreEvent, this);
    button->SetCallback(PhCallbackId::kFocusOut, IgnoreEvent, this);
    // The two focus directions are separate callback ids, offsets 2 and 3 from kFocusUp, and lead
    // to MoveFocus with -1 and +1.
    button->SetCallback(PhCallbackId::kFocusUp + 2, OnFocusLeft, this);
    button->SetCallback(PhCallbackId::kFocusUp + 3, OnFocusRight, this);
    button->SetCallback(PhButtonCallback::kPush, OnButtonPush, this);
    button->SetCallback(kDestroyListener, OnPartDestroyed, this);
    // The count is read before the button is added, so the number in the name equals the button's
    // index.
    NameIndexed(button, "mbox_button%d", m_buttons.Count());
    if (!m_buttons.PushBack(button)) {
        // An unlisted button would get neither a place nor an index, so it is destroyed instead of
        // being left in the tree.
        button->Destroy();
        return false;
    }
    return true;
}

// Makes a fully transparent plane below the seat. The opening animation brings its alpha up to the
// layout's value.
bool MessageBox::AddDefaultDivider() {
    if (m_seat == nullptr || m_dividers.Count() >= kMaxDividers) return false;
    auto* divider = new PhPlane(m_seat, nullptr);
    if (divider == nullptr) return false;
    const Vector4 white{1.0f, 1.0f, 1.0f, 1.0f};
    divider->StopAnimation(PhAnimId::kColour);
    divider->SetColor(&white);
    divider->StopAnimation(PhAnimId::kAlpha);
    divider->SetAlpha(1, 0.0f);
    // The width is a placeholder that LayOut replaces. The height of 1 stays, because LayOut
    // passes the divider's own height back.
    SizeTo(divider, 1.0f, 1.0f, 0.0f);
    divider->SetCallback(kDestroyListener, OnPartDestroyed, this);
    NameIndexed(divider, "mbox_texture%d", m_dividers.Count());
    if (!m_dividers.PushBack(divider)) {
        divider->Destroy();
        return false;
    }
    return true;
}

// Adds the bar and its text below the body. A second call returns false, so a box has at most one
// bar.
bool MessageBox::AddProgress() {
    if (m_progressBar != nullptr || m_body == nullptr) return false;
    MessageBoxProgressStyle style;
    if (s_progressProvider != nullptr) {
        const uint32_t serial = m_serial;
        s_progressProvider(&style);
        // Alive comes first: m_body may be read only when the box still exists. The body alone may
        // also have been destroyed by the provider.
        if (!Alive(serial) || m_body == nullptr) return false;
    }
    auto* bar = new MessageBoxProgress(m_body, this);
    if (bar == nullptr) return false;
    // Set before the bar is published under the lock below, so a RequestProgress that finds the
    // bar also finds the suffix.
    m_progressSuffix = style.suffix;
    SizeTo(bar, m_layout.progressWidth, m_layout.progressHeight, m_layout.progressDepth);
    if (style.track) bar->SetTexture(style.track, kProgressTrackElement);
    if (style.shadow) bar->SetTexture(style.shadow, kProgressShadowElement);
    if (style.bar) bar->SetTexture(style.bar, kProgressBarElement);
    bar->SetCallback(kDestroyListener, OnPartDestroyed, this);
    {
        // RequestProgress reads the bar from other threads.
        GraphicsLock::Guard hold(Boxes().lock);
        m_progressBar = bar;
    }
    m_progressText = new PhText(m_body, nullptr);
    // The bar works without its text; SetProgress and Update both test the text widget before
    // using it.
    if (m_progressText != nullptr) {
        m_progressText->SetString(ProgressString(0), 0);
        m_progressText->SetParamInt(TextParam::kAutoSize, kAutoSizeLabel);
        m_progressText->SetParamInt(TextParam::kHAlign, 0);
        m_progressText->SetParamFloat(TextParam::kFontSize, m_layout.fontSize);
        m_progressText->SetCallback(kDestroyListener, OnPartDestroyed, this);
    }
    Name(bar, kProgressName);
    return true;
}

// Gives the seat the key and focus categories. Show needs them to focus the seat of a box without
// buttons, and Close uses the focus category to decide whether to give the focus back.
void MessageBox::InstallKeys(uint8_t keys) {
    if (m_seat == nullptr) return;
    m_keys = keys;
    m_seat->m_categories |= PhCategory::kKey | PhCategory::kFocus;
    m_seat->SetCallback(PhCallbackId::kKeyDown, OnSeatKey, this);
}

// ---- opening

void MessageBox::Show() {
    if (m_textList == nullptr || m_seat == nullptr) return;
    // Starts the layout timer. Sizes are not known yet, so the box is shown at alpha 0 for now.
    Relayout();
    m_seat->StopAnimation(PhAnimId::kAlpha);
    m_seat->SetAlpha(1, 0.0f);
    m_seat->m_visible = 1;
    m_seat->m_childrenVisible = 1;
    m_seat->InvalidateScene();

    PhHandler* focused = PhSystem::GetFocusHandler();
    // The old focus is recorded before a widget of the box is activated, since activation would
    // replace it. The listener clears the pointer if that handler is destroyed while the box is
    // open.
    if (focused != nullptr) {
        m_focus = focused;
        m_focusListenerId = kFocusListenerBase | (m_serial & kFocusListenerMask);
        focused->SetCallback(m_focusListenerId, OnFocusDestroyed, this);
    }
    // With buttons, the default one takes the focus, and nothing is activated if Button returns
    // null for that index. Without buttons, the seat itself is activated so that it can receive
    // keys.
    if (m_buttons.Count() > 0) {
        PhButton* button = Button(m_defaultButton);
        if (button != nullptr) button->Activate(nullptr, 0);
    } else {
        m_seat->Activate(nullptr, 0);
    }
}

// Sets everything the text measurement depends on, then starts the timer that waits for the
// result. Positions are left to LayOut. Called on opening and again when position or extra height
// changes.
void MessageBox::Relayout() {
    if (m_textList == nullptr) return;
    const float font = m_layout.fontSize;
    // The lift is the font size times 128/72: a font of 18 gives 32. The list is made shorter by
    // this amount, and LayOut moves it down by the same amount.
    const float lift = font * kFontOffsetRatio;
    const float textHeight = m_textArea.y;
    SizeTo(m_textList, 0.0f, textHeight - lift, 0.0f);
    m_textList->SetParamInt(PrimParam::kAnchor, kAnchorTop);

    const Vector4 origin{0.0f, 0.0f, 0.0f, 1.0f};
    // The width limits the wrapping, while the height of 0 is a starting value; LayOut reads the
    // measured size back from the cell.
    const Vector4 cellSize{m_textArea.x, 0.0f, 0.0f, 1.0f};
    m_textList->SetElementParamVector(kCellAddress, TextParam::kPosition, &origin);
    m_textList->SetElementParamVector(kCellAddress, TextParam::kSize, &cellSize);
    m_textList->SetElementParamByte(kCellAddress, TextParam::kWrap, 1);
    m_textList->SetElementParamByte(kCellAddress, TextParam::kBreakRules, 1);
    m_textList->SetElementParamInt(kCellAddress, TextParam::kHAlign, 1);
    m_textList->SetElementParamInt(kCellAddress, TextParam::kAnchor, kCellAnchor);
    m_textList->SetElementParamFloat(kCellAddress, TextParam::kLineSpacing, m_layout.lineHeight - font);
    m_textList->SetElementParamFloat(kCellAddress, TextParam::kFontSize, font);
    m_textList->SetString(m_text, kCellAddress);

    if (m_scrollBar != nullptr) {
        SizeTo(m_scrollBar, 0.0f, textHeight, 0.0f);
        m_scrollBar->SetParamInt(PrimParam::kAnchor, kAnchorTop);
    }
    // Looping, because the number of frames until the text is measured is not known. OnLayoutTimer
    // stops it on success.
    if (m_seat != nullptr) m_seat->StartLoopingTimer(kSeatTimer, OnLayoutTimer, this, kLayoutPeriodMs);
}

// Returns 0 for a button that has been destroyed.
float MessageBox::LabelWidth(int32_t i) const {
    PhButton* button = Button(i);
    Vector4 size{0.0f, 0.0f, 0.0f, 0.0f};
    if (button != nullptr) button->GetElementParamVector(kButtonLabelElement, TextParam::kSize, &size);
    return size.x;
}

// Adds the label widths and the gaps between them and takes the tallest label: widths 60 and 80
// with a spacing of 20 give 160. Without buttons both results are 0.
void MessageBox::ButtonExtent(float* width, float* height) const {
    const int32_t n = m_buttons.Count();
    float w = 0.0f;
    float h = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        PhButton* button = m_buttons[i];
        if (button == nullptr) continue;
        Vector4 size{0.0f, 0.0f, 0.0f, 0.0f};
        button->GetElementParamVector(kButtonLabelElement, TextParam::kSize, &size);
        w += size.x;
        h = std::max(h, size.y);
    }
    if (n > 1) w += m_layout.buttonSpacing * static_cast<float>(n - 1);
    *width = w;
    *height = h;
}

// Computes the box size from the measured parts and places each part. Coordinates start at the
// centre of the parent with y pointing up, so the top edge of the box is at height / 2.
void MessageBox::LayOut() {
    const MessageBoxLayout& l = m_layout;
    const float lift = l.fontSize * kFontOffsetRatio;
    float buttonsWidth = 0.0f;
    float buttonsHeight = 0.0f;
    ButtonExtent(&buttonsWidth, &buttonsHeight);

    PhWidget* cell = m_textList != nullptr ? m_textList->GetItemWidget(kCellAddress) : nullptr;
    Vector4 laidOut{0.0f, 0.0f, 0.0f, 1.0f};
    if (cell != nullptr) cell->GetParamVector(TextParam::kSize, &laidOut);
    // The measured size replaces the requested area, so a later Relayout starts from it. The
    // height can only shrink: with an area of 200, a measured 120 gives 120, while 300 stays at
    // 200.
    m_textArea.x = laidOut.x;
    m_textArea.y = std::min(m_textArea.y, laidOut.y);
    const float textWidth = m_textArea.x;
    const float textHeight = m_textArea.y;

    const float width = std::max(buttonsWidth, textWidth) + l.leftMargin + l.rightMargin;
    // Text 100, buttons 30, margins of 20 above and below, a gap of 10 and no extra height give
    // 180. The gap counts only when there are buttons, and the bar's height only when there is a
    // bar.
    float height = textHeight + buttonsHeight + l.topMargin + l.bottomMargin + m_extraHeight;
    if (buttonsHeight > 0.0f) height += l.buttonsGap;
    if (m_progressBar != nullptr) height += l.progressHeight + l.progressGap;
    m_boxSize = Vector4{width, height, 0.0f, 1.0f};
    // First the centre of the text, as seen from the centre of the box: with height 180, text 100
    // and top margin 20 this is 20.
    m_textOffset = Vector4{0.0f, (height - textHeight) * 0.5f - l.topMargin, 0.0f, 1.0f};

    if (m_seat != nullptr) {
        PlaceAt(m_seat, m_position.x, m_position.y, 0.0f);
        SizeTo(m_seat, width, height, 0.0f);
        m_seat->m_drawGrouping = PhDrawGroup::kAfter;
        m_seat->InvalidateScene();
    }
    if (m_body != nullptr) SizeTo(m_body, width, height, 0.0f);

    // Turns the text's centre into its top edge, less the lift, because the list is anchored at
    // its top. Continuing the example with a lift of 32: 20 + 50 - 32 = 38.
    m_textOffset.y = m_textOffset.y + textHeight * 0.5f - lift;
    if (m_textList != nullptr) PlaceAt(m_textList, m_textOffset.x, m_textOffset.y, 1.0f);
    if (m_scrollBar != nullptr) {
        // The text width exists only on a PhLabelText, so the type is tested before the cast. A
        // text 200 wide puts the bar at -114, left of the text by kScrollBarGap.
        const auto* label = cell != nullptr && cell->IsKindOf(PhLabelText::StaticTypeName())
                                ? static_cast<const PhLabelText*>(cell)
                                : nullptr;
        const float cellTextWidth = label != nullptr ? label->GetTextWidth() : 0.0f;
        PlaceAt(m_scrollBar, -cellTextWidth * 0.5f - kScrollBarGap, lift, 0.0f);
    }

    const int32_t n = m_buttons.Count();
    // The buttons hang below the text list, so the list's offset is taken off again. With the
    // numbers above: (30 - 180) / 2 + 20 = -55 from the box's centre, and -55 - 38 = -93 from the
    // list.
    const float buttonY = (buttonsHeight - height) * 0.5f + l.bottomMargin - m_textOffset.y;
    for (int32_t i = 0; i < n; ++i) {
        PhButton* button = m_buttons[i];
        if (button == nullptr) continue;
        float x = 0.0f;
        // A single button stays centred. Two labels of 60 and 80 with a spacing of 20 go to -40
        // and 50, so their facing edges lie at -10 and 10, the spacing apart.
        if (n >= 2) {
            x = (l.buttonSpacing + LabelWidth(i)) * 0.5f;
            if (i == 0) x = -x;
        }
        PlaceAt(button, x, buttonY, 0.0f);
    }

    for (int32_t i = 0; i < m_dividers.Count(); ++i) {
        PhPlane* divider = m_dividers[i];
        if (divider == nullptr) continue;
        SizeTo(divider, width - l.dividerInsetLeft - l.dividerInsetRight, divider->Size().y, 0.0f);
        // The distances are measured inwards from the edges: height 180 and distances of 30 give
        // 60 for the top divider and -60 for the bottom one.
        const float y = i == 0 ? height * 0.5f - l.topDividerDistance : l.bottomDividerDistance - height * 0.5f;
        PlaceAt(divider, 0.0f, y, 0.0f);
    }

    // Puts the bar's lower edge progressGap above the bottom of the box: height 180, bar 10 and
    // gap 10 give -75. The text is measured from the same edge.
    if (m_progressBar != nullptr) PlaceAt(m_progressBar, 0.0f, (l.progressHeight - height) * 0.5f + l.progressGap, 0.0f);
    if (m_progressText != nullptr) PlaceAt(m_progressText, 0.0f, l.progressTextY - height * 0.5f, 0.0f);
}

// Runs every period until the list and all buttons are measured; returning early leaves the timer
// looping. Then it lays the box out and starts the opening, either the short one or the one with
// background, body and dividers in turn.
int MessageBox::OnLayoutTimer(PhHandler*, AnimValue*, uint32_t, void* user) {
    auto* box = static_cast<MessageBox*>(user);
    if (box->m_textList != nullptr && box->m_textList->LayoutPending()) return 0;
    for (int32_t i = 0; i < box->m_buttons.Count(); ++i) {
        PhButton* button = box->m_buttons[i];
        if (button != nullptr && (button->m_state & PhHandlerState::kDrawNotReady) != 0) return 0;
    }
    // Stopped before the work, so the layout runs once for each Relayout. The close timer uses the
    // same id on the seat.
    box->m_seat->StopAnimation(kSeatTimer);
    box->LayOut();
    const float duration = box->m_layout.durationMs;
    if (box->m_noDivider) {
        box->m_seat->FadeIn(1, AnimType::kLinear, duration);
        // Ready when the fade-in ends, as after the fuller opening.
        if (box->m_body != nullptr) box->m_body->StartTimer(kReadyTimer, OnReadyTimer, box, duration);
        return 0;
    }
    // Called after LayOut, so GetExtraArea already gives final numbers inside the callback. It
    // runs again whenever a Relayout of an open box completes.
    if (box->m_onOpened != nullptr) {
        const uint32_t serial = box->m_serial;
        box->m_onOpened(box->m_user);
        if (!box->Alive(serial)) return 0;
    }
    if (box->m_background != nullptr) box->m_background->FadeIn(1, AnimType::kLinear, duration);
    // The body starts when the background has finished, and the box is ready when the body has
    // finished: with a duration of 200 ms, input counts after 400 ms, against 200 ms in the short
    // opening.
    if (box->m_body != nullptr) box->m_body->StartTimer(kBodyTimer, OnBodyTimer, box, duration);
    const float height = box->m_boxSize.y;
    const MessageBoxLayout& l = box->m_layout;
    for (int32_t i = 0; i < box->m_dividers.Count(); ++i) {
        PhPlane* divider = box->m_dividers[i];
        if (divider == nullptr) continue;
        const Vector4 alpha{l.dividerAlpha, 0.0f, 0.0f, 1.0f};
        divider->Animate(PhAnimId::kAlpha, AnimType::kLinear, &alpha, duration, 0.0f);
        const float y = i == 0 ? height * 0.5f - l.topDividerDistance : l.bottomDividerDistance - height * 0.5f;
        // Each divider starts up to kDividerSlide nearer the centre and moves outwards without
        // crossing it: a top divider ending at 60 starts at 20, and one ending at 25 starts at 0.
        const float from = i == 0 ? std::max(0.0f, y - kDividerSlide) : std::min(0.0f, y + kDividerSlide);
        const Vector4 start{0.0f, from, 0.0f, 1.0f};
        divider->SetPosition(&start, nullptr);
        const Vector4 end{0.0f, y, 0.0f, 1.0f};
        divider->Animate(PhAnimId::kPosition, AnimType::kSine, &end, duration, 0.0f);
    }
    return 0;
}

// The timer was started on the body, so the handler is the body. The ready timer lasts exactly as
// long as this fade.
int MessageBox::OnBodyTimer(PhHandler* handler, AnimValue*, uint32_t, void* user) {
    auto* box = static_cast<MessageBox*>(user);
    auto* body = static_cast<PhWidget*>(handler);
    body->FadeIn(1, AnimType::kLinear, box->m_layout.durationMs);
    body->StartTimer(kReadyTimer, OnReadyTimer, box, box->m_layout.durationMs);
    return 0;
}

// Until this flag is set, keys, pushes and focus moves are ignored, so a press made while the box
// is still appearing does not answer it.
int MessageBox::OnReadyTimer(PhHandler*, AnimValue*, uint32_t, void* user) {
    static_cast<MessageBox*>(user)->m_ready = 1;
    return 0;
}

// ---- closing

void MessageBox::ForgetFocus() {
    // The listener is removed together with the pointer; left behind, it would call back with a
    // box that may be gone.
    if (m_focus == nullptr) return;
    m_focus->SetCallback(m_focusListenerId, nullptr, nullptr);
    m_focus = nullptr;
}

// The result tells whether the box still exists, not whether the focus moved: with nothing to
// restore it is true.
bool MessageBox::RestoreFocus() {
    if (m_focus == nullptr) return true;
    // The focus is forgotten before Activate, because a listener may destroy the box there, and
    // the members must not be read afterwards without a check.
    PhHandler* focus = m_focus;
    ForgetFocus();
    if (!focus->IsKindOf(PhWidget::StaticTypeName())) return true;
    const uint32_t serial = m_serial;
    static_cast<PhWidget*>(focus)->Activate(nullptr, 1);
    return Alive(serial);
}

// Text, buttons and progress get no fade of their own, since they hang below the body.
void MessageBox::FadeOutParts() {
    const float duration = m_layout.durationMs;
    // A fade-in still running or still to come would undo the fade-out.
    if (m_seat != nullptr) m_seat->StopAnimation(PhAnimId::kAlpha);
    if (m_body != nullptr) {
        m_body->StopAnimation(kBodyTimer);
        m_body->StopAnimation(kReadyTimer);
        m_body->FadeOut(1, AnimType::kLinear, duration);
    }
    if (m_background != nullptr) m_background->FadeOut(1, AnimType::kLinear, duration);
    for (int32_t i = 0; i < m_dividers.Count(); ++i) {
        if (m_dividers[i] != nullptr) m_dividers[i]->FadeOut(1, AnimType::kLinear, duration);
    }
}

// Reuses the layout timer's id, so a layout still waiting does not run on a closing box. Returns
// -1 when there is no seat to destroy.
int MessageBox::StartCloseTimer() {
    if (m_seat == nullptr) return -1;
    return m_seat->StartTimer(kSeatTimer, OnCloseTimer, this, m_layout.durationMs);
}

// Needs only the seat, which is the handler. Destroying it runs OnSeatDestroyed, and that deletes
// the box.
int MessageBox::OnCloseTimer(PhHandler* handler, AnimValue*, uint32_t, void*) {
    static_cast<PhWidget*>(handler)->Destroy();
    return 0;
}

void MessageBox::Answer(int32_t result, int32_t hookValue) {
    // The caller gets its answer even when a listener or the hook destroys the box first.
    const auto onResult = m_onResult;
    void* const user = m_user;
    const uint32_t serial = m_serial;
    // Set before any outside code runs, so a push or key arriving from a listener or the hook
    // cannot answer a second time.
    m_closing = 1;
    bool alive = RestoreFocus();
    if (alive && s_eventHook != nullptr) {
        s_eventHook(hookValue);
        alive = Alive(serial);
    }
    if (alive) {
        FadeOutParts();
        StartCloseTimer();
    }
    // At once, before the fade-out ends; nothing of the box is used after it.
    if (onResult != nullptr) onResult(result, user);
}

// Closes without calling the result callback. Returns 0 for a box that is not open, or one
// destroyed while the focus was given back.
int MessageBox::Close(MessageBox* box) {
    box = Find(box);
    if (box == nullptr) return 0;
    const uint32_t serial = box->m_serial;
    box->m_closing = 1;
    // The focus goes back only when the seat has the focus category, which InstallKeys adds.
    if (box->m_seat != nullptr && (box->m_seat->m_categories & PhCategory::kFocus) != 0) {
        if (!box->RestoreFocus() || !box->Alive(serial)) return 0;
    }
    box->FadeOutParts();
    return box->StartCloseTimer();
}

// Returns -1 for a handler that is not one of the buttons. Destroyed buttons keep an empty slot,
// so the indices of the others do not shift.
int32_t MessageBox::IndexOfButton(const PhHandler* handler) const {
    for (int32_t i = 0; i < m_buttons.Count(); ++i) {
        if (m_buttons[i] != nullptr && m_buttons[i] == handler) return i;
    }
    return -1;
}

namespace {
// The key flags sit in the upper bits of the parameter. A repeat means the key is being held,
// perhaps from before the box opened, and so it is no answer.
bool IsRepeat(const PhEvent* event) {
    return ((event->m_parameter >> PhKeyParam::kFlagsShift) & PhKeyParam::kRepeatFlag) != 0;
}
}  // namespace

// Translates a key code into a result if the box's mask allows that key. Any other key returns 0
// and leaves the box open.
int MessageBox::OnSeatKey(PhHandler* handler, PhEvent* event, void* user) {
    auto* box = static_cast<MessageBox*>(user);
    if (!box->m_ready || box->m_closing || event == nullptr || IsRepeat(event)) return 0;
    int32_t result = 0;
    const uint32_t key = event->Key();
    if (key == kCodeBack && (box->m_keys & kKeyBack)) {
        result = MessageBoxResult::kBack;
    } else if (key == kCodeEnter && (box->m_keys & kKeyEnter)) {
        result = MessageBoxResult::kEnter;
    } else if (key == kCodeHome && (box->m_keys & kKeyHome)) {
        result = MessageBoxResult::kHome;
    } else if (key == kCodeSelect && (box->m_keys & kKeySelect)) {
        result = MessageBoxResult::kSelect;
    } else {
        return 0;
    }
    // Removed before Answer, after which box and handler may both be gone.
    handler->SetCallback(PhCallbackId::kKeyDown, nullptr, nullptr);
    box->Answer(result, MessageBoxEvent::kKeyClosed);
    return 0;
}

int MessageBox::OnButtonPush(PhHandler* handler, PhEvent* event, void* user) {
    auto* box = static_cast<MessageBox*>(user);
    // Unlike a key, a push may come without an event; it then counts as a fresh press.
    if (!box->m_ready || box->m_closing || (event != nullptr && IsRepeat(event))) return 0;
    const int32_t index = box->IndexOfButton(handler);
    if (index < 0) return 0;
    handler->SetCallback(PhButtonCallback::kPush, nullptr, nullptr);
    // The seat's key listener goes as well, so one box cannot be answered by a button and then by
    // a key during the fade-out.
    if (box->m_seat != nullptr) box->m_seat->SetCallback(PhCallbackId::kKeyDown, nullptr, nullptr);
    box->Answer(index, MessageBoxEvent::kPushed);
    return 0;
}

// Moves the focus one button left or right. There is no wrap-around: when Button returns null for
// the new index, the focus stays where it is.
void MessageBox::MoveFocus(PhHandler* from, int32_t step) {
    if (!m_ready || m_closing) return;
    const int32_t index = IndexOfButton(from);
    if (index < 0) return;
    PhButton* next = Button(index + step);
    if (next == nullptr) return;
    const uint32_t serial = m_serial;
    // The hook hears of a move only if the activation succeeded, and the box must be checked
    // because activation can run listeners.
    if (next->Activate(nullptr, 0) > 0 && Alive(serial) && s_eventHook != nullptr) {
        s_eventHook(MessageBoxEvent::kFocusMoved);
    }
}

int MessageBox::OnFocusLeft(PhHandler* handler, PhEvent*, void* user) {
    static_cast<MessageBox*>(user)->MoveFocus(handler, -1);
    return 0;
}

int MessageBox::OnFocusRight(PhHandler* handler, PhEvent*, void* user) {
    static_cast<MessageBox*>(user)->MoveFocus(handler, 1);
    return 0;
}

// ---- destruction

int MessageBox::OnSeatDestroyed(PhHandler* handler, PhEvent*, void* user) {
    // Stopped first, because the timer's user pointer is the box about to be deleted.
    handler->StopAnimation(kSeatTimer);
    auto* box = Find(static_cast<MessageBox*>(user));
    if (box == nullptr) return 0;
    {
        // Only the removal is locked. The delete comes after the release, since the destructor
        // calls onDestroyed, which may run code that takes the same lock.
        GraphicsLock::Guard hold(Boxes().lock);
        Boxes().boxes.Remove(box);
    }
    box->m_seat = nullptr;
    delete box;
    return 0;
}

// A part destroyed on its own (or with the seat) is forgotten, so that the box never reaches it
// after its collection.
int MessageBox::OnPartDestroyed(PhHandler* handler, PhEvent*, void* user) {
    // When the seat's own listener has already deleted the box, this lookup returns null and the
    // part needs no bookkeeping.
    auto* box = Find(static_cast<MessageBox*>(user));
    if (box == nullptr) return 0;
    if (handler == box->m_background || handler == box->m_body) {
        if (box->m_seat != nullptr) box->m_seat->StopAnimation(kSeatTimer);
    }
    if (handler == box->m_background) box->m_background = nullptr;
    if (handler == box->m_body) {
        // Both body timers carry the box as user pointer, so they end with the body.
        box->m_body->StopAnimation(kBodyTimer);
        box->m_body->StopAnimation(kReadyTimer);
        box->m_body = nullptr;
    }
    if (handler == box->m_textList) box->m_textList = nullptr;
    if (handler == box->m_scrollBar) box->m_scrollBar = nullptr;
    if (handler == box->m_progressText) box->m_progressText = nullptr;
    if (handler == box->m_progressBar) {
        // Cuts the link from the bar first, then clears the box's pointer under the lock, so
        // RequestProgress either reaches the bar while it is still known or finds null.
        static_cast<MessageBoxProgress*>(box->m_progressBar)->m_box = nullptr;
        GraphicsLock::Guard hold(Boxes().lock);
        box->m_progressBar = nullptr;
    }
    // The slot is cleared, not removed: the index is the result value, and removing a slot would
    // change the answer of the buttons after it.
    for (int32_t i = 0; i < box->m_buttons.Count(); ++i) {
        if (box->m_buttons[i] == handler) box->m_buttons[i] = nullptr;
    }
    for (int32_t i = 0; i < box->m_dividers.Count(); ++i) {
        if (box->m_dividers[i] == handler) box->m_dividers[i] = nullptr;
    }
    return 0;
}

int MessageBox::OnFocusDestroyed(PhHandler* handler, PhEvent*, void* user) {
    auto* box = Find(static_cast<MessageBox*>(user));
    // Ignores a handler that the box no longer remembers, for instance after the focus was given
    // back.
    if (box != nullptr && box->m_focus == handler) box->ForgetFocus();
    return 0;
}

// ---- placement, colour, labels, progress

int MessageBox::SetPosition(MessageBox* box, float x, float y) {
    box = Find(box);
    if (box == nullptr) return 0;
    // Stored even while closing; LayOut reads these members when it places the seat.
    box->m_position.x = x;
    box->m_position.y = y;
    if (box->m_closing) {
        // A new opening would stop the close timer: only move.
        if (box->m_seat != nullptr) PlaceAt(box->m_seat, x, y, 0.0f);
    } else {
        box->Relayout();
    }
    return 1;
}

// The new height is taken into account by the layout that Relayout starts, so the box's size
// changes a few frames later. A closing box keeps its size.
int MessageBox::SetExtraHeight(MessageBox* box, float height) {
    box = Find(box);
    if (box == nullptr) return 0;
    box->m_extraHeight = height;
    if (!box->m_closing) box->Relayout();
    return 1;
}

// Returns the vertical centre of the strip that extra height opens above the buttons. It uses the
// size from the last layout: height 220 with extra 40, bottom margin 20 and buttons 30, at
// position 0, gives -90 + 50 = -40.
float MessageBox::GetExtraArea(MessageBox* box, MessageBoxExtraArea* out) {
    box = Find(box);
    if (box == nullptr) return 0.0f;
    float buttonsWidth = 0.0f;
    float buttonsHeight = 0.0f;
    box->ButtonExtent(&buttonsWidth, &buttonsHeight);
    const float y = box->m_position.y + (box->m_extraHeight - box->m_boxSize.y) * 0.5f + box->m_layout.bottomMargin +
                    buttonsHeight;
    if (out != nullptr) *out = MessageBoxExtraArea{box->m_position.x, y, box->m_extraHeight};
    return y;
}

int MessageBox::SetBackgroundColor(MessageBox* box, float r, float g, float b, float a) {
    box = Find(box);
    if (box == nullptr || box->m_background == nullptr) return 0;
    const Vector4 colour{r, g, b, a};
    box->m_background->StopAnimation(PhAnimId::kColour);
    box->m_background->SetColor(&colour);
    return 1;
}

// Only the string changes. The layout is not run again here, so the buttons keep their places
// until the next Relayout.
int MessageBox::SetButtonLabel(MessageBox* box, const String16* label, int32_t index) {
    box = Find(box);
    if (box == nullptr || box->m_seat == nullptr || label == nullptr) return 0;
    PhButton* button = box->Button(index);
    if (button == nullptr) return 0;
    button->SetString(*label, 0);
    return 1;
}

// Writes the value in decimal and appends the suffix: 75 with the suffix "%" gives "75%".
String16 MessageBox::ProgressString(int32_t value) const {
    char digits[kMaxValueUnits + 1];
    const int written = std::snprintf(digits, sizeof digits, "%d", value);
    // snprintf returns the full length even when it cuts the output: 123456789 returns 9, but the
    // buffer holds 8 digits. The clamp keeps the copy inside what was written and turns an error
    // result into 0.
    const int32_t count = std::clamp(written, 0, kMaxValueUnits);
    char16_t units[kMaxValueUnits];
    for (int32_t i = 0; i < count; ++i) units[i] = static_cast<char16_t>(digits[i]);
    String16 text;
    text.Append(units, count);
    text.Append(m_progressSuffix.Data(), m_progressSuffix.Length());
    return text;
}

// For the main thread. The bar moves to the value over the duration, while the text shows the
// final value at once.
int MessageBox::SetProgress(MessageBox* box, int32_t value, float durationMs) {
    box = Find(box);
    if (box == nullptr || box->m_seat == nullptr || box->m_progressBar == nullptr) return 0;
    box->m_progressBar->AnimateValue(0, static_cast<float>(value), durationMs);
    if (box->m_progressText != nullptr) box->m_progressText->SetString(box->ProgressString(value), 0);
    return 1;
}

int MessageBox::RequestProgress(MessageBox* box, int32_t value, float durationMs) {
    // Any thread: the box is looked up, and its bar reached, under the list's lock, which the
    // main thread also holds to remove a box or forget its bar.
    GraphicsLock::Guard hold(Boxes().lock);
    MessageBox* found = Find(box);
    if (found == nullptr || found->m_progressBar == nullptr) return 0;
    // Only leaves a request here; the bar's Update carries it out on the main thread.
    found->m_progressBar->RequestAnimateValue(0, static_cast<float>(value), durationMs);
    // A later call overwrites a text not yet shown, so after several requests in one frame only
    // the last text appears.
    found->m_requestedText = found->ProgressString(value);
    found->m_textRequested = 1;
    return 1;
}
