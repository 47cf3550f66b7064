// The guides and the two-choice popup drawn for real: the dots show the page, the panels
// are on screen. Set QUILLET_SHOT_DIR to keep the pictures.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/App.h"
#include "app/camera/PopupCamerGuide.h"
#include "app/camera/PopupVideoTwoSelect.h"
#include "engine/ui/Build.h"
#include "platform/device/Device.h"
#include "platform/render/Renderer.h"
#include "tests/core/CoreFixture.h"

namespace quillet::testing {
namespace {

// Asks the engine for fonts and a renderer because the tests judge drawn pixels. Shot turns the
// current frame into an image, and BrightnessAt samples that image at a control's centre.
class GuidePictures : public CoreTest {
protected:
    void ConfigureEngine(engine::EngineOptions& options) override {
        options.needFonts = true;
        options.needRenderer = true;
    }
    void SetUp() override {
        CoreTest::SetUp();
        platform::Device::ResetForTests();
        RegisterApp();
        PlayManager::Instance();
        Frames(1);
    }
    // Draws the frame into `name` and reads it back.
    platform::Image Shot(const std::string& name) {
        const std::filesystem::path path = folder / name;
        std::string error;
        // Failures here are EXPECT, not ASSERT, since the fatal macros work only in functions that
        // return void.
        EXPECT_TRUE(engine.Screenshot(path.string(), &error)) << error;
        // Keeping a copy is optional, so a failed copy is ignored and does not fail the test; an
        // older picture of the same name is replaced.
        if (const char* keep = std::getenv("QUILLET_SHOT_DIR")) {
            std::error_code ignored;
            std::filesystem::copy_file(path, std::filesystem::path(keep) / name,
                                       std::filesystem::copy_options::overwrite_existing, ignored);
        }
        platform::Image image;
        EXPECT_TRUE(platform::LoadImageFile(path.string(), &image, &error)) << error;
        return image;
    }
    // Brightness (0 to 255) of the picture at the centre of a control.
    static int BrightnessAt(const platform::Image& image, const engine::Component& control) {
        const engine::RectF bounds = control.rect().WorldBounds();
        const int x = static_cast<int>(bounds.x + bounds.w / 2);
        const int y = static_cast<int>(bounds.y + bounds.h / 2);
        // A centre outside the picture gives -1, which no real pixel can have, and keeps the index
        // below within the data.
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) return -1;
        // Four bytes a pixel, row after row: in a picture 100 wide, the pixel at x 3, y 2 starts
        // at (2 * 100 + 3) * 4 = 812. The result is the mean of the three colours, without alpha.
        const std::size_t at = static_cast<std::size_t>((y * image.width + x) * 4);
        return (image.rgba[at] + image.rgba[at + 1] + image.rgba[at + 2]) / 3;
    }
};

// The dot of the current page is dark (under 60) and the others are light (over 200). The test
// follows the guide from its first page, through a half-finished slide, to the last of three.
TEST_F(GuidePictures, ThePagedGuideShowsItsPageInTheDots) {
    engine::Ref<PopupCamerGuide> guide =
        engine::Resources::Instantiate("Popup/Popup_CamerGuide_D")->GetComponent<PopupCamerGuide>();
    Frames(20);  // opened
    platform::Image first = Shot("guide_first_page.png");
    ASSERT_EQ(guide->indicator.size(), 3u);
    EXPECT_LT(BrightnessAt(first, *guide->indicator[0]), 60);
    EXPECT_GT(BrightnessAt(first, *guide->indicator[1]), 200);
    EXPECT_GT(BrightnessAt(first, *guide->indicator[2]), 200);
    guide->Click_Done();
    Frames(4);  // half way between two pages: the viewport clips both
    platform::Image between = Shot("guide_between_pages.png");
    const engine::RectF view = guide->snapManager->rect().WorldBounds();
    // The samples lie 40 percent down the viewport and 12 pixels beyond its left and right edges,
    // where a page that was not clipped would show during the slide.
    const int y = static_cast<int>(view.y + view.h * 0.4f);
    for (const int x : {static_cast<int>(view.x) - 12, static_cast<int>(view.x + view.w) + 12}) {
        const std::size_t at = static_cast<std::size_t>((y * between.width + x) * 4);
        // The three colours of pure white add up to 765, so a darker or coloured pixel from a page
        // fails.
        EXPECT_EQ(between.rgba[at] + between.rgba[at + 1] + between.rgba[at + 2], 3 * 255)
            << "nothing of the pages outside the viewport at x " << x;
    }
    // Lets the slide to the second page finish before the next click; the 60 frames after that
    // click do the same for the last page.
    Frames(60);
    guide->Click_Done();
    Frames(60);
    platform::Image last = Shot("guide_last_page.png");
    EXPECT_GT(BrightnessAt(last, *guide->indicator[0]), 200);
    EXPECT_LT(BrightnessAt(last, *guide->indicator[2]), 60);
    EXPECT_EQ(guide->closeBtnText->text(), "확인");
}

TEST_F(GuidePictures, TheSingleGuidesAndTheTwoChoicePopupAreDrawn) {
    engine::Ref<PopupCamerGuide> icon =
        engine::Resources::Instantiate("Popup/Popup_CamerGuide_A")->GetComponent<PopupCamerGuide>();
    Frames(20);
    platform::Image a = Shot("guide_icon.png");
    // A low bar: the label's centre must lie inside the picture and not be black.
    EXPECT_GT(BrightnessAt(a, *icon->closeBtnText), 0);
    icon->Close();
    engine::Ref<PopupCamerGuide> code =
        engine::Resources::Instantiate("Popup/Popup_CamerGuide_B")->GetComponent<PopupCamerGuide>();
    Frames(20);
    // No pixel is measured in this one, but Shot still checks that the picture can be written and
    // loaded.
    Shot("guide_qr.png");
    code->Close();
    Frames(1);

    engine::GameObject* camera = engine::ui::CanvasRoot("camera");
    // A dark picture fills the screen behind the popup. Its brightness is (26 + 32 + 44) / 3 = 34,
    // so the values over 200 expected below can only come from the popup's tiles.
    engine::ui::ImageAt(camera, "picture", engine::ui::Rgb(0x1a202c), {0, 0}, {0, 0}, {0, 0})->rect().Stretch();
    PopupVideoTwoSelect* popup = BuildPopupVideoTwoSelect(nullptr);
    popup->textListOne->setText("과자 봉지 속 질소의 비밀");
    popup->textListTwo->setText("인형 뽑기 기계에 숨은 힘과 운동");
    popup->isPopupOn = true;
    popup->Open();
    Frames(20);
    platform::Image two = Shot("two_choice.png");
    EXPECT_GT(BrightnessAt(two, *popup->btnOne), 200) << "the first choice's tile is light";
    EXPECT_GT(BrightnessAt(two, *popup->btnTwo), 200);
}

}  // namespace
}  // namespace quillet::testing
