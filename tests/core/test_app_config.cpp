// The configuration file: every value checked at load, and what the log may show of it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/core/AppConfig.h"

namespace quillet::testing {
namespace {

class AppConfigTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(folder); }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }

    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quillet-config-" + std::to_string(std::random_device{}()));
};

TEST_F(AppConfigTest, ReadsEveryKeyOverTheDefaults) {
    const std::string ca = Write("extra.pem", "-----BEGIN CERTIFICATE-----\n");
    const std::string path = Write("config.json", R"({"content_http": "http://example.test:8080/",
        "content_https": "HTTPS://user:pw@example.test", "ca_file": ")" + ca + R"(",
        "url_app": "https://store.example.test/app", "url_help": "", "cloud_secret_id": "id",
        "cloud_secret_key": "key", "sdk_int": 100, "network": "data", "data_dir": "/tmp/d", "cache_dir": "/tmp/c",
        "font_regular": "r.ttf", "font_bold": "b.ttf", "recognition": "cloud",
        "cloud_url": "https://recognition.example.test:9443/"})");
    AppConfig config;
    std::string error;
    ASSERT_TRUE(config.LoadFile(path, &error)) << error;
    EXPECT_EQ(config.content_http, "http://example.test:8080");
    EXPECT_EQ(config.content_https, "HTTPS://user:pw@example.test");
    EXPECT_EQ(config.ca_file, ca);
    EXPECT_EQ(config.url_app, "https://store.example.test/app");
    EXPECT_EQ(config.url_help, "");
    EXPECT_EQ(config.sdk_int, 100);
    EXPECT_EQ(config.network, "data");
    EXPECT_EQ(config.data_dir, "/tmp/d");
    EXPECT_EQ(config.font_bold, "b.ttf");
    EXPECT_EQ(config.recognition, "cloud");
    EXPECT_EQ(config.cloud_url, "https://recognition.example.test:9443");

    ASSERT_TRUE(config.LoadFile(Write("low.json", R"({"sdk_int": 1})"), &error)) << error;
    EXPECT_EQ(config.sdk_int, 1);
}

struct BadValue {
    const char* name;
    std::string member;  // the JSON text of one member
    const char* key;     // the key the message must name
    const char* says;    // and what it must say
};

void PrintTo(const BadValue& value, std::ostream* out) { *out << value.name; }

class AppConfigBadValueTest : public AppConfigTest, public ::testing::WithParamInterface<BadValue> {};

TEST_P(AppConfigBadValueTest, IsRefusedNamingTheKeyAndChangesNothing) {
    const BadValue& bad = GetParam();
    std::string member = bad.member;
    if (const std::size_t folderMark = member.find("FOLDER"); folderMark != std::string::npos)
        member.replace(folderMark, 6, folder.string());
    AppConfig config;
    config.network = "wifi";
    std::string error;
    ASSERT_FALSE(config.LoadFile(Write("bad.json", R"({"network": "none", )" + member + "}"), &error));
    EXPECT_NE(error.find(std::string("\"") + bad.key + "\""), std::string::npos) << error;
    EXPECT_NE(error.find(bad.says), std::string::npos) << error;
    EXPECT_EQ(error.find("hunter2"), std::string::npos) << "a refused value that may be a secret is not echoed";
    EXPECT_EQ(config.network, "wifi") << "a refused file leaves every value as it was";
    EXPECT_EQ(config.sdk_int, 34);
}

