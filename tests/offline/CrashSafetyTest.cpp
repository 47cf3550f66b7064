// A downloader killed (SIGKILL) at random moments never leaves a cut copy, and a set flag
// always names a whole file: prefix + the served bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "platform/settings/SettingsStore.h"
#include "tests/offline/Servers.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

// All rounds use the same data folder, so each start also has to cope with what the kill before it
// left behind.
constexpr int kKills = 60;

// Serves five random videos, then again and again starts the real downloader as its own process,
// kills it after a random pause and inspects what is on disk.
TEST(CrashSafety, KilledDownloadsLeaveWholeFilesOrNone) {
    const fs::path folder = fs::temp_directory_path() / ("quillet-crash-" + std::to_string(std::random_device{}()));
    const fs::path videos = folder / "served/appData/quillet_tolvane/video";
    fs::create_directories(videos);
    std::map<std::string, std::string> served;
    // The fixed seed repeats the video bytes and the series of pauses; only the timing of the
    // processes differs from run to run.
    std::mt19937 generator(11);
    const std::vector<std::string> ids{"c1", "c2", "c3", "c4", "c5"};
    for (size_t index = 0; index < ids.size(); ++index) {
        // The lengths run from 716800 bytes (c1) over 1433601 (c2) to 3584004 (c5), all different,
        // so a file stored under the wrong id fails on its size alone.
        std::string bytes((index + 1) * 700 * 1024 + index, '\0');
        for (char& byte : bytes) byte = char(generator() & 0xFF);
        ASSERT_TRUE(platform::WriteWholeFile(videos / (ids[index] + ".mp4"), bytes));
        served[ids[index]] = std::move(bytes);
    }
    testing::TestServer server;
    ASSERT_TRUE(server.Start(testing::ServerKind::Content, folder / "served", folder));

    const std::string driver = (server::testing::BinaryDirectory() / "quillet_download_driver").string();
    const fs::path data = folder / "data";
    const fs::path offline = data / "Video";
    std::uniform_int_distribution<int> pause(5, 250);
    int killedMidDownload = 0;
    int flaggedSeen = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        std::vector<std::string> arguments{driver, data.string(), (folder / "cache").string(), server.base()};
        arguments.insert(arguments.end(), ids.begin(), ids.end());
        std::vector<char*> argv;
        // argv points into the strings of `arguments`, which must stay unchanged until the spawn;
        // the list ends with a null pointer.
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        int pipes[2];
        // Close-on-exec keeps the raw pipe ends out of the child; the copy made as its standard
        // output does not inherit that flag and stays open.
        ASSERT_EQ(pipe2(pipes, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipes[1], STDOUT_FILENO);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, driver.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's write end closed, the read below sees end of file if the driver dies
        // before printing, instead of blocking forever.
        close(pipes[1]);
        // Once it downloads, at a random moment.
        char ready[6] = {};
        // Blocks until the driver reports on its standard output, so the pause is counted from
        // there and not from the spawn.
        const bool started = read(pipes[0], ready, 5) == 5;
        close(pipes[0]);
        if (started) std::this_thread::sleep_for(std::chrono::milliseconds(pause(generator)));
        ::kill(pid, SIGKILL);
        int status = 0;
        // Once the process is reaped, nothing changes the folder during the checks. The start is
        // asserted only afterwards, so a failed round leaves no child running.
        waitpid(pid, &status, 0);
        ASSERT_TRUE(started) << "the driver did not start";

        std::error_code error;
        bool sawPart = false;
        if (fs::is_directory(offline, error)) {
            for (const auto& entry : fs::directory_iterator(offline)) {
                const std::string name = entry.path().filename().string();
                // An unfinished part file is a permitted leftover; it only proves that this kill
                // hit a running download.
                if (name.ends_with(".mp4.part")) {
                    sawPart = true;
                    continue;
                }
                ASSERT_TRUE(name.ends_with(".mp4")) << name;
                const std::string id = name.substr(0, name.size() - 4);
                ASSERT_TRUE(served.contains(id)) << name;
                const std::string stored = platform::ReadFile(entry.path()).value_or("");
                // Never a cut copy: every stored file is whole.
                ASSERT_EQ(stored.size(), served[id].size() + 4) << name;
                ASSERT_TRUE(stored.compare(4, std::string::npos, served[id]) == 0) << name;
            }
        }
        killedMidDownload += sawPart ? 1 : 0;
        std::string storeError;
        // Opening the settings after a kill is a check in itself: the database must survive the
        // same moment as the files.
        auto store = platform::SettingsStore::Open((data / "settings.db").string(), &storeError);
        ASSERT_TRUE(store) << storeError;
        for (const std::string& id : ids) {
            // Only one direction is tested: a flag needs its file, while a whole file without a
            // flag is accepted, as a kill may fall between the two steps.
            if (store->GetInt(id, 0) != 1) continue;
            ++flaggedSeen;
            EXPECT_TRUE(fs::exists(offline / (id + ".mp4"))) << id << " is flagged without its file";
        }
    }
    // The kills did land in the middle of downloads, and downloads did finish between them.
    EXPECT_GE(killedMidDownload, 5);
    // Counted per round, so a flag that stays set adds one in each later round.
    EXPECT_GE(flaggedSeen, 5);
    std::cout << "kills: " << kKills << ", mid-download: " << killedMidDownload << ", flags checked: " << flaggedSeen
              << std::endl;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace quillet
