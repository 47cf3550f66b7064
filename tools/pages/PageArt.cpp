/*
 * Draws the pages of a science textbook as pictures, from a catalogue of videos, and saves them as
 * PNG files. ReadCatalogue fills the video list, PageNames turns it into page names, and DrawPage
 * turns one name into a picture by choosing a guide, advert, two-choice or direct layout. The
 * layout functions hand one random generator, the loaded fonts and a running y down to the helpers
 * that place text, photographs, diagrams and boxes. Since that generator is shared, adding,
 * dropping or reordering a draw changes what is drawn after it on the same page. Colours are in
 * OpenCV's BGR order and coordinates are pixels from the top left.
 */
#include "PageArt.h"

#include <nlohmann/json.hpp>
#include <opencv2/freetype.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace pages {

// ---- Seeding -------------------------------------------------------------------------------

std::uint64_t StableHash(std::string_view text) {
    // DrawPage seeds its generator with this value, so changing either constant redraws the whole
    // book. Fixed arithmetic is used because std::hash promises no particular value across
    // libraries. An empty text returns the starting value.
    std::uint64_t hash = 1469598103934665603ull;
    // The loop variable is unsigned so that bytes from 0x80 up, as in UTF-8 Korean text, are not
    // sign-extended before the xor; plain char would make the result depend on the platform.
    for (unsigned char c : text) {
        hash ^= c;
        // Unsigned multiplication wraps modulo 2^64, which is well defined, and spreads the byte
        // just mixed in over the higher bits.
        hash *= 1099511628211ull;
    }
    return hash;
}

// The state itself only advances by a fixed odd step; the shifts and multiplications scramble a
// copy of it into the output. Nearby seeds therefore still give unrelated sequences, and the whole
// sequence follows from the seed.
std::uint64_t Random::Next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits of a draw, as many as a double holds exactly, and scales them by 2^-53.
// The factor lies in [0, 1), so Uniform(0, 1) can return 0 but not 1.
double Random::Uniform(double low, double high) {
    return low + (high - low) * (static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0));
}

// Both ends are included: Int(0, 3) takes a draw modulo 4 and gives 0, 1, 2 or 3. An empty or
// reversed range returns low without taking a draw, so the numbers that follow depend on whether
// the range was real.
int Random::Int(int low, int high) {
    if (high <= low) return low;
    return low + static_cast<int>(Next() % static_cast<std::uint64_t>(high - low + 1));
}

// The Box-Muller method: two uniform draws make one normal value with mean 0 and deviation 1. The
// second value the method could give is not kept, so a call costs two draws each time.
double Random::Normal() {
    // Uniform can return 0, whose logarithm is minus infinity. The floor of 1e-12 prevents that
    // and limits the result to about 7.43 either way, the square root of -2 ln(1e-12).
    const double u = std::max(Uniform(0, 1), 1e-12);
    const double v = Uniform(0, 1);
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * CV_PI * v);
}

// ---- Catalogue -----------------------------------------------------------------------------

bool ReadCatalogue(const std::string& path, std::vector<Video>* videos, std::string* error) {
    // Succeeds for any JSON object, even one with no usable record, so a caller that needs videos
    // must check the list too. Records are appended grade by grade, semester by semester, in file
    // order; UnitIndex relies on that order within a semester.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
    // test turns into an ordinary error message.
    nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        *error = path + " is not a JSON object";
        return false;
    }
    // Clearing waits until the document has been accepted, so a file that cannot be opened or
    // parsed leaves the caller's earlier list as it was.
    videos->clear();
    const char* grades[] = {"one", "two", "three"};
    const char* semesters[] = {"video_data_one", "video_data_two"};
    for (int grade = 0; grade < 3; ++grade) {
        if (!document.contains(grades[grade]) || !document[grades[grade]].is_object()) continue;
        const nlohmann::json& block = document[grades[grade]];
        for (int semester = 0; semester < 2; ++semester) {
            if (!block.contains(semesters[semester]) || !block[semesters[semester]].is_array()) continue;
            for (const nlohmann::json& record : block[semesters[semester]]) {
                // The id is the one required field, because page names and lookups are built from
                // it. A record without a string id is skipped silently and does not fail the file.
                if (!record.is_object() || !record.contains("id") || !record["id"].is_string()) continue;
                // A missing field and a field of another type both read as an empty string. A page
                // given as the number 42 instead of the text "42" thus counts as absent, and
                // PageNumber falls back to its default.
                const auto text = [&](const char* key) {
                    return record.contains(key) && record[key].is_string() ? record[key].get<std::string>()
                                                                           : std::string();
                };
                Video video;
                video.id = text("id");
                video.type = text("type");
                video.title = text("title");
                video.titleSub = text("title_sub");
                video.page = text("page");
                video.info = text("info");
                // Grades and semesters count from 1 in a Video, while the loops count from 0 to
                // index the key tables.
                video.grade = grade + 1;
                video.semester = semester + 1;
                videos->push_back(std::move(video));
            }
        }
    }
    return true;
}

namespace {

// The key is the page name without its grade prefix, and also two video ids joined by an
// underscore: "can2_silver2" stands for the videos "can2" and "silver2". DrawPage splits it to
// find both records, so a key needs an underscore between the ids.
struct TwoChoice {
    const char* key;
    const char* first;
    const char* second;
};

// The two-choice pages of the book and the titles of their two activities.
constexpr std::array<TwoChoice, 5> kTwoChoices{{
    {"snack1_dolls1", "감압 용기 속 과자 봉지의 변화", "오줌싸개 인형"},
    {"light1_video1", "빛의 합성", "영상 장치에서 색이 표현되는 원리"},
    {"can2_silver2", "알루미늄 캔 굴리기", "손대지 않고 은박 구 끌어당기기"},
    {"earth2_sun2", "지구에서 본 별의 일주 운동", "태양과 별자리의 위치 변화"},
    {"temp2_gas2", "온도에 따른 고체의 용해도", "기체의 용해도"},
}};

// These names are the keys of kTwoChoices with the grade in front, and the two tables must be kept
// in step. A name listed here without a matching key would be looked up by DrawPage as a single
// video called, for example, "snack1_dolls1".
constexpr std::array<const char*, 5> kTwoChoicePages{
    {"1_snack1_dolls1", "1_light1_video1", "2_can2_silver2", "2_earth2_sun2", "2_temp2_gas2"}};

// None of these has a digit and an underscore in front, so PageGrade gives 0 for them and DrawPage
// has to recognise them by name before it asks for a grade.
constexpr std::array<const char*, 5> kAlwaysPages{{"ad_1", "ad_2", "ad_3", "icon_quillet", "qr_quillet"}};

// Empty parts are kept: "a  b" split at spaces gives "a", "" and "b", and an empty text gives one
// empty part. The result thus has at least one element; Wrap drops the empty ones itself.
std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        parts.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return parts;
}

} // namespace

// The order is fixed: for each grade its videos in catalogue order, then its two-choice pages, and
// after the three grades the pages that belong to none. Ids are not checked for duplicates, so an
// id that occurs twice in one grade gives the same name twice.
std::vector<std::string> PageNames(const std::vector<Video>& videos) {
    std::vector<std::string> names;
    for (int grade = 1; grade <= 3; ++grade) {
        for (const Video& video : videos)
            if (video.grade == grade) names.push_back(std::to_string(grade) + "_" + video.id);
        for (const char* page : kTwoChoicePages)
            if (page[0] == static_cast<char>('0' + grade)) names.emplace_back(page);
    }
    for (const char* page : kAlwaysPages) names.emplace_back(page);
    return names;
}

// Looks only at the first two characters: "2_gas2" gives 2, while "12_x", "4_x" and "ad_1" give 0,
// meaning no grade. Whether the rest names a real video is left to DrawPage.
int PageGrade(std::string_view name) {
    if (name.size() >= 2 && name[1] == '_' && name[0] >= '1' && name[0] <= '3') return name[0] - '0';
    return 0;
}

// ---- Drawing -------------------------------------------------------------------------------

namespace {

using cv::Point;
using cv::Point2f;
using cv::Rect;
using cv::Scalar;

// Takes 0xRRGGBB and returns the channels in OpenCV's order, blue first: Rgb(0x2f9e63) becomes
// (99, 158, 47).
Scalar Rgb(std::uint32_t rgb) { return Scalar(rgb & 0xff, (rgb >> 8) & 0xff, (rgb >> 16) & 0xff); }

// An amount of 0 gives a and 1 gives b. Large amounts of kPaper make the pale tints behind boxes,
// and small amounts of kInk the darker heading colours.
Scalar MixColor(const Scalar& a, const Scalar& b, double amount) {
    return a * (1 - amount) + b * amount;
}

// The colours of each grade's pages and the ink.
const Scalar kInk = Rgb(0x222222);
const Scalar kGrey = Rgb(0x666666);
const Scalar kPaper = Rgb(0xfffdf8);

Scalar GradeColor(int grade) {
    switch (grade) {
        case 1: return Rgb(0x2f9e63);
        case 2: return Rgb(0x2b6cb0);
        case 3: return Rgb(0x8a4fbf);
        default: return Rgb(0xd0602a);
    }
}

// ---- Text ----------------------------------------------------------------------------------

enum class Face { Body, Bold, Title, Serif };

// Keeps the four fonts and does the measuring, wrapping and drawing of text. Load must have
// succeeded before any other method gets a non-empty text, since until then the font pointers are
// null.
class Type {
public:
    bool Load(const Fonts& fonts, std::string* error) {
        const std::pair<Face, const char*> files[] = {{Face::Body, "NanumBarunGothic.ttf"},
                                                      {Face::Bold, "NanumBarunGothicBold.ttf"},
                                                      {Face::Title, "NanumSquareB.ttf"},
                                                      {Face::Serif, "NanumMyeongjo.ttf"}};
        for (const auto& [face, file] : files) {
            const std::string path = fonts.folder + "/" + file;
            // The file is probed first so that a missing font is reported with its path through
            // error, before OpenCV tries to load it. A failure here stops the loop and leaves the
            // later faces unloaded.
            if (!std::ifstream(path).good()) {
                *error = "font missing: " + path;
                return false;
            }
            auto font = cv::freetype::createFreeType2();
            font->loadFontData(path, 0);
            // The enum's value is the slot in faces_, so the order of the table above does not
            // matter, but every Face needs a row in it.
            faces_[static_cast<int>(face)] = font;
        }
        return true;
    }

