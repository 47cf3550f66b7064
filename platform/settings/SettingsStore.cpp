#include "platform/settings/SettingsStore.h"

#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace platform {

using settings_log::LogLevel;

namespace {

// Long enough to ride out another connection's checkpoint, short enough not to hang the app.
constexpr int kBusyTimeoutMilliseconds = 3000;

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS settings ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " type INTEGER NOT NULL CHECK (type IN (0, 1, 2)),"
    " value"
    ") WITHOUT ROWID";
constexpr const char* kSelect = "SELECT type, value FROM settings WHERE key = ?1";
constexpr const char* kUpsert =
    "INSERT INTO settings (key, type, value) VALUES (?1, ?2, ?3)"
    " ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value";
constexpr const char* kDelete = "DELETE FROM settings WHERE key = ?1";
constexpr const char* kAll = "SELECT key, type, value FROM settings ORDER BY key";

// The type column's codes; fixed, since they are on disk.
int TypeCode(SettingType type) {
    switch (type) {
        case SettingType::Integer: return 0;
        case SettingType::Float: return 1;
        case SettingType::Text: return 2;
    }
    return 0;
}

bool TypeFromCode(int code, SettingType* type) {
    switch (code) {
        case 0: *type = SettingType::Integer; return true;
        case 1: *type = SettingType::Float; return true;
        case 2: *type = SettingType::Text; return true;
        default: return false;
    }
}

// Binds UTF-8 text that outlives the statement's use. A null pointer would bind SQL NULL, so
// empty text always gets a real (empty) string.
int BindText(sqlite3_stmt* statement, int index, std::string_view text) {
    const char* data = text.data() != nullptr ? text.data() : "";
    return sqlite3_bind_text64(statement, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (data == nullptr) return {};
    return std::string(data, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

// Fills *value from columns (type, value) starting at `firstColumn`; false for an unknown type code.
bool ColumnValue(sqlite3_stmt* statement, int firstColumn, SettingValue* value) {
    if (!TypeFromCode(sqlite3_column_int(statement, firstColumn), &value->type)) return false;
    switch (value->type) {
        case SettingType::Integer: value->integer = sqlite3_column_int64(statement, firstColumn + 1); break;
        case SettingType::Float: value->real = sqlite3_column_double(statement, firstColumn + 1); break;
        case SettingType::Text: value->text = ColumnText(statement, firstColumn + 1); break;
    }
    return true;
}

// Resets a kept statement and drops its bindings when a call is done with it, on every path.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement) : statement_(statement) {}
    ~StatementUse() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    sqlite3_stmt* get() const { return statement_; }

private:
    sqlite3_stmt* statement_ = nullptr;
};

// A key as it goes into a log line: quoted, and cut short when it is too long to be worth reading
// (a key over the database's length limit would otherwise make a line of that length).
std::string KeyForLog(std::string_view key) {
    constexpr size_t kShown = 80;
    size_t shown = key.size();
    if (shown > kShown) {
        shown = kShown;
        while (shown > 0 && (static_cast<unsigned char>(key[shown]) & 0xC0) == 0x80) --shown;  // whole characters
    }
    std::string text;
    text.reserve(shown + 32);
    text.append(1, '\'').append(key.substr(0, shown)).append(shown < key.size() ? "...'" : "'");
    if (shown < key.size()) text.append(" (").append(std::to_string(key.size())).append(" bytes)");
    return text;
}

std::string ErrorText(sqlite3* database) {
    return std::string(sqlite3_errmsg(database)) + " (code " + std::to_string(sqlite3_extended_errcode(database)) +
           ")";
}

bool IsDamage(int resultCode) {
    const int primary = resultCode & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// What opening found: a usable connection, a file to move aside, or a failure to report.
enum class OpenOutcome { Ready, Damaged, Failed };

// Runs a statement that returns at most a few text rows; collects the first column of each.
// Returns the final result code (SQLITE_DONE on success).
int QueryTexts(sqlite3* database, const char* sql, std::vector<std::string>* rows) {
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(database, sql, -1, &statement, nullptr);
    if (result != SQLITE_OK) return result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) rows->push_back(ColumnText(statement, 0));
    sqlite3_finalize(statement);
    return result;
}

// How a connection may touch the file: the first look at an existing file must not write to
// it (not even a checkpoint of its WAL on close), so that a damaged file is kept as it was.
enum class Access { ReadOnly, ReadWrite };

// Opens the file and checks that it is a sound settings database.
// On Damaged or Failed, *problem says why and *database is closed.
OpenOutcome OpenAndCheck(const std::string& path, Access access, sqlite3** database, std::string* problem) {
    *database = nullptr;
    const int flags = SQLITE_OPEN_NOMUTEX |
                      (access == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    int result = sqlite3_open_v2(path.c_str(), database, flags, nullptr);
    auto fail = [&](OpenOutcome outcome, std::string why) {
        *problem = std::move(why);
        sqlite3_close_v2(*database);
        *database = nullptr;
        return outcome;
    };
    if (*database == nullptr) return fail(OpenOutcome::Failed, "out of memory");
    if (result != SQLITE_OK) return fail(OpenOutcome::Failed, ErrorText(*database));
    sqlite3_extended_result_codes(*database, 1);
    sqlite3_busy_timeout(*database, kBusyTimeoutMilliseconds);
    if (access == Access::ReadWrite && sqlite3_db_readonly(*database, "main") == 1)
        return fail(OpenOutcome::Failed, "the file is read-only");

    std::vector<std::string> check;
    result = QueryTexts(*database, "PRAGMA quick_check", &check);
    if (IsDamage(result)) return fail(OpenOutcome::Damaged, ErrorText(*database));
    if (result != SQLITE_DONE) return fail(OpenOutcome::Failed, ErrorText(*database));
    if (check.empty() || check.front() != "ok")
        return fail(OpenOutcome::Damaged, "integrity check: " + (check.empty() ? std::string("no answer") : check.front()));

    // A sound database that holds some other "settings" table is not ours to write into.
    std::vector<std::string> columns;
    result = QueryTexts(*database, "SELECT name FROM pragma_table_info('settings') ORDER BY cid", &columns);
    if (result != SQLITE_DONE) return fail(OpenOutcome::Failed, ErrorText(*database));
    if (!columns.empty() && columns != std::vector<std::string>{"key", "type", "value"})
        return fail(OpenOutcome::Damaged, "it holds a settings table of another layout");
    return OpenOutcome::Ready;
}

// Looks at an existing file without writing to it. Returns the damage found, or empty when
// the file is absent, sound, or cannot be looked at read-only (the read-write open then
// decides, e.g. when a rollback journal must be replayed first).
std::string FindDamage(const std::string& path) {
    // A file we may not write is left to the read-write open, which reports it: probing it would
    // create a read-only "-shm" beside it that keeps failing writes after its mode is fixed.
    if (access(path.c_str(), R_OK | W_OK) != 0) return {};
    sqlite3* database = nullptr;
    std::string problem;
    const OpenOutcome outcome = OpenAndCheck(path, Access::ReadOnly, &database, &problem);
    sqlite3_close_v2(database);
    return outcome == OpenOutcome::Damaged ? problem : std::string();
}

// Switches to the durable journal and makes sure the table exists; the write transaction also
// proves at open time that the file and its folder can be written.
bool Configure(sqlite3* database, std::string* problem, std::string* warning) {
    std::vector<std::string> mode;
    int result = QueryTexts(database, "PRAGMA journal_mode=WAL", &mode);
    if (result != SQLITE_DONE) {
        *problem = "cannot set the journal mode: " + ErrorText(database);
        return false;
    }
    if (mode.empty() || mode.front() != "wal")
        *warning = "write-ahead journal unavailable, using '" + (mode.empty() ? std::string() : mode.front()) + "'";
    const std::string setup = std::string("PRAGMA synchronous=FULL; BEGIN IMMEDIATE; ") + kCreateTable + "; COMMIT;";
    if (sqlite3_exec(database, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        *problem = "cannot write: " + ErrorText(database);
        return false;
    }
    return true;
}

std::string UtcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y%m%dT%H%M%SZ", &utc);
    return text.data();
}

// Renames `path` to "<path>.broken-<stamp>" (with "-2", "-3", ... if taken), bringing its journal
// files along under the matching names so the pair can still be opened together for a look.
bool MoveAside(const std::string& path, std::string* movedTo, std::string* problem, std::string* warning) {
    namespace fs = std::filesystem;
    const std::string base = path + ".broken-" + UtcStamp();
    std::string target = base;
    std::error_code status;
    for (int attempt = 2; fs::exists(fs::symlink_status(target, status)); ++attempt)
        target = base + "-" + std::to_string(attempt);
    std::error_code renamed;
    fs::rename(path, target, renamed);
    if (renamed) {
        *problem = "cannot move it aside to '" + target + "': " + renamed.message();
        return false;
    }
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string companion = path + suffix;
        if (!fs::exists(fs::symlink_status(companion, status))) continue;
        fs::rename(companion, target + suffix, renamed);
        if (renamed) *warning += "; could not move '" + companion + "' aside: " + renamed.message();
    }
    *movedTo = target;
    return true;
}

}  // namespace

// --- opening ---

std::unique_ptr<SettingsStore> SettingsStore::Open(const std::string& path, std::string* error,
                                                   SettingsLogCallback log) {
    auto report = [&](LogLevel level, const std::string& message) {
        if (log) log(level, message);
    };
    auto fail = [&](const std::string& message) -> std::unique_ptr<SettingsStore> {
        const std::string text = "settings store '" + path + "': " + message;
        if (error != nullptr) *error = text;
        report(LogLevel::Error, text);
        return nullptr;
    };

    sqlite3* database = nullptr;
    std::string problem;
    std::string damage = FindDamage(path);
    OpenOutcome outcome = OpenOutcome::Damaged;
    if (damage.empty()) {
        outcome = OpenAndCheck(path, Access::ReadWrite, &database, &problem);
        if (outcome == OpenOutcome::Damaged) damage = problem;
    }
    if (!damage.empty()) {
        std::string movedTo, moveWarning;
        if (!MoveAside(path, &movedTo, &problem, &moveWarning))
            return fail("unreadable file (" + damage + "), and " + problem);
        report(LogLevel::Warning, "settings store '" + path + "' was unreadable (" + damage + "); kept it as '" +
                                      movedTo + "' and started a fresh store" + moveWarning);
        outcome = OpenAndCheck(path, Access::ReadWrite, &database, &problem);
    }
    if (outcome != OpenOutcome::Ready) return fail("cannot open: " + problem);

    std::string warning;
    if (!Configure(database, &problem, &warning)) {
        sqlite3_close_v2(database);
        return fail(problem);
    }
    if (!warning.empty()) report(LogLevel::Warning, "settings store '" + path + "': " + warning);

    std::unique_ptr<SettingsStore> store(new SettingsStore(path, database, std::move(log)));
    if (!store->PrepareStatements(&problem)) return fail(problem);
    return store;
}

SettingsStore::SettingsStore(std::string path, sqlite3* database, SettingsLogCallback log)
    : path_(std::move(path)), database_(database), log_(std::move(log)) {}

SettingsStore::~SettingsStore() {
    for (sqlite3_stmt* statement : {selectStatement_, upsertStatement_, deleteStatement_, allStatement_})
        sqlite3_finalize(statement);
    sqlite3_close_v2(database_);
}

bool SettingsStore::PrepareStatements(std::string* error) {
    const std::pair<const char*, sqlite3_stmt**> statements[] = {
        {kSelect, &selectStatement_}, {kUpsert, &upsertStatement_}, {kDelete, &deleteStatement_}, {kAll, &allStatement_}};
    for (const auto& [sql, statement] : statements) {
        if (sqlite3_prepare_v3(database_, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) != SQLITE_OK) {
            *error = "cannot prepare '" + std::string(sql) + "': " + ErrorText(database_);
            return false;
        }
    }
    return true;
}

void SettingsStore::Report(LogLevel level, const std::string& message) const {
    if (log_) log_(level, message);
}

// --- reading ---

bool SettingsStore::Read(std::string_view key, SettingValue* value) const {
    std::lock_guard lock(mutex_);
    StatementUse use(selectStatement_);
    // A key that cannot be bound would be looked up as NULL and read as absent without a word.
    int result = BindText(use.get(), 1, key);
    if (result == SQLITE_OK) result = sqlite3_step(use.get());
    if (result == SQLITE_DONE) return false;
    if (result != SQLITE_ROW) {
        Report(LogLevel::Error, "cannot read setting " + KeyForLog(key) + ": " + ErrorText(database_));
        return false;
    }
    if (!ColumnValue(use.get(), 0, value)) {
        Report(LogLevel::Warning, "setting " + KeyForLog(key) + " has an unknown type; ignored");
        return false;
    }
    return true;
}

long long SettingsStore::GetInt(std::string_view key, long long defaultValue) const {
    SettingValue value;
    if (!Read(key, &value)) return defaultValue;
    switch (value.type) {
        case SettingType::Integer: return value.integer;
        case SettingType::Float: {
            const double rounded = std::round(value.real);
            // The bounds are exact powers of two; the test is false for NaN as well.
            if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return defaultValue;
            return static_cast<long long>(rounded);
        }
        case SettingType::Text: return defaultValue;
    }
    return defaultValue;
}

double SettingsStore::GetFloat(std::string_view key, double defaultValue) const {
    SettingValue value;
    if (!Read(key, &value)) return defaultValue;
    switch (value.type) {
        case SettingType::Integer: return static_cast<double>(value.integer);
        case SettingType::Float: return value.real;
        case SettingType::Text: return defaultValue;
    }
    return defaultValue;
}

std::string SettingsStore::GetString(std::string_view key, std::string_view defaultValue) const {
    SettingValue value;
    if (!Read(key, &value) || value.type != SettingType::Text) return std::string(defaultValue);
    return value.text;
}

bool SettingsStore::HasKey(std::string_view key) const {
    SettingValue value;
    return Read(key, &value);
}

std::vector<std::pair<std::string, SettingValue>> SettingsStore::All() const {
    std::vector<std::pair<std::string, SettingValue>> entries;
    std::lock_guard lock(mutex_);
    StatementUse use(allStatement_);
    int result;
    while ((result = sqlite3_step(use.get())) == SQLITE_ROW) {
        SettingValue value;
        if (!ColumnValue(use.get(), 1, &value)) continue;
        entries.emplace_back(ColumnText(use.get(), 0), std::move(value));
    }
    if (result != SQLITE_DONE) Report(LogLevel::Error, "cannot list settings: " + ErrorText(database_));
    return entries;
}

// --- writing ---

bool SettingsStore::Write(std::string_view key, SettingType type, long long integer, double real,
                          std::string_view text) {
    std::lock_guard lock(mutex_);
    StatementUse use(upsertStatement_);
    // A bind that fails (text over the database's length limit) leaves NULL in its place: running the
    // statement anyway would replace the old value with that NULL and report it written. One statement,
    // so a step that fails changes nothing either; the old value stays in both cases.
    int result = BindText(use.get(), 1, key);
    if (result == SQLITE_OK) result = sqlite3_bind_int(use.get(), 2, TypeCode(type));
    if (result == SQLITE_OK) {
        switch (type) {
            case SettingType::Integer: result = sqlite3_bind_int64(use.get(), 3, integer); break;
            case SettingType::Float: result = sqlite3_bind_double(use.get(), 3, real); break;
            case SettingType::Text: result = BindText(use.get(), 3, text); break;
        }
    }
    if (result == SQLITE_OK) result = sqlite3_step(use.get());
    if (result != SQLITE_DONE) {
        // The key only: a value may be large, or private.
        Report(LogLevel::Error, "cannot save setting " + KeyForLog(key) + ": " + ErrorText(database_));
        return false;
    }
    return true;
}

bool SettingsStore::SetInt(std::string_view key, long long value) {
    return Write(key, SettingType::Integer, value, 0.0, {});
}

bool SettingsStore::SetFloat(std::string_view key, double value) {
    // SQLite would store NaN as NULL and hand back 0 later; refuse it instead.
    if (std::isnan(value)) {
        Report(LogLevel::Error, "cannot save setting " + KeyForLog(key) + ": NaN is not a storable value");
        return false;
    }
    return Write(key, SettingType::Float, 0, value, {});
}

bool SettingsStore::SetString(std::string_view key, std::string_view value) {
    return Write(key, SettingType::Text, 0, 0.0, value);
}

bool SettingsStore::DeleteKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    StatementUse use(deleteStatement_);
    // Unbound, the key would be NULL: nothing deleted, and true returned for a key never looked at.
    int result = BindText(use.get(), 1, key);
    if (result == SQLITE_OK) result = sqlite3_step(use.get());
    if (result != SQLITE_DONE) {
        Report(LogLevel::Error, "cannot delete setting " + KeyForLog(key) + ": " + ErrorText(database_));
        return false;
    }
    return true;
}

}  // namespace platform
