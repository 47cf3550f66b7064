// Video addresses follow the configured content server; the catalogue keeps its own origin.
#include <gtest/gtest.h>

#include <string>

#include "app/catalogue/VideoData.h"

namespace quillet {
namespace {

VideoData WithUrl(std::string url) {
    VideoData video;
    video.url = std::move(url);
    return video;
}

TEST(RebaseVideoUrls, MovesOnlyAddressesOfTheStoredOrigin) {
    VideoClassDatas catalogue;
    catalogue.one.video_data_one = {WithUrl("http://127.0.0.1:8080/appData/v/a.mp4"),
                                    WithUrl("http://127.0.0.1:80800/appData/v/b.mp4")};
    catalogue.two.video_data_two = {WithUrl("https://cdn.example.test/c.mp4")};
    catalogue.three.video_data_two = {WithUrl("http://127.0.0.1:8080"), WithUrl("")};

    RebaseVideoUrls(catalogue, kCatalogueOrigin, "http://127.0.0.1:41234/");

    EXPECT_EQ(catalogue.one.video_data_one[0].url, "http://127.0.0.1:41234/appData/v/a.mp4");
    EXPECT_EQ(catalogue.one.video_data_one[1].url, "http://127.0.0.1:80800/appData/v/b.mp4");
    EXPECT_EQ(catalogue.two.video_data_two[0].url, "https://cdn.example.test/c.mp4");
    EXPECT_EQ(catalogue.three.video_data_two[0].url, "http://127.0.0.1:41234");
    EXPECT_EQ(catalogue.three.video_data_two[1].url, "");
}

TEST(RebaseVideoUrls, KeepsAPathPrefixOfTheBase) {
    VideoClassDatas catalogue;
    catalogue.one.video_data_two = {WithUrl("http://127.0.0.1:8080/appData/v/a.mp4")};
    RebaseVideoUrls(catalogue, kCatalogueOrigin, "https://media.example.test/quillet");
    EXPECT_EQ(catalogue.one.video_data_two[0].url, "https://media.example.test/quillet/appData/v/a.mp4");
}

}  // namespace
}  // namespace quillet
