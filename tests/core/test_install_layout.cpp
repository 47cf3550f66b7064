// Finding the shipped files beside the program: an installed prefix, the build tree's linked
// layout, and the trees in which the app must refuse to start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "app/core/InstallLayout.h"

namespace quillet::testing {
namespace {

namespace fs = std::filesystem;

// A scratch prefix; each case lays out only the pieces it names.
class InstallLayoutTest : public ::testing::Test {
protected:
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    void Touch(const fs::path& relative) {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << "x";
    }
    fs::path Program() const { return root / "prefix" / "bin" / "quillet"; }

    fs::path root = fs::temp_directory_path() / ("quillet-layout-" + std::to_string(std::random_device{}()));
};

TEST_F(InstallLayoutTest, InstalledPrefixGivesItsContentAndCertificate) {
    struct Case {
        const char* name;
        bool certificate;
    };
    for (const Case& c : {Case{"with the certificate", true}, Case{"without the certificate", false}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        Touch("prefix/bin/quillet");
        Touch("prefix/share/quillet/content/VideoData.json");
        if (c.certificate) Touch("prefix/share/quillet/certs/server.crt");
        std::string error;
        const auto layout = FindInstallLayout(Program(), &error);
        ASSERT_TRUE(layout) << error;
        // Plain paths under the prefix, not bin/../share.
        EXPECT_EQ(layout->content, root / "prefix" / "share" / "quillet" / "content");
        EXPECT_EQ(layout->certificate,
                  c.certificate ? root / "prefix" / "share" / "quillet" / "certs" / "server.crt" : fs::path());
    }
}

TEST_F(InstallLayoutTest, LinkedContentIsReportedWhereTheAppLookedNotWhereTheLinkLeads) {
    // The build tree's layout: share/quillet/content links to the source tree's content.
    Touch("source/content/VideoData.json");
    Touch("prefix/bin/quillet");
    fs::create_directories(root / "prefix" / "share" / "quillet");
    fs::create_directory_symlink(root / "source" / "content", root / "prefix" / "share" / "quillet" / "content");
    std::string error;
    const auto layout = FindInstallLayout(Program(), &error);
    ASSERT_TRUE(layout) << error;
    EXPECT_EQ(layout->content, root / "prefix" / "share" / "quillet" / "content");
}

TEST_F(InstallLayoutTest, WithoutTheCatalogueThereIsNoLayoutAndTheErrorSaysWhereItLooked) {
    struct Case {
        const char* name;
        std::vector<const char*> files;
    };
    const Case cases[] = {
        {"a program alone", {"prefix/bin/quillet"}},
        {"content without the catalogue", {"prefix/bin/quillet", "prefix/share/quillet/content/images/icon_back.png"}},
        {"only the certificate", {"prefix/bin/quillet", "prefix/share/quillet/certs/server.crt"}},
        {"content beside bin instead of under share", {"prefix/bin/quillet", "prefix/content/VideoData.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        for (const char* file : c.files) Touch(file);
        std::string error;
        EXPECT_FALSE(FindInstallLayout(Program(), &error));
        EXPECT_NE(error.find((root / "prefix" / "share" / "quillet" / "content" / "VideoData.json").string()),
                  std::string::npos)
            << error;
        EXPECT_NE(error.find(Program().string()), std::string::npos) << error;
    }
}

TEST(InstallLayoutOfThisProgram, TheBuildTreeHasTheInstalledLayout) {
    // This test program lives in the build tree's bin/, beside the app.
    std::string error;
    const auto layout = FindInstallLayoutOfThisProgram(&error);
    ASSERT_TRUE(layout) << error;
    // /proc/self/exe has every link resolved; so must the folder it is compared with.
    const fs::path share = fs::canonical(std::getenv("QUILLET_BIN_DIR")).parent_path() / "share" / "quillet";
    EXPECT_EQ(layout->content, share / "content");
    EXPECT_TRUE(fs::equivalent(layout->content, fs::path(std::getenv("QUILLET_SOURCE_DIR")) / "content"));
    EXPECT_EQ(layout->certificate, share / "certs" / "server.crt") << "the build makes the certificate with the app";
}

}  // namespace
}  // namespace quillet::testing
