// The player drawn for real with a frame of a real video: the portrait view with its controls
// shown, and full screen. Set QUILLET_SHOT_DIR to keep the pictures.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/App.h"
#include "app/core/Data.h"
#include "app/player/Video.h"
#include "platform/device/Device.h"
#include "platform/render/Renderer.h"
#include "tests/core/CoreFixture.h"

namespace quillet::testing {
namespace {

// Drives the real engine, fonts and renderer instead of checking state alone, so the test can
// judge the player by the pixels that reach the screen. SetUp registers the app and runs one
// frame, Shot turns the current screen into an image, and Colours measures how varied a part of it
// is.
class PlayerPictures : public CoreTest {
protected:
    void ConfigureEngine(engine::EngineOptions& options) override {
        options.needFonts = true;
        options.needRenderer = true;
    }
    void SetUp() override {
        CoreTest::SetUp();
        platform::Device::ResetForTests();
        platform::Device::Instance().SetNetworkOverride(platform::NetworkOverride::LocalNetwork);
        RegisterApp();
        PlayManager::Instance();
        Frames(1);
    }
    // Goes through a file in the test folder, so the returned pixels are the ones a kept picture
    // would show. Copying to QUILLET_SHOT_DIR is optional: its error is dropped, and a missing
    // target folder can't fail the test.
    platform::Image Shot(const std::string& name) {
        const std::filesystem::path path = folder / name;
        std::string error;
        EXPECT_TRUE(engine.Screenshot(path.string(), &error)) << error;
        if (const char* keep = std::getenv("QUILLET_SHOT_DIR")) {
            std::error_code ignored;
            std::filesystem::copy_file(path, std::filesystem::path(keep) / name,
                                       std::filesystem::copy_options::overwrite_existing, ignored);
        }
        platform::Image image;
        EXPECT_TRUE(platform::LoadImageFile(path.string(), &image, &error)) << error;
        return image;
    }
    // How many distinct colours (to 1/8 per channel) a screen rectangle holds: a video frame has many.
    static int Colours(const platform::Image& image, engine::RectF box) {
        // One flag for each possible key: 3 bits per channel give 8 * 8 * 8 = 512.
        std::vector<bool> seen(512, false);
        int count = 0;
        // The box is clamped to the image, so a part lying outside is skipped. Steps of 2 both
        // ways read about a quarter of the pixels.
        for (int y = std::max(0, int(box.y)); y < std::min(image.height, int(box.y + box.h)); y += 2)
            for (int x = std::max(0, int(box.x)); x < std::min(image.width, int(box.x + box.w)); x += 2) {
                const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
                // Keeps the top 3 bits of each channel: (255, 128, 0) gives 7, 4, 0 and the key 7
                // * 64 + 4 * 8 + 0 = 480.
                const int key = (p[0] >> 5) << 6 | (p[1] >> 5) << 3 | (p[2] >> 5);
                if (!seen[key]) seen[key] = true, ++count;
            }
        return count;
    }
};

TEST_F(PlayerPictures, ThePlayerShowsAFrameOfTheVideoWithItsControlsAndInFullScreen) {
    engine.world().LoadNow(Data::scene_video, engine::LoadSceneMode::Single);
    Frames(1);
    Video* video = Video::instance();
    ASSERT_TRUE(video);
    VideoData data;
    data.id = "a1";
    data.type = "1-1";
    data.title = "물의 순환";
    data.title_sub = "증발과 응결";
    data.page = "p.12";
    data.info = "물이 어떻게 돌고 도는지 살펴봅니다.";
    data.url = std::string(QUILLET_TEST_VIDEO_DIR) + "/clip.mp4";
    video->PlayVideoPlayer(data);
    // Decoding and drawing advance with the frames, so the clip gets time to show a picture before
    // the controls are called up.
    Frames(60);
    video->ShowUI();
    Frames(20);
    ASSERT_TRUE(video->videoPlayer->isPlaying());
    const platform::Image portrait = Shot("player_portrait.png");
    const engine::RectF area = video->screenRect->rect().WorldBounds();
    EXPECT_GT(Colours(portrait, area), 12) << "a frame of the video, not a plain area";

    video->Click_FullScreen();
    Frames(30);
    const platform::Image full = Shot("player_fullscreen.png");
    // Read again after the switch, because the bounds in area belong to the portrait layout.
    const engine::RectF turned = video->screenRect->rect().WorldBounds();
    EXPECT_NEAR(turned.w, static_cast<float>(full.width), 2.f) << "the turned area covers the screen";
    EXPECT_NEAR(turned.h, static_cast<float>(full.height), 2.f);
    EXPECT_GT(Colours(full, {0, 0, float(full.width), float(full.height)}), 12);
}

}  // namespace
}  // namespace quillet::testing
