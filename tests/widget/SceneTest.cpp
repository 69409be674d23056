// Scenes: their place in the plane list, the camera registry, page keys, cover masks seen
// through cameras, and deletion (children and cameras first, also outside the
// collection pass) under the address sanitizer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hux/Camera.h"
#include "hux/Widget.h"
#include "tests/support/FrameDriver.h"
#include "tests/widget/WidgetProbe.h"
#include "widget/PhSystem.h"

using namespace PhEventBits;

namespace {

// Notes its name in a log when drawn.
class SceneLogDraw : public PhDrawObject {
public:
    SceneLogDraw(std::vector<std::string>* log, std::string name) : m_log(log), m_name(std::move(name)) {}
    int Draw() override {
        m_log->push_back(m_name);
        return 0;
    }

private:
    // Borrowed, so the log must outlive the draw object. The fixture's log does, because TearDown
    // collects destroyed pages before the members go away.
    std::vector<std::string>* m_log;
    std::string m_name;
};

// A camera whose deletion is counted.
class CountedCamera : public PhCamera {
public:
    explicit CountedCamera(PhWidget* parent) : PhCamera(parent) { ++s_live; }
    ~CountedCamera() override { --s_live; }
    static int s_live;
};
int CountedCamera::s_live = 0;

class SceneTest : public ::testing::Test {
protected:
    // Destroy leaves a widget valid until the next collection, so this frame has to run before the
    // counts are read. Without it, a test that ends in Destroy would still show live cameras.
    void TearDown() override {
        m_driver.Frame();
        EXPECT_EQ(Probe::s_live, 0);
        EXPECT_EQ(CountedCamera::s_live, 0);
    }

    // A page as page open makes it: a scene with a camera and one drawn widget.
    PhScene* Page(const std::string& name) {
        // The caller gets the scene alone and ends the page through it. The camera and the widget
        // belong to their parent scene and go with it, so neither pointer is kept.
        auto* scene = new PhScene;
        new CountedCamera(scene);
        new PhWidget(scene, new SceneLogDraw(&m_log, name));
        return scene;
    }

    FrameDriver m_driver;
    std::vector<std::string> m_log;
    ListenerBoard m_board;
};

}  // namespace

TEST_F(SceneTest, NewSceneIsTheLastPlaneAndItsOwnSceneWithCamerasInOrder) {
    PhScene* first = new PhScene;
    PhScene* scene = new PhScene;
    // With these defaults pages do not hide one another, since layer 1 and cover 0 share no bit.
    EXPECT_EQ(scene->m_layerMask, 1u);
    EXPECT_EQ(scene->m_coverMask, 0u);
    EXPECT_EQ(scene->Scene(), scene);
    EXPECT_EQ(scene->Parent(), PhSystem::GetRootWidget());
    EXPECT_EQ(PhSystem::GetPlane(PhSystem::GetPlaneCount() - 1), scene);

    PhWidget* holder = new Probe(scene);
    PhCamera* a = new CountedCamera(scene);
    PhCamera* b = new CountedCamera(holder);  // deeper in the page: still the scene's
    EXPECT_STREQ(a->Name().Data(), "camera");
    EXPECT_EQ(a->m_categories, 0u);
    EXPECT_EQ(scene->GetCameraCount(), 2);
    EXPECT_EQ(scene->GetCamera(0), a);
    EXPECT_EQ(scene->GetCamera(1), b);
    // The indexes just below and just past a list of two give null.
    for (int32_t i : {-1, 2}) EXPECT_EQ(scene->GetCamera(i), nullptr) << i;
    // An index past the end removes nothing, so b is still there for the next call to find.
    EXPECT_EQ(scene->RemoveCameraAt(2), 0);
    EXPECT_EQ(scene->RemoveCamera(b), 1);
    EXPECT_EQ(scene->RemoveCamera(b), 0);
    // Removal only unregisters the camera: b stays alive under its holder and can be added again.
    // It goes to the end, which is index 1 behind a.
    scene->AddCamera(b);
    EXPECT_EQ(scene->GetCamera(1), b);
    first->Destroy();
    scene->Destroy();
}

