// Labels, tickers and buttons as a plug-in builds them: the exported constructors, the label
// operations a plug-in may call, and a button's key callbacks.
#include "PluginCheck.h"
#include "hux/Button.h"
#include "hux/Label.h"

namespace {

// The user pointer must be the address of an int that outlives the button's use of the callback.
int CountFired(PhHandler*, PhEvent*, void* user) {
    ++*static_cast<int*>(user);
    return 0;
}

// Destroy has to come before CollectDestroyed, and the caller must not use the widget afterwards.
void GiveBack(PhWidget* widget) {
    widget->Destroy();
    widget->CollectDestroyed();
}

}  // namespace

PLUGIN_FAMILY(Label) {
    auto* label = new PhLabelText(nullptr, nullptr);
    EXPECT_TRUE(label->IsKindOf(label->GetTypeName()));
    String16 text;
    EXPECT_TRUE(label->GetString(&text, 0) == 0 && text.Length() == 0);
    const char16_t units[] = u"Plug-in";
    // Seven units are the text without its closing zero.
    text.Append(units, 7);
    EXPECT_TRUE(label->SetString(text, 0) == 0);
    EXPECT_TRUE(label->GetTextWidth() == 0.0f);  // nothing is laid out before a draw
    EXPECT_TRUE(label->SetScrollX(4.0f) == 0 && label->ReleaseGlyphs() == 0);
    label->SetGlyphPool(nullptr);
    EXPECT_TRUE(label->SetParamFloat(28, 12.0f) == 0 && label->SetParamFloat(99, 1.0f) == -1);
    GiveBack(label);

    // The draw object is made with no owner and handed to the label. Animation 0x1000009 already
    // counts as running once the ticker has its text.
    auto* ticker = new PhLabelText(nullptr, new PhLabelTickerDraw(nullptr, nullptr));
    EXPECT_TRUE(ticker->SetString(text, 0) == 0 && ticker->IsAnimating(0x1000009) == 1);
    GiveBack(ticker);

    auto* button = new PhButton(nullptr, nullptr);
    EXPECT_TRUE(button->IsKindOf(PhButton::StaticTypeName()));
    int pushes = 0, sounds = 0;
    button->SetCallback(0x80001, CountFired, &pushes);
    button->SetCallback(0x80003, CountFired, &sounds);
    PhEvent enter(0x11, PhEventBits::kInput | PhEventBits::kPending, 0x1A, 0, 0, 0, 0);
    // The shift binds before the or, giving 0x801A: the same key 0x1A with a flag in the next
    // byte.
    PhEvent repeat(0x11, PhEventBits::kInput | PhEventBits::kPending, 0x1A | 0x80 << 8, 0, 0, 0, 0);
    EXPECT_TRUE(button->OnKeyEvent(&enter) == 1 && button->OnKeyEvent(&repeat) == 1);
    // Both events fire the 0x80001 callback, but the repeat does not fire 0x80003 again, hence two
    // against one.
    EXPECT_TRUE(pushes == 2 && sounds == 1);
    // A button answers 1 here, where the label above answers 0 for the same call.
    EXPECT_TRUE(button->SetString(text, 0) == 1);
    GiveBack(button);

    auto* image = new PhButton(nullptr, new PhImageButtonDraw(nullptr));
    EXPECT_TRUE(image->SetElementParamInt(3, 6, 2) == 0 && image->SetElementParamInt(5, 6, 2) == -1);
    GiveBack(image);
}
