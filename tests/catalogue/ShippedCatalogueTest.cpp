// The catalogue and advert list that ship with the app, checked over the real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/catalogue/VideoData.h"
#include "platform/Files.h"

namespace quillet {
namespace {

// The file's text, or a test failure naming what is missing. ctest sets QUILLET_SOURCE_DIR.
std::string ReadSourceFile(const std::string& relativePath) {
    const char* sourceDir = std::getenv("QUILLET_SOURCE_DIR");
    if (!sourceDir) {
        ADD_FAILURE() << "QUILLET_SOURCE_DIR is not set; run the tests through ctest";
        return {};
    }
    const std::string path = std::string(sourceDir) + "/" + relativePath;
    std::string error;
    auto text = platform::ReadFile(path, &error);
    if (!text) {
        ADD_FAILURE() << "cannot read " << path << ": " << error;
        return {};
    }
    return std::move(*text);
}

// Letters, digits and underscores only: the id names a file and a settings key.
bool IsSafeId(const std::string& id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// "MM:SS" with seconds below 60.
bool IsRunningTime(const std::string& text) {
    const auto digit = [&](size_t index) { return text[index] >= '0' && text[index] <= '9'; };
    return text.size() == 5 && digit(0) && digit(1) && text[2] == ':' && text[3] >= '0' && text[3] <= '5' && digit(4);
}

// The line as shown, without its <...> markup.
std::string WithoutMarkup(const std::string& line) {
    std::string text;
    bool inTag = false;
    for (const char c : line) {
        if (c == '<') inTag = true;
        else if (c == '>') inTag = false;
        else if (!inTag) text += c;
    }
    return text;
}

// One semester of the catalogue as the checks walk it.
struct Semester {
    std::string gradeName;  // as GetDataById takes it
    std::string label;      // the records' type
    const std::vector<VideoData>* videos = nullptr;
    const std::vector<std::string>* advertLines = nullptr;
};

class ShippedCatalogue : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        catalogueParsed_ = ParseVideoClassDatas(ReadSourceFile("content/VideoData.json"), &catalogue_, &catalogueError_);
        listParsed_ = ParseVideoDataList(
            ReadSourceFile("content/server/appData/quillet_tolvane/videolist/videolist.json"), &list_, &listError_);
    }

    void SetUp() override {
        ASSERT_TRUE(catalogueParsed_) << catalogueError_;
        ASSERT_TRUE(listParsed_) << listError_;
    }

    static std::vector<Semester> Semesters() {
        return {
            {"1", "1-1", &catalogue_.one.video_data_one, &list_.first.semester1},
            {"1", "1-2", &catalogue_.one.video_data_two, &list_.first.semester2},
            {"2", "2-1", &catalogue_.two.video_data_one, &list_.second.semester1},
            {"2", "2-2", &catalogue_.two.video_data_two, &list_.second.semester2},
            {"3", "3-1", &catalogue_.three.video_data_one, &list_.third.semester1},
            {"3", "3-2", &catalogue_.three.video_data_two, &list_.third.semester2},
        };
    }

    static inline VideoClassDatas catalogue_;
    static inline VideoDataList list_;
    static inline bool catalogueParsed_ = false;
    static inline bool listParsed_ = false;
    static inline std::string catalogueError_;
    static inline std::string listError_;
};

TEST_F(ShippedCatalogue, EverySemesterHasVideosOfItsOwnLabel) {
    for (const Semester& semester : Semesters()) {
        EXPECT_FALSE(semester.videos->empty()) << semester.label;
        for (const VideoData& video : *semester.videos) {
            EXPECT_EQ(video.type, semester.label) << video.id;
            EXPECT_FALSE(EventSuffix(video.type).empty()) << video.id;
        }
    }
}

TEST_F(ShippedCatalogue, IdsAreUniqueSafeKeysWithinTheirGrade) {
    for (const std::string grade : {"1", "2", "3"}) {
        std::set<std::string> seen;
        for (const Semester& semester : Semesters()) {
            if (semester.gradeName != grade) continue;
            for (const VideoData& video : *semester.videos) {
                EXPECT_TRUE(IsSafeId(video.id)) << "'" << video.id << "'";
                EXPECT_TRUE(seen.insert(video.id).second) << video.id << " repeats in grade " << grade;
            }
        }
    }
}

TEST_F(ShippedCatalogue, RecordsAreComplete) {
    const std::string urlPrefix = "http://127.0.0.1:8080/appData/quillet_tolvane/video/";
    for (const Semester& semester : Semesters()) {
        for (const VideoData& video : *semester.videos) {
            SCOPED_TRACE(video.id);
            bool ok = false;
            EXPECT_GT(SizeInMegabytes(video.size, &ok), 0.0) << video.size;
            EXPECT_TRUE(ok) << video.size;
            EXPECT_TRUE(IsRunningTime(video.video_time)) << video.video_time;
            EXPECT_EQ(video.url, urlPrefix + video.id + ".mp4");
            EXPECT_FALSE(video.title.empty());
            EXPECT_FALSE(video.title_sub.empty());
            EXPECT_FALSE(video.page.empty());
            EXPECT_FALSE(video.info.empty());
        }
    }
}

TEST_F(ShippedCatalogue, PageRecognitionIdsAreInTheirGrades) {
    const std::vector<std::string> gradeOne = {"snack", "dolls", "light", "video",
                                               "snack1", "dolls1", "light1", "video1"};
    const std::vector<std::string> gradeTwo = {"can", "silver", "earth", "sun", "temp", "gas",
                                               "can2", "silver2", "earth2", "sun2", "temp2", "gas2"};
    for (const auto& [grade, ids] : {std::pair{"1a", gradeOne}, std::pair{"2a", gradeTwo}}) {
        for (const std::string& id : ids) {
            const VideoData* video = catalogue_.GetDataById(id, grade);
            ASSERT_NE(video, nullptr) << id << " in grade " << grade;
            EXPECT_EQ(video->id, id);
        }
    }
}

TEST_F(ShippedCatalogue, AdvertListNamesEachVideoInOrder) {
    for (const Semester& semester : Semesters()) {
        SCOPED_TRACE(semester.label);
        ASSERT_EQ(semester.advertLines->size(), semester.videos->size());
        for (size_t index = 0; index < semester.videos->size(); ++index) {
            const std::string line = WithoutMarkup((*semester.advertLines)[index]);
            const std::string& title = (*semester.videos)[index].title;
            EXPECT_NE(line.find(title), std::string::npos) << "'" << line << "' lacks '" << title << "'";
        }
    }
}

}  // namespace
}  // namespace quillet
