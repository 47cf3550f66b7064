#pragma once
// The app's services for this run: configuration, settings store and analytics.
// Made once at start-up by main (or a test) and reached from anywhere.
#include <memory>
#include <string>

#include "app/core/AppConfig.h"
#include "platform/analytics/Analytics.h"
#include "platform/settings/SettingsStore.h"

namespace quillet {

class AppServices {
public:
    // Opens the settings store and the analytics file in the configured data folder (creating it).
    // False with *error when the store cannot be opened at all.
    static bool Start(AppConfig config, std::string* error);
    static void Stop();
    static bool Started();
    static const AppConfig& config();
    static platform::SettingsStore& store();
    static platform::Analytics& analytics();
};

// The settings store by key, for the values that are read and written directly.
class Prefs {
public:
    static long long GetInt(const std::string& key, long long defaultValue = 0);
    static void SetInt(const std::string& key, long long value);
    static double GetFloat(const std::string& key, double defaultValue = 0.0);
    static void SetFloat(const std::string& key, double value);
    static std::string GetString(const std::string& key, const std::string& defaultValue = {});
    static void SetString(const std::string& key, const std::string& value);
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
};

}  // namespace quillet
