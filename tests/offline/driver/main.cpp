// Downloads and deletes the given videos over and over, headless, until it is killed: the
// crash-safety test kills it at random moments and then checks what it left on the disk.
//
//   quillet_download_driver DATA_DIR CACHE_DIR BASE_URL ID...
//
// Prints "ready" once its first download has started.
#include <iostream>
#include <string>
#include <vector>

#include "app/catalogue/offline/PopupDownload.h"
#include "app/catalogue/offline/VideoDownloader.h"
#include "app/core/AppServices.h"
#include "app/core/Data.h"
#include "app/popups/Popups.h"
#include "engine/Engine.h"

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "usage: quillet_download_driver DATA_DIR CACHE_DIR BASE_URL ID...\n";
        return 2;
    }
    using namespace quillet;
    AppConfig config;
    config.data_dir = argv[1];
    config.cache_dir = argv[2];
    const std::string base = argv[3];
    const std::vector<std::string> ids(argv + 4, argv + argc);
    engine::Log::SetConsoleEnabled(false);
    std::string error;
    engine::ManualClock clock;
    engine::Engine engine(clock);
    engine::EngineOptions options;
    options.needFonts = false;
    options.needRenderer = false;
    if (!engine.Init(options, &error)) {
        std::cerr << error << "\n";
        return 1;
    }
    if (!AppServices::Start(config, &error)) {
        std::cerr << error << "\n";
        return 1;
    }
    RegisterSimplePopups();
    RegisterPopupDownload();
    engine::SceneManager::Register("3_Video", [](engine::Scene&) {});
    engine.world().LoadNow("3_Video", engine::LoadSceneMode::Single);
    engine.RunFrame();

    VideoDownloader* downloader = VideoDownloader::instance();
    downloader->list.rows = [&](int) {
        std::vector<DownloadRow> rows;
        for (const std::string& id : ids) {
            DownloadRow row;
            row.vData.id = id;
            row.vData.size = "1MB";
            row.vData.url = base + "/appData/quillet_tolvane/video/" + id + ".mp4";
            row.isDownLoad = Data::GetDownload(id);
            rows.push_back(row);
        }
        return rows;
    };
    bool told = false;
    for (unsigned round = 0;; ++round) {
        downloader->VideoAllDownload(0);
        if (!told) {
            std::cout << "ready" << std::endl;
            told = true;
        }
        while (downloader->isDownload || downloader->_PopupDownload) {
            clock.Advance(1.0 / 60.0);
            engine.RunFrame();
        }
        // Then delete some of them again, so that there is always something to download. The
        // flag goes first: a flag never names a file that is gone.
        for (size_t index = round % 2; index < ids.size(); index += 2) {
            Data::SetDownload(ids[index], false);
            downloader->DeleteFile(ids[index]);
        }
        clock.Advance(1.0 / 60.0);
        engine.RunFrame();
    }
}
