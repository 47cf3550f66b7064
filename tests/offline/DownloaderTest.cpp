// Downloads for offline play against real servers: what is stored (prefix + the served bytes),
// when the flag is set, and that every failure, cancel or abandoned download leaves neither a
// file nor a flag, nor touches a copy stored before.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/catalogue/offline/PopupDownload.h"
#include "app/catalogue/offline/VideoDownloader.h"
#include "app/core/Data.h"
#include "app/popups/Popups.h"
#include "engine/ui/Slider.h"
#include "platform/Files.h"
#include "tests/core/CoreFixture.h"
#include "tests/offline/Servers.h"
#include "tests/support/TestNames.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using testing::ServerKind;
using testing::TestServer;

// The same path is used for the URLs and the fault rules, and it must match the folder that
// SetUp() creates below the server's root.
constexpr const char* kVideoPath = "/appData/quillet_tolvane/video/";

// The same count and seed give the same bytes, so content is repeatable between runs.
std::string RandomBytes(size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = char(generator() & 0xFF);
    return bytes;
}

// The served videos: different lengths, so that a mix-up shows.
struct Served {
    std::string id;
    size_t bytes;
};
// v2 is 2097159 bytes long, seven over 2 MiB, so its end does not fall on a round block size.
const Served kServed[] = {{"v1", 300 * 1024}, {"v2", 2 * 1024 * 1024 + 7}, {"v3", 640 * 1024}, {"v4", 90 * 1024}};

// Gives each test a folder of served videos, the scene's downloader with recording callbacks, and
// a server that the test starts itself, so it can choose the kind and the faults.
class DownloadTest : public testing::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // A failed ASSERT in the base SetUp() returns only from that function, so it has to be
        // asked for here before its results are used.
        if (HasFatalFailure()) return;
        RegisterSimplePopups();
        RegisterPopupDownload();
        root = folder / "served";
        fs::create_directories(root / "appData/quillet_tolvane/video");
        unsigned seed = 1;
        for (const Served& video : kServed) {
            // Each video gets its own seed, so even equal stretches of two videos have different
            // bytes.
            served[video.id] = RandomBytes(video.bytes, seed++);
            ASSERT_TRUE(platform::WriteWholeFile(root / ("appData/quillet_tolvane/video/" + video.id + ".mp4"), served[video.id]));
        }
        downloader = VideoDownloader::instance();
        ASSERT_NE(downloader, nullptr);
        // Copied once: a test that points `dataDirectory` elsewhere later does not move Stored()
        // or OfflineFiles().
        offline = downloader->dataDirectory;
        ASSERT_EQ(fs::path(offline), folder / "data" / "Video");
        // The list's callbacks are replaced by recorders, so the tests see what the downloader
        // tells the list without a real list on screen.
        downloader->list.stored = [this] { ++storedCalls; };
        downloader->list.playSelected = [this] { ++playCalls; };
        downloader->list.selectRow = [this](const std::string& id) { selected.push_back(id); };
        // Returns the `rows` member as it is at the moment of the call, so a test fills it before
        // it starts a semester download.
        downloader->list.rows = [this](int semester) {
            rowsAsked.push_back(semester);
            return rows;
        };
    }

    // Must run before Video(), which builds its URL from the server's base address. Each fault
    // pairs a request path with the way it goes wrong.
    void StartServer(ServerKind kind, const std::vector<TestServer::Fault>& faults = {}) {
        ASSERT_TRUE(server.Start(kind, root, folder, faults));
    }

    VideoData Video(const std::string& id, const std::string& size = "1.5MB") const {
        // `size` is only the text shown to the user and need not agree with the bytes the server
        // sends.
        VideoData video;
        video.id = id;
        video.size = size;
        video.url = server.base() + kVideoPath + id + ".mp4";
        return video;
    }

    // Frames of 1/60 s until `done`, for at most 20 s of wall time (the server is real).
    template <class Predicate>
    bool RunUntil(Predicate done) {
        // The limit uses real time, not the app's clock, which tests may advance. The condition is
        // tested before each frame, so one that already holds runs none, and a timeout returns
        // false for the caller to assert.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            Frames(1);
        }
        return true;
    }
    // Both must hold: no transfer running and no popup referenced by the downloader.
    bool Idle() const { return !downloader->isDownload && !downloader->_PopupDownload; }

    fs::path Stored(const std::string& id) const { return fs::path(offline) / (id + ".mp4"); }
    std::string StoredBytes(const std::string& id) const { return platform::ReadFile(Stored(id)).value_or("<none>"); }
    // Every file in the offline folder (part files included).
    std::set<std::string> OfflineFiles() const {
        std::set<std::string> names;
        std::error_code error;
        // A folder that was never made gives an empty set, so "nothing stored" needs no separate
        // case; the error code form does not throw.
        if (fs::is_directory(offline, error))
            for (const auto& entry : fs::directory_iterator(offline)) names.insert(entry.path().filename().string());
        return names;
    }
    // Looks at the live instances rather than the downloader's reference, so a popup that was
    // dropped but not destroyed still counts as open.
    bool PopupOpen() const {
        for (const std::string& path : engine::Resources::LiveInstances())
            if (path == "Popup/Popup_Download") return true;
        return false;
    }
    bool PopupExists(const std::string& resource) const {
        for (const std::string& path : engine::Resources::LiveInstances())
            if (path == resource) return true;
        return false;
    }

    fs::path root;
    std::map<std::string, std::string> served;
    TestServer server;
    // Not owned: it belongs to the scene and must not be used after a test loads another one.
    VideoDownloader* downloader = nullptr;
    std::string offline;
    std::vector<DownloadRow> rows;
    std::vector<int> rowsAsked;
    std::vector<std::string> selected;
    int storedCalls = 0;
    int playCalls = 0;
};

