/*
 * Fetches videos into the offline store, singly or a semester in a row, and turns stored copies
 * back into playable files. Both kinds of download run as coroutines that share FetchAndStore, one
 * request at a time, and read its result from lastOutcome_. The list screen is reached through the
 * hooks in `list` and the popup through _PopupDownload; a download goes on when either is absent.
 * OnUpdate copies the request's progress into the popup. A normal end and StopDownload both clear
 * the coroutine handles and close the popup, since a handle left set would block the next
 * download.
 */
#include "app/catalogue/offline/VideoDownloader.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <system_error>

#include "app/catalogue/list/VideoControl.h"
#include "app/catalogue/list/VideoList.h"
#include "app/catalogue/offline/PopupDownload.h"
#include "app/core/AppHooks.h"
#include "app/core/AppServices.h"
#include "app/core/Data.h"
#include "engine/World.h"
#include "engine/ui/Slider.h"
#include "platform/Files.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPartSuffix = ".part";

struct CachedDownloader {
    engine::Ref<VideoDownloader> downloader;
};

// The request reports a failure as text, so a full disk is recognised by wording: a fixed phrase
// or the system's message for ENOSPC. Only this result ends a semester download early.
bool LooksLikeNoSpace(const std::string& error) {
    return error.find("not enough space") != std::string::npos ||
           error.find(std::strerror(ENOSPC)) != std::string::npos;
}

}  // namespace

// Seven significant digits hide the tail a float shows when widened to double: 15.8f is about
// 15.8000002 and prints as "15.8". From ten million upwards the g format switches to an exponent.
std::string MegabytesText(float megabytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", double(megabytes));
    return text;
}

// --- finding it ------------------------------------------------------------------

VideoDownloader* VideoDownloader::instance() {
    engine::World* world = engine::World::Current();
    if (!world) return nullptr;
    // The cache slot belongs to the world, and its reference counts only while it still resolves;
    // once the downloader is gone, the search below runs again.
    CachedDownloader& cache = world->Slot<CachedDownloader>();
    if (VideoDownloader* live = cache.downloader.Get()) return live;
    VideoDownloader* found = nullptr;
    world->ForEachObject([&](engine::GameObject* object) {
        // The walk has no early exit, so testing `found` makes the first match win. Objects marked
        // for destruction are skipped, or a download could start on a component about to end.
        if (found || object->pendingDestroy()) return;
        if (auto* candidate = object->GetComponent<VideoDownloader>(); candidate && candidate->IsAlive()) found = candidate;
    });
    if (!found) {
        // Downloads belong to the scene they start in: the downloader goes with it.
        engine::GameObject* object = engine::GameObject::Create("VideoDownloader");
        found = object->AddComponent<VideoDownloader>();
    }
    cache.downloader = found;
    return found;
}

void RegisterVideoDownloader() {
    // Each hook looks the downloader up when called instead of capturing it, so hooks registered
    // once follow a change of scene.
    AppHooks& hooks = AppHooks::Get();
    hooks.downloadVideo = [](const VideoData& video) {
        if (VideoDownloader* downloader = VideoDownloader::instance()) downloader->VideoDownload(video);
    };
    hooks.downloadSemester = [](int semester) {
        if (VideoDownloader* downloader = VideoDownloader::instance()) downloader->VideoAllDownload(semester);
    };
    hooks.deleteOfflineFile = [](const std::string& id) {
        if (VideoDownloader* downloader = VideoDownloader::instance()) downloader->DeleteFile(id);
    };
}

// `stored` and `playSelected` act on the selected row, not on an id. A semester download therefore
// calls selectRow before each fetch, while a single download relies on the selection already made
// in the list.
DownloadListHooks ListScreenHooks() {
    DownloadListHooks hooks;
    hooks.rows = [](int semester) {
        std::vector<DownloadRow> rows;
        // Record and flag are copied out of each live row, so a queue built from them does not
        // depend on the row objects surviving.
        if (VideoControl* control = VideoControl::instance())
            for (const auto& row : control->RowsOf(semester))
                if (VideoList* live = row.Get()) rows.push_back({live->vData, live->isDownLoad});
        return rows;
    };
    hooks.selectRow = [](const std::string& id) {
        VideoControl* control = VideoControl::instance();
        if (!control) return;
        // Both semester lists are searched; an id found in neither leaves the previous selection
        // in place.
        for (auto* rows : {&control->activeOneLists, &control->activeTwoLists})
            for (const auto& row : *rows)
                if (VideoList* live = row.Get(); live && live->vData.id == id) {
                    control->selectVideoList = live;
                    return;
                }
    };
    hooks.stored = [] {
        VideoControl* control = VideoControl::instance();
        if (!control) return;
        if (VideoList* row = control->selectVideoList.Get()) row->SetDownloadList();
        control->SetDeleteButton(true);
    };
    hooks.playSelected = [] {
        if (VideoControl* control = VideoControl::instance())
            if (VideoMenuList* menu = control->m_VideoMenuList.Get()) menu->Click_Play();
    };
    hooks.playerShown = [] {
        VideoControl* control = VideoControl::instance();
        return control && control->isVideoPlay;
    };
    return hooks;
}

