/*
 * Loads page features from a folder into a detector and finds the page that best matches a grey
 * image. Load filters the files and hands the good pages to Add, which leaves the detector
 * prepared. Find then shrinks large images to the detector's working size before asking it.
 */
#include "server/recognition/PageDatabase.h"

#include <algorithm>
#include <filesystem>

#include <opencv2/imgproc.hpp>

#include "platform/tracking/TrackerData.h"

namespace recognition {

bool ValidCloudName(const std::string& name) {
    if (name.empty() || name.size() > 200) return false;
    // Compares ASCII ranges directly, so the locale has no influence and a byte of an accented
    // UTF-8 letter is refused.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

platform::DetectorSettings ServiceDetectorSettings() {
    platform::DetectorSettings settings;
    settings.fullOwnShare = 0.7;
    return settings;
}

PageDatabase::PageDatabase(platform::DetectorSettings settings) : detector_(settings) {}

void PageDatabase::Add(std::vector<platform::PageFeatures> pages) {
    // Names are collected before the pages are moved away below; a name already present is not
    // listed twice.
    for (const auto& page : pages)
        if (std::find(names_.begin(), names_.end(), page.name) == names_.end()) names_.push_back(page.name);
    detector_.Add(std::move(pages));
    detector_.Prepare();
}

bool PageDatabase::Load(const std::string& folder, const std::function<void(const std::string&)>& log,
                        std::string* error) {
    namespace fs = std::filesystem;
    // The error_code overloads report trouble here instead of throwing.
    std::error_code code;
    if (!fs::is_directory(folder, code)) {
        if (error) *error = "the page database " + folder + " is not a folder";
        return false;
    }
    std::vector<std::string> paths;
    for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
        if (it->path().extension() == platform::kTrackerDataExtension && it->is_regular_file(code))
            paths.push_back(it->path().string());
    }
    if (code) {
        if (error) *error = "cannot list the page database " + folder + ": " + code.message();
        return false;
    }
    // Directory order is unspecified; sorting makes the load order, and that of the log lines,
    // repeatable.
    std::sort(paths.begin(), paths.end());
    std::vector<platform::PageFeatures> pages;
    for (const std::string& path : paths) {
        platform::PageFeatures page;
        std::string reason;
        const std::string stem = fs::path(path).stem().string();
        // The empty branch goes on to the log call below with the reader's reason; only a good
        // page reaches the continue.
        if (!platform::ReadTrackerDataFile(path, &page, &reason)) {
        } else if (!ValidCloudName(page.name)) {
            reason = "\"" + page.name + "\" is not a cloud name";
        } else if (page.name != stem) {
            reason = "it holds the page \"" + page.name + "\", not \"" + stem + "\"";
        } else {
            pages.push_back(std::move(page));
            continue;
        }
        if (log) log("tracker data " + path + " skipped: " + reason);
    }
    // Bad files are tolerated as long as one page loads; an empty folder fails here as well.
    if (pages.empty()) {
        if (error) *error = "no page loaded from " + folder;
        return false;
    }
    Add(std::move(pages));
    return true;
}

std::optional<PageMatch> PageDatabase::Find(const cv::Mat& gray) const {
    if (gray.empty()) return std::nullopt;
    const int longSide = std::max(gray.cols, gray.rows);
    const int working = detector_.settings().workingLongSide;
    double scale = 1;
    // Shares the pixels with gray. The resize below always changes the size, so it allocates a new
    // image and leaves the caller's untouched.
    cv::Mat small = gray;
    if (working > 0 && longSide > working) {
        // For a 4000 x 3000 image and a working side of 1000 the scale is 0.25 and the result 1000
        // x 750. The lower bound of 1 keeps a very thin image from losing a dimension.
        scale = static_cast<double>(working) / longSide;
        cv::resize(gray, small, cv::Size(std::max(1, static_cast<int>(gray.cols * scale + 0.5)),
                                         std::max(1, static_cast<int>(gray.rows * scale + 0.5))),
                   0, 0, cv::INTER_AREA);
    }
    auto found = detector_.DetectGray(small, scale, nullptr);
    if (found.empty()) return std::nullopt;
    // On equal inlier counts the first match in the detector's order wins.
    const auto best = std::max_element(found.begin(), found.end(),
                                       [](const auto& a, const auto& b) { return a.inliers < b.inliers; });
    return PageMatch{best->name, best->corners, best->inliers};
}

}  // namespace recognition
