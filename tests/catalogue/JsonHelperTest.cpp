// Records read and written through one table of their members, and lists stored under one
// key: {"Items": [...]} and {"Anchors": [...]}.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/catalogue/JsonHelper.h"
#include "app/catalogue/VideoData.h"

namespace quillet {
namespace {

// A record with numbers, read with nlohmann's own macro rather than our strict readers.
struct Anchor {
    std::string name;
    int page = 0;
    // Tests compare this with ==, which works because the values used, such as 0.25 and -1.5, have
    // exact binary forms and come back unchanged.
    double x = 0.0;
    bool operator==(const Anchor&) const = default;
};
// The macro defines to_json and from_json for Anchor, and must stand in Anchor's namespace for the
// library to find them. Its reader throws when a member is missing, unlike the records read
// through a member table.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Anchor, name, page, x)

const std::vector<Anchor> kAnchors = {{"snack", 22, 0.25}, {"빛", 66, -1.5}};

// Each record leaves most fields empty, and one text holds a line break, which the compact form
// must escape.
std::vector<VideoData> SomeVideos() {
    VideoData first;
    first.id = "light";
    first.title = "빛의 삼원색 합성";
    first.size = "13.4MB";
    VideoData second;
    second.id = "can";
    second.info = "두 줄\n설명";
    return {first, second};
}

// A record whose members are of three kinds: text, a list of texts, and a record of its own.
struct Shelf {
    std::string label;
    std::vector<std::string> tags;
    VideoData video;
    bool operator==(const Shelf&) const = default;
};
// Each entry pairs a key with the member it belongs to, and the writer and the reader both go
// through this table. A member added to Shelf but not here would be neither written nor read.
constexpr auto kShelfMembers = std::tuple{JsonMember{"label", &Shelf::label}, JsonMember{"tags", &Shelf::tags},
                                          JsonMember{"video", &Shelf::video}};
// The library finds these two functions by argument lookup, so they must stay in Shelf's
// namespace. Without them the json conversions in the tests below would not compile.
void to_json(nlohmann::json& json, const Shelf& shelf) { WriteJsonRecord(json, shelf, kShelfMembers); }
void from_json(const nlohmann::json& json, Shelf& shelf) { ReadJsonRecord(json, shelf, kShelfMembers); }

Shelf FullShelf() {
    Shelf shelf;
    shelf.label = "빛";
    shelf.tags = {"a", "b"};
    shelf.video.id = "light";
    return shelf;
}

// The keys come out sorted, and the inner video is written as a whole object with its empty
// members.
TEST(JsonRecord, WritesEveryListedMemberUnderItsName) {
    EXPECT_EQ(nlohmann::json(FullShelf()).dump(),
              R"({"label":"빛","tags":["a","b"],"video":{"id":"light","info":"","page":"","size":"","title":"",)"
              R"("title_sub":"","type":"","url":"","video_time":""}})");
    // Empty members are written too: a reader sees the same members in every record.
    const nlohmann::json empty = Shelf{};
    // The three are label, tags and video. An empty tags list must be written as [] and not as
    // null.
    EXPECT_EQ(empty.size(), 3u);
    EXPECT_EQ(empty.at("tags"), nlohmann::json::array());
}

TEST(JsonRecord, ReadsWhatItWritesAndResetsWhatTheDocumentLacks) {
    EXPECT_EQ(nlohmann::json(FullShelf()).get<Shelf>(), FullShelf());
    Shelf shelf = FullShelf();
    // The shelf is full before reading: label and video are missing from the document and must be
    // emptied, and "c" must replace "a" and "b", not follow them.
    nlohmann::json::parse(R"({"tags": ["c"], "unknown": 1})").get_to(shelf);
    Shelf expected;
    expected.tags = {"c"};
    EXPECT_EQ(shelf, expected);
}

// The path grows with the depth of the fault: a member alone, an index as in tags[1], a dot for an
// inner record as in video.url, and "top level" when the document itself has the wrong kind.
TEST(JsonRecord, WrongKindsNameTheMembersPath) {
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {R"({"label": 3})", "label: expected string, found number (3)"},
             {R"({"label": null})", "label: expected string, found null"},
             {R"({"tags": ["a", true]})", "tags[1]: expected string, found boolean (true)"},
             {R"({"tags": "a"})", "tags: expected array, found string (\"a\")"},
             {R"({"video": {"id": "x", "url": []}})", "video.url: expected string, found array"},
             {R"(["label"])", "top level: expected object, found array"}}) {
        // Each case gets a new full shelf, so damage done by one cannot carry over into the next.
        Shelf shelf = FullShelf();
        std::string error;
        EXPECT_FALSE(ParseJsonDocument(text, &shelf, &error)) << text;
        EXPECT_EQ(error, message) << text;
        EXPECT_EQ(shelf, FullShelf()) << "a rejected document leaves the record alone: " << text;
    }
}

