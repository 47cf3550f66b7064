// The popup follows the request frame by frame: the bar is the fraction of the announced
// length, the percentage that fraction truncated.
#include <gtest/gtest.h>

#include <string>

#include "app/catalogue/offline/PopupDownload.h"
#include "app/catalogue/offline/VideoDownloader.h"
#include "app/core/Data.h"
#include "app/popups/Popups.h"
#include "engine/ui/Slider.h"
#include "platform/Files.h"
#include "tests/core/CoreFixture.h"
#include "tests/http/LoopbackServer.h"

namespace quillet {
namespace {

using ProgressTest = testing::CoreTest;

TEST_F(ProgressTest, BarAndPercentFollowTheBytesThatArrived) {
    RegisterSimplePopups();
    RegisterPopupDownload();
    http_test::LoopbackServer server;
    const std::string body(1000, 'v');
    const std::string whole = http_test::Response("200 OK", body);
    const size_t head = whole.size() - body.size();
    // 250 bytes, then 749 more (99.9%), then the last one: each part waits for a release.
    server.Serve("/v.mp4", {{whole.substr(0, head + 250), body.substr(250, 749), body.substr(999)}});
    VideoDownloader* downloader = VideoDownloader::instance();
    VideoData video;
    video.id = "v";
    video.size = "1MB";
    video.url = server.Url("/v.mp4");
    downloader->VideoDownload(video);
    PopupDownload* popup = downloader->_PopupDownload.Get();
    ASSERT_NE(popup, nullptr);

    const auto runUntilReceived = [&](uint64_t bytes) {
        for (int frame = 0; frame < 600 && !(downloader->www && downloader->www->downloadedBytes() >= bytes); ++frame)
            Frames(1);
        Frames(1);  // the frame after shows it
    };
    runUntilReceived(250);
    EXPECT_EQ(popup->textPer->text(), "25%");
    EXPECT_FLOAT_EQ(popup->downloadBar->value(), 0.25f);
    server.ReleasePart();
    runUntilReceived(999);
    EXPECT_EQ(popup->textPer->text(), "99%");  // 99.9% is not done
    EXPECT_FALSE(Data::GetDownload("v"));
    server.ReleasePart();
    for (int frame = 0; frame < 600 && downloader->isDownload; ++frame) Frames(1);
    EXPECT_TRUE(Data::GetDownload("v"));
    EXPECT_EQ(platform::ReadFile(downloader->dataDirectory + "/v.mp4").value_or("").substr(4), body);
}

}  // namespace
}  // namespace quillet
