// Where the camera scene finds a page's tracker data file: in trackerdata/ of the content
// folder, or beside the content folder as the install layout and the build put it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/camera/CameraScene.h"

namespace quillet::testing {
namespace {

class PageTrackerDataPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder carries the test's name, so tests that run at the same time do not touch each
        // other's files.
        root = std::filesystem::temp_directory_path() /
               ("quillet-qtd-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what a run that was cut short may have left behind.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "share" / "content");
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    void Touch(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before any lookup.
        std::ofstream(path) << "QLTRKDAT";
    }
    std::filesystem::path root;
};

TEST_F(PageTrackerDataPathTest, BesideTheContentFolderAsInstalled) {
    Touch(root / "share" / "trackerdata" / "2_g2s1_flame.qtd");
    EXPECT_EQ(PageTrackerDataPath(root / "share" / "content", "2_g2s1_flame"),
              root / "share" / "trackerdata" / "2_g2s1_flame.qtd");
    // An empty path is the answer for a page without a file.
    EXPECT_TRUE(PageTrackerDataPath(root / "share" / "content", "2_g2s1_ohm").empty()) << "another page has none";
}

TEST_F(PageTrackerDataPathTest, InsideTheContentFolderComesFirst) {
    Touch(root / "share" / "trackerdata" / "ad_1.qtd");
    // Both places hold the file, so the result shows which one is preferred.
    Touch(root / "share" / "content" / "trackerdata" / "ad_1.qtd");
    EXPECT_EQ(PageTrackerDataPath(root / "share" / "content", "ad_1"), root / "share" / "content" / "trackerdata" / "ad_1.qtd");
}

TEST_F(PageTrackerDataPathTest, AFolderOfThePageNameIsNoFile) {
    // Something does exist at this path, so a lookup that only asked for existence would wrongly
    // accept it.
    std::filesystem::create_directories(root / "share" / "trackerdata" / "ad_2.qtd");
    EXPECT_TRUE(PageTrackerDataPath(root / "share" / "content", "ad_2").empty());
}

}  // namespace
}  // namespace quillet::testing
