// The virtual desk's controls on a headless engine: the wheel, right-button drags, keys and a
// dragging finger move the page; number keys and dropped files choose what lies on the desk;
// and which pictures the number keys choose from.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "app/camera/VirtualDesk.h"
#include "engine/ar/Tracking.h"
#include "tests/core/CoreFixture.h"

namespace quillet::testing {
namespace {

// Without QUILLET_SOURCE_DIR the path is the current directory, so the tests must then start from
// the source root. Otherwise copy_file in SetUp throws, as the pictures are not there.
std::filesystem::path SourceDir() {
    const char* dir = std::getenv("QUILLET_SOURCE_DIR");
    return dir ? dir : ".";
}

class VirtualDeskTest : public CoreTest {
protected:
    void SetUp() override {
        // The base class goes first because folder, used on the next line, comes from it.
        CoreTest::SetUp();
        content = folder / "content";
        std::filesystem::create_directories(content / "pages");
        std::filesystem::create_directories(content / "images");
        const auto images = SourceDir() / "content" / "images";
        std::filesystem::copy_file(images / "app_logo.png", content / "pages" / "p1.png");
        std::filesystem::copy_file(images / "icon_back.png", content / "pages" / "p2.png");
        // This copy lies outside the pages folder, so number keys cannot choose it and only a drop
        // can bring it onto the desk.
        std::filesystem::copy_file(images / "icon_back.png", content / "images" / "other.png");
        // The content root is set before the control is added, since the tests expect the control
        // to start with p1 from this folder.
        engine::Resources::SetContentRoot(content.string());
        desk = engine::CameraDevice::ShowDesk();
        engine::CameraDevice::Start();
        control = engine::GameObject::Create("desk")->AddComponent<VirtualDeskControl>();
        Frames(1);
    }
    void TearDown() override {
        engine::CameraDevice::Stop();
        engine::CameraDevice::ShowDarkPicture();
        CoreTest::TearDown();
    }
    // Frames until the desk shows `page` (it is read on the camera's thread).
    bool ShowsSoon(const std::filesystem::path& page) {
        // The wait ends after 100 frames, so a page that never arrives fails the test instead of
        // hanging it. The name is compared as a full path.
        for (int i = 0; i < 100 && desk->pageName() != page.string(); ++i) Frames(1);
        return desk->pageName() == page.string();
    }
    std::filesystem::path content;
    std::shared_ptr<platform::DeskSource> desk;
    VirtualDeskControl* control = nullptr;
};

// Each step starts from the page the last one left, so their order matters: p1, key 2 to p2, key 7
// stays on p2, n wraps to p1, p wraps back to p2, then the dropped picture.
TEST_F(VirtualDeskTest, TheFirstPageLiesOnTheDeskAndNumberKeysAndDropsChooseAnother) {
    EXPECT_TRUE(ShowsSoon(content / "pages" / "p1.png")) << desk->pageName();
    engine::Input::QueueKey("2");
    Frames(1);
    EXPECT_TRUE(ShowsSoon(content / "pages" / "p2.png")) << desk->pageName();
    engine::Input::QueueKey("7");  // there is no seventh page
    // Nothing should change here, so there is no page to wait for. Three frames give a wrong
    // change some time to show.
    Frames(3);
    EXPECT_EQ(desk->pageName(), (content / "pages" / "p2.png").string());
    engine::Input::QueueKey("n");  // past the last page: the first again
    Frames(1);
    EXPECT_TRUE(ShowsSoon(content / "pages" / "p1.png")) << desk->pageName();
    engine::Input::QueueKey("p");
    Frames(1);
    EXPECT_TRUE(ShowsSoon(content / "pages" / "p2.png")) << desk->pageName();
    const auto dropped = content / "images" / "other.png";
    engine::Input::QueueDrop(dropped.string());
    Frames(1);
    EXPECT_TRUE(ShowsSoon(dropped)) << desk->pageName();
    // A drop changes the picture on the desk, while the camera still looks at the desk.
    EXPECT_EQ(engine::CameraDevice::sourceName(), "desk");
}

TEST_F(VirtualDeskTest, WheelDragsAndKeysMoveTiltTurnAndResetThePage) {
    // Wheel, drag and key are queued together, and a single frame must apply all three.
    engine::Input::QueueScroll(2.f);
    engine::Input::QueueSecondaryDrag({40.f, -20.f});
    engine::Input::QueueKey("e");
    Frames(1);
    platform::DeskView view = desk->view();
    // Each wheel step multiplies the distance by 0.9, so two steps give 0.9 * 0.9 = 0.81 of the
    // resting distance.
    EXPECT_NEAR(view.distance, platform::DeskView::Resting().distance * 0.81f, 1e-4f) << "two steps closer";
    // A drag tilts by a quarter of its pixels: 40 across gives 10 about y, and -20 gives 5 about x
    // with the sign turned round.
    EXPECT_NEAR(view.tiltY, 10.f, 1e-4f);
    EXPECT_NEAR(view.tiltX, platform::DeskView::Resting().tiltX + 5.f, 1e-4f) << "dragging up leans the page back";
    EXPECT_NEAR(view.rotation, VirtualDeskControl::kTurnPerPress, 1e-4f);
    // No input is queued for this frame, so a view that moved again would mean the last input was
    // used twice.
    Frames(1);
    EXPECT_EQ(desk->view(), view) << "one frame each";

    // A finger drag moves the page under it: a page height of screen pixels is one page height.
    const float pageHeight = platform::DeskSource::kFocal / view.distance * engine::Screen::height() /
                             platform::DeskSource::kHeight;
    // Press, move and release each get a frame of their own. The release is at the same point as
    // the move, so it adds no distance.
    engine.PointerDown(0, {200.f, 300.f});
    Frames(1);
    engine.PointerMove(0, {200.f + pageHeight / 2.f, 300.f});
    Frames(1);
    engine.PointerUp(0, {200.f + pageHeight / 2.f, 300.f});
    Frames(1);
    // Half of pageHeight across the screen is 0.5 in x. The finger stays at 300 vertically, so y
    // keeps its resting value.
    EXPECT_NEAR(desk->view().x, 0.5f, 0.02f);
    EXPECT_NEAR(desk->view().y, platform::DeskView::Resting().y, 1e-4f);

    // Distance, tilt, rotation and x have all left their resting values by now, so the comparison
    // shows that r restores each of them.
    engine::Input::QueueKey("r");
    Frames(1);
    EXPECT_EQ(desk->view(), platform::DeskView::Resting());
}

TEST_F(VirtualDeskTest, WhenTheCameraLooksAtSomethingElseTheControlsDoNothing) {
    engine::CameraDevice::ShowDarkPicture();
    // The fixture's shared pointer still holds the desk after the camera has turned away, so its
    // view can be compared before and after the input.
    const platform::DeskView before = desk->view();
    engine::Input::QueueScroll(3.f);
    engine::Input::QueueKey("2");
    Frames(2);
    EXPECT_EQ(desk->view(), before);
    EXPECT_EQ(engine::CameraDevice::desk(), nullptr);
}

TEST(DeskPagePicturesTest, PagesFolderFirstThenBesideTheContentThenImages) {
    // The process id keeps test processes running side by side out of each other's folders.
    // Clearing the folder first removes what an earlier run with the same id left.
    const auto root = std::filesystem::temp_directory_path() / ("quillet-desk-pages-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    const auto content = root / "share" / "content";
    std::filesystem::create_directories(content / "images");
    // The files are made out of order, with one upper-case extension and one text file. The result
    // must be sorted, accept JPG and leave out notes.txt.
    for (const char* name : {"b.png", "a.JPG", "notes.txt"}) std::ofstream(content / "images" / name) << "x";
    EXPECT_EQ(DeskPagePictures(content),
              (std::vector<std::filesystem::path>{content / "images" / "a.JPG", content / "images" / "b.png"}));
    // The earlier folders stay in place at each step, so a result with one picture shows that the
    // better folder replaces the others and is not merged with them.
    std::filesystem::create_directories(root / "share" / "pages");
    std::ofstream(root / "share" / "pages" / "p.png") << "x";
    EXPECT_EQ(DeskPagePictures(content), (std::vector<std::filesystem::path>{root / "share" / "pages" / "p.png"}));
    std::filesystem::create_directories(content / "pages");
    std::ofstream(content / "pages" / "q.png") << "x";
    EXPECT_EQ(DeskPagePictures(content), (std::vector<std::filesystem::path>{content / "pages" / "q.png"}));
    // A content folder that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(DeskPagePictures(root / "nowhere").empty());
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace quillet::testing
