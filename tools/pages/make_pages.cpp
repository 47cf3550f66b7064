// make_pages: draws the printed pages of the book that the camera recognises.
//
//   make_pages CATALOGUE_JSON OUTPUT_DIR [--logo APP_LOGO_PNG] [NAME...]
//   make_pages CATALOGUE_JSON --list
//
// Writes OUTPUT_DIR/NAME.png for each page named, or for every page of the camera scene when
// none is named. The pictures are A4 at 150 dpi: print them at that resolution to get the
// book's page size. --list prints the page names, one a line.

#include "PageArt.h"

#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_pages CATALOGUE_JSON OUTPUT_DIR [--logo APP_LOGO_PNG] [NAME...]\n"
                             "       make_pages CATALOGUE_JSON --list\n");
        return 2;
    }
    std::vector<pages::Video> videos;
    std::string error;
    if (!pages::ReadCatalogue(argv[1], &videos, &error)) {
        std::fprintf(stderr, "make_pages: %s\n", error.c_str());
        return 1;
    }
    const std::string output = argv[2];
    if (output == "--list") {
        for (const std::string& name : pages::PageNames(videos)) std::printf("%s\n", name.c_str());
        return 0;
    }
    std::vector<std::string> names;
    cv::Mat logo;
    for (int i = 3; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--logo" && i + 1 < argc) {
            logo = cv::imread(argv[++i], cv::IMREAD_UNCHANGED);
            if (logo.empty() || logo.channels() != 4) {
                std::fprintf(stderr, "make_pages: cannot read the logo %s (a PNG with transparency)\n", argv[i]);
                return 1;
            }
        } else {
            names.push_back(argument);
        }
    }
    if (names.empty()) names = pages::PageNames(videos);
    std::error_code code;
    std::filesystem::create_directories(output, code);
    int failed = 0;
    for (const std::string& name : names) {
        cv::Mat page;
        if (!pages::DrawPage(name, videos, pages::Fonts{}, logo, &page, &error) ||
            !pages::WritePng(output + "/" + name + ".png", page, &error)) {
            std::fprintf(stderr, "make_pages: %s\n", error.c_str());
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