    // Measures with the same filled style, thickness -1, that Draw uses, so centring, right
    // alignment and wrapping agree with what is drawn. The part below the baseline is not included
    // in the result.
    int Width(Face face, int size, const std::string& text) {
        if (text.empty()) return 0;
        int baseline = 0;
        return Font(face)->getTextSize(text, size, -1, &baseline).width;
    }

    // Draws text with its baseline at `at.y`, starting at `at.x`.
    void Draw(cv::Mat& image, Face face, int size, const std::string& text, Point at, const Scalar& color) {
        if (text.empty()) return;
        Font(face)->putText(image, text, at, size, color, -1, cv::LINE_AA, true);
    }

    // Here at.x is the middle of the text while at.y stays the baseline, so callers add about a
    // third of the letter size to a circle's centre to make the text look centred in it.
    void DrawCentered(cv::Mat& image, Face face, int size, const std::string& text, Point at, const Scalar& color) {
        Draw(image, face, size, text, {at.x - Width(face, size, text) / 2, at.y}, color);
    }

    // Breaks text into lines of at most `width` pixels, between words (a word longer than the
    // line is broken between characters).
    std::vector<std::string> Wrap(Face face, int size, const std::string& text, int width) {
        // Greedy wrapping: words are added to the current line while the measured width fits,
        // otherwise the line is closed and the word starts the next one. Runs of spaces collapse
        // to one, because empty words are skipped.
        std::vector<std::string> lines;
        std::string line;
        for (const std::string& word : Split(text, ' ')) {
            if (word.empty()) continue;
            const std::string candidate = line.empty() ? word : line + " " + word;
            if (Width(face, size, candidate) <= width) {
                line = candidate;
                continue;
            }
            if (!line.empty()) lines.push_back(line);
            line = word;
            // Reached with a word that starts a line of its own. While it is too wide, the longest
            // fitting piece is cut off as a full line; the remainder stays in line, so the next
            // word can still join it.
            while (Width(face, size, line) > width) {
                // Cut the word at the last UTF-8 character start that fits.
                size_t cut = 0;
                for (size_t i = 1; i <= line.size(); ++i) {
                    // Bytes of the form 10xxxxxx continue a character, so a cut before one would
                    // split it. With three-byte Hangul letters the lengths 1 and 2 are skipped and
                    // 3 is the first one tried; the full length is tried as well.
                    if (i < line.size() && (static_cast<unsigned char>(line[i]) & 0xc0) == 0x80) continue;
                    if (Width(face, size, line.substr(0, i)) > width) break;
                    cut = i;
                }
                // Not even the first character fits, so nothing can be cut off and the loop would
                // never end. The overlong text is kept and runs past the width.
                if (cut == 0) break;
                lines.push_back(line.substr(0, cut));
                line = line.substr(cut);
            }
        }
        if (!line.empty()) lines.push_back(line);
        return lines;
    }

    // Sets a paragraph into the box's width from its top; returns the y below the last line.
    int Paragraph(cv::Mat& image, Face face, int size, const std::string& text, Rect box, const Scalar& color,
                  double leading = 1.6, int maxLines = 1000) {
        // Distance between baselines: size 28 with leading 1.6 gives 44.8, rounded to 45.
        const int step = static_cast<int>(std::lround(size * leading));
        int y = box.y + size;
        int count = 0;
        for (const std::string& line : Wrap(face, size, text, box.width)) {
            // Text that goes beyond maxLines or the box's bottom is dropped without a sign to the
            // caller. Only the baseline is tested, so the tails of the last line may hang slightly
            // below the box.
            if (count++ >= maxLines || y > box.y + box.height) break;
            Draw(image, face, size, line, {box.x, y}, color);
            y += step;
        }
        // The last baseline plus room for descenders. With size 28 and box.y 310, three lines have
        // baselines 338, 383 and 428, and 428 + 16 = 444 is returned. An empty text returns 309,
        // about the box's top, so what follows simply moves up.
        return y - step + static_cast<int>(size * 0.6);
    }

private:
    cv::Ptr<cv::freetype::FreeType2>& Font(Face face) { return faces_[static_cast<int>(face)]; }
    // Indexed by the value of Face, so a new face needs a larger array here as well as its file in
    // Load.
    std::array<cv::Ptr<cv::freetype::FreeType2>, 4> faces_;
};

// ---- Pictures ------------------------------------------------------------------------------

// Smooth random field in [0, 1]: a coarse grid of random values, resized with cubic
// interpolation, several octaves summed.
cv::Mat Field(Random& random, cv::Size size, int cells, int octaves) {
    // One draw is taken for each coarse grid cell, and the number of rows follows the picture's
    // shape, so changing a size, cell count or octave count also shifts the random sequence for
    // whatever is drawn next. At least one octave is needed, or the final division is by zero.
    cv::Mat sum = cv::Mat::zeros(size, CV_32F);
    double amplitude = 1, total = 0;
    for (int octave = 0; octave < octaves; ++octave) {
        // The grid doubles with each octave while its weight halves: 6 cells and 4 octaves give 6,
        // 12, 24 and 48 columns with weights 1, 0.5, 0.25 and 0.125. At least 2 cells a side keep
        // something to interpolate between.
        const int columns = std::max(2, cells << octave);
        const int rows = std::max(2, columns * size.height / std::max(1, size.width));
        cv::Mat coarse(rows, columns, CV_32F);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x) coarse.at<float>(y, x) = static_cast<float>(random.Uniform(0, 1));
        cv::Mat fine;
        cv::resize(coarse, fine, size, 0, 0, cv::INTER_CUBIC);
        sum += fine * amplitude;
        total += amplitude;
        amplitude *= 0.5;
    }
    // Dividing by the sum of the weights, 1.75 for three octaves, brings the total back to the
    // range of a single octave.
    sum /= total;
    cv::Mat clipped;
    // Cubic interpolation can overshoot the values it passes through, so the field is cut back to
    // the range Colorize and the other users count on.
    cv::min(cv::max(sum, 0.0), 1.0, clipped);
    return clipped;
}

// A colour picture made from a field: `low` where it is 0, `high` where it is 1.
cv::Mat Colorize(const cv::Mat& field, const Scalar& low, const Scalar& high) {
    std::vector<cv::Mat> channels(3);
    // Every channel is interpolated on its own in floating point. The field must be a
    // single-channel float picture, and the final conversion rounds and saturates to 8 bits.
    for (int c = 0; c < 3; ++c) channels[c] = field * (high[c] - low[c]) + low[c];
    cv::Mat merged, out;
    cv::merge(channels, merged);
    merged.convertTo(out, CV_8UC3);
    return out;
}

void AddGrain(cv::Mat& image, Random& random, double deviation) {
    cv::Mat noise(image.size(), CV_16SC3);
    for (int y = 0; y < noise.rows; ++y) {
        auto* row = noise.ptr<cv::Vec3s>(y);
        for (int x = 0; x < noise.cols; ++x) {
            // One value goes into all three channels, so the grain changes brightness and not
            // colour. This costs two generator draws per pixel, which makes a picture's size part
            // of what fixes the rest of the page.
            const short n = static_cast<short>(std::lround(random.Normal() * deviation));
            row[x] = cv::Vec3s(n, n, n);
        }
    }
    cv::Mat wide;
    // The sum is made in signed 16-bit numbers because noise can be negative and can pass 255;
    // converting back then clips to 0..255 and does not wrap around.
    image.convertTo(wide, CV_16SC3);
    wide += noise;
    wide.convertTo(image, CV_8UC3);
}

// A random colour with some saturation, from a palette of lab-like hues.
Scalar RandomHue(Random& random) {
    static const std::uint32_t kHues[] = {0xc0392b, 0xe67e22, 0xf1c40f, 0x27ae60, 0x16a085, 0x2980b9,
                                          0x8e44ad, 0x7f8c8d, 0xd35400, 0x1abc9c, 0x3d5a80, 0xb5651d};
    // The bound 11 is the last index of the twelve colours and must follow the table if it
    // changes. Up to 35 % white is mixed in, so repeated picks of one colour still differ.
    Scalar base = Rgb(kHues[random.Int(0, 11)]);
    return MixColor(base, Scalar(255, 255, 255), random.Uniform(0, 0.35));
}

// Fills a circle with a lit-sphere shading.
void ShadedBall(cv::Mat& image, Point2f center, float radius, const Scalar& color) {
    // Intersecting with the picture lets a ball hang over an edge: only the visible part is
    // visited, and a ball wholly outside gives an empty loop.
    const Rect bounds = Rect(static_cast<int>(center.x - radius), static_cast<int>(center.y - radius),
                             static_cast<int>(2 * radius) + 1, static_cast<int>(2 * radius) + 1) &
                        Rect(0, 0, image.cols, image.rows);
    // The brightest point sits up and to the left of the middle. Brightness falls with the
    // distance from it, not from the centre, which gives the flat disc its round look.
    const Point2f light(center.x - radius * 0.4f, center.y - radius * 0.45f);
    for (int y = bounds.y; y < bounds.y + bounds.height; ++y) {
        auto* row = image.ptr<cv::Vec3b>(y);
        for (int x = bounds.x; x < bounds.x + bounds.width; ++x) {
            const float dx = x - center.x, dy = y - center.y;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d > radius) continue;
            const float lx = x - light.x, ly = y - light.y;
            const float l = std::sqrt(lx * lx + ly * ly) / (radius * 1.5f);
            // At the light point the factor is 1.15. At the ball's centre, 0.6 radius away, it is
            // 1.15 - 0.6 / 1.5 = 0.75, and the floor of 0.25 keeps the far side from going black.
            const float shade = std::clamp(1.15f - l, 0.25f, 1.15f);
            // Fades from 1 to 0 over the last pixel inside the rim, which blends the ball with the
            // background and avoids a jagged edge.
            const float edge = std::clamp(radius - d, 0.f, 1.f);
            for (int c = 0; c < 3; ++c) {
                // Within 0.15 radius of the light point the factor exceeds 1.05, and 60 levels are
                // added to all channels to make a whitish highlight.
                const float value = std::clamp(static_cast<float>(color[c]) * shade + (shade > 1.05f ? 60.f : 0.f),
                                               0.f, 255.f);
                row[x][c] = static_cast<uchar>(row[x][c] * (1 - edge) + value * edge);
            }
        }
    }
}