// --- against both servers -------------------------------------------------------------

class BothServers : public DownloadTest, public ::testing::WithParamInterface<ServerKind> {
protected:
    // The server starts only when the base SetUp() has laid out the files; each test of this suite
    // then runs once for each kind of server.
    void SetUp() override {
        DownloadTest::SetUp();
        if (HasFatalFailure()) return;
        StartServer(GetParam());
    }
};

std::string ServerCaseName(const ::testing::TestParamInfo<ServerKind>& info) { return testing::ServerName(info.param); }

TEST_P(BothServers, SingleDownloadStoresPrefixAndBodyThenPlays) {
    downloader->VideoDownload(Video("v2", "12.5MB"));
    ASSERT_TRUE(PopupOpen());
    ASSERT_TRUE(downloader->_PopupDownload);
    // The label comes from the size text "12.5MB", not from the real length of about 2 MB.
    EXPECT_EQ(downloader->_PopupDownload->textByte->text(), "12.5mb");
    EXPECT_FALSE(downloader->_PopupDownload->fileCount->gameObject()->activeSelf());
    ASSERT_TRUE(RunUntil([&] { return Idle(); }));
    // Idle() asks the downloader, PopupOpen() the live objects; one more frame passes before the
    // two are expected to agree.
    Frames(1);

    const std::string stored = StoredBytes("v2");
    // Four bytes of prefix come before the body. Their value is left open here; the rest must
    // equal the served bytes exactly.
    ASSERT_EQ(stored.size(), served["v2"].size() + 4);
    EXPECT_EQ(stored.substr(4), served["v2"]);
    EXPECT_TRUE(Data::GetDownload("v2"));
    EXPECT_EQ(OfflineFiles(), std::set<std::string>{"v2.mp4"});
    EXPECT_FALSE(PopupOpen());
    EXPECT_EQ(storedCalls, 1);
    EXPECT_EQ(playCalls, 1);

    // The stored file is not played directly: LoadVideo() leaves a copy without the prefix at
    // TempPath() and returns that path.
    const std::optional<std::string> playable = downloader->LoadVideo("v2");
    ASSERT_TRUE(playable);
    EXPECT_EQ(*playable, VideoDownloader::TempPath());
    EXPECT_EQ(platform::ReadFile(*playable).value_or(""), served["v2"]);
    EXPECT_TRUE(LogHas("다운로드False"));
}

