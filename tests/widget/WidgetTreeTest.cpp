// The widget tree through frames: destruction and collection from a widget's own listeners,
// moves of children with the plane list kept in step, searches, pad directions and focus,
// visibility of draw objects, the animation-tree walks and the packed colour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hux/Widget.h"
#include "tests/support/FrameDriver.h"
#include "tests/widget/WidgetProbe.h"
#include "widget/PhSystem.h"

namespace {

FrameDriver::Options TreeDriverOptions() {
    FrameDriver::Options options;
    options.mode = 1;  // the caller's display: input and the tree are what matter
    return options;
}

// Children's names in order, as "a b c".
std::string ChildNames(const PhWidget* widget) {
    std::string names;
    for (int32_t i = 0; i < widget->GetChildCount(); ++i) {
        if (!names.empty()) names += ' ';
        names += widget->GetChildAt(i)->Name().CStr();
    }
    return names;
}

std::string PlaneNames() {
    std::string names;
    for (int32_t i = 0; i < PhSystem::GetPlaneCount(); ++i) {
        if (!names.empty()) names += ' ';
        names += PhSystem::GetPlane(i)->Name().CStr();
    }
    return names;
}

PhScene* NamedScene(const char* name) {
    auto* scene = new PhScene;
    scene->m_name.Assign(name);
    return scene;
}

// A draw object whose readiness a test switches.
class SwitchedDraw : public PhDrawObject {
public:
    int IsReady() override { return ready; }
    int ready = 0;
};

int TreeCountStep(PhHandler* handler, AnimValue*, uint32_t, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(handler->Name().CStr());
    return 0;
}

class WidgetTreeTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (int32_t i = 0; i < PhSystem::GetPlaneCount(); ++i) PhSystem::GetPlane(i)->Destroy();
        m_driver.Frame();
        EXPECT_EQ(Probe::s_live, 0);
        EXPECT_EQ(PhSystem::GetPlaneCount(), 0);
    }
    FrameDriver m_driver{TreeDriverOptions()};
    ListenerBoard m_board;
};

}  // namespace

