/*
 * Exercises SettingsStore through its public calls on real SQLite files in temporary folders. Most
 * tests share a fixture whose path and log recorder serve all the stores opened through it, so
 * reopening reads the same file while log entries add up across both stores. Tables of cases drive
 * the parameterized suites for round trips, type conversion, oversized data, broken files and
 * unwritable places. Failures are provoked from outside the store: by a second connection, a
 * lowered SQLite length limit, damaged bytes or folder permissions. Where durability matters, the
 * first store is closed before the file is opened again.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "SettingsTestSupport.h"
#include "platform/settings/SettingsStore.h"

namespace platform {
namespace {

using settings_log::LogLevel;
using testing::LogRecorder;
using testing::TemporaryDirectory;
using testing::WriteBytes;

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so a test starts with its own folder, no
// database file and an empty log.
class SettingsStoreTest : public ::testing::Test {
protected:
    // A failed open is reported here with the store's own error text, but the test continues, so
    // callers still have to check for null before using the result.
    std::unique_ptr<SettingsStore> OpenStore() {
        std::string error;
        auto store = SettingsStore::Open(path_, &error, log_.Callback());
        EXPECT_NE(store, nullptr) << error;
        return store;
    }
    // Files in the test folder whose name starts with `prefix`.
    std::vector<std::string> FilesStartingWith(const std::string& prefix) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory_.path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(prefix)) names.push_back(name);
        }
        // Directory iteration has no set order. Sorting also puts a file's name ahead of the same
        // name with "-wal" or "-shm" added, which the broken-file test relies on when it takes the
        // first entry.
        std::sort(names.begin(), names.end());
        return names;
    }

    TemporaryDirectory directory_;
    // Must stay declared after directory_: members are initialized in declaration order, and this
    // initializer calls into directory_.
    std::string path_ = directory_.File("settings.db");
    LogRecorder log_;
};

// --- absent keys ---

TEST_F(SettingsStoreTest, AbsentKeysGiveTheDefaults) {
    auto store = OpenStore();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->GetInt("grade", -7), -7);
    EXPECT_EQ(store->GetFloat("volume", 0.25), 0.25);
    EXPECT_EQ(store->GetString("lastFolder", "기본"), "기본");
    EXPECT_FALSE(store->HasKey("grade"));
    EXPECT_TRUE(store->All().empty());

    ASSERT_TRUE(store->SetInt("grade", 2));
    ASSERT_TRUE(store->DeleteKey("grade"));
    EXPECT_FALSE(store->HasKey("grade"));
    EXPECT_EQ(store->GetInt("grade", -7), -7);
    // Deleting a key that was never there counts as success, since the wanted state already holds.
    EXPECT_TRUE(store->DeleteKey("never-written"));
    // Absent keys are an ordinary outcome for reads and deletes, so none of the calls above may
    // leave a log line.
    EXPECT_TRUE(log_.entries.empty());
}

// --- round trips, in the same store and after reopening ---

struct RoundTripCase {
    // Becomes the suffix of the test's name, so it must be unique in the suite and hold only
    // letters and digits, with no spaces or dashes.
    std::string name;
    std::string key;
    SettingValue value;
};
// GoogleTest finds this overload by argument type and shows the case's name in its output; without
// it, it would dump the struct's raw bytes.
void PrintTo(const RoundTripCase& testCase, std::ostream* out) { *out << testCase.name; }

class SettingsRoundTrip : public SettingsStoreTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Only the member that belongs to the type is compared. A type mismatch leaves this function
// early, though the calling test runs on.
void ExpectSameValue(const SettingValue& actual, const SettingValue& expected) {
    ASSERT_EQ(actual.type, expected.type);
    switch (expected.type) {
        case SettingType::Integer: EXPECT_EQ(actual.integer, expected.integer); break;
        // Exact equality is meant: a float must come back as the same double, not merely a close
        // one.
        case SettingType::Float: EXPECT_EQ(actual.real, expected.real); break;
        case SettingType::Text: EXPECT_EQ(actual.text, expected.text); break;
    }
}

// Expects `key` to be the only key in the store, because the list is required to have exactly one
// entry. Tests that write a second key cannot use it.
void ExpectStored(const SettingsStore& store, const std::string& key, const SettingValue& value) {
    EXPECT_TRUE(store.HasKey(key));
    switch (value.type) {
        case SettingType::Integer: EXPECT_EQ(store.GetInt(key, 0), value.integer); break;
        case SettingType::Float: EXPECT_EQ(store.GetFloat(key, 0.0), value.real); break;
        case SettingType::Text: EXPECT_EQ(store.GetString(key, "default"), value.text); break;
    }
    // The typed getters cannot prove the stored type, as GetFloat also answers for an integer. The
    // listing carries the type itself, so an Integer(-12) saved as -12.0 would be caught here.
    const auto all = store.All();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].first, key);
    ExpectSameValue(all[0].second, value);
}

TEST_P(SettingsRoundTrip, ValueComesBackAndSurvivesReopening) {
    const RoundTripCase& testCase = GetParam();
    {
        // The enclosing braces destroy this store before the file is opened again, so the second
        // check can only be met by what reached the file.
        auto store = OpenStore();
        ASSERT_NE(store, nullptr);
        bool written = false;
        switch (testCase.value.type) {
            case SettingType::Integer: written = store->SetInt(testCase.key, testCase.value.integer); break;
            case SettingType::Float: written = store->SetFloat(testCase.key, testCase.value.real); break;
            case SettingType::Text: written = store->SetString(testCase.key, testCase.value.text); break;
        }
        ASSERT_TRUE(written);
        ExpectStored(*store, testCase.key, testCase.value);
    }
    auto reopened = OpenStore();
    ASSERT_NE(reopened, nullptr);
    ExpectStored(*reopened, testCase.key, testCase.value);
    EXPECT_TRUE(log_.entries.empty());
}

// These three builders fill SettingValue in the order type, integer, real, text, and leave the
// members that don't belong to the type at zero or empty.
SettingValue Integer(long long value) { return {SettingType::Integer, value, 0.0, {}}; }
SettingValue Float(double value) { return {SettingType::Float, 0, value, {}}; }
SettingValue Text(std::string value) { return {SettingType::Text, 0, 0.0, std::move(value)}; }

// The cases sit at the edges of each type: both ends of the 64-bit integer range, 0.1 with no
// exact binary form, the negative double closest to zero, infinity, and empty text and key. The
// text with a NUL is built with an explicit length of 3, because a plain C string would end after
// "a". The SQL-looking key and text must come back as ordinary data.
INSTANTIATE_TEST_SUITE_P(
    Types, SettingsRoundTrip,
    ::testing::Values(
        RoundTripCase{"SmallInteger", "grade", Integer(3)},
        RoundTripCase{"LargestInteger", "downloadedBytes", Integer(std::numeric_limits<long long>::max())},
        RoundTripCase{"SmallestInteger", "offset", Integer(std::numeric_limits<long long>::min())},
        RoundTripCase{"Float", "volume", Float(0.1)},
        RoundTripCase{"TinyNegativeFloat", "drift", Float(-4.9e-324)},
        RoundTripCase{"InfiniteFloat", "limit", Float(std::numeric_limits<double>::infinity())},
        RoundTripCase{"KoreanKeyAndText", "/토바 중등과학 1-1", Text("물질의 상태 변화 (2학기)")},
        RoundTripCase{"EmptyText", "nickname", Text("")},
        RoundTripCase{"EmptyKey", "", Text("value under an empty key")},
        RoundTripCase{"SqlLookingKeyAndText", "v'); DROP TABLE settings; --", Text("' OR 1=1 --")},
        RoundTripCase{"TextWithNulByte", "video/8f3a.downloaded", Text(std::string("a\0b", 3))},
        // Kept byte for byte; making it printable is the business of whoever prints it.
        RoundTripCase{"InvalidUtf8KeyAndText", "grade\xff", Text("\xc3\x28 \xed\xa0\x80 \xff\xfe")}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

// --- reading with another type ---

struct ConversionCase {
    std::string name;
    SettingValue written;
    // Chooses both the getter to call and the member of `expected` to compare; the type inside
    // `expected` is not looked at.
    SettingType readAs;
    SettingValue expected;  // the defaults below when the value cannot be read that way
};
void PrintTo(const ConversionCase& testCase, std::ostream* out) { *out << testCase.name; }

// These defaults are passed to the getters and also stand as the expected result of impossible
// conversions. They must differ from what a successful conversion in the table gives, or a wrongly
// converted value could pass for a default.
constexpr long long kIntegerDefault = -99;
constexpr double kFloatDefault = -0.5;
const std::string kTextDefault = "default";

class SettingsConversion : public SettingsStoreTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(SettingsConversion, ReadsAsDocumented) {
    const ConversionCase& testCase = GetParam();
    auto store = OpenStore();
    ASSERT_NE(store, nullptr);
    switch (testCase.written.type) {
        case SettingType::Integer: ASSERT_TRUE(store->SetInt("key", testCase.written.integer)); break;
        case SettingType::Float: ASSERT_TRUE(store->SetFloat("key", testCase.written.real)); break;
        case SettingType::Text: ASSERT_TRUE(store->SetString("key", testCase.written.text)); break;
    }
    // ASSERT above has made sure the write succeeded, so a default returned here means the
    // conversion was refused and not that the key is missing.
    switch (testCase.readAs) {
        case SettingType::Integer: EXPECT_EQ(store->GetInt("key", kIntegerDefault), testCase.expected.integer); break;
        case SettingType::Float: EXPECT_EQ(store->GetFloat("key", kFloatDefault), testCase.expected.real); break;
        case SettingType::Text: EXPECT_EQ(store->GetString("key", kTextDefault), testCase.expected.text); break;
    }
    // Reading never changes what is stored.
    ExpectStored(*store, "key", testCase.written);
}

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3, where rounding to even would give
// 2 and -2. 9.3e18 lies above the largest 64-bit integer, about 9.22e18, and therefore yields the
// default, as infinity does. Text is not parsed and numbers are not formatted: "42" read as an
// integer gives -99, and 42 read as text gives "default".
INSTANTIATE_TEST_SUITE_P(
    Types, SettingsConversion,
    ::testing::Values(
        ConversionCase{"IntegerAsFloat", Integer(-12), SettingType::Float, Float(-12.0)},
        ConversionCase{"FloatRoundsDown", Float(2.4), SettingType::Integer, Integer(2)},
        ConversionCase{"FloatHalfRoundsAwayFromZero", Float(2.5), SettingType::Integer, Integer(3)},
        ConversionCase{"NegativeFloatHalf", Float(-2.5), SettingType::Integer, Integer(-3)},
        ConversionCase{"FloatBeyondIntegerRange", Float(9.3e18), SettingType::Integer, Integer(kIntegerDefault)},
        ConversionCase{"InfinityAsInteger", Float(-std::numeric_limits<double>::infinity()), SettingType::Integer,
                       Integer(kIntegerDefault)},
        ConversionCase{"NumericTextAsInteger", Text("42"), SettingType::Integer, Integer(kIntegerDefault)},
        ConversionCase{"NumericTextAsFloat", Text("1.5"), SettingType::Float, Float(kFloatDefault)},
        ConversionCase{"IntegerAsText", Integer(42), SettingType::Text, Text(kTextDefault)},
        ConversionCase{"FloatAsText", Float(1.5), SettingType::Text, Text(kTextDefault)}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

TEST_F(SettingsStoreTest, OverwritingReplacesValueAndType) {
    auto store = OpenStore();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->SetString("consent", "yes"));
    ASSERT_TRUE(store->SetInt("consent", 1));
    // Besides the new type, this proves that the second write replaced the row and did not add
    // another, since ExpectStored accepts one entry only.
    ExpectStored(*store, "consent", Integer(1));
    // The old text must be gone: an integer has no text reading, so the caller's default comes
    // back.
    EXPECT_EQ(store->GetString("consent", "unset"), "unset");
    ASSERT_TRUE(store->SetFloat("consent", 0.5));
    ExpectStored(*store, "consent", Float(0.5));
}

TEST_F(SettingsStoreTest, NanIsRefusedAndKeepsThePreviousValue) {
    auto store = OpenStore();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->SetFloat("volume", 0.8));
    // SQLite turns a bound NaN into NULL, so it cannot be stored as a float; the write has to fail
    // before the old value is lost.
    EXPECT_FALSE(store->SetFloat("volume", std::nan("")));
    EXPECT_EQ(store->GetFloat("volume", 0.0), 0.8);
    ASSERT_EQ(log_.At(LogLevel::Error).size(), 1u);
    EXPECT_NE(log_.At(LogLevel::Error)[0].find("volume"), std::string::npos);
}

// Order is by raw bytes, with no regard to language or case: "/" comes first, then "A", "B", "a",
// "aa", "b", and after them the non-ASCII keys "é" and "토바".
TEST_F(SettingsStoreTest, AllListsEveryKeySortedByBytes) {
    auto store = OpenStore();
    ASSERT_NE(store, nullptr);
    std::vector<std::string> keys = {"b", "토바", "A", "a", "/토바 중등과학 1-1", "aa", "é", "B"};
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(store->SetInt(keys[i], static_cast<long long>(i)));
    const auto all = store->All();

    std::vector<std::string> listed;
    for (const auto& [key, value] : all) {
        listed.push_back(key);
        // Each key was written with its position in the unsorted list as value, so this lookup has
        // to happen before `keys` is sorted below.
        const auto written = std::find(keys.begin(), keys.end(), key) - keys.begin();
        EXPECT_EQ(value.integer, written) << key;
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(listed, keys);
}

// --- write and read failures ---

TEST_F(SettingsStoreTest, FailedWriteReturnsFalseAndLogsTheKey) {
    auto store = OpenStore();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->SetInt("grade", 1));
    // Another connection pulls the table away, so the kept statements cannot run any more.
    sqlite3* other = nullptr;
    // A plain SQLite connection is used because the change has to happen behind the store's back
    // while the store stays open.
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "DROP TABLE settings", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    EXPECT_FALSE(store->SetInt("grade", 2));
    ASSERT_EQ(log_.At(LogLevel::Error).size(), 1u);
    EXPECT_NE(log_.At(LogLevel::Error)[0].find("grade"), std::string::npos);

    // A read that fails gives the default, just like an absent key; what tells the two apart is
    // the extra error line, which brings the total to two.
    EXPECT_EQ(store->GetInt("grade", 5), 5);
    EXPECT_EQ(log_.At(LogLevel::Error).size(), 2u);
}

// --- keys and values over SQLite's length limit ---

// Every connection opened while a test of this fixture runs gets a small length limit, so that
// "too long" is a few hundred bytes instead of SQLite's default of a billion.
constexpr int kLengthLimit = 1000;

// Has the signature of an SQLite extension entry point. SQLite runs it while opening a connection,
// and a result other than SQLITE_OK would make that open fail.
int LowerTheLengthLimit(sqlite3* database, const char**, const sqlite3_api_routines*) {
    sqlite3_limit(database, SQLITE_LIMIT_LENGTH, kLengthLimit);
    return SQLITE_OK;
}

// Text that is easy to look for in the log.
std::string PrivateText(size_t length) {
    std::string text;
    while (text.size() < length) text += "private-";
    // The loop adds 8 bytes at a time and may overshoot: for 1001 it stops at 1008, and this cuts
    // the text back to 1001. A length of at least 7 keeps one whole "private" to search for.
    text.resize(length);
    return text;
}

// Applies the limit by registering an automatic extension, which reaches connections the store
// opens internally. It must be in place before the store is opened, as connections that already
// exist are unaffected.
class LengthLimitedStoreTest : public SettingsStoreTest {
protected:
    void SetUp() override {
        // void (*)(void) is the type SQLite takes for any entry point.
        ASSERT_EQ(sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(LowerTheLengthLimit)), SQLITE_OK);
    }
    // The registration is process-wide, so without this the limit would carry over into the
    // connections of later tests.
    void TearDown() override { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)(void)>(LowerTheLengthLimit)); }

    // The error lines, and that none of them holds any of the private text.
    std::vector<std::string> ErrorsWithoutPrivateText() const {
        // Looks through entries of all levels, not just errors, because a value must not leak
        // through a warning either.
        for (const auto& [level, message] : log_.entries)
            EXPECT_EQ(message.find("private"), std::string::npos) << "a value went to the log: " << message.substr(0, 200);
        return log_.At(LogLevel::Error);
    }
};

// `loggedKey` is matched right after the opening quote of the message. "lastFolder'" includes the
// closing quote and so demands the whole key, while "video/kkk" only demands the beginning of a
// long key that may be cut.
struct OverLimitCase {
    std::string name;
    std::string key;
    SettingValue value;
    std::string loggedKey;  // what of the key the error line shows
};
void PrintTo(const OverLimitCase& testCase, std::ostream* out) { *out << testCase.name; }

class SettingsOverTheLimit : public LengthLimitedStoreTest, public ::testing::WithParamInterface<OverLimitCase> {};

bool WriteValue(SettingsStore& store, const std::string& key, const SettingValue& value) {
    switch (value.type) {
        case SettingType::Integer: return store.SetInt(key, value.integer);
        case SettingType::Float: return store.SetFloat(key, value.real);
        case SettingType::Text: return store.SetString(key, value.text);
    }
    // The switch returns for the three listed types; this line gives the function a result for an
    // enum value outside them.
    return false;
}

TEST_P(SettingsOverTheLimit, WriteFailsLogsTheKeyAndKeepsTheOldValue) {
    const OverLimitCase& testCase = GetParam();
    // A bystander key: its value must survive the failed write, both in the open store and after
    // reopening.
    const std::string otherKey = "grade";
    // Where the key itself fits, it already holds a value that must survive.
    const bool keyFits = testCase.key.size() < static_cast<size_t>(kLengthLimit) / 2;
    {
        auto store = OpenStore();
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(store->SetString(otherKey, "중1"));
        // The long key has 1006 bytes and could not be stored even with a short value, so only
        // "lastFolder" gets an old value to protect.
        if (keyFits) {
            ASSERT_TRUE(store->SetString(testCase.key, "old value"));
        }

        EXPECT_FALSE(WriteValue(*store, testCase.key, testCase.value));
        const auto errors = ErrorsWithoutPrivateText();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("cannot save setting '" + testCase.loggedKey), std::string::npos) << errors[0];
        // The 1006-byte key alone would break this bound, so the message has to shorten it.
        EXPECT_LT(errors[0].size(), 300u) << "the line is about the key, not a copy of it";

        if (keyFits) {
            EXPECT_EQ(store->GetString(testCase.key, "default"), "old value");
        }
        const auto all = store->All();
        // A failed write may not leave a row behind: only the bystander remains, plus the old
        // value where the key fits.
        EXPECT_EQ(all.size(), keyFits ? 2u : 1u);
    }
    auto reopened = OpenStore();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->GetString(otherKey, ""), "중1");
    if (keyFits) {
        EXPECT_EQ(reopened->GetString(testCase.key, "default"), "old value");
    }
}

// "video/" plus 1000 letters makes 1006 bytes, over the limit by the key alone, whatever the
// value.
const std::string kLongKey = "video/" + std::string(kLengthLimit, 'k');

// The text sizes are 1001, 200000 and exactly 1000 bytes against a limit of 1000. The 10-byte text
// still begins with "private", so a leak would be noticed with the long key as well.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SettingsOverTheLimit,
    ::testing::Values(
        OverLimitCase{"TextOneByteOver", "lastFolder", Text(PrivateText(kLengthLimit + 1)), "lastFolder'"},
        OverLimitCase{"TextFarOver", "lastFolder", Text(PrivateText(200 * kLengthLimit)), "lastFolder'"},
        // The value fits, the row with its key does not: the statement fails as a whole.
        OverLimitCase{"RowOver", "lastFolder", Text(PrivateText(kLengthLimit)), "lastFolder'"},
        OverLimitCase{"KeyOverWithAnInteger", kLongKey, Integer(7), "video/kkk"},
        OverLimitCase{"KeyOverWithText", kLongKey, Text(PrivateText(10)), "video/kkk"}),
    [](const ::testing::TestParamInfo<OverLimitCase>& info) { return info.param.name; });

TEST_F(LengthLimitedStoreTest, KeysOverTheLimitAreNeitherFoundNorDeletedSilently) {
    auto store = OpenStore();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->SetInt("grade", 2));
    // Unchecked, the key would be looked up as NULL: "absent", and a delete that did nothing reported as done.
    EXPECT_EQ(store->GetInt(kLongKey, -1), -1);
    EXPECT_FALSE(store->DeleteKey(kLongKey));
    const auto errors = log_.At(LogLevel::Error);
    // One line comes from the read and one from the delete; both calls must report the key as
    // unusable.
    ASSERT_EQ(errors.size(), 2u);
    // The message states the key's full length, here "1006 bytes)", even though it shows only part
    // of the key.
    const std::string length = std::to_string(kLongKey.size()) + " bytes)";
    for (const std::string& error : errors) {
        EXPECT_NE(error.find("video/kkk"), std::string::npos) << error;
        EXPECT_NE(error.find(length), std::string::npos) << error;
    }
    EXPECT_EQ(store->GetInt("grade", 0), 2);
}

// --- unreadable files are kept aside ---

std::string GarbageBytes() {
    // A fixed formula keeps failures repeatable. The bytes run from 0 to 250, starting 13, 151, so
    // the file does not begin with SQLite's "SQLite format 3" header.
    std::string bytes;
    for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<char>((i * 7919 + 13) % 251));
    return bytes;
}

// A real store's file with enough rows to span many pages, cut to `keep` of its length.
std::string TruncatedStoreBytes(const std::string& scratchPath, double keep) {
    {
        std::string error;
        auto store = SettingsStore::Open(scratchPath, &error);
        // An empty result is the sign of failure; the test that uses these bytes asserts that they
        // are not empty.
        if (store == nullptr) return {};
        // 400 values of 40 bytes come to 16000 bytes of text, several pages at SQLite's usual
        // 4096. The store is closed at the end of this block, before the file is read, because
        // rows in a write-ahead log may not be in the main file yet.
        for (int i = 0; i < 400; ++i) store->SetString("video/" + std::to_string(i), std::string(40, 'x'));
    }
    const std::string bytes = platform::ReadFile(scratchPath).value_or("");
    // For a file of 40960 bytes, 0.5 keeps 20480 and leaves the header whole, while 0.002 keeps
    // 81, less than SQLite's 100-byte header.
    return bytes.substr(0, static_cast<size_t>(static_cast<double>(bytes.size()) * keep));
}

// Builds a sound SQLite database that has a table of the expected name but with other columns, so
// checking the file format or the table's name alone would not reveal it.
std::string ForeignDatabaseBytes(const std::string& scratchPath) {
    sqlite3* database = nullptr;
    sqlite3_open(scratchPath.c_str(), &database);
    sqlite3_exec(database, "CREATE TABLE settings (name TEXT, data BLOB); INSERT INTO settings VALUES ('a', 'b')",
                 nullptr, nullptr, nullptr);
    sqlite3_close(database);
    return platform::ReadFile(scratchPath).value_or("");
}

struct BrokenFileCase {
    std::string name;
    // Gets a path it may use to build a database and returns only the bytes; the test itself
    // writes them to the store's real path.
    std::function<std::string(const std::string& scratchPath)> makeBytes;
    std::string leftoverJournal;  // bytes of a stale "-wal" beside the file; empty for none
};
void PrintTo(const BrokenFileCase& testCase, std::ostream* out) { *out << testCase.name; }

class SettingsBrokenFile : public SettingsStoreTest, public ::testing::WithParamInterface<BrokenFileCase> {};

TEST_P(SettingsBrokenFile, IsMovedAsideAndAFreshStoreOpens) {
    const BrokenFileCase& testCase = GetParam();
    // The scratch file lies in the same folder, but its name does not match the prefix searched
    // for below, so it is not counted as a moved file.
    const std::string original = testCase.makeBytes(directory_.File("scratch.db"));
    ASSERT_FALSE(original.empty());
    WriteBytes(path_, original);
    if (!testCase.leftoverJournal.empty()) WriteBytes(path_ + "-wal", testCase.leftoverJournal);

    auto store = OpenStore();
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(store->All().empty());
    EXPECT_TRUE(store->SetString("grade", "중1"));

    // The moved file, and beside it only its own journal files under the matching names.
    const auto moved = FilesStartingWith("settings.db.broken-");
    ASSERT_FALSE(moved.empty());
    // The list is sorted, so the database comes ahead of its own "-wal" and "-shm"; the loop below
    // fails if anything else was moved.
    const std::string movedFile = moved.front();
    EXPECT_EQ(platform::ReadFile(directory_.File(movedFile)), original);
    for (const std::string& name : moved)
        EXPECT_TRUE(name == movedFile || name == movedFile + "-wal" || name == movedFile + "-shm") << name;
    if (!testCase.leftoverJournal.empty()) {
        // SQLite finds a journal by its name beside the database. Left under the old name, it
        // would be paired with the fresh file, so it has to move along unchanged.
        EXPECT_EQ(platform::ReadFile(directory_.File(movedFile + "-wal")), testCase.leftoverJournal);
    }
    const auto warnings = log_.At(LogLevel::Warning);
    // Moving a file aside is one event with one warning, and the warning must name the new file so
    // that the old data can be found.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(movedFile), std::string::npos) << warnings[0];

    // The fresh store is sound: reopening keeps its value and moves nothing more.
    store.reset();
    auto reopened = OpenStore();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->GetString("grade", ""), "중1");
    EXPECT_EQ(FilesStartingWith("settings.db.broken-").size(), moved.size());
    // The recorder is shared with the first store, so a count still at one means that reopening
    // added no warning.
    EXPECT_EQ(log_.At(LogLevel::Warning).size(), 1u);
}

// Damage ranges from bytes that are no database at all, through real store files cut short, to a
// valid database with the wrong columns. Only the last case puts a stale journal beside the file.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsBrokenFile,
    ::testing::Values(
        BrokenFileCase{"GarbageBytes", [](const std::string&) { return GarbageBytes(); }, {}},
        BrokenFileCase{"ShortText", [](const std::string&) { return std::string("not a database\n"); }, {}},
        BrokenFileCase{"TruncatedToHalf", [](const std::string& scratch) { return TruncatedStoreBytes(scratch, 0.5); },
                       {}},
        BrokenFileCase{"TruncatedInsideHeader",
                       [](const std::string& scratch) { return TruncatedStoreBytes(scratch, 0.002); }, {}},
        BrokenFileCase{"ForeignTableLayout", ForeignDatabaseBytes, {}},
        BrokenFileCase{"GarbageWithLeftoverJournal", [](const std::string&) { return GarbageBytes(); },
                       std::string(3000, '\x5a')}),
    [](const ::testing::TestParamInfo<BrokenFileCase>& info) { return info.param.name; });

TEST_F(SettingsStoreTest, SecondBrokenFileDoesNotReplaceTheFirst) {
    WriteBytes(path_, "first broken file");
    // The returned store is a temporary and is destroyed at the end of this statement, so the file
    // is closed before it is removed below.
    ASSERT_NE(OpenStore(), nullptr);
    std::filesystem::remove(path_);
    WriteBytes(path_, "second broken file");
    ASSERT_NE(OpenStore(), nullptr);

    const auto moved = FilesStartingWith("settings.db.broken-");
    // Two names prove that the second move picked a new name and did not overwrite the file kept
    // from the first.
    ASSERT_EQ(moved.size(), 2u);
    std::vector<std::string> contents = {platform::ReadFile(directory_.File(moved[0])).value_or(""),
                                          platform::ReadFile(directory_.File(moved[1])).value_or("")};
    // Sorted because the order of the two file names need not match the order in which the files
    // were broken.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first broken file", "second broken file"}));
}

// --- places that cannot be written ---

struct UnwritableCase {
    std::string name;
    // Both prepares the folder and returns the path to open, so it must run after the temporary
    // folder exists and before Open.
    std::function<std::string(const TemporaryDirectory&)> makePath;
    bool needsPermissionChecks = false;  // root ignores permission bits
};
void PrintTo(const UnwritableCase& testCase, std::ostream* out) { *out << testCase.name; }

// Stands apart from SettingsStoreTest because the path differs from case to case and opening is
// expected to fail, which OpenStore would report as a test failure.
class SettingsUnwritable : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(SettingsUnwritable, OpenFailsWithAClearError) {
    const UnwritableCase& testCase = GetParam();
    // Root can write to the folder despite its permission bits, so the open would succeed and the
    // case would prove nothing.
    if (testCase.needsPermissionChecks && geteuid() == 0) GTEST_SKIP() << "permission bits do not bind root";
    TemporaryDirectory directory;
    const std::string path = testCase.makePath(directory);
    LogRecorder log;
    std::string error;
    auto store = SettingsStore::Open(path, &error, log.Callback());
    EXPECT_EQ(store, nullptr);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("cannot"), std::string::npos) << error;
    // The caller's error text and the log must agree word for word, and the failure may be logged
    // as an error only once.
    EXPECT_EQ(log.At(LogLevel::Error), std::vector<std::string>{error});
}

INSTANTIATE_TEST_SUITE_P(
    Places, SettingsUnwritable,
    ::testing::Values(
        UnwritableCase{"FolderIsMissing",
                       [](const TemporaryDirectory& directory) { return directory.File("missing/settings.db"); }},
        UnwritableCase{"FolderIsAFile",
                       [](const TemporaryDirectory& directory) {
                           WriteBytes(directory.File("plain"), "x");
                           return directory.File("plain/settings.db");
                       }},
        UnwritableCase{"ReadOnlyFolder",
                       [](const TemporaryDirectory& directory) {
                           // Read and execute still let the folder be listed and entered, but
                           // creating a file in it needs the write bit, so the database cannot be
                           // made.
                           fs::permissions(directory.path(), fs::perms::owner_read | fs::perms::owner_exec);
                           return directory.File("settings.db");
                       },
                       true},
        UnwritableCase{"BrokenFileInReadOnlyFolder",
                       [](const TemporaryDirectory& directory) {
                           // Written before the write bit is taken away, as it could not be
                           // created afterwards. Renaming also needs write access to the folder,
                           // so the broken file cannot be moved aside and opening has to fail.
                           WriteBytes(directory.File("settings.db"), GarbageBytes());
                           fs::permissions(directory.path(), fs::perms::owner_read | fs::perms::owner_exec);
                           return directory.File("settings.db");
                       },
                       true}),
    [](const ::testing::TestParamInfo<UnwritableCase>& info) { return info.param.name; });

}  // namespace
}  // namespace platform
