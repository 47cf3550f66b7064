// Copying a file's tail without holding it in memory, in the kernel or through a buffer.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "platform/Files.h"

namespace {

namespace fs = std::filesystem;

// Runs each copy test once per CopyMethod, so the kernel path and the buffered one are held to the
// same bytes, counts and errors. Each test gets its own randomly named folder, puts its source
// files there, calls CopyFileFrom with the parameter's method and checks the result or the reason
// for failure. The folder is removed afterwards, and a failure to remove it neither throws nor
// fails the test.
class CopyFileFromTest : public ::testing::TestWithParam<platform::CopyMethod> {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("quillet-copy-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    fs::path folder;
};

// Names within a suite must be unique, and everything but Kernel becomes "Chunked" here, so a
// third method would need a name of its own.
std::string MethodName(const ::testing::TestParamInfo<platform::CopyMethod>& info) {
    return info.param == platform::CopyMethod::Kernel ? "Kernel" : "Chunked";
}

TEST_P(CopyFileFromTest, CopiesFromTheOffsetToTheEnd) {
    // Over three of the fallback's 1 MB chunks, with an odd tail.
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    // The fixed seed gives the same bytes on every run. Varied bytes make a misplaced or repeated
    // chunk show up in the comparison, which a constant fill would hide.
    std::mt19937 generator(7);
    for (char& byte : bytes) byte = char(generator() & 0xFF);
    ASSERT_TRUE(platform::WriteWholeFile(folder / "in", bytes));
    // The destination is replaced, not appended to.
    ASSERT_TRUE(platform::WriteWholeFile(folder / "out", std::string(5 * 1024 * 1024, 'x')));
    std::string error;
    const auto copied = platform::CopyFileFrom(folder / "in", 4, folder / "out", &error, GetParam());
    ASSERT_TRUE(copied) << error;
    // 3145745 bytes less the 4 skipped leave 3145741: three full chunks and 13 bytes.
    EXPECT_EQ(*copied, bytes.size() - 4);
    EXPECT_EQ(platform::ReadFile(folder / "out").value_or(""), bytes.substr(4));
}

TEST_P(CopyFileFromTest, ShortOrMissingSourcesAreRefused) {
    ASSERT_TRUE(platform::WriteWholeFile(folder / "short", "abc"));
    ASSERT_TRUE(platform::WriteWholeFile(folder / "exact", "abcd"));
    std::string error;
    EXPECT_FALSE(platform::CopyFileFrom(folder / "short", 4, folder / "out", &error, GetParam()));
    EXPECT_NE(error.find("shorter than 4"), std::string::npos) << error;
    EXPECT_FALSE(platform::CopyFileFrom(folder / "missing", 4, folder / "out", &error, GetParam()));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_FALSE(platform::CopyFileFrom(folder, 4, folder / "out", &error, GetParam()));
    // A source of exactly 4 bytes is a successful copy of nothing. The optional holds 0, so the
    // assertion below asks whether there is a result, not whether the count is non-zero.
    const auto empty = platform::CopyFileFrom(folder / "exact", 4, folder / "out", &error, GetParam());
    ASSERT_TRUE(empty) << error;
    EXPECT_EQ(*empty, 0u);
    // The fallback text tells a missing destination from an empty one.
    EXPECT_EQ(platform::ReadFile(folder / "out").value_or("<none>"), "");
}

TEST_P(CopyFileFromTest, ADestinationThatCannotBeWrittenFails) {
    ASSERT_TRUE(platform::WriteWholeFile(folder / "in", "abcdefgh"));
    std::string error;
    EXPECT_FALSE(platform::CopyFileFrom(folder / "in", 4, folder / "no-such-folder" / "out", &error, GetParam()));
    EXPECT_FALSE(error.empty());
    // A folder or a device in the destination's place is left alone.
    fs::create_directories(folder / "a-folder");
    EXPECT_FALSE(platform::CopyFileFrom(folder / "in", 4, folder / "a-folder", &error, GetParam()));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(folder / "a-folder"));
    EXPECT_FALSE(platform::CopyFileFrom(folder / "in", 4, "/dev/null", &error, GetParam()));
    EXPECT_TRUE(fs::exists("/dev/null"));
}

INSTANTIATE_TEST_SUITE_P(Methods, CopyFileFromTest,
                         ::testing::Values(platform::CopyMethod::Kernel, platform::CopyMethod::Chunked), MethodName);

}  // namespace
