#pragma once
// JSON helpers for our plain records, on top of nlohmann-json.
//
// Reading is strict about kinds and lenient about presence: a missing member keeps its default,
// an unknown member is ignored, but a member holding the wrong kind of value (a number where a
// string belongs, an object where an array belongs, null anywhere) rejects the whole document
// with a JsonShapeError naming the member, e.g. "one.video_data_one[3].size: expected string,
// found number (12.5)". Guessing a conversion would hide broken content until it shows on screen.
//
// A record's reader and writer come from one table of its members (JsonMember, ReadJsonRecord,
// WriteJsonRecord). JsonHelper<T> and JsonHelperForAnchor<T> read and write a list of records
// stored as an object holding one array: {"Items": [...]} and {"Anchors": [...]}.
//
//   auto anchors = JsonHelperForAnchor<Anchor>::FromJson(text);
//   std::string text = JsonHelper<VideoData>::ToJson(videos, true);
#include <cstddef>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillet {

// --- Errors ------------------------------------------------------------------

// A value of the wrong kind for the member it fills. what() is "<path>: <problem>", with
// "top level" as the path when the document itself has the wrong kind.
class JsonShapeError : public std::runtime_error {
public:
    JsonShapeError(std::string path, std::string problem);
    // Member path from the document root: "one.video_data_two[0].title"; empty for the root.
    const std::string& Path() const { return path_; }
    // What was wrong, without the path: "expected string, found number (3)".
    const std::string& Problem() const { return problem_; }
    // The same error seen one level further out, under a member name or an "[index]".
    JsonShapeError Within(std::string_view outer) const;

private:
    std::string path_;
    std::string problem_;
};

// --- Reading values ----------------------------------------------------------

// "expected <kind>, found <actual kind>", with short scalar values quoted for context.
std::string ExpectedKindMessage(std::string_view expectedKind, const nlohmann::json& found);
// Throws JsonShapeError unless `value` is an object; every record's from_json starts with this.
void RequireJsonObject(const nlohmann::json& value);
// nlohmann's exception text without its "[json.exception.xxx.nnn] " prefix.
std::string JsonExceptionMessage(const std::exception& exception);

template <class T>
struct IsJsonVector : std::false_type {};
template <class Item, class Allocator>
struct IsJsonVector<std::vector<Item, Allocator>> : std::true_type {};

// Reads `value` into `into`: strings must be strings, vectors arrays (element by element),
// anything else goes through its from_json. Throws JsonShapeError with the path below `value`.
template <class T>
void ReadJsonValue(const nlohmann::json& value, T& into) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) throw JsonShapeError({}, ExpectedKindMessage("string", value));
        into = value.template get_ref<const std::string&>();
    } else if constexpr (IsJsonVector<T>::value) {
        if (!value.is_array()) throw JsonShapeError({}, ExpectedKindMessage("array", value));
        T items;
        items.reserve(value.size());
        for (std::size_t index = 0; index < value.size(); ++index) {
            typename T::value_type item{};
            try {
                ReadJsonValue(value[index], item);
            } catch (const JsonShapeError& error) {
                throw error.Within("[" + std::to_string(index) + "]");
            }
            items.push_back(std::move(item));
        }
        into = std::move(items);
    } else {
        try {
            value.get_to(into);
        } catch (const nlohmann::json::type_error& error) {
            throw JsonShapeError({}, JsonExceptionMessage(error));
        }
    }
}

// Reads object[key] into `into` when the key is present; an absent key leaves `into` unchanged.
template <class T>
void ReadJsonMember(const nlohmann::json& object, std::string_view key, T& into) {
    const auto found = object.find(key);
    if (found == object.end()) return;
    try {
        ReadJsonValue(*found, into);
    } catch (const JsonShapeError& error) {
        throw error.Within(key);
    }
}

// --- Records -----------------------------------------------------------------

// One member of a record as JSON knows it: its name in the document and the record's member
// that holds it. A record lists its members once, in a tuple of these, and both its reader
// and its writer come from that list, so the two cannot drift apart:
//
//   constexpr auto kGradeMembers = std::tuple{JsonMember{"video_data_one", &VideoDatas::video_data_one},
//                                             JsonMember{"video_data_two", &VideoDatas::video_data_two}};
//   void to_json(nlohmann::json& json, const VideoDatas& grade) { WriteJsonRecord(json, grade, kGradeMembers); }
//   void from_json(const nlohmann::json& json, VideoDatas& grade) { ReadJsonRecord(json, grade, kGradeMembers); }
template <class Record, class Value>
struct JsonMember {
    std::string_view name;
    Value Record::*member;
};
template <class Record, class Value>
JsonMember(const char*, Value Record::*) -> JsonMember<Record, Value>;

// Writes every listed member, under its name, into a JSON object.
template <class Record, class... Values>
void WriteJsonRecord(nlohmann::json& json, const Record& record,
                     const std::tuple<JsonMember<Record, Values>...>& members) {
    json = nlohmann::json::object();
    std::apply([&](const auto&... each) { ((json[std::string(each.name)] = record.*(each.member)), ...); }, members);
}

