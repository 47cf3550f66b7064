// The book's pages through the recogniser as the camera scene sets it up: grade 1 and the
// always-registered pages asked for, the other grades' pages known but never reported. The
// views are the frame maker's (tools/frames), the ones the benchmarks measure.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "FrameMaker.h"
#include "PageArt.h"
#include "platform/tracking/PageFeatures.h"
#include "platform/tracking/PageRecognizer.h"
#include "tests/tracking/SyntheticViews.h"

namespace {

using namespace platform;

using quillet::test::ToImage;

struct Book {
    std::vector<std::string> names;
    std::vector<cv::Mat> pictures;
    std::vector<PageFeatures> features;
    std::unordered_set<std::string> registered;
};

const Book& TheBook() {
    static const Book book = [] {
        Book b;
        const char* bin = std::getenv("QUILLET_BIN_DIR");
        std::vector<std::filesystem::path> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(std::string(bin ? bin : ".") + "/../share/quillet/pages", error))
            if (entry.path().extension() == ".png") files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            cv::Mat picture = cv::imread(file.string(), cv::IMREAD_COLOR);
            if (picture.empty()) continue;
            const std::string name = file.stem().string();
            b.names.push_back(name);
            b.features.push_back(ExtractPageFeatures(ToImage(picture), name));
            b.pictures.push_back(std::move(picture));
            if (pages::PageGrade(name) <= 1) b.registered.insert(name);
        }
        return b;
    }();
    return book;
}

// Frames made on a few threads (each fixed by its own seed).
std::vector<Image> Make(int count, const std::function<cv::Mat(int)>& make) {
    std::vector<Image> out(static_cast<size_t>(count));
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t)
        pool.emplace_back([&] {
            for (int i; (i = next++) < count;) out[static_cast<size_t>(i)] = ToImage(make(i));
        });
    for (auto& t : pool) t.join();
    return out;
}

TEST(BookRecognition, OtherGradesPagesInViewAreNotTakenForGradeOnesLookAlikes) {
    // Views of the other grades' pages (they share the layout, stock diagrams and set phrases
    // with grade 1's, in the same places). Found on few points of its own, a grade-1 page must
    // beat the pages it is most like; without that, ten of these were taken for grade-1 pages
    // (2_can for 1_g1s2_melting with 95 inliers, 8 of them its own).
    const Book& book = TheBook();
    ASSERT_GT(book.names.size(), 60u) << "the build draws the book's pages";
    std::vector<size_t> others;
    for (size_t i = 0; i < book.names.size(); ++i)
        if (!book.registered.count(book.names[i])) others.push_back(i);
    PageDetector detector;
    detector.Add(book.features);
    const int count = 60;
    const std::vector<Image> views = Make(count, [&](int i) {
        pages::Random random(frames::FrameSeed(1, "negative", 2 * i));
        const frames::ViewParams params = frames::DrawViewParams(frames::ViewKind::Moderate, random);
        return frames::MakeView(book.pictures[others[static_cast<size_t>(i) % others.size()]], params, random).frame;
    });
    for (int i = 0; i < count; ++i) {
        const auto found = detector.Detect(views[static_cast<size_t>(i)], &book.registered);
        EXPECT_TRUE(found.empty()) << book.names[others[static_cast<size_t>(i) % others.size()]] << " (view " << i << ") taken for "
                                   << found.front().name << " (" << found.front().inliers << " inliers, " << found.front().ownInliers
                                   << " its own)";
    }
}

TEST(BookRecognition, HardViewsOfGradeOnesPagesAreFoundWithTheirCorners) {
    // Small, tilted, turned, blurred, a third covered: most are found, none as another page.
    const Book& book = TheBook();
    std::vector<size_t> mine;
    for (size_t i = 0; i < book.names.size(); ++i)
        if (book.registered.count(book.names[i])) mine.push_back(i);
    ASSERT_FALSE(mine.empty());
    PageDetector detector;
    detector.Add(book.features);
    const int count = 40;
    std::vector<std::array<cv::Point2f, 4>> truth(static_cast<size_t>(count));
    const std::vector<Image> views = Make(count, [&](int i) {
        pages::Random random(frames::FrameSeed(1, "hard", i));
        const frames::View view = frames::MakeView(book.pictures[mine[static_cast<size_t>(i) % mine.size()]],
                                                   frames::DrawViewParams(frames::ViewKind::Hard, random), random);
        truth[static_cast<size_t>(i)] = view.corners;
        return view.frame;
    });
    int right = 0;
    for (int i = 0; i < count; ++i) {
        const std::string& name = book.names[mine[static_cast<size_t>(i) % mine.size()]];
        const auto found = detector.Detect(views[static_cast<size_t>(i)], &book.registered);
        if (found.empty()) continue;
        EXPECT_EQ(found.front().name, name) << "view " << i;
        bool close = true;
        for (size_t c = 0; c < 4; ++c)
            close = close && std::hypot(found.front().corners[c].x - truth[static_cast<size_t>(i)][c].x,
                                        found.front().corners[c].y - truth[static_cast<size_t>(i)][c].y) <= 10;
        right += found.front().name == name && close;
    }
    // 31 of these 40 are found right; 16 were before votes had to agree on turn and scale and
    // matches were sought among points of the right size.
    EXPECT_GE(right, 28) << "of " << count;
}

}  // namespace
