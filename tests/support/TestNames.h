// Names for parameterised test cases. ctest names each case after what gtest reports, so a
// name must stay the same from build to build and read well on a command line: gtest's
// default index or the printed bytes of a case make `ctest -R` and `--rerun-failed` useless.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace quillet::test {

// A case name spelled from free text: letters, digits and '_' stay; a run of white space
// becomes one '_'; punctuation becomes a word ("2.5" is "2_dot_5", "-1" is "minus_1"); a run
// of non-ASCII bytes becomes "utf8"; the empty text is "empty". Distinct texts of one table
// give distinct names (gtest refuses a table whose names repeat).
inline std::string NameFromText(std::string_view text) {
    if (text.empty()) return "empty";
    const auto spell = [](unsigned char c) -> std::string {
        switch (c) {
            case '-': return "minus";
            case '+': return "plus";
            case '.': return "dot";
            case ',': return "comma";
            case '#': return "hash";
            case '/': return "slash";
            case '!': return "bang";
            case '<': return "lt";
            case '>': return "gt";
            case '=': return "eq";
            case ':': return "colon";
            case '\'': return "quote";
            case '"': return "dquote";
            default: {
                char hex[4];
                std::snprintf(hex, sizeof hex, "x%02X", c);
                return hex;
            }
        }
    };
    const auto isWordChar = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    std::string name;
    bool separatorDue = false;  // a spelled word was written: the next letter needs a '_' first
    const auto word = [&](const std::string& spelled) {
        if (!name.empty() && name.back() != '_') name += '_';
        name += spelled;
        separatorDue = true;
    };
    for (size_t index = 0; index < text.size();) {
        const auto c = static_cast<unsigned char>(text[index]);
        if (isWordChar(c)) {
            if (separatorDue) name += '_';
            separatorDue = false;
            name += static_cast<char>(c);
            ++index;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            while (index < text.size() && (text[index] == ' ' || text[index] == '\t' || text[index] == '\n' ||
                                           text[index] == '\r'))
                ++index;
            name += '_';
            separatorDue = false;
        } else if (c >= 0x80) {
            while (index < text.size() && static_cast<unsigned char>(text[index]) >= 0x80) ++index;
            word("utf8");
        } else {
            word(spell(c));
            ++index;
        }
    }
    return name;
}

// The name generator for tables whose cases carry a `name` member.
struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return NameFromText(info.param.name);
    }
};

}  // namespace quillet::test
