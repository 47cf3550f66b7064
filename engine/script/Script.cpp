/*
 * Turns script text into checked commands, or into one error that names its line. ParseScript cuts
 * the text into lines and hands each one with content to ParseLine, which looks up the command's
 * rule, checks the argument count and then checks each word against that argument's kind and
 * range. The first problem ends the parse, and the commands read so far are dropped with it. The
 * same rule rows drive the checks, the usage text and the wording of the errors, so these can't
 * drift apart. The tables are constant and the functions keep no state between calls.
 */
#include "engine/script/Script.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

#include "platform/Files.h"

namespace engine {

// --- the command table ---------------------------------------------------------------

namespace {

using Kind = ArgumentKind;

constexpr NumberRange kCoordinate{-kMaxCoordinate, kMaxCoordinate};

// The command table holds spans into these arrays, not copies, so they must live as long as the
// table does. At namespace scope they do.
constexpr std::array<ArgumentRule, 1> kSeconds{{{"S", Kind::NonNegativeNumber, {}, {0, kMaxWaitSeconds}}}};
constexpr std::array<ArgumentRule, 1> kFrameCount{{{"N", Kind::NonNegativeInteger, {}, {0, kMaxFrames}}}};
// The kind is left at its default, Word, so both arguments take any word. That the second is
// optional is not said here but by the counts 1 and 2 in the command's row.
constexpr std::array<ArgumentRule, 2> kTap{{{"NAME"}, {"ARG"}}};
constexpr std::array<ArgumentRule, 2> kPoint{{{"X", Kind::Number, {}, kCoordinate},
                                              {"Y", Kind::Number, {}, kCoordinate}}};
constexpr std::array<ArgumentRule, 5> kDrag{{{"X0", Kind::Number, {}, kCoordinate},
                                             {"Y0", Kind::Number, {}, kCoordinate},
                                             {"X1", Kind::Number, {}, kCoordinate},
                                             {"Y1", Kind::Number, {}, kCoordinate},
                                             {"S", Kind::PositiveNumber, {}, {0, kMaxDragSeconds}}}};
constexpr std::array<ArgumentRule, 2> kPinch{{{"D0", Kind::NonNegativeNumber, {}, {0, kMaxPinchDistance}},
                                              {"D1", Kind::NonNegativeNumber, {}, {0, kMaxPinchDistance}}}};
constexpr std::array<ArgumentRule, 1> kFile{{{"FILE"}}};

// The commands every app gets: time, input, dumps and pictures. An app adds its own rows
// (with their handlers) through the automation layer; new generic commands are one row here.
constexpr std::array<CommandRule, 10> kCommands{{
    {"wait", kSeconds, 1, 1},
    {"frames", kFrameCount, 1, 1},
    {"tap", kTap, 1, 2},
    {"back", {}, 0, 0},
    {"touch", kPoint, 2, 2},
    {"drag", kDrag, 5, 5},
    {"pinch", kPinch, 2, 2},
    {"type", {}, 0, 0, TextMode::RestOfLine},
    {"dump", {}, 0, 0},
    {"screenshot", kFile, 1, 1},
}};

}  // namespace

// The span views a static table, so it and pointers found in it stay valid for the whole run.
std::span<const CommandRule> ScriptCommandRules() { return kCommands; }

// The match is exact and case-sensitive, and with duplicate names the earlier row wins. The result
// points into the storage behind `rules`, so it must not outlive that.
const CommandRule* FindCommandRule(std::string_view name, std::span<const CommandRule> rules) {
    for (const CommandRule& rule : rules) {
        if (rule.name == name) return &rule;
    }
    return nullptr;
}

namespace {

std::string_view ArgumentLabel(const ArgumentRule& argument) {
    return argument.kind == ArgumentKind::Choice ? argument.choices : argument.label;
}

// The rule for the argument at `index`: the last one covers any repeats.
const ArgumentRule* RuleAt(const CommandRule& rule, std::size_t index) {
    // Callers dereference the result unchecked, so a rule that accepts arguments must have at
    // least one argument row.
    if (rule.arguments.empty()) return nullptr;
    // With one row, indexes 0, 1 and 5 all give row 0.
    return &rule.arguments[std::min(index, rule.arguments.size() - 1)];
}

}  // namespace

std::string CommandUsage(const CommandRule& rule) {
    std::string usage(rule.name);
    if (rule.text == TextMode::RestOfLine) return usage + " TEXT";
    // An unlimited maximum falls back to the number of rows here, which keeps the loop short. A
    // minimum above the number of rows wins instead, so a repeated label is shown as often as it
    // is required. For `tap` this is max(1, min(2, 2)) = 2, giving "tap NAME [ARG]".
    const std::size_t shown =
        std::max(rule.minArguments, std::min(rule.maxArguments, rule.arguments.size()));
    for (std::size_t index = 0; index < shown; ++index) {
        const std::string_view label = ArgumentLabel(*RuleAt(rule, index));
        usage += ' ';
        if (index >= rule.minArguments) {
            usage += '[';
            usage += label;
            usage += ']';
        } else {
            usage += label;
        }
    }
    // No space before the dots: they belong to the last label, which is the one that repeats.
    if (rule.maxArguments == kUnlimitedArguments) usage += "...";
    if (!rule.aloneWord.empty()) {
        usage += " | ";
        usage += rule.name;
        usage += ' ';
        usage += rule.aloneWord;
    }
    return usage;
}

// --- number helpers ------------------------------------------------------------------

std::optional<double> ParseNumber(std::string_view text) {
    // Our own grammar first: sign, digits, at most one point, at least one digit. This keeps
    // out what from_chars would also take ("inf", "nan", "1e3").
    std::size_t position = 0;
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    // A plus is dropped and a minus kept, because from_chars accepts a minus only.
    std::string digits = negative ? "-" : "";
    bool seenDigit = false;
    bool seenPoint = false;
    for (; position < text.size(); ++position) {
        const char character = text[position];
        if (character >= '0' && character <= '9') {
            seenDigit = true;
            digits += character;
        } else if (character == '.' && !seenPoint) {
            // A second point fails this test and lands in the branch that rejects the text.
            seenPoint = true;
            digits += character;
        } else {
            return std::nullopt;
        }
    }
    // Rejects the empty text, a lone sign and a lone point, and also guarantees that `digits` is
    // not empty for the back() below.
    if (!seenDigit) return std::nullopt;
    // from_chars wants a digit on both sides of the point; "3." and ".5" are fine to us.
    if (digits.back() == '.') digits.pop_back();
    // ".5" becomes "0.5" and "-.5" becomes "-0.5": the zero goes right before the point, after a
    // minus.
    if (const std::size_t point = digits.find('.'); point != std::string::npos &&
                                                    (point == 0 || digits[point - 1] == '-')) {
        digits.insert(digits.begin() + static_cast<std::ptrdiff_t>(point), '0');
    }
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
    // The grammar above doesn't limit length, so a number with hundreds of digits can still be too
    // large for a double. from_chars reports that as an error and the text is refused.
    if (error != std::errc{} || end != digits.data() + digits.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<long> ParseInteger(std::string_view text) {
    // from_chars takes a minus but not a plus; one leading plus is allowed, a second is junk.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Tested after the first plus is gone, so a lone "+" and "++3" both end here.
    if (text.empty() || text.front() == '+') return std::nullopt;
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value too large for a long comes back as an error, not wrapped around. The end check
    // refuses partly read words such as "12a" or "3.0".
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// --- line splitting --------------------------------------------------------------------

namespace {

// A carriage return is no separator. ParseScript has removed the one at the line's end before
// words are split.
bool IsSpace(char character) { return character == ' ' || character == '\t'; }

std::string_view TrimLeft(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    return text;
}

std::string_view TrimRight(std::string_view text) {
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Trimming at the top of each round makes a run of blanks count as one break and keeps trailing
// blanks from adding an empty word. There is no quoting, so an argument can't contain a space.
std::vector<std::string> SplitWords(std::string_view text) {
    std::vector<std::string> words;
    while (true) {
        text = TrimLeft(text);
        if (text.empty()) return words;
        std::size_t length = 0;
        while (length < text.size() && !IsSpace(text[length])) ++length;
        words.emplace_back(text.substr(0, length));
        text.remove_prefix(length);
    }
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsValidUtf8(std::string_view text) {
    std::size_t index = 0;
    while (index < text.size()) {
        const auto lead = static_cast<unsigned char>(text[index]);
        std::size_t length = 0;
        // The range allowed for the second byte. Certain lead bytes narrow it below; later bytes
        // use the full 0x80 to 0xBF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++index;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // E0 followed by less than A0 would spell a character that fits in two bytes.
            if (lead == 0xE0) low = 0xA0;
            // ED followed by A0 or more would be a surrogate, U+D800 and up.
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // F0 followed by less than 90 would spell a character that fits in three bytes.
            if (lead == 0xF0) low = 0x90;
            // F4 90 would start at U+110000, one past the last code point.
            if (lead == 0xF4) high = 0x8F;
        } else {
            // Stray continuation bytes, C0 and C1 (always overlong) and F5 and above.
            return false;
        }
        // Must come before the loop, which reads up to `length` bytes without checking the end of
        // the text.
        if (index + length > text.size()) return false;
        for (std::size_t offset = 1; offset < length; ++offset) {
            const auto next = static_cast<unsigned char>(text[index + offset]);
            const unsigned char min = offset == 1 ? low : 0x80;
            const unsigned char max = offset == 1 ? high : 0xBF;
            if (next < min || next > max) return false;
        }
        index += length;
    }
    return true;
}

// The text goes in unescaped. FormatError escapes control bytes when the whole message is put
// together.
std::string Quoted(std::string_view text) {
    std::string quoted = "'";
    quoted += text;
    quoted += '\'';
    return quoted;
}

std::string ExpectedArgumentCount(const CommandRule& rule) {
    if (rule.maxArguments == kUnlimitedArguments) {
        return "at least " + std::to_string(rule.minArguments);
    }
    if (rule.minArguments == rule.maxArguments) return std::to_string(rule.minArguments);
    return std::to_string(rule.minArguments) + " to " + std::to_string(rule.maxArguments);
}

// Compares whole entries between bars, so "dat" doesn't match "data". An empty list accepts
// nothing.
bool IsChoice(std::string_view choices, std::string_view word) {
    while (!choices.empty()) {
        const std::size_t bar = choices.find('|');
        if (choices.substr(0, bar) == word) return true;
        if (bar == std::string_view::npos) break;
        choices.remove_prefix(bar + 1);
    }
    return false;
}

// The values a number argument accepts: its kind's bound joined with its rule's range.
struct Bounds {
    // Infinite bounds mean "no limit", and Expected leaves such a side out of its text.
    double lower = -std::numeric_limits<double>::infinity();
    bool lowerExcluded = false;  // "> 0" rather than ">= 0"
    double upper = std::numeric_limits<double>::infinity();
    bool whole = false;

    bool Contain(double value) const {
        return (lowerExcluded ? value > lower : value >= lower) && value <= upper;
    }
};

Bounds BoundsOf(const ArgumentRule& argument) {
    Bounds bounds;
    switch (argument.kind) {
        case ArgumentKind::NonNegativeNumber: bounds.lower = 0; break;
        case ArgumentKind::PositiveNumber: bounds.lower = 0; bounds.lowerExcluded = true; break;
        case ArgumentKind::NonNegativeInteger: bounds.lower = 0; bounds.whole = true; break;
        case ArgumentKind::PositiveInteger: bounds.lower = 1; bounds.whole = true; break;
        default: break;
    }
    // The range can tighten the kind's bound but never loosen it. The comparison is strict so that
    // an equal minimum keeps the exclusion: the duration of `drag` is a PositiveNumber with range
    // 0 to 600, and 0 must stay refused.
    if (argument.range.minimum > bounds.lower) {
        bounds.lower = argument.range.minimum;
        bounds.lowerExcluded = false;
    }
    bounds.upper = std::min(bounds.upper, argument.range.maximum);
    return bounds;
}

// "86400", "-100000", "0.5": bounds as a script would write them.
std::string BoundText(double value) {
    // The size limit keeps the cast within long long. Whole numbers take this path because a
    // stream's default six digits would print 5184000 as 5.184e+06.
    if (value == std::floor(value) && std::abs(value) < 1e15) return std::to_string(static_cast<long long>(value));
    std::ostringstream text;
    text << value;
    return text.str();
}

// "a whole number from 0 to 5184000", "a number > 0 and <= 600", "a number >= 0", "a number".
std::string Expected(const Bounds& bounds) {
    std::string text = bounds.whole ? "a whole number" : "a number";
    const bool hasLower = std::isfinite(bounds.lower);
    const bool hasUpper = std::isfinite(bounds.upper);
    // "from 0 to 600" would read as if 0 were allowed, so an excluded lower bound takes the longer
    // form: "a number > 0 and <= 600".
    if (hasLower && hasUpper && !bounds.lowerExcluded) {
        return text + " from " + BoundText(bounds.lower) + " to " + BoundText(bounds.upper);
    }
    if (hasLower) text += (bounds.lowerExcluded ? " > " : " >= ") + BoundText(bounds.lower);
    if (hasLower && hasUpper) text += " and";
    if (hasUpper) text += " <= " + BoundText(bounds.upper);
    return text;
}

// What is wrong with `word` as this argument, or nothing.
std::optional<std::string> CheckArgument(const ArgumentRule& argument, std::string_view word) {
    // Words and choices are settled inside the switch; the number kinds leave it for the shared
    // range check below.
    switch (argument.kind) {
        case ArgumentKind::Word:
            return std::nullopt;
        case ArgumentKind::Choice:
            if (IsChoice(argument.choices, word)) return std::nullopt;
            return "expected one of " + std::string(argument.choices) + ", got " + Quoted(word);
        case ArgumentKind::Number:
        case ArgumentKind::NonNegativeNumber:
        case ArgumentKind::PositiveNumber:
        case ArgumentKind::NonNegativeInteger:
        case ArgumentKind::PositiveInteger:
            break;
    }
    const Bounds bounds = BoundsOf(argument);
    std::optional<double> value;
    // Whole-number kinds go through ParseInteger, so "3.0" is refused although its value is whole.
    if (bounds.whole) {
        if (auto integer = ParseInteger(word)) value = static_cast<double>(*integer);
    } else {
        value = ParseNumber(word);
    }
    // An unreadable word and one out of range get the same message. `frames -5` gives "N must be a
    // whole number from 0 to 5184000, got '-5'".
    if (value && bounds.Contain(*value)) return std::nullopt;
    return std::string(argument.label) + " must be " + Expected(bounds) + ", got " + Quoted(word);
}

// Validates one non-blank line against the table.
std::variant<ScriptCommand, std::string> ParseLine(std::string_view line,
                                                   std::span<const CommandRule> rules) {
    line = TrimLeft(line);
    std::size_t nameLength = 0;
    // A `#` ends the name too, so `dump#note` is the command `dump` with a comment.
    while (nameLength < line.size() && !IsSpace(line[nameLength]) && line[nameLength] != '#') {
        ++nameLength;
    }
    ScriptCommand command;
    command.name = std::string(line.substr(0, nameLength));
    const CommandRule* rule = FindCommandRule(command.name, rules);
    if (!rule) return "unknown command " + Quoted(command.name);

    std::string_view after = line.substr(nameLength);
    if (rule->text == TextMode::RestOfLine) {
        // One separator, then the text as typed: spaces, `#` and all.
        if (!after.empty() && !IsSpace(after.front())) {
            // Reached when a `#` touches the name of a text command, as in `type#x`.
            return "expected a space after " + Quoted(command.name);
        }
        // Just one separator goes: `type` followed by two spaces and "hi" keeps " hi". A bare
        // `type` is accepted with an empty text.
        if (!after.empty()) after.remove_prefix(1);
        command.rest = std::string(after);
        return command;
    }

    // The cut is made inside words as well: `tap a#b` has the argument "a". Without a `#`, find
    // returns npos and the whole text stays.
    after = after.substr(0, after.find('#'));
    // `rest` loses its outer blanks but keeps the spacing between words, which `args` does not.
    command.rest = std::string(TrimRight(TrimLeft(after)));
    command.args = SplitWords(after);
    const std::size_t count = command.args.size();
    // Checked before the words themselves, so the loops below can rely on a count the rule allows.
    if (count < rule->minArguments || count > rule->maxArguments) {
        return Quoted(command.name) + " takes " + ExpectedArgumentCount(*rule) + " argument" +
               (rule->maxArguments == 1 ? "" : "s") + ", got " + std::to_string(count) +
               " (usage: " + CommandUsage(*rule) + ")";
    }
    // A single word skips this and goes to the ordinary check, so the alone word must also pass
    // its argument's own rule.
    if (!rule->aloneWord.empty() && count > 1) {
        for (const std::string& word : command.args) {
            if (word == rule->aloneWord) {
                return Quoted(rule->aloneWord) + " must be the only argument of " +
                       Quoted(command.name);
            }
        }
    }
    for (std::size_t index = 0; index < count; ++index) {
        if (auto problem = CheckArgument(*RuleAt(*rule, index), command.args[index])) {
            return Quoted(command.name) + ": " + *problem;
        }
    }
    return command;
}

}  // namespace

// --- parsing ---------------------------------------------------------------------------

ScriptResult ParseScript(std::string_view text, std::span<const CommandRule> rules) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

    std::vector<ScriptCommand> commands;
    int lineNumber = 0;
    while (!text.empty()) {
        // Counts blank and comment lines too, so the number matches what an editor shows.
        ++lineNumber;
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // `line` still views the same buffer, so shortening `text` doesn't disturb it. A last line
        // without a newline uses up all that is left and ends the loop.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);

        // Done before comments are skipped, so a bad byte inside a comment is an error as well.
        if (!IsValidUtf8(line)) {
            return ScriptError{lineNumber, "not valid UTF-8 (save the script as UTF-8)"};
        }
        const std::string_view content = TrimLeft(line);
        if (content.empty() || content.front() == '#') continue;

        auto parsed = ParseLine(content, rules);
        if (auto* problem = std::get_if<std::string>(&parsed)) {
            return ScriptError{lineNumber, std::move(*problem)};
        }
        auto& command = std::get<ScriptCommand>(parsed);
        // ParseLine doesn't know its position in the script, so the number is filled in here.
        command.line = lineNumber;
        commands.push_back(std::move(command));
    }
    // An empty script, or one with comments alone, is a success with no commands.
    return commands;
}

ScriptResult LoadScriptFile(const std::string& path, std::span<const CommandRule> rules) {
    std::string reason;
    const auto contents = platform::ReadRegularFile(path, kMaxScriptBytes, &reason);
    if (!contents) return ScriptError{0, "cannot read script: " + reason};
    // The commands own copies of their text, so nothing refers to `contents` once this returns.
    return ParseScript(*contents, rules);
}

// A backslash already in the text is not doubled, so the result is meant for reading and can't be
// turned back reliably.
std::string EscapeControlBytes(std::string_view text) {
    constexpr char kHex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte == '\t') {
            escaped += "\\t";
        } else if (byte == '\n') {
            escaped += "\\n";
        } else if (byte == '\r') {
            escaped += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            escaped += "\\x";
            // The high and low halves of the byte each give one digit: 0x1B becomes "\x1b".
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0xF];
        } else if (byte == 0xC2 && index + 1 < text.size() && static_cast<unsigned char>(text[index + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[index + 1]) <= 0x9F) {
            // U+0080 to U+009F in UTF-8: C1 controls, e.g. U+009B, a one-character escape introducer.
            const auto low = static_cast<unsigned char>(text[++index]);
            escaped += "\\u00";
            escaped += kHex[low >> 4];
            escaped += kHex[low & 0xF];
        } else {
            // Other multi-byte characters pass through here byte by byte and come out unchanged.
            escaped += static_cast<char>(byte);
        }
    }
    return escaped;
}

std::string FormatError(const std::string& scriptPath, const ScriptError& error) {
    const std::string where = error.line <= 0 ? scriptPath : scriptPath + ":" + std::to_string(error.line);
    // Escaping the joined text covers the path as well as the message, so an error stays on one
    // line even if either contains a newline.
    return EscapeControlBytes(where + ": " + error.message);
}

}  // namespace engine
