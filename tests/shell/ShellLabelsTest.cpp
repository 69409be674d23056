// The shell's message boxes follow the system language: after a change its labels are the new
// language's yes and no, and a box takes them, each button with the shell's focus highlight. (What they look like is
// proved on huxrun's frames, tests/tools/RunnerQuestionTest.cpp.)
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "hux/Button.h"
#include "hux/Heap.h"
#include "hux/MessageBox.h"
#include "hux/Widget.h"
#include "support/ShellDriver.h"
#include "tools/shell/Shell.h"

TEST(ShellMessageLabels, FollowTheSystemLanguage) {
    ShellDriver shell;
    void* block = qorHuxMalloc(sizeof(PhScene));
    ASSERT_NE(block, nullptr);
    auto* scene = new (block) PhScene();
    struct Case {
        int language;
        std::u16string yes, no;
    };
    const Case cases[] = {
        {2, u"Oui", u"Non"},
        {0, u"\u306F\u3044", u"\u3044\u3044\u3048"},
        {9, u"\uC608", u"\uC544\uB2C8\uC694"},
        {1, u"Yes", u"No"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Shell::SetLanguage(shell.Get(), c.language);
        EXPECT_EQ(shell.Get()->Language(), c.language);
        const String16 text(u"Leave?");
        MessageBox* box = MessageBox::Create(scene, &text, MessageBoxType::kYesNo, 0, nullptr, nullptr, nullptr,
                                             nullptr, 0.0f, nullptr);
        ASSERT_NE(box, nullptr);
        ASSERT_EQ(box->ButtonCount(), 2);
        for (int32_t i = 0; i < 2; ++i) {
            MessageBoxLabel label;
            ASSERT_NE(Shell::MessageLabel(i == 0 ? MessageBoxLabelId::kYes : MessageBoxLabelId::kNo, &label), 0);
            EXPECT_EQ(std::u16string(label.text.Data(), static_cast<size_t>(label.text.Length())), i == 0 ? c.yes : c.no);
            // The box took its labels from the shell: the default ones carry no highlight.
            SurfaceRef highlight;
            box->Button(i)->GetTexture(&highlight, PhButtonElement::kHighlight);
            EXPECT_TRUE(highlight && highlight.Get() == label.texture.Get()) << i;
        }
        MessageBox::Close(box);
    }
    scene->Destroy();
    shell.Frame();
}
