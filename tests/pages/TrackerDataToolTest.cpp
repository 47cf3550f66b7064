// quillet-trackerdata and the tracker data the build makes: a file holds exactly the features
// the recogniser extracts from the same picture, every page of the book has one, and they load.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/tracking/PageFeatures.h"
#include "platform/tracking/TrackerData.h"

namespace {

namespace fs = std::filesystem;

// Runs the built quillet-trackerdata as a child process and checks what it and the build wrote.
// The helpers find their paths from QUILLET_BIN_DIR, which must be set: the shared data and the
// generated page list lie beside that folder. One test compares a freshly made file with features
// extracted in this process, one checks exit statuses and that failures leave no file, and one
// loads the build's data for the listed pages.
fs::path BinDir() { return std::getenv("QUILLET_BIN_DIR"); }
fs::path ShareDir() { return BinDir().parent_path() / "share" / "quillet"; }

// Returns the exit status, or -1 if the shell did not exit normally. The single quotes carry
// spaces and an empty argument through the shell unchanged, so no argument may itself contain a
// single quote.
int RunTool(const std::vector<std::string>& arguments) {
    std::string command;
    for (const std::string& argument : arguments) command += "'" + argument + "' ";
    command += ">/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Named by process id, so tests run in one process share the folder. The tests that use it remove
// it at their end.
fs::path Scratch() {
    fs::path folder = fs::temp_directory_path() / ("quillet-trackerdata-tool-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    return folder;
}

std::vector<std::string> BookPages() {
    std::ifstream list(BinDir().parent_path() / "generated" / "pages.txt");
    std::vector<std::string> names;
    for (std::string line; std::getline(list, line);)
        if (!line.empty()) names.push_back(line);
    return names;
}

TEST(TrackerDataTool, FileHoldsTheFeaturesTheRecogniserExtracts) {
    const fs::path picture = ShareDir() / "pages" / "1_snack1_dolls1.png";
    const fs::path out = Scratch() / "page.qtd";
    ASSERT_EQ(RunTool({(BinDir() / "quillet-trackerdata").string(), picture.string(), "1_snack1_dolls1", out.string()}), 0);
    platform::PageFeatures fromFile;
    std::string reason;
    ASSERT_TRUE(platform::ReadTrackerDataFile(out.string(), &fromFile, &reason)) << reason;

    const cv::Mat bgr = cv::imread(picture.string(), cv::IMREAD_COLOR);
    ASSERT_FALSE(bgr.empty());
    platform::Image image;
    image.width = bgr.cols;
    image.height = bgr.rows;
    image.rgba.resize(static_cast<size_t>(bgr.cols) * bgr.rows * 4);
    // This Mat is a header over image.rgba, not a copy. Its size and type already match the
    // conversion's result, so cvtColor writes straight into the image.
    cv::Mat rgba(bgr.rows, bgr.cols, CV_8UC4, image.rgba.data());
    cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
    EXPECT_EQ(fromFile, platform::ExtractPageFeatures(image, "1_snack1_dolls1"));

    EXPECT_EQ(fromFile.width, 1240);
    EXPECT_EQ(fromFile.height, 1754);
    EXPECT_GE(fromFile.count(), 500);
    // Spread over the page: most cells of a 4x6 grid hold points.
    std::set<int> cells;
    // A point's cell is row * 4 + column: on a 1240 x 1754 page, (620, 877) falls in row 3, column
    // 2, so cell 14. The set drops repeats, and 20 of the 24 cells must be hit.
    for (const platform::PageKeypoint& k : fromFile.keypoints)
        cells.insert(static_cast<int>(k.y * 6 / fromFile.height) * 4 + static_cast<int>(k.x * 4 / fromFile.width));
    EXPECT_GE(cells.size(), 20u);
    fs::remove_all(out.parent_path());
}

TEST(TrackerDataTool, RefusesWhatItCannotBuild) {
    const fs::path folder = Scratch();
    const std::string tool = (BinDir() / "quillet-trackerdata").string();
    const std::string page = (ShareDir() / "pages" / "ad_1.png").string();
    std::ofstream(folder / "not-a-picture.png") << "hello";
    EXPECT_EQ(RunTool({tool, (folder / "missing.png").string(), "ad_1", (folder / "a.qtd").string()}), 1);
    EXPECT_EQ(RunTool({tool, (folder / "not-a-picture.png").string(), "ad_1", (folder / "b.qtd").string()}), 1);
    // The quoted empty name still arrives as an argument, so the status is 1, unlike the call with
    // too few arguments below, which gives 2.
    EXPECT_EQ(RunTool({tool, page, "", (folder / "c.qtd").string()}), 1);
    EXPECT_EQ(RunTool({tool, page, "ad_1", (folder / "no-such-folder" / "d.qtd").string()}), 1);
    EXPECT_EQ(RunTool({tool, page}), 2);
    for (const char* name : {"a.qtd", "b.qtd", "c.qtd"}) EXPECT_FALSE(fs::exists(folder / name)) << name;
    fs::remove_all(folder);
}

TEST(TrackerDataTool, BuildMadeTheDataOfEveryPageAndItLoads) {
    const std::vector<std::string> names = BookPages();
    ASSERT_FALSE(names.empty());
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back((ShareDir() / "trackerdata" / (name + ".qtd")).string());
    std::vector<std::string> logged;
    const platform::TrackerDataLoad load =
        platform::LoadTrackerDataFiles(paths, [&](const std::string& line) { logged.push_back(line); });
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(logged.empty()) << logged.front();
    ASSERT_EQ(load.pages.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(load.pages[i].name, names[i]);
        EXPECT_GE(load.pages[i].count(), 300) << names[i];
    }
}

}  // namespace