// dataDirectory must be set before the cleanup, which scans it. The default hooks are assigned
// here, so a replacement for `list` has to come after creation.
void VideoDownloader::OnCreated() {
    list = ListScreenHooks();
    dataDirectory = engine::Application::persistentDataPath() + "/Video";
    RemoveLeftoverParts();
}

// A run that ended mid-download (killed, crashed) left its part file; it is never a stored copy.
void VideoDownloader::RemoveLeftoverParts() {
    std::error_code error;
    if (!fs::is_directory(dataDirectory, error)) return;
    for (const fs::directory_entry& entry : fs::directory_iterator(dataDirectory, error)) {
        const std::string name = entry.path().filename().string();
        // "v1.mp4.part" is removed and "v1.mp4" stays; the length test also spares a file named
        // just ".part".
        if (name.size() > std::string(kPartSuffix).size() && name.ends_with(kPartSuffix)) {
            std::error_code ignored;
            fs::remove(entry.path(), ignored);
            engine::Log::Info("removed an unfinished download: " + entry.path().string());
        }
    }
}

void VideoDownloader::OnDestroyed() {
    // The video in flight is abandoned: its part file goes, no flag is set.
    if (www) www->Abort();
    isDownload = false;
}

// --- paths and the prefix -------------------------------------------------------------

std::optional<std::string> VideoDownloader::OfflinePath(const std::string& id) const {
    // The id becomes part of a path, so separators and ".." are refused to keep the result inside
    // the offline folder: "v1" gives "v1.mp4" there, "a/b" gives nothing. Storing, deleting and
    // loading all take their path from here.
    const bool plainName = !id.empty() && id.find('/') == std::string::npos && id.find('\\') == std::string::npos &&
                           id.find("..") == std::string::npos && id.find('\0') == std::string::npos;
    if (!plainName) return std::nullopt;
    return dataDirectory + "/" + id + ".mp4";
}

// All videos share this one path, so a path returned by LoadVideo stands for the newest copy only.
std::string VideoDownloader::TempPath() { return engine::Application::temporaryCachePath() + "/temp.mp4"; }

std::string VideoDownloader::Prefix(int64_t ticks) {
    // The same low 16 bits always give the same bytes: ticks of 0x10001 seed with 1, the first
    // draw is 48271, and its low byte is 0x8F. Nothing reads the bytes back; LoadVideo skips them
    // by length alone.
    std::minstd_rand generator(uint32_t(uint32_t(ticks) & 0xFFFF));
    std::string bytes(byteLength, '\0');
    for (char& byte : bytes) byte = char(generator() & 0xFF);
    return bytes;
}

int64_t VideoDownloader::NowTicks() {
    // Ticks of 100 ns from 0001-01-01 to 1970-01-01.
    constexpr int64_t kEpochTicks = 621355968000000000LL;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // Nanoseconds divided by 100 are ticks, and the zone offset in seconds times ten million is
    // ticks too. At UTC+9 the offset adds 32400 * 10,000,000 = 324,000,000,000.
    const int64_t sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() / 100;
    return kEpochTicks + sinceEpoch + int64_t(local.tm_gmtoff) * 10'000'000LL;
}

// --- downloads --------------------------------------------------------------------

void VideoDownloader::EnsurePopup() {
    // A popup that is still there is reused. If none can be made the reference stays empty, and
    // the download runs without a display.
    if (_PopupDownload) return;
    if (engine::GameObject* root = engine::Resources::Instantiate("Popup/Popup_Download"))
        _PopupDownload = root->GetComponent<PopupDownload>();
}

void VideoDownloader::ClosePopup() {
    if (PopupDownload* popup = _PopupDownload.Get()) popup->Close();
    // Dropping the reference makes the next download build a new popup instead of reusing one that
    // is closing.
    _PopupDownload = nullptr;
}

