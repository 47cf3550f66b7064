// Tracker data files: what is written reads back the same, and every damaged file is refused
// with a reason, without reading past its end, while the other files of a load still load.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/tracking/TrackerData.h"
#include "platform/tracking/Tracking.h"
#include "tests/support/TestNames.h"

namespace {

namespace fs = std::filesystem;
using platform::PageFeatures;
using platform::PageKeypoint;

// Builds the page most tests start from. Its keypoints touch the limits on purpose: the second has
// y 1754, equal to the height, and the third lies at 0, 0, so both edges must count as on the
// picture. The default name is 15 characters long, and the damage table relies on that length for
// its offsets.
PageFeatures SmallPage(const std::string& name = "1_snack1_dolls1") {
    PageFeatures page;
    page.name = name;
    page.width = 1240;
    page.height = 1754;
    page.keypoints = {{10.5f, 20.25f, 31.f, 90.f, 0.001f, 0}, {1239.f, 1754.f, 44.6f, 359.5f, 0.5f, 3}, {0.f, 0.f, 12.f, 0.f, 0.f, 7}};
    // The pattern takes i * 37 + 11 modulo 256, so byte 0 is 11, byte 1 is 48 and byte 7 is 270,
    // stored as 14. Neighbouring bytes differ, so a shifted or swapped descriptor byte would break
    // the equality checks.
    for (size_t i = 0; i < page.keypoints.size() * PageFeatures::kDescriptorBytes; ++i)
        page.descriptors.push_back(static_cast<uint8_t>(i * 37 + 11));
    return page;
}

// A failed encoding is reported with EXPECT, as ASSERT can't be used in a function that returns a
// value. The caller then goes on with whatever bytes came back.
std::string Encoded(const PageFeatures& page) {
    std::string bytes, reason;
    EXPECT_TRUE(platform::EncodeTrackerData(page, &bytes, &reason)) << reason;
    return bytes;
}

// Overwrites four bytes in place, lowest byte first: PutU32(b, 8, 2) leaves 02 00 00 00 at offsets
// 8 to 11. The string must already reach to at + 3, as nothing here makes it longer.
void PutU32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Recomputes the checksum, so that a damaged field is what the reader meets, not the checksum.
void Reseal(std::string& bytes) {
    // The checksum is the last four bytes and covers all bytes before them. The string must hold
    // at least four bytes, or the subtraction wraps round.
    PutU32(bytes, bytes.size() - 4, platform::Crc32(std::string_view(bytes).substr(0, bytes.size() - 4)));
}

// Decodes from a buffer of exactly the given size, so that a read past its end is caught by
// the address sanitizer.
bool DecodeExact(const std::string& bytes, PageFeatures* page, std::string* reason) {
    // A std::string keeps a terminating zero after its last character, so reading one byte too far
    // in it would go unnoticed. The vector has no such spare byte.
    std::vector<char> exact(bytes.begin(), bytes.end());
    return platform::DecodeTrackerData(std::string_view(exact.data(), exact.size()), page, reason);
}

// Gives a test an empty folder under a parent named after the process, so test processes running
// side by side don't meet. Anything left there under the same process number is deleted first. The
// tests clean up by removing the parent, which takes the folders of all leaves with it.
fs::path TempFolder(const std::string& leaf) {
    const char* base = std::getenv("TMPDIR");
    fs::path folder = fs::path(base ? base : "/tmp") / ("quillet-trackerdata-" + std::to_string(::getpid())) / leaf;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Writes the bytes as they are, with no encoder to refuse them, which is how damaged files get on
// disk. Binary mode keeps newline bytes untranslated, and the stream closes on return, so the file
// is complete before it is read.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(TrackerData, CrcIsZlibsCrc32) {
    EXPECT_EQ(platform::Crc32(""), 0u);
    // This is the published check value of CRC-32 for these nine digits. A different polynomial,
    // bit order or final inversion would give another number.
    EXPECT_EQ(platform::Crc32("123456789"), 0xCBF43926u);
}

TEST(TrackerData, RoundTripKeepsEveryField) {
    const PageFeatures page = SmallPage();
    const std::string bytes = Encoded(page);
    // The 36 bytes are the 32-byte header and the 4-byte checksum. A keypoint and its descriptor
    // take 56 bytes together, so this page comes to 36 + 15 + 168 = 219 bytes.
    EXPECT_EQ(bytes.size(), 36 + page.name.size() + 56 * page.keypoints.size());
    EXPECT_EQ(bytes.substr(0, 8), "QLTRKDAT");
    PageFeatures back;
    std::string reason;
    ASSERT_TRUE(DecodeExact(bytes, &back, &reason)) << reason;
    EXPECT_EQ(back, page);
}

// A keypoint count of zero is valid, not damage. The file is then just header, name and checksum,
// 36 + 4 = 40 bytes.
TEST(TrackerData, RoundTripOfAPageWithoutKeypoints) {
    PageFeatures page = SmallPage("ad_1");
    page.keypoints.clear();
    page.descriptors.clear();
    PageFeatures back;
    std::string reason;
    ASSERT_TRUE(DecodeExact(Encoded(page), &back, &reason)) << reason;
    EXPECT_EQ(back, page);
}

TEST(TrackerData, RoundTripThroughAFile) {
    const fs::path folder = TempFolder("file");
    const PageFeatures page = SmallPage();
    std::string reason;
    ASSERT_TRUE(platform::WriteTrackerDataFile((folder / "a.qtd").string(), page, &reason)) << reason;
    PageFeatures back;
    ASSERT_TRUE(platform::ReadTrackerDataFile((folder / "a.qtd").string(), &back, &reason)) << reason;
    EXPECT_EQ(back, page);
    fs::remove_all(folder.parent_path());
}

// Tries the lengths 0 to 218 of the 219-byte file. The page passed in starts with another name,
// which shows that a refused decode leaves the caller's page name alone instead of half filling
// it.
TEST(TrackerData, EveryCutOffIsRefused) {
    const std::string bytes = Encoded(SmallPage());
    for (size_t length = 0; length < bytes.size(); ++length) {
        PageFeatures page = SmallPage("untouched");
        std::string reason;
        EXPECT_FALSE(DecodeExact(bytes.substr(0, length), &page, &reason)) << "cut at " << length;
        EXPECT_FALSE(reason.empty()) << "cut at " << length;
        EXPECT_EQ(page.name, "untouched") << "cut at " << length;
    }
}

// One way to damage an encoded page. The function is a plain pointer, so the lambdas in the table
// can't capture anything.
struct Damage {
    const char* name;
    void (*apply)(std::string& bytes);
    const char* reason;  // a piece of the reason given
};

// GoogleTest finds this by argument lookup and uses it to print the parameter. Without it a
// failure would show the raw bytes of the struct.
void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class DamagedFile : public ::testing::TestWithParam<Damage> {};

// The page is encoded afresh for the case at hand, so damages don't add up. Matching a piece of
// the reason proves that the intended check refused the file, not an earlier one.
TEST_P(DamagedFile, IsRefusedWithItsReason) {
    std::string bytes = Encoded(SmallPage());
    GetParam().apply(bytes);
    PageFeatures page;
    std::string reason;
    EXPECT_FALSE(DecodeExact(bytes, &page, &reason));
    EXPECT_NE(reason.find(GetParam().reason), std::string::npos) << reason;
}

// Offsets in the header: 8 version, 12 name length, 16 width, 20 height, 24 count, 28 descriptor size.
const Damage kDamages[] = {
    {"descriptor_byte_flipped", [](std::string& b) { b[b.size() - 10] ^= 0x40; }, "checksum"},
    {"checksum_byte_flipped", [](std::string& b) { b[b.size() - 1] ^= 0x01; }, "checksum"},
    {"name_byte_flipped", [](std::string& b) { b[33] ^= 0x20; }, "checksum"},
    {"other_magic", [](std::string& b) { b[0] = 'X'; }, "magic"},
    {"version_2", [](std::string& b) { PutU32(b, 8, 2); Reseal(b); }, "version 2"},
    {"version_0", [](std::string& b) { PutU32(b, 8, 0); Reseal(b); }, "version 0"},
    {"count_huge", [](std::string& b) { PutU32(b, 24, 0xFFFFFFFFu); Reseal(b); }, "keypoint count"},
    {"count_just_over_limit", [](std::string& b) { PutU32(b, 24, platform::kTrackerDataMaxKeypoints + 1); Reseal(b); }, "keypoint count"},
    {"count_larger_than_file", [](std::string& b) { PutU32(b, 24, 50000); Reseal(b); }, "cut off"},
    {"count_smaller_than_file", [](std::string& b) { PutU32(b, 24, 1); Reseal(b); }, "after the end"},
    {"name_length_huge", [](std::string& b) { PutU32(b, 12, 0x7FFFFFFFu); Reseal(b); }, "name length"},
    {"name_length_zero", [](std::string& b) { PutU32(b, 12, 0); Reseal(b); }, "name length"},
    {"width_zero", [](std::string& b) { PutU32(b, 16, 0); Reseal(b); }, "picture size"},
    {"height_huge", [](std::string& b) { PutU32(b, 20, 1u << 20); Reseal(b); }, "picture size"},
    {"descriptor_size_64", [](std::string& b) { PutU32(b, 28, 64); Reseal(b); }, "descriptors of 64"},
    {"byte_after_the_end", [](std::string& b) { b.push_back('\0'); }, "after the end"},
    {"keypoint_not_a_number",
     [](std::string& b) {
         // The bits are copied with memcpy, since converting the float to an integer would not
         // keep its pattern. The first keypoint begins at 32 + 15 = 47, after the header and the
         // default name, so another name length in SmallPage would move it.
         const float nan = std::numeric_limits<float>::quiet_NaN();
         uint32_t bits;
         std::memcpy(&bits, &nan, 4);
         PutU32(b, 32 + 15, bits);  // x of the first keypoint
         Reseal(b);
     },
     "not a finite"},
    {"keypoint_off_the_picture",
     [](std::string& b) {
         // 5000 is finite but beyond the height of 1754, so the value passes the number check and
         // meets the range check. It goes to offset 51, four bytes after x.
         const float far = 5000.f;
         uint32_t bits;
         std::memcpy(&bits, &far, 4);
         PutU32(b, 32 + 15 + 4, bits);  // y of the first keypoint
         Reseal(b);
     },
     "off the picture"},
    {"control_character_in_name", [](std::string& b) { b[32] = '\n'; Reseal(b); }, "control character"},
};

// The entry's name becomes part of the test name, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(TrackerData, DamagedFile, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TrackerData, EncodingRefusesWhatCannotBeStored) {
    // Counts as refused only if the call fails, gives a reason and leaves the output empty, so a
    // caller can't store half a file. The page is taken by value, which lets the tests keep
    // changing their own copy.
    const auto refused = [](PageFeatures page) {
        std::string bytes, reason;
        const bool ok = platform::EncodeTrackerData(page, &bytes, &reason);
        return !ok && !reason.empty() && bytes.empty();
    };
    PageFeatures page = SmallPage();
    // One byte short, so the descriptors no longer match the three keypoints.
    page.descriptors.pop_back();
    EXPECT_TRUE(refused(page));
    EXPECT_TRUE(refused(SmallPage("")));
    EXPECT_TRUE(refused(SmallPage(std::string(256, 'a'))));
    // Starting again from a good page keeps the previous fault from being the one that is refused.
    page = SmallPage();
    page.width = 0;
    EXPECT_TRUE(refused(page));
    page = SmallPage();
    page.height = 70000;
    EXPECT_TRUE(refused(page));
}

