// make_frames: makes the set of 640x480 camera frames the recogniser is measured on, from the
// book's page pictures.
//
//   make_frames PAGES_DIR OUT_DIR [--grade G] [--moderate N] [--hard N] [--negative N] [--seed S]
//
// The registered pages are those of grade G (default 1) and the always-registered pages
// (ad_*, icon_quillet, qr_quillet); the pages of the other grades are not registered and
// appear only in negatives. OUT_DIR gets moderate/NNNN.jpg, hard/NNNN.jpg, negative/NNNN.jpg,
// registered.txt (the registered page names, one a line) and truth.jsonl, one line per frame:
//
//   {"image": "moderate/0007.jpg", "set": "moderate", "page": "1_snack", "registered": true,
//    "corners": [[x,y],[x,y],[x,y],[x,y]], "tilt": 12.5, "rotation": -8.1, "height": 0.62,
//    "blur": 0.7, "motion": 0, "noise": 3.9, "exposure": 0.82, "covered": 0, "backdrop": "desk"}
//
// corners: the page's top-left, top-right, bottom-right and bottom-left corners in frame pixels.
// A negative frame has "page": null (another picture, "other": "picture", with its
// corners, or "other": "none" for a bare backdrop) or the name of an unregistered page with
// "registered": false. Registered pages take turns, so that each is seen about equally often.
// The same arguments make the same files.
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FrameMaker.h"

namespace {

namespace fs = std::filesystem;

struct Page {
    std::string name;
    cv::Mat picture;
};

bool AlwaysRegistered(const std::string& name) {
    return name.rfind("ad_", 0) == 0 || name == "icon_quillet" || name == "qr_quillet";
}

// The pictures are far larger than any view needs: keep them at 800 pixels on the long side.
cv::Mat LoadPage(const fs::path& path) {
    cv::Mat picture = cv::imread(path.string(), cv::IMREAD_COLOR);
    if (picture.empty()) return picture;
    const double scale = 800.0 / std::max(picture.cols, picture.rows);
    if (scale < 1) cv::resize(picture, picture, cv::Size(), scale, scale, cv::INTER_AREA);
    return picture;
}

nlohmann::json Describe(const frames::View& view) {
    nlohmann::json line;
    nlohmann::json corners = nlohmann::json::array();
    for (const cv::Point2f& c : view.corners) corners.push_back({std::round(static_cast<double>(c.x) * 100) / 100, std::round(static_cast<double>(c.y) * 100) / 100});
    const auto round = [](double v) { return std::round(v * 1000) / 1000; };
    line["corners"] = corners;
    line["tilt"] = round(view.params.tilt);
    line["rotation"] = round(view.params.rotation);
    line["height"] = round(view.params.heightShare);
    line["blur"] = round(view.params.blur);
    line["motion"] = round(view.params.motion);
    line["noise"] = round(view.params.noise);
    line["exposure"] = round(view.params.exposure);
    line["covered"] = round(view.params.covered);
    line["backdrop"] = frames::ToString(view.params.backdrop);
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_frames PAGES_DIR OUT_DIR [--grade G] [--moderate N] [--hard N] [--negative N] [--seed S]\n");
        return 2;
    }
    const fs::path pagesDir = argv[1], outDir = argv[2];
    int grade = 1, moderate = 200, hard = 200, negative = 200;
    std::uint64_t seed = 1;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        if (value < 0 || value > 1000000) {
            std::fprintf(stderr, "make_frames: %s %s is out of range\n", option.c_str(), argv[i + 1]);
            return 2;
        }
        if (option == "--grade") grade = static_cast<int>(value);
        else if (option == "--moderate") moderate = static_cast<int>(value);
        else if (option == "--hard") hard = static_cast<int>(value);
        else if (option == "--negative") negative = static_cast<int>(value);
        else if (option == "--seed") seed = static_cast<std::uint64_t>(value);
        else {
            std::fprintf(stderr, "make_frames: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if ((argc - 3) % 2 != 0) {
        std::fprintf(stderr, "make_frames: %s needs a value\n", argv[argc - 1]);
        return 2;
    }

    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(pagesDir, error))
        if (entry.path().extension() == ".png") files.push_back(entry.path());
    if (error || files.empty()) {
        std::fprintf(stderr, "make_frames: no page pictures in %s\n", pagesDir.c_str());
        return 1;
    }
    std::sort(files.begin(), files.end());
    std::vector<Page> registered, others;
    for (const fs::path& file : files) {
        const std::string name = file.stem().string();
        const bool mine = AlwaysRegistered(name) || pages::PageGrade(name) == grade;
        if (!mine && pages::PageGrade(name) == 0) continue;  // not a page of the book
        Page page{name, LoadPage(file)};
        if (page.picture.empty()) {
            std::fprintf(stderr, "make_frames: cannot read %s\n", file.c_str());
            return 1;
        }
        (mine ? registered : others).push_back(std::move(page));
    }
    if (registered.empty()) {
        std::fprintf(stderr, "make_frames: no page of grade %d in %s\n", grade, pagesDir.c_str());
        return 1;
    }

