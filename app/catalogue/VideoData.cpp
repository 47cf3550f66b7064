#include "app/catalogue/VideoData.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/catalogue/JsonHelper.h"

namespace quillet {

// --- Catalogue ---------------------------------------------------------------

const VideoDatas* VideoClassDatas::GradeFor(std::string_view grade) const {
    // Grade names come from several places ("1", "1a", "grade2"), so a digit anywhere decides,
    // tested in this order.
    if (grade.find('1') != std::string_view::npos) return &one;
    if (grade.find('2') != std::string_view::npos) return &two;
    if (grade.find('3') != std::string_view::npos) return &three;
    return nullptr;
}

const VideoData* VideoClassDatas::GetDataById(std::string_view id, std::string_view grade) const {
    const VideoDatas* chosen = GradeFor(grade);
    if (!chosen) return nullptr;
    for (const std::vector<VideoData>* semester : {&chosen->video_data_one, &chosen->video_data_two}) {
        for (const VideoData& video : *semester) {
            if (video.id == id) return &video;
        }
    }
    return nullptr;
}

// --- JSON --------------------------------------------------------------------

void to_json(nlohmann::json& json, const VideoData& video) {
    json = nlohmann::json{
        {"id", video.id},
        {"type", video.type},
        {"title", video.title},
        {"title_sub", video.title_sub},
        {"page", video.page},
        {"size", video.size},
        {"video_time", video.video_time},
        {"info", video.info},
        {"url", video.url},
    };
}

void from_json(const nlohmann::json& json, VideoData& video) {
    RequireJsonObject(json);
    // Read into a fresh record so that a missing member ends up empty, not left over.
    VideoData read;
    ReadJsonMember(json, "id", read.id);
    ReadJsonMember(json, "type", read.type);
    ReadJsonMember(json, "title", read.title);
    ReadJsonMember(json, "title_sub", read.title_sub);
    ReadJsonMember(json, "page", read.page);
    ReadJsonMember(json, "size", read.size);
    ReadJsonMember(json, "video_time", read.video_time);
    ReadJsonMember(json, "info", read.info);
    ReadJsonMember(json, "url", read.url);
    video = std::move(read);
}

void to_json(nlohmann::json& json, const VideoDatas& grade) {
    json = nlohmann::json::object();
    json["video_data_one"] = grade.video_data_one;
    json["video_data_two"] = grade.video_data_two;
}

void from_json(const nlohmann::json& json, VideoDatas& grade) {
    RequireJsonObject(json);
    VideoDatas read;
    ReadJsonMember(json, "video_data_one", read.video_data_one);
    ReadJsonMember(json, "video_data_two", read.video_data_two);
    grade = std::move(read);
}

void to_json(nlohmann::json& json, const VideoClassDatas& catalogue) {
    json = nlohmann::json::object();
    json["one"] = catalogue.one;
    json["two"] = catalogue.two;
    json["three"] = catalogue.three;
}

void from_json(const nlohmann::json& json, VideoClassDatas& catalogue) {
    RequireJsonObject(json);
    VideoClassDatas read;
    ReadJsonMember(json, "one", read.one);
    ReadJsonMember(json, "two", read.two);
    ReadJsonMember(json, "three", read.three);
    catalogue = std::move(read);
}

void to_json(nlohmann::json& json, const VideoDataListSemester& semesters) {
    json = nlohmann::json::object();
    json["semester1"] = semesters.semester1;
    json["semester2"] = semesters.semester2;
}

void from_json(const nlohmann::json& json, VideoDataListSemester& semesters) {
    RequireJsonObject(json);
    VideoDataListSemester read;
    ReadJsonMember(json, "semester1", read.semester1);
    ReadJsonMember(json, "semester2", read.semester2);
    semesters = std::move(read);
}

void to_json(nlohmann::json& json, const VideoDataList& list) {
    json = nlohmann::json::object();
    json["first"] = list.first;
    json["second"] = list.second;
    json["third"] = list.third;
}

void from_json(const nlohmann::json& json, VideoDataList& list) {
    RequireJsonObject(json);
    VideoDataList read;
    ReadJsonMember(json, "first", read.first);
    ReadJsonMember(json, "second", read.second);
    ReadJsonMember(json, "third", read.third);
    list = std::move(read);
}

bool ParseVideoClassDatas(std::string_view text, VideoClassDatas* out, std::string* error) {
    return ParseJsonDocument(text, out, error);
}

bool ParseVideoDataList(std::string_view text, VideoDataList* out, std::string* error) {
    return ParseJsonDocument(text, out, error);
}

// --- Labels and sizes --------------------------------------------------------

double SizeInMegabytes(std::string_view size, bool* ok) {
    std::string number;
    number.reserve(size.size());
    for (std::size_t index = 0; index < size.size();) {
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
    const auto [stop, code] = std::from_chars(rest.data(), end, value);
    const bool parsed = !rest.empty() && code == std::errc{} && stop == end && std::isfinite(value);
    if (ok) *ok = parsed;
    return parsed ? value : 0.0;
}

std::string EventSuffix(std::string_view type) {
    for (std::size_t index = 0; index + 3 <= type.size(); ++index) {
        const char grade = type[index];
        const char semester = type[index + 2];
        if (grade >= '1' && grade <= '3' && type[index + 1] == '-' && (semester == '1' || semester == '2')) {
            return {grade, semester == '1' ? 'a' : 'b'};
        }
    }
    return {};
}

}  // namespace quillet
