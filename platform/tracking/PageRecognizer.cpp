#include "platform/tracking/PageRecognizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "platform/tracking/GrayPicture.h"
#include "platform/tracking/Hamming.h"
#include "platform/tracking/HelperThread.h"
#include "platform/tracking/OrbPoints.h"

namespace platform {

namespace {

void CopyWords(const uint8_t* bytes, uint64_t* words) {
    std::memcpy(words, bytes, kDescriptorWords * sizeof(uint64_t));
}

inline uint32_t KeyOf(const uint64_t* d, const std::vector<uint16_t>& bits) {
    uint32_t key = 0;
    for (const uint16_t b : bits) key = (key << 1) | static_cast<uint32_t>((d[b >> 6] >> (b & 63)) & 1u);
    return key;
}

cv::Point2d Apply(const cv::Matx33d& h, double x, double y) {
    const double w = h(2, 0) * x + h(2, 1) * y + h(2, 2);
    if (std::fabs(w) < 1e-12) return {1e9, 1e9};
    return {(h(0, 0) * x + h(0, 1) * y + h(0, 2)) / w, (h(1, 0) * x + h(1, 1) * y + h(1, 2)) / w};
}

std::array<cv::Point2d, 4> CornersOf(const cv::Matx33d& h, int width, int height) {
    return {Apply(h, 0, 0), Apply(h, width, 0), Apply(h, width, height), Apply(h, 0, height)};
}

// A plausible picture of a page: a convex quadrilateral in the page's own turning sense (not
// mirrored), near the picture, not a sliver, large enough.
bool PlausibleQuad(const std::array<cv::Point2d, 4>& q, cv::Size picture, double minArea) {
    const double w = picture.width, h = picture.height;
    for (const auto& p : q)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x < -2 * w || p.x > 3 * w || p.y < -2 * h || p.y > 3 * h)
            return false;
    for (int i = 0; i < 4; ++i) {
        const cv::Point2d a = q[static_cast<size_t>(i)], b = q[static_cast<size_t>((i + 1) % 4)],
                          c = q[static_cast<size_t>((i + 2) % 4)];
        const double cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        if (cross <= 0) return false;  // y down: the page's corners turn clockwise on screen
    }
    double area = 0;
    for (int i = 0; i < 4; ++i) {
        const cv::Point2d a = q[static_cast<size_t>(i)], b = q[static_cast<size_t>((i + 1) % 4)];
        area += a.x * b.y - b.x * a.y;
    }
    area = std::fabs(area) / 2;
    if (area < minArea * w * h) return false;
    // Opposite sides of a page seen at up to 60 degrees or so differ by a few times at most.
    const auto length = [&](int i) { return cv::norm(q[static_cast<size_t>(i)] - q[static_cast<size_t>((i + 1) % 4)]); };
    const double top = length(0), right = length(1), bottom = length(2), left = length(3);
    if (std::min(top, bottom) * 6 < std::max(top, bottom) || std::min(left, right) * 6 < std::max(left, right)) return false;
    return true;
}

std::array<Vec2, 4> ToVec(const std::array<cv::Point2d, 4>& q) {
    std::array<Vec2, 4> out{};
    for (size_t i = 0; i < 4; ++i) out[i] = {static_cast<float>(q[i].x), static_cast<float>(q[i].y)};
    return out;
}

// Scales a homography onto working pixels into one onto picture pixels.
cv::Matx33d ToPicture(const cv::Matx33d& working, double scale) {
    const cv::Matx33d unscale(1 / scale, 0, 0, 0, 1 / scale, 0, 0, 0, 1);
    return unscale * working;
}
cv::Matx33d ToWorking(const cv::Matx33d& picture, double scale) {
    const cv::Matx33d toWorking(scale, 0, 0, 0, scale, 0, 0, 0, 1);
    return toWorking * picture;
}

bool Inside(const std::array<cv::Point2d, 4>& q, const cv::Point2d& p) {
    std::vector<cv::Point2f> poly;
    for (const auto& c : q) poly.emplace_back(static_cast<float>(c.x), static_cast<float>(c.y));
    return cv::pointPolygonTest(poly, cv::Point2f(static_cast<float>(p.x), static_cast<float>(p.y)), false) >= 0;
}

}  // namespace

// --- pose ------------------------------------------------------------------------