TEST(TrackerData, OversizedFileIsRefusedBeforeItIsRead) {
    const fs::path folder = TempFolder("big");
    const fs::path big = folder / "big.qtd";
    {
        // The inner block closes the stream before the file is resized. The magic is right, so the
        // refusal can't be blamed on it.
        std::ofstream out(big, std::ios::binary);
        out.write("QLTRKDAT", 8);
    }
    fs::resize_file(big, 64u * 1024 * 1024);  // sparse: costs no disk
    PageFeatures page;
    std::string reason;
    EXPECT_FALSE(platform::ReadTrackerDataFile(big.string(), &page, &reason));
    EXPECT_NE(reason.find("larger than"), std::string::npos) << reason;
    // A folder can be named like a file, and must be turned away as not being a regular one.
    EXPECT_FALSE(platform::ReadTrackerDataFile(folder.string(), &page, &reason));
    EXPECT_NE(reason.find("regular"), std::string::npos) << reason;
    fs::remove_all(folder.parent_path());
}

TEST(TrackerData, LoaderSkipsBadFilesAndLoadsTheRest) {
    const fs::path folder = TempFolder("load");
    std::string reason;
    ASSERT_TRUE(platform::WriteTrackerDataFile((folder / "first.qtd").string(), SmallPage("1_first"), &reason));
    ASSERT_TRUE(platform::WriteTrackerDataFile((folder / "last.qtd").string(), SmallPage("ad_2"), &reason));
    const std::string good = Encoded(SmallPage("2_cut"));
    WriteBytes(folder / "cut.qtd", good.substr(0, good.size() / 2));
    std::string flipped = Encoded(SmallPage("2_flipped"));
    // The name takes offsets 32 to 40, so this changes its last letter from d to e. The name stays
    // readable, and only the checksum can tell.
    flipped[40] ^= 1;
    WriteBytes(folder / "flipped.qtd", flipped);
    std::string newer = Encoded(SmallPage("2_newer"));
    PutU32(newer, 8, 2);
    Reseal(newer);
    WriteBytes(folder / "newer.qtd", newer);
    WriteBytes(folder / "empty.qtd", "");
    // A sound file whose page has the same name as the one in first.qtd. Pages are told apart by
    // the name inside the file, and the one listed first wins.
    ASSERT_TRUE(platform::WriteTrackerDataFile((folder / "again.qtd").string(), SmallPage("1_first"), &reason));

    const std::vector<std::string> paths = {
        (folder / "first.qtd").string(), (folder / "cut.qtd").string(),     (folder / "missing.qtd").string(),
        (folder / "flipped.qtd").string(), (folder / "newer.qtd").string(), (folder / "empty.qtd").string(),
        (folder / "again.qtd").string(), (folder / "last.qtd").string()};
    std::vector<std::string> logged;
    const platform::TrackerDataLoad load =
        platform::LoadTrackerDataFiles(paths, [&](const std::string& line) { logged.push_back(line); });

    ASSERT_EQ(load.pages.size(), 2u);
    EXPECT_EQ(load.pages[0].name, "1_first");
    EXPECT_EQ(load.pages[1].name, "ad_2");
    EXPECT_EQ(load.pages[1], SmallPage("ad_2"));
    // Eight paths give two pages and six skipped files. The check must be fatal, as the loop below
    // uses the positions in the log to index the six expected entries.
    ASSERT_EQ(logged.size(), 6u);
    EXPECT_EQ(load.skipped, logged);
    const char* expected[][2] = {{"cut.qtd", "cut off"},     {"missing.qtd", "No such file"},
                                 {"flipped.qtd", "checksum"}, {"newer.qtd", "version 2"},
                                 {"empty.qtd", "magic"},      {"again.qtd", "already loaded"}};
    for (size_t i = 0; i < logged.size(); ++i) {
        EXPECT_NE(logged[i].find(expected[i][0]), std::string::npos) << logged[i];
        EXPECT_NE(logged[i].find(expected[i][1]), std::string::npos) << logged[i];
    }
    fs::remove_all(folder.parent_path());
}