// A soft shadow under an object: a dark ellipse, blurred, darkening what is below.
void Shadow(cv::Mat& image, Point2f center, cv::Size2f axes, double strength) {
    cv::Mat mask = cv::Mat::zeros(image.size(), CV_32F);
    // The axes are full lengths, not half lengths, as RotatedRect takes them. The mask's value is
    // the share of light taken away, so a strength of 0.45 leaves 55 % in the middle.
    cv::ellipse(mask, cv::RotatedRect(center, axes, 0), Scalar(strength), -1, cv::LINE_AA);
    // GaussianBlur needs an odd kernel size, and setting the lowest bit ensures it: 18 becomes 19,
    // and 17 stays 17.
    const int blur = (static_cast<int>(axes.height / 2) | 1);
    cv::GaussianBlur(mask, mask, cv::Size(blur, blur), 0);
    cv::Mat shade;
    cv::Mat ones = cv::Mat::ones(image.size(), CV_32F);
    // Turns the share removed into a share kept, copied to three channels below because mul works
    // element by element and needs matching channel counts.
    cv::Mat keep = ones - mask;
    cv::Mat keep3;
    cv::merge(std::vector<cv::Mat>{keep, keep, keep}, keep3);
    cv::Mat wide;
    image.convertTo(wide, CV_32FC3);
    wide = wide.mul(keep3);
    wide.convertTo(image, CV_8UC3);
}

// A glass beaker with liquid: outline, tinted liquid with a gradient, highlights and marks.
void Beaker(cv::Mat& image, Random& random, Rect box) {
    const Scalar glass = Rgb(0xdfe8ec);
    const Scalar liquid = RandomHue(random);
    // The liquid's surface lies 30-70 % of the way down the box. Everything under it is filled
    // line by line, blending from the full colour at the surface to 55 % of its brightness at the
    // bottom.
    const int level = box.y + static_cast<int>(box.height * random.Uniform(0.3, 0.7));
    for (int y = level; y < box.y + box.height; ++y) {
        const double t = static_cast<double>(y - level) / std::max(1, box.y + box.height - level);
        cv::line(image, {box.x + 3, y}, {box.x + box.width - 3, y}, MixColor(liquid, liquid * 0.55, t), 1);
    }
    // The glass wall is brighter than the liquid at its edges.
    cv::rectangle(image, box, MixColor(glass, kInk, 0.5), 3, cv::LINE_AA);
    cv::line(image, {box.x - 6, box.y}, {box.x + box.width + 6, box.y}, MixColor(glass, kInk, 0.5), 4, cv::LINE_AA);
    cv::line(image, {box.x + box.width / 6, box.y + 10}, {box.x + box.width / 6, box.y + box.height - 10},
             Scalar(255, 255, 255), 5, cv::LINE_AA);
    for (int mark = 1; mark < 6; ++mark) {
        const int y = box.y + box.height * mark / 6;
        cv::line(image, {box.x + box.width - 22, y}, {box.x + box.width - 4, y}, kInk, 2, cv::LINE_AA);
    }
    // Bubbles in the liquid.
    for (int i = random.Int(0, 9); i > 0; --i) {
        // The ranges keep the bubbles' centres 10 pixels off the walls and 5 below the surface,
        // which assumes a box wider than 20 pixels.
        const Point c(random.Int(box.x + 10, box.x + box.width - 10), random.Int(level + 5, box.y + box.height - 5));
        cv::circle(image, c, random.Int(2, 7), MixColor(liquid, Scalar(255, 255, 255), 0.6), 2, cv::LINE_AA);
    }
}

// A rough stone or lump: a jagged polygon filled with a noisy texture.
void Lump(cv::Mat& image, Random& random, Point2f center, float radius) {
    std::vector<Point> outline;
    const int corners = random.Int(7, 13);
    for (int i = 0; i < corners; ++i) {
        // Corners go round in even steps with up to 0.2 radians of shift. Even with 13 corners the
        // step is 0.48, more than the 0.4 two neighbours can close in, so their order holds and
        // the outline does not cross itself.
        const double angle = 2 * CV_PI * i / corners + random.Uniform(-0.2, 0.2);
        const double r = radius * random.Uniform(0.65, 1.0);
        outline.emplace_back(static_cast<int>(center.x + r * std::cos(angle)),
                             static_cast<int>(center.y + r * 0.8 * std::sin(angle)));
    }
    const Rect bounds = cv::boundingRect(outline) & Rect(0, 0, image.cols, image.rows);
    // A lump wholly outside the picture has no region to texture, so it ends here, before any
    // draws for its colour and texture are taken.
    if (bounds.area() <= 0) return;
    const Scalar base = RandomHue(random);
    cv::Mat texture = Colorize(Field(random, bounds.size(), 6, 4), base * 0.45, MixColor(base, Scalar(255, 255, 255), 0.4));
    AddGrain(texture, random, 14);
    cv::Mat mask = cv::Mat::zeros(bounds.size(), CV_8U);
    std::vector<Point> local;
    // The mask covers only the clipped bounds, so the outline is moved to their corner; the
    // picture itself still uses the original outline.
    for (const Point& p : outline) local.emplace_back(p.x - bounds.x, p.y - bounds.y);
    cv::fillPoly(mask, std::vector<std::vector<Point>>{local}, Scalar(255), cv::LINE_AA);
    // A masked copy takes every pixel with a non-zero mask in full, so the mask's soft edge is not
    // blended. The outline drawn next covers that edge.
    texture.copyTo(image(bounds), mask);
    cv::polylines(image, std::vector<std::vector<Point>>{outline}, true, base * 0.3, 2, cv::LINE_AA);
}

// A test tube standing slightly tilted, with a coloured fill.
void Tube(cv::Mat& image, Random& random, Point base, int length, double angle) {
    // The angle is in radians from upright, positive leaning right, and y grows downwards. Length
    // 100 at 0.35 puts the top 34 pixels right of the base and 93 above it.
    const Point top(base.x + static_cast<int>(length * std::sin(angle)), base.y - static_cast<int>(length * std::cos(angle)));
    const Scalar liquid = RandomHue(random);
    const double fill = random.Uniform(0.2, 0.6);
    const Point mid(static_cast<int>(base.x + (top.x - base.x) * fill), static_cast<int>(base.y + (top.y - base.y) * fill));
    cv::line(image, base, top, Rgb(0xe8eef0), 30, cv::LINE_AA);
    // Drawn 24 wide over the 30-wide glass, which leaves 3 pixels of glass showing on either side
    // of the liquid.
    cv::line(image, base, mid, liquid, 24, cv::LINE_AA);
    cv::line(image, {base.x - 8, base.y}, {top.x - 8, top.y}, Scalar(255, 255, 255), 3, cv::LINE_AA);
    cv::line(image, {top.x - 17, top.y}, {top.x + 17, top.y}, kGrey, 4, cv::LINE_AA);
}

