// The printed pages of the book that the camera recognises: one picture per trackable of the
// camera scene, drawn like a real textbook page. Every page of a grade shares the layout (the
// header band with the unit's title, margins, page number and footer, body text set in Korean)
// and differs in the rest (the experiment's title, photograph-like figures, a diagram, its own
// text), so that pages look alike the way pages of one book do.
//
// Everything on a page is seeded by the page's name: drawing a page twice gives the same
// pixels, and the PNG written from them the same bytes.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pages {

// A page at print size: A4 at 150 dots per inch.
inline constexpr int kPageWidth = 1240;
inline constexpr int kPageHeight = 1754;
inline constexpr int kPrintDpi = 150;

// ---- Catalogue -----------------------------------------------------------------------------

struct Video {
    std::string id;
    std::string type;      // "1-2": grade and semester
    std::string title;
    std::string titleSub;
    std::string page;      // "22쪽"
    std::string info;
    int grade = 0;         // 1, 2 or 3
    int semester = 0;      // 1 or 2
};

// Reads the app's catalogue ({"one": {"video_data_one": [...], ...}, "two": ..., "three": ...});
// false with `error` when it cannot be read.
bool ReadCatalogue(const std::string& path, std::vector<Video>* videos, std::string* error);

// The trackable names of the camera scene for this catalogue, in the scene's order: per grade,
// one direct page per video, then the grade's two-choice pages; then the always-registered
// pages (the adverts, the app icon and the QR code).
std::vector<std::string> PageNames(const std::vector<Video>& videos);

// The grade a page belongs to (1-3), or 0 for the always-registered pages.
int PageGrade(std::string_view name);

// ---- Drawing -------------------------------------------------------------------------------

// Where the fonts are; the Nanum faces of Debian's fonts-nanum by default.
struct Fonts {
    std::string folder = "/usr/share/fonts/truetype/nanum";
};

// Draws page `name` (kPageWidth x kPageHeight, 8-bit BGR). False with `error` when the name is
// not a page of this book (a video it names is not in the catalogue) or a font is missing.
// `appLogo`, when not empty, is the app's logo picture (BGRA) for the app-icon page.
bool DrawPage(const std::string& name, const std::vector<Video>& videos, const Fonts& fonts,
              const cv::Mat& appLogo, cv::Mat* page, std::string* error);

// Writes `page` as a PNG (a page of the book's size marked as kPrintDpi, so that it prints at
// A4); false with `error` on failure.
bool WritePng(const std::string& path, const cv::Mat& page, std::string* error);

// ---- Pictures ------------------------------------------------------------------------------

class Random;

// A photograph-like picture of an experiment on a lab bench (8-bit BGR), as the pages' figures
// are made: smooth gradients, shaded objects, shadows, grain and a vignette.
cv::Mat PhotoLike(Random& random, cv::Size size);

// A smooth random field in [0, 1] (CV_32F): a coarse grid of random values, cubic-resized,
// `octaves` octaves summed.
cv::Mat SmoothField(Random& random, cv::Size size, int cells, int octaves);

// ---- Seeding -------------------------------------------------------------------------------

// FNV-1a over the bytes: the same on every platform and run.
std::uint64_t StableHash(std::string_view text);

// A small seeded generator (splitmix64) whose sequence is fixed by its seed alone.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next();
    // Uniform in [low, high).
    double Uniform(double low, double high);
    // Uniform integer in [low, high].
    int Int(int low, int high);
    // Normal with mean 0 and deviation 1 (Box-Muller).
    double Normal();
    bool Chance(double probability) { return Uniform(0, 1) < probability; }

private:
    std::uint64_t state_;
};

} // namespace pages