// Keeps the pages it is handed.
class PageKeeper final : public platform::RecognitionSource {
public:
    // The names go into the caller's vector, which is not owned and must still exist whenever
    // pages are handed over.
    explicit PageKeeper(std::vector<std::string>* names) : names_(names) {}
    void Offer(std::shared_ptr<const platform::CameraFrame>, const std::vector<std::string>&) override {}
    std::vector<platform::TrackableResult> Poll() override { return {}; }
    void AddPages(const std::vector<PageFeatures>& pages) override {
        for (const PageFeatures& page : pages) names_->push_back(page.name);
    }

private:
    std::vector<std::string>* names_;
};

TEST(TrackerData, ReferencePagesReachTheRecogniserButAreNeverLoadedNames) {
    const fs::path folder = TempFolder("reference");
    std::string reason;
    ASSERT_TRUE(platform::WriteTrackerDataFile((folder / "other.qtd").string(), SmallPage("1_other"), &reason));
    ASSERT_TRUE(platform::WriteTrackerDataFile((folder / "mine.qtd").string(), SmallPage("2_mine"), &reason));
    const std::string good = Encoded(SmallPage("1_cut"));
    WriteBytes(folder / "cut.qtd", good.substr(0, good.size() - 3));

    platform::Tracker tracker;
    std::vector<std::string> logged;
    tracker.log = [&](const std::string& line) { logged.push_back(line); };
    std::vector<std::string> handed;
    tracker.SetSource(std::make_unique<PageKeeper>(&handed));
    tracker.AddReferencePages({(folder / "other.qtd").string(), (folder / "cut.qtd").string()});
    // Not a load: nothing waits for it.
    EXPECT_TRUE(tracker.IsTrackerDataLoadCompleted());
    tracker.AddTrackerData((folder / "mine.qtd").string(), false);
    tracker.LoadTrackerData();
    // Waits for two separate things, the reference pages and the load, since the completed flag
    // says nothing about the first. The limit of 200 rounds turns a lost load into a failure
    // instead of a hang.
    for (int i = 0; i < 200 && (tracker.referenceNames().empty() || !tracker.IsTrackerDataLoadCompleted()); ++i)
        tracker.Poll(10);
    EXPECT_EQ(tracker.referenceNames(), std::vector<std::string>{"1_other"});
    EXPECT_EQ(tracker.loadedNames(), std::vector<std::string>{"2_mine"});
    // Sorted because the test doesn't depend on which of the two pages is handed over first.
    std::sort(handed.begin(), handed.end());
    EXPECT_EQ(handed, (std::vector<std::string>{"1_other", "2_mine"}));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("cut.qtd"), std::string::npos) << logged[0];

    // Asked again (the camera scene built once more): nothing is read twice. A new source is
    // handed the reference pages too, and they outlive the tracker's own data.
    tracker.AddReferencePages({(folder / "other.qtd").string()});
    // Drops the loaded data but keeps the reference pages. The new source below is therefore
    // handed 1_other alone, and only once although its path was added twice.
    tracker.DestroyTracker();
    std::vector<std::string> second;
    tracker.SetSource(std::make_unique<PageKeeper>(&second));
    tracker.Poll(10);
    EXPECT_EQ(tracker.referenceNames(), std::vector<std::string>{"1_other"});
    EXPECT_EQ(second, std::vector<std::string>{"1_other"});
    EXPECT_TRUE(tracker.loadedNames().empty());
    fs::remove_all(folder.parent_path());
}

}  // namespace
