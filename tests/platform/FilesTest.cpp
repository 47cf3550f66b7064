// Whole-file reading and writing: bytes exactly as stored, and a reason when there are none.
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>
#include <algorithm>

#include "tests/support/TestNames.h"

namespace {

namespace fs = std::filesystem;

// Checks the whole-file readers and writers against real files in a folder made for each test and
// removed after it. Write prepares files through a plain stream, so the inputs do not depend on
// the functions under test. The parameterised fixtures build on this one and push a table of
// contents through reading and replacing. The remaining tests provoke failures with folders, a
// FIFO, devices and a file-size limit, then check the reason given and, for WriteFileReplacing,
// that the old contents survive and no extra file is left.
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
    // The process id and test name keep tests apart. A parameterised test's name contains a slash,
    // which makes the folder two levels deep, so SetUp has to use create_directories.
    fs::path folder = fs::temp_directory_path() / ("quillet-files-" + std::to_string(::getpid()) + "-" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

// The bytes are a std::string, not a C string, because some cases hold NUL bytes and need an
// explicit length.
struct ContentCase {
    const char* name;
    std::string bytes;
};

// ReadFileTest derives from plain Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class ReadFileContents : public ReadFileTest, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(ReadFileContents, GivesTheBytesExactlyAsStored) {
    const fs::path path = Write("file.bin", GetParam().bytes);
    // A marker value: if the call cleared or set the error on success, the last check would see
    // it.
    std::string error = "untouched";
    const std::optional<std::string> read = platform::ReadFile(path, &error);
    ASSERT_TRUE(read.has_value()) << error;
    EXPECT_EQ(read->size(), GetParam().bytes.size());
    EXPECT_EQ(*read, GetParam().bytes);
    EXPECT_EQ(error, "untouched") << "a successful read leaves the error alone";
}

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    // index * 7 alone repeats every 256 bytes, which would make all 64 KB buffers identical and
    // hide one read twice or out of order. The index / 251 term shifts them: byte 0 is 0, while
    // byte 65536 is (0 + 261) & 0xFF = 5.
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
    // A folder can be opened for reading on Linux and fails only at the read, so a reader that
    // checked the open alone would return an empty string here.
    EXPECT_EQ(platform::ReadFile(folder, &error), std::nullopt);
    EXPECT_EQ(error, "Is a directory");
}

// --- writing -------------------------------------------------------------------

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted to make comparisons stable.
    std::sort(names.begin(), names.end());
    return names;
}

