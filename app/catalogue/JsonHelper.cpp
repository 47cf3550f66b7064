/*
 * Builds the error texts and paths for JSON of the wrong shape, and writes JSON out as text. An
 * error starts at the bad value with an empty path and gains one outer part per Within call as it
 * travels up through the readers.
 */
#include "app/catalogue/JsonHelper.h"

namespace quillet {
namespace {

std::string ComposeMessage(const std::string& path, const std::string& problem) {
    return (path.empty() ? std::string("top level") : path) + ": " + problem;
}

// Scalars are short enough to quote and help find the culprit; containers are not quoted.
constexpr std::size_t kQuotedValueLimit = 40;

}  // namespace

JsonShapeError::JsonShapeError(std::string path, std::string problem)
    : std::runtime_error(ComposeMessage(path, problem)), path_(std::move(path)), problem_(std::move(problem)) {}

JsonShapeError JsonShapeError::Within(std::string_view outer) const {
    std::string path(outer);
    if (!path_.empty()) {
        // An index attaches without a dot: "size" within "[3]" gives "[3].size", and within "list"
        // that becomes "list[3].size".
        if (path_.front() != '[') path += '.';
        path += path_;
    }
    // Built from the bare problem, so the path is not repeated inside the message.
    return JsonShapeError(std::move(path), problem_);
}

std::string ExpectedKindMessage(std::string_view expectedKind, const nlohmann::json& found) {
    std::string message = "expected " + std::string(expectedKind) + ", found " + found.type_name();
    // Null is a primitive too, but its type name already says everything.
    if (found.is_primitive() && !found.is_null()) {
        std::string value = DumpJson(found, false);
        if (value.size() > kQuotedValueLimit) {
            // Cut on a character boundary so the message stays valid UTF-8.
            std::size_t cut = kQuotedValueLimit;
            while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
            value = value.substr(0, cut) + "...";
        }
        message += " (" + value + ")";
    }
    return message;
}

void RequireJsonObject(const nlohmann::json& value) {
    if (!value.is_object()) throw JsonShapeError({}, ExpectedKindMessage("object", value));
}

std::string JsonExceptionMessage(const std::exception& exception) {
    std::string_view text = exception.what();
    if (text.starts_with("[json.exception.")) {
        const auto end = text.find("] ");
        // Text without the closing bracket is kept whole.
        if (end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    return std::string(text);
}

std::string DumpJson(const nlohmann::json& document, bool prettyPrint) {
    constexpr int kIndent = 4;
    // An indent of -1 means a single line; the false leaves non-ASCII characters unescaped, which
    // is why the quoting above must respect character boundaries.
    return document.dump(prettyPrint ? kIndent : -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quillet
