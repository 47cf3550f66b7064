// Reading and writing the catalogue and the advert list: lenient about presence, strict about kinds.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/catalogue/VideoData.h"

namespace quillet {
namespace {

// Most texts contain the id or differ from their neighbours, so two swapped fields or records
// break an equality check. The values are given by position and must follow the order of members
// in VideoData.
VideoData FullVideo(const std::string& id, const std::string& type) {
    return VideoData{id, type, "title " + id, "sub " + id, "p" + id, "1.5MB", "01:02", "info " + id,
                     "http://host/" + id + ".mp4"};
}

// Kinds are checked for known names only: "four" holds a number where a grade would be an object,
// and "extra" and "nested" hold no text, yet the document is accepted.
TEST(CatalogueJson, MissingMembersStayEmptyAndUnknownOnesAreIgnored) {
    const char* text = R"({
        "one": {"video_data_one": [{"id": "a", "title": "T", "extra": 5, "nested": {"x": [1]}}]},
        "four": 1
    })";
    VideoClassDatas catalogue;
    std::string error;
    ASSERT_TRUE(ParseVideoClassDatas(text, &catalogue, &error)) << error;

    // The expected value starts from defaults, so the other fields of the record and all the other
    // lists must come back empty.
    VideoClassDatas expected;
    expected.one.video_data_one.push_back(VideoData{});
    expected.one.video_data_one[0].id = "a";
    expected.one.video_data_one[0].title = "T";
    EXPECT_EQ(catalogue, expected);
}

TEST(CatalogueJson, ReadingReplacesWhatTheRecordHeld) {
    VideoData video = FullVideo("old", "1-1");
    // get_to writes into a record that is already full. Members the document lacks must be
    // emptied, or a reused record would mix the old video with the new one.
    nlohmann::json::parse(R"({"id": "new"})").get_to(video);
    VideoData expected;
    expected.id = "new";
    EXPECT_EQ(video, expected);
}

TEST(CatalogueJson, RoundTripKeepsEveryField) {
    VideoClassDatas catalogue;
    // Two records in one list also check that their order is kept. Lists not filled here, such as
    // two.video_data_one, must come back empty.
    catalogue.one.video_data_one = {FullVideo("a", "1-1"), FullVideo("b", "1-1")};
    catalogue.one.video_data_two = {FullVideo("c", "1-2")};
    catalogue.two.video_data_two = {FullVideo("d", "2-2")};
    catalogue.three.video_data_one = {FullVideo("e", "3-1")};
    // Korean text, quotation marks and a line break must all survive being escaped by dump and
    // read again.
    catalogue.three.video_data_one[0].title = "한글 제목 \"따옴표\"\n줄바꿈";

    const std::string text = nlohmann::json(catalogue).dump();
    VideoClassDatas read;
    std::string error;
    ASSERT_TRUE(ParseVideoClassDatas(text, &read, &error)) << error;
    EXPECT_EQ(read, catalogue);
}

TEST(CatalogueJson, WritesEveryMemberUnderItsName) {
    const nlohmann::json written = FullVideo("a", "2-1");
    for (const char* key : {"id", "type", "title", "title_sub", "page", "size", "video_time", "info", "url"}) {
        // This must be an ASSERT: written is const, and looking up a missing key with [] on a
        // const json object is undefined behaviour.
        ASSERT_TRUE(written.contains(key)) << key;
        EXPECT_TRUE(written[key].is_string()) << key;
    }
    EXPECT_EQ(written["title_sub"], "sub a");
    EXPECT_EQ(written["video_time"], "01:02");
}