Pose PoseFromHomography(const cv::Matx33d& homography, int pageWidth, int pageHeight, int pictureWidth, int pictureHeight) {
    Pose pose;
    if (pageWidth <= 0 || pageHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return pose;
    const double pw = pageWidth, ph = pageHeight, W = pictureWidth, H = pictureHeight;
    // Page point (u, v) in -0.5 ... 0.5 -> page pixels; picture pixels -> 0 ... 1.
    const cv::Matx33d fromUnit(pw, 0, pw / 2, 0, ph, ph / 2, 0, 0, 1);
    const cv::Matx33d toUnit(1 / W, 0, 0, 0, 1 / H, 0, 0, 0, 1);
    const cv::Matx33d g = toUnit * homography * fromUnit;  // unit page -> unit picture

    // The camera: focal length the picture's long side, centre in the middle. b maps a page
    // point (u, v, 1) to s' times its camera-space position; r1 and r2 are its first columns,
    // scaled to unit length once the page's shape (ph / pw) is taken out of the second.
    const double f = std::max(W, H);
    const cv::Matx33d k(f, 0, W / 2, 0, f, H / 2, 0, 0, 1);
    const cv::Matx33d b = k.inv() * homography * fromUnit;
    const cv::Vec3d b1(b(0, 0), b(1, 0), b(2, 0)), b2(b(0, 1), b(1, 1), b(2, 1));
    const cv::Vec3d metricB2 = b2 * (pw / ph);  // v runs over ph / pw page widths
    const double n = std::sqrt(cv::norm(b1) * cv::norm(metricB2));
    if (!(n > 1e-12)) return pose;
    double s = 1 / n;
    if (b(2, 2) * s < 0) s = -s;  // the page lies in front of the camera
    cv::Vec3d r3 = (b1 * s).cross(metricB2 * s);
    const double r3n = cv::norm(r3);
    if (r3n > 1e-12) r3 /= r3n;
    // Page z: one page width per unit, towards the camera when positive (r3 points away from
    // it). Every column is taken at the scale of b, so the z column is divided by s.
    const cv::Vec3d zc = -r3 * (1 / s);
    const cv::Vec3d zp = toUnit * (k * zc);
    pose.m = {static_cast<float>(g(0, 0)), static_cast<float>(g(0, 1)), static_cast<float>(zp[0]), static_cast<float>(g(0, 2)),
              static_cast<float>(g(1, 0)), static_cast<float>(g(1, 1)), static_cast<float>(zp[1]), static_cast<float>(g(1, 2)),
              static_cast<float>(b(2, 0)), static_cast<float>(b(2, 1)), static_cast<float>(zc[2]), static_cast<float>(b(2, 2)),
              static_cast<float>(g(2, 0)), static_cast<float>(g(2, 1)), static_cast<float>(zp[2]), static_cast<float>(g(2, 2))};
    return pose;
}

// --- detector --------------------------------------------------------------------

PageDetector::PageDetector(DetectorSettings settings) : settings_(settings) {
    settings_.hashBits = std::clamp(settings_.hashBits, 4, 20);
    settings_.hashTables = std::clamp(settings_.hashTables, 1, 32);
    settings_.grid = std::max(1, settings_.grid);
}

void PageDetector::Add(std::vector<PageFeatures> pages) {
    for (PageFeatures& page : pages) {
        if (!page.Consistent()) {
            page.keypoints.clear();
            page.descriptors.clear();
        }
        auto same = std::find_if(pages_.begin(), pages_.end(), [&](const PageFeatures& p) { return p.name == page.name; });
        if (same != pages_.end()) *same = std::move(page);
        else pages_.push_back(std::move(page));
    }
    indexed_ = false;
}

const PageFeatures* PageDetector::Page(const std::string& name) const {
    for (const PageFeatures& page : pages_)
        if (page.name == name) return &page;
    return nullptr;
}

size_t PageDetector::memoryBytes() const {
    size_t bytes = 0;
    for (const PageFeatures& page : pages_)
        bytes += page.name.capacity() + page.keypoints.capacity() * sizeof(PageKeypoint) + page.descriptors.capacity();
    bytes += words_.capacity() * sizeof(uint64_t) + owner_.capacity() * sizeof(uint32_t) + firstOf_.capacity() * sizeof(uint32_t);
    for (const Table& table : tables_)
        bytes += table.bits.capacity() * sizeof(uint16_t) + (table.offsets.capacity() + table.entries.capacity()) * sizeof(uint32_t);
    return bytes;
}

void PageDetector::BuildIndex() {
    size_t total = 0;
    for (const PageFeatures& page : pages_) total += page.keypoints.size();
    words_.assign(total * kDescriptorWords, 0);
    owner_.assign(total, 0);
    firstOf_.assign(pages_.size() + 1, 0);
    size_t at = 0;
    for (size_t p = 0; p < pages_.size(); ++p) {
        firstOf_[p] = static_cast<uint32_t>(at);
        for (int i = 0; i < pages_[p].count(); ++i, ++at) {
            CopyWords(pages_[p].descriptor(i), words_.data() + at * kDescriptorWords);
            owner_[at] = static_cast<uint32_t>(p);
        }
    }
    firstOf_[pages_.size()] = static_cast<uint32_t>(at);

    std::mt19937 random(20240607u);  // fixed: the same index every run
    tables_.assign(static_cast<size_t>(settings_.hashTables), {});
    // Buckets of a few points each: more key bits as more pages come in.
    int bits = settings_.hashBits;
    while (bits < 16 && (total >> bits) > 4) ++bits;
    const size_t buckets = size_t{1} << bits;
    std::vector<uint32_t> keys(total);
    for (Table& table : tables_) {
        std::vector<uint16_t> all(256);
        for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint16_t>(i);
        std::shuffle(all.begin(), all.end(), random);
        table.bits.assign(all.begin(), all.begin() + bits);
        table.offsets.assign(buckets + 1, 0);
        for (size_t i = 0; i < total; ++i) {
            keys[i] = KeyOf(words_.data() + i * kDescriptorWords, table.bits);
            ++table.offsets[keys[i] + 1];
        }
        for (size_t b = 0; b < buckets; ++b) table.offsets[b + 1] += table.offsets[b];
        table.entries.assign(total, 0);
        std::vector<uint32_t> fill(table.offsets.begin(), table.offsets.end() - 1);
        for (size_t i = 0; i < total; ++i) table.entries[fill[keys[i]]++] = static_cast<uint32_t>(i);
    }
    // Points a page shares with another registered page in about the same place (the book's
    // layout: header, footer, frames, a stock diagram, set phrases) say nothing about which page
    // it is; pages the tracker does not know share them too. They help place the page, but a
    // page is found only on enough of its own points (see the detector's settings).
    distinct_.assign(total, 1);
    if (pages_.size() > 1) {
        std::vector<float> u(total), v(total);
        for (size_t p = 0; p < pages_.size(); ++p)
            for (int k = 0; k < pages_[p].count(); ++k) {
                const size_t i = firstOf_[p] + static_cast<size_t>(k);
                u[i] = pages_[p].keypoints[static_cast<size_t>(k)].x / static_cast<float>(std::max(1, pages_[p].width));
                v[i] = pages_[p].keypoints[static_cast<size_t>(k)].y / static_cast<float>(std::max(1, pages_[p].height));
            }
        const float near = static_cast<float>(settings_.sharedPlace);
        // Two points are alike when they share a bucket of some table: every bucket's pairs are
        // looked at once, over copies of its points laid out bucket by bucket (reading the
        // descriptors in bucket order straight from the page store misses the cache on almost
        // every pair). Two threads take half the tables each and mark into their own flags.
        const auto mark = [&](size_t firstTable, size_t lastTable, std::vector<char>* flags) {
            flags->assign(total, 1);
            std::vector<uint64_t> w(total * kDescriptorWords);
            std::vector<float> bu(total), bv(total);
            std::vector<uint32_t> bo(total);
            for (size_t t = firstTable; t < lastTable; ++t) {
                const Table& table = tables_[t];
                for (size_t e = 0; e < total; ++e) {
                    const uint32_t i = table.entries[e];
                    std::memcpy(w.data() + e * kDescriptorWords, words_.data() + static_cast<size_t>(i) * kDescriptorWords,
                                kDescriptorWords * sizeof(uint64_t));
                    bu[e] = u[i];
                    bv[e] = v[i];
                    bo[e] = owner_[i];
                }
                for (size_t bucket = 0; bucket + 1 < table.offsets.size(); ++bucket) {
                    const uint32_t from = table.offsets[bucket], to = table.offsets[bucket + 1];
                    for (uint32_t x = from; x < to; ++x)
                        for (uint32_t y = x + 1; y < to; ++y) {
                            if (bo[x] == bo[y] || std::fabs(bu[x] - bu[y]) > near || std::fabs(bv[x] - bv[y]) > near) continue;
                            const uint32_t i = table.entries[x], j = table.entries[y];
                            if (!(*flags)[i] && !(*flags)[j]) continue;
                            if (HammingDistance(w.data() + static_cast<size_t>(x) * kDescriptorWords,
                                                w.data() + static_cast<size_t>(y) * kDescriptorWords) <= settings_.sharedDistance) {
                                (*flags)[i] = 0;
                                (*flags)[j] = 0;
                            }
                        }
                }
            }
        };
        const size_t tables = tables_.size();
        std::vector<char> second;
        SplitInTwo([&] { mark(tables / 2, tables, &second); }, [&] { mark(0, tables / 2, &distinct_); });
        for (size_t i = 0; i < total; ++i) distinct_[i] = static_cast<char>(distinct_[i] && second[i]);
    }
    ownShare_.assign(pages_.size(), 1.0);
    for (size_t p = 0; p < pages_.size(); ++p) {
        const uint32_t from = firstOf_[p], to = firstOf_[p + 1];
        if (to > from)
            ownShare_[p] = static_cast<double>(std::count(distinct_.begin() + from, distinct_.begin() + to, 1)) / (to - from);
    }
    indexed_ = true;
}

std::vector<PageDetection> PageDetector::Detect(const Image& picture, const std::unordered_set<std::string>* allowed) {
    double scale = 1;
    cv::Mat gray = GrayPicture(picture, settings_.workingLongSide, &scale);
    return DetectGray(gray, scale, allowed);
}

std::vector<PageDetection> PageDetector::DetectGray(const cv::Mat& gray, double scale,
                                                    const std::unordered_set<std::string>* allowed) {
    cv::Point2f hot(-1, -1);
    std::vector<PageDetection> found = SearchPicture(gray, scale, allowed, &hot, 1.0);
    if (settings_.zoom <= 1) return found;
    // Nothing found, but picture points voted for the pages: where most of them lie, the page
    // may be too small for the picture's points. That part is searched again, enlarged.
    if (found.empty()) return hot.x < 0 ? found : SearchEnlarged(gray, scale, allowed, hot, settings_.zoomWindow);
    if (!settings_.placeSmallEnlarged) return found;
    // A page found small is placed from few, coarse points: found again enlarged, it is placed
    // from more and finer ones.
    PageDetection& best = found.front();
    double area = 0, left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    for (size_t c = 0; c < 4; ++c) {
        const Vec2 a = best.corners[c], b = best.corners[(c + 1) % 4];
        area += (a.x * b.y - b.x * a.y) * scale * scale;
        left = std::min(left, a.x * scale);
        right = std::max(right, a.x * scale);
        top = std::min(top, a.y * scale);
        bottom = std::max(bottom, a.y * scale);
    }
    if (std::fabs(area) / 2 >= settings_.placeEnlargedShare * gray.cols * gray.rows) return found;
    const cv::Point2f centre(static_cast<float>((left + right) / 2), static_cast<float>((top + bottom) / 2));
    const int side = std::max(settings_.zoomWindow, static_cast<int>(std::max(right - left, bottom - top)) + 16);
    const std::unordered_set<std::string> same{best.name};
    std::vector<PageDetection> again = SearchEnlarged(gray, scale, &same, centre, side, &best.homography);
    if (!again.empty()) best = std::move(again.front());
    return found;
}

std::vector<PageDetection> PageDetector::SearchEnlarged(const cv::Mat& gray, double scale,
                                                        const std::unordered_set<std::string>* allowed, cv::Point2f centre,
                                                        int side, const cv::Matx33d* place) {
    side = std::min({std::max(32, side), gray.cols, gray.rows});
    cv::Rect box(static_cast<int>(std::lround(centre.x)) - side / 2, static_cast<int>(std::lround(centre.y)) - side / 2, side, side);
    box.x = std::clamp(box.x, 0, std::max(0, gray.cols - side));
    box.y = std::clamp(box.y, 0, std::max(0, gray.rows - side));
    box &= cv::Rect(0, 0, gray.cols, gray.rows);
    if (box.width < 32 || box.height < 32) return {};
    cv::Mat zoomed;
    cv::resize(gray(box), zoomed, cv::Size(), settings_.zoom, settings_.zoom, cv::INTER_LINEAR);
    // Enlarged crop pixels -> working pixels (pixel centres: u -> (u + 0.5) / zoom - 0.5) -> picture pixels.
    const double k = 1 / (settings_.zoom * scale), shift = 0.5 / settings_.zoom - 0.5;
    const cv::Matx33d toPicture(k, 0, (box.x + shift) / scale, 0, k, (box.y + shift) / scale, 0, 0, 1);
    std::optional<cv::Matx33d> placeInCrop;
    if (place) placeInCrop = toPicture.inv() * *place;
    std::vector<PageDetection> found = SearchPicture(zoomed, 1.0, allowed, nullptr, static_cast<double>(zoomed.cols) * zoomed.rows /
                                                         (settings_.zoom * settings_.zoom * gray.cols * gray.rows),
                                                     placeInCrop ? &*placeInCrop : nullptr);
    for (PageDetection& f : found) {
        const PageFeatures* page = Page(f.name);
        f.homography = toPicture * f.homography;
        f.corners = ToVec(CornersOf(f.homography, page->width, page->height));
    }
    return found;
}

std::vector<PageDetection> PageDetector::SearchPicture(const cv::Mat& gray, double scale,
                                                       const std::unordered_set<std::string>* allowed, cv::Point2f* hot,
                                                       double areaFactor, const cv::Matx33d* place) {
    std::vector<PageDetection> out;
    if (gray.empty() || gray.cols < 32 || gray.rows < 32 || pages_.empty()) return out;
    if (!indexed_) BuildIndex();
    if (owner_.empty()) return out;

    // Points of the picture.
    const int levels = hot ? 8 : place ? settings_.placeLevels : settings_.zoomLevels;
    std::vector<cv::KeyPoint> points;
    cv::Mat descriptors;
    FindOrbPoints(gray, hot ? settings_.frameFeatures : settings_.zoomFeatures, std::max(1, levels), settings_.fastThreshold, &points,
              &descriptors);
    if (points.size() < static_cast<size_t>(settings_.minInliers) || descriptors.rows != static_cast<int>(points.size()))
        return out;
    const int n = descriptors.rows;
    std::vector<uint64_t> query(static_cast<size_t>(n) * kDescriptorWords);
    for (int i = 0; i < n; ++i) CopyWords(descriptors.ptr<uint8_t>(i), query.data() + static_cast<size_t>(i) * kDescriptorWords);

    std::vector<char> usable(pages_.size(), 1);
    if (allowed)
        for (size_t p = 0; p < pages_.size(); ++p) usable[p] = allowed->count(pages_[p].name) ? 1 : 0;

    // Votes: each picture point for the page of its nearest indexed point, into a bin of how
    // much the point turned (12 bins of 30 degrees) and grew (bins of voteScaleStep) from page to
    // picture; each vote also goes to the nearest neighbouring bins, so that agreeing votes on
    // either side of a bin border still meet. Every known page gets votes, reported or not: the
    // others are the rivals of a page found on few points of its own. A page only placed again
    // needs none: where it lies is known.
    constexpr int kTurnBins = 12, kScaleBins = 20;
    constexpr uint32_t kBinsPerPage = kTurnBins * kScaleBins;
    struct Vote {
        int point;          // picture point
        uint32_t page;
        uint32_t pagePoint; // the page's point it is taken for
        float logScale;     // log of the picture point's size over the page point's
    };
    std::vector<Vote> voted;
    std::vector<char> agrees;                          // the vote lies in its page's fullest bin
    std::vector<int> votes(pages_.size(), 0);          // per page: its fullest bin's votes
    std::vector<uint32_t> bestBin(pages_.size(), UINT32_MAX);
    std::vector<int> order;                            // the candidates, most votes first
    const auto byVotes = [&](int a, int b) { return votes[static_cast<size_t>(a)] > votes[static_cast<size_t>(b)]; };
    if (place) {
        for (size_t p = 0; p < pages_.size(); ++p)
            if (usable[p]) order.push_back(static_cast<int>(p));
        order.resize(std::min<size_t>(order.size(), 1));
    } else {
        std::vector<std::pair<uint32_t, uint32_t>> binned;  // (page, turn, scale) bin, vote
        const double logStep = std::log(std::max(1.05, settings_.voteScaleStep));
        const int stride = std::max(1, (n + settings_.voters - 1) / std::max(1, settings_.voters));
        const int voters = (n + stride - 1) / stride;
        // The nearest indexed point of every voter, half of them on a second thread.
        std::vector<Nearest> nearestOf(static_cast<size_t>(voters));
        // A few voters at a time, in steps that each only ask memory for what the next step reads
        // (bucket bounds, bucket entries, the points they name), so that those reads overlap
        // instead of each waiting for the one before.
        const auto lookUp = [&](int first, int last) {
            constexpr int kBlock = 8;
            const size_t tables = tables_.size();
            std::vector<uint32_t> from(kBlock * tables), to(kBlock * tables);
            for (int j0 = first; j0 < last; j0 += kBlock) {
                const int count = std::min(kBlock, last - j0);
                const auto queryOf = [&](int b) {
                    return query.data() + static_cast<size_t>(j0 + b) * static_cast<size_t>(stride) * kDescriptorWords;
                };
                for (int b = 0; b < count; ++b)
                    for (size_t t = 0; t < tables; ++t) {
                        const uint32_t key = KeyOf(queryOf(b), tables_[t].bits);
                        from[static_cast<size_t>(b) * tables + t] = key;
                        __builtin_prefetch(&tables_[t].offsets[key]);
                    }
                for (int b = 0; b < count; ++b)
                    for (size_t t = 0; t < tables; ++t) {
                        const size_t at = static_cast<size_t>(b) * tables + t;
                        const uint32_t key = from[at];
                        from[at] = tables_[t].offsets[key];
                        to[at] = tables_[t].offsets[key + 1];
                        if (settings_.maxBucket > 0 && to[at] - from[at] > static_cast<uint32_t>(settings_.maxBucket)) to[at] = from[at];
                        if (to[at] > from[at]) __builtin_prefetch(&tables_[t].entries[from[at]]);
                    }
                for (int b = 0; b < count; ++b)
                    for (size_t t = 0; t < tables; ++t) {
                        const size_t at = static_cast<size_t>(b) * tables + t;
                        for (uint32_t e = from[at]; e < to[at]; ++e)
                            __builtin_prefetch(words_.data() + static_cast<size_t>(tables_[t].entries[e]) * kDescriptorWords);
                    }
                for (int b = 0; b < count; ++b) {
                    Nearest& best = nearestOf[static_cast<size_t>(j0 + b)];
                    for (size_t t = 0; t < tables; ++t) {
                        const size_t at = static_cast<size_t>(b) * tables + t;
                        FindNearestOf(queryOf(b), words_.data(), tables_[t].entries.data() + from[at], static_cast<int>(to[at] - from[at]), &best);
                    }
                }
            }
        };
        SplitInTwo([&] { lookUp(voters / 2, voters); }, [&] { lookUp(0, voters / 2); });
        for (int j = 0; j < voters; ++j) {
            const int i = j * stride;
            const Nearest best = nearestOf[static_cast<size_t>(j)];
            if (best.distance > settings_.voteDistance) continue;
            const uint32_t page = owner_[best.index];
            const PageKeypoint& k = pages_[page].keypoints[best.index - firstOf_[page]];
            const cv::KeyPoint& f = points[static_cast<size_t>(i)];
            double turn = std::fmod(f.angle - k.angle, 360.0);
            if (turn < 0) turn += 360;
            const float logScale = static_cast<float>(std::log(std::max(1e-3f, f.size) / std::max(1e-3f, k.size)));
            const double tb = turn / (360.0 / kTurnBins);
            // Pages are registered larger than a camera shows them: most bins are for shrinking.
            const double sb = std::clamp(logScale / logStep + kScaleBins - 6, 0.0, kScaleBins - 1e-3);
            const int t0 = static_cast<int>(tb) % kTurnBins;
            const int t1 = tb - std::floor(tb) >= 0.5 ? (t0 + 1) % kTurnBins : (t0 + kTurnBins - 1) % kTurnBins;
            const int s0 = static_cast<int>(sb);
            const int s1 = std::clamp(sb - std::floor(sb) >= 0.5 ? s0 + 1 : s0 - 1, 0, kScaleBins - 1);
            const uint32_t v = static_cast<uint32_t>(voted.size());
            voted.push_back({i, page, best.index - firstOf_[page], logScale});
            const uint32_t base = page * kBinsPerPage;
            for (const int t : {t0, t1}) {
                binned.emplace_back(base + static_cast<uint32_t>(t * kScaleBins + s0), v);
                if (s1 != s0) binned.emplace_back(base + static_cast<uint32_t>(t * kScaleBins + s1), v);
            }
        }
        // A page's votes: those of its fullest bin.
        std::sort(binned.begin(), binned.end());
        for (size_t a = 0; a < binned.size();) {
            size_t b = a;
            while (b < binned.size() && binned[b].first == binned[a].first) ++b;
            const uint32_t page = binned[a].first / kBinsPerPage;
            if (static_cast<int>(b - a) > votes[page]) {
                votes[page] = static_cast<int>(b - a);
                bestBin[page] = binned[a].first;
            }
            a = b;
        }
        agrees.assign(voted.size(), 0);
        for (const auto& [bin, v] : binned)
            if (bin == bestBin[voted[v].page]) agrees[v] = 1;
        // Whether `enough` of a page's agreeing votes put the page in one place: each vote says
        // where the page's centre lies (the picture point less the page point's offset from the
        // centre, turned and grown as the vote tells), and the centres of such a group lie within
        // centreAgree of the page's size of one another. Chance votes put it anywhere.
        const auto placedAlike = [&](int p, int enough) {
            const PageFeatures& page = pages_[static_cast<size_t>(p)];
            std::vector<cv::Point2f> centres;
            std::vector<float> reach;
            for (size_t v = 0; v < voted.size(); ++v) {
                if (!agrees[v] || voted[v].page != static_cast<uint32_t>(p)) continue;
                const cv::KeyPoint& f = points[static_cast<size_t>(voted[v].point)];
                const PageKeypoint& k = page.keypoints[voted[v].pagePoint];
                const double grow = std::exp(voted[v].logScale), turn = (f.angle - k.angle) * CV_PI / 180;
                const double dx = k.x - page.width / 2.0, dy = k.y - page.height / 2.0;
                centres.emplace_back(static_cast<float>(f.pt.x - grow * (std::cos(turn) * dx - std::sin(turn) * dy)),
                                     static_cast<float>(f.pt.y - grow * (std::sin(turn) * dx + std::cos(turn) * dy)));
                reach.push_back(static_cast<float>(settings_.centreAgree * grow * std::max(page.width, page.height)));
            }
            for (size_t a = 0; a < centres.size(); ++a) {
                int group = 0;
                for (size_t b = 0; b < centres.size(); ++b) group += cv::norm(centres[a] - centres[b]) <= reach[a];
                if (group >= enough) return true;
            }
            return false;
        };
        // The candidates, and the pages whose agreeing votes tell where to look again enlarged:
        // the same, but with fewer votes each (a page seen small gets few).
        std::vector<int> hinted;
        for (size_t p = 0; p < pages_.size(); ++p)
            if (usable[p] && votes[p] >= settings_.hintVotes) hinted.push_back(static_cast<int>(p));
        std::sort(hinted.begin(), hinted.end(), byVotes);
        if (hinted.size() > static_cast<size_t>(settings_.candidates)) hinted.resize(static_cast<size_t>(settings_.candidates));
        for (const int p : hinted)
            if (votes[static_cast<size_t>(p)] >= settings_.minVotes && placedAlike(p, settings_.minVotes)) order.push_back(p);
        // A page known but not asked for (another grade's) that leads every asked-for page by far is
        // the page in view: nothing to verify, nothing to look at again.
        if (settings_.knownLead > 0) {
            const auto top = std::max_element(votes.begin(), votes.end());
            const size_t p = static_cast<size_t>(top - votes.begin());
            if (!usable[p] && *top >= settings_.minVotes &&
                *top >= settings_.knownLead * (hinted.empty() ? 0 : votes[static_cast<size_t>(hinted.front())]))
                return out;
        }
        if (hot && !hinted.empty()) {
            // Where the agreeing votes for those pages crowd: cells of 32 pixels, the window of
            // 5 x 5 cells holding most of them.
            const int cell = 32, columns = (gray.cols + cell - 1) / cell, rows = (gray.rows + cell - 1) / cell;
            std::vector<int> count(static_cast<size_t>(columns * rows), 0);
            std::vector<char> candidate(pages_.size(), 0);
            for (const int p : hinted) candidate[static_cast<size_t>(p)] = 1;
            for (size_t v = 0; v < voted.size(); ++v)
                if (candidate[voted[v].page] && agrees[v]) {
                    const cv::Point2f at = points[static_cast<size_t>(voted[v].point)].pt;
                    ++count[static_cast<size_t>(std::min(rows - 1, static_cast<int>(at.y) / cell) * columns +
                                                std::min(columns - 1, static_cast<int>(at.x) / cell))];
                }
            int most = 0, bestX = 0, bestY = 0;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < columns; ++x) {
                    int sum = 0;
                    for (int dy = -2; dy <= 2; ++dy)
                        for (int dx = -2; dx <= 2; ++dx)
                            if (y + dy >= 0 && y + dy < rows && x + dx >= 0 && x + dx < columns)
                                sum += count[static_cast<size_t>((y + dy) * columns + x + dx)];
                    if (sum > most) {
                        most = sum;
                        bestX = x;
                        bestY = y;
                    }
                }
            double sx = 0, sy = 0;
            int inWindow = 0;
            for (size_t v = 0; v < voted.size(); ++v) {
                if (!candidate[voted[v].page] || !agrees[v]) continue;
                const cv::Point2f at = points[static_cast<size_t>(voted[v].point)].pt;
                if (std::abs(static_cast<int>(at.x) / cell - bestX) <= 2 && std::abs(static_cast<int>(at.y) / cell - bestY) <= 2) {
                    sx += at.x;
                    sy += at.y;
                    ++inWindow;
                }
            }
            if (inWindow >= std::max(settings_.minVotes, settings_.zoomVotes)) *hot = cv::Point2f(static_cast<float>(sx / inWindow), static_cast<float>(sy / inWindow));
        }
    }

    // Verification of one candidate: matches, homography, spread of the inliers over the page.
    // `rival`: whether a homography explains the matches, spread over the page, however few of
    // them are the page's own points (to compare with a page found on few of its own).
    const auto verify = [&](int pageIndex, bool rival) -> std::optional<PageDetection> {
        const PageFeatures& page = pages_[static_cast<size_t>(pageIndex)];
        const uint64_t* train = words_.data() + static_cast<size_t>(firstOf_[static_cast<size_t>(pageIndex)]) * kDescriptorWords;
        std::vector<cv::Point2f> from, to;
        std::vector<float> turned;  // picture point's orientation minus the page point's
        // One picture point per page point: the closest wins.
        std::vector<int> claimed(static_cast<size_t>(page.count()), -1);
        std::vector<int> claimDistance(static_cast<size_t>(page.count()), 257);
        // The nearest page points, half the picture's points on a second thread.
        std::vector<TwoNearest> nearest(static_cast<size_t>(n));
        // The page's points come level by level, from the full-size picture down, so their size
        // grows level by level (see ExtractPageFeatures). With the scale the page's agreeing
        // votes tell, a picture point is matched only against the levels whose points are about
        // its size over that scale: fewer chance neighbours, and less work.
        std::vector<int> levelFirst;     // first point of each level, then the point count
        std::vector<double> levelSize;   // log of the point size of each level
        for (int t = 0; t < page.count(); ++t) {
            const auto& k = page.keypoints[static_cast<size_t>(t)];
            if (t == 0 || k.octave != page.keypoints[static_cast<size_t>(t - 1)].octave) {
                levelFirst.push_back(t);
                levelSize.push_back(std::log(std::max(1e-3f, k.size)));
            }
        }
        levelFirst.push_back(page.count());
        bool byLevel = settings_.scaleLevels > 0 && (place || bestBin[static_cast<size_t>(pageIndex)] != UINT32_MAX) && levelSize.size() > 1;
        for (size_t l = 1; byLevel && l < levelSize.size(); ++l) byLevel = levelSize[l] > levelSize[l - 1];
        double logScale = 0;
        // A page placed again: each picture point is matched only against the page points
        // near where the page's first placing puts it (page pixels, cells of that size), at the
        // scale that placing tells.
        cv::Matx33d toPage;
        const double radius = settings_.placeRadius * std::max(page.width, page.height);
        const int cellsX = std::max(1, static_cast<int>(std::ceil(page.width / std::max(1.0, radius))));
        const int cellsY = std::max(1, static_cast<int>(std::ceil(page.height / std::max(1.0, radius))));
        std::vector<int> cellFirst, cellPoints;  // page points by cell: cellPoints[cellFirst[c] ... cellFirst[c + 1])
        if (place) {
            toPage = place->inv();
            const cv::Point2d centre = Apply(*place, page.width / 2.0, page.height / 2.0);
            const cv::Point2d right = Apply(*place, page.width / 2.0 + 1, page.height / 2.0);
            const cv::Point2d down = Apply(*place, page.width / 2.0, page.height / 2.0 + 1);
            const double area = std::fabs((right.x - centre.x) * (down.y - centre.y) - (right.y - centre.y) * (down.x - centre.x));
            logScale = 0.5 * std::log(std::max(1e-9, area));
            const auto cellOf = [&](float x, float y) {
                const int cx = std::clamp(static_cast<int>(x / radius), 0, cellsX - 1), cy = std::clamp(static_cast<int>(y / radius), 0, cellsY - 1);
                return cy * cellsX + cx;
            };
            cellFirst.assign(static_cast<size_t>(cellsX * cellsY + 1), 0);
            for (const PageKeypoint& k : page.keypoints) ++cellFirst[static_cast<size_t>(cellOf(k.x, k.y)) + 1];
            for (size_t c = 1; c < cellFirst.size(); ++c) cellFirst[c] += cellFirst[c - 1];
            cellPoints.assign(static_cast<size_t>(page.count()), 0);
            std::vector<int> fill(cellFirst.begin(), cellFirst.end() - 1);
            for (int t = 0; t < page.count(); ++t) {
                const PageKeypoint& k = page.keypoints[static_cast<size_t>(t)];
                cellPoints[static_cast<size_t>(fill[static_cast<size_t>(cellOf(k.x, k.y))]++)] = t;
            }
        } else if (byLevel) {
            std::vector<float> logs;
            for (size_t v = 0; v < voted.size(); ++v)
                if (agrees[v] && voted[v].page == static_cast<uint32_t>(pageIndex)) logs.push_back(voted[v].logScale);
            byLevel = logs.size() >= 3;
            if (byLevel) {
                std::nth_element(logs.begin(), logs.begin() + static_cast<long>(logs.size() / 2), logs.end());
                logScale = logs[logs.size() / 2];
            }
        }
        const double levelStep = levelSize.size() > 1 ? (levelSize.back() - levelSize.front()) / static_cast<double>(levelSize.size() - 1) : 1;
        const double window = settings_.scaleLevels * levelStep + 1e-6;
        const auto match = [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                const uint64_t* q = query.data() + static_cast<size_t>(i) * kDescriptorWords;
                if (!byLevel) {
                    nearest[static_cast<size_t>(i)] = FindTwoNearest(q, train, page.count());
                    continue;
                }
                const double wanted = std::log(std::max(1e-3f, points[static_cast<size_t>(i)].size)) - logScale;
                size_t lo = 0;
                while (lo < levelSize.size() && levelSize[lo] < wanted - window) ++lo;
                size_t hi = lo;
                while (hi < levelSize.size() && levelSize[hi] <= wanted + window) ++hi;
                const int start = levelFirst[lo], end = levelFirst[hi];
                if (place) {
                    const cv::Point2f at = points[static_cast<size_t>(i)].pt;
                    const cv::Point2d p = Apply(toPage, at.x, at.y);
                    TwoNearest m;
                    // Off the page (or nowhere, for a degenerate placing): no cell to look in.
                    const double fx = std::floor(p.x / radius), fy = std::floor(p.y / radius);
                    if (!(fx >= -1 && fx <= cellsX && fy >= -1 && fy <= cellsY)) {
                        nearest[static_cast<size_t>(i)] = m;
                        continue;
                    }
                    const int cx = static_cast<int>(fx), cy = static_cast<int>(fy);
                    for (int y = std::max(0, cy - 1); y <= std::min(cellsY - 1, cy + 1); ++y)
                        for (int x = std::max(0, cx - 1); x <= std::min(cellsX - 1, cx + 1); ++x)
                            for (int c = cellFirst[static_cast<size_t>(y * cellsX + x)]; c < cellFirst[static_cast<size_t>(y * cellsX + x + 1)]; ++c) {
                                const int t = cellPoints[static_cast<size_t>(c)];
                                const PageKeypoint& k = page.keypoints[static_cast<size_t>(t)];
                                if (t < start || t >= end || std::fabs(k.x - p.x) > radius || std::fabs(k.y - p.y) > radius) continue;
                                const int d = HammingDistance(q, train + static_cast<size_t>(t) * kDescriptorWords);
                                if (d < m.best) {
                                    m.second = m.best;
                                    m.best = d;
                                    m.index = t;
                                } else if (d < m.second) {
                                    m.second = d;
                                }
                            }
                    nearest[static_cast<size_t>(i)] = m;
                    continue;
                }
                TwoNearest m = FindTwoNearest(q, train + static_cast<size_t>(start) * kDescriptorWords, end - start);
                if (m.index >= 0) m.index += start;
                nearest[static_cast<size_t>(i)] = m;
            }
        };
        SplitInTwo([&] { match(n / 2, n); }, [&] { match(0, n / 2); });
        for (int i = 0; i < n; ++i) {
            const TwoNearest m = nearest[static_cast<size_t>(i)];
            if (m.index < 0 || m.best > settings_.matchDistance || m.best >= settings_.ratio * m.second) continue;
            if (m.best < claimDistance[static_cast<size_t>(m.index)]) {
                claimDistance[static_cast<size_t>(m.index)] = m.best;
                claimed[static_cast<size_t>(m.index)] = i;
            }
        }
        std::vector<char> distinct;
        for (int t = 0; t < page.count(); ++t) {
            const int i = claimed[static_cast<size_t>(t)];
            if (i < 0) continue;
            distinct.push_back(distinct_[firstOf_[static_cast<size_t>(pageIndex)] + static_cast<size_t>(t)]);
            const PageKeypoint& k = page.keypoints[static_cast<size_t>(t)];
            from.emplace_back(k.x, k.y);
            to.push_back(points[static_cast<size_t>(i)].pt);
            turned.push_back(points[static_cast<size_t>(i)].angle - k.angle);
        }
        if (from.size() < static_cast<size_t>(settings_.minInliers)) return std::nullopt;
        std::vector<uchar> mask;
        cv::Mat h = cv::findHomography(from, to, cv::USAC_MAGSAC, settings_.reprojection, mask, 2000, 0.995);
        if (h.empty() || mask.size() != from.size()) return std::nullopt;
        const int grid = settings_.grid;
        std::vector<int> cells(static_cast<size_t>(grid * grid), 0), ownCells(static_cast<size_t>(grid * grid), 0);
        int inliers = 0, own = 0;
        const cv::Matx33d working(h);
        for (size_t j = 0; j < from.size(); ++j) {
            if (!mask[j]) continue;
            // A true match turns its point as the homography turns the page there; chance
            // matches that fit the homography by luck point any way.
            const cv::Point2d at = Apply(working, from[j].x, from[j].y), ahead = Apply(working, from[j].x + 4, from[j].y);
            const double local = std::atan2(ahead.y - at.y, ahead.x - at.x) * 180 / CV_PI;
            double off = std::fmod(turned[j] - local, 360.0);
            if (off < 0) off += 360;
            if (std::min(off, 360 - off) > settings_.maxTurnDegrees) continue;
            const int cx = std::clamp(static_cast<int>(from[j].x * grid / page.width), 0, grid - 1);
            const int cy = std::clamp(static_cast<int>(from[j].y * grid / page.height), 0, grid - 1);
            ++inliers;
            ++cells[static_cast<size_t>(cy * grid + cx)];
            if (distinct[j]) {
                ++own;
                ++ownCells[static_cast<size_t>(cy * grid + cx)];
            }
        }
        const int ownHit = static_cast<int>(std::count_if(ownCells.begin(), ownCells.end(), [](int c) { return c > 0; }));
        // The page's layout and a stock figure can fit as well as the page itself: enough of the
        // inliers must be the page's own points, and not all in one place. A page seen small
        // shows fewer points of every kind: it is asked fewer, down to minOwnSmall.
        int ownWanted = settings_.minOwnInliers, ownCellsWanted = settings_.minOwnCells;
        if (settings_.fullOwnShare > 0 && settings_.minOwnSmall < settings_.minOwnInliers) {
            // A page most of whose points other pages have too cannot show many of its own.
            const double t = std::clamp(ownShare_[static_cast<size_t>(pageIndex)] / settings_.fullOwnShare, 0.0, 1.0);
            ownWanted = static_cast<int>(std::lround(settings_.minOwnSmall + t * (settings_.minOwnInliers - settings_.minOwnSmall)));
            if (t < 1) ownCellsWanted = std::min(ownCellsWanted, settings_.minOwnCellsSmall);
        }
        if (settings_.smallPageShare > 0 && settings_.minOwnSmall < settings_.minOwnInliers) {
            const auto q = CornersOf(working, page.width, page.height);
            double area = 0;
            for (size_t c = 0; c < 4; ++c) area += q[c].x * q[(c + 1) % 4].y - q[(c + 1) % 4].x * q[c].y;
            const double share = std::fabs(area) / 2 / (static_cast<double>(gray.cols) * gray.rows) * areaFactor;
            const double t = std::clamp((share - settings_.smallPageShare / 2) / (settings_.smallPageShare / 2), 0.0, 1.0);
            ownWanted = std::min(ownWanted, static_cast<int>(std::lround(settings_.minOwnSmall + t * (settings_.minOwnInliers - settings_.minOwnSmall))));
            if (t < 1) ownCellsWanted = std::min(ownCellsWanted, settings_.minOwnCellsSmall);
        }
        if (inliers < settings_.minInliers || (!rival && (own < ownWanted || ownHit < ownCellsWanted))) return std::nullopt;
        int hit = 0;
        std::vector<char> rows(static_cast<size_t>(grid), 0), columns(static_cast<size_t>(grid), 0);
        for (int c = 0; c < grid * grid; ++c) {
            if (!cells[static_cast<size_t>(c)]) continue;
            ++hit;
            rows[static_cast<size_t>(c / grid)] = 1;
            columns[static_cast<size_t>(c % grid)] = 1;
        }
        const int rowsHit = static_cast<int>(std::count(rows.begin(), rows.end(), 1));
        const int columnsHit = static_cast<int>(std::count(columns.begin(), columns.end(), 1));
        if (hit < std::min(settings_.minCells, grid * grid) || rowsHit < std::min(settings_.minRows, grid) ||
            columnsHit < std::min(settings_.minColumns, grid) || rowsHit + columnsHit < std::min(settings_.minRowsAndColumns, 2 * grid))
            return std::nullopt;
        if (!PlausibleQuad(CornersOf(working, page.width, page.height), gray.size(), settings_.minArea)) return std::nullopt;
        PageDetection found;
        found.name = page.name;
        found.inliers = inliers;
        found.ownInliers = own;
        found.ownCells = ownHit;
        found.homography = ToPicture(working, scale);
        found.corners = ToVec(CornersOf(found.homography, page.width, page.height));
        return found;
    };

    // Candidates in order of votes; once one is verified, the others are verified only when
    // they had half its votes or more (a second page in view), which spares the time of the
    // many candidates that a page's shared layout drags in.
    int verifiedVotes = 0;
    for (const int candidate : order) {
        if (verifiedVotes > 0 && votes[static_cast<size_t>(candidate)] * 2 < verifiedVotes) break;
        std::optional<PageDetection> v = verify(candidate, false);
        if (!v) continue;
        if ((v->ownInliers < settings_.strongOwnInliers || v->ownCells < settings_.strongOwnCells) && settings_.rivals > 0 && !place) {
            // Found on few points of its own: the pages with the most agreeing votes after it
            // (another grade's page sharing its layout and a figure, say) may explain the
            // picture as well; then it is not this page that is in view.
            std::vector<int> rivals;
            for (size_t p = 0; p < pages_.size(); ++p)
                if (static_cast<int>(p) != candidate && votes[p] >= settings_.minVotes) rivals.push_back(static_cast<int>(p));
            std::sort(rivals.begin(), rivals.end(), byVotes);
            if (rivals.size() > static_cast<size_t>(settings_.rivals)) rivals.resize(static_cast<size_t>(settings_.rivals));
            bool beaten = false;
            for (const int r : rivals) {
                const std::optional<PageDetection> other = verify(r, true);
                if (other && other->inliers >= v->inliers) {
                    beaten = true;
                    break;
                }
            }
            if (beaten) continue;
        }
        if (verifiedVotes == 0) verifiedVotes = votes[static_cast<size_t>(candidate)];
        out.push_back(std::move(*v));
    }
    std::sort(out.begin(), out.end(), [](const PageDetection& a, const PageDetection& b) {
        return a.ownInliers != b.ownInliers ? a.ownInliers > b.ownInliers : a.inliers > b.inliers;
    });
    // Two pages cannot lie in the same place: the weaker of two overlapping ones goes.
    std::vector<PageDetection> kept;
    for (PageDetection& d : out) {
        std::array<cv::Point2d, 4> mine;
        for (size_t i = 0; i < 4; ++i) mine[i] = {d.corners[i].x, d.corners[i].y};
        const cv::Point2d centre = (mine[0] + mine[1] + mine[2] + mine[3]) * 0.25;
        bool overlaps = false;
        for (const PageDetection& k : kept) {
            std::array<cv::Point2d, 4> theirs;
            for (size_t i = 0; i < 4; ++i) theirs[i] = {k.corners[i].x, k.corners[i].y};
            const cv::Point2d other = (theirs[0] + theirs[1] + theirs[2] + theirs[3]) * 0.25;
            if (Inside(theirs, centre) || Inside(mine, other)) overlaps = true;
        }
        if (!overlaps) kept.push_back(std::move(d));
    }
    return kept;
}

