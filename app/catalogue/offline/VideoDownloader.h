#pragma once
// Downloads catalogue videos for offline play, one at a time or every missing video of a
// semester, with the download popup showing progress; deletes stored copies and turns a stored
// copy back into a playable file for the player.
//
// Offline store: "<persistent data>/Video/<id>.mp4" holds 4 random bytes, then the video exactly
// as served. A download streams into "<id>.mp4.part" (prefix first), is checked against the
// announced length, flushed to the disk and renamed into place, and only then is the video's
// download flag set. A failed, cut-off, cancelled or abandoned download (its scene ended) leaves
// neither file nor flag; a copy stored before stays as it was.
//
//   VideoDownloader::instance()->VideoDownload(video);      // from the list's row menu
//   VideoDownloader::instance()->VideoAllDownload(0);      // every missing video of semester 1
//   std::optional<std::string> path = VideoDownloader::instance()->LoadVideo(video.id);
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/catalogue/VideoData.h"
#include "engine/Engine.h"
#include "engine/Web.h"

namespace quillet {

class PopupDownload;

// Points the app's download hooks (AppHooks: one video, a semester, deleting a copy) at the
// downloader of the open scene, made there on first use. Called once when the app registers.
void RegisterVideoDownloader();

// The hooks that reach the list screen of the open scene (VideoControl): its rows, its selected
// row, its delete button and its row menu. A downloader starts with these.
struct DownloadListHooks;
DownloadListHooks ListScreenHooks();

// One row of the list screen as a download sees it.
struct DownloadRow {
    VideoData vData;
    bool isDownLoad = false;  // its download flag, as the row shows it
};

// What a download needs of the list screen that starts it: ListScreenHooks() by default (tests
// give their own). Each is skipped while empty.
struct DownloadListHooks {
    // The rows of the shown grade's semester (0: the first, else the second), in list order.
    std::function<std::vector<DownloadRow>(int semester)> rows;
    // Makes the row of this video the list's selected row (selectVideoList).
    std::function<void(const std::string& id)> selectRow;
    // A video was stored: the selected row shows it as downloaded, the delete button is enabled.
    std::function<void()> stored;
    // The selected row's menu plays its video (Click_Play), after a single download.
    std::function<void()> playSelected;
    // Whether the player's screen panel is shown (for the log line of LoadVideo).
    std::function<bool()> playerShown;
};

class VideoDownloader : public engine::Component {
public:
    static constexpr const char* kClassName = "VideoDownloader";
    std::string TypeName() const override { return kClassName; }
    // The length of the random prefix of every stored file.
    static constexpr int byteLength = 4;

    // The downloader of the current scene: the cached one while it lives, else the scene's,
    // else one made in the active scene (so that it ends with it).
    static VideoDownloader* instance();

    std::string dataDirectory;  // the offline folder
    bool isAllDownload = false;
    std::vector<DownloadRow> downloadList;  // a semester download's rows still to fetch
    float allSize = 0.f;                    // megabytes shown in the popup
    std::shared_ptr<engine::WebRequest> www;
    bool isDownload = false;
    engine::Ref<PopupDownload> _PopupDownload;
    DownloadListHooks list;

    // A single download of one video; the popup closes when it ends, and a stored video plays.
    void VideoDownload(const VideoData& vData);
    // Every row of the semester (0: the first, else the second) that is not downloaded, in turn.
    void VideoAllDownload(int semester);
    // Cancels whatever download runs: the video in flight is not stored; earlier ones stay.
    void StopDownload();
    // Deletes the stored copy of the video `fileName` (an id); nothing when there is none.
    // The caller clears the download flag.
    void DeleteFile(const std::string& fileName);
    // Writes the playable copy ("<cache>/temp.mp4", the stored file without its prefix) and
    // returns its path. A stored copy that is missing, shorter than the prefix or unreadable:
    // logged, the video's flag cleared, the playback-failure popup shown, and nothing returned.
    std::optional<std::string> LoadVideo(const std::string& id);

    // "<offline folder>/<id>.mp4", or nothing for an id that is not a plain file name (holds
    // "/", "\", ".." or a NUL, or is empty): such an id is never written, read or deleted.
    std::optional<std::string> OfflinePath(const std::string& id) const;
    // The playable copy's path.
    static std::string TempPath();
    // The four prefix bytes, drawn from a generator seeded with the low 16 bits of `ticks`
    // (100 ns ticks since 1 January of year 1, local time).
    static std::string Prefix(int64_t ticks);
    // The current local time in those ticks.
    static int64_t NowTicks();
    // The ids of a running semester download still queued (the one in flight first).
    std::vector<std::string> QueuedIds() const;
    // The id of the video in flight, if any.
    const std::string& currentId() const { return currentId_; }

protected:
    void OnCreated() override;
    void OnUpdate() override;
    void OnDestroyed() override;

private:
    enum class Outcome { Stored, Failed, NoSpace };
    engine::Task VideoDownloadCo(std::string fileName, std::string url);
    engine::Task VideoAllDownloadCo(int semester);
    // One fetch-and-store; the outcome lands in lastOutcome_.
    engine::Task FetchAndStore(std::string fileName, std::string url);
    void EnsurePopup();
    void ClosePopup();
    void RemoveLeftoverParts();

    engine::CoroutineHandle single_;
    engine::CoroutineHandle semester_;
    Outcome lastOutcome_ = Outcome::Failed;
    std::string currentId_;
    size_t semesterPosition_ = 0;
};

// The text of a size in megabytes as the popup shows it: the shortest form of the
// single-precision number, at most 7 significant digits, no trailing zeros ("12.5", "30").
std::string MegabytesText(float megabytes);

}  // namespace quillet
