/*
 * Exercises the script parser from single numbers up to whole files, then the text of its errors
 * and the command table that drives it. Most of the parsing tests go through ParseOk or ParseBad,
 * which unpack the parser's either-commands-or-error result and turn the wrong alternative into a
 * test failure. Both use the table from Grammar(), which joins the built-in rows with sample host
 * rows, so the two sets are parsed under the same rules. The file tests instead share a directory
 * named after the process, which the fixture removes after each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/script/Script.h"
#include "tests/support/TestNames.h"

namespace engine {
namespace {

// A host app's own rows on top of the generic ones, with every kind of argument rule.
constexpr std::array<ArgumentRule, 1> kNetwork{{{"", ArgumentKind::Choice, "none|data|wifi"}}};
// The lower bound comes from the kind, not from a range given here: `sdk 33` parses and `sdk 0` is
// rejected.
constexpr std::array<ArgumentRule, 1> kSdk{{{"N", ArgumentKind::PositiveInteger}}};
// A choice row leaves its label empty because the usage text shows the choices in its place: this
// pair reads `permission NAME grant|deny|never`.
constexpr std::array<ArgumentRule, 2> kPermission{{{"NAME"}, {"", ArgumentKind::Choice, "grant|deny|never"}}};
constexpr std::array<ArgumentRule, 1> kPermissions{{{"", ArgumentKind::Choice, "grant|deny|never"}}};
constexpr std::array<ArgumentRule, 1> kSettingsReturn{{{"", ArgumentKind::Choice, "grant|deny"}}};
constexpr std::array<ArgumentRule, 1> kNames{{{"NAME"}}};
// This label is display text, not a list of choices. The argument is a free word, so `none` and
// `pictures/page.png` both come through as plain arguments and the host has to tell them apart.
constexpr std::array<ArgumentRule, 1> kCameraFile{{{"FILE|none"}}};
// The two numbers are the least and greatest argument counts. The `recognize` row takes one or
// more words, and its last field names a word that may only stand alone: `recognize none` parses,
// while `recognize cat none` is an error.
constexpr std::array<CommandRule, 7> kHostRows{{
    {"network", kNetwork, 1, 1},
    {"sdk", kSdk, 1, 1},
    {"permission", kPermission, 2, 2},
    {"permissions", kPermissions, 1, 1},
    {"settings-return", kSettingsReturn, 1, 1},
    {"recognize", kNames, 1, kUnlimitedArguments, TextMode::Words, "none"},
    {"camera", kCameraFile, 1, 1},
}};

const std::vector<CommandRule>& Grammar() {
    // Built once, on first use, and kept until the program ends. CommandUsageTest holds a pointer
    // to a row of this table after the lookup returns, so a table rebuilt on each call and
    // returned by value would leave that pointer dangling.
    static const std::vector<CommandRule> rules = [] {
        std::vector<CommandRule> all(ScriptCommandRules().begin(), ScriptCommandRules().end());
        // Host rows go after the built-in ones. The CommandTable test checks that no built-in name
        // appears among them, so the order does not decide which row a name finds.
        all.insert(all.end(), kHostRows.begin(), kHostRows.end());
        return all;
    }();
    return rules;
}

// The commands of a script that must parse; fails the test with the error otherwise.
std::vector<ScriptCommand> ParseOk(std::string_view text) {
    auto result = ParseScript(text, Grammar());
    if (auto* error = std::get_if<ScriptError>(&result)) {
        // ADD_FAILURE records the failure but lets the test run on, so the caller receives an
        // empty list. Callers therefore assert the size before they index into it.
        ADD_FAILURE() << "line " << error->line << ": " << error->message;
        return {};
    }
    return std::get<std::vector<ScriptCommand>>(result);
}

// The error of a script that must not parse.
ScriptError ParseBad(std::string_view text) {
    auto result = ParseScript(text, Grammar());
    if (auto* error = std::get_if<ScriptError>(&result)) return *error;
    // Reached when the text parsed after all. The test is already marked as failed, and the
    // default error returned below just lets the caller's own checks finish.
    ADD_FAILURE() << "parsed although it should not: " << text;
    return {};
}

// --- numbers -------------------------------------------------------------------

struct NumberCase {
    const char* text;
    // An empty optional means the text must be refused, which keeps a refusal distinct from a
    // valid 0.
    std::optional<double> expected;
};

// An empty fixture whose purpose is to bind the parameter type for TEST_P. The other parameterized
// suites here follow the same pattern.
class ParseNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ParseNumberTest, AcceptsPlainDecimalsOnly) {
    const auto& [text, expected] = GetParam();
    // Exact comparison of doubles works here because the expected values, such as 2.5 and -0.25,
    // are exactly representable in binary.
    EXPECT_EQ(ParseNumber(text), expected) << '"' << text << '"';
}

// The accepted form is one optional sign, then digits with at most one point and at least one
// digit on either side of it. So `.5` and `3.` pass, but `.` and `-` do not. Exponents, `inf`,
// `nan`, hexadecimal and leading blanks are listed because the C library's strtod would take them.
// The generated names must be unique within the suite and valid as identifiers, which GoogleTest
// requires.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ParseNumberTest,
    ::testing::Values(NumberCase{"0", 0.0}, NumberCase{"2.5", 2.5}, NumberCase{"-1", -1.0},
                      NumberCase{"+3", 3.0}, NumberCase{".5", 0.5}, NumberCase{"-.25", -0.25},
                      NumberCase{"3.", 3.0}, NumberCase{"007", 7.0}, NumberCase{"", std::nullopt},
                      NumberCase{"-", std::nullopt}, NumberCase{".", std::nullopt},
                      NumberCase{"+-1", std::nullopt}, NumberCase{"1e3", std::nullopt},
                      NumberCase{"inf", std::nullopt}, NumberCase{"nan", std::nullopt},
                      NumberCase{"1.2.3", std::nullopt}, NumberCase{"1,5", std::nullopt},
                      NumberCase{" 1", std::nullopt}, NumberCase{"1 ", std::nullopt},
                      NumberCase{"0x10", std::nullopt}, NumberCase{"2s", std::nullopt}),
    [](const auto& info) { return quillet::test::NameFromText(info.param.text); });

TEST(ParseNumberLimits, RejectsValuesThatDoNotFitADouble) {
    // A 1 with 400 zeros is 1e400, while the largest double is about 1.8e308. The result has to be
    // empty rather than infinity, since an infinite value would count as a number.
    EXPECT_EQ(ParseNumber("1" + std::string(400, '0')), std::nullopt);
}

struct IntegerCase {
    const char* text;
    std::optional<long> expected;
};

class ParseIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ParseIntegerTest, AcceptsWholeNumbersOnly) {
    const auto& [text, expected] = GetParam();
    EXPECT_EQ(ParseInteger(text), expected) << '"' << text << '"';
}

// A second sign is refused in either order, and `1.0` is refused although its value is whole. The
// last row has twenty digits, more than a 64-bit long can hold, and must give no value instead of
// being clamped to the largest one.
INSTANTIATE_TEST_SUITE_P(
    Integers, ParseIntegerTest,
    ::testing::Values(IntegerCase{"0", 0L}, IntegerCase{"12", 12L}, IntegerCase{"-3", -3L},
                      IntegerCase{"+4", 4L}, IntegerCase{"", std::nullopt},
                      IntegerCase{"+", std::nullopt}, IntegerCase{"++1", std::nullopt},
                      IntegerCase{"-+1", std::nullopt}, IntegerCase{"1.0", std::nullopt},
                      IntegerCase{"12a", std::nullopt}, IntegerCase{" 1", std::nullopt},
                      IntegerCase{"99999999999999999999", std::nullopt}),
    [](const auto& info) { return quillet::test::NameFromText(info.param.text); });

// --- good lines ------------------------------------------------------------------

struct GoodLine {
    const char* text;
    const char* name;
    // The arguments split at blanks. This stays empty for `type`, whose text is kept whole in the
    // rest.
    std::vector<std::string> args;
    // What follows the name, with inner spacing kept. For commands that split into words, the
    // outer blanks and a trailing comment are removed first.
    const char* rest;
};

class GoodLineTest : public ::testing::TestWithParam<GoodLine> {};

TEST_P(GoodLineTest, ParsesIntoNameArgumentsAndRest) {
    const GoodLine& expected = GetParam();
    const auto commands = ParseOk(expected.text);
    // Stops here on a wrong count, because ParseOk returns an empty list on failure and the lines
    // below read element 0.
    ASSERT_EQ(commands.size(), 1u) << expected.text;
    EXPECT_EQ(commands[0].line, 1);
    EXPECT_EQ(commands[0].name, expected.name);
    EXPECT_EQ(commands[0].args, expected.args);
    EXPECT_EQ(commands[0].rest, expected.rest);
}

// The layout rows show where word commands and `type` differ. In `tap  next   page  # two words`
// the arguments are `next` and `page`, and the rest is `next   page`: the three inner spaces
// survive, the outer blanks and comment go. In `type  two spaces ` the first space is the
// separator, so the second space and the trailing one belong to the text, and a `#` there is
// ordinary text too. The edge rows show that the range limits themselves are accepted.
INSTANTIATE_TEST_SUITE_P(
    Commands, GoodLineTest,
    ::testing::Values(
        GoodLine{"wait 0.5", "wait", {"0.5"}, "0.5"},
        GoodLine{"wait 0", "wait", {"0"}, "0"},
        GoodLine{"frames 0", "frames", {"0"}, "0"},
        GoodLine{"tap play", "tap", {"play"}, "play"},
        GoodLine{"tap chapter 3", "tap", {"chapter", "3"}, "chapter 3"},
        GoodLine{"back", "back", {}, ""},
        GoodLine{"touch -10 20.5", "touch", {"-10", "20.5"}, "-10 20.5"},
        GoodLine{"drag 0 0 100 100 0.25", "drag", {"0", "0", "100", "100", "0.25"},
                 "0 0 100 100 0.25"},
        GoodLine{"pinch 100 200", "pinch", {"100", "200"}, "100 200"},
        // Every number at the edges of its range.
        GoodLine{"wait 86400", "wait", {"86400"}, "86400"},
        GoodLine{"frames 5184000", "frames", {"5184000"}, "5184000"},
        GoodLine{"touch -100000 100000", "touch", {"-100000", "100000"}, "-100000 100000"},
        GoodLine{"drag -100000 0 100000 0 600", "drag", {"-100000", "0", "100000", "0", "600"},
                 "-100000 0 100000 0 600"},
        GoodLine{"drag 0 0 1 1 0.001", "drag", {"0", "0", "1", "1", "0.001"}, "0 0 1 1 0.001"},
        GoodLine{"pinch 0 100000", "pinch", {"0", "100000"}, "0 100000"},
        GoodLine{"network wifi", "network", {"wifi"}, "wifi"},
        GoodLine{"sdk 33", "sdk", {"33"}, "33"},
        GoodLine{"permission camera never", "permission", {"camera", "never"}, "camera never"},
        GoodLine{"permissions grant", "permissions", {"grant"}, "grant"},
        GoodLine{"settings-return deny", "settings-return", {"deny"}, "deny"},
        GoodLine{"recognize cat dog", "recognize", {"cat", "dog"}, "cat dog"},
        GoodLine{"recognize none", "recognize", {"none"}, "none"},
        GoodLine{"camera none", "camera", {"none"}, "none"},
        GoodLine{"camera pictures/page.png", "camera", {"pictures/page.png"}, "pictures/page.png"},
        GoodLine{"dump", "dump", {}, ""},
        GoodLine{"screenshot out.png", "screenshot", {"out.png"}, "out.png"},
        // Layout and comments.
        GoodLine{"  \twait\t1   # settle", "wait", {"1"}, "1"},
        GoodLine{"tap  next   page  # two words", "tap", {"next", "page"}, "next   page"},
        GoodLine{"dump# right after the name", "dump", {}, ""},
        // Text is taken verbatim after exactly one space.
        GoodLine{"type 안녕하세요", "type", {}, "안녕하세요"},
        GoodLine{"type", "type", {}, ""},
        GoodLine{"type ", "type", {}, ""},
        GoodLine{"type  two spaces ", "type", {}, " two spaces "},
        GoodLine{"type C# is # not a comment", "type", {}, "C# is # not a comment"}),
    [](const auto& info) { return quillet::test::NameFromText(info.param.text); });

// --- bad lines -------------------------------------------------------------------

struct BadLine {
    // A std::string rather than a const char* because one row builds its text at run time by
    // appending twenty zeros.
    std::string text;
    std::vector<std::string> messageParts;  // each must appear in the message
};

class BadLineTest : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadLineTest, IsRejectedWithAReason) {
    const BadLine& bad = GetParam();
    const ScriptError error = ParseBad(bad.text);
    EXPECT_EQ(error.line, 1) << bad.text;
    // Looks for fragments instead of comparing whole messages, so wording may change as long as
    // the command, the value and the expected form are still named.
    for (const std::string& part : bad.messageParts) {
        EXPECT_NE(error.message.find(part), std::string::npos)
            << "message \"" << error.message << "\" lacks \"" << part << '"';
    }
}

// The rows cover unknown names, wrong counts, malformed values and values out of range. Names and
// choices are case-sensitive, so `Dump` and `WIFI` fail. A no-break space does not end a name,
// which makes `type` followed by one an unknown command. Lower bounds differ: `wait 0` is legal,
// but `drag` needs a duration above 0. The twenty-digit `frames` value does not fit a 64-bit long,
// yet it must report the same range as 5184001 does, not a vaguer error.
INSTANTIATE_TEST_SUITE_P(
    Commands, BadLineTest,
    ::testing::Values(
        BadLine{"wiat 1", {"unknown command", "'wiat'"}},
        BadLine{"typex hello", {"unknown command", "'typex'"}},
        BadLine{"Dump", {"unknown command", "'Dump'"}},
        BadLine{"wait", {"'wait'", "1 argument", "got 0", "wait S"}},
        BadLine{"wait 1 2", {"'wait'", "got 2"}},
        BadLine{"back now", {"'back'", "0 arguments", "got 1"}},
        BadLine{"tap", {"'tap'", "1 to 2", "tap NAME [ARG]"}},
        BadLine{"tap a b c", {"'tap'", "got 3"}},
        BadLine{"touch 1", {"'touch'", "touch X Y"}},
        BadLine{"drag 0 0 1 1", {"'drag'", "got 4", "drag X0 Y0 X1 Y1 S"}},
        BadLine{"recognize", {"'recognize'", "at least 1"}},
        BadLine{"wait soon", {"'wait'", "S must be", "'soon'"}},
        BadLine{"wait -1", {"'wait'", "from 0 to 86400", "'-1'"}},
        BadLine{"wait 1s", {"'1s'"}},
        BadLine{"frames 1.5", {"'frames'", "whole number", "'1.5'"}},
        BadLine{"frames -2", {"'frames'", "'-2'"}},
        BadLine{"touch 10 up", {"'touch'", "Y must be", "'up'"}},
        BadLine{"drag 0 0 1 1 0", {"'drag'", "S must be", "> 0", "'0'"}},
        BadLine{"pinch -5 10", {"'pinch'", "D0", "'-5'"}},
        // Numbers past their range: each message names the command, the value and the range.
        BadLine{"wait 86400.5", {"'wait'", "S must be a number from 0 to 86400", "'86400.5'"}},
        // Seconds so many that the frame count would overflow and nothing would run.
        BadLine{"wait 1" + std::string(20, '0'), {"'wait'", "from 0 to 86400"}},
        BadLine{"frames 5184001", {"'frames'", "N must be a whole number from 0 to 5184000", "'5184001'"}},
        BadLine{"frames 99999999999999", {"'frames'", "from 0 to 5184000", "'99999999999999'"}},
        BadLine{"frames 99999999999999999999", {"'frames'", "from 0 to 5184000"}},
        BadLine{"touch 100001 0", {"'touch'", "X must be a number from -100000 to 100000", "'100001'"}},
        BadLine{"touch 0 -100000.5", {"'touch'", "Y must be", "'-100000.5'"}},
        BadLine{"drag 0 0 0 250000 1", {"'drag'", "Y1 must be a number from -100000 to 100000", "'250000'"}},
        BadLine{"drag 0 0 1 1 600.5", {"'drag'", "S must be a number > 0 and <= 600", "'600.5'"}},
        BadLine{"pinch 0 100001", {"'pinch'", "D1 must be a number from 0 to 100000", "'100001'"}},
        BadLine{"sdk 0", {"'sdk'", "'0'"}},
        BadLine{"sdk latest", {"'sdk'", "'latest'"}},
        BadLine{"network lte", {"'network'", "none|data|wifi", "'lte'"}},
        BadLine{"network WIFI", {"'WIFI'"}},
        BadLine{"permission camera allow", {"'permission'", "grant|deny|never", "'allow'"}},
        BadLine{"permissions maybe", {"grant|deny|never", "'maybe'"}},
        BadLine{"settings-return never", {"grant|deny", "'never'"}},
        BadLine{"recognize cat none", {"'none'", "only argument"}},
        BadLine{"type\u00a0x", {"unknown command"}},
        BadLine{"wait # the number went into the comment", {"'wait'", "got 0"}}),
    [](const auto& info) { return quillet::test::NameFromText(info.param.text); });

// --- whole scripts ------------------------------------------------------------------

TEST(ParseScriptLayout, SkipsBlankLinesAndCommentsButKeepsLineNumbers) {
    const auto commands = ParseOk(
        "# walkthrough\n"
        "\n"
        "wait 1\n"
        "   \t \n"
        "    # indented comment\n"
        "dump\n"
        "tap play");  // no final newline
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].line, 3);
    EXPECT_EQ(commands[1].line, 6);
    EXPECT_EQ(commands[2].line, 7);
    EXPECT_EQ(commands[2].args, std::vector<std::string>{"play"});
}

TEST(ParseScriptLayout, EmptyScriptHasNoCommands) {
    // ParseOk also returns an empty list for a script that fails to parse, but it marks the test
    // as failed then, so an error cannot pass for an empty script.
    EXPECT_TRUE(ParseOk("").empty());
    EXPECT_TRUE(ParseOk("\n\n# nothing\n").empty());
}

TEST(ParseScriptLayout, ToleratesWindowsLineEndingsAndAByteOrderMark) {
    const auto commands = ParseOk("\xEF\xBB\xBFwait 2\r\ntype 가나\r\n\r\nnetwork data\r\n");
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].name, "wait");
    EXPECT_EQ(commands[0].args, std::vector<std::string>{"2"});
    EXPECT_EQ(commands[1].rest, "가나");  // the carriage return is not part of the text
    EXPECT_EQ(commands[2].line, 4);
    EXPECT_EQ(commands[2].args, std::vector<std::string>{"data"});
}

TEST(ParseScriptErrors, ReportsTheFirstBadLine) {
    const ScriptError error = ParseBad("wait 1\n\nfly away\nnetwork lte\n");
    EXPECT_EQ(error.line, 3);
    EXPECT_NE(error.message.find("'fly'"), std::string::npos) << error.message;
}

TEST(ParseScriptErrors, CountsLinesWithWindowsEndings) {
    EXPECT_EQ(ParseBad("dump\r\n# note\r\nframes x\r\n").line, 3);
}

struct Utf8Case {
    // Names the test case. It is given by hand because the bytes themselves are not valid text to
    // build a name from.
    const char* name;
    std::string bytes;
};

class InvalidUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(InvalidUtf8Test, IsRejectedOnItsLine) {
    // The bytes sit in the text of `type`, which takes its text verbatim, so no argument rule can
    // be what rejects them. The good first line makes sure the error carries the line of the bytes
    // and not simply 1.
    const ScriptError error = ParseBad("dump\ntype " + GetParam().bytes + "\n");
    EXPECT_EQ(error.line, 2);
    EXPECT_NE(error.message.find("UTF-8"), std::string::npos) << error.message;
}

// Each row breaks UTF-8 in a different way. In the truncated case the newline added by the test
// follows the cut sequence, so the decoder has to notice a wrong next byte, not just the end of
// the input.
INSTANTIATE_TEST_SUITE_P(
    Bytes, InvalidUtf8Test,
    ::testing::Values(Utf8Case{"Latin1", "caf\xE9"}, Utf8Case{"LoneContinuation", "\x80"},
                      Utf8Case{"Truncated", "\xEC\x95"}, Utf8Case{"Overlong", "\xC0\xAF"},
                      Utf8Case{"OverlongThreeBytes", "\xE0\x80\xAF"},
                      Utf8Case{"Surrogate", "\xED\xA0\x80"},
                      Utf8Case{"BeyondUnicode", "\xF4\x90\x80\x80"}),
    [](const auto& info) { return info.param.name; });

// The accepted counterpart of the malformed sequences: a check that refused four-byte sequences
// outright would satisfy the cases above but fail here.
TEST(ParseScriptUtf8, AcceptsFourByteCharacters) {
    const auto commands = ParseOk("type \xF0\x9F\x93\x96 read\n");  // an emoji, then text
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].rest, "\xF0\x9F\x93\x96 read");
}

// --- files ----------------------------------------------------------------------------

class ScriptFileTest : public ::testing::Test {
protected:
    // Runs after a failed assertion as well. Removing a directory that was never created is not an
    // error for remove_all, so a test need not write anything.
    void TearDown() override { std::filesystem::remove_all(directory); }

    // Creates the directory on demand and returns the full path, ready for LoadScriptFile.
    std::string Write(const std::string& name, const std::string& contents) {
        std::filesystem::create_directories(directory);
        const std::string path = (directory / name).string();
        // Binary mode keeps the byte count exact, which the size limit tests depend on. The
        // temporary stream is destroyed at the end of this statement, so the contents are flushed
        // and the file closed before the path is returned.
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

    // The process id keeps test processes that run side by side out of each other's files. This
    // only forms the path; tests that do not start with Write create the directory themselves.
    std::filesystem::path directory = std::filesystem::path(::testing::TempDir()) /
                                      ("script_test_" + std::to_string(::getpid()));
};

TEST_F(ScriptFileTest, LoadsAndParsesAFile) {
    const auto result = LoadScriptFile(Write("ok.txt", "wait 1\ndump\n"));
    ASSERT_TRUE(std::holds_alternative<std::vector<ScriptCommand>>(result));
    const auto& commands = std::get<std::vector<ScriptCommand>>(result);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1].name, "dump");
    EXPECT_EQ(commands[1].line, 2);
}

TEST_F(ScriptFileTest, ReportsTheBadLineOfAFile) {
    const auto result = LoadScriptFile(Write("bad.txt", "dump\nsdk new\n"), Grammar());
    ASSERT_TRUE(std::holds_alternative<ScriptError>(result));
    EXPECT_EQ(std::get<ScriptError>(result).line, 2);
}

TEST_F(ScriptFileTest, UnreadablePathsAreErrorsOnLineZero) {
    std::filesystem::create_directories(directory);
    for (const std::string& path : {(directory / "missing.txt").string(), directory.string()}) {
        const auto result = LoadScriptFile(path);
        ASSERT_TRUE(std::holds_alternative<ScriptError>(result)) << path;
        const auto& error = std::get<ScriptError>(result);
        EXPECT_EQ(error.line, 0) << path;
        EXPECT_NE(error.message.find("cannot read script"), std::string::npos) << error.message;
    }
}

// Whatever is not a regular file of a sensible size is refused before a byte of it is parsed:
// reading a FIFO would wait for a writer, /dev/zero would never end.
TEST_F(ScriptFileTest, RefusesWhatIsNotARegularFileOrIsTooLarge) {
    std::filesystem::create_directories(directory);
    const std::string fifo = (directory / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string tooLarge = "wait 1\n";
    // One byte over the limit. The padding forms a comment line after a valid command, so the size
    // is the only reason for this file to be refused.
    tooLarge.resize(kMaxScriptBytes + 1, '#');
    struct Case {
        const char* name;
        std::string path;
        const char* message;
    };
    // Messages are compared whole here, so each path must be refused for its own reason. The
    // directory row ends in the system's text for that error, while the others use the loader's
    // own wording. A loader that opened the FIFO in blocking mode would hang on its row instead of
    // failing.
    const Case cases[] = {
        {"folder", directory.string(), "cannot read script: Is a directory"},
        {"fifo", fifo, "cannot read script: not a regular file"},
        {"device", "/dev/zero", "cannot read script: not a regular file"},
        {"too large", Write("big.txt", tooLarge), "cannot read script: larger than 4 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = LoadScriptFile(c.path);
        ASSERT_TRUE(std::holds_alternative<ScriptError>(result));
        EXPECT_EQ(std::get<ScriptError>(result).line, 0);
        EXPECT_EQ(std::get<ScriptError>(result).message, c.message);
    }
}

TEST_F(ScriptFileTest, AScriptOfExactlyTheLimitIsRead) {
    std::string script = "frames 2\n";
    // Pads to one byte short of the limit so that the newline added next brings the file to
    // exactly kMaxScriptBytes. The padding is a comment, which leaves `frames 2` as the single
    // command.
    script.resize(kMaxScriptBytes - 1, '#');
    script += '\n';
    const auto result = LoadScriptFile(Write("limit.txt", script));
    // The message after `<<` is evaluated only if the assertion fails. That matters because
    // std::get would throw while the result holds commands.
    ASSERT_TRUE(std::holds_alternative<std::vector<ScriptCommand>>(result)) << std::get<ScriptError>(result).message;
    EXPECT_EQ(std::get<std::vector<ScriptCommand>>(result).size(), 1u);
}

TEST(FormatErrorTest, NamesFileAndLine) {
    EXPECT_EQ(FormatError("walk.txt", ScriptError{12, "unknown command 'x'"}),
              "walk.txt:12: unknown command 'x'");
    EXPECT_EQ(FormatError("walk.txt", ScriptError{0, "cannot read script: gone"}),
              "walk.txt: cannot read script: gone");
}

// A hostile script must not reach the terminal through the line an error repeats.
TEST(FormatErrorTest, EscapesControlBytes) {
    struct Case {
        const char* name;
        std::string message;
        std::string shown;
    };
    // The nul row passes an explicit length of 4, as a string built from the literal alone would
    // end at the nul. In the C1 row the literal is split because a hex escape takes in as many hex
    // digits as follow, and the 3 and 1 would join it. The last row holds a character with the
    // same lead byte as that control, so escaping has to look at the whole character, not the
    // first byte.
    const Case cases[] = {
        {"escape sequence", "unknown command '\x1b[2J\x1b]0;owned\x07'", "unknown command '\\x1b[2J\\x1b]0;owned\\x07'"},
        {"tab, return, newline", "a\tb\rc\nd", "a\\tb\\rc\\nd"},
        {"nul and delete", std::string("x\0y\x7f", 4), "x\\x00y\\x7f"},
        {"C1 control in UTF-8", "\xC2\x9B" "31m", "\\u009b31m"},
        {"text stays", "no button bound to 다음 ü \xC2\xA0", "no button bound to 다음 ü \xC2\xA0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatError("walk.txt", ScriptError{2, c.message}), "walk.txt:2: " + c.shown);
    }
    // The file name is escaped as well as the message.
    EXPECT_EQ(FormatError("bad\x1bname.txt", ScriptError{0, "cannot read script: gone"}),
              "bad\\x1bname.txt: cannot read script: gone");
}

TEST(FormatErrorTest, AParsedHostileLineIsShownEscaped) {
    // The name ends at the space, so the message quotes the control bytes around `jump` but not
    // `now`. This checks the path from the parser's own message to the printed text, where the
    // cases above use messages written by hand.
    const ScriptError error = ParseBad("dump\n\x1b[31mjump\x07 now\n");
    const std::string shown = FormatError("s.txt", error);
    EXPECT_EQ(shown, "s.txt:2: unknown command '\\x1b[31mjump\\x07'");
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);
}

// --- the command table ------------------------------------------------------------------

struct UsageCase {
    const char* command;
    const char* usage;
};

class CommandUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CommandUsageTest, DescribesTheArguments) {
    // The rule points into the table passed in, so that table must still exist when CommandUsage
    // reads the row below.
    const CommandRule* rule = FindCommandRule(GetParam().command, Grammar());
    ASSERT_NE(rule, nullptr) << GetParam().command;
    EXPECT_EQ(CommandUsage(*rule), GetParam().usage);
}

// The usage text follows from the row's counts and labels. `tap` needs one argument and allows
// two, so the second is bracketed. An unlimited count adds dots to the label, and a word that must
// stand alone is shown as a second form of the command.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandUsageTest,
    ::testing::Values(UsageCase{"back", "back"}, UsageCase{"tap", "tap NAME [ARG]"},
                      UsageCase{"drag", "drag X0 Y0 X1 Y1 S"},
                      UsageCase{"network", "network none|data|wifi"},
                      UsageCase{"permission", "permission NAME grant|deny|never"},
                      UsageCase{"type", "type TEXT"},
                      UsageCase{"recognize", "recognize NAME... | recognize none"}),
    [](const auto& info) { return quillet::test::NameFromText(info.param.command); });

TEST(CommandTable, EveryRowIsConsistent) {
    for (const CommandRule& rule : ScriptCommandRules()) {
        SCOPED_TRACE(std::string(rule.name));
        // Compares addresses, not contents: if two rows shared a name, the lookup could return
        // only one of them, and the check would fail for the other.
        EXPECT_EQ(FindCommandRule(rule.name), &rule) << "duplicate name";
        EXPECT_EQ(FindCommandRule(rule.name, kHostRows), nullptr) << "the test's host rows must not shadow it";
        EXPECT_LE(rule.minArguments, rule.maxArguments);
        // A rest-of-line command does not split its text into arguments, so the checks on argument
        // rules do not apply to it.
        if (rule.text == TextMode::RestOfLine) continue;
        // Every position that can be filled has a rule (the last one repeats for "one or more").
        if (rule.maxArguments == kUnlimitedArguments) {
            EXPECT_FALSE(rule.arguments.empty());
        } else {
            // A missing rule would leave an allowed position unchecked, and a surplus one could
            // never be reached.
            EXPECT_EQ(rule.arguments.size(), rule.maxArguments);
        }
        for (const ArgumentRule& argument : rule.arguments) {
            // Holds in both directions: a choice must list its choices, and an argument of another
            // kind must not carry any.
            EXPECT_EQ(argument.kind == ArgumentKind::Choice, !argument.choices.empty());
            // Defined by exclusion, so a kind added later counts as a number and needs a finite
            // range unless it is excluded here too.
            const bool number = argument.kind != ArgumentKind::Word && argument.kind != ArgumentKind::Choice;
            if (number) {
                // A number with no upper bound lets one typo run for ever.
                EXPECT_TRUE(std::isfinite(argument.range.minimum)) << argument.label;
                EXPECT_TRUE(std::isfinite(argument.range.maximum)) << argument.label;
                // Equal bounds pass, which allows a range of a single value.
                EXPECT_LE(argument.range.minimum, argument.range.maximum) << argument.label;
            }
        }
    }
}

TEST(CommandTable, ACustomTableAddsCommandsWithoutCode) {
    constexpr std::array<ArgumentRule, 2> kVolume{
        {{"LEVEL", ArgumentKind::NonNegativeInteger, {}, {0, 10}}, {"", ArgumentKind::Choice, "fade|cut"}}};
    // One argument is required and the second is optional, so `volume 11` has a legal count and
    // gets as far as the range check. There 3 lies within 0 to 10 and 11 does not.
    const std::array<CommandRule, 1> rules{{{"volume", kVolume, 1, 2}}};

    auto good = ParseScript("volume 3 fade\n", rules);
    ASSERT_TRUE(std::holds_alternative<std::vector<ScriptCommand>>(good));
    EXPECT_EQ(std::get<std::vector<ScriptCommand>>(good)[0].args,
              (std::vector<std::string>{"3", "fade"}));

    auto tooLoud = ParseScript("volume 11\n", rules);
    ASSERT_TRUE(std::holds_alternative<ScriptError>(tooLoud));
    // The full message is compared to fix its layout: command, label, expected form with the range
    // taken from the table, then the value as written.
    EXPECT_EQ(std::get<ScriptError>(tooLoud).message, "'volume': LEVEL must be a whole number from 0 to 10, got '11'");

    auto badChoice = ParseScript("volume 3 slow\n", rules);
    ASSERT_TRUE(std::holds_alternative<ScriptError>(badChoice));
    EXPECT_NE(std::get<ScriptError>(badChoice).message.find("fade|cut"), std::string::npos);

    // Only the given table counts.
    auto builtIn = ParseScript("dump\n", rules);
    ASSERT_TRUE(std::holds_alternative<ScriptError>(builtIn));
    EXPECT_NE(std::get<ScriptError>(builtIn).message.find("unknown command"), std::string::npos);
}

}  // namespace
}  // namespace engine