// --- recogniser ------------------------------------------------------------------

struct PageRecognizer::Track {
    std::string name;
    int pageWidth = 0, pageHeight = 0;
    cv::Matx33d homography;            // page pixels -> working pixels
    std::vector<cv::Point2f> pagePoints;
    std::vector<cv::Point2f> points;   // where they are in `previous`
    size_t started = 0;
    cv::Mat previous;
    std::vector<cv::Mat> previousPyramid, pyramid;
};

PageRecognizer::PageRecognizer(RecognizerSettings settings) : settings_(settings), detector_(settings.detector) {}
PageRecognizer::~PageRecognizer() = default;

void PageRecognizer::AddPages(const std::vector<PageFeatures>& pages) {
    std::lock_guard lock(pendingMutex_);
    pending_.insert(pending_.end(), pages.begin(), pages.end());
}

int PageRecognizer::registeredPages() const {
    std::lock_guard lock(pendingMutex_);
    return registered_ + static_cast<int>(pending_.size());
}

void PageRecognizer::Reset() {
    track_.reset();
    streak_ = 0;
    streakName_.clear();
}

std::vector<TrackableResult> PageRecognizer::Recognize(const Image& picture, const std::vector<std::string>& names) {
    {
        std::lock_guard lock(pendingMutex_);
        if (!pending_.empty()) {
            registered_ += static_cast<int>(pending_.size());
            detector_.Add(std::move(pending_));
            pending_.clear();
            registered_ = detector_.pageCount();
        }
    }
    double scale = 1;
    cv::Mat gray = GrayPicture(picture, settings_.detector.workingLongSide, &scale);
    if (gray.empty()) {
        Reset();
        lastStep_ = Step::Nothing;
        return {};
    }
    const std::unordered_set<std::string> allowed(names.begin(), names.end());
    if (track_ && (!allowed.count(track_->name) || track_->previous.size() != gray.size())) track_.reset();
    if (track_) {
        if (std::optional<TrackableResult> followed = Follow(gray, scale)) {
            lastStep_ = Step::Tracked;
            return {std::move(*followed)};
        }
        track_.reset();
        streak_ = 0;
        streakName_.clear();
    }
    std::vector<TrackableResult> found = Search(gray, scale, allowed);
    return found;
}

