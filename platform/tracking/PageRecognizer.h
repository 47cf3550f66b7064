#pragma once
// Finding registered book pages in camera pictures.
//
// PageDetector looks at one picture on its own: ORB points of the picture vote, through a
// hash index over the points of every registered page, for a few candidate pages. A vote
// says how much the point turned and grew between page and picture, and a page counts only
// its largest group of votes that agree on that (the points of a page in view agree; chance
// votes from the background do not); a candidate's votes must also put the page in one
// place. Each candidate is matched point to point (at the scale its votes tell) and kept when
// a homography (USAC MAGSAC) explains enough of the matches and those matches lie all over the
// page, not only in a header or one figure that several pages share. A page found on few points of its own must also explain the picture better than the
// pages it is most like. When nothing is found, the part of the picture where the agreeing
// votes crowd is searched once more, enlarged: a page seen small gives too few points at the
// picture's own size. A page found small is placed again in the same way, but without votes:
// where it lies is known, so each point of the enlarged part is matched only against the page
// points near where the first placing puts it.
//
// PageRecognizer is the camera's recogniser (a FrameRecognizer, so it runs on the
// BackgroundRecognizer's thread): it keeps state from frame to frame. A page is reported once
// the same page has won several searches in a row; from then on it is followed with optical
// flow (cheap) and reported every frame with its pose until it is lost, and only then is the
// picture searched again.
//
//   platform::PageRecognizer recognizer;
//   recognizer.AddPages({platform::ExtractPageFeatures(picture, "1_snack1_dolls1")});
//   for (auto& found : recognizer.Recognize(frame, {"1_snack1_dolls1"})) Show(found.name, found.pose);
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/Image.h"
#include "platform/tracking/PageFeatures.h"
#include "platform/tracking/Tracking.h"

namespace platform {

struct DetectorSettings {
    int workingLongSide = 640;   // pictures are searched at most this large (long side)
    int frameFeatures = 1000;    // ORB points taken from a picture
    int fastThreshold = 8;       // low: a small, blurred page still gives corners
    int hashTables = 8;          // the index: this many hash tables ...
    int hashBits = 12;           // ... keyed by this many descriptor bits each (at least; up to 16
                                 // as the pages grow, so that a bucket holds a few points)
    int voters = 1000;           // at most this many picture points vote (evenly picked)
    int voteDistance = 60;       // a picture point votes for the page of its nearest indexed point this close
    int maxBucket = 100;         // index buckets fuller than this are skipped (points too common to tell pages apart)
    double voteScaleStep = 1.5;  // votes agree when they turn within 30 degrees and grow within this factor
    int candidates = 3;          // pages verified per picture, most agreeing votes first
    int minVotes = 6;            // ... with this many agreeing votes that also put the page in one
    double centreAgree = 0.2;    // place: the page centres they tell lie within this share of the
                                 // page's size of one another (chance votes put it anywhere)
    int hintVotes = 3;           // fewer, enough to tell where the second look below goes
    int matchDistance = 72;      // point matches to a candidate: at most this far ...
    float ratio = 0.95f;         // ... and nearer than the second nearest of that page
    double scaleLevels = 2;      // ... among its points of the scale the votes tell, this many levels either way
    int minInliers = 20;         // the homography must explain this many matches
    double maxTurnDegrees = 20;  // ... each turning its point as the homography turns the page there
    double reprojection = 3.0;   // pixels of the working picture
    int grid = 4;                // the page is cut into grid x grid cells; the inliers must hit
    int minCells = 5;            // this many cells,
    int minRows = 2;             // in this many rows
    int minColumns = 2;          // and this many columns,
    int minRowsAndColumns = 5;   // rows and columns together (a third of the page may be covered)
    double minArea = 0.004;      // the page must cover this share of the picture at least
    // A page point that another registered page has too (this close, in about this place, as a
    // share of the page's size) is not its own. Such points place the page (they count towards
    // the inliers and the cells above), but a page is found only when this many of the inliers
    // are its own points, in this many cells: the book's shared layout alone never finds a page.
    int sharedDistance = 64;
    double sharedPlace = 0.1;
    int minOwnInliers = 12;
    int minOwnCells = 4;
    double smallPageShare = 0.15; // a page covering less of the picture than this share is asked
    int minOwnSmall = 4;          // fewer own points, down to this many at half the share,
    int minOwnCellsSmall = 2;     // in this many cells
    // A page found on fewer own points than these must explain the picture better than the
    // pages (registered or only known) that got the most agreeing votes after it: their
    // homography, matched in the same way, must explain fewer matches.
    int strongOwnInliers = 24;
    int strongOwnCells = 5;
    int rivals = 2;
    double knownLead = 2;         // a page only known (not asked for) with this many times the
                                  // agreeing votes of every asked-for page ends the search: it is in view
    double fullOwnShare = 0;     // a page with a smaller share of own points than this is asked
                                 // fewer, in the same way (0: every page is asked as many)
    // When nothing is found, the part of the picture where the voting points crowd (this many
    // working pixels square) is searched again enlarged this many times (1: never).
    double zoom = 2.0;
    int zoomWindow = 240;
    int zoomLevels = 6;          // ... with this many ORB levels (its coarse ones are the first look's)
    int zoomFeatures = 1000;     // ... taking this many ORB points
    int zoomVotes = 6;           // ... when at least this many of the first look's agreeing votes crowd there
                                 // (fewer say no page: the second look would only cost time)
    bool placeSmallEnlarged = true;  // a page found covering less than this share of the picture is
    double placeEnlargedShare = 0.12; // placed again enlarged, its points matched only to page points
    double placeRadius = 0.08;        // this near (a share of the page's long side) where the first
                                      // placing puts them,
    int placeLevels = 3;              // with this many ORB levels (the page's size is known)
};

// One page found in a picture.
struct PageDetection {
    std::string name;
    std::array<Vec2, 4> corners{};  // top-left, top-right, bottom-right, bottom-left; picture pixels
    int inliers = 0;                // matches the homography explains
    int ownInliers = 0;             // ... of them points no other registered page has there
    int ownCells = 0;               // grid cells of the page those own points lie in
    cv::Matx33d homography;         // page picture pixels -> picture pixels
};

class PageDetector {
public:
    explicit PageDetector(DetectorSettings settings = {});

