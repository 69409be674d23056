// MessageBox, the toolkit's dialog for questions and notices: a text (scrolling when it is
// long), up to three buttons, an optional progress bar with a value text, two divider lines and
// a background, built from ordinary widgets under one seat widget that the caller's parent
// receives. The type fixes the buttons, the progress bar and the keys that close the box. A box
// opens with a short fade sequence, reports one result, fades out and deletes itself when its
// seat is destroyed.
//
// Every call that takes a box first looks it up among the open boxes: a box that is gone (its
// seat destroyed) answers 0, or null, and is never touched. Everything runs on the main thread
// except RequestProgress, which any thread may call.
#pragma once
#include <cstdint>

#include "hux/Export.h"
#include "hux/Handler.h"
#include "hux/String.h"
#include "hux/Surface.h"
#include "hux/Vector.h"
#include "hux/VectorMath.h"

class PhButton;
class PhInfoList;
class PhPlane;
class PhProgress;
class PhScroll;
class PhText;
class PhWidget;

// The geometry and timing of a box: 27 consecutive floats. A default-constructed layout holds
// the defaults.
struct MessageBoxLayout {
    float x = 0.0f;
    float y = 0.0f;
    float textWidth = 330.0f;   // the width the text wraps at
    float textHeight = 145.0f;  // the most the text area grows to; longer text scrolls
    float unused4 = 40.0f;
    float unused5 = 20.0f;
    float topMargin = 15.0f;
    float bottomMargin = 15.0f;
    float topDividerDistance = 0.0f;     // from the top edge
    float bottomDividerDistance = 0.0f;  // from the bottom edge
    float dividerInsetLeft = 0.0f;
    float dividerInsetRight = 0.0f;
    float unused12 = 15.0f;
    float leftMargin = 15.0f;
    float rightMargin = 15.0f;
    float buttonsGap = 20.0f;  // above the buttons, when there are any
    float unused16 = 15.0f;
    float buttonSpacing = 40.0f;  // between buttons
    float lineHeight = 10.53f;
    float fontSize = 7.605f;
    float progressWidth = 330.0f;
    float progressHeight = 6.0f;
    float progressDepth = 1.0f;
    float progressGap = 30.0f;
    float progressTextY = 15.0f;  // from the bottom edge
    float durationMs = 200.0f;
    // 0: no dividers, and the opening only fades the seat in.
    float dividerAlpha = 0.7f;
};
static_assert(sizeof(MessageBoxLayout) == 27 * sizeof(float), "27 consecutive floats");

// What the label provider fills in for a label id.
struct MessageBoxLabel {
    String16 text;
    uint32_t reserved = 0;  // neither set nor read by the box
    SurfaceRef texture;     // the button's focus highlight, when set
};

// What the progress provider fills in for a new progress bar.
struct MessageBoxProgressStyle {
    SurfaceRef track;
    SurfaceRef shadow;
    SurfaceRef bar;
    String16 suffix;  // follows the value in the progress text
};

// Where the caller's own content goes (GetExtraArea).
struct MessageBoxExtraArea {
    float x;
    float y;
    float height;
};

// Box types.
namespace MessageBoxType {
constexpr int32_t kYesNo = 0;
constexpr int32_t kOk = 1;
constexpr int32_t kBackOnly = 2;
constexpr int32_t kNoKeys = 3;
constexpr int32_t kProgress = 4;
constexpr int32_t kEnterOrBack = 5;
constexpr int32_t kEnterOnly = 6;
constexpr int32_t kYesNoHomeSelect = 7;
constexpr int32_t kProgressNoKeys = 8;
constexpr int32_t kOkEnter = 9;
constexpr int32_t kYesNoEnter = 10;
}  // namespace MessageBoxType

// Results a box reports besides a button index.
namespace MessageBoxResult {
constexpr int32_t kBack = -1;
constexpr int32_t kEnter = 0;
constexpr int32_t kHome = 2;
constexpr int32_t kSelect = 3;
}  // namespace MessageBoxResult

// Values handed to the event hook.
namespace MessageBoxEvent {
constexpr int32_t kFocusMoved = 0;
constexpr int32_t kPushed = 1;
constexpr int32_t kKeyClosed = 2;
}  // namespace MessageBoxEvent

// Label ids the default label provider knows.
namespace MessageBoxLabelId {
constexpr int32_t kYes = 0;
constexpr int32_t kNo = 1;
constexpr int32_t kOk = 4;
}  // namespace MessageBoxLabelId

