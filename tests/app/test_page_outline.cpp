// A found page's outline on the camera screen: the page trackable hands the page's four corners to
// the polygon outline among its content, which is drawn along the page's own sides where the camera
// picture shows them, a landscape picture covering the portrait screen with its sides cut evenly.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/Engine.h"
#include "engine/ar/Tracking.h"
#include "engine/ui/Build.h"
#include "engine/ui/PolygonOutline.h"
#include "platform/render/Renderer.h"
#include "platform/tracking/PageRecognizer.h"

namespace quillet::testing {
namespace {

using engine::Vec2;

constexpr int kPictureWidth = 640;
constexpr int kPictureHeight = 480;
// The page's own pixel size. SeePageAt maps this rectangle onto the four picture corners, and the
// pose is computed with the same two numbers.
constexpr int kPageWidth = 1240;
constexpr int kPageHeight = 1754;
// Its three bytes are the ones isLine compares with, so a change here needs the same change there.
const engine::Color kLine = engine::ui::Rgb(0x7cf3a0);

// No camera or recognizer runs. SeePageAt plays their part by handing a picture to the background
// and a pose to the trackable, and then draws one frame. The three pointers lead to objects of the
// loaded scene, so they hold only while that scene stays loaded.
class PageOutlineTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Log::SetConsoleEnabled(false);
        engine::EngineOptions options;
        options.display = engine::DisplayMode::Headless;
        options.needFonts = false;
        std::string error;
        ASSERT_TRUE(engine.Init(options, &error)) << error;
        engine::SceneManager::Register("Outline", [](engine::Scene&) {
            engine::GameObject* canvas = engine::ui::CanvasRoot("Canvas");
            engine::GameObject* view = engine::ui::Panel(canvas, "cameraView");
            view->AddComponent<engine::RawImage>()->raycastTarget = false;
            view->AddComponent<engine::CameraBackgroundBehaviour>();
            // The page fills the camera view, and the outline sits below the page in the tree.
            // That nesting lets the trackable reach the outline and hide it when the page is lost.
            engine::GameObject* page = engine::GameObject::Create("page", view);
            page->rect().Stretch();
            page->AddComponent<engine::ImageTrackableBehaviour>()->trackableName = "page";
            auto* outline = engine::ui::Panel(page, "outline")->AddComponent<engine::PolygonOutline>();
            outline->color = kLine;
            outline->thickness = 6.f;
        });
        engine.world().LoadNow("Outline", engine::LoadSceneMode::Single);
        // The scene builder keeps no pointers, so the parts are looked up by their component types
        // after loading. There is one of each, so the order of the search does not matter.
        engine.world().ForEachObject([&](engine::GameObject* object) {
            if (auto* found = object->GetComponent<engine::CameraBackgroundBehaviour>()) background = found;
            if (auto* found = object->GetComponent<engine::ImageTrackableBehaviour>()) page = found;
            if (auto* found = object->GetComponent<engine::PolygonOutline>()) outline = found;
        });
        ASSERT_TRUE(background && page && outline);
        // The clock moves only when it is told to, so each frame here is exactly one sixtieth of a
        // second.
        clock.Advance(1.0 / 60.0);
        engine.RunFrame();  // laid out, as the camera screen is before any page is found
    }

