// The catalogue names the bundled server's default address; once loaded, its videos come from
// the content server this run is configured with.
#include "CoreFixture.h"

namespace quillet::testing {
namespace {

class CatalogueAddressTest : public CoreTest {
protected:
    void Configure(AppConfig& config) override { config.content_http = "http://127.0.0.1:41234/"; }
};

TEST_F(CatalogueAddressTest, VideoAddressesFollowTheConfiguredServer) {
    engine::Resources::RegisterText("VideoData", R"({
      "one": {"video_data_one": [{"id": "a", "url": "http://127.0.0.1:8080/appData/quillet_tolvane/video/a.mp4"}],
              "video_data_two": [{"id": "b", "url": "https://cdn.example.test/b.mp4"}]},
      "two": {"video_data_one": [], "video_data_two": []},
      "three": {"video_data_one": [], "video_data_two": [{"id": "c", "url": "http://127.0.0.1:8080/c.mp4"}]}})");
    PlayManager* manager = PlayManager::Instance();
    ASSERT_TRUE(manager->isDataLoad);
    EXPECT_EQ(manager->videoDatas.one.video_data_one.at(0).url,
              "http://127.0.0.1:41234/appData/quillet_tolvane/video/a.mp4");
    EXPECT_EQ(manager->videoDatas.one.video_data_two.at(0).url, "https://cdn.example.test/b.mp4");
    EXPECT_EQ(manager->videoDatas.three.video_data_two.at(0).url, "http://127.0.0.1:41234/c.mp4");
}

}  // namespace
}  // namespace quillet::testing
