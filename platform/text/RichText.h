#pragma once
// Inline markup for labels: <b>, <color=#rrggbb[aa]> and <size=N>, turned into styled runs.
// Pure string work, no fonts involved, so it is cheap to call and easy to test.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Types.h"

namespace platform {

// --- Types -------------------------------------------------------------------

enum class RichTextMode { Rich, Plain };

// A stretch of text with one style. Unset colour/size mean "use the label's default".
struct TextRun {
    std::string text;
    bool bold = false;
    std::optional<Color> color;
    std::optional<int> size;  // pixels
    bool operator==(const TextRun&) const = default;
};

// --- Parsing -----------------------------------------------------------------

// Splits utf8 into runs. Rich mode interprets the tags (malformed or unmatched tags stay as text);
// Plain mode returns the whole text as one unstyled run. Empty input gives no runs.
std::vector<TextRun> ParseRichText(std::string_view utf8, RichTextMode mode);

}  // namespace platform