    // The camera shows a plain grey picture with the page at `corners` (picture pixels) in it.
    void SeePageAt(const std::array<cv::Point2f, 4>& corners) {
        auto frame = std::make_shared<platform::CameraFrame>();
        frame->image.width = kPictureWidth;
        frame->image.height = kPictureHeight;
        // Every byte is 60, which gives a grey that matches the line colour in no channel.
        frame->image.rgba.assign(static_cast<size_t>(kPictureWidth) * kPictureHeight * 4, 60);
        // Goes up with each picture, so two pictures of equal size and content still differ.
        frame->serial = ++serial;
        platform::TrackingState state;
        state.frame = frame;
        background->UpdateCameraImage(state);
        // Top left, top right, bottom right, bottom left, the same order as in `corners`. Entry i
        // must mean the same corner in both lists, or the mapping would twist the page. The
        // transform takes exactly four pairs.
        const std::vector<cv::Point2f> pageCorners = {{0, 0}, {kPageWidth, 0}, {kPageWidth, kPageHeight}, {0, kPageHeight}};
        const std::vector<cv::Point2f> inPicture(corners.begin(), corners.end());
        const cv::Matx33d homography(cv::getPerspectiveTransform(pageCorners, inPicture));
        page->OnTrackSuccess("1", "page",
                             platform::PoseFromHomography(homography, kPageWidth, kPageHeight, kPictureWidth, kPictureHeight));
        clock.Advance(1.0 / 60.0);
        // This frame is drawn, since the tests read its pixels back afterwards.
        engine.RunFrame(/*draw=*/true);
    }

    // Where a picture pixel shows on the 750 x 1334 screen: the picture's height fills the screen's.
    static Vec2 OnScreen(cv::Point2f inPicture) {
        // 1334 / 480 gives a scale of about 2.78, so the picture is about 1779 wide and loses
        // about 514 on each side. The picture's middle, {320, 240}, lands on {375, 667}, the
        // middle of the screen.
        const float scale = 1334.f / kPictureHeight;
        return {inPicture.x * scale - (kPictureWidth * scale - 750.f) / 2.f, inPicture.y * scale};
    }

    // Declared before the engine, which is built with this clock, and so also destroyed after it.
    engine::ManualClock clock;
    engine::Engine engine{clock};
    engine::CameraBackgroundBehaviour* background = nullptr;
    engine::ImageTrackableBehaviour* page = nullptr;
    engine::PolygonOutline* outline = nullptr;
    uint64_t serial = 0;
};

TEST_F(PageOutlineTest, ALandscapePictureCoversThePortraitScreenWithItsSidesCutEvenly) {
    SeePageAt({cv::Point2f{250, 120}, {400, 160}, {370, 400}, {210, 360}});
    const platform::RectF visible = background->visibleRect();
    // 750 / 1334 of the screen's height across, of a picture 640 / 480 of its height across.
    EXPECT_NEAR(visible.w, (750.f / 1334.f) / (640.f / 480.f), 1e-4f);
    // The width is about 0.42 and the left edge about 0.29, so picture columns from about 185 to
    // 455 are visible. The page corners used in these tests all lie between 210 and 420.
    EXPECT_NEAR(visible.x, (1.f - visible.w) / 2.f, 1e-4f);
    EXPECT_FLOAT_EQ(visible.y, 0.f);
    EXPECT_FLOAT_EQ(visible.h, 1.f);
}

TEST_F(PageOutlineTest, TheOutlineFollowsATurnedAndTiltedPageToItsScreenCorners) {
    auto expectDrawnAt = [&](const std::array<cv::Point2f, 4>& corners) {
        const std::vector<Vec2> drawn = outline->ScreenPoints();
        // Leaves the lambda on a wrong count, before the loop could read past the end.
        ASSERT_EQ(drawn.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            // For example, the corner {250, 120} is expected at about {180.5, 333.5}.
            const Vec2 expected = OnScreen(corners[i]);
            EXPECT_NEAR(drawn[i].x, expected.x, 0.5f) << "corner " << i;
            EXPECT_NEAR(drawn[i].y, expected.y, 0.5f) << "corner " << i;
        }
    };
    const std::array<cv::Point2f, 4> corners = {cv::Point2f{250, 120}, {400, 160}, {370, 400}, {210, 360}};
    SeePageAt(corners);
    ASSERT_TRUE(page->shown());
    expectDrawnAt(corners);
    // The page moves: the outline goes with it in the next frame.
    const std::array<cv::Point2f, 4> moved = {cv::Point2f{300, 60}, {420, 100}, {400, 300}, {260, 280}};
    // The second position differs in shape as well as in place, so corners kept from the first
    // pose and merely shifted would not pass.
    SeePageAt(moved);
    expectDrawnAt(moved);
}