TEST_P(BothServers, SemesterOfThreeMissingCountsOneTwoThree) {
    // The second value tells whether the row is already downloaded: v1 is, so three of the four
    // are fetched and its 0.3 is left out of the sum.
    rows = {{Video("v1", "0.3MB"), true}, {Video("v2", "2.1MB"), false}, {Video("v3", "0.7MB"), false},
            {Video("v4", "0.1MB"), false}};
    downloader->VideoAllDownload(1);
    ASSERT_TRUE(downloader->_PopupDownload);
    PopupDownload* popup = downloader->_PopupDownload.Get();
    // The single-precision sum of the three missing sizes.
    EXPECT_EQ(popup->textByte->text(), "전체 " + MegabytesText(2.1f + 0.7f + 0.1f) + "mb");
    // The literal is checked as well, because an error in MegabytesText() would appear on both
    // sides of the comparison above.
    EXPECT_EQ(popup->textByte->text(), "전체 2.9mb");
    EXPECT_TRUE(popup->fileCount->gameObject()->activeSelf());
    EXPECT_EQ(rowsAsked, std::vector<int>{1});

    std::vector<std::string> counts;
    ASSERT_TRUE(RunUntil([&] {
        // Looked at before every frame and noted only on a change, so a label that stands for many
        // frames gives one entry. The popup may already be gone on the last look, hence the null
        // check.
        if (PopupDownload* shown = downloader->_PopupDownload.Get())
            if (counts.empty() || counts.back() != shown->fileCount->text()) counts.push_back(shown->fileCount->text());
        return Idle();
    }));
    EXPECT_EQ(counts, (std::vector<std::string>{"1/3", "2/3", "3/3"}));
    // The list is asked to select each row as its turn comes, in the order of the rows.
    EXPECT_EQ(selected, (std::vector<std::string>{"v2", "v3", "v4"}));
    for (const char* id : {"v2", "v3", "v4"}) {
        EXPECT_TRUE(Data::GetDownload(id)) << id;
        EXPECT_EQ(StoredBytes(id).substr(4), served[id]) << id;
    }
    EXPECT_FALSE(fs::exists(Stored("v1")));  // it counted as downloaded, so it was not fetched
    EXPECT_EQ(storedCalls, 3);
    EXPECT_EQ(playCalls, 0);  // a semester download does not play
    EXPECT_FALSE(PopupOpen());
}

TEST_P(BothServers, SemesterWithNothingMissingOpensAndClosesAtOnce) {
    rows = {{Video("v1"), true}};
    // The popup is gone by the end of the frame; its labels are read before.
    std::string sizeText;
    engine::Ref<PopupDownload> opened;
    downloader->list.rows = [&](int semester) {
        rowsAsked.push_back(semester);
        // The popup already exists when the rows are asked for, so this callback is the place to
        // get hold of it before it closes.
        opened = downloader->_PopupDownload;
        return rows;
    };
    downloader->VideoAllDownload(0);
    ASSERT_TRUE(opened);
    sizeText = opened->textByte->text();
    EXPECT_EQ(sizeText, "전체 0mb");
    Frames(2);
    EXPECT_FALSE(PopupOpen());
    // The reference turns false when its object is destroyed, so this shows the popup is really
    // gone and not merely hidden.
    EXPECT_FALSE(opened);
    EXPECT_TRUE(OfflineFiles().empty());
    EXPECT_EQ(rowsAsked, std::vector<int>{0});
}

INSTANTIATE_TEST_SUITE_P(Servers, BothServers, ::testing::Values(ServerKind::Content, ServerKind::Nginx), ServerCaseName);

// --- failures of the server (content server faults) ------------------------------------

struct FailureCase {
    std::string name;
    // Handed to the server as it is, as the fault for v2's path.
    std::string fault;  // "500", "truncate", "stall"
};

// Starts no server in SetUp(), because each case has to pass its own fault when the server starts.
class ServerFailure : public DownloadTest, public ::testing::WithParamInterface<FailureCase> {};

