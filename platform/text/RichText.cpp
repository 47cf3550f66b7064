/*
 * Turns a marked-up string into runs of uniformly styled text in one left-to-right pass. The
 * parser cuts the input at angle brackets, lets recognised tags change its current style, and
 * appends everything else under that style. Bold is a nesting counter while colour and size are
 * separate stacks, so tags of different kinds may close in any order. Malformed or unmatched tags
 * pass through the same append path as ordinary text, so they stay visible in the output.
 */
#include "platform/text/RichText.h"

#include <charconv>
#include <cstdint>

namespace platform {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "#rrggbb" or "#rrggbbaa".
std::optional<Color> ParseHexColor(std::string_view value) {
    if (value.size() != 7 && value.size() != 9) return std::nullopt;
    if (value[0] != '#') return std::nullopt;
    // Alpha starts at 255, so six digits give an opaque colour: count is then 3 and the last byte
    // is untouched. "#ff800040" has count 4 and gives 255, 128, 0, 64.
    uint8_t bytes[4] = {0, 0, 0, 255};
    const size_t count = (value.size() - 1) / 2;
    for (size_t i = 0; i < count; ++i) {
        const int high = HexDigit(value[1 + 2 * i]);
        const int low = HexDigit(value[2 + 2 * i]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return Color::FromBytes(bytes[0], bytes[1], bytes[2], bytes[3]);
}

// Digits only, no sign, must be > 0 and fit an int.
std::optional<int> ParsePositiveInt(std::string_view value) {
    if (value.empty()) return std::nullopt;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    int result = 0;
    const auto [end, status] = std::from_chars(value.data(), value.data() + value.size(), result);
    // The digit check above cannot catch a number too large for int; from_chars reports that
    // through status. Zero, including "000", fails the last test.
    if (status != std::errc() || end != value.data() + value.size() || result <= 0) return std::nullopt;
    return result;
}

class Parser {
public:
    // Position always moves past at least the '<' just handled, so the loop ends. For "1 < 2
    // <b>x</b>" the first '<' meets another '<' before any '>', so it is appended as text, giving
    // a plain run "1 < 2 " and a bold run "x".
    std::vector<TextRun> Run(std::string_view text) {
        size_t position = 0;
        while (position < text.size()) {
            const size_t open = text.find('<', position);
            if (open == std::string_view::npos) {
                Append(text.substr(position));
                break;
            }
            Append(text.substr(position, open - position));
            position = open + 1;
            // A tag runs to the next '>', unless another '<' comes first: then this '<' is just text.
            const size_t close = text.find_first_of("<>", position);
            if (close == std::string_view::npos || text[close] == '<') {
                Append("<");
                continue;
            }
            const std::string_view body = text.substr(position, close - position);
            if (!ApplyTag(body)) Append(text.substr(open, close - open + 1));
            position = close + 1;
        }
        // This hands the runs away and leaves the style state as it was, so a Parser serves one
        // input.
        return std::move(runs_);
    }

private:
    // Returns false when body is not a tag we act on, so the caller keeps it as text.
    bool ApplyTag(std::string_view body) {
        if (body == "b") {
            ++boldDepth_;
            return true;
        }
        if (body == "/b") {
            // Refusing here keeps the depth from going below zero and makes the caller print the
            // stray tag.
            if (boldDepth_ == 0) return false;
            --boldDepth_;
            return true;
        }
        if (body == "/color") return Pop(colors_);
        if (body == "/size") return Pop(sizes_);
        constexpr std::string_view colorPrefix = "color=";
        if (body.starts_with(colorPrefix)) {
            const std::optional<Color> color = ParseHexColor(body.substr(colorPrefix.size()));
            if (!color) return false;
            colors_.push_back(*color);
            return true;
        }
        constexpr std::string_view sizePrefix = "size=";
        if (body.starts_with(sizePrefix)) {
            const std::optional<int> size = ParsePositiveInt(body.substr(sizePrefix.size()));
            if (!size) return false;
            sizes_.push_back(*size);
            return true;
        }
        return false;
    }

    template <typename T>
    static bool Pop(std::vector<T>& stack) {
        if (stack.empty()) return false;
        stack.pop_back();
        return true;
    }

    // Adds text in the current style, extending the last run when the style is unchanged.
    void Append(std::string_view piece) {
        // Empty pieces arise between adjacent tags; dropping them means a run is never empty.
        if (piece.empty()) return;
        TextRun style;
        style.bold = boldDepth_ > 0;
        if (!colors_.empty()) style.color = colors_.back();
        if (!sizes_.empty()) style.size = sizes_.back();
        if (!runs_.empty()) {
            TextRun& last = runs_.back();
            // Merging rejoins text that was cut around a literal '<' or a tag pair with nothing
            // inside.
            if (last.bold == style.bold && last.color == style.color && last.size == style.size) {
                last.text.append(piece);
                return;
            }
        }
        style.text.assign(piece);
        runs_.push_back(std::move(style));
    }

    std::vector<TextRun> runs_;
    int boldDepth_ = 0;
    std::vector<Color> colors_;
    std::vector<int> sizes_;
};

}  // namespace

std::vector<TextRun> ParseRichText(std::string_view utf8, RichTextMode mode) {
    if (utf8.empty()) return {};
    if (mode == RichTextMode::Plain) {
        std::vector<TextRun> runs(1);
        runs[0].text.assign(utf8);
        return runs;
    }
    return Parser().Run(utf8);
}

}  // namespace platform
