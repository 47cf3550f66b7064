#pragma once
// Automation scripts: one command a line, checked in full before anything runs, so a typo
// on line 40 fails at once instead of after a minute of simulated time.
//
// Line format: `name arg arg ...`, words split on spaces and tabs. `#` starts a comment
// anywhere on the line, except in commands that take the rest of the line as text (`type`):
// there everything after the single separating space is kept verbatim. Blank lines are
// ignored, a UTF-8 byte-order mark and Windows line endings are tolerated.
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

// --- parsed script ------------------------------------------------------------

struct ScriptCommand {
    int line = 0;                    // 1-based line in the script
    std::string name;                // command word, e.g. "tap"
    std::vector<std::string> args;   // the words after the name (empty for text commands)
    std::string rest;                // everything after the name: verbatim text for `type`,
                                     // the argument words with the comment removed otherwise
};

struct ScriptError {
    int line = 0;  // 0 when not tied to a line (e.g. an unreadable file)
    std::string message;
};

using ScriptResult = std::variant<std::vector<ScriptCommand>, ScriptError>;

// --- command rules --------------------------------------------------------------

enum class ArgumentKind {
    Word,                // any word
    Number,              // any finite decimal
    NonNegativeNumber,   // decimal >= 0
    PositiveNumber,      // decimal > 0
    NonNegativeInteger,  // integer >= 0
    PositiveInteger,     // integer >= 1
    Choice,              // one of the words in `choices`
};

// The values a number argument may take, on top of its kind's own bound (">= 0", "> 0", ">= 1").
// Every number in a command table has a finite range: a typo such as `frames 99999999999999`
// is then an error before the script starts, not an endless run or a count that overflows.
struct NumberRange {
    double minimum = -std::numeric_limits<double>::infinity();
    double maximum = std::numeric_limits<double>::infinity();
};

struct ArgumentRule {
    std::string_view label;                       // shown in usage, e.g. "X"
    ArgumentKind kind = ArgumentKind::Word;
    std::string_view choices{};                   // "none|data|wifi" for Choice
    NumberRange range{};                          // for the number kinds
};

// The ranges of the generic commands' numbers (the README's command table lists them).
inline constexpr double kMaxWaitSeconds = 86400;       // `wait`: a day
inline constexpr double kMaxFrames = 5'184'000;        // `frames`: a day at 60 frames a second
inline constexpr double kMaxCoordinate = 100000;       // `touch`, `drag` points, either sign
inline constexpr double kMaxDragSeconds = 600;         // `drag` duration
inline constexpr double kMaxPinchDistance = 100000;    // `pinch` finger distances

enum class TextMode {
    Words,       // arguments are words, `#` starts a comment
    RestOfLine,  // the rest of the line is one verbatim text, kept in `rest`
};

inline constexpr std::size_t kUnlimitedArguments = std::numeric_limits<std::size_t>::max();

struct CommandRule {
    std::string_view name;
    std::span<const ArgumentRule> arguments{};     // by position; the last one repeats
    std::size_t minArguments = 0;
    std::size_t maxArguments = 0;                  // kUnlimitedArguments for "one or more"
    TextMode text = TextMode::Words;
    std::string_view aloneWord{};                  // a word that must be the only argument
};

// The generic commands of the headless engine (an app's own commands come on top of them).
std::span<const CommandRule> ScriptCommandRules();
// The rule named `name` in `rules`, or null.
const CommandRule* FindCommandRule(std::string_view name,
                                   std::span<const CommandRule> rules = ScriptCommandRules());
// A one-line usage, e.g. "tap NAME [ARG]" or "network none|data|wifi".
std::string CommandUsage(const CommandRule& rule);

// --- parsing ---------------------------------------------------------------------

// Parses and validates every line up front; the first bad line is reported.
ScriptResult ParseScript(std::string_view text,
                         std::span<const CommandRule> rules = ScriptCommandRules());
// Scripts are typed by people; anything bigger is a wrong path, not a script.
inline constexpr std::size_t kMaxScriptBytes = 4 * 1024 * 1024;

// Reads the file and parses it. An unreadable file, one that is not a regular file (a folder, a
// FIFO, a device such as /dev/zero) or one larger than kMaxScriptBytes is an error on line 0.
ScriptResult LoadScriptFile(const std::string& path,
                            std::span<const CommandRule> rules = ScriptCommandRules());
// "FILE:LINE: message", or "FILE: message" for line 0, with control bytes escaped: the message
// echoes script text, and a hostile script must not write terminal escapes through it.
std::string FormatError(const std::string& scriptPath, const ScriptError& error);
// Control bytes as visible escapes: "\t", "\n", "\r", "\x1b", "\x7f"; C1 controls (U+0080 to
// U+009F, which some terminals obey too) as "\u009b". Everything else is kept as it is.
std::string EscapeControlBytes(std::string_view text);

// --- number helpers ---------------------------------------------------------------

// A whole-string decimal such as "2", "-0.5", ".25" or "+3."; no exponent, no junk, finite.
std::optional<double> ParseNumber(std::string_view text);
// A whole-string integer such as "12" or "-3" that fits in a long.
std::optional<long> ParseInteger(std::string_view text);

}  // namespace engine