INSTANTIATE_TEST_SUITE_P(
    Values, AppConfigBadValueTest,
    ::testing::Values(
        BadValue{"SdkZero", R"("sdk_int": 0)", "sdk_int", "from 1 to 100, got 0"},
        BadValue{"SdkNegative", R"("sdk_int": -34)", "sdk_int", "got -34"},
        BadValue{"SdkAboveTheRange", R"("sdk_int": 101)", "sdk_int", "got 101"},
        // Narrowed to an int these would be 32 and a negative number.
        BadValue{"SdkPastAnInt", R"("sdk_int": 4294967328)", "sdk_int", "got 4294967328"},
        BadValue{"SdkPastALong", R"("sdk_int": 18446744073709551615)", "sdk_int", "from 1 to 100"},
        BadValue{"SdkFraction", R"("sdk_int": 33.5)", "sdk_int", "whole number"},
        BadValue{"SdkText", R"("sdk_int": "34")", "sdk_int", "got a string"},
        BadValue{"SdkTrue", R"("sdk_int": true)", "sdk_int", "got a boolean"},
        BadValue{"NetworkWord", R"("network": "lte")", "network", "auto, none, data or wifi"},
        BadValue{"NetworkNumber", R"("network": 3)", "network", "must be a string"},
        BadValue{"RecognitionWord", R"("recognition": "Cloud")", "recognition", "image or cloud"},
        BadValue{"RecognitionNumber", R"("recognition": 1)", "recognition", "must be a string"},
        BadValue{"CloudAddressOfAnotherScheme", R"("cloud_url": "ftp://example.test")", "cloud_url", "http://"},
        BadValue{"CloudAddressNumber", R"("cloud_url": 9443)", "cloud_url", "must be a string"},
        BadValue{"AddressWithoutScheme", R"("content_http": "127.0.0.1:8080")", "content_http", "http:// or https://"},
        BadValue{"AddressOfAnotherScheme", R"("content_https": "file:///etc/passwd")", "content_https", "http://"},
        BadValue{"AddressWithoutHost", R"("content_http": "http://")", "content_http", "with a host"},
        BadValue{"AddressOfOnlyAPort", R"("content_http": "http://:8080/")", "content_http", "with a host"},
        BadValue{"AddressWithASpace", R"("content_https": "https://user:hunter2@exa mple.test")", "content_https",
                 "http://"},
        BadValue{"EmptyContentAddress", R"("content_http": "")", "content_http", "http://"},
        BadValue{"StorePageScript", R"json("url_app": "javascript:alert(1)")json", "url_app", "http://"},
        BadValue{"HelpPageNumber", R"("url_help": 5)", "url_help", "must be a string"},
        BadValue{"NulInAFolder", R"("data_dir": "/tmp/a\u0000b")", "data_dir", "NUL"},
        BadValue{"NulInASecret", R"("cloud_secret_key": "hunter2\u0000")", "cloud_secret_key", "NUL"},
        BadValue{"SecretNumber", R"("cloud_secret_id": 12)", "cloud_secret_id", "must be a string"},
        BadValue{"CaFileFolder", R"("ca_file": "FOLDER")", "ca_file", "Is a directory"},
        BadValue{"CaFileMissing", R"("ca_file": "FOLDER/missing.pem")", "ca_file", "No such file or directory"},
        // Unopenable even for root, unlike a file without read permission.
        BadValue{"CaFileBelowAFile", R"("ca_file": "FOLDER/bad.json/x.pem")", "ca_file", "Not a directory"},
        BadValue{"CaFileDevice", R"("ca_file": "/dev/zero")", "ca_file", "not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppConfigTest, UnreadableCaFileIsRefused) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    const std::string ca = Write("locked.pem", "x");
    ASSERT_EQ(::chmod(ca.c_str(), 0), 0);
    AppConfig config;
    std::string error;
    EXPECT_FALSE(config.LoadFile(Write("c.json", R"({"ca_file": ")" + ca + R"("})"), &error));
    EXPECT_NE(error.find("\"ca_file\""), std::string::npos) << error;
}

TEST_F(AppConfigTest, FilesThatAreNoConfigurationAreRefused) {
    const std::string fifo = (folder / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string big = R"({"network": "none", "padding": ")";
    big.resize(kMaxConfigBytes, 'x');
    big += "\"}";
    struct Case {
        const char* name;
        std::string path;
        const char* says;
    };
    const Case cases[] = {
        {"missing", (folder / "missing.json").string(), "No such file or directory"},
        {"folder", folder.string(), "Is a directory"},
        {"fifo", fifo, "not a regular file"},
        {"endless device", "/dev/zero", "not a regular file"},
        {"too large", Write("big.json", big), "larger than 1 MB"},
        {"not JSON", Write("text.json", "network = none"), "not a JSON object"},
        {"not an object", Write("list.json", "[]"), "not a JSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppConfig config;
        std::string error;
        EXPECT_FALSE(config.LoadFile(c.path, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(config.network, "auto");
    }
}

TEST(WebAddressTest, OnlyHttpAndHttpsWithAHost) {
    for (const char* good : {"http://127.0.0.1:8080", "https://example.test/", "HTTP://example.test",
                             "https://user:pw@example.test:8443/a?b#c", "http://[::1]:80"})
        EXPECT_TRUE(IsWebAddress(good)) << good;
    for (const char* bad : {"", "example.test", "ftp://example.test", "file:///etc/passwd", "http:/example.test",
                            "http://", "http:///path", "https://user@", "http://:80", "http://a b",
                            "http://a\tb", "http://example.test/\x1b[2J", "javascript://x%0aalert(1)"})
        EXPECT_FALSE(IsWebAddress(bad)) << bad;
}

TEST(AppConfigDescribeTest, ShowsNoSecretAndNoPassword) {
    AppConfig config;
    config.content_http = "http://reader:hunter2@127.0.0.1:8080";
    config.content_https = "https://reader:letmein@127.0.0.1:8443";
    config.cloud_secret_id = "cloud-id-value";
    config.cloud_secret_key = "cloud-key-value";
    const std::string line = config.Describe();
    for (const char* secret : {"hunter2", "letmein", "cloud-id-value", "cloud-key-value"})
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
    EXPECT_NE(line.find("http://reader:***@127.0.0.1:8080"), std::string::npos) << line;
    EXPECT_NE(line.find("cloud key (set)"), std::string::npos) << line;
}

}  // namespace
}  // namespace quillet::testing