// A photograph-like picture of an experiment on a lab bench: a wall and a bench top in
// smooth gradients, objects with shading and shadows, grain and a vignette.
cv::Mat Photo(Random& random, cv::Size size) {
    // Layers are painted from far to near: wall, bench, shelf or window, the edge between wall and
    // bench, then objects. Light, blur, grain and vignette come last because they act on the
    // finished scene.
    const int horizon = static_cast<int>(size.height * random.Uniform(0.3, 0.55));
    const Scalar wallLow = MixColor(RandomHue(random), Scalar(230, 230, 230), 0.7);
    const Scalar wallHigh = MixColor(wallLow, Scalar(255, 255, 255), 0.5);
    // The wall field fills the whole picture, and the bench is then copied over everything below
    // the horizon.
    cv::Mat photo = Colorize(Field(random, size, 2, 3), wallLow * 0.8, wallHigh);
    // The bench: wood or a lab top.
    const cv::Size benchSize(size.width, size.height - horizon);
    cv::Mat bench;
    if (random.Chance(0.5)) {
        // The field is made at about an eighth of the width and then stretched, so its spots
        // become long horizontal streaks that bend the stripes made below.
        cv::Mat grain = Field(random, cv::Size(benchSize.width / 8 + 2, benchSize.height), 3, 3);
        cv::Mat stretched;
        cv::resize(grain, stretched, benchSize, 0, 0, cv::INTER_LINEAR);
        cv::Mat stripes(benchSize, CV_32F);
        // The sine's argument is x divided by this, so stripes repeat about every 57 to 126
        // pixels, 2 pi times 9 to 20. The stripe formula reduces to 0.3 + 0.3 sin + 0.4 field,
        // which stays within 0..1.
        const double period = random.Uniform(9, 20);
        for (int y = 0; y < stripes.rows; ++y)
            for (int x = 0; x < stripes.cols; ++x)
                stripes.at<float>(y, x) = static_cast<float>(
                    0.5 + 0.5 * std::sin((x + 40 * stretched.at<float>(y, x)) / period) * 0.6 + 0.4 * stretched.at<float>(y, x) - 0.2);
        bench = Colorize(cv::min(cv::max(stripes, 0.0), 1.0), Rgb(0x6b4423), Rgb(0xc8955a));
    } else {
        bench = Colorize(Field(random, benchSize, 4, 4), Rgb(0x3a3f44), Rgb(0x8a939b));
    }
    // Size and type must match the region exactly. On a mismatch copyTo would allocate a new
    // picture for the temporary header, and the photo would keep the bare wall.
    bench.copyTo(photo(Rect(0, horizon, benchSize.width, benchSize.height)));
    // A shelf of bottles on the wall, or a window.
    if (horizon > size.height / 4 && random.Chance(0.6)) {
        const int shelf = static_cast<int>(horizon * random.Uniform(0.45, 0.7));
        cv::rectangle(photo, Rect(0, shelf, size.width, std::max(6, size.height / 50)), Rgb(0x8b6b4a), -1);
        int x = random.Int(5, size.width / 6);
        // Ends because x grows by at least the bottle's width, 8 pixels or more, and a gap of 4 on
        // each pass.
        while (x < size.width - 20) {
            const int w = random.Int(size.width / 30 + 8, size.width / 14 + 12);
            // The cap keeps the bottle's body below the top of the picture; the neck drawn above
            // it may be cut off there.
            const int h = std::min(shelf - 4, random.Int(shelf / 3, shelf * 4 / 5));
            const Scalar color = RandomHue(random) * random.Uniform(0.5, 0.9);
            cv::rectangle(photo, Rect(x, shelf - h, w, h), color, -1, cv::LINE_AA);
            cv::rectangle(photo, Rect(x + w / 4, shelf - h - h / 6, w / 2, h / 6), color * 0.6, -1);
            cv::rectangle(photo, Rect(x + 3, shelf - h * 2 / 3, w - 6, h / 3), Rgb(0xf2efe6), -1);
            cv::line(photo, {x + 6, shelf - h / 2}, {x + w - 6, shelf - h / 2}, kGrey, 1);
            cv::line(photo, {x + w / 5, shelf - h + 4}, {x + w / 5, shelf - 4}, Scalar(255, 255, 255) * 0.9, 2, cv::LINE_AA);
            x += w + random.Int(4, size.width / 10);
        }
    } else if (horizon > size.height / 4) {
        const Rect window(random.Int(0, size.width / 2), horizon / 8, size.width / 3, horizon * 5 / 8);
        cv::Mat sky = Colorize(Field(random, window.size(), 2, 2), Rgb(0x9cc3e4), Rgb(0xe8f2fb));
        // The window ends by five sixths of the width and three quarters of the horizon's height,
        // so the intersection removes nothing. If its ranges are widened, the sky must be cropped
        // too, or its size no longer fits the region.
        sky.copyTo(photo(window & Rect(0, 0, size.width, size.height)) );
        cv::rectangle(photo, window, Rgb(0xf5f5f0), 8);
        cv::line(photo, {window.x + window.width / 2, window.y}, {window.x + window.width / 2, window.y + window.height}, Rgb(0xf5f5f0), 6);
    }
    cv::line(photo, {0, horizon}, {size.width, horizon}, Scalar(40, 40, 40), 3, cv::LINE_AA);

    // Objects along the bench, back to front.
    const int objects = random.Int(3, 6);
    for (int i = 0; i < objects; ++i) {
        // The width is divided into equal slots, and an object stays in the middle 70 % of its
        // own: for 640 pixels and 4 objects, the second lies between 184 and 296.
        const float x = static_cast<float>(size.width * (i + random.Uniform(0.15, 0.85)) / objects);
        const float ground = static_cast<float>(horizon + (size.height - horizon) * random.Uniform(0.35, 0.8));
        const float scale = static_cast<float>(size.height * random.Uniform(0.18, 0.32));
        // The shadow comes before its object, so the object covers the part of the ellipse beneath
        // it.
        Shadow(photo, {x + scale * 0.2f, ground}, {scale * 1.3f, scale * 0.35f}, 0.45);
        switch (random.Int(0, 3)) {
            case 0: Beaker(photo, random, Rect(static_cast<int>(x - scale * 0.4f), static_cast<int>(ground - scale * 1.3f),
                                                static_cast<int>(scale * 0.8f), static_cast<int>(scale * 1.3f)));
                break;
            case 1: ShadedBall(photo, {x, ground - scale * 0.45f}, scale * 0.45f, RandomHue(random)); break;
            case 2: Lump(photo, random, {x, ground - scale * 0.3f}, scale * 0.5f); break;
            default: Tube(photo, random, {static_cast<int>(x), static_cast<int>(ground)}, static_cast<int>(scale * 1.4f),
                          random.Uniform(-0.35, 0.35));
                break;
        }
    }
    // A lamp's glow or a window's light.
    if (random.Chance(0.5)) {
        // The light is blurred on a black picture of its own and then added. That brightens the
        // photo by at most 70 levels, with sums above 255 held at 255, and leaves the scene's
        // detail sharp.
        cv::Mat glow = cv::Mat::zeros(size, CV_8UC3);
        cv::circle(glow, {random.Int(0, size.width), random.Int(0, horizon)}, random.Int(size.height / 6, size.height / 3),
                   Scalar(70, 70, 70), -1, cv::LINE_AA);
        cv::GaussianBlur(glow, glow, cv::Size(0, 0), size.height / 10.0);
        photo += glow;
    }
    // Softens the hard edges of the drawn shapes. The grain follows because blurring after it
    // would smooth it away.
    cv::GaussianBlur(photo, photo, cv::Size(3, 3), 0.8);
    AddGrain(photo, random, 5);
    // Vignette.
    cv::Mat wide;
    photo.convertTo(wide, CV_32FC3);
    for (int y = 0; y < wide.rows; ++y) {
        auto* row = wide.ptr<cv::Vec3f>(y);
        // Distances run from -1 to 1 across the picture. The factor is 1 in the middle, 0.86 at
        // the middle of a side and 0.72 in a corner.
        const float dy = (y - wide.rows / 2.f) / (wide.rows / 2.f);
        for (int x = 0; x < wide.cols; ++x) {
            const float dx = (x - wide.cols / 2.f) / (wide.cols / 2.f);
            row[x] *= 1.f - 0.28f * (dx * dx + dy * dy) / 2.f;
        }
    }
    wide.convertTo(photo, CV_8UC3);
    return photo;
}

// ---- Diagrams ------------------------------------------------------------------------------

const char* const kQuantities[] = {"온도(°C)", "시간(분)", "부피(mL)", "압력(기압)", "질량(g)", "거리(cm)",
                                   "전류(A)", "전압(V)", "높이(mm)", "속력(m/s)", "농도(%)", "밝기"};

// A line graph or a bar chart with labelled axes, a grid and a legend.
void Graph(cv::Mat& page, Type& type, Random& random, Rect box, const Scalar& accent) {
    cv::rectangle(page, box, MixColor(accent, kPaper, 0.92), -1);
    // Leaves 90 pixels on the left and 80 below for the axis numbers and names, 40 on the right
    // and 40 on top, so the box has to be larger than 130 by 120.
    const Rect plot(box.x + 90, box.y + 40, box.width - 130, box.height - 120);
    const int columns = random.Int(4, 8), rows = random.Int(3, 6);
    for (int i = 0; i <= columns; ++i) {
        const int x = plot.x + plot.width * i / columns;
        cv::line(page, {x, plot.y}, {x, plot.y + plot.height}, Rgb(0xd8d8d8), 1);
        type.DrawCentered(page, Face::Body, 20, std::to_string(i * random.Int(1, 3) * 0 + i * 2), {x, plot.y + plot.height + 28}, kGrey);
    }
    for (int i = 0; i <= rows; ++i) {
        const int y = plot.y + plot.height - plot.height * i / rows;
        cv::line(page, {plot.x, y}, {plot.x + plot.width, y}, Rgb(0xd8d8d8), 1);
        const std::string label = std::to_string(i * 10);
        // Subtracting the measured width lines the numbers up on their right ends, 14 pixels from
        // the axis.
        type.Draw(page, Face::Body, 20, label, {plot.x - 14 - type.Width(Face::Body, 20, label), y + 7}, kGrey);
    }
    cv::line(page, {plot.x, plot.y + plot.height}, {plot.x + plot.width, plot.y + plot.height}, kInk, 3);
    cv::line(page, {plot.x, plot.y}, {plot.x, plot.y + plot.height}, kInk, 3);
    const std::string xName = kQuantities[random.Int(0, 11)];
    const std::string yName = kQuantities[random.Int(0, 11)];
    type.DrawCentered(page, Face::Bold, 22, xName, {plot.x + plot.width / 2, box.y + box.height - 16}, kInk);
    type.Draw(page, Face::Bold, 22, yName, {box.x + 12, box.y + 28}, kInk);

    const int series = random.Int(1, 2);
    const bool bars = random.Chance(0.4);
    for (int s = 0; s < series; ++s) {
        const Scalar color = s == 0 ? accent : Rgb(0xe07b39);
        std::vector<Point> points;
        double value = random.Uniform(0.05, 0.4);
        const double slope = random.Uniform(-0.1, 0.25);
        for (int i = 0; i <= columns; ++i) {
            // A random walk with a constant drift. Limiting it to 0.02-0.98 keeps every point
            // inside the plot, so a steep slope flattens out near the top.
            value = std::clamp(value + slope + random.Uniform(-0.08, 0.08), 0.02, 0.98);
            points.emplace_back(plot.x + plot.width * i / columns, plot.y + plot.height - static_cast<int>(plot.height * value));
        }
        if (bars) {
            // A column is shared by the series and one empty part: with a plot 400 wide, 5 columns
            // and 2 series, each bar is 400 / 5 / 3 = 26 pixels.
            const int barWidth = plot.width / columns / (series + 1);
            for (int i = 0; i < columns; ++i) {
                const int x = points[i].x + 6 + s * barWidth;
                // There is one more point than there are columns, so bar i takes its height from
                // point i + 1 and the first point has no bar. The rectangle runs from that height
                // down to the axis.
                cv::rectangle(page, Rect(x, points[i + 1].y, barWidth, plot.y + plot.height - points[i + 1].y), color, -1);
            }
        } else {
            cv::polylines(page, std::vector<std::vector<Point>>{points}, false, color, 4, cv::LINE_AA);
            for (const Point& p : points) {
                cv::circle(page, p, 8, color, -1, cv::LINE_AA);
                cv::circle(page, p, 4, kPaper, -1, cv::LINE_AA);
            }
        }
        const std::string legend = s == 0 ? "실험 1" : "실험 2";
        const Point at(plot.x + plot.width - 150, plot.y + 10 + 34 * s);
        cv::rectangle(page, Rect(at.x, at.y, 26, 20), color, -1);
        type.Draw(page, Face::Body, 22, legend, {at.x + 36, at.y + 19}, kInk);
    }
}

