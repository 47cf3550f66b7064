#pragma once
// The video catalogue: every experiment video of the textbook series by grade (1..3) and
// semester, shipped as the text resource "VideoData" and read once per run; and the advert
// page's list of video lines by grade and semester.
//
// Member names are the JSON keys. Reading keeps missing members empty and ignores unknown ones,
// but rejects a document whose member holds the wrong kind of value (see JsonHelper.h).
//
//   VideoClassDatas catalogue;
//   std::string error;
//   if (!ParseVideoClassDatas(*Resources::LoadText("VideoData"), &catalogue, &error)) ...
//   const VideoData* video = catalogue.GetDataById("snack", "1a");
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quillet {

// --- Catalogue ---------------------------------------------------------------

// One experiment video. Every field is text; a field missing from the document is empty.
struct VideoData {
    std::string id;          // unique within its grade; also a file name and a settings key
    std::string type;        // grade-semester label: "1-1", "1-2", "2-1", "2-2", "3-1" or "3-2"
    std::string title;
    std::string title_sub;
    std::string page;        // textbook page reference
    std::string size;        // download size, e.g. "12.5MB"
    std::string video_time;  // running time, e.g. "03:41"
    std::string info;        // a short description
    std::string url;

    bool operator==(const VideoData&) const = default;
};

// One grade: the videos of each semester, in display order.
struct VideoDatas {
    std::vector<VideoData> video_data_one;
    std::vector<VideoData> video_data_two;

    bool operator==(const VideoDatas&) const = default;
};

// The whole catalogue.
struct VideoClassDatas {
    VideoDatas one;
    VideoDatas two;
    VideoDatas three;

    // The grade named by `grade`: it contains "1" -> one, else "2" -> two, else "3" -> three,
    // else nullptr. So "1a" and "12" are grade 1, "2b" grade 2.
    const VideoDatas* GradeFor(std::string_view grade) const;
    // The first video with this exact id in the grade named by `grade` (first semester before
    // second); nullptr when the grade is unknown or the id is not in it.
    const VideoData* GetDataById(std::string_view id, std::string_view grade) const;

    bool operator==(const VideoClassDatas&) const = default;
};

// --- Advert list -------------------------------------------------------------

// Display lines (may hold <b> and <color> markup) of one grade's videos, by semester.
struct VideoDataListSemester {
    std::vector<std::string> semester1;
    std::vector<std::string> semester2;

    bool operator==(const VideoDataListSemester&) const = default;
};

// The advert page's list: first, second and third grade.
struct VideoDataList {
    VideoDataListSemester first;
    VideoDataListSemester second;
    VideoDataListSemester third;

    bool operator==(const VideoDataList&) const = default;
};

// --- JSON --------------------------------------------------------------------

// Writers emit every member. Readers throw JsonShapeError for a value of the wrong kind.
void to_json(nlohmann::json& json, const VideoData& video);
void from_json(const nlohmann::json& json, VideoData& video);
void to_json(nlohmann::json& json, const VideoDatas& grade);
void from_json(const nlohmann::json& json, VideoDatas& grade);
void to_json(nlohmann::json& json, const VideoClassDatas& catalogue);
void from_json(const nlohmann::json& json, VideoClassDatas& catalogue);
void to_json(nlohmann::json& json, const VideoDataListSemester& semesters);
void from_json(const nlohmann::json& json, VideoDataListSemester& semesters);
void to_json(nlohmann::json& json, const VideoDataList& list);
void from_json(const nlohmann::json& json, VideoDataList& list);

// Reads a catalogue document. False (out untouched) with `error` naming the parse position or
// the member with the wrong kind of value; `error` may be null. Never throws.
bool ParseVideoClassDatas(std::string_view text, VideoClassDatas* out, std::string* error);
// Reads an advert list document; same contract as ParseVideoClassDatas.
bool ParseVideoDataList(std::string_view text, VideoDataList* out, std::string* error);

// --- Addresses ---------------------------------------------------------------

// The origin the shipped catalogue's video addresses are written against. The app serves them
// from whatever content server it is configured with: see RebaseVideoUrls.
inline constexpr std::string_view kCatalogueOrigin = "http://127.0.0.1:8080";

// Points every video address that starts with `storedOrigin` (followed by "/" or nothing) at
// `base` instead, keeping its path: "http://127.0.0.1:8080/a.mp4" with base
// "http://127.0.0.1:41234" becomes "http://127.0.0.1:41234/a.mp4". A trailing "/" of `base` is
// dropped. Addresses on any other origin are left as they are.
void RebaseVideoUrls(VideoClassDatas& catalogue, std::string_view storedOrigin, std::string_view base);

// --- Labels and sizes --------------------------------------------------------

// Megabytes in a size text: every "MB" removed, the rest read as a decimal number ("12.5MB" ->
// 12.5; surrounding spaces allowed). Not a finite number -> 0 with *ok false. `ok` may be null.
double SizeInMegabytes(std::string_view size, bool* ok);
// Analytics suffix of the first grade-semester label in the text: "1-1" -> "1a", "1-2" -> "1b",
// ... "3-2" -> "3b"; empty when the text holds no label.
std::string EventSuffix(std::string_view type);

}  // namespace quillet