std::vector<TrackableResult> PageRecognizer::Search(const cv::Mat& gray, double scale, const std::unordered_set<std::string>& allowed) {
    lastStep_ = Step::Searched;
    std::vector<PageDetection> found = detector_.DetectGray(gray, scale, &allowed);
    if (found.empty()) {
        streak_ = 0;
        streakName_.clear();
        return {};
    }
    const PageDetection& best = found.front();
    if (best.name == streakName_) ++streak_;
    else {
        streakName_ = best.name;
        streak_ = 1;
    }
    if (streak_ < std::max(1, settings_.confirmations)) return {};
    const PageFeatures* page = detector_.Page(best.name);
    TrackableResult result;
    result.id = best.name;
    result.name = best.name;
    result.corners = best.corners;
    result.tracked = false;
    const int pictureWidth = static_cast<int>(std::lround(gray.cols / scale));
    const int pictureHeight = static_cast<int>(std::lround(gray.rows / scale));
    result.pose = PoseFromHomography(best.homography, page->width, page->height, pictureWidth, pictureHeight);
    StartTrack(best, gray, scale);
    return {result};
}

namespace {
// Corners worth following inside the page's outline (kept off its edges, where the background
// shows through), and the page points they are.
void SeedPoints(const cv::Mat& gray, const cv::Matx33d& homography, int pageWidth, int pageHeight, int wanted,
                std::vector<cv::Point2f>* points, std::vector<cv::Point2f>* pagePoints) {
    const double inset = 0.03;
    const double xs[4] = {inset, 1 - inset, 1 - inset, inset}, ys[4] = {inset, inset, 1 - inset, 1 - inset};
    std::vector<cv::Point> polygon;
    for (int i = 0; i < 4; ++i) {
        const cv::Point2d c = Apply(homography, xs[i] * pageWidth, ys[i] * pageHeight);
        polygon.emplace_back(static_cast<int>(std::lround(c.x)), static_cast<int>(std::lround(c.y)));
    }
    points->clear();
    pagePoints->clear();
    // Only the page's bounding box is searched (corner strength over the whole picture is
    // most of the cost).
    const cv::Rect box = cv::boundingRect(polygon) & cv::Rect(0, 0, gray.cols, gray.rows);
    if (box.width < 8 || box.height < 8) return;
    cv::Mat mask = cv::Mat::zeros(box.size(), CV_8U);
    for (cv::Point& p : polygon) p -= box.tl();
    cv::fillConvexPoly(mask, polygon, cv::Scalar(255));
    cv::goodFeaturesToTrack(gray(box), *points, wanted, 0.01, 6, mask, 5);
    for (cv::Point2f& p : *points) p += cv::Point2f(static_cast<float>(box.x), static_cast<float>(box.y));
    if (!points->empty()) cv::perspectiveTransform(*points, *pagePoints, cv::Mat(homography.inv()));
}
}  // namespace