// Runs the same failure twice: first over an existing copy, which must survive untouched, then
// with no copy, where nothing may appear.
TEST_P(ServerFailure, LeavesNoFileNoFlagAndKeepsTheEarlierCopy) {
    StartServer(ServerKind::Content, {{std::string(kVideoPath) + "v2.mp4", GetParam().fault}});
    // A copy stored before, from an earlier download.
    fs::create_directories(offline);
    // "PREF" takes the place of the four prefix bytes. The text differs from the served video, so
    // an overwritten copy would show.
    ASSERT_TRUE(platform::WriteWholeFile(Stored("v2"), "PREFearlier copy"));
    Data::SetDownload("v2", true);

    downloader->VideoDownload(Video("v2"));
    const bool stall = GetParam().fault == "stall";
    // Half a second of app time is added per frame, so the 20 s timeout is reached within about 40
    // frames. Waiting in real time would run into RunUntil()'s own limit of 20 s.
    ASSERT_TRUE(RunUntil([&] {
        // A stalled transfer fails when the app's clock has gone 20 s without a byte.
        if (stall) clock.Advance(0.5);
        return Idle();
    }));
    EXPECT_EQ(StoredBytes("v2"), "PREFearlier copy");
    // The whole folder is compared, so a part file left by the failed transfer would fail here
    // too.
    EXPECT_EQ(OfflineFiles(), std::set<std::string>{"v2.mp4"});
    EXPECT_TRUE(Data::GetDownload("v2"));
    EXPECT_TRUE(LogHas("다운로드 실패"));
    EXPECT_EQ(storedCalls, 0);
    EXPECT_EQ(playCalls, 0);
    EXPECT_FALSE(PopupOpen());

    // Without an earlier copy the video stays not downloaded.
    downloader->VideoDownload(Video("v2"));
    // The copy and its flag are taken away after the download has begun but before any frame runs,
    // so the failing download must not bring either back.
    ASSERT_TRUE(fs::remove(Stored("v2")));
    Data::SetDownload("v2", false);
    ASSERT_TRUE(RunUntil([&] {
        if (stall) clock.Advance(0.5);
        return Idle();
    }));
    EXPECT_TRUE(OfflineFiles().empty());
    EXPECT_FALSE(Data::GetDownload("v2"));
}

// The three faults fail at different points: an error status, a body that ends too early, and a
// transfer that stops without ending.
INSTANTIATE_TEST_SUITE_P(Faults, ServerFailure,
                         ::testing::Values(FailureCase{"Status500", "500"}, FailureCase{"CutOffBody", "truncate"},
                                           FailureCase{"Stall", "stall"}),
                         test::CaseName{});

// --- cancel ----------------------------------------------------------------------------

struct CancelCase {
    std::string name;
    // True cancels with the back key, false with the popup's own button; both have to leave the
    // same state.
    bool backKey;
};

class Cancel : public DownloadTest, public ::testing::WithParamInterface<CancelCase> {
protected:
    void SetUp() override {
        DownloadTest::SetUp();
        if (HasFatalFailure()) return;
        // v3 never finishes: it is in flight for as long as the test wants.
        StartServer(ServerKind::Content, {{std::string(kVideoPath) + "v3.mp4", "stall"}});
    }
    void CancelNow() {
        // The key press is only handled in a frame, so it needs one before the shared frame below,
        // while the button's handler is called directly.
        if (GetParam().backKey) {
            engine.BackKey();
            Frames(1);
        } else {
            ASSERT_TRUE(downloader->_PopupDownload);
            downloader->_PopupDownload->Click_Cancel();
        }
        Frames(1);
    }
};

TEST_P(Cancel, MidwayStoresNothing) {
    downloader->VideoDownload(Video("v3"));
    // A known length means the response headers have arrived, so the cancel hits a running
    // transfer and not one still connecting. `www` is tested first because it is null before the
    // request exists.
    ASSERT_TRUE(RunUntil([&] { return downloader->www && downloader->www->expectedBytes() > 0; }));
    EXPECT_TRUE(downloader->isDownload);
    // The part file is there before any body has arrived, so the empty folder after the cancel
    // proves a removal.
    EXPECT_EQ(OfflineFiles(), std::set<std::string>{"v3.mp4.part"});
    CancelNow();
    EXPECT_FALSE(downloader->isDownload);
    EXPECT_FALSE(PopupOpen());
    EXPECT_TRUE(OfflineFiles().empty());
    EXPECT_FALSE(Data::GetDownload("v3"));
    EXPECT_EQ(playCalls, 0);
    // The popup's flag went with it.
    EXPECT_FALSE(PlayManager::Instance()->popupOn);
}