class WriteFileContents : public ReadFileTest, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(WriteFileContents, CreatesAndReplacesWithExactlyTheBytes) {
    const fs::path path = folder / "copy.json";
    std::string error = "untouched";
    // The first call creates the file. The second, further down, meets one of 320 KB, longer than
    // any contents in the table.
    ASSERT_TRUE(platform::WriteFileReplacing(path, GetParam().bytes, &error)) << error;
    EXPECT_EQ(platform::ReadFile(path), GetParam().bytes);
    // Replacing a longer file leaves nothing of it behind.
    Write("copy.json", Pattern(5 * 64 * 1024));
    ASSERT_TRUE(platform::WriteFileReplacing(path, GetParam().bytes, &error)) << error;
    EXPECT_EQ(platform::ReadFile(path), GetParam().bytes);
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(Names(folder), std::vector<std::string>{"copy.json"}) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(
    Files, WriteFileContents,
    ::testing::Values(ContentCase{"Empty", ""},
                      ContentCase{"NulAndHighBytes", std::string("a\0b\xff\r\n\x80", 7)},
                      ContentCase{"KoreanText", "{\"first\": [\"1단원\"]}  \r\n"},
                      ContentCase{"SeveralBuffers", Pattern(3 * 64 * 1024 + 17)}),
    quillet::test::CaseName{});

TEST_F(ReadFileTest, AFailedWriteLeavesTheOldFileAndNoTemporaryOne) {
    // A folder stands where the file should go: the rename cannot replace it.
    fs::create_directories(folder / "copy.json" / "inside");
    std::string error;
    // The folder is not empty, so it cannot be replaced by a rename. The listing below would show
    // a temporary file left beside it.
    EXPECT_FALSE(platform::WriteFileReplacing(folder / "copy.json", "new", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(folder / "copy.json" / "inside"));
    EXPECT_EQ(Names(folder), std::vector<std::string>{"copy.json"});

    // No folder at all: nothing is made.
    error.clear();
    EXPECT_FALSE(platform::WriteFileReplacing(folder / "missing" / "copy.json", "new", &error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST_F(ReadFileTest, AWriteCutOffHalfWayKeepsTheOldFile) {
    const fs::path path = Write("copy.json", "the old copy");
    // A file-size limit stops the write part way, as a full disk would.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with EFBIG instead and the test can go on.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the saved value can be
    // put back without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool written = platform::WriteFileReplacing(path, Pattern(64 * 1024), &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit and the signal handler belong to the whole process, so both are restored before
    // the expectations, which may write output of their own.
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, std::strerror(EFBIG));
    EXPECT_EQ(platform::ReadFile(path), "the old copy");
    EXPECT_EQ(Names(folder), std::vector<std::string>{"copy.json"});
}

// What a person names may be anything: only a regular file within the limit is read, and
// nothing blocks or runs on (a FIFO without a writer, /dev/zero).
TEST_F(ReadFileTest, ReadRegularFileRefusesWhatIsNoFileOrTooBig) {
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a plain
    // open would hang the test.
    const fs::path fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        fs::path path;
        const char* reason;
    };
    const Case cases[] = {
        {"missing", folder / "missing.txt", "No such file or directory"},
        {"folder", folder, "Is a directory"},
        {"fifo", fifo, "not a regular file"},
        {"endless device", "/dev/zero", "not a regular file"},
        {"one byte too many", Write("big.txt", std::string(4097, 'x')), "larger than 4 KB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(platform::ReadRegularFile(c.path, 4096, &error), std::nullopt);
        EXPECT_EQ(error, c.reason);
        // RegularFileProblem is given no limit, so the oversized file is no problem to it.
        // Comparing with a std::string compares the text, not the pointers.
        EXPECT_EQ(platform::RegularFileProblem(c.path), c.name == std::string("one byte too many")
                                                            ? std::nullopt
                                                            : std::optional<std::string>(c.reason));
    }
    // Exactly the limit is still accepted; the table's 4097 bytes are the first size refused.
    const std::string fits = Pattern(4096);
    EXPECT_EQ(platform::ReadRegularFile(Write("fits.bin", fits), 4096), fits);
    EXPECT_EQ(platform::ReadRegularFile(Write("empty.txt", ""), 4096), "");
    std::string error;
    // A limit that is not a whole number of kilobytes is reported in bytes.
    EXPECT_EQ(platform::ReadRegularFile(Write("odd.txt", "abc"), 2, &error), std::nullopt);
    EXPECT_EQ(error, "larger than 2 bytes");
}

TEST_F(ReadFileTest, WriteWholeFileReplacesTheContents) {
    const fs::path path = Write("file.bin", "an older and longer text");
    // The length is given because the text holds a NUL: 3 + 1 + 5 = 9 bytes. Without it the string
    // would end at "new".
    const std::string bytes("new\0bytes", 9);
    std::string error = "untouched";
    ASSERT_TRUE(platform::WriteWholeFile(path, bytes, &error)) << error;
    EXPECT_EQ(platform::ReadFile(path), bytes);
    EXPECT_EQ(error, "untouched");
}

// /dev/full takes the open and fails every write, as a full disk does, without root.
TEST_F(ReadFileTest, WriteWholeFileReportsAFullDisk) {
    // A single byte may sit in a buffer until the flush or close, so its failure can surface only
    // there. 100000 bytes are more likely to fail during the write itself.
    for (const size_t size : {size_t{1}, size_t{100000}}) {
        SCOPED_TRACE(size);
        std::string error;
        EXPECT_FALSE(platform::WriteWholeFile("/dev/full", std::string(size, 'x'), &error));
        EXPECT_EQ(error, "No space left on device");
    }
    std::string error;
    EXPECT_FALSE(platform::WriteWholeFile(folder / "no-folder" / "file.txt", "x", &error));
    EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