void PageRecognizer::StartTrack(const PageDetection& found, const cv::Mat& gray, double scale) {
    const PageFeatures* page = detector_.Page(found.name);
    auto track = std::make_unique<Track>();
    track->name = found.name;
    track->pageWidth = page->width;
    track->pageHeight = page->height;
    track->homography = ToWorking(found.homography, scale);
    SeedPoints(gray, track->homography, page->width, page->height, settings_.trackPoints, &track->points, &track->pagePoints);
    if (track->points.size() < static_cast<size_t>(settings_.minTrackPoints)) return;  // nothing to follow: search again
    track->started = track->points.size();
    track->previous = gray.clone();
    cv::buildOpticalFlowPyramid(track->previous, track->previousPyramid, cv::Size(21, 21), 3);
    track_ = std::move(track);
}

std::optional<TrackableResult> PageRecognizer::Follow(const cv::Mat& gray, double scale) {
    Track& track = *track_;
    std::vector<cv::Point2f> next;
    std::vector<uchar> status;
    std::vector<float> error;
    const cv::TermCriteria stop(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03);
    cv::buildOpticalFlowPyramid(gray, track.pyramid, cv::Size(21, 21), 3);
    cv::calcOpticalFlowPyrLK(track.previousPyramid, track.pyramid, track.points, next, status, error, cv::Size(21, 21), 3, stop);
    // Back again: a point that does not come back where it started slid along an edge or was covered.
    std::vector<cv::Point2f> back;
    std::vector<uchar> backStatus;
    cv::calcOpticalFlowPyrLK(track.pyramid, track.previousPyramid, next, back, backStatus, error, cv::Size(21, 21), 3, stop);
    std::vector<cv::Point2f> from, to;
    for (size_t i = 0; i < next.size(); ++i) {
        if (!status[i] || !backStatus[i] || cv::norm(back[i] - track.points[i]) > 1.0) continue;
        if (next[i].x < 0 || next[i].y < 0 || next[i].x >= gray.cols || next[i].y >= gray.rows) continue;
        from.push_back(track.pagePoints[i]);
        to.push_back(next[i]);
    }
    const size_t needed = std::max(static_cast<size_t>(settings_.minTrackPoints),
                                   static_cast<size_t>(std::ceil(settings_.minTrackShare * static_cast<double>(track.started))));
    if (from.size() < needed) return std::nullopt;
    std::vector<uchar> mask;
    cv::Mat h = cv::findHomography(from, to, cv::RANSAC, 2.0, mask, 500, 0.995);
    if (h.empty()) return std::nullopt;
    std::vector<cv::Point2f> keptPage, kept;
    for (size_t i = 0; i < from.size(); ++i)
        if (mask[i]) {
            keptPage.push_back(from[i]);
            kept.push_back(to[i]);
        }
    if (kept.size() < needed) return std::nullopt;
    const cv::Matx33d working(h);
    if (!PlausibleQuad(CornersOf(working, track.pageWidth, track.pageHeight), gray.size(), settings_.detector.minArea))
        return std::nullopt;
    track.homography = working;
    track.pagePoints = std::move(keptPage);
    track.points = std::move(kept);
    // Running low: fresh points from this picture, where the page now is.
    if (track.points.size() < track.started * 2 / 3) {
        std::vector<cv::Point2f> points, pagePoints;
        SeedPoints(gray, working, track.pageWidth, track.pageHeight, settings_.trackPoints, &points, &pagePoints);
        if (points.size() > track.points.size()) {
            track.points = std::move(points);
            track.pagePoints = std::move(pagePoints);
            track.started = track.points.size();
        }
    }
    std::swap(track.previousPyramid, track.pyramid);
    gray.copyTo(track.previous);
    const cv::Matx33d picture = ToPicture(working, scale);
    TrackableResult result;
    result.id = track.name;
    result.name = track.name;
    result.corners = ToVec(CornersOf(picture, track.pageWidth, track.pageHeight));
    result.tracked = true;
    result.pose = PoseFromHomography(picture, track.pageWidth, track.pageHeight, static_cast<int>(std::lround(gray.cols / scale)),
                                     static_cast<int>(std::lround(gray.rows / scale)));
    return result;
}

}  // namespace platform