TEST_P(Cancel, DuringTheSecondOfThreeKeepsTheFirst) {
    // v1 completes, v3 stalls in flight and v4 waits, so one cancel is checked against a finished,
    // a running and a queued download.
    rows = {{Video("v1"), false}, {Video("v3"), false}, {Video("v4"), false}};
    downloader->VideoAllDownload(0);
    ASSERT_TRUE(RunUntil([&] { return downloader->currentId() == "v3" && downloader->www->expectedBytes() > 0; }));
    EXPECT_EQ(downloader->_PopupDownload->fileCount->text(), "2/3");
    // The queue still holds the video being fetched, not just those waiting behind it.
    EXPECT_EQ(downloader->QueuedIds(), (std::vector<std::string>{"v3", "v4"}));
    CancelNow();
    // Several frames, so that a queue that wrongly went on to v4 would have time to show it.
    Frames(5);
    EXPECT_TRUE(Data::GetDownload("v1"));
    EXPECT_EQ(StoredBytes("v1").substr(4), served["v1"]);
    EXPECT_FALSE(Data::GetDownload("v3"));
    EXPECT_FALSE(Data::GetDownload("v4"));
    EXPECT_EQ(OfflineFiles(), std::set<std::string>{"v1.mp4"});
    EXPECT_FALSE(PopupOpen());
    EXPECT_TRUE(downloader->QueuedIds().empty());
}

INSTANTIATE_TEST_SUITE_P(By, Cancel, ::testing::Values(CancelCase{"Button", false}, CancelCase{"BackKey", true}),
                         test::CaseName{});

// --- the folder and the ids -------------------------------------------------------------

TEST_F(DownloadTest, SceneEndingMidwayStoresNothing) {
    StartServer(ServerKind::Content, {{std::string(kVideoPath) + "v3.mp4", "stall"}});
    downloader->VideoDownload(Video("v3"));
    ASSERT_TRUE(RunUntil([&] { return downloader->www && downloader->www->expectedBytes() > 0; }));
    // Loading in Single mode replaces the scene the downloader lives in. From here on the test
    // looks only at the folder and the flags, not at `downloader`.
    engine.world().LoadNow("2_Camera", engine::LoadSceneMode::Single);
    Frames(2);
    EXPECT_TRUE(OfflineFiles().empty());
    EXPECT_FALSE(Data::GetDownload("v3"));
}

TEST_F(DownloadTest, AnnouncedLengthOverTheFreeSpaceIsRefusedBeforeWriting) {
    // A sparse file far larger than any disk here: announced, never sent.
    const fs::path huge = root / "appData/quillet_tolvane/video/huge.mp4";
    { std::ofstream(huge.string()).flush(); }
    // 1 << 42 is 4 TiB. The shift is done in 64 bits, since an int could not hold it, and the file
    // takes next to no disk space because nothing is written to it.
    fs::resize_file(huge, uint64_t(1) << 42);
    StartServer(ServerKind::Content);
    // v1 stands behind the huge file to show whether the queue goes on after the refusal; its flag
    // must stay unset.
    rows = {{Video("huge"), false}, {Video("v1"), false}};
    downloader->VideoAllDownload(0);
    ASSERT_TRUE(RunUntil([&] { return Idle(); }));
    EXPECT_TRUE(LogHas("the disk is full"));
    EXPECT_TRUE(LogHas("not enough space"));
    // The semester stops: the next video would not fit either.
    EXPECT_TRUE(OfflineFiles().empty());
    EXPECT_FALSE(Data::GetDownload("huge"));
    EXPECT_FALSE(Data::GetDownload("v1"));
    EXPECT_FALSE(PopupOpen());
}