// An apparatus drawing: a stand, a flask or beaker over a burner, a thermometer, with
// labels on leader lines.
void Apparatus(cv::Mat& page, Type& type, Random& random, Rect box, const Scalar& accent) {
    cv::rectangle(page, box, MixColor(accent, kPaper, 0.94), -1);
    // The burner, flame and gauze are placed at fixed distances above this line, while the
    // vessel's top depends on the box's height.
    const int base = box.y + box.height - 40;
    const int standX = box.x + box.width / 4;
    cv::rectangle(page, Rect(standX - 70, base, 180, 18), kInk, -1);
    cv::line(page, {standX, base}, {standX, box.y + 40}, kInk, 8);
    const int vesselX = box.x + box.width / 2 + random.Int(-20, 30);
    const int vesselW = box.width / 4;
    const int vesselTop = box.y + box.height / 3;
    // Burner below, flame.
    cv::rectangle(page, Rect(vesselX - 30, base - 70, 60, 70), Rgb(0x555555), -1);
    std::vector<Point> flame{{vesselX, base - 150}, {vesselX - 22, base - 85}, {vesselX, base - 70}, {vesselX + 22, base - 85}};
    cv::fillPoly(page, std::vector<std::vector<Point>>{flame}, Rgb(0xf39c12), cv::LINE_AA);
    // Vessel on a gauze.
    cv::line(page, {vesselX - vesselW, base - 160}, {vesselX + vesselW, base - 160}, kInk, 5);
    // The vessel stands on the gauze, so its height is what remains between its top and 160 above
    // the base. The box must be over 300 pixels tall for that to be positive: 400 leaves 400 - 200
    // - 133 = 67.
    const Rect vessel(vesselX - vesselW / 2, vesselTop, vesselW, base - 160 - vesselTop);
    const Scalar liquid = RandomHue(random);
    cv::rectangle(page, Rect(vessel.x, vessel.y + vessel.height / 3, vessel.width, vessel.height * 2 / 3),
                  MixColor(liquid, kPaper, 0.5), -1);
    cv::rectangle(page, vessel, kInk, 4, cv::LINE_AA);
    // Thermometer from the clamp into the liquid.
    cv::line(page, {standX, box.y + 80}, {vesselX + vesselW / 5, box.y + 80}, kInk, 5);
    cv::line(page, {vesselX + vesselW / 5, box.y + 60}, {vesselX + vesselW / 5, vessel.y + vessel.height - 20}, Rgb(0x999999), 10, cv::LINE_AA);
    cv::circle(page, {vesselX + vesselW / 5, vessel.y + vessel.height - 20}, 9, Rgb(0xc0392b), -1, cv::LINE_AA);
    const char* const labels[] = {"온도계", "비커", "알코올램프", "스탠드", "삼발이", "쇠그물", "시험관", "스포이트"};
    const Point anchors[] = {{vesselX + vesselW / 5, box.y + 100}, {vessel.x + vessel.width, vessel.y + vessel.height / 2},
                             {vesselX + 30, base - 30}, {standX, box.y + box.height / 2}};
    for (int i = 0; i < 4; ++i) {
        const Point end(box.x + box.width - 170, box.y + 60 + i * (box.height - 100) / 4);
        cv::line(page, anchors[i], end, kGrey, 2, cv::LINE_AA);
        cv::circle(page, anchors[i], 5, kInk, -1, cv::LINE_AA);
        // Each line chooses between two neighbouring entries, 0 or 1 for the first, 2 or 3 for the
        // second and so on, so the four labels in a drawing differ from one another.
        type.Draw(page, Face::Body, 24, labels[(i * 2 + random.Int(0, 1)) % 8], {end.x + 10, end.y + 8}, kInk);
    }
}

// A cycle of stages in circles joined by arrows.
void Cycle(cv::Mat& page, Type& type, Random& random, Rect box, const Scalar& accent) {
    cv::rectangle(page, box, MixColor(accent, kPaper, 0.93), -1);
    const char* const stages[] = {"고체", "액체", "기체", "관찰", "측정", "기록", "비교", "결론", "가설", "예상"};
    const int count = random.Int(3, 5);
    const Point2f center(box.x + box.width / 2.f, box.y + box.height / 2.f);
    const float radius = std::min(box.width, box.height) * 0.33f;
    const int first = random.Int(0, 9);
    std::vector<Point> spots;
    for (int i = 0; i < count; ++i) {
        // Starts at the top, and because y grows downwards the stages run clockwise.
        const double angle = -CV_PI / 2 + 2 * CV_PI * i / count;
        spots.emplace_back(static_cast<int>(center.x + radius * std::cos(angle)), static_cast<int>(center.y + radius * std::sin(angle)));
    }
    for (int i = 0; i < count; ++i) {
        // The remainder joins the last stage back to the first and closes the ring.
        const Point a = spots[i], b = spots[(i + 1) % count];
        const Point2f d(static_cast<float>(b.x - a.x), static_cast<float>(b.y - a.y));
        const float length = std::sqrt(d.x * d.x + d.y * d.y);
        const Point2f u = d / length;
        const float r = 62;
        // Arrows begin and end 62 pixels from the centres, 4 outside the circles of radius 58.
        // arrowedLine takes the head as a fraction of the line's length, so dividing 24 by that
        // length asks for a head of 24 pixels whatever the spacing.
        cv::arrowedLine(page, Point(a.x + static_cast<int>(u.x * r), a.y + static_cast<int>(u.y * r)),
                        Point(b.x - static_cast<int>(u.x * r), b.y - static_cast<int>(u.y * r)), kGrey, 4, cv::LINE_AA, 0,
                        24 / std::max(1.f, length - 2 * r));
    }
    for (int i = 0; i < count; ++i) {
        cv::circle(page, spots[i], 58, MixColor(accent, kPaper, 0.25 + 0.15 * (i % 3)), -1, cv::LINE_AA);
        // Stages are consecutive entries from a random start, wrapping past the tenth, so the
        // three to five in one drawing are different.
        type.DrawCentered(page, Face::Bold, 28, stages[(first + i) % 10], {spots[i].x, spots[i].y + 10}, kPaper);
    }
}

// ---- Shared text ---------------------------------------------------------------------------

// Sentences every experiment page uses in some order: a real book repeats its instructions.
const char* const kSafety[] = {
    "실험을 할 때에는 보안경과 실험복을 착용하고, 유리 기구를 조심해서 다룹니다.",
    "가열 장치를 사용할 때에는 주변에 불에 타기 쉬운 물건이 없는지 확인합니다.",
    "실험이 끝나면 사용한 기구를 깨끗이 씻어 제자리에 정리합니다.",
    "관찰한 내용은 그림과 글로 자세히 기록하고, 모둠원과 결과를 비교해 봅니다.",
    "측정은 세 번 이상 반복하여 평균값을 구하면 더 믿을 수 있는 결과를 얻습니다.",
    "약품이 피부에 묻으면 즉시 흐르는 물로 씻어 내고 선생님께 알립니다.",
};

// The pool sizes are passed to Pick as plain numbers, 20 here, 7 for kSteps and 6 for kSafety.
// Those numbers have to change with the tables.
const char* const kMaterials[] = {"비커(250 mL)", "눈금실린더", "온도계", "스탠드", "알코올램프", "시험관", "시험관대",
                                  "스포이트", "유리 막대", "전자저울", "초시계", "자", "돋보기", "거름종이",
                                  "깔때기", "집게", "보안경", "실험용 장갑", "페트리 접시", "증류수"};

const char* const kSteps[] = {
    "준비한 기구를 실험대 위에 가지런히 놓고 상태를 확인한다.",
    "표에 측정할 값을 적을 칸을 미리 만들어 둔다.",
    "조건을 하나만 바꾸고 나머지 조건은 모두 같게 한다.",
    "일정한 시간 간격으로 변화를 관찰하여 기록한다.",
    "결과를 그래프로 나타내고 규칙성을 찾아본다.",
    "예상한 결과와 실제 결과를 비교하여 차이가 나는 까닭을 토의한다.",
    "같은 실험을 다시 하여 결과가 같은지 확인한다.",
};

struct Unit {
    const char* roman;
    const char* title;
};

// Unit titles of each grade and semester.
Unit UnitFor(int grade, int semester, int index) {
    // Indexed by grade, semester and third of the semester, counted from 0 after the adjustment
    // below. Values out of range use the nearest entry, so the lookup stays inside the table.
    static const Unit kUnits[3][2][3] = {
        {{{"Ⅰ", "지권의 변화"}, {"Ⅱ", "여러 가지 힘"}, {"Ⅲ", "생물의 다양성"}},
         {{"Ⅳ", "기체의 성질"}, {"Ⅴ", "물질의 상태 변화"}, {"Ⅵ", "빛과 파동"}}},
        {{{"Ⅰ", "물질의 구성"}, {"Ⅱ", "전기와 자기"}, {"Ⅲ", "태양계"}},
         {{"Ⅳ", "식물과 에너지"}, {"Ⅴ", "동물과 에너지"}, {"Ⅵ", "물질의 특성"}}},
        {{{"Ⅰ", "화학 반응의 규칙과 에너지 변화"}, {"Ⅱ", "기권과 날씨"}, {"Ⅲ", "운동과 에너지"}},
         {{"Ⅳ", "자극과 반응"}, {"Ⅴ", "생식과 유전"}, {"Ⅵ", "별과 우주"}}},
    };
    return kUnits[std::clamp(grade, 1, 3) - 1][std::clamp(semester, 1, 2) - 1][std::clamp(index, 0, 2)];
}

// Reads the leading digits only: "42-43" gives 42. An empty text, one that starts with something
// else, or 0 gives 10.
int PageNumber(const Video& video) {
    int number = 0;
    for (char c : video.page) {
        if (c < '0' || c > '9') break;
        number = number * 10 + (c - '0');
    }
    return number > 0 ? number : 10;
}

// ---- Page furniture ------------------------------------------------------------------------

struct Layout {
    // Callers fill this by position as {grade, number}, so the two fields must keep their order.
    int grade = 1;
    int number = 10;  // page number: even pages are left-hand pages
    bool left() const { return number % 2 == 0; }
    // The side towards the book's spine has the wider margin. On an even, left-hand page that is
    // the right side and on an odd page the left; both margins together are 225 either way, so the
    // text width is the same.
    int inner() const { return 130; }
    int outer() const { return 95; }
    int marginLeft() const { return left() ? outer() : inner(); }
    int marginRight() const { return left() ? inner() : outer(); }
    // The page layouts take only x and width from this and keep their own y, starting the title
    // block at 160.
    Rect text() const { return Rect(marginLeft(), 190, kPageWidth - marginLeft() - marginRight(), kPageHeight - 190 - 150); }
};

