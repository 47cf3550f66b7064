// The consent texts built from policy documents, and the version record's rules.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/Engine.h"
#include "platform/Files.h"

#include "app/popups/PopupTerm.h"
#include "app/startup/TitleControl.h"

namespace quillet {
namespace {

// Collects the pieces BuildPolicyText hands to its callback, in order, and returns them as one
// text. The text comes back even when the build stops early; the builder's own result goes to
// complete if the caller passes a pointer. The JSON itself has to be well formed, since parse
// throws on a syntax error, so the broken documents below are broken in structure only.
std::string Build(const char* json, PolicyKind kind, bool* complete = nullptr) {
    std::string text;
    const bool done = BuildPolicyText(nlohmann::json::parse(json), kind, [&](const std::string& piece) { text += piece; });
    if (complete) *complete = done;
    return text;
}

TEST(PolicyText, SectionsLeadParagraphsItemsAndSubItems) {
    // The first item carries "kind" to reach four members, which is what makes its sub-items
    // appear. The second section has an empty title_content, so its items follow the title
    // directly, and the third has a lead but no items.
    const char* document = R"({"policy_list": [
        {"title": "제1조", "title_content": "목적입니다.", "content_list": [
            {"pre_title": "1.", "content_title": "첫째", "sub_content_list": [
                {"pre_title": "가. ", "sub_content_title": "하나"}, {"pre_title": "나. ", "sub_content_title": "둘"}],
             "kind": "list"}]},
        {"title": "제2조", "title_content": "", "content_list": [{"pre_title": "①", "content_title": "항목"}]},
        {"title": "제3조", "title_content": "끝.", "content_list": []}]})";
    bool complete = false;
    // An item's pre_title and content_title are joined with a space, but a sub-item's two parts
    // are joined as they are, so "가. " brings its own space. Sub-items are indented by five spaces
    // and, for Terms, end in a single line break, which puts the next section's title on the very
    // next line.
    EXPECT_EQ(Build(document, PolicyKind::Terms, &complete),
              "제1조\n\n목적입니다.\n\n1. 첫째\n\n     가. 하나\n     나. 둘\n"
              "제2조\n\n① 항목\n\n"
              "제3조\n\n끝.\n\n");
    EXPECT_TRUE(complete);
    // The one difference: privacy sub-items are separated by empty lines.
    EXPECT_EQ(Build(document, PolicyKind::Privacy),
              "제1조\n\n목적입니다.\n\n1. 첫째\n\n     가. 하나\n\n     나. 둘\n\n"
              "제2조\n\n① 항목\n\n"
              "제3조\n\n끝.\n\n");
}

