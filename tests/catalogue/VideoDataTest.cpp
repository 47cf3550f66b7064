// Catalogue look-ups by grade and id, size texts and grade-semester labels.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "app/catalogue/VideoData.h"
#include "tests/support/TestNames.h"

namespace quillet {
namespace {

VideoData Video(std::string id, std::string title) {
    VideoData video;
    video.id = std::move(id);
    video.title = std::move(title);
    return video;
}

// Every title is unique, so a look-up result can be told apart by its title. "shared" sits in
// every grade and in both semesters of grade 1.
VideoClassDatas LookupCatalogue() {
    VideoClassDatas catalogue;
    catalogue.one.video_data_one = {Video("first_only", "g1 s1 first_only"), Video("shared", "g1 s1 shared")};
    catalogue.one.video_data_two = {Video("shared", "g1 s2 shared"), Video("second_only", "g1 s2 second_only")};
    catalogue.two.video_data_one = {Video("shared", "g2 s1 shared")};
    catalogue.two.video_data_two = {Video("grade2_only", "g2 s2 grade2_only")};
    catalogue.three.video_data_one = {Video("shared", "g3 s1 shared")};
    catalogue.three.video_data_two = {Video("late", "g3 s2 late")};
    return catalogue;
}

struct LookupCase {
    std::string id;
    std::string grade;
    std::string expectedTitle;  // empty: not found
    friend void PrintTo(const LookupCase& lookup, std::ostream* out) {
        *out << "id '" << lookup.id << "' grade '" << lookup.grade << "'";
    }
};

class GetDataByIdTest : public ::testing::TestWithParam<LookupCase> {
protected:
    const VideoClassDatas catalogue = LookupCatalogue();
};

TEST_P(GetDataByIdTest, FindsInTheChosenGradeOnly) {
    const LookupCase& lookup = GetParam();
    const VideoData* found = catalogue.GetDataById(lookup.id, lookup.grade);
    if (lookup.expectedTitle.empty()) {
        EXPECT_EQ(found, nullptr) << "found " << (found ? found->title : "");
    } else {
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->title, lookup.expectedTitle);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Grades, GetDataByIdTest,
    ::testing::Values(
        LookupCase{"shared", "1a", "g1 s1 shared"},       // both semesters hold it: the first wins
        LookupCase{"shared", "1", "g1 s1 shared"},
        LookupCase{"second_only", "1b", "g1 s2 second_only"},
        LookupCase{"shared", "2b", "g2 s1 shared"},
        LookupCase{"grade2_only", "2", "g2 s2 grade2_only"},
        LookupCase{"shared", "3", "g3 s1 shared"},
        LookupCase{"late", "3b", "g3 s2 late"},
        LookupCase{"shared", "12", "g1 s1 shared"},       // "1" is tested before "2"
        LookupCase{"shared", "32", "g2 s1 shared"},       // "2" is tested before "3"
        LookupCase{"grade2_only", "1a", ""},              // only the chosen grade is searched
        LookupCase{"late", "2", ""},
        LookupCase{"shared", "", ""},
        LookupCase{"shared", "x", ""},
        LookupCase{"Shared", "1", ""},                    // ids match exactly
        LookupCase{"share", "1", ""},
        LookupCase{"", "1", ""}),
    [](const auto& info) {
        return test::NameFromText(info.param.id) + "_in_" + test::NameFromText(info.param.grade);
    });

TEST(GetDataById, ReturnsTheStoredRecord) {
    const VideoClassDatas catalogue = LookupCatalogue();
    EXPECT_EQ(catalogue.GetDataById("second_only", "1"), &catalogue.one.video_data_two[1]);
    EXPECT_EQ(catalogue.GradeFor("grade 3"), &catalogue.three);
}

struct SizeCase {
    std::string text;
    bool expectedOk;
    double expectedMegabytes;
    friend void PrintTo(const SizeCase& size, std::ostream* out) { *out << "'" << size.text << "'"; }
};

class SizeInMegabytesTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeInMegabytesTest, ReadsTheNumberWithoutMB) {
    const SizeCase& size = GetParam();
    bool ok = !size.expectedOk;
    const double megabytes = SizeInMegabytes(size.text, &ok);
    EXPECT_EQ(ok, size.expectedOk);
    EXPECT_DOUBLE_EQ(megabytes, size.expectedMegabytes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SizeInMegabytesTest,
    ::testing::Values(
        SizeCase{"12.5MB", true, 12.5},
        SizeCase{"7.5MB", true, 7.5},
        SizeCase{"300MB", true, 300.0},
        SizeCase{"0.25MB", true, 0.25},
        SizeCase{"12.5", true, 12.5},
        SizeCase{" 9.6 MB ", true, 9.6},
        SizeCase{"1MB5MB", true, 15.0},  // every "MB" goes, not only a trailing one
        SizeCase{"", false, 0.0},
        SizeCase{"MB", false, 0.0},
        SizeCase{"largeMB", false, 0.0},
        SizeCase{"12.5GB", false, 0.0},
        SizeCase{"12,5MB", false, 0.0},
        SizeCase{"12.5 MB!", false, 0.0},
        SizeCase{"12.5mb", false, 0.0},
        SizeCase{"1e999MB", false, 0.0},
        SizeCase{"nanMB", false, 0.0},
        SizeCase{"infMB", false, 0.0}),
    [](const auto& info) { return test::NameFromText(info.param.text); });

TEST(SizeInMegabytes, OkMayBeOmitted) {
    EXPECT_DOUBLE_EQ(SizeInMegabytes("4.5MB", nullptr), 4.5);
    EXPECT_DOUBLE_EQ(SizeInMegabytes("bad", nullptr), 0.0);
}

struct SuffixCase {
    std::string type;
    std::string expectedSuffix;
    friend void PrintTo(const SuffixCase& suffix, std::ostream* out) { *out << "'" << suffix.type << "'"; }
};

class EventSuffixTest : public ::testing::TestWithParam<SuffixCase> {};

TEST_P(EventSuffixTest, MapsGradeAndSemester) {
    EXPECT_EQ(EventSuffix(GetParam().type), GetParam().expectedSuffix);
}

INSTANTIATE_TEST_SUITE_P(
    Labels, EventSuffixTest,
    ::testing::Values(
        SuffixCase{"1-1", "1a"}, SuffixCase{"1-2", "1b"},
        SuffixCase{"2-1", "2a"}, SuffixCase{"2-2", "2b"},
        SuffixCase{"3-1", "3a"}, SuffixCase{"3-2", "3b"},
        SuffixCase{"grade 2-2", "2b"},
        SuffixCase{"", ""}, SuffixCase{"x", ""}, SuffixCase{"1", ""},
        SuffixCase{"1-", ""}, SuffixCase{"4-1", ""}, SuffixCase{"0-1", ""},
        SuffixCase{"1-3", ""}, SuffixCase{"1_1", ""}, SuffixCase{"11", ""}),
    [](const auto& info) { return test::NameFromText(info.param.type); });

}  // namespace
}  // namespace quillet