// The parts every page of the book has: paper, the header band with the unit's title and a
// tab at the outer edge, the footer line, the book's name and the page number.
void Furniture(cv::Mat& page, Type& type, Random& random, const Layout& layout, const Unit& unit) {
    // Paper with a faint texture, as scanned paper has.
    cv::Mat paper = Colorize(Field(random, page.size(), 8, 3), kPaper * 0.975, kPaper);
    // Covers the whole page, so it must come before anything else is drawn on it.
    paper.copyTo(page);
    const Scalar color = GradeColor(layout.grade);
    const Scalar tint = MixColor(color, kPaper, 0.82);
    cv::rectangle(page, Rect(0, 0, kPageWidth, 118), tint, -1);
    // Lies over the last 6 pixels of the header band, which ends at 118, so it has to be drawn
    // after the band.
    cv::rectangle(page, Rect(0, 112, kPageWidth, 6), color, -1);
    const std::string unitText = std::string(unit.roman) + ". " + unit.title;
    const std::string book = "중학교 과학 " + std::to_string(layout.grade);
    if (layout.left()) {
        cv::rectangle(page, Rect(0, 30, 70, 70), color, -1);
        type.DrawCentered(page, Face::Title, 36, unit.roman, {35, 78}, kPaper);
        type.Draw(page, Face::Title, 30, unitText, {layout.marginLeft(), 80}, MixColor(color, kInk, 0.4));
    } else {
        cv::rectangle(page, Rect(kPageWidth - 70, 30, 70, 70), color, -1);
        type.DrawCentered(page, Face::Title, 36, unit.roman, {kPageWidth - 35, 78}, kPaper);
        // On a right-hand page the title ends at the margin, so its measured width is subtracted
        // to find where it starts.
        type.Draw(page, Face::Title, 30, unitText,
                  {kPageWidth - layout.marginRight() - type.Width(Face::Title, 30, unitText), 80}, MixColor(color, kInk, 0.4));
    }
    // Footer.
    const int footer = kPageHeight - 95;
    cv::line(page, {layout.marginLeft(), footer}, {kPageWidth - layout.marginRight(), footer}, MixColor(color, kPaper, 0.4), 2);
    const std::string number = std::to_string(layout.number);
    // The number goes to the outer edge, and its circle of radius 28 just touches the margin. The
    // book's name starts 75 pixels in, clear of the circle's 56.
    const int numberX = layout.left() ? layout.marginLeft() + 28 : kPageWidth - layout.marginRight() - 28;
    cv::circle(page, {numberX, footer + 45}, 28, color, -1, cv::LINE_AA);
    type.DrawCentered(page, Face::Bold, 28, number, {numberX, footer + 55}, kPaper);
    const int bookX = layout.left() ? layout.marginLeft() + 75 : kPageWidth - layout.marginRight() - 75 - type.Width(Face::Body, 22, book);
    type.Draw(page, Face::Body, 22, book, {bookX, footer + 53}, kGrey);
}

// A photograph with a thin frame and a caption below; returns the y below the caption.
int Figure(cv::Mat& page, Type& type, Random& random, Rect box, int figureNumber, const std::string& caption) {
    cv::Mat photo = Photo(random, box.size());
    // The box must lie wholly inside the page, because OpenCV rejects a region that sticks out.
    // The photo is made at exactly the box's size, so the copy lands in the page itself.
    photo.copyTo(page(box));
    cv::rectangle(page, box, Rgb(0x444444), 2);
    const std::string text = "그림 " + std::to_string(figureNumber) + "  " + caption;
    type.Draw(page, Face::Body, 22, text, {box.x, box.y + box.height + 34}, kGrey);
    return box.y + box.height + 50;
}

// The experiment's title block: a tag, the title and the subtitle.
int TitleBlock(cv::Mat& page, Type& type, const Layout& layout, const std::string& tag, const std::string& title,
               const std::string& subtitle, int y) {
    const Scalar color = GradeColor(layout.grade);
    const Rect area = layout.text();
    // The tag's box is fitted to its text with 20 pixels on each side, and the title's start
    // follows from that width.
    const int tagWidth = type.Width(Face::Bold, 28, tag) + 40;
    cv::rectangle(page, Rect(area.x, y, tagWidth, 50), color, -1);
    type.Draw(page, Face::Bold, 28, tag, {area.x + 20, y + 36}, kPaper);
    type.Draw(page, Face::Title, 52, title, {area.x + tagWidth + 24, y + 46}, kInk);
    if (!subtitle.empty()) type.Draw(page, Face::Body, 30, subtitle, {area.x, y + 104}, MixColor(color, kInk, 0.3));
    cv::line(page, {area.x, y + 126}, {area.x + area.width, y + 126}, MixColor(color, kPaper, 0.5), 2);
    // The height is the same with or without a subtitle, so what comes below starts at the same y
    // on both kinds of page.
    return y + 150;
}

// A box with a title and a bullet list.
int ListBox(cv::Mat& page, Type& type, const Layout& layout, Rect box, const std::string& title,
            const std::vector<std::string>& items, bool numbered) {
    const Scalar color = GradeColor(layout.grade);
    cv::rectangle(page, box, MixColor(color, kPaper, 0.9), -1);
    cv::rectangle(page, box, MixColor(color, kPaper, 0.3), 2);
    type.Draw(page, Face::Bold, 28, title, {box.x + 22, box.y + 44}, MixColor(color, kInk, 0.35));
    // y is the top of the next item. A one-line item moves it by 42: the text top is y - 4, its
    // baseline 24 lower, then 14 for descenders and a gap of 8. Each further line adds 36.
    int y = box.y + 70;
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string mark = numbered ? std::to_string(i + 1) : "";
        if (numbered) {
            cv::circle(page, {box.x + 38, y + 14}, 15, color, -1, cv::LINE_AA);
            type.DrawCentered(page, Face::Bold, 20, mark, {box.x + 38, y + 21}, kPaper);
        } else {
            cv::circle(page, {box.x + 36, y + 14}, 6, color, -1, cv::LINE_AA);
        }
        y = type.Paragraph(page, Face::Body, 24, items[i], Rect(box.x + 66, y - 4, box.width - 90, box.y + box.height - y),
                           kInk, 1.5) + 8;
        // With fewer than 30 pixels left no further item is started, and the remaining ones are
        // left out silently.
        if (y > box.y + box.height - 30) break;
    }
    // Returns the box's bottom whatever the items filled, so a caller's layout does not depend on
    // the length of the texts.
    return box.y + box.height;
}


// Shuffles the indices of the whole pool and takes the first ones, so the picked texts come from
// different entries, and asking for more than the pool holds returns all of it. The shuffle takes
// poolSize - 1 draws whatever count is. poolSize must not exceed the array's length, which is not
// checked.
std::vector<std::string> Pick(Random& random, const char* const* pool, int poolSize, int count) {
    std::vector<int> order(static_cast<size_t>(poolSize));
    for (int i = 0; i < poolSize; ++i) order[static_cast<size_t>(i)] = i;
    for (int i = poolSize - 1; i > 0; --i) std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(random.Int(0, i))]);
    std::vector<std::string> picked;
    for (int i = 0; i < std::min(count, poolSize); ++i) picked.emplace_back(pool[order[static_cast<size_t>(i)]]);
    return picked;
}

void Diagram(cv::Mat& page, Type& type, Random& random, Rect box, const Scalar& accent) {
    switch (random.Int(0, 2)) {
        case 0: Graph(page, type, random, box, accent); break;
        case 1: Apparatus(page, type, random, box, accent); break;
        default: Cycle(page, type, random, box, accent); break;
    }
}

// A grade of 0 matches any grade, and the first match wins. The pointer refers to an element of
// the caller's list, so it is valid only while that list is unchanged; null means not found.
const Video* FindVideo(const std::vector<Video>& videos, int grade, const std::string& id) {
    for (const Video& video : videos)
        if (video.id == id && (grade == 0 || video.grade == grade)) return &video;
    return nullptr;
}

// The unit a video's page belongs to: its place in its semester's list, in thirds.
int UnitIndex(const std::vector<Video>& videos, const Video& of) {
    int index = 0, count = 0;
    for (const Video& video : videos) {
        if (video.grade != of.grade || video.semester != of.semester) continue;
        // Compares addresses, not ids, so the argument has to be an element of this very list, as
        // FindVideo returns it. A copy would never match and would land in the first unit.
        if (&video == &of) index = count;
        ++count;
    }
    // With 10 videos in the semester, number 4 counting from 0 gives 12 / 10 = 1, the second unit,
    // and number 9 gives 27 / 10 = 2, the third.
    return count == 0 ? 0 : std::min(2, index * 3 / count);
}

const char* const kTags[] = {"탐구", "실험", "탐구 활동", "관찰", "실험 탐구"};