// Reads a JSON object through the listed members (ReadJsonMember: wrong kinds throw with the
// member's path; absent and unknown members are fine). The members are read into a fresh
// record, so one missing from the document ends up default, not left over from `record`.
template <class Record, class... Values>
void ReadJsonRecord(const nlohmann::json& json, Record& record,
                    const std::tuple<JsonMember<Record, Values>...>& members) {
    RequireJsonObject(json);
    Record read{};
    std::apply([&](const auto&... each) { (ReadJsonMember(json, each.name, read.*(each.member)), ...); }, members);
    record = std::move(read);
}

// --- Whole documents ---------------------------------------------------------

// Parses `text` and reads it into `out`. On failure returns false, leaves `out` untouched and
// sets `error` (may be null) to the parse error with its line and column, or the member whose
// value has the wrong kind. Never throws.
template <class T>
bool ParseJsonDocument(std::string_view text, T* out, std::string* error) {
    std::string message;
    try {
        const nlohmann::json document = nlohmann::json::parse(text);
        T parsed{};
        ReadJsonValue(document, parsed);
        *out = std::move(parsed);
        return true;
    } catch (const JsonShapeError& shapeError) {
        message = shapeError.what();
    } catch (const nlohmann::json::exception& jsonError) {
        message = JsonExceptionMessage(jsonError);
    } catch (const std::exception& otherError) {
        message = otherError.what();
    }
    if (error) *error = std::move(message);
    return false;
}

// Compact text (prettyPrint false) or four-space indented text. Invalid UTF-8 inside strings is
// written as U+FFFD instead of throwing.
std::string DumpJson(const nlohmann::json& document, bool prettyPrint);

// --- Lists under one key -----------------------------------------------------

namespace json_detail {

template <class T>
void WriteWrapped(nlohmann::json& json, std::string_view key, const std::vector<T>& items) {
    json = nlohmann::json::object();
    json[std::string(key)] = items;
}

template <class T>
void ReadWrapped(const nlohmann::json& json, std::string_view key, std::vector<T>& items) {
    RequireJsonObject(json);
    std::vector<T> read;
    ReadJsonMember(json, key, read);
    items = std::move(read);
}

template <class T>
std::string WrappedToText(std::string_view key, const std::vector<T>& items, bool prettyPrint) {
    nlohmann::json document;
    WriteWrapped(document, key, items);
    return DumpJson(document, prettyPrint);
}

}  // namespace json_detail

namespace json_detail {

// The operations both list helpers share; `Wrapper` names its key and its one array.
template <class Wrapper, class T>
class WrappedListHelper {
public:
    // The list in `text`; throws nlohmann::json::parse_error for broken text, JsonShapeError for wrong kinds.
    static std::vector<T> FromJson(std::string_view text) {
        Wrapper wrapper;
        ReadJsonValue(nlohmann::json::parse(text), wrapper);
        return std::move(Wrapper::List(wrapper));
    }
    // Non-throwing FromJson: false with a message, `out` untouched, when the text is not a valid list.
    static bool TryFromJson(std::string_view text, std::vector<T>* out, std::string* error) {
        Wrapper wrapper;
        if (!ParseJsonDocument(text, &wrapper, error)) return false;
        *out = std::move(Wrapper::List(wrapper));
        return true;
    }
    // Compact text.
    static std::string ToJson(const std::vector<T>& items) { return ToJson(items, false); }
    // Compact text, or indented when prettyPrint is true.
    static std::string ToJson(const std::vector<T>& items, bool prettyPrint) {
        return WrappedToText(Wrapper::kKey, items, prettyPrint);
    }
};

template <class T>
struct ItemsWrapper {
    static constexpr std::string_view kKey = "Items";
    std::vector<T> Items;
    static std::vector<T>& List(ItemsWrapper& wrapper) { return wrapper.Items; }
    friend void to_json(nlohmann::json& json, const ItemsWrapper& wrapper) { WriteWrapped(json, kKey, wrapper.Items); }
    friend void from_json(const nlohmann::json& json, ItemsWrapper& wrapper) { ReadWrapped(json, kKey, wrapper.Items); }
};

template <class T>
struct AnchorsWrapper {
    static constexpr std::string_view kKey = "Anchors";
    std::vector<T> Anchors;
    static std::vector<T>& List(AnchorsWrapper& wrapper) { return wrapper.Anchors; }
    friend void to_json(nlohmann::json& json, const AnchorsWrapper& wrapper) { WriteWrapped(json, kKey, wrapper.Anchors); }
    friend void from_json(const nlohmann::json& json, AnchorsWrapper& wrapper) { ReadWrapped(json, kKey, wrapper.Anchors); }
};

}  // namespace json_detail

// A list of T stored as {"Items": [...]}. A document without "Items" gives an empty list.
template <class T>
class JsonHelper : public json_detail::WrappedListHelper<json_detail::ItemsWrapper<T>, T> {
public:
    using Wrapper = json_detail::ItemsWrapper<T>;
    static constexpr std::string_view kKey = Wrapper::kKey;
};

// A list of T stored as {"Anchors": [...]}. A document without "Anchors" gives an empty list.
template <class T>
class JsonHelperForAnchor : public json_detail::WrappedListHelper<json_detail::AnchorsWrapper<T>, T> {
public:
    using Wrapper = json_detail::AnchorsWrapper<T>;
    static constexpr std::string_view kKey = Wrapper::kKey;
};

}  // namespace quillet
