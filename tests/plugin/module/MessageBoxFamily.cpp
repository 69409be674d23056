// The message box as a plug-in reaches it: every exported call resolves in libhux.so, and a
// call on a box that is not open answers 0 without touching it.
#include "PluginCheck.h"
#include "hux/MessageBox.h"

PLUGIN_FAMILY(MessageBox) {
    EXPECT_TRUE(Resolved(&MessageBox::Create) && Resolved(&MessageBox::CreateWithDefault) &&
                Resolved(&MessageBox::CreateTwoButtons) && Resolved(&MessageBox::SetLabelProvider));
    const String16 text(u"?");
    EXPECT_TRUE(MessageBox::CreateSimple(nullptr, &text, MessageBoxType::kOk, nullptr, nullptr) == nullptr);
    int notABox = 0;
    MessageBox* gone = reinterpret_cast<MessageBox*>(&notABox);  // looked up, never read
    MessageBoxExtraArea area{1.0f, 2.0f, 3.0f};
    EXPECT_TRUE(MessageBox::Close(gone) == 0 && MessageBox::Close(nullptr) == 0);
    EXPECT_TRUE(MessageBox::SetPosition(gone, 1.0f, 2.0f) == 0);
    EXPECT_TRUE(MessageBox::SetBackgroundColor(gone, 1.0f, 1.0f, 1.0f, 1.0f) == 0);
    EXPECT_TRUE(MessageBox::SetExtraHeight(gone, 5.0f) == 0);
    EXPECT_TRUE(MessageBox::GetExtraArea(gone, &area) == 0.0f && area.y == 2.0f);
    EXPECT_TRUE(MessageBox::SetButtonLabel(gone, &text, 0) == 0);
    EXPECT_TRUE(MessageBox::SetProgress(gone, 1, 0.0f) == 0 && MessageBox::RequestProgress(gone, 1, 0.0f) == 0);
    // The other hooks start off; setting them off again changes nothing.
    MessageBox::SetScrollTextureProvider(nullptr);
    MessageBox::SetProgressTextureProvider(nullptr);
    MessageBox::SetEventHook(nullptr);
}