    // Registers pages; a page of a name already registered replaces it. Pages with no points
    // are kept (they are never found). Not to be called while Detect runs.
    void Add(std::vector<PageFeatures> pages);
    // Builds the index now (else the first Detect after Add does).
    void Prepare() {
        if (!indexed_) BuildIndex();
    }
    int pageCount() const { return static_cast<int>(pages_.size()); }
    const PageFeatures* Page(const std::string& name) const;
    const DetectorSettings& settings() const { return settings_; }
    // Bytes held by the registered pages and the index.
    size_t memoryBytes() const;

    // The registered pages (of `allowed`, when given) that `picture` shows, best first.
    std::vector<PageDetection> Detect(const Image& picture, const std::unordered_set<std::string>* allowed = nullptr);
    // The same on a grey picture already at working size; corners and homographies come in
    // picture pixels with `scale` working pixels per picture pixel.
    std::vector<PageDetection> DetectGray(const cv::Mat& gray, double scale, const std::unordered_set<std::string>* allowed);

private:
    void BuildIndex();
    // SearchPicture on the `side`-pixel square around `centre`, enlarged by the zoom; results in
    // picture pixels.
    std::vector<PageDetection> SearchEnlarged(const cv::Mat& gray, double scale, const std::unordered_set<std::string>* allowed,
                                              cv::Point2f centre, int side, const cv::Matx33d* place = nullptr);
    // One search of a grey picture (`areaFactor`: its area as a share of the whole picture's,
    // above 1 for an enlarged part); `hot`, when given, gets where the agreeing votes for the
    // candidates crowd (stays as it was when they do not). `place`: the one allowed page was
    // found already, this homography (page pixels -> `gray`'s) placing it; it is only placed
    // again, from the picture points near where that puts them (no votes, no rivals).
    std::vector<PageDetection> SearchPicture(const cv::Mat& gray, double scale, const std::unordered_set<std::string>* allowed,
                                             cv::Point2f* hot, double areaFactor, const cv::Matx33d* place = nullptr);

    DetectorSettings settings_;
    std::vector<PageFeatures> pages_;
    // Every registered descriptor, pages one after the other; owner_[i] is the page of descriptor i.
    std::vector<uint64_t> words_;
    std::vector<uint32_t> owner_;
    std::vector<uint32_t> firstOf_;  // first descriptor of each page
    std::vector<char> distinct_;     // per descriptor: not shared with another page in its place
    std::vector<double> ownShare_;   // per page: the share of its points that are distinct
    struct Table {
        std::vector<uint16_t> bits;      // descriptor bits making the key
        std::vector<uint32_t> offsets;   // bucket b holds entries[offsets[b] ... offsets[b+1])
        std::vector<uint32_t> entries;
    };
    std::vector<Table> tables_;
    bool indexed_ = false;
};

struct RecognizerSettings {
    DetectorSettings detector;
    int confirmations = 3;        // searches in a row the same page must win before it is reported
    int trackPoints = 150;        // points followed on a tracked page
    int minTrackPoints = 16;      // fewer followed points than this: the page is lost
    double minTrackShare = 0.35;  // ... or fewer than this share of those it started with
};

class PageRecognizer final : public FrameRecognizer {
public:
    explicit PageRecognizer(RecognizerSettings settings = {});
    ~PageRecognizer() override;

    // Registers pages; any thread. They take part from the next picture on.
    void AddPages(const std::vector<PageFeatures>& pages) override;
    // Forgets the page being followed and the searches won so far.
    void Reset();

    // One camera picture; reports only pages of `names`. Pictures must come in camera order.
    std::vector<TrackableResult> Recognize(const Image& picture, const std::vector<std::string>& names) override;

    // How the last picture was handled (for the dump and the benchmarks).
    enum class Step { Nothing, Searched, Tracked, Lost };
    Step lastStep() const { return lastStep_; }
    int registeredPages() const;

private:
    struct Track;
    std::vector<TrackableResult> Search(const cv::Mat& gray, double scale, const std::unordered_set<std::string>& allowed);
    std::optional<TrackableResult> Follow(const cv::Mat& gray, double scale);
    void StartTrack(const PageDetection& found, const cv::Mat& gray, double scale);

    RecognizerSettings settings_;
    mutable std::mutex pendingMutex_;
    std::vector<PageFeatures> pending_;
    int registered_ = 0;
    PageDetector detector_;
    std::string streakName_;
    int streak_ = 0;
    std::unique_ptr<Track> track_;
    Step lastStep_ = Step::Nothing;
};

// The tracking layer's pose of a page from its homography (page picture pixels -> picture
// pixels), the page's size and the picture's size: page points (-0.5 ... 0.5) land exactly where
// the homography puts them; the z axis comes from a camera model of the picture's size.
Pose PoseFromHomography(const cv::Matx33d& homography, int pageWidth, int pageHeight, int pictureWidth, int pictureHeight);

}  // namespace platform