TEST_F(DownloadTest, FolderThatCannotBeWrittenLeavesNoFlag) {
    StartServer(ServerKind::Content);
    struct Case {
        const char* name;
        std::string folder;
    };
    // /proc takes no files, even from root; a plain file cannot become the folder.
    ASSERT_TRUE(platform::WriteWholeFile(folder / "not-a-folder", "x"));
    // The first folder exists but refuses new files; the second cannot even be created, because
    // its name is taken by a plain file. They fail at different steps and must end alike.
    const Case cases[] = {{"read-only folder", "/proc"}, {"folder that cannot be made", (folder / "not-a-folder").string()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second case could pass on the failure message logged by the first.
        engine::Log::ClearCapture();
        downloader->dataDirectory = c.folder;
        downloader->VideoDownload(Video("v1"));
        ASSERT_TRUE(RunUntil([&] { return Idle(); }));
        EXPECT_TRUE(LogHas("다운로드 실패"));
        EXPECT_FALSE(Data::GetDownload("v1"));
        // Built from the case's folder, because Stored() still points at the original one. A path
        // below a plain file counts as not existing and does not throw.
        EXPECT_FALSE(fs::exists(c.folder + "/v1.mp4"));
        EXPECT_FALSE(fs::exists(c.folder + "/v1.mp4.part"));
        EXPECT_FALSE(PopupOpen());
    }
}

TEST_F(DownloadTest, IdsThatAreNotPlainNamesNeverLeaveTheFolder) {
    StartServer(ServerKind::Content);
    // Watches the parent of the offline folder, where an id that climbs one level with ".." would
    // land.
    const fs::path outside = fs::path(offline).parent_path();
    // The snapshot is taken before keep.mp4 is written, so that file is removed from the later
    // listing before the two are compared.
    const auto before = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(outside)) names.insert(entry.path().string());
        return names;
    }();
    // This is the file that "../keep" would reach with ".mp4" added, so a write or delete through
    // that id would change or remove it.
    ASSERT_TRUE(platform::WriteWholeFile(outside / "keep.mp4", "mine"));
    for (const std::string id : {"../keep", "../escape", "a/b", "..", "", "x/../../y"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(downloader->OfflinePath(id));
        // The URL stays that of v1, which the server does have, so only the id can be the reason
        // for storing nothing.
        VideoData video = Video("v1");
        video.id = id;
        downloader->VideoDownload(video);
        ASSERT_TRUE(RunUntil([&] { return Idle(); }));
        // Deleting and loading are tried as well as storing, since each of them turns an id into a
        // path.
        downloader->DeleteFile(id);
        EXPECT_FALSE(downloader->LoadVideo(id));
        EXPECT_FALSE(Data::GetDownload(id));
    }
    EXPECT_EQ(platform::ReadFile(outside / "keep.mp4").value_or(""), "mine");
    std::set<std::string> after;
    for (const auto& entry : fs::recursive_directory_iterator(outside)) after.insert(entry.path().string());
    after.erase((outside / "keep.mp4").string());
    // The playable copy lives in the watched tree or elsewhere; it is no offline file, so it is
    // left out of the comparison.
    after.erase((fs::path(VideoDownloader::TempPath())).string());
    // settings.db and its journal change, nothing new appears.
    for (const std::string& path : after) EXPECT_TRUE(before.contains(path) || path.find("settings.db") != std::string::npos) << path;
}

TEST_F(DownloadTest, SizeTextThatIsNotANumberShowsZero) {
    // v3 never completes, so the popup stays open while its label is read.
    StartServer(ServerKind::Content, {{std::string(kVideoPath) + "v3.mp4", "stall"}});
    struct Case {
        const char* size;
        const char* shown;
    };
    // A comma is not taken as a decimal point: "12,5MB" shows 0mb, not 12mb. Text with no number
    // in front of the unit, or no text at all, shows 0mb too.
    for (const Case c : {Case{"12,5MB", "0mb"}, Case{"", "0mb"}, Case{"MB", "0mb"}, Case{"7.5MB", "7.5mb"},
                         Case{"30MB", "30mb"}, Case{"0.1MB", "0.1mb"}}) {
        SCOPED_TRACE(c.size);
        downloader->VideoDownload(Video("v3", c.size));
        ASSERT_TRUE(downloader->_PopupDownload);
        EXPECT_EQ(downloader->_PopupDownload->textByte->text(), c.shown);
        // Each download is stopped before the next one starts, so every case reads a newly opened
        // popup.
        downloader->StopDownload();
        Frames(1);
    }
    EXPECT_TRUE(OfflineFiles().empty());
}

TEST_F(DownloadTest, ProgressFollowsTheRequestEveryFrame) {
    StartServer(ServerKind::Content, {{std::string(kVideoPath) + "v3.mp4", "stall"}});
    downloader->VideoDownload(Video("v3"));
    ASSERT_TRUE(RunUntil([&] { return downloader->www && downloader->www->expectedBytes() > 0; }));
    // One more frame lets the popup take over the progress of the request, whose length has only
    // just become known.
    Frames(1);
    PopupDownload* popup = downloader->_PopupDownload.Get();
    ASSERT_NE(popup, nullptr);
    // Headers only so far: 0 of the announced length.
    EXPECT_EQ(popup->textPer->text(), "0%");
    EXPECT_FLOAT_EQ(popup->downloadBar->value(), 0.f);
    // The stalled transfer would not end by itself within the test, so it is stopped here.
    downloader->StopDownload();
}