    for (const char* set : {"moderate", "hard", "negative"}) fs::create_directories(outDir / set);
    std::ofstream truth(outDir / "truth.jsonl", std::ios::trunc);
    std::ofstream names(outDir / "registered.txt", std::ios::trunc);
    for (const Page& page : registered) names << page.name << "\n";

    int written = 0;
    const int total = moderate + hard + negative;
    const auto save = [&](const std::string& set, int index, const frames::View& view, nlohmann::json line) {
        char file[32];
        std::snprintf(file, sizeof file, "%04d.jpg", index);
        const std::string relative = set + "/" + file;
        if (!cv::imwrite((outDir / relative).string(), view.frame, {cv::IMWRITE_JPEG_QUALITY, 92})) {
            std::fprintf(stderr, "make_frames: cannot write %s\n", (outDir / relative).c_str());
            return false;
        }
        line["image"] = relative;
        line["set"] = set;
        truth << line.dump() << "\n";
        if (++written % 100 == 0 || written == total) std::fprintf(stderr, "make_frames: %d of %d frames\n", written, total);
        return true;
    };

    for (const auto& [set, count, kind] : {std::tuple{"moderate", moderate, frames::ViewKind::Moderate},
                                          std::tuple{"hard", hard, frames::ViewKind::Hard}}) {
        for (int i = 0; i < count; ++i) {
            pages::Random random(frames::FrameSeed(seed, set, i));
            const Page& page = registered[static_cast<size_t>(i) % registered.size()];
            const frames::View view = frames::MakeView(page.picture, frames::DrawViewParams(kind, random), random);
            nlohmann::json line = Describe(view);
            line["page"] = page.name;
            line["registered"] = true;
            if (!save(set, i, view, line)) return 1;
        }
    }
    for (int i = 0; i < negative; ++i) {
        pages::Random random(frames::FrameSeed(seed, "negative", i));
        // Half the negatives show a page of another grade, when there are any.
        if (!others.empty() && i % 2 == 0) {
            const Page& page = others[static_cast<size_t>(i / 2) % others.size()];
            const frames::View view =
                frames::MakeView(page.picture, frames::DrawViewParams(frames::ViewKind::Moderate, random), random);
            nlohmann::json line = Describe(view);
            line["page"] = page.name;
            line["registered"] = false;
            if (!save("negative", i, view, line)) return 1;
            continue;
        }
        bool bare = false;
        const frames::View view = frames::MakeNegative(random, &bare);
        nlohmann::json line = Describe(view);
        line["page"] = nullptr;
        line["registered"] = false;
        line["other"] = bare ? "none" : "picture";
        if (!save("negative", i, view, line)) return 1;
    }
    truth.close();
    if (!truth) {
        std::fprintf(stderr, "make_frames: cannot write %s\n", (outDir / "truth.jsonl").c_str());
        return 1;
    }
    return 0;
}