// Builds the page of a single video in one of three arrangements. y is the running top of the free
// space: the helpers return where they ended, and the last box is stretched or shrunk to meet the
// bottom.
void DirectPage(cv::Mat& page, Type& type, Random& random, const std::vector<Video>& videos, const Video& video) {
    Layout layout{video.grade, PageNumber(video)};
    Furniture(page, type, random, layout, UnitFor(video.grade, video.semester, UnitIndex(videos, video)));
    const Scalar accent = GradeColor(video.grade);
    const Rect area = layout.text();
    int y = TitleBlock(page, type, layout, kTags[random.Int(0, 4)], video.title, video.titleSub, 160);
    const std::vector<std::string> materials = Pick(random, kMaterials, 20, random.Int(4, 6));
    std::vector<std::string> steps = Pick(random, kSteps, 7, 3);
    const std::vector<std::string> safety = Pick(random, kSafety, 6, 2);
    // Ends the content 55 pixels above the footer line, which is drawn at kPageHeight - 95.
    const int bottom = kPageHeight - 150;
    switch (random.Int(0, 2)) {
        case 0: {
            y = type.Paragraph(page, Face::Body, 28, video.info, Rect(area.x, y, area.width, 200), kInk) + 10;
            y = Figure(page, type, random, Rect(area.x, y, area.width, 470), 1, video.titleSub.empty() ? video.title : video.titleSub);
            const int half = (area.width - 30) / 2;
            ListBox(page, type, layout, Rect(area.x, y + 10, half, 330), "준비물", materials, false);
            Diagram(page, type, random, Rect(area.x + half + 30, y + 10, half, 330), accent);
            // Moves past the two boxes: 10 above them, 330 of height and 30 below.
            y += 370;
            // The list takes the height that is left, less 70 for the safety note, whose text
            // starts at bottom - 58.
            ListBox(page, type, layout, Rect(area.x, y, area.width, bottom - y - 70), "과정", steps, true);
            type.Paragraph(page, Face::Serif, 22, "※ " + safety[0], Rect(area.x, bottom - 58, area.width, 60), kGrey, 1.5, 2);
            break;
        }
        case 1: {
            const int left = area.width * 55 / 100;
            const int yTop = y;
            y = Figure(page, type, random, Rect(area.x, y, left, 620), 1, video.title);
            const Rect column(area.x + left + 30, yTop, area.width - left - 30, 660);
            int yText = type.Paragraph(page, Face::Body, 26, video.info, Rect(column.x, column.y, column.width, 420), kInk);
            // The height is chosen so that the box ends at yTop + 670 however long the text above
            // it is. That is also where the figure's caption area on the left ends, 620 + 50, so
            // the two columns finish level.
            ListBox(page, type, layout, Rect(column.x, yText + 10, column.width, yTop + 670 - yText - 10), "준비물", materials, false);
            y = std::max(y, yTop + 680);
            Diagram(page, type, random, Rect(area.x, y, area.width, 380), accent);
            y += 400;
            y = type.Paragraph(page, Face::Body, 26, safety[0] + " " + safety[1], Rect(area.x, y, area.width, 140), kInk, 1.6, 3);
            ListBox(page, type, layout, Rect(area.x, y + 10, area.width, bottom - y - 10), "생각해 보기", steps, false);
            break;
        }
        default: {
            y = type.Paragraph(page, Face::Body, 28, video.info, Rect(area.x, y, area.width, 200), kInk) + 10;
            const int half = (area.width - 30) / 2;
            Figure(page, type, random, Rect(area.x, y, half, 420), 1, "실험 전");
            // Both figures start at the same y and have the same height, so only the second one's
            // return value is needed.
            y = Figure(page, type, random, Rect(area.x + half + 30, y, half, 420), 2, "실험 후");
            // A fourth step drawn from the whole table, so it can repeat one of the three already
            // picked.
            steps.push_back(kSteps[random.Int(0, 6)]);
            ListBox(page, type, layout, Rect(area.x, y + 10, half, bottom - y - 90), "과정", steps, true);
            Diagram(page, type, random, Rect(area.x + half + 30, y + 10, half, 400), accent);
            type.Paragraph(page, Face::Serif, 22, "※ " + safety[0], Rect(area.x + half + 30, y + 430, half, bottom - y - 520), kGrey, 1.5, 3);
            type.Paragraph(page, Face::Serif, 22, "※ " + safety[1], Rect(area.x, bottom - 58, area.width, 60), kGrey, 1.5, 2);
            break;
        }
    }
}

// Two activities side by side, each with its title, figure, text and list. The first record is
// required because it gives the page number, semester and unit; the second may be null, and its
// column then uses a stock sentence as text.
void TwoChoicePage(cv::Mat& page, Type& type, Random& random, const std::vector<Video>& videos, int grade,
                   const TwoChoice& choice, const Video& first, const Video* second) {
    Layout layout{grade, PageNumber(first) + 1};
    Furniture(page, type, random, layout, UnitFor(grade, first.semester, UnitIndex(videos, first)));
    const Scalar accent = GradeColor(grade);
    const Rect area = layout.text();
    int y = TitleBlock(page, type, layout, "선택 탐구", "두 가지 중 하나를 골라 해 봅시다", "", 160) - 10;
    const int half = (area.width - 40) / 2;
    const Video* records[] = {&first, second};
    const char* titles[] = {choice.first, choice.second};
    for (int side = 0; side < 2; ++side) {
        const int x = area.x + side * (half + 40);
        const std::string tag = side == 0 ? "활동 A" : "활동 B";
        cv::rectangle(page, Rect(x, y, half, 64), MixColor(accent, kPaper, side == 0 ? 0.15 : 0.35), -1);
        type.Draw(page, Face::Bold, 28, tag, {x + 18, y + 43}, kPaper);
        int yText = type.Paragraph(page, Face::Title, 36, titles[side], Rect(x, y + 84, half, 100), kInk, 1.35, 2);
        // A two-line title ends at exactly y + 190 (84 + 36 + 49 + 21) and a shorter one higher
        // up, so taking the larger value starts both columns' figures at the same height.
        yText = Figure(page, type, random, Rect(x, std::max(yText, y + 190), half, 440), side + 1, titles[side]);
        const std::string info = records[side] ? records[side]->info : std::string(kSafety[random.Int(0, 5)]);
        yText = type.Paragraph(page, Face::Body, 25, info, Rect(x, yText + 4, half, 300), kInk, 1.6, 7);
        std::vector<std::string> items = Pick(random, kMaterials, 20, 3);
        for (const std::string& step : Pick(random, kSteps, 7, 2)) items.push_back(step);
        // Starts below the text and ends at kPageHeight - 170 in both columns, however long the
        // texts are.
        ListBox(page, type, layout, Rect(x, yText + 16, half, kPageHeight - 170 - yText - 16), "준비물과 과정", items, false);
    }
    cv::line(page, {area.x + half + 20, y + 80}, {area.x + half + 20, kPageHeight - 180}, MixColor(accent, kPaper, 0.6), 2);
}

// Draws a QR-code-like symbol: finder squares in three corners and seeded modules.
void QrSymbol(cv::Mat& page, Random& random, Rect box, const Scalar& ink) {
    constexpr int kModules = 33;
    // Whole pixels per module keep the squares equal: a 660-pixel box gives 20. What the division
    // leaves over is shared between the two sides in the origin below.
    const int module = box.width / kModules;
    cv::rectangle(page, box, Scalar(255, 255, 255), -1);
    const Point origin(box.x + (box.width - module * kModules) / 2, box.y + (box.height - module * kModules) / 2);
    const auto finder = [&](int mx, int my) { return mx < 8 && my < 8; };
    for (int my = 0; my < kModules; ++my)
        for (int mx = 0; mx < kModules; ++mx) {
            // Keeps 8 by 8 modules free in three corners, 7 for the finder square and one for the
            // white gap beside it. Mirroring the coordinate applies the same test to the right and
            // bottom corners.
            const bool reserved = finder(mx, my) || finder(kModules - 1 - mx, my) || finder(mx, kModules - 1 - my);
            // Other modules are inked at random, so the pattern holds no message. The test order
            // matters: reserved modules take no draw.
            if (reserved || !random.Chance(0.5)) continue;
            cv::rectangle(page, Rect(origin.x + mx * module, origin.y + my * module, module, module), ink, -1);
        }
    const Point corners[] = {{0, 0}, {kModules - 7, 0}, {0, kModules - 7}};
    for (const Point& c : corners) {
        const Point at(origin.x + c.x * module, origin.y + c.y * module);
        // Three nested squares of 7, 5 and 3 modules in ink, white and ink. They must be painted
        // in this order, since each one covers the middle of the one before.
        cv::rectangle(page, Rect(at.x, at.y, 7 * module, 7 * module), ink, -1);
        cv::rectangle(page, Rect(at.x + module, at.y + module, 5 * module, 5 * module), Scalar(255, 255, 255), -1);
        cv::rectangle(page, Rect(at.x + 2 * module, at.y + 2 * module, 3 * module, 3 * module), ink, -1);
    }
}

// Blends a picture with an alpha channel onto the page: alpha 255 replaces the page and 0 leaves
// it. The picture must be 8-bit with four channels and the box inside the page, because the rows
// are reached by pointer without a check.
void Composite(cv::Mat& page, const cv::Mat& picture, Rect box) {
    cv::Mat scaled;
    cv::resize(picture, scaled, box.size(), 0, 0, cv::INTER_AREA);
    for (int y = 0; y < box.height; ++y) {
        const auto* source = scaled.ptr<cv::Vec4b>(y);
        auto* target = page.ptr<cv::Vec3b>(box.y + y);
        for (int x = 0; x < box.width; ++x) {
            const float alpha = source[x][3] / 255.f;
            for (int c = 0; c < 3; ++c)
                target[box.x + x][c] = static_cast<uchar>(target[box.x + x][c] * (1 - alpha) + source[x][c] * alpha);
        }
    }
}

// The guide pages and adverts: printed on the book's covers and inserts, not in a unit.
void GuidePage(cv::Mat& page, Type& type, Random& random, const std::string& name, const cv::Mat& appLogo) {
    const Scalar green = Rgb(0x38a169);
    cv::Mat paper = Colorize(Field(random, page.size(), 8, 3), kPaper * 0.975, kPaper);
    paper.copyTo(page);
    cv::rectangle(page, Rect(0, 0, kPageWidth, 118), MixColor(green, kPaper, 0.8), -1);
    cv::rectangle(page, Rect(0, 112, kPageWidth, 6), green, -1);
    type.Draw(page, Face::Title, 30, "퀼렛 앱 사용 안내", {110, 80}, MixColor(green, kInk, 0.4));
    const bool icon = name == "icon_quillet";
    const std::string title = icon ? "앱 아이콘을 비춰 보세요" : "QR 코드를 비춰 보세요";
    type.DrawCentered(page, Face::Title, 64, title, {kPageWidth / 2, 270}, kInk);
    const Rect symbol(kPageWidth / 2 - 330, 360, 660, 660);
    if (icon) {
        cv::rectangle(page, symbol, MixColor(green, kPaper, 0.9), -1);
        // Composite reads a fourth channel, so a logo without one, or no logo at all, gets a plain
        // green square with the name in it instead.
        if (!appLogo.empty() && appLogo.channels() == 4) {
            Composite(page, appLogo, Rect(symbol.x + 90, symbol.y + 90, 480, 480));
        } else {
            cv::rectangle(page, Rect(symbol.x + 90, symbol.y + 90, 480, 480), green, -1);
            type.DrawCentered(page, Face::Title, 120, "퀼렛", {kPageWidth / 2, symbol.y + 390}, kPaper);
        }
    } else {
        QrSymbol(page, random, symbol, kInk);
    }
    const char* const lines[] = {"1. 스마트폰에서 퀼렛 앱을 실행합니다.",
                                 "2. 학년을 고르고 카메라를 교과서에 비춥니다.",
                                 "3. 실험 영상이 자동으로 재생됩니다.",
                                 "4. 인식이 잘 되지 않으면 밝은 곳에서 다시 비춰 보세요."};
    int y = 1110;
    for (const char* line : lines) {
        type.Draw(page, Face::Body, 34, line, {150, y}, kInk);
        y += 66;
    }
    // A photograph of the app in use, and the publisher's line.
    Figure(page, type, random, Rect(150, 1390, 420, 230), 1, "교과서를 비추는 모습");
    Figure(page, type, random, Rect(670, 1390, 420, 230), 2, "재생되는 실험 영상");
    type.DrawCentered(page, Face::Bold, 26, "TOLVANE 과학 교재", {kPageWidth / 2, kPageHeight - 50}, kGrey);
}