TEST(JsonHelper, CompactRoundTrip) {
    const std::vector<VideoData> videos = SomeVideos();
    const std::string text = JsonHelper<VideoData>::ToJson(videos);
    // One video has a line break in its info. In JSON text it is written as a backslash and an n,
    // so no real line break may appear.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const nlohmann::json document = nlohmann::json::parse(text);
    ASSERT_EQ(document.size(), 1u);
    EXPECT_EQ(document.at("Items").size(), videos.size());
    EXPECT_EQ(JsonHelper<VideoData>::FromJson(text), videos);
}

TEST(JsonHelper, PrettyRoundTrip) {
    const std::vector<VideoData> videos = SomeVideos();
    const std::string pretty = JsonHelper<VideoData>::ToJson(videos, true);
    // rfind with position 0 can match at the start only, so this checks how the text begins: four
    // spaces of indent and the key on its own line.
    EXPECT_EQ(pretty.rfind("{\n    \"Items\": [\n", 0), 0u) << pretty;
    EXPECT_EQ(JsonHelper<VideoData>::FromJson(pretty), videos);
    // Leaving out the second argument must mean the compact form.
    EXPECT_EQ(JsonHelper<VideoData>::ToJson(videos, false), JsonHelper<VideoData>::ToJson(videos));
}

TEST(JsonHelperForAnchor, CompactTextHasTheAnchorsKey) {
    EXPECT_EQ(JsonHelperForAnchor<Anchor>::ToJson({{"a", 1, 0.5}}), R"({"Anchors":[{"name":"a","page":1,"x":0.5}]})");
    // An empty list still writes its key, so readers find an array there and not a missing member.
    EXPECT_EQ(JsonHelperForAnchor<Anchor>::ToJson({}), R"({"Anchors":[]})");
}

TEST(JsonHelperForAnchor, RoundTripsCompactAndPretty) {
    for (const bool prettyPrint : {false, true}) {
        const std::string text = JsonHelperForAnchor<Anchor>::ToJson(kAnchors, prettyPrint);
        // The text must hold a line break exactly when pretty printing was asked for, so one
        // comparison serves both passes of the loop.
        EXPECT_EQ(text.find('\n') != std::string::npos, prettyPrint) << text;
        EXPECT_EQ(JsonHelperForAnchor<Anchor>::FromJson(text), kAnchors) << text;
    }
}

// The other helper's key counts as an unknown member and its own key as a missing one. The result
// is therefore an empty list and no exception, so a caller who picks the wrong helper gets no
// error.
TEST(JsonHelperForAnchor, ReadsOnlyItsOwnKey) {
    const std::string itemsText = JsonHelper<Anchor>::ToJson(kAnchors);
    EXPECT_TRUE(JsonHelperForAnchor<Anchor>::FromJson(itemsText).empty());
    EXPECT_TRUE(JsonHelper<Anchor>::FromJson(JsonHelperForAnchor<Anchor>::ToJson(kAnchors)).empty());
    EXPECT_EQ(JsonHelper<Anchor>::FromJson(itemsText), kAnchors);
}

TEST(JsonHelper, WrapperConvertsLikeTheHelper) {
    // The wrapper's member has the same name as the key, and converting it by hand must give the
    // same text as the helper.
    JsonHelperForAnchor<Anchor>::Wrapper wrapper{kAnchors};
    const nlohmann::json document = wrapper;
    EXPECT_EQ(document.dump(), JsonHelperForAnchor<Anchor>::ToJson(kAnchors));
    EXPECT_EQ(document.get<JsonHelperForAnchor<Anchor>::Wrapper>().Anchors, kAnchors);
}

TEST(JsonHelper, BadDocumentsThrowOrReportWithoutThrowing) {
    // Broken text and a wrong kind throw different types: the cut-off document is a parse_error,
    // while "[]" is valid JSON that is not an object.
    EXPECT_THROW(JsonHelper<VideoData>::FromJson("{\"Items\": ["), nlohmann::json::parse_error);
    EXPECT_THROW(JsonHelper<VideoData>::FromJson("[]"), JsonShapeError);

    std::vector<VideoData> videos = SomeVideos();
    std::string error;
    // The first record is good and the second is not. The call must return false and leave all the
    // old videos in place, not keep the one it could read.
    EXPECT_FALSE(JsonHelper<VideoData>::TryFromJson(R"({"Items": [{"id": "a"}, {"id": 7}]})", &videos, &error));
    EXPECT_EQ(error, "Items[1].id: expected string, found number (7)");
    EXPECT_EQ(videos, SomeVideos());

    std::vector<Anchor> anchors = kAnchors;
    EXPECT_FALSE(JsonHelperForAnchor<Anchor>::TryFromJson(R"({"Anchors": [{"name": "a", "page": "one", "x": 0}]})",
                                                          &anchors, &error));
    // Anchor is read by the library's macro, so the rest of the message is the library's wording
    // and the path ends at the element, without ".page". Only the start is compared.
    EXPECT_EQ(error.rfind("Anchors[0]: ", 0), 0u) << error;
    EXPECT_EQ(anchors, kAnchors);

    // An object without the key is a valid empty list, so the call succeeds and clears the anchors
    // that the failed call had left alone.
    ASSERT_TRUE(JsonHelperForAnchor<Anchor>::TryFromJson("{}", &anchors, &error)) << error;
    EXPECT_TRUE(anchors.empty());
}

}  // namespace
}  // namespace quillet
