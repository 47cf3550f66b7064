#pragma once
// App log: levels, stderr and an optional log file through spdlog, and a capture of
// every line so that automation can report what was written since it last asked.
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Debug, Info, Warning, Error };

class Log {
public:
    // Sets up the sinks. Safe to call more than once; later calls replace the file sink.
    static void Init(const std::string& logFilePath = {});
    static void Write(LogLevel level, std::string_view message);
    static void Debug(std::string_view message) { Write(LogLevel::Debug, message); }
    static void Info(std::string_view message) { Write(LogLevel::Info, message); }
    static void Warning(std::string_view message) { Write(LogLevel::Warning, message); }
    static void Error(std::string_view message) { Write(LogLevel::Error, message); }

    // Lines written since the previous call (messages only, no level or time prefix).
    static std::vector<std::string> TakeNewLines();
    // Every line of the run (tests look through this).
    static const std::vector<std::string>& AllLines();
    static void ClearCapture();
    // Turns the stderr sink off or on (benchmarks and noisy tests).
    static void SetConsoleEnabled(bool enabled);
};

}  // namespace engine