// The number of members in the item decides, not the presence of sub_content_list: the same list
// is shown with one extra member "k", and left out with none or with two. Leaving it out is no
// error here, the item's own line is still written.
TEST(PolicyText, OnlyItemsOfExactlyFourMembersShowSubItems) {
    struct Case {
        const char* name;
        const char* item;
        const char* expected;
    };
    const Case cases[] = {
        {"three members with a list", R"({"pre_title": "1.", "content_title": "a", "sub_content_list": [{"pre_title": "x", "sub_content_title": "y"}]})",
         "T\n\n1. a\n\n"},
        {"four members", R"({"pre_title": "1.", "content_title": "a", "sub_content_list": [{"pre_title": "x", "sub_content_title": "y"}], "k": 1})",
         "T\n\n1. a\n\n     xy\n"},
        {"five members", R"({"pre_title": "1.", "content_title": "a", "sub_content_list": [{"pre_title": "x", "sub_content_title": "y"}], "k": 1, "j": 2})",
         "T\n\n1. a\n\n"},
        {"four members, empty list", R"({"pre_title": "1.", "content_title": "a", "sub_content_list": [], "k": 1})",
         "T\n\n1. a\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Wraps the item in a single section titled T with an empty lead, so each expected text
        // starts with "T\n\n" and the rest comes from the item.
        const std::string document =
            std::string(R"({"policy_list": [{"title": "T", "title_content": "", "content_list": [)") + c.item + "]}]}";
        EXPECT_EQ(Build(document.c_str(), PolicyKind::Terms), c.expected);
    }
}

// Building stops at the first part that can't be read and reports false, but pieces already handed
// over stay. In "section without a lead", title B is written before its missing title_content ends
// the build.
TEST(PolicyText, BrokenDocumentsKeepWhatWasBuilt) {
    struct Case {
        const char* name;
        const char* document;
        const char* expected;
    };
    // An entry is written only once both of its texts are found: "1." without a content_title and
    // "z" without a sub_content_title leave no trace. In the last case "1. c" is written, then the
    // missing list ends the build, so the sound item "2. d" is never reached.
    const Case cases[] = {
        {"no policy list", R"({"other": []})", ""},
        {"list of the wrong type", R"({"policy_list": {}})", ""},
        {"section without a lead", R"({"policy_list": [{"title": "A", "title_content": "", "content_list": []}, {"title": "B"}]})",
         "A\n\nB\n\n"},
        {"title not text", R"({"policy_list": [{"title": 3, "title_content": "", "content_list": []}]})", ""},
        {"item without text", R"({"policy_list": [{"title": "A", "title_content": "L", "content_list": [{"pre_title": "1."}]}]})",
         "A\n\nL\n\n"},
        {"sub-item without text",
         R"({"policy_list": [{"title": "A", "title_content": "", "content_list": [{"pre_title": "1.", "content_title": "c", "sub_content_list": [{"pre_title": "x", "sub_content_title": "y"}, {"pre_title": "z"}], "k": 0}]}]})",
         "A\n\n1. c\n\n     xy\n"},
        {"four members without a list",
         R"({"policy_list": [{"title": "A", "title_content": "", "content_list": [{"pre_title": "1.", "content_title": "c", "a": 1, "b": 2}, {"pre_title": "2.", "content_title": "d"}]}]})",
         "A\n\n1. c\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as true so that the false expected below must come from the build.
        bool complete = true;
        EXPECT_EQ(Build(c.document, PolicyKind::Terms, &complete), c.expected);
        EXPECT_FALSE(complete);
    }
}

// The installed version is "1.0.0" for all rows. An update is needed unless update is "0", or
// version is empty or equal to the installed text. A missing member matches none of these, which
// is why an empty object asks for an update. A member of another type, a non-object or cut-off
// JSON can't be read at all.
TEST(VersionCheck, ReadingAndDeciding) {
    struct Case {
        const char* text;
        bool readable;
        bool needsUpdate;
    };
    // In rows with readable set to false, needsUpdate isn't looked at.
    const Case cases[] = {
        {R"({"force_update":"0","version":"1.0.0","update":"1"})", true, false},
        {R"({"force_update":"0","version":"1.0.1","update":"1"})", true, true},
        {R"({"force_update":"0","version":"1.0.0 ","update":"1"})", true, true},  // exact text comparison
        {R"({"version":"","update":"1"})", true, false},
        {R"({"version":"2.0.0","update":"0"})", true, false},
        {R"({"version":"2.0.0"})", true, true},
        {R"({"update":"1"})", true, true},
        {R"({})", true, true},
        // null is no value, as if the member were left out.
        {R"({"version":null,"update":"1"})", true, true},
        {R"({"force_update":null,"version":"1.0.0","update":"1"})", true, false},
        {R"({"version":"2.0.0","update":null})", true, true},
        {R"({"force_update":null,"version":null,"update":null})", true, true},
        {R"([])", false, false},
        {R"({"version": 1})", false, false},
        {R"({"update": false})", false, false},
        {R"({"version": {}})", false, false},
        {R"({"version": "1.0.0")", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        VersionCheck check;
        std::string error;
        // A mismatch ends the whole test, since the checks below depend on whether check was
        // filled in.
        ASSERT_EQ(ParseVersionCheck(c.text, &check, &error), c.readable) << error;
        if (c.readable) EXPECT_EQ(NeedsUpdate(check, "1.0.0"), c.needsUpdate);
        else EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

// Compares the parsed fields rather than the NeedsUpdate verdict, which could hide a difference.
// For version the distinction matters: with update "1", an absent version asks for an update while
// an empty one doesn't, so null must not turn into empty text.
TEST(VersionCheck, NullMemberReadsAsAnAbsentOne) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"force_update":null,"version":"9.9.9","update":"1"})", R"({"version":"9.9.9","update":"1"})"},
        {R"({"force_update":"0","version":null,"update":"1"})", R"({"force_update":"0","update":"1"})"},
        {R"({"force_update":"1","version":"","update":null})", R"({"force_update":"1","version":""})"},
    };
    for (const auto& [withNull, without] : cases) {
        SCOPED_TRACE(withNull);
        VersionCheck nulled;
        VersionCheck absent;
        std::string error;
        ASSERT_TRUE(ParseVersionCheck(withNull, &nulled, &error)) << error;
        ASSERT_TRUE(ParseVersionCheck(without, &absent, &error)) << error;
        EXPECT_EQ(nulled.force_update, absent.force_update);
        EXPECT_EQ(nulled.version, absent.version);
        EXPECT_EQ(nulled.update, absent.update);
    }
}

TEST(BundledContent, VersionFileNamesTheInstalledVersionSoAPlainRunIsNotStopped) {
    // QUILLET_SOURCE_DIR has to be set in the environment of the test run; the bundled file is
    // read from the source tree.
    const std::string path =
        std::string(std::getenv("QUILLET_SOURCE_DIR")) + "/content/server/appData/quillet_tolvane/version/version.json";
    std::string error;
    const auto text = platform::ReadFile(path, &error);
    ASSERT_TRUE(text) << path << ": " << error;
    VersionCheck check;
    ASSERT_TRUE(ParseVersionCheck(*text, &check, &error)) << error;
    EXPECT_FALSE(NeedsUpdate(check, engine::Application::version()));
    // The check above would also pass with an empty version or with update "0", so this one ties
    // the file to the installed version. When the application's version changes, version.json has
    // to change with it.
    EXPECT_EQ(check.version.value_or(""), engine::Application::version());
}

}  // namespace
}  // namespace quillet