void VideoDownloader::VideoDownload(const VideoData& vData) {
    // isDownload is true only while a request is in flight; the two handles cover the time before,
    // between and after requests.
    if (isDownload || single_ || semester_) {
        engine::Log::Warning("a download is under way; " + vData.id + " is not started");
        return;
    }
    EnsurePopup();
    isAllDownload = false;
    bool isNumber = true;
    allSize = float(SizeInMegabytes(vData.size, &isNumber));
    if (!isNumber) engine::Log::Warning("the size of " + vData.id + " is not a number: \"" + vData.size + "\"");
    if (PopupDownload* popup = _PopupDownload.Get(); popup && popup->textByte)
        popup->textByte->setText(MegabytesText(allSize) + "mb");
    // The coroutine takes id and url by value because it outlives this call, and with it the
    // referenced record.
    single_ = StartCoroutine(VideoDownloadCo(vData.id, vData.url), "VideoDownloader.VideoDownloadCo");
}

engine::Task VideoDownloader::VideoDownloadCo(std::string fileName, std::string url) {
    co_await FetchAndStore(fileName, url);
    ClosePopup();
    // The handle is cleared before the hooks run, so a download started from one of them is not
    // refused.
    single_ = {};
    if (lastOutcome_ != Outcome::Stored) co_return;
    if (list.stored) list.stored();
    if (list.playSelected) list.playSelected();
}

engine::Task VideoDownloader::FetchAndStore(std::string fileName, std::string url) {
    // Failure is the starting value, so each early exit below reports it without setting anything.
    lastOutcome_ = Outcome::Failed;
    const std::optional<std::string> path = OfflinePath(fileName);
    if (!path) {
        engine::Log::Error("다운로드 실패: the video id \"" + fileName + "\" is not a plain file name; nothing is stored");
        co_return;
    }
    std::error_code folderError;
    fs::create_directories(dataDirectory, folderError);
    if (folderError) {
        engine::Log::Error("다운로드 실패: cannot create the offline folder " + dataDirectory + ": " + folderError.message());
        co_return;
    }
    currentId_ = fileName;
    www = engine::WebRequest::GetToFile(url, *path, {.prefix = Prefix(NowTicks()), .syncToDisk = true, .checkFreeSpace = true});
    // OnUpdate shows progress only while this flag is set, so it encloses just the wait.
    // StopDownload resets the same state itself and does not count on the lines after the wait
    // being reached.
    isDownload = true;
    co_await www->Send();
    isDownload = false;
    currentId_.clear();
    if (!www->succeeded()) {
        // The text is copied before the request is released, as it is still needed for the test
        // and the log.
        const std::string error = www->error();
        www.reset();
        if (LooksLikeNoSpace(error)) {
            lastOutcome_ = Outcome::NoSpace;
            engine::Log::Error("다운로드 실패: the disk is full: " + error);
        } else {
            engine::Log::Error("다운로드 실패: " + error);
        }
        co_return;
    }
    www.reset();
    // Only a complete file on the disk counts as downloaded.
    Data::SetDownload(fileName, true);
    engine::Log::Info("다운로드 완료: " + fileName);
    lastOutcome_ = Outcome::Stored;
}

void VideoDownloader::VideoAllDownload(int semester) {
    if (isDownload || single_ || semester_) {
        engine::Log::Warning("a download is under way; the semester download is not started");
        return;
    }
    isAllDownload = true;
    semester_ = StartCoroutine(VideoAllDownloadCo(semester), "VideoDownloader.VideoAllDownloadCo");
}

engine::Task VideoDownloader::VideoAllDownloadCo(int semester) {
    allSize = 0.f;
    EnsurePopup();
    PopupDownload* popup = _PopupDownload.Get();
    if (popup && popup->fileCount) popup->fileCount->gameObject()->SetActive(true);
    downloadList.clear();
    if (list.rows) {
        // Any semester other than 0 asks for the second one. The size is added before the row is
        // moved into the queue; missing rows of 12.5 and 17.5 megabytes show "전체 30mb". With
        // nothing missing, the loop below is skipped and the popup closes again.
        for (DownloadRow& row : list.rows(semester != 0 ? 1 : 0)) {
            if (row.isDownLoad) continue;
            allSize += float(SizeInMegabytes(row.vData.size, nullptr));
            downloadList.push_back(std::move(row));
        }
    }
    if (popup && popup->textByte) popup->textByte->setText("전체 " + MegabytesText(allSize) + "mb");
    for (semesterPosition_ = 0; semesterPosition_ < downloadList.size(); ++semesterPosition_) {
        // The row is copied because it is used across a wait, and StopDownload may empty the
        // queue. The popup is looked up anew for each video for the same reason: it can close in
        // between.
        const DownloadRow row = downloadList[semesterPosition_];
        if (PopupDownload* shown = _PopupDownload.Get(); shown && shown->fileCount)
            shown->fileCount->setText(std::to_string(semesterPosition_ + 1) + "/" + std::to_string(downloadList.size()));
        if (list.selectRow) list.selectRow(row.vData.id);
        co_await FetchAndStore(row.vData.id, row.vData.url);
        if (lastOutcome_ == Outcome::Stored && list.stored) list.stored();
        // Any other failure moves on to the next video, but a full disk would most likely fail the
        // rest as well.
        if (lastOutcome_ == Outcome::NoSpace) {
            engine::Log::Error("the semester download stops: no room for the remaining videos");
            break;
        }
    }
    downloadList.clear();
    semesterPosition_ = 0;
    ClosePopup();
    semester_ = {};
}

