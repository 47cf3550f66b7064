// make_art: draws the pictures the app ships (logos, icons, loading ring, scan line and one
// thumbnail per catalogue video) and writes them as PNGs into the folder it is given.
//
//   make_art OUTPUT_DIR [CATALOGUE_JSON]
//
// The catalogue defaults to OUTPUT_DIR/../VideoData.json (content/images -> content/).
// Every run writes the same bytes, so regenerated files only show up in git when the
// drawing code or the catalogue changed.

#include "Canvas.h"
#include "Catalogue.h"
#include "Glyphs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace art;
namespace fs = std::filesystem;

// ---- Output --------------------------------------------------------------------------------

struct Output {
    fs::path folder;
    int written = 0;
    int failed = 0;

    void Save(Canvas& canvas, const fs::path& relative) {
        const fs::path target = folder / relative;
        std::error_code error;
        fs::create_directories(target.parent_path(), error);
        if (canvas.SavePng(target.string())) {
            ++written;
        } else {
            ++failed;
        }
    }
};

// ---- Logos ---------------------------------------------------------------------------------

void MakeAppLogo(Output& output) {
    Canvas canvas(420, 420, WithAlpha(palette::kGreen, 0));
    canvas.FillRoundedBox({0, 0, 420, 420}, 96, palette::kGreen);
    // A soft lighter disc behind the flask gives the flat square some depth.
    canvas.FillCircle({210, 178}, 134, Mix(palette::kGreen, palette::kWhite, 0.08f));

    const Frame flask = FrameFor({95, 56, 230, 230}, 100);
    DrawFlask(canvas, flask, palette::kWhite, palette::kGreen);
    canvas.FillCircle(flask.At(58, 1), flask.Size(4.5f), palette::kWhite);
    canvas.FillCircle(flask.At(47, -9), flask.Size(3), palette::kWhite);

    canvas.DrawText(Face::SquareRoundBold, 80, "퀼렛", {210, 338}, TextAnchor::InkCenter,
                    palette::kWhite);
    output.Save(canvas, "app_logo.png");
}

// The largest size at which `text` fits `width` x `height` (ink box), searched in steps of
// a quarter pixel so the result is exact and repeatable.
float FitTextSize(Canvas& canvas, Face face, const std::string& text, float width, float height,
                  float largest) {
    for (float size = largest; size > 4; size -= 0.25f) {
        const TextExtent extent = canvas.MeasureText(face, size, text);
        if (extent.right - extent.left <= width && extent.bottom - extent.top <= height) return size;
    }
    return 4;
}

void MakePublisherLogo(Output& output) {
    Canvas canvas(300, 90, WithAlpha(palette::kNavy, 0));
    DrawPublisherMark(canvas, FrameFor({4, 7, 76, 76}, 100));
    const std::string name = "TOLVANE";
    const float size = FitTextSize(canvas, Face::GothicBold, name, 204, 40, 60);
    canvas.DrawText(Face::GothicBold, size, name, {88, 47}, TextAnchor::InkLeftCenter,
                    palette::kNavy);
    output.Save(canvas, "tolvane_logo.png");
}

void MakeSplashMark(Output& output) {
    Canvas canvas(240, 240, WithAlpha(palette::kNavy, 0));
    // The mark's drawing spans grid rows 6 to 90; centre that span on the canvas.
    const float side = 212;
    const float top = 120 - side * 0.48f;
    DrawPublisherMark(canvas, FrameFor({(240 - side) / 2, top, side, side}, 100));
    output.Save(canvas, "splash_mark.png");
}

// ---- Icons ---------------------------------------------------------------------------------

void MakeIcons(Output& output) {
    for (Icon icon : AllIcons()) {
        Canvas canvas(96, 96, WithAlpha(palette::kWhite, 0));
        DrawIcon(canvas, FrameFor({0, 0, 96, 96}, 96), icon, palette::kWhite);
        output.Save(canvas, std::string(IconName(icon)) + ".png");
    }
    Canvas ring(96, 96, WithAlpha(palette::kWhite, 0));
    DrawLoadingRing(ring, FrameFor({0, 0, 96, 96}, 96), palette::kWhite);
    output.Save(ring, "loading_ring.png");
}

// ---- Scan line -----------------------------------------------------------------------------