class MessageBox {
public:
    using ResultCallback = void (*)(int32_t result, void* user);
    using NotifyCallback = void (*)(void* user);
    // Non-zero when it filled the label.
    using LabelProvider = int (*)(int32_t labelId, MessageBoxLabel* out);
    // Fills five textures: the scroll bar's elements 1 to 5.
    using ScrollTextureProvider = void (*)(SurfaceRef* textures);
    using ProgressTextureProvider = void (*)(MessageBoxProgressStyle* out);
    using EventHook = void (*)(int32_t value);

    // Null when the seat or the box cannot be made (nothing is left behind then). The text is
    // copied; a null layout selects the defaults, another one is copied.
    HUX_EXPORT static MessageBox* Create(PhWidget* parent, const String16* text, int32_t type, int32_t defaultButton,
                                         ResultCallback onResult, const MessageBoxLayout* layout,
                                         NotifyCallback onDestroyed, NotifyCallback onOpened, float extraHeight,
                                         void* user);
    HUX_EXPORT static MessageBox* CreateWithDefault(PhWidget* parent, const String16* text, int32_t type,
                                                    int32_t defaultButton, ResultCallback onResult, void* user);
    HUX_EXPORT static MessageBox* CreateSimple(PhWidget* parent, const String16* text, int32_t type,
                                               ResultCallback onResult, void* user);
    // Two buttons with the caller's labels; back closes with -1.
    HUX_EXPORT static MessageBox* CreateTwoButtons(PhWidget* parent, const String16* text, const String16* first,
                                                   const String16* second, int32_t defaultButton,
                                                   ResultCallback onResult, void* user);

    // Closes without a result or an event hook call: the close timer's start result (0), or 0
    // for a box that is gone.
    HUX_EXPORT static int Close(MessageBox* box);
    // These answer 1 when done, 0 for a box that is gone or lacks the part they need.
    HUX_EXPORT static int SetPosition(MessageBox* box, float x, float y);
    HUX_EXPORT static int SetBackgroundColor(MessageBox* box, float r, float g, float b, float a);
    HUX_EXPORT static int SetExtraHeight(MessageBox* box, float height);
    // The area's y (0 for a box that is gone).
    HUX_EXPORT static float GetExtraArea(MessageBox* box, MessageBoxExtraArea* out);
    HUX_EXPORT static int SetButtonLabel(MessageBox* box, const String16* label, int32_t index);
    // Animates the bar to value (a duration of 0 takes the bar's default) and shows the value
    // followed by the suffix.
    HUX_EXPORT static int SetProgress(MessageBox* box, int32_t value, float durationMs);
    // The same from any thread: the bar and the text change at the next update.
    HUX_EXPORT static int RequestProgress(MessageBox* box, int32_t value, float durationMs);

    // Process-wide hooks; null turns one off (for the label provider: no default buttons).
    HUX_EXPORT static void SetLabelProvider(LabelProvider provider);
    HUX_EXPORT static void SetScrollTextureProvider(ScrollTextureProvider provider);
    HUX_EXPORT static void SetProgressTextureProvider(ProgressTextureProvider provider);
    HUX_EXPORT static void SetEventHook(EventHook hook);
    static int DefaultLabelProvider(int32_t labelId, MessageBoxLabel* out);

    // Whether box is open (in the open-box list). Main thread.
    static bool IsOpen(const MessageBox* box);
    // The box's widgets, for inspection; null when the box has none.
    PhWidget* Seat() const { return m_seat; }
    PhWidget* Body() const { return m_body; }
    PhPlane* Background() const { return m_background; }
    PhInfoList* TextList() const { return m_textList; }
    PhScroll* ScrollBar() const { return m_scrollBar; }
    PhProgress* ProgressBar() const { return m_progressBar; }
    PhText* ProgressText() const { return m_progressText; }
    int32_t ButtonCount() const { return m_buttons.Count(); }
    PhButton* Button(int32_t i) const { return i >= 0 && i < m_buttons.Count() ? m_buttons[i] : nullptr; }
    int32_t DividerCount() const { return m_dividers.Count(); }
    PhPlane* Divider(int32_t i) const { return i >= 0 && i < m_dividers.Count() ? m_dividers[i] : nullptr; }
    const Vector4& BoxSize() const { return m_boxSize; }
    const Vector4& TextArea() const { return m_textArea; }
    const Vector4& TextOffset() const { return m_textOffset; }
    bool Ready() const { return m_ready != 0; }
    const MessageBoxLayout& Layout() const { return m_layout; }

private:
    friend class MessageBoxProgress;