// The stored and served documents are read by other programs too: the text must not change.
TEST(CatalogueJson, WritesExactlyThisText) {
    VideoClassDatas catalogue;
    catalogue.two.video_data_one = {VideoData{"a", "2-1", "빛", "sub", "p12", "1.5MB", "01:02", "info", "http://host/a.mp4"}};
    EXPECT_EQ(nlohmann::json(catalogue).dump(),
              R"({"one":{"video_data_one":[],"video_data_two":[]},"three":{"video_data_one":[],"video_data_two":[]},)"
              R"("two":{"video_data_one":[{"id":"a","info":"info","page":"p12","size":"1.5MB","title":"빛",)"
              R"("title_sub":"sub","type":"2-1","url":"http://host/a.mp4","video_time":"01:02"}],"video_data_two":[]}})");

    VideoDataList list;
    list.first.semester1 = {"<b>1</b> 하나"};
    list.third.semester2 = {"셋", "넷"};
    // The markup in a line is plain text to the writer, so the brackets and the slash in </b> stay
    // unescaped.
    EXPECT_EQ(nlohmann::json(list).dump(),
              R"({"first":{"semester1":["<b>1</b> 하나"],"semester2":[]},"second":{"semester1":[],"semester2":[]},)"
              R"("third":{"semester1":[],"semester2":["셋","넷"]}})");
}

TEST(VideoListJson, ReadsAndRoundTrips) {
    const char* text = R"({"first": {"semester1": ["<b>1단원</b> 하나", "둘"], "semester2": []},
                           "third": {"semester2": ["셋"]}})";
    VideoDataList list;
    std::string error;
    ASSERT_TRUE(ParseVideoDataList(text, &list, &error)) << error;

    // The document leaves out "second" and the first semester of "third", and both must read as
    // empty lists.
    VideoDataList expected;
    expected.first.semester1 = {"<b>1단원</b> 하나", "둘"};
    expected.third.semester2 = {"셋"};
    EXPECT_EQ(list, expected);

    // Reading into a fresh list makes sure that nothing left from the first reading can hide a
    // loss.
    VideoDataList again;
    ASSERT_TRUE(ParseVideoDataList(nlohmann::json(list).dump(), &again, &error)) << error;
    EXPECT_EQ(again, list);
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
// PrintTo shows it in place of the whole record, whose text may hold bytes that cannot be printed.
struct MalformedCase {
    std::string name;
    std::string text;
    // Only a part of the message is given, since the rest of a parse error is the JSON library's
    // own wording.
    std::string expectedInError;
    friend void PrintTo(const MalformedCase& malformed, std::ostream* out) { *out << malformed.name; }
};

// Shown where a fault is expected, so that a failing parse must leave it alone.
VideoClassDatas SentinelCatalogue() {
    VideoClassDatas catalogue;
    catalogue.two.video_data_one = {FullVideo("sentinel", "2-1")};
    return catalogue;
}

class MalformedCatalogue : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedCatalogue, IsRejectedWithAReason) {
    VideoClassDatas catalogue = SentinelCatalogue();
    std::string error;
    EXPECT_FALSE(ParseVideoClassDatas(GetParam().text, &catalogue, &error));
    EXPECT_NE(error.find(GetParam().expectedInError), std::string::npos) << "error: " << error;
    // A fresh sentinel is the measure here, so a parser that cleared or partly filled the
    // catalogue before failing would be caught.
    EXPECT_EQ(catalogue, SentinelCatalogue());
}

INSTANTIATE_TEST_SUITE_P(
    Documents, MalformedCatalogue,
    ::testing::Values(
        MalformedCase{"Empty", "", "parse error at line 1, column 1"},
        MalformedCase{"NotJson", "catalogue", "parse error at line 1"},
        MalformedCase{"CutOff", "{\"one\": {\"video_data_one\": [\n{\"id\": \"a\"", "parse error at line 2"},
        MalformedCase{"TrailingText", "{} {}", "parse error"},
        MalformedCase{"BrokenUtf8", "{\"one\": {\"video_data_one\": [{\"title\": \"\xff\"}]}}", "UTF-8"},
        MalformedCase{"TopLevelArray", "[]", "top level: expected object, found array"},
        MalformedCase{"NumberForString", R"({"one": {"video_data_one": [{"id": "a", "size": 12.5}]}})",
                      "one.video_data_one[0].size: expected string, found number (12.5)"},
        MalformedCase{"NullForString", R"({"three": {"video_data_two": [{}, {"title": null}]}})",
                      "three.video_data_two[1].title: expected string, found null"},
        MalformedCase{"ArrayForGrade", R"({"two": []})", "two: expected object, found array"},
        MalformedCase{"ObjectForSemester", R"({"one": {"video_data_two": {}}})",
                      "one.video_data_two: expected array, found object"},
        MalformedCase{"TextForRecord", R"({"three": {"video_data_one": ["snack"]}})",
                      "three.video_data_one[0]: expected object, found string (\"snack\")"}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

TEST(MalformedVideoList, NamesTheLineWithTheWrongKind) {
    VideoDataList list;
    std::string error;
    // "a" at index 0 is good, so the message must name index 1 and quote the 3 it found.
    EXPECT_FALSE(ParseVideoDataList(R"({"first": {"semester1": ["a", 3]}})", &list, &error));
    EXPECT_EQ(error, "first.semester1[1]: expected string, found number (3)");
    // A caller that does not want the reason may pass nullptr for it.
    EXPECT_FALSE(ParseVideoDataList(R"({"second": {"semester2": "a"}})", &list, nullptr));
    // One check covers both failures: the good "a" read before the wrong 3 must not have reached
    // the list either.
    EXPECT_EQ(list, VideoDataList{});
}

}  // namespace
}  // namespace quillet