// A key listener of the focused widget destroys its own widget or its whole page: focus goes
// at once, the page stays the active scene until it is collected, and the collection after
// the frame deletes exactly the destroyed branch.
TEST_F(WidgetTreeTest, DestroyFromTheWidgetsOwnListenerThenCollect) {
    struct Case {
        const char* name;
        bool wholePage;
    } cases[] = {{"own widget", false}, {"whole page", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhScene* scene = NamedScene("page");
        auto* button = new Probe(scene, PhCategory::kFocusable, "button");
        new Probe(button, 0, "label");
        new Probe(scene, 0, "other");
        ASSERT_EQ(button->Activate(nullptr, 0), 1);
        EXPECT_EQ(PhSystem::GetFocusHandler(), button);
        EXPECT_EQ(PhSystem::GetActiveScene(), scene);
        m_board.Set(button, PhCallbackId::kKeyDown, [&, scene, button](PhHandler*, PhEvent*) {
            (c.wholePage ? static_cast<PhWidget*>(scene) : button)->Destroy();
            EXPECT_EQ(PhSystem::GetFocusHandler(), nullptr);
            EXPECT_EQ(PhSystem::GetActiveScene(), scene) << "destroying leaves the active scene";
        });
        m_board.Log(button, PhCallbackId::kDestroyed, "button");
        m_board.Log(scene, PhCallbackId::kDestroyed, "page");
        m_driver.Frame();  // the page joins the draw snapshot
        ASSERT_TRUE(m_driver.Script("1 face1\n1 -"));
        m_driver.Frames(2);
        EXPECT_EQ(PhSystem::GetFocusHandler(), nullptr);
        if (c.wholePage) {
            EXPECT_EQ(m_board.Seen(), (std::vector<std::string>{"button:2000b", "page:2000b"}));
            EXPECT_EQ(PhSystem::GetActiveScene(), nullptr);
            EXPECT_EQ(PhSystem::GetPlaneCount(), 0);
            EXPECT_EQ(PhSystem::GetSnapshotCount(), 0);
            EXPECT_EQ(Probe::s_live, 0);
        } else {
            EXPECT_EQ(m_board.Seen(), (std::vector<std::string>{"button:2000b"}));
            EXPECT_EQ(PhSystem::GetActiveScene(), scene);
            EXPECT_EQ(ChildNames(scene), "other");
            EXPECT_EQ(Probe::s_live, 1);
            scene->Destroy();
            m_driver.Frame();
        }
        m_board.Seen().clear();
    }
}

// Destroy listeners that destroy again (the widget itself, or an ancestor from a child's
// listener) see each widget go once; destroyed widgets stay listed until collected.
TEST_F(WidgetTreeTest, DestroyIsOnceEvenWhenListenersDestroyAgain) {
    auto* parent = new Probe(nullptr, 0, "parent");
    auto* child = new Probe(parent, 0, "child");
    auto* sibling = new Probe(parent, 0, "sibling");
    for (Probe* w : {child, parent}) {
        m_board.Set(w, PhCallbackId::kDestroyed, [this, w, parent](PhHandler*, PhEvent*) {
            m_board.Seen().push_back(std::string(w->Name().CStr()) + ":2000b");
            EXPECT_EQ(parent->Destroy(), 0);
        });
    }
    m_board.Log(sibling, PhCallbackId::kDestroyed, "sibling");
    EXPECT_EQ(parent->Destroy(), 1);
    EXPECT_EQ(parent->Destroy(), 0);
    EXPECT_EQ(m_board.Seen(), (std::vector<std::string>{"child:2000b", "sibling:2000b", "parent:2000b"}));
    EXPECT_EQ(parent->GetChildCount(), 2);
    EXPECT_EQ(parent->FindChildByName("child", PhFind::kTarget), nullptr);
    EXPECT_TRUE(parent->CollectDestroyed());
    EXPECT_EQ(Probe::s_live, 0);
}

// Searches skip destroyed branches; collection deletes a destroyed child with its subtree and
// the parent's count drops by one.
TEST_F(WidgetTreeTest, SearchesAndCollection) {
    Probe top(nullptr, 0, "top");
    auto* a = new Probe(&top, 0, "a");
    auto* a1 = new Probe(a, 0, "a1");
    auto* b = new Probe(&top, 0, "b");
    auto* b1 = new Probe(b, 0, "b1");
    auto* twin = new Probe(b1, 0, "a1");  // same name deeper in a later branch
    struct Case {
        const char* name;
        int mode;
        PhWidget* expected;
    } cases[] = {
        {"a1", PhFind::kTarget, a1},   {"a1", PhFind::kHoldingChild, a}, {"a1", PhFind::kDirectChild, nullptr},
        {"b", PhFind::kDirectChild, b}, {"b1", PhFind::kHoldingChild, b}, {"none", PhFind::kTarget, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(top.FindChildByName(c.name, c.mode), c.expected) << c.name << " " << c.mode;
    EXPECT_EQ(top.FindChildByName(nullptr, 0), nullptr);
    EXPECT_EQ(top.FindDescendant(twin, PhFind::kHoldingChild), b);
    EXPECT_EQ(top.GetChildAt(-1), nullptr);
    EXPECT_EQ(top.GetChildAt(2), nullptr);

    a->Destroy();
    EXPECT_EQ(top.FindChildByName("a1", PhFind::kTarget), twin);
    EXPECT_EQ(top.FindDescendant(a1, PhFind::kTarget), nullptr);
    EXPECT_EQ(top.GetChildCount(), 2);
    EXPECT_FALSE(top.CollectDestroyed());
    EXPECT_EQ(ChildNames(&top), "b");
    EXPECT_EQ(Probe::s_live, 4);  // top, b, b1 and the twin
}

// Moves among the pages under the root keep the plane list in the same order as the children;
// a grandchild moves with its branch unless only direct children may move.
TEST_F(WidgetTreeTest, MoveChildKeepsThePlaneListInStep) {
    struct Case {
        const char* name;
        const char* child;
        const char* reference;  // null: to the front or the end
        uint32_t flags;
        int result;
        const char* order;
    } cases[] = {
        {"to the front", "s2", nullptr, PhMove::kToFront, 1, "s2 s0 s1 s3"},
        {"to the end", "s0", nullptr, 0, 1, "s1 s2 s3 s0"},
        {"before a reference", "s3", "s1", 0, 1, "s0 s3 s1 s2"},
        {"after a reference", "s0", "s2", PhMove::kAfter, 1, "s1 s2 s0 s3"},
        {"after the last", "s1", "s3", PhMove::kAfter, 1, "s0 s2 s3 s1"},
        {"onto itself", "s1", "s1", 0, 1, "s0 s1 s2 s3"},
        {"grandchild moves its page", "w2", "s0", 0, 1, "s2 s0 s1 s3"},
        {"grandchild, direct only", "w2", "s0", PhMove::kDirectOnly, 0, "s0 s1 s2 s3"},
        {"before a widget of another page", "s3", "w0", 0, 1, "s3 s0 s1 s2"},
        {"unknown child", "loose", nullptr, 0, 0, "s0 s1 s2 s3"},
    };
    PhWidget* root = PhSystem::GetRootWidget();
    Probe loose(nullptr, 0, "loose");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhScene* scenes[4];
        for (int i = 0; i < 4; ++i) scenes[i] = NamedScene(("s" + std::to_string(i)).c_str());
        new Probe(scenes[0], 0, "w0");
        new Probe(scenes[2], 0, "w2");
        m_driver.Frame();
        auto find = [&](const char* name) -> PhWidget* {
            if (name == nullptr) return nullptr;
            return std::string(name) == "loose" ? &loose : root->FindChildByName(name, PhFind::kTarget);
        };
        EXPECT_EQ(root->MoveChild(find(c.child), find(c.reference), c.flags), c.result);
        EXPECT_EQ(ChildNames(root), c.order);
        EXPECT_EQ(PlaneNames(), c.order);
        EXPECT_EQ(PhSystem::GetSnapshotCount(), 4) << "a moved page is still drawn this frame";
        for (PhScene* scene : scenes) scene->Destroy();
        m_driver.Frame();
    }
}

// Inside a page: a widget moves among its own siblings when the reference lies outside its
// branch, and two widgets of one branch are ordered within it.
TEST_F(WidgetTreeTest, MoveChildWithinAPage) {
    struct Case {
        const char* name;
        const char* owner;
        const char* child;
        const char* reference;
        uint32_t flags;
        int result;
        const char* pageOrder;
        const char* pOrder;
    } cases[] = {
        {"reference outside the branch moves the owner", "p", "a", "r", 0, 1, "q p r", "a b"},
        {"holding children change places", "p", "a1", "b", PhMove::kAfter, 1, "p q r", "b a"},
        {"one branch: ordered inside it", "page", "a1", "b", PhMove::kAfter, 1, "p q r", "b a"},
        {"before its own ancestor", "p", "a1", "a", 0, 0, "p q r", "a b"},
        {"nowhere in the tree", "p", "stray", "b", 0, 0, "p q r", "a b"},
    };
    Probe stray(nullptr, 0, "stray");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhScene* page = NamedScene("page");
        auto* p = new Probe(page, 0, "p");
        new Probe(new Probe(p, 0, "a"), 0, "a1");
        new Probe(p, 0, "b");
        new Probe(page, 0, "q");
        new Probe(page, 0, "r");
        auto find = [&](const char* name) -> PhWidget* {
            if (std::string(name) == "stray") return &stray;
            return std::string(name) == "page" ? page : page->FindChildByName(name, PhFind::kTarget);
        };
        EXPECT_EQ(find(c.owner)->MoveChild(find(c.child), find(c.reference), c.flags), c.result);
        EXPECT_EQ(ChildNames(page), c.pageOrder);
        EXPECT_EQ(ChildNames(p), c.pOrder);
        page->Destroy();
        m_driver.Frame();
    }
}

// Pad directions reach the focused widget as focus moves that fire 0x20003-0x20006 and leave
// the focus where it is; a focus move of another direction moves it to the next widget.
TEST_F(WidgetTreeTest, PadDirectionsFireTheirCallbacksButMoveNoFocus) {
    PhScene* scene = NamedScene("page");
    auto* first = new Probe(scene, PhCategory::kFocusable, "first");
    auto* second = new Probe(scene, PhCategory::kFocusable, "second");
    auto* passive = new Probe(scene, PhCategory::kState, "passive");
    EXPECT_EQ(passive->Activate(nullptr, 0), 0);
    EXPECT_EQ(PhSystem::GetFocusHandler(), nullptr);
    EXPECT_EQ(first->Deactivate(0), -1);
    ASSERT_EQ(first->Activate(nullptr, 0), 1);
    for (uint32_t id = PhCallbackId::kFocusUp; id <= PhCallbackId::kFocusOther; ++id) m_board.Log(first, id, "first");
    m_driver.Frame();
    ASSERT_TRUE(m_driver.Script("1 up\n1 -\n1 down\n1 -\n1 left\n1 -\n1 right\n1 -"));
    m_driver.Frames(8);
    EXPECT_EQ(m_board.Seen(),
              (std::vector<std::string>{"first:20003", "first:20004", "first:20005", "first:20006"}));
    EXPECT_EQ(PhSystem::GetFocusHandler(), first);

    PhEvent move(0x83, PhEventBits::kInput, 0, 0, 0, 0, 0);
    PhSystem::DispatchEvent(&move);
    EXPECT_EQ(m_board.Seen().back(), "first:20007");
    EXPECT_EQ(PhSystem::GetFocusHandler(), second);
    EXPECT_EQ(scene->Deactivate(1), 1) << "the focused widget is a descendant";
    EXPECT_EQ(PhSystem::GetFocusHandler(), nullptr);
}

// The first update of a widget whose draw object is not ready fires hidden; readiness fires
// shown once; nothing repeats while it stays.
TEST_F(WidgetTreeTest, UpdateFiresShownAndHiddenOnChangesOfReadiness) {
    PhScene* scene = NamedScene("page");
    auto* draw = new SwitchedDraw;
    auto* w = new Probe(scene, 0, "w");
    w->SetDrawObject(draw);
    draw->SetOwner(w);
    m_board.Log(w, PhCallbackId::kShown, "w");
    m_board.Log(w, PhCallbackId::kHidden, "w");
    m_driver.Frames(2);
    draw->ready = 1;
    m_driver.Frames(2);
    draw->ready = 0;
    m_driver.Frame();
    EXPECT_EQ(m_board.Seen(), (std::vector<std::string>{"w:2000d", "w:2000c", "w:2000d"}));
}

// The tree walks stop at a destroyed widget, children added under it after it went included;
// suspension reaches the descendants only when asked to.
TEST_F(WidgetTreeTest, AnimationWalksOfTheTree) {
    Probe top(nullptr, 0, "top");
    auto* child = new Probe(&top, 0, "child");
    auto* grandchild = new Probe(child, 0, "grandchild");
    auto* gone = new Probe(&top, 0, "gone");
    gone->Destroy();
    auto* late = new Probe(gone, 0, "late");
    std::vector<std::string> called;
    constexpr uint32_t kEveryFrame = PhAnimId::kEverySubFrame | 0x40;
    for (PhWidget* w : std::initializer_list<PhWidget*>{&top, child, grandchild, late}) {
        ASSERT_EQ(w->StartAnimation(kEveryFrame, 0, TreeCountStep, &called, 1000.0f, 0.0f), 0);
    }
    top.AdvanceAnimationsTree();
    top.RunAnimationCallbacksTree();
    EXPECT_EQ(called, (std::vector<std::string>{"top", "child", "grandchild"}));

    top.SuspendAnimations(0);
    EXPECT_TRUE(top.m_state & PhHandlerState::kAnimationsSuspended);
    EXPECT_FALSE(child->m_state & PhHandlerState::kAnimationsSuspended);
    top.SuspendAnimations(1);
    EXPECT_TRUE(grandchild->m_state & PhHandlerState::kAnimationsSuspended);
    top.ResumeAnimations(1);
    for (PhWidget* w : std::initializer_list<PhWidget*>{&top, child, grandchild}) {
        EXPECT_FALSE(w->m_state & PhHandlerState::kAnimationsSuspended) << w->Name().CStr();
    }
    for (PhWidget* w : std::initializer_list<PhWidget*>{&top, child, grandchild, late}) w->StopAnimation(kEveryFrame);
    top.CollectDestroyed();
}

// Colour words carry red in the low byte; reading truncates; setting stops the colour
// animation.
TEST_F(WidgetTreeTest, PackedColourRoundTrips) {
    Probe w(nullptr, 0, "w");
    for (uint32_t word : {0x00000000u, 0xFFFFFFFFu, 0x80FF4001u, 0x12345678u}) {
        w.SetColorPacked(word);
        EXPECT_EQ(w.GetColorPacked(), word) << std::hex << word;
    }
    w.SetColorPacked(0x80FF4000u);
    EXPECT_EQ(w.Colour().x, 0.0f);
    EXPECT_FLOAT_EQ(w.Colour().y, 64.0f / 255.0f);
    EXPECT_EQ(w.Colour().z, 1.0f);
    const Vector4 outOfRange{2, -1, 0.5f, 1};
    w.SetColor(&outOfRange);
    EXPECT_EQ(w.GetColorPacked(), 0xFF7F00FFu);
    ASSERT_EQ(w.StartAnimation(PhAnimId::kColour, 0, TreeCountStep, nullptr, 1000.0f, 0.0f), 0);
    w.SetColorPacked(0);
    EXPECT_EQ(w.IsAnimating(PhAnimId::kColour), 0);
}

// A page deleted outright, with widgets under it, leaves the plane list and the draw snapshot.
TEST_F(WidgetTreeTest, PageDeletedOutrightLeavesThePlanes) {
    PhScene* scene = NamedScene("page");
    new Probe(new Probe(scene, 0, "w"), 0, "inner");
    m_driver.Frame();
    EXPECT_EQ(PhSystem::GetSnapshotCount(), 1);
    delete scene;
    EXPECT_EQ(PhSystem::GetPlaneCount(), 0);
    EXPECT_EQ(PhSystem::GetSnapshotCount(), 0);
    m_driver.Frame();
}