struct LoadCase {
    std::string name;
    std::optional<std::string> stored;  // none: no file
    bool playable;
};

// Starts no server: LoadVideo() works on the stored copy alone.
class LoadVideoCase : public DownloadTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadVideoCase, MissingOrShortCopiesClearTheFlagAndShowTheFailure) {
    // No download runs first, so nothing else has made the folder yet.
    fs::create_directories(offline);
    if (GetParam().stored) {
        ASSERT_TRUE(platform::WriteWholeFile(Stored("x"), *GetParam().stored));
    }
    // Set even where no file exists, so the later check shows that LoadVideo() itself clears a
    // flag that is not backed by a usable copy.
    Data::SetDownload("x", true);
    const std::optional<std::string> path = downloader->LoadVideo("x");
    Frames(1);
    EXPECT_EQ(path.has_value(), GetParam().playable);
    EXPECT_EQ(Data::GetDownload("x"), GetParam().playable);
    EXPECT_EQ(PopupExists("Popup/Popup_WiFi_Video"), !GetParam().playable);
    if (GetParam().playable) {
        EXPECT_EQ(platform::ReadFile(*path).value_or("<none>"), GetParam().stored->substr(4));
    } else {
        EXPECT_TRUE(LogHas("오프라인 영상을 열 수 없습니다"));
    }
}

// The limit is the prefix length: three bytes are too short, four are accepted as a video with an
// empty body.
INSTANTIATE_TEST_SUITE_P(Copies, LoadVideoCase,
                         ::testing::Values(LoadCase{"Missing", std::nullopt, false}, LoadCase{"ThreeBytes", "abc", false},
                                           LoadCase{"PrefixOnly", "abcd", true},
                                           LoadCase{"PrefixAndBody", "abcdbody\0bytes", true}),
                         test::CaseName{});

TEST_F(DownloadTest, UnfinishedDownloadsOfAnEarlierRunAreRemoved) {
    fs::create_directories(offline);
    ASSERT_TRUE(platform::WriteWholeFile(Stored("v1"), "PREFkept"));
    ASSERT_TRUE(platform::WriteWholeFile(fs::path(offline) / "v2.mp4.part", "PREFcut"));
    // Loading the scene again takes the place of a new run of the app, with the leftovers already
    // in the folder.
    engine.world().LoadNow("2_Camera", engine::LoadSceneMode::Single);
    Frames(1);
    // Fetched anew, because the pointer from SetUp() belongs to the scene that was replaced.
    VideoDownloader* again = VideoDownloader::instance();
    ASSERT_NE(again, nullptr);
    // Only the part file goes; the finished copy beside it stays.
    EXPECT_EQ(OfflineFiles(), std::set<std::string>{"v1.mp4"});
}

TEST(DownloadPrefix, FourBytesFromTheLow16BitsOfTheTicks) {
    EXPECT_EQ(VideoDownloader::Prefix(0x12345).size(), 4u);
    // 0x12345 and 0x2345 differ only above bit 15, so both keep 0x2345 and give the same prefix.
    EXPECT_EQ(VideoDownloader::Prefix(0x12345), VideoDownloader::Prefix(0x2345));
    EXPECT_NE(VideoDownloader::Prefix(1), VideoDownloader::Prefix(2));
    // Ticks of today are far past the year 2000.
    EXPECT_GT(VideoDownloader::NowTicks(), 630822816000000000LL);
}

TEST(DownloadSizes, SinglePrecisionTextHasNoTrailingZeros) {
    EXPECT_EQ(MegabytesText(12.5f), "12.5");
    EXPECT_EQ(MegabytesText(30.f), "30");
    EXPECT_EQ(MegabytesText(0.f), "0");
    // The single-precision sum is about 0.3000000119, so the text must be rounded to what a float
    // can hold; printing it with the digits of a double would show the tail.
    EXPECT_EQ(MegabytesText(0.1f + 0.2f), "0.3");
    EXPECT_EQ(MegabytesText(1234.567f), "1234.567");
}

}  // namespace
}  // namespace quillet