    explicit MessageBox(void* user);
    ~MessageBox();
    MessageBox(const MessageBox&) = delete;
    MessageBox& operator=(const MessageBox&) = delete;

    static MessageBox* Open(PhWidget* parent, const String16* text, int32_t type, int32_t defaultButton,
                            ResultCallback onResult, const MessageBoxLayout* layout, NotifyCallback onDestroyed,
                            NotifyCallback onOpened, float extraHeight, void* user, const String16* const* labels);
    // The open box of that address, or null.
    static MessageBox* Find(const MessageBox* box);
    bool Alive(uint32_t serial) const;

    void Build(PhWidget* seat, const MessageBoxLayout* layout, ResultCallback onResult, NotifyCallback onDestroyed);
    bool AddDefaultButton(int32_t labelId);
    bool AddButton(const String16& label, const SurfaceRef& highlight);
    bool AddDefaultDivider();
    bool AddProgress();
    void InstallKeys(uint8_t keys);
    void Show();
    void Relayout();
    void LayOut();
    // Width and height of the buttons' row (tallest label).
    void ButtonExtent(float* width, float* height) const;
    float LabelWidth(int32_t i) const;
    void FadeOutParts();
    int StartCloseTimer();
    // Reactivates the handler that had the focus when the box opened; false when the box went
    // away meanwhile.
    bool RestoreFocus();
    void ForgetFocus();
    // A key or a push closes the box with result; false when ignored.
    void Answer(int32_t result, int32_t hookValue);
    void MoveFocus(PhHandler* from, int32_t step);
    int32_t IndexOfButton(const PhHandler* handler) const;
    void SetProgressText(int32_t value);
    String16 ProgressString(int32_t value) const;

    static int OnSeatDestroyed(PhHandler* handler, PhEvent* event, void* user);
    static int OnPartDestroyed(PhHandler* handler, PhEvent* event, void* user);
    static int OnProgressDestroyed(PhHandler* handler, PhEvent* event, void* user);
    static int OnFocusDestroyed(PhHandler* handler, PhEvent* event, void* user);
    static int OnSeatKey(PhHandler* handler, PhEvent* event, void* user);
    static int OnButtonPush(PhHandler* handler, PhEvent* event, void* user);
    static int OnFocusLeft(PhHandler* handler, PhEvent* event, void* user);
    static int OnFocusRight(PhHandler* handler, PhEvent* event, void* user);
    static int OnLayoutTimer(PhHandler* handler, AnimValue* value, uint32_t id, void* user);
    static int OnBodyTimer(PhHandler* handler, AnimValue* value, uint32_t id, void* user);
    static int OnReadyTimer(PhHandler* handler, AnimValue* value, uint32_t id, void* user);
    static int OnCloseTimer(PhHandler* handler, AnimValue* value, uint32_t id, void* user);

    Vector4 m_position = {0, 0, 0, 1};
    Vector4 m_boxSize = {0, 0, 0, 1};
    Vector4 m_textOffset = {0, 0, 0, 1};
    Vector4 m_textArea = {0, 0, 0, 1};
    PhWidget* m_seat = nullptr;
    PhWidget* m_body = nullptr;
    PhPlane* m_background = nullptr;
    PhInfoList* m_textList = nullptr;
    PhScroll* m_scrollBar = nullptr;
    PhHandler* m_focus = nullptr;
    PhProgress* m_progressBar = nullptr;
    PhText* m_progressText = nullptr;
    String16 m_progressSuffix;
    String16 m_text;
    Vector<PhButton*> m_buttons;
    Vector<PhPlane*> m_dividers;
    int32_t m_defaultButton = 0;
    ResultCallback m_onResult = nullptr;
    NotifyCallback m_onDestroyed = nullptr;
    NotifyCallback m_onOpened = nullptr;
    float m_extraHeight = 0.0f;
    MessageBoxLayout m_layout;
    uint8_t m_ready = 0;
    uint8_t m_closing = 0;  // keys, pushes and focus moves are over
    uint8_t m_keys = 0;     // the keys the seat's listener answers
    uint32_t m_noDivider = 0;
    void* m_user;
    uint32_t m_serial;
    uint32_t m_focusListenerId = 0;
    // RequestProgress's text, applied by the next update of the progress bar (under the lock
    // of the open-box list).
    String16 m_requestedText;
    uint8_t m_textRequested = 0;
};