TEST_F(SceneTest, BackAndContextKeysFireThePageCallbacksOnKeyDownOnly) {
    PhScene* scene = new PhScene;
    for (uint32_t id : {PhSceneCallback::kCancel, PhSceneCallback::kContextMenu, PhSceneCallback::kSystem}) {
        m_board.Log(scene, id, "scene");
    }
    // Key 0x1B leads to callback 80001 and 0x1C to 80002. The last two rows expect silence, one
    // for a key released instead of pressed, the other for the neighbouring key 0x1A.
    struct Case {
        uint32_t code, classWord, key;
        std::vector<std::string> seen;
    } cases[] = {
        {PhEventCode::kKeyDown, kInput, 0x1B, {"scene:80001"}},
        {PhEventCode::kKeyDown, kInput | kTargeted, 0x1B, {"scene:80001"}},  // class bits do not matter
        {PhEventCode::kKeyDown, kInput, 0x1C, {"scene:80002"}},
        {PhEventCode::kKeyUp, kInput, 0x1B, {}},
        {PhEventCode::kKeyDown, kInput, 0x1A, {}},
    };
    for (const Case& c : cases) {
        PhEvent event(c.code, c.classWord, c.key, 0, 0, 0, 0);
        // The result is 1 even in the rows where no callback fires, so it does not tell whether
        // the key was used.
        EXPECT_EQ(scene->OnKeyEvent(&event), 1);
        EXPECT_EQ(m_board.Seen(), c.seen) << std::hex << c.code << " " << c.key;
        m_board.Seen().clear();
    }
    PhEvent changed(PhEventCode::kOutputChanged, kBroadcast, 0, 1, 1, 0, 1);
    EXPECT_EQ(scene->OnSystemEvent(&changed), 1);
    EXPECT_EQ(m_board.Seen(), std::vector<std::string>{"scene:80005"});
    scene->Destroy();
}

TEST_F(SceneTest, CoveredPagesAreNotDrawnThroughTheirCameras) {
    // The first page disappears when its layer mask shares a bit with the second page's cover
    // mask. 6 & 4 is 4, so one common bit is enough to hide it; 2 & 1 is 0, so both are drawn, in
    // the order they were created.
    struct Case {
        uint32_t firstLayer, secondCover;
        std::vector<std::string> drawn;
    } cases[] = {
        {1, 0, {"first", "second"}},
        {1, 1, {"second"}},
        {2, 1, {"first", "second"}},
        {6, 4, {"second"}},
    };
    for (const Case& c : cases) {
        PhScene* first = Page("first");
        PhScene* second = Page("second");
        first->m_layerMask = c.firstLayer;
        second->m_coverMask = c.secondCover;
        m_driver.Frame();  // both join the snapshot
        m_log.clear();
        m_driver.Frame();
        EXPECT_EQ(m_log, c.drawn) << c.firstLayer << "/" << c.secondCover;
        first->Destroy();
        second->Destroy();
        // Collects both pages now, so that the next row's log holds only its own two.
        m_driver.Frame();
    }
}

TEST_F(SceneTest, DestroyedActiveSceneLeavesNoActiveSceneAfterCollection) {
    PhScene* scene = Page("page");
    PhSystem::SetActiveScene(scene);
    m_driver.Frame();
    scene->Destroy();
    EXPECT_EQ(PhSystem::GetActiveScene(), scene);  // still valid until collected
    m_driver.Frame();
    EXPECT_EQ(PhSystem::GetActiveScene(), nullptr);
    EXPECT_EQ(PhSystem::GetPlaneCount(), 0);
    EXPECT_EQ(CountedCamera::s_live, 0);
}

TEST_F(SceneTest, SceneDeletedOutsideCollectionLeavesTheSnapshotAndItsCamerasFirst) {
    PhScene* kept = Page("kept");
    PhScene* scene = Page("deleted");
    new CountedCamera(scene);  // two cameras: each unregisters from a live list
    m_driver.Frame();
    ASSERT_EQ(PhSystem::GetSnapshotCount(), 2);
    // A direct delete takes effect at once: the snapshot count falls from 2 to 1 with no frame in
    // between.
    delete scene;
    EXPECT_EQ(PhSystem::GetSnapshotCount(), 1);
    EXPECT_EQ(PhSystem::GetSnapshotPlane(0), kept);
    // Three cameras were alive, one on the kept page and two on the deleted one, which leaves 3 -
    // 2 = 1.
    EXPECT_EQ(CountedCamera::s_live, 1);
    m_log.clear();
    m_driver.Frame();  // update, broadcast and render walk only the kept page
    EXPECT_EQ(m_log, std::vector<std::string>{"kept"});
    kept->Destroy();
}
