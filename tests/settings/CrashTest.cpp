// A writer process is killed with SIGKILL at random moments; every write it was told had
// returned must be on disk afterwards, nothing it never wrote may appear, and the file must
// stay sound. Rounds go on in the same file, so later writers start from a crashed one's WAL.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "SettingsTestSupport.h"
#include "platform/settings/SettingsStore.h"

namespace platform {
namespace {

using testing::LogRecorder;
using testing::TemporaryDirectory;

constexpr int kRounds = 40;
constexpr int kHotKeys = 3;
constexpr int kMostReportsBeforeKill = 250;
constexpr int kPipeTimeoutMilliseconds = 10000;

// One message from the writer. Sent with a single write() of less than PIPE_BUF, so it
// arrives whole.
struct Report {
    enum Phase : int32_t { Starting, Returned } phase = Starting;
    int32_t hotKey = -1;  // -1: the sequential key "item/<value>"
    int64_t value = 0;
};

std::string ItemKey(int64_t index) { return "item/" + std::to_string(index); }
std::string HotKey(int hot) { return "hot/카운터 " + std::to_string(hot); }

// The writer's loop: item i gets the value i, and after each item one hot key gets the next
// counter value. Runs until it is killed.
[[noreturn]] void RunWriter(const std::string& path, int writeEnd, int64_t firstItem, int64_t counter) {
    std::string error;
    auto store = SettingsStore::Open(path, &error);
    if (store == nullptr) _exit(3);
    auto send = [writeEnd](Report report) {
        if (write(writeEnd, &report, sizeof report) != static_cast<ssize_t>(sizeof report)) _exit(4);
    };
    for (int64_t item = firstItem;; ++item) {
        send({Report::Starting, -1, item});
        if (!store->SetInt(ItemKey(item), item)) _exit(5);
        send({Report::Returned, -1, item});

        const int hot = static_cast<int>(item % kHotKeys);
        ++counter;
        send({Report::Starting, hot, counter});
        if (!store->SetInt(HotKey(hot), counter)) _exit(5);
        send({Report::Returned, hot, counter});
    }
}

// Reads one whole report; false at end of file or when the writer goes quiet for too long.
bool ReadReport(int readEnd, Report* report) {
    auto* bytes = reinterpret_cast<char*>(report);
    size_t received = 0;
    while (received < sizeof *report) {
        pollfd waiting{readEnd, POLLIN, 0};
        if (poll(&waiting, 1, kPipeTimeoutMilliseconds) <= 0) return false;
        const ssize_t count = read(readEnd, bytes + received, sizeof *report - received);
        if (count <= 0) return false;
        received += static_cast<size_t>(count);
    }
    return true;
}

// What the parent knows about one key: the last write reported as returned, and a write
// that was started but not reported (it may or may not have reached the disk).
struct KeyHistory {
    std::optional<int64_t> returned;
    std::optional<int64_t> inFlight;
};

std::string IntegrityCheck(const std::string& path) {
    sqlite3* database = nullptr;
    std::string answer = "cannot open";
    // Creating is allowed: a writer killed before it made the file leaves nothing to check.
    if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        answer = "cannot run";
        if (sqlite3_prepare_v2(database, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(database);
    return answer;
}

TEST(SettingsCrash, KilledWriterLosesNothingReportedAndCorruptsNothing) {
    TemporaryDirectory directory;
    const std::string path = directory.File("settings.db");
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> reportsBeforeKill(0, kMostReportsBeforeKill);

    // Across rounds: every item below nextItem was reported (so must be present); the hot
    // counter is the highest value ever sent, so a new writer only writes larger ones, and
    // hotOnDisk is what each hot key held after the last round (-1: absent).
    int64_t nextItem = 0;
    int64_t itemsStartedEnd = 0;  // one past the highest item any writer began to write
    int64_t counter = 0;
    std::array<int64_t, kHotKeys> hotOnDisk{};
    hotOnDisk.fill(-1);
    int64_t totalReturned = 0;

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeEnds[0]);
            RunWriter(path, pipeEnds[1], nextItem, counter);
        }
        close(pipeEnds[1]);

        KeyHistory item;
        std::array<KeyHistory, kHotKeys> hot;
        auto record = [&](const Report& report) {
            KeyHistory& history = report.hotKey < 0 ? item : hot[static_cast<size_t>(report.hotKey)];
            if (report.phase == Report::Starting) {
                history.inFlight = report.value;
                if (report.hotKey >= 0) counter = std::max(counter, report.value);
                if (report.hotKey < 0) itemsStartedEnd = std::max(itemsStartedEnd, report.value + 1);
            } else {
                EXPECT_EQ(history.inFlight, report.value);
                history.returned = report.value;
                history.inFlight.reset();
                ++totalReturned;
            }
        };
        // Kill once a random number of writes have returned (zero: while it is still opening).
        const int target = reportsBeforeKill(random);
        int returned = 0;
        Report report;
        bool writerAlive = true;
        while (returned < target && (writerAlive = ReadReport(pipeEnds[0], &report))) {
            record(report);
            if (report.phase == Report::Returned) ++returned;
        }
        kill(child, SIGKILL);
        while (ReadReport(pipeEnds[0], &report)) record(report);  // what it said before dying
        close(pipeEnds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(writerAlive) << "the writer stopped by itself";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "writer exit status " << status;

        ASSERT_EQ(IntegrityCheck(path), "ok");
        LogRecorder log;
        std::string error;
        auto store = SettingsStore::Open(path, &error, log.Callback());
        ASSERT_NE(store, nullptr) << error;
        EXPECT_TRUE(log.entries.empty()) << log.entries.front().second;

        // Items: every reported one present; beyond that only ones begun (checked below).
        const int64_t reportedEnd = item.returned ? *item.returned + 1 : nextItem;
        for (int64_t index = 0; index < reportedEnd; ++index)
            ASSERT_EQ(store->GetInt(ItemKey(index), -1), index) << ItemKey(index);
        // Hot keys: exactly the last write that returned, or the one in flight.
        for (int key = 0; key < kHotKeys; ++key) {
            const KeyHistory& history = hot[static_cast<size_t>(key)];
            const int64_t stored = store->GetInt(HotKey(key), -1);
            const int64_t lastReturned = history.returned.value_or(hotOnDisk[static_cast<size_t>(key)]);
            EXPECT_TRUE(stored == lastReturned || (history.inFlight && stored == *history.inFlight))
                << HotKey(key) << " holds " << stored << ", last returned " << lastReturned;
            hotOnDisk[static_cast<size_t>(key)] = stored;
        }

        // Nothing else: each stored key is one of the above with a value written to it.
        for (const auto& [key, value] : store->All()) {
            ASSERT_EQ(value.type, SettingType::Integer) << key;
            if (key.starts_with("item/")) {
                EXPECT_EQ(key, ItemKey(value.integer));
                EXPECT_LT(value.integer, itemsStartedEnd) << key;
            } else {
                bool isHot = false;
                for (int hotKey = 0; hotKey < kHotKeys; ++hotKey) isHot = isHot || key == HotKey(hotKey);
                EXPECT_TRUE(isHot) << "unexpected key " << key;
            }
        }
        if (::testing::Test::HasFailure()) return;
        nextItem = reportedEnd;
    }
    // The rounds must have exercised the writer, or the checks above prove nothing.
    EXPECT_GT(totalReturned, kRounds * kMostReportsBeforeKill / 4);
}

}  // namespace
}  // namespace platform
