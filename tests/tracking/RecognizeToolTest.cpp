// quillet-recognize: a JSON line per picture with the pages found and their corners, an error
// line for a picture it cannot read (and exit status 1), tracker data files as well as pictures.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "tests/tracking/SyntheticViews.h"

namespace {

namespace fs = std::filesystem;

fs::path BinDir() {
    const char* bin = std::getenv("QUILLET_BIN_DIR");
    return bin ? fs::path(bin) : fs::path(".");
}

// Inside single quotes the shell leaves spaces and dollar signs alone. The text must not hold a
// single quote itself, as that would end the quoting.
std::string Quoted(const std::string& text) {
    std::string out(1, '\'');
    out += text;
    out += '\'';
    return out;
}

// A status of -1 means that the command could not be started or did not exit normally, for example
// because a signal ended it.
struct ToolRun {
    int status = -1;
    std::vector<nlohmann::json> lines;
};

ToolRun Recognize(const std::vector<std::string>& arguments) {
    std::string command = Quoted((BinDir() / "quillet-recognize").string());
    for (const std::string& argument : arguments) {
        command += ' ';
        command += Quoted(argument);
    }
    command += " 2>/dev/null";
    ToolRun run;
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return run;
    std::string text;
    char buffer[4096];
    // Reads until the tool closes its output, so that it can neither block on a full pipe nor lose
    // its reader before pclose waits for it.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
    // pclose gives a wait status, not the exit code, so the code has to be unpacked before it can
    // be compared with 0 or 1.
    const int status = ::pclose(out);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(text);
    // Each line must be a complete JSON value: parse throws on anything else, a blank line
    // included, and that fails the test.
    for (std::string line; std::getline(lines, line);) run.lines.push_back(nlohmann::json::parse(line));
    return run;
}

TEST(RecognizeTool, PrintsALinePerPictureWithThePagesCornersAndErrors) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("quillet-recognize-tool-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // Two page pictures, one registered from its picture, one from its tracker data file made by the tool.
    const std::string pageA = (folder / "a.png").string(), pageB = (folder / "b.png").string();
    ASSERT_TRUE(cv::imwrite(pageA, quillet::test::MakePage(4, 1)));
    ASSERT_TRUE(cv::imwrite(pageB, quillet::test::MakePage(4, 2)));
    const std::string dataB = (folder / "b.qtd").string();
    std::string build = Quoted((BinDir() / "quillet-trackerdata").string());
    for (const std::string& argument : {pageB, std::string("page_b"), dataB}) {
        build += ' ';
        build += Quoted(argument);
    }
    build += " >/dev/null 2>&1";
    // Checked before going on, since the data file made here is the only thing that registers page
    // b below.
    ASSERT_EQ(std::system(build.c_str()), 0);
    // A view of page b, turned and scaled: its corners are known.
    const cv::Matx33d h(0.4 * std::cos(0.2), -0.4 * std::sin(0.2), 200, 0.4 * std::sin(0.2), 0.4 * std::cos(0.2), 40, 0, 0, 1);
    const std::string view = (folder / "view.png").string(), nothing = (folder / "nothing.png").string();
    ASSERT_TRUE(cv::imwrite(view, quillet::test::WarpOnto(quillet::test::MakePage(4, 2), h, 1)));
    ASSERT_TRUE(cv::imwrite(nothing, quillet::test::MakeClutter(3, {640, 480})));

    // The missing picture stands between two readable ones, so the third line shows that the tool
    // carries on after an error and keeps the order of its arguments.
    const ToolRun run = Recognize({"--page", "page_a=" + pageA, "--data", dataB, view, (folder / "missing.png").string(), nothing});
    EXPECT_EQ(run.status, 1) << "a picture could not be read";
    ASSERT_EQ(run.lines.size(), 3u);
    const nlohmann::json& first = run.lines[0];
    EXPECT_EQ(first["image"], view);
    EXPECT_TRUE(first["ms"].is_number());
    // Page a is registered as well, so a single entry also shows that it was not reported by
    // mistake.
    ASSERT_EQ(first["found"].size(), 1u);
    EXPECT_EQ(first["found"][0]["name"], "page_b");
    EXPECT_GE(first["found"][0]["inliers"].get<int>(), 20);
    // The corners of the 620 by 877 page, clockwise from the top left, which is the order the tool
    // must print them in.
    const double xs[4] = {0, 620, 620, 0}, ys[4] = {0, 0, 877, 877};
    for (size_t c = 0; c < 4; ++c) {
        // The last row of h is 0, 0, 1, so p[2] stays 1 and no division is needed. The top left
        // corner lands at (200, 40) and the top right one at about (443.1, 89.3).
        const cv::Vec3d p = h * cv::Vec3d(xs[c], ys[c], 1);
        EXPECT_NEAR(first["found"][0]["corners"][c][0].get<double>(), p[0], 4.0) << "corner " << c;
        EXPECT_NEAR(first["found"][0]["corners"][c][1].get<double>(), p[1], 4.0) << "corner " << c;
    }
    EXPECT_EQ(run.lines[1]["image"], (folder / "missing.png").string());
    EXPECT_TRUE(run.lines[1]["error"].is_string());
    EXPECT_FALSE(run.lines[1].contains("found"));
    // A picture without pages still has its "found" member, as an empty array; null or a missing
    // member would not compare equal.
    EXPECT_EQ(run.lines[2]["found"], nlohmann::json::array());

    // All pictures read: status 0.
    EXPECT_EQ(Recognize({"--page", "page_a=" + pageA, nothing}).status, 0);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
