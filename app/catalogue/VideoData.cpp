/*
 * Looks up videos in a parsed catalogue, converts the catalogue and the advert list to and from
 * JSON, and interprets address, size and label texts. Nested records rely on one another's to_json
 * and from_json overloads, so a single parse call fills grades, semesters and videos. Nothing here
 * keeps state between calls: lookups return pointers into the catalogue they are called on, and
 * rebasing edits the given catalogue in place.
 */
#include "app/catalogue/VideoData.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <tuple>

#include <nlohmann/json.hpp>

#include "app/catalogue/JsonHelper.h"

namespace quillet {

// --- Catalogue ---------------------------------------------------------------

const VideoDatas* VideoClassDatas::GradeFor(std::string_view grade) const {
    // Grade names come from several places ("1", "1a", "grade2"), so a digit anywhere decides,
    // tested in this order.
    if (grade.find('1') != std::string_view::npos) return &one;
    // Reached only when the name holds no '1', so "23" is grade two while "321" has already been
    // taken as grade one.
    if (grade.find('2') != std::string_view::npos) return &two;
    if (grade.find('3') != std::string_view::npos) return &three;
    return nullptr;
}

// The result points into this catalogue's own vectors, so it goes stale when the catalogue dies or
// its lists change. Copy the record to keep it longer.
const VideoData* VideoClassDatas::GetDataById(std::string_view id, std::string_view grade) const {
    const VideoDatas* chosen = GradeFor(grade);
    if (!chosen) return nullptr;
    // Both semesters are searched even when the grade text names one, so "1a" and "1b" find the
    // same video for the same id.
    for (const std::vector<VideoData>* semester : {&chosen->video_data_one, &chosen->video_data_two}) {
        for (const VideoData& video : *semester) {
            if (video.id == id) return &video;
        }
    }
    return nullptr;
}

// --- JSON --------------------------------------------------------------------

// Each record's members, listed once; its reader and its writer both follow the list.
constexpr auto kVideoDataMembers = std::tuple{
    JsonMember{"id", &VideoData::id},
    JsonMember{"type", &VideoData::type},
    JsonMember{"title", &VideoData::title},
    JsonMember{"title_sub", &VideoData::title_sub},
    JsonMember{"page", &VideoData::page},
    JsonMember{"size", &VideoData::size},
    JsonMember{"video_time", &VideoData::video_time},
    JsonMember{"info", &VideoData::info},
    JsonMember{"url", &VideoData::url},
};
// The key strings are the document format. After a key is renamed, older documents simply lack
// that member, which reads as empty instead of failing.
constexpr auto kVideoDatasMembers = std::tuple{
    JsonMember{"video_data_one", &VideoDatas::video_data_one},
    JsonMember{"video_data_two", &VideoDatas::video_data_two},
};
constexpr auto kVideoClassDatasMembers = std::tuple{
    JsonMember{"one", &VideoClassDatas::one},
    JsonMember{"two", &VideoClassDatas::two},
    JsonMember{"three", &VideoClassDatas::three},
};
constexpr auto kVideoDataListSemesterMembers = std::tuple{
    JsonMember{"semester1", &VideoDataListSemester::semester1},
    JsonMember{"semester2", &VideoDataListSemester::semester2},
};
constexpr auto kVideoDataListMembers = std::tuple{
    JsonMember{"first", &VideoDataList::first},
    JsonMember{"second", &VideoDataList::second},
    JsonMember{"third", &VideoDataList::third},
};

void to_json(nlohmann::json& json, const VideoData& video) { WriteJsonRecord(json, video, kVideoDataMembers); }
void from_json(const nlohmann::json& json, VideoData& video) { ReadJsonRecord(json, video, kVideoDataMembers); }

void to_json(nlohmann::json& json, const VideoDatas& grade) { WriteJsonRecord(json, grade, kVideoDatasMembers); }
void from_json(const nlohmann::json& json, VideoDatas& grade) { ReadJsonRecord(json, grade, kVideoDatasMembers); }

void to_json(nlohmann::json& json, const VideoClassDatas& catalogue) {
    WriteJsonRecord(json, catalogue, kVideoClassDatasMembers);
}
void from_json(const nlohmann::json& json, VideoClassDatas& catalogue) {
    ReadJsonRecord(json, catalogue, kVideoClassDatasMembers);
}

void to_json(nlohmann::json& json, const VideoDataListSemester& semesters) {
    WriteJsonRecord(json, semesters, kVideoDataListSemesterMembers);
}
void from_json(const nlohmann::json& json, VideoDataListSemester& semesters) {
    ReadJsonRecord(json, semesters, kVideoDataListSemesterMembers);
}

void to_json(nlohmann::json& json, const VideoDataList& list) { WriteJsonRecord(json, list, kVideoDataListMembers); }
void from_json(const nlohmann::json& json, VideoDataList& list) { ReadJsonRecord(json, list, kVideoDataListMembers); }

bool ParseVideoClassDatas(std::string_view text, VideoClassDatas* out, std::string* error) {
    return ParseJsonDocument(text, out, error);
}

bool ParseVideoDataList(std::string_view text, VideoDataList* out, std::string* error) {
    return ParseJsonDocument(text, out, error);
}

// --- Labels and sizes --------------------------------------------------------

void RebaseVideoUrls(VideoClassDatas& catalogue, std::string_view storedOrigin, std::string_view base) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    // Pointers, because a braced list of the grades themselves would hold copies and the edits
    // would be lost.
    for (VideoDatas* grade : {&catalogue.one, &catalogue.two, &catalogue.three}) {
        for (auto* semester : {&grade->video_data_one, &grade->video_data_two}) {
            for (VideoData& video : *semester) {
                // A view into video.url, as is path below. Both are valid only until the
                // assignment, so the new address is built as a complete string first.
                const std::string_view url = video.url;
                // substr clamps its length, so an address shorter than the origin compares unequal
                // and does not throw.
                if (url.substr(0, storedOrigin.size()) != storedOrigin) continue;
                // An address that is the bare origin leaves an empty path here and becomes just
                // the base.
                const std::string_view path = url.substr(storedOrigin.size());
                // "http://127.0.0.1:80800/..." is another port, not ours.
                if (!path.empty() && path.front() != '/') continue;
                video.url = std::string(base) + std::string(path);
            }
        }
    }
}

