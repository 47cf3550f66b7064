/*
 * Start builds the run's configuration, settings store and analytics in a local Services object
 * and hands it to one static owner once the store has opened. The accessors reach that owner
 * through Require, which throws std::logic_error before a successful Start and after Stop, so code
 * that may run outside that span asks Started first. Prefs forwards by key to the same store.
 * References from the accessors point into the owned object and dangle once Stop or another
 * successful Start replaces it.
 */
#include "app/core/AppServices.h"

#include <filesystem>

#include "engine/Engine.h"

namespace quillet {
namespace {

// Members are destroyed in reverse order: analytics goes before the store, and the store before
// the configuration.
struct Services {
    AppConfig config;
    std::unique_ptr<platform::SettingsStore> store;
    platform::Analytics analytics;
};

std::unique_ptr<Services>& Current() {
    static std::unique_ptr<Services> services;
    return services;
}

Services& Require() {
    if (!Current()) throw std::logic_error("app services used before start-up");
    return *Current();
}

void ToLog(platform::settings_log::LogLevel level, const std::string& message) {
    switch (level) {
        case platform::settings_log::LogLevel::Info: engine::Log::Info(message); break;
        case platform::settings_log::LogLevel::Warning: engine::Log::Warning(message); break;
        case platform::settings_log::LogLevel::Error: engine::Log::Error(message); break;
    }
}

}  // namespace

// The folders come first because the files are opened inside them. Each failure returns before the
// owner is touched, so a failed Start leaves any earlier services in place.
bool AppServices::Start(AppConfig config, std::string* error) {
    config.ResolveFolders();
    std::error_code failure;
    std::filesystem::create_directories(config.data_dir, failure);
    if (failure) {
        *error = "cannot create the data folder " + config.data_dir + ": " + failure.message();
        return false;
    }
    std::filesystem::create_directories(config.cache_dir, failure);
    if (failure) {
        *error = "cannot create the cache folder " + config.cache_dir + ": " + failure.message();
        return false;
    }
    auto services = std::make_unique<Services>();
    services->store = platform::SettingsStore::Open(config.data_dir + "/settings.db", error, ToLog);
    if (!services->store) return false;
    // Analytics is optional: its failure gets a string of its own, so *error stays untouched and
    // the start goes on.
    std::string analyticsError;
    if (!services->analytics.Open(config.data_dir + "/analytics.jsonl", &analyticsError))
        engine::Log::Warning(analyticsError);
    engine::Application::SetPaths(config.data_dir, config.cache_dir);
    // Moved from last, since the lines above still read its folders.
    services->config = std::move(config);
    Current() = std::move(services);
    return true;
}

void AppServices::Stop() { Current().reset(); }
bool AppServices::Started() { return Current() != nullptr; }
const AppConfig& AppServices::config() { return Require().config; }
platform::SettingsStore& AppServices::store() { return *Require().store; }
platform::Analytics& AppServices::analytics() { return Require().analytics; }

long long Prefs::GetInt(const std::string& key, long long defaultValue) {
    return AppServices::store().GetInt(key, defaultValue);
}
void Prefs::SetInt(const std::string& key, long long value) { AppServices::store().SetInt(key, value); }
double Prefs::GetFloat(const std::string& key, double defaultValue) {
    return AppServices::store().GetFloat(key, defaultValue);
}
void Prefs::SetFloat(const std::string& key, double value) { AppServices::store().SetFloat(key, value); }
std::string Prefs::GetString(const std::string& key, const std::string& defaultValue) {
    return AppServices::store().GetString(key, defaultValue);
}
void Prefs::SetString(const std::string& key, const std::string& value) { AppServices::store().SetString(key, value); }
bool Prefs::HasKey(const std::string& key) { return AppServices::store().HasKey(key); }
void Prefs::DeleteKey(const std::string& key) { AppServices::store().DeleteKey(key); }

}  // namespace quillet
