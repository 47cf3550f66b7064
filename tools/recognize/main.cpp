// quillet-recognize: runs the app's page search on pictures, for checking recognition by hand
// or from scripts.
//
//   quillet-recognize [--page NAME=IMAGE]... [--data FILE]... IMAGE...
//
// Registers the page pictures (their features made in memory, as the tracker data tool makes
// them) and tracker data files, then searches every IMAGE once, as the app's recogniser
// searches one camera frame (without waiting for several frames to agree), and prints one JSON
// line per picture:
//   {"image": PATH, "ms": MS, "found": [{"name": NAME, "corners": [[x,y],...], "inliers": N}]}
// corners top-left, top-right, bottom-right, bottom-left in the picture's pixels. A picture
// that cannot be read gets {"image": PATH, "error": TEXT} and the tool exits 1 at the end; so
// does a tracker data file that cannot be read (it is skipped, with a line on stderr).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/tracking/PageFeatures.h"
#include "platform/tracking/PageRecognizer.h"
#include "platform/tracking/TrackerData.h"

namespace {

bool ReadPicture(const std::string& path, platform::Image* picture, std::string* error) {
    cv::Mat bgr;
    try {
        bgr = cv::imread(path, cv::IMREAD_COLOR);
    } catch (const cv::Exception& e) {
        *error = std::string("cannot read the picture: ") + e.what();
        return false;
    }
    if (bgr.empty()) {
        *error = "cannot read the picture (missing, or not a picture)";
        return false;
    }
    cv::Mat rgba;
    cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
    picture->width = rgba.cols;
    picture->height = rgba.rows;
    picture->rgba.assign(rgba.data, rgba.data + rgba.total() * 4);
    return true;
}

int Usage() {
    std::fprintf(stderr, "usage: quillet-recognize [--page NAME=IMAGE]... [--data FILE]... IMAGE...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Our own lines say what could not be read; OpenCV's warnings would only repeat them.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    std::vector<platform::PageFeatures> pages;
    std::vector<std::string> images;
    bool badData = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--page" || arg == "--data") {
            if (i + 1 >= argc) return Usage();
            const std::string value = argv[++i];
            if (arg == "--page") {
                const size_t eq = value.find('=');
                if (eq == std::string::npos || eq == 0 || eq + 1 == value.size()) {
                    std::fprintf(stderr, "quillet-recognize: --page wants NAME=IMAGE, not '%s'\n", value.c_str());
                    return 2;
                }
                platform::Image picture;
                std::string error;
                if (!ReadPicture(value.substr(eq + 1), &picture, &error)) {
                    std::fprintf(stderr, "quillet-recognize: page '%s': %s\n", value.c_str(), error.c_str());
                    return 2;
                }
                pages.push_back(platform::ExtractPageFeatures(picture, value.substr(0, eq)));
            } else {
                platform::PageFeatures page;
                std::string error;
                if (!platform::ReadTrackerDataFile(value, &page, &error)) {
                    // Skipped, as the app skips it; the run still fails at the end.
                    std::fprintf(stderr, "quillet-recognize: tracker data %s skipped: %s\n", value.c_str(), error.c_str());
                    badData = true;
                    continue;
                }
                pages.push_back(std::move(page));
            }
        } else if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            std::fprintf(stderr, "quillet-recognize: unknown option '%s'\n", arg.c_str());
            return Usage();
        } else {
            images.push_back(arg);
        }
    }
    if (images.empty()) return Usage();

    cv::setNumThreads(2);
    platform::PageDetector detector;
    detector.Add(std::move(pages));
    detector.Prepare();  // the index is built here, not in the first picture's time
    bool failed = badData;
    for (const std::string& path : images) {
        nlohmann::json line;
        line["image"] = path;
        platform::Image picture;
        std::string error;
        if (!ReadPicture(path, &picture, &error)) {
            line["error"] = error;
            failed = true;
        } else {
            const auto start = std::chrono::steady_clock::now();
            const std::vector<platform::PageDetection> found = detector.Detect(picture);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            line["ms"] = std::round(ms * 100) / 100;
            line["found"] = nlohmann::json::array();
            for (const platform::PageDetection& page : found) {
                nlohmann::json corners = nlohmann::json::array();
                for (const platform::Vec2& c : page.corners)
                    corners.push_back({std::round(static_cast<double>(c.x) * 10) / 10, std::round(static_cast<double>(c.y) * 10) / 10});
                line["found"].push_back({{"name", page.name}, {"corners", corners}, {"inliers", page.inliers}});
            }
        }
        std::cout << line.dump() << "\n" << std::flush;
    }
    return failed ? 1 : 0;
}