std::vector<std::string> VideoDownloader::QueuedIds() const {
    std::vector<std::string> ids;
    // Rows before the position are finished: with three rows and position 1, the second and third
    // are returned.
    for (size_t index = semesterPosition_; index < downloadList.size(); ++index) ids.push_back(downloadList[index].vData.id);
    return ids;
}

void VideoDownloader::StopDownload() {
    // The coroutines stop before the request is aborted; otherwise the abort could resume
    // FetchAndStore as an ordinary failure, and a semester download would go on to its next video.
    // With nothing running, these steps change nothing.
    if (single_) StopCoroutine(single_);
    if (semester_) StopCoroutine(semester_);
    single_ = {};
    semester_ = {};
    if (www) {
        www->Abort();  // the part file goes with it
        www.reset();
        engine::Log::Info("다운로드 취소: " + currentId_);
    }
    currentId_.clear();
    downloadList.clear();
    semesterPosition_ = 0;
    isDownload = false;
    ClosePopup();
}

void VideoDownloader::OnUpdate() {
    if (!isDownload || !www) return;
    PopupDownload* popup = _PopupDownload.Get();
    if (!popup) return;
    const float progress = www->downloadProgress();
    if (popup->downloadBar) popup->downloadBar->SetValueWithoutNotify(progress);
    // The percentage is cut, not rounded: 0.999 shows "99%", and "100%" needs a progress of 1.
    if (popup->textPer) popup->textPer->setText(std::to_string(int(progress * 100.f)) + "%");
}

// --- stored copies ------------------------------------------------------------------

void VideoDownloader::DeleteFile(const std::string& fileName) {
    const std::optional<std::string> path = OfflinePath(fileName);
    if (!path) {
        engine::Log::Error("not deleting \"" + fileName + "\": not a plain file name");
        return;
    }
    std::error_code error;
    // remove() returns false without an error when the file does not exist, so only a real failure
    // is logged.
    if (!fs::remove(*path, error) && error) engine::Log::Error("cannot delete " + *path + ": " + error.message());
}

std::optional<std::string> VideoDownloader::LoadVideo(const std::string& id) {
    const bool shown = list.playerShown && list.playerShown();
    engine::Log::Info(std::string("다운로드") + (shown ? "True" : "False"));
    // Every failure logs, opens the popup and returns nothing. The flag is cleared only when the
    // stored file cannot be measured or is too short; a bad id or a failed copy leaves it, since
    // the stored video may still be whole.
    const auto failed = [&](const std::string& reason, bool clearFlag) -> std::optional<std::string> {
        engine::Log::Error("오프라인 영상을 열 수 없습니다: " + reason);
        if (clearFlag) Data::SetDownload(id, false);
        engine::Resources::Instantiate("Popup/Popup_WiFi_Video");
        return std::nullopt;
    };
    const std::optional<std::string> path = OfflinePath(id);
    if (!path) return failed("the video id \"" + id + "\" is not a plain file name", false);
    std::error_code statError;
    const auto size = fs::file_size(*path, statError);
    // Without a whole prefix there is no video: the flag was wrong, the list offers it again.
    if (statError) return failed(*path + ": " + statError.message(), true);
    if (size < uint64_t(byteLength))
        return failed(*path + ": " + std::to_string(size) + " bytes, shorter than its prefix", true);
    std::error_code folderError;
    fs::create_directories(engine::Application::temporaryCachePath(), folderError);
    std::string error;
    // Copying starts after the prefix, so a stored file of 1004 bytes yields a playable one of
    // 1000.
    if (!platform::CopyFileFrom(*path, byteLength, TempPath(), &error)) return failed(error, false);
    return TempPath();
}

}  // namespace quillet
