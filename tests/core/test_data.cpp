// Stored values: defaults, the flag rule and the keys.
#include "CoreFixture.h"
#include "app/core/Data.h"

namespace quillet::testing {
namespace {

using DataTest = CoreTest;

TEST_F(DataTest, FreshInstallReadsTheDefaults) {
    EXPECT_EQ(Data::SelectGrade(), -1);
    EXPECT_EQ(Data::TapNum(), 0);
    EXPECT_FALSE(Data::Terms());
    EXPECT_FALSE(Data::FirstCamera());
    EXPECT_FALSE(Data::CheckPermissions());
    EXPECT_FALSE(Data::CheckNotificationPermissions());
    EXPECT_FALSE(Data::GetDownload("snack1"));
    for (int grade = 0; grade < 3; ++grade)
        for (int semester = 0; semester < 2; ++semester) EXPECT_FALSE(Data::GetGradeSemester(grade, semester));
    EXPECT_TRUE(AppServices::store().All().empty()) << "reading stores nothing";
}

TEST_F(DataTest, FlagsAreTrueOnlyForExactlyOne) {
    for (long long stored : {1LL, 2LL, 0LL, -1LL, 11LL}) {
        Prefs::SetInt("Terms", stored);
        EXPECT_EQ(Data::Terms(), stored == 1) << stored;
    }
    Data::SetTerms(true);
    EXPECT_EQ(Prefs::GetInt("Terms"), 1);
    Data::SetTerms(false);
    EXPECT_EQ(Prefs::GetInt("Terms"), 0);
}

TEST_F(DataTest, GradeSemesterKeysAndDownloadFlagsAreIndependent) {
    EXPECT_EQ(Data::GradeSemesterKey(0, 0), "grade0semester0");
    EXPECT_EQ(Data::GradeSemesterKey(2, 1), "grade2semester1");
    EXPECT_EQ(Data::GradeSemesterKey(10, -1), "grade10semester-1");
    Data::SetGradeSemester(1, 0, true);
    for (int grade = 0; grade < 3; ++grade)
        for (int semester = 0; semester < 2; ++semester)
            EXPECT_EQ(Data::GetGradeSemester(grade, semester), grade == 1 && semester == 0);
    Data::SetDownload("snack1", true);
    EXPECT_TRUE(Data::GetDownload("snack1"));
    EXPECT_EQ(Prefs::GetInt("snack1"), 1) << "the id itself is the key";
    EXPECT_FALSE(Data::GetDownload("snack"));
}

}  // namespace
}  // namespace quillet::testing