float SmoothStep(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

void MakeScanLine(Output& output) {
    Canvas canvas(750, 24, WithAlpha(palette::kGreen, 0));
    const Color core = Mix(palette::kGreen, palette::kWhite, 0.7f);
    canvas.SetPaintMode(PaintMode::Replace);
    canvas.FillShaded({0, 0, 750, 24}, 75, 48, [&](float u, float v) {
        const float distance = std::abs(v - 0.5f) * 2; // 0 on the line, 1 at the edges
        const float glow = 0.6f * std::exp(-std::pow(distance / 0.55f, 2.0f));
        const float line = std::exp(-std::pow(distance / 0.12f, 2.0f));
        // Both edges must reach exactly zero, whatever the curves leave there.
        const float edge = 1 - SmoothStep(0.75f, 1.0f, distance);
        const float ends = SmoothStep(0, 0.08f, u) * SmoothStep(0, 0.08f, 1 - u);
        const float alpha = std::clamp((glow + line) * edge * (0.35f + 0.65f * ends), 0.0f, 1.0f);
        Color color = Mix(palette::kGreen, core, std::clamp(line * 1.2f, 0.0f, 1.0f));
        color.alpha = static_cast<std::uint8_t>(std::lround(alpha * 255));
        return color;
    });
    canvas.SetPaintMode(PaintMode::Blend);
    output.Save(canvas, "scan_line.png");
}

// ---- Thumbnails ----------------------------------------------------------------------------

struct GradeStyle {
    Color top;
    Color bottom;
    Color ink;    // pictogram and tag text
    Color accent; // pictogram details
};

GradeStyle StyleFor(int grade) {
    switch (grade) {
    case 1: return {palette::kGreen, Hex(0x276749), palette::kDeepGreen, palette::kOrange};
    case 2: return {Hex(0x2c5282), palette::kNavy, palette::kNavy, palette::kOrange};
    default: return {palette::kOrange, Hex(0xc05621), Hex(0xc05621), palette::kNavy};
    }
}

struct TitleLayout {
    float size = 0;
    std::vector<std::string> lines;
};

// Byte offsets where a line may break: at spaces (preferred) or, for a word too long for
// the line, between any two characters, which Korean allows.
enum class BreakAt { Spaces, Characters };

std::vector<size_t> BreakPoints(const std::string& text, BreakAt where) {
    std::vector<size_t> points;
    for (size_t i = 1; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool characterStart = (byte & 0xc0) != 0x80;
        if (where == BreakAt::Characters ? characterStart : text[i] == ' ') points.push_back(i);
    }
    return points;
}

float InkWidth(Canvas& canvas, float size, const std::string& line) {
    const TextExtent extent = canvas.MeasureText(Face::SquareRoundBold, size, line);
    return extent.right - extent.left;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The most even split of `title` into two lines at `size`, or nothing if none fits `width`.
std::vector<std::string> SplitEvenly(Canvas& canvas, const std::string& title, float size,
                                     float width, BreakAt where) {
    float bestWidest = 0;
    std::vector<std::string> best;
    for (size_t point : BreakPoints(title, where)) {
        const std::string first = Trimmed(title.substr(0, point));
        const std::string second = Trimmed(title.substr(point));
        if (first.empty() || second.empty()) continue;
        const float widest = std::max(InkWidth(canvas, size, first), InkWidth(canvas, size, second));
        if (best.empty() || widest < bestWidest) {
            bestWidest = widest;
            best = {first, second};
        }
    }
    if (best.empty() || bestWidest > width) return {};
    return best;
}

// One line at the largest size that fits, else the most even two-line split at spaces,
// shrinking until something fits; only then splits inside a word, and as a last resort cuts
// the second line short with an ellipsis.
TitleLayout FitTitle(Canvas& canvas, const std::string& title, float width, float largest,
                     float smallest) {
    const float twoLineLargest = largest - 2;
    for (float size = largest; size >= smallest; size -= 0.5f) {
        if (InkWidth(canvas, size, title) <= width) return {size, {title}};
        const float lineSize = std::min(size, twoLineLargest);
        auto lines = SplitEvenly(canvas, title, lineSize, width, BreakAt::Spaces);
        if (!lines.empty()) return {lineSize, lines};
    }
    for (float size = twoLineLargest; size >= smallest; size -= 0.5f) {
        auto lines = SplitEvenly(canvas, title, size, width, BreakAt::Characters);
        if (!lines.empty()) return {size, lines};
    }
    // Fill the first line as far as it goes, then shorten the rest until it fits with "…".
    const std::vector<size_t> points = BreakPoints(title, BreakAt::Characters);
    size_t cut = 0;
    for (size_t point : points) {
        if (InkWidth(canvas, smallest, Trimmed(title.substr(0, point))) > width) break;
        cut = point;
    }
    if (cut == 0) return {smallest, {title}};
    std::string rest = Trimmed(title.substr(cut));
    while (!rest.empty() && InkWidth(canvas, smallest, rest + "…") > width) {
        size_t end = rest.size() - 1;
        while (end > 0 && (static_cast<unsigned char>(rest[end]) & 0xc0) == 0x80) --end;
        rest = Trimmed(rest.substr(0, end));
    }
    return {smallest, {Trimmed(title.substr(0, cut)), rest + "…"}};
}

void DrawTag(Canvas& canvas, const std::string& label, const GradeStyle& style) {
    if (label.empty()) return;
    constexpr float size = 15;
    const TextExtent extent = canvas.MeasureText(Face::SquareRoundBold, size, label);
    const float width = std::max(40.0f, extent.right - extent.left + 22);
    const Box tag{14, 14, width, 26};
    canvas.FillRoundedBox(tag, 13, palette::kWarmWhite);
    canvas.DrawText(Face::SquareRoundBold, size, label,
                    {tag.x + tag.width / 2, tag.y + tag.height / 2}, TextAnchor::InkCenter,
                    style.ink);
}

void MakeThumbnail(Output& output, const VideoRecord& record) {
    constexpr int width = 320;
    constexpr int height = 180;
    const GradeStyle style = StyleFor(record.grade);
    Canvas canvas(width, height, WithAlpha(style.bottom, 0));

    canvas.SetPaintMode(PaintMode::Replace);
    canvas.FillShaded({0, 0, width, height}, 1, 12,
                      [&](float, float v) { return Mix(style.top, style.bottom, v); });
    canvas.SetPaintMode(PaintMode::Blend);
    canvas.FillCircle({292, 14}, 92, WithAlpha(palette::kWhite, 20));
    canvas.FillCircle({26, 150}, 58, WithAlpha(palette::kWhite, 12));
    // A darker band under the title keeps white text readable on every grade's colour.
    canvas.FillShaded({0, 96, width, 84}, 1, 12, [](float, float v) {
        return Hex(0x000000, static_cast<std::uint8_t>(std::lround(70 * v * v)));
    });

    // The title is laid out first: the pictogram takes whatever height it leaves.
    const TitleLayout layout = FitTitle(canvas, record.title, width - 40, 24, 14);
    const float lineHeight = layout.size * 1.28f;
    std::vector<float> baselines;
    float titleTop = height;
    if (!layout.lines.empty()) {
        const TextExtent first = canvas.MeasureText(Face::SquareRoundBold, layout.size, layout.lines.front());
        const TextExtent last = canvas.MeasureText(Face::SquareRoundBold, layout.size, layout.lines.back());
        float baseline = 165 - last.bottom - lineHeight * static_cast<float>(layout.lines.size() - 1);
        titleTop = baseline + first.top;
        for (size_t i = 0; i < layout.lines.size(); ++i) {
            baselines.push_back(baseline);
            baseline += lineHeight;
        }
    }

    const float spaceTop = 12;
    const float spaceBottom = titleTop - 9;
    const float radius = std::min(46.0f, (spaceBottom - spaceTop) / 2);
    const Point disc{160, (spaceTop + spaceBottom) / 2};
    canvas.FillCircle(disc, radius, palette::kWarmWhite);
    const Pictogram pictogram = PictogramAt(StableHash(record.id));
    const float glyph = radius * 1.42f;
    DrawPictogram(canvas, FrameFor({disc.x - glyph / 2, disc.y - glyph / 2, glyph, glyph}, 100),
                  pictogram, style.ink, style.accent, palette::kWarmWhite);

    DrawTag(canvas, record.type, style);

    for (size_t i = 0; i < layout.lines.size(); ++i) {
        canvas.DrawText(Face::SquareRoundBold, layout.size, layout.lines[i],
                        {width / 2.0f, baselines[i]}, TextAnchor::BaselineCenter, palette::kWhite);
    }
    canvas.RoundOffCorners(16);
    output.Save(canvas, fs::path("thumbnails") / (record.id + ".png"));
}

int MakeThumbnails(Output& output, const fs::path& cataloguePath) {
    const CatalogueRead read = ReadCatalogue(cataloguePath.string());
    for (const std::string& warning : read.warnings) {
        std::fprintf(stderr, "make_art: skipped %s\n", warning.c_str());
    }
    if (!read.error.empty()) {
        std::fprintf(stderr, "make_art: %s\n", read.error.c_str());
        return 1;
    }
    for (const VideoRecord& record : read.records) MakeThumbnail(output, record);

    // Old thumbnails are left alone (they are in git), but named so they can be removed.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(output.folder / "thumbnails", error)) {
        if (entry.path().extension() != ".png") continue;
        const std::string stem = entry.path().stem().string();
        const bool listed = std::any_of(read.records.begin(), read.records.end(),
                                        [&](const VideoRecord& record) { return record.id == stem; });
        if (!listed) {
            std::fprintf(stderr, "make_art: thumbnails/%s.png has no record in the catalogue\n",
                         stem.c_str());
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR [CATALOGUE_JSON]\n", argv[0]);
        return 2;
    }
    Output output{fs::path(argv[1])};
    // "content/images/" must still find content/ as its parent.
    if (!output.folder.has_filename()) output.folder = output.folder.parent_path();
    const fs::path catalogue =
        argc == 3 ? fs::path(argv[2]) : output.folder.parent_path() / "VideoData.json";

    std::error_code error;
    fs::create_directories(output.folder, error);
    if (error) {
        std::fprintf(stderr, "make_art: cannot create %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    if (!StartLibraries()) return 1;

    MakeAppLogo(output);
    MakePublisherLogo(output);
    MakeSplashMark(output);
    MakeIcons(output);
    MakeScanLine(output);
    const int catalogueStatus = MakeThumbnails(output, catalogue);

    StopLibraries();
    std::printf("make_art: wrote %d pictures into %s\n", output.written, argv[1]);
    if (output.failed > 0) {
        std::fprintf(stderr, "make_art: %d pictures could not be written\n", output.failed);
        return 1;
    }
    return catalogueStatus;
}
