#pragma once
// Settings the app keeps between runs (grade chosen, consent, first-run marks,
// download flags keyed by a video id): integer, float and text values under
// UTF-8 text keys, in one SQLite file.
//
//   std::string error;
//   auto settings = platform::SettingsStore::Open(dataDir + "/settings.db", &error, log);
//   int grade = settings->GetInt("grade", 1);
//   settings->SetString("lastFolder", "/토바 중등과학 1-1");
//
// Every Set is its own transaction and is on disk when it returns true (WAL
// journal, synchronous=FULL), so a kill at any moment loses nothing that was
// reported as written and never corrupts the file. There is no cache: every
// Get reads the database, so every write is seen at once.
//
// A Set that fails (a key or text over SQLite's length limit, a full disk, a
// damaged table) returns false, logs the key but never the value, and leaves
// the value stored before as it was.
//
// Text is kept and handed back byte for byte, even when it is not valid UTF-8;
// whoever prints it as JSON must allow for that.
//
// Reading with another type than was written:
//   - an integer read as a float, or a float read as an integer, converts
//     numerically (a float rounds to the nearest integer, halves away from
//     zero; one outside the range of long long gives the default);
//   - text read as a number, or a number read as text, gives the default.
//
// All calls are safe from any thread; they are serialised on one connection.
// The log callback is called with that lock held, so it must not call back into the store.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

namespace settings_log {
// Severity of a message sent to the store's log callback; the app maps it onto its own log.
enum class LogLevel { Info, Warning, Error };
}  // namespace settings_log

using SettingsLogCallback = std::function<void(settings_log::LogLevel, const std::string&)>;

// --- values ---

enum class SettingType { Integer, Float, Text };

// One stored value; only the field named by `type` is meaningful.
struct SettingValue {
    SettingType type = SettingType::Integer;
    long long integer = 0;
    double real = 0.0;
    std::string text;
};

// --- store ---

class SettingsStore {
public:
    // Opens (creating) the database file. A file that is not a readable settings database is
    // moved aside to "<path>.broken-<UTC timestamp>" (kept, never deleted), a warning goes to
    // `log`, and a fresh store is created. Returns nullptr with *error only when even that fails.
    static std::unique_ptr<SettingsStore> Open(const std::string& path, std::string* error,
                                               SettingsLogCallback log = {});
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // --- reading (an absent key, or one that cannot be read as the type asked, gives the default) ---
    // The integer under `key`; a float converts (rounded), text gives the default.
    long long GetInt(std::string_view key, long long defaultValue) const;
    // The float under `key`; an integer converts, text gives the default.
    double GetFloat(std::string_view key, double defaultValue) const;
    // The text under `key`; a number gives the default.
    std::string GetString(std::string_view key, std::string_view defaultValue) const;
    // True when `key` holds a value of any type.
    bool HasKey(std::string_view key) const;
    // Every stored key with its value, sorted by key (byte order of the UTF-8 text).
    std::vector<std::pair<std::string, SettingValue>> All() const;

    // --- writing (true once the value is durable; false, with an error logged, otherwise) ---
    // Stores an integer under `key`, replacing any value of any type.
    bool SetInt(std::string_view key, long long value);
    // Stores a float under `key`; NaN cannot be stored and is refused.
    bool SetFloat(std::string_view key, double value);
    // Stores text under `key`; empty text is a value, not an absence.
    bool SetString(std::string_view key, std::string_view value);
    // Removes `key`; true also when it was not there.
    bool DeleteKey(std::string_view key);

    // Where the database file lives.
    const std::string& path() const { return path_; }

private:
    SettingsStore(std::string path, sqlite3* database, SettingsLogCallback log);
    // Prepares the statements kept for the life of the store; false with *error on failure.
    bool PrepareStatements(std::string* error);
    // Reads the row under `key` into *value; false when absent or on a read error (logged).
    bool Read(std::string_view key, SettingValue* value) const;
    // Stores `value` (the field named by its type) under `key`; logs and returns false on failure.
    bool Write(std::string_view key, SettingType type, long long integer, double real, std::string_view text);
    // Sends `message` to the log callback, if any.
    void Report(settings_log::LogLevel level, const std::string& message) const;

    std::string path_;
    sqlite3* database_ = nullptr;
    SettingsLogCallback log_;
    mutable std::mutex mutex_;
    sqlite3_stmt* selectStatement_ = nullptr;
    sqlite3_stmt* upsertStatement_ = nullptr;
    sqlite3_stmt* deleteStatement_ = nullptr;
    sqlite3_stmt* allStatement_ = nullptr;
};

}  // namespace platform