void AdvertPage(cv::Mat& page, Type& type, Random& random, const std::string& name) {
    // Relies on DrawPage having checked that the name is "ad_" followed by 1, 2 or 3.
    const int which = name.back() - '0';
    const Scalar colors[] = {Rgb(0xe07b39), Rgb(0x1a365d), Rgb(0x2f855a)};
    // Maps ad_1, ad_2 and ad_3 to colours 0, 1 and 2: for ad_1, (1 + 2) % 3 = 0. The headline
    // index below gives the same numbers.
    const Scalar color = colors[(which + 2) % 3];
    cv::Mat ground = Colorize(Field(random, page.size(), 2, 3), color * 0.7, MixColor(color, kPaper, 0.35));
    ground.copyTo(page);
    const char* const headlines[] = {"과학 실험, 영상으로 다시 보기", "교과서를 비추면 영상이 재생됩니다",
                                     "집에서도 실험실처럼"};
    const char* const subs[] = {"학년별 실험 영상 200편을 한곳에서", "카메라 하나로 찾는 우리 교과서 실험",
                                "영상 목록에서 원하는 실험을 골라 보세요"};
    const int index = std::clamp(which - 1, 0, 2);
    type.Paragraph(page, Face::Title, 78, headlines[index], Rect(110, 130, kPageWidth - 220, 260), kPaper, 1.25, 2);
    type.Draw(page, Face::Body, 36, subs[index], {110, 430}, MixColor(kPaper, color, 0.15));
    switch (index) {
        case 0:
            for (int i = 0; i < 6; ++i) {
                // Two rows of three tiles with 30 pixels between them: x is 110, 455 or 800, and y
                // is 520 or 900.
                const Rect tile(110 + (i % 3) * 345, 520 + (i / 3) * 380, 315, 350);
                Photo(random, tile.size()).copyTo(page(tile));
                cv::rectangle(page, tile, kPaper, 6);
            }
            break;
        case 1: {
            // A phone showing a video over a page.
            const Rect phone(330, 520, 580, 900);
            cv::rectangle(page, phone, Rgb(0x111111), -1);
            const Rect screen(phone.x + 30, phone.y + 80, phone.width - 60, phone.height - 170);
            Photo(random, screen.size()).copyTo(page(screen));
            cv::circle(page, {phone.x + phone.width / 2, phone.y + phone.height - 45}, 26, Rgb(0x444444), 3, cv::LINE_AA);
            std::vector<Point> play{{screen.x + screen.width / 2 - 40, screen.y + screen.height / 2 - 55},
                                    {screen.x + screen.width / 2 - 40, screen.y + screen.height / 2 + 55},
                                    {screen.x + screen.width / 2 + 60, screen.y + screen.height / 2}};
            cv::fillPoly(page, std::vector<std::vector<Point>>{play}, Scalar(255, 255, 255), cv::LINE_AA);
            break;
        }
        default:
            for (int i = 0; i < 3; ++i) {
                const Point center(250 + i * 370, 760 + (i % 2) * 140);
                cv::Mat disc = Photo(random, cv::Size(300, 300));
                cv::Mat mask = cv::Mat::zeros(disc.size(), CV_8U);
                // The disc is cut out with radius 148, and the 6-pixel ring of radius 150 drawn
                // afterwards hides its unblended edge.
                cv::circle(mask, {150, 150}, 148, Scalar(255), -1, cv::LINE_AA);
                disc.copyTo(page(Rect(center.x - 150, center.y - 150, 300, 300)), mask);
                cv::circle(page, center, 150, kPaper, 6, cv::LINE_AA);
            }
            for (int i = 0; i < 4; ++i)
                type.Draw(page, Face::Bold, 40, std::string("✓ ") + kSteps[i], {110, 1150 + i * 80}, kPaper);
            break;
    }
    cv::rectangle(page, Rect(0, kPageHeight - 200, kPageWidth, 200), Rgb(0x111111), -1);
    type.Draw(page, Face::Title, 70, "TOLVANE", {110, kPageHeight - 75}, kPaper);
    type.Draw(page, Face::Title, 50, "퀼렛", {kPageWidth - 280, kPageHeight - 80}, Rgb(0x7cf3a0));
}

} // namespace

cv::Mat PhotoLike(Random& random, cv::Size size) { return Photo(random, size); }

// Uses the caller's generator, so the call advances it by the number of grid cells in the octaves.
cv::Mat SmoothField(Random& random, cv::Size size, int cells, int octaves) { return Field(random, size, cells, octaves); }

// Guide pages and adverts are matched by name first; other names need a grade prefix and a video
// in the catalogue. The fonts are loaded anew on each call. By the time a name is rejected, page
// already holds a blank sheet, so callers must go by the return value and not by whether the
// picture is empty.
bool DrawPage(const std::string& name, const std::vector<Video>& videos, const Fonts& fonts, const cv::Mat& appLogo,
              cv::Mat* page, std::string* error) {
    Type type;
    if (!type.Load(fonts, error)) return false;
    // Seeded from the name alone, so a page does not depend on which pages were drawn before it.
    Random random(StableHash(name));
    *page = cv::Mat(kPageHeight, kPageWidth, CV_8UC3, kPaper);
    if (name == "icon_quillet" || name == "qr_quillet") {
        GuidePage(*page, type, random, name, appLogo);
        return true;
    }
    // The length test makes the match exact: "ad_10" is not taken for an advert, and with no grade
    // either it ends as an error.
    if (name.size() == 4 && name.rfind("ad_", 0) == 0 && name[3] >= '1' && name[3] <= '3') {
        AdvertPage(*page, type, random, name);
        return true;
    }
    const int grade = PageGrade(name);
    if (grade == 0) {
        *error = "not a page of the book: " + name;
        return false;
    }
    const std::string rest = name.substr(2);
    // Joined names are tried before single videos, because no lookup of a single id would be
    // expected to find "can2_silver2". The key is compared without the grade, which then limits
    // the search for the two records.
    for (const TwoChoice& choice : kTwoChoices) {
        if (rest != choice.key) continue;
        const std::vector<std::string> ids = Split(rest, '_');
        const Video* first = FindVideo(videos, grade, ids[0]);
        const Video* second = FindVideo(videos, grade, ids[1]);
        // Only the first video is essential; TwoChoicePage copes with a null second.
        if (!first) {
            *error = "the catalogue has no video " + ids[0] + " in grade " + std::to_string(grade);
            return false;
        }
        TwoChoicePage(*page, type, random, videos, grade, choice, *first, second);
        return true;
    }
    const Video* video = FindVideo(videos, grade, rest);
    if (!video) {
        *error = "the catalogue has no video " + rest + " in grade " + std::to_string(grade);
        return false;
    }
    DirectPage(*page, type, random, videos, *video);
    return true;
}

namespace {

// The PNG's physical size: a pHYs chunk right after the header chunk, so that printing the
// picture gives it its page size.
void AddResolution(std::vector<uchar>& png, int dotsPerInch) {
    // 33 bytes, the end of the header chunk, which has a fixed length in every PNG. The format
    // wants pHYs before the image data, and this is the earliest place for it.
    constexpr size_t kHeaderEnd = 8 + 4 + 4 + 13 + 4;  // signature, IHDR length, type, data, CRC
    if (png.size() < kHeaderEnd) return;
    // PNG stores pixels per metre as a whole number: 150 dots per inch would be 150 / 0.0254 =
    // 5905.5, rounded to 5906.
    const auto perMetre = static_cast<std::uint32_t>(std::lround(dotsPerInch / 0.0254));
    // The length of 9 counts only the data: four bytes for each axis and one for the unit. The
    // four type letters and the checksum are not included.
    std::vector<uchar> chunk{0, 0, 0, 9, 'p', 'H', 'Y', 's'};
    for (int axis = 0; axis < 2; ++axis)
        for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<uchar>(perMetre >> shift));
    chunk.push_back(1);  // the unit is the metre
    std::uint32_t crc = 0xFFFFFFFFu;
    // Starts at 4 because a PNG checksum covers the chunk's type and data but not its length
    // field. The loop is the usual CRC-32, lowest bit first, with all bits inverted before and
    // after; a wrong value would make strict readers reject the file.
    for (size_t i = 4; i < chunk.size(); ++i) {
        crc ^= chunk[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    crc ^= 0xFFFFFFFFu;
    // PNG numbers are stored with the highest byte first, as for the density above.
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<uchar>(crc >> shift));
    png.insert(png.begin() + kHeaderEnd, chunk.begin(), chunk.end());
}

} // namespace

bool WritePng(const std::string& path, const cv::Mat& page, std::string* error) {
    std::vector<uchar> bytes;
    if (!cv::imencode(".png", page, bytes, {cv::IMWRITE_PNG_COMPRESSION, 6})) {
        *error = "cannot encode " + path;
        return false;
    }
    // Only a full page has the known print size. A picture of other dimensions is saved without a
    // resolution, since the page's value would give it a false physical size.
    if (page.cols == kPageWidth && page.rows == kPageHeight) AddResolution(bytes, kPrintDpi);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test flushes the buffer, so a full disk shows up in the stream's state. A
    // file that could not be opened is caught by the same test, since the failed state stays set.
    out.close();
    if (!out) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace pages