// Copies the text without its "MB" marks, trims spaces and tabs, then demands that the whole rest
// is a number. " 12.5 MB " is trimmed to "12.5"; "12.5KB" stops at the 'K' and fails.
double SizeInMegabytes(std::string_view size, bool* ok) {
    std::string number;
    number.reserve(size.size());
    for (std::size_t index = 0; index < size.size();) {
        // A lone 'M' at the end compares as "M", is kept as an ordinary character and makes the
        // number fail.
        if (size.substr(index, 2) == "MB") {
            index += 2;
            continue;
        }
        number += size[index++];
    }
    std::string_view rest = number;
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!rest.empty() && isSpace(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && isSpace(rest.back())) rest.remove_suffix(1);

    double value = 0.0;
    const char* const end = rest.data() + rest.size();
    // from_chars ignores the locale, so the decimal point is '.' on every device. It also refuses
    // a leading '+'.
    const auto [stop, code] = std::from_chars(rest.data(), end, value);
    // from_chars accepts "inf" and "nan", hence the isfinite test; stop == end refuses trailing
    // text.
    const bool parsed = !rest.empty() && code == std::errc{} && stop == end && std::isfinite(value);
    if (ok) *ok = parsed;
    return parsed ? value : 0.0;
}

// Slides a three-character window over the text and returns at the first match. In "ch 2-2" the
// window at index 3 matches and gives "2b"; "4-1" and "1-3" do not match.
std::string EventSuffix(std::string_view type) {
    // Written as an addition because size() - 3 would wrap round for a text shorter than three
    // characters.
    for (std::size_t index = 0; index + 3 <= type.size(); ++index) {
        const char grade = type[index];
        const char semester = type[index + 2];
        if (grade >= '1' && grade <= '3' && type[index + 1] == '-' && (semester == '1' || semester == '2')) {
            // The braces make a string of exactly these two characters.
            return {grade, semester == '1' ? 'a' : 'b'};
        }
    }
    return {};
}

}  // namespace quillet
