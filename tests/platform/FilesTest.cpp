// Whole-file reading: bytes exactly as stored, and a reason when there are none.
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/TestNames.h"

namespace {

namespace fs = std::filesystem;

class ReadFileTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    fs::path Write(const std::string& name, const std::string& bytes) {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    fs::path folder = fs::temp_directory_path() / ("quillet-files-" + std::to_string(::getpid()) + "-" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

struct ContentCase {
    const char* name;
    std::string bytes;
};

class ReadFileContents : public ReadFileTest, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(ReadFileContents, GivesTheBytesExactlyAsStored) {
    const fs::path path = Write("file.bin", GetParam().bytes);
    std::string error = "untouched";
    const std::optional<std::string> read = platform::ReadFile(path, &error);
    ASSERT_TRUE(read.has_value()) << error;
    EXPECT_EQ(read->size(), GetParam().bytes.size());
    EXPECT_EQ(*read, GetParam().bytes);
    EXPECT_EQ(error, "untouched") << "a successful read leaves the error alone";
}

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t index = 0; index < size; ++index) bytes[index] = static_cast<char>((index * 7 + index / 251) & 0xFF);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadFileContents,
    ::testing::Values(ContentCase{"Empty", ""},
                      ContentCase{"NulAndHighBytes", std::string("a\0b\xff\r\n\x80", 7)},
                      ContentCase{"KoreanText", "버전 1.0.0\n"},
                      // Exactly one read buffer, and several with a part left over.
                      ContentCase{"OneBuffer", Pattern(64 * 1024)},
                      ContentCase{"SeveralBuffers", Pattern(3 * 64 * 1024 + 17)}),
    quillet::test::CaseName{});

TEST_F(ReadFileTest, MissingFileGivesNothingAndTheReason) {
    std::string error;
    EXPECT_EQ(platform::ReadFile(folder / "missing.json", &error), std::nullopt);
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_EQ(platform::ReadFile(folder / "missing.json"), std::nullopt) << "the error is optional";
}

TEST_F(ReadFileTest, DirectoryIsNotReadAsAnEmptyFile) {
    std::string error;
    EXPECT_EQ(platform::ReadFile(folder, &error), std::nullopt);
    EXPECT_EQ(error, "Is a directory");
}

}  // namespace
