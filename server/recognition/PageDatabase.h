#pragma once
// The service's pages: every tracker data file of a folder, registered under its cloud name
// (the file's name without its ending, which must be the name the file holds), and the search
// for the best of them in one picture. Read-only once loaded, so any number of requests search
// at the same time.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/tracking/PageRecognizer.h"

namespace recognition {

struct PageMatch {
    std::string name;
    std::array<platform::Vec2, 4> corners{};  // top-left, top-right, bottom-right, bottom-left; picture pixels
    int score = 0;                             // point matches the page's homography explains
};

// A cloud name: 1 to 200 characters of letters, digits, '_' and '-'.
bool ValidCloudName(const std::string& name);

// The detector as the service runs it. The service holds every page of the book, so the pages
// that look like a page (its grade's neighbours, the other grades' pages of its layout) are
// registered too and lose to it on their own points: a page whose points other pages mostly
// have too is asked fewer of its own than the camera's recogniser asks.
platform::DetectorSettings ServiceDetectorSettings();

class PageDatabase {
public:
    explicit PageDatabase(platform::DetectorSettings settings = ServiceDetectorSettings());

    // Loads every "*.qtd" file of `folder`; a file that is no valid tracker data, has a name
    // that is no cloud name or holds another name than its file's is skipped with a line to
    // `log`. False with `error` when the folder cannot be read or no page loaded.
    bool Load(const std::string& folder, const std::function<void(const std::string&)>& log, std::string* error);
    // Registers pages directly (tests and benchmarks).
    void Add(std::vector<platform::PageFeatures> pages);

    int size() const { return detector_.pageCount(); }
    std::vector<std::string> Names() const { return names_; }

    // The best registered page in a grey picture (any size; searched at the detector's
    // working size), or none.
    std::optional<PageMatch> Find(const cv::Mat& gray) const;

private:
    // Detection only reads the detector once its index is built (Add builds it).
    mutable platform::PageDetector detector_;
    std::vector<std::string> names_;
};

}  // namespace recognition