TEST_F(PageOutlineTest, TheLineIsDrawnAlongThePageSidesAndNotAlongItsBoundingBox) {
    const std::array<cv::Point2f, 4> corners = {cv::Point2f{250, 120}, {400, 160}, {370, 400}, {210, 360}};
    SeePageAt(corners);
    platform::Image frame;
    ASSERT_TRUE(engine.renderer()->ReadPixels(&frame));
    // Compares all three colour bytes exactly, so a pixel where the line is blended with the
    // picture does not count. Rows follow each other from the top, with four bytes to a pixel.
    auto isLine = [&](Vec2 at) {
        const int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
        const uint8_t* pixel = &frame.rgba[(static_cast<size_t>(y) * frame.width + x) * 4];
        return pixel[0] == 0x7c && pixel[1] == 0xf3 && pixel[2] == 0xa0;
    };
    for (size_t i = 0; i < 4; ++i) {
        // The modulo closes the shape: side 3 runs from the last corner back to the first.
        const Vec2 from = OnScreen(corners[i]), to = OnScreen(corners[(i + 1) % 4]);
        const float length = std::hypot(to.x - from.x, to.y - from.y);
        // The side's direction turned by a quarter and divided by its length, so a step of 8 along
        // it is 8 pixels.
        const Vec2 normal = {-(to.y - from.y) / length, (to.x - from.x) / length};
        // Neither end of a side is sampled, because close to a corner the neighbouring side could
        // colour the points taken beside the line.
        for (float share : {0.1f, 0.3f, 0.5f, 0.7f, 0.9f}) {
            const Vec2 at = {from.x + (to.x - from.x) * share, from.y + (to.y - from.y) * share};
            EXPECT_TRUE(isLine(at)) << "side " << i << " at " << share;
            // The line is 6 thick and reaches 3 to each side of its middle, so a point 8 away must
            // be clear. A filled shape would fail on one of the two sides.
            EXPECT_FALSE(isLine(at + normal * 8.f)) << "side " << i << " at " << share;
            EXPECT_FALSE(isLine(at - normal * 8.f)) << "side " << i << " at " << share;
        }
    }
    // The corners of the page's upright bounding box hold no line.
    const Vec2 topLeft = OnScreen({210, 120}), bottomRight = OnScreen({400, 400});
    // Two pixels inwards, where a line of this thickness along the box would still cover the
    // point.
    EXPECT_FALSE(isLine({topLeft.x + 2, topLeft.y + 2}));
    EXPECT_FALSE(isLine({bottomRight.x - 2, bottomRight.y - 2}));
}

TEST_F(PageOutlineTest, ALostPageHidesItsOutline) {
    SeePageAt({cv::Point2f{250, 120}, {400, 160}, {370, 400}, {210, 360}});
    page->OnTrackFail();
    clock.Advance(1.0 / 60.0);
    // Drawn again after the loss, so the pixels read below belong to a frame without the page.
    engine.RunFrame(/*draw=*/true);
    EXPECT_FALSE(outline->gameObject()->activeInHierarchy());
    platform::Image frame;
    ASSERT_TRUE(engine.renderer()->ReadPixels(&frame));
    // The mean of the corners {250, 120} and {400, 160}, a point that carries the line while the
    // page is shown.
    const Vec2 onSide = OnScreen({325, 140});  // the middle of the top side
    const uint8_t* pixel = &frame.rgba[(static_cast<size_t>(onSide.y) * frame.width + static_cast<int>(onSide.x)) * 4];
    // One channel is enough: the picture has 60 there, so this value could only come from the
    // line.
    EXPECT_NE(pixel[1], 0xf3) << "no line where the page was";
}

}  // namespace
}  // namespace quillet::testing
