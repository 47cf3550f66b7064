/*
 * Sends each message to spdlog and also keeps its bare text in memory for later reading. One
 * process-wide state holds the logger, its console sink and the captured lines, and the mutex
 * guards changes to them. The logger is built on first use, so writing works before Init.
 */
#include "engine/Log.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>

namespace engine {
namespace {

struct LogState {
    std::mutex mutex;
    std::shared_ptr<spdlog::logger> logger;
    std::shared_ptr<spdlog::sinks::stderr_sink_mt> console;
    // Captured lines grow until ClearCapture; taken counts how many of them TakeNewLines has
    // already handed out.
    std::vector<std::string> all;
    size_t taken = 0;
    bool consoleEnabled = true;
};

LogState& State() {
    static LogState state;
    return state;
}

// The caller must hold the mutex, since two threads could otherwise both build a logger.
void EnsureLogger(LogState& state) {
    if (state.logger) return;
    state.console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    state.logger = std::make_shared<spdlog::logger>("quillet", state.console);
    state.logger->set_pattern("[%H:%M:%S.%e] [%l] %v");
    state.logger->set_level(spdlog::level::debug);
    // Debug and info lines may wait in a buffer until a warning or error flushes them.
    state.logger->flush_on(spdlog::level::warn);
}

}  // namespace

void Log::Init(const std::string& logFilePath) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.logger.reset();
    EnsureLogger(state);
    state.console->set_level(state.consoleEnabled ? spdlog::level::debug : spdlog::level::off);
    if (!logFilePath.empty()) {
        try {
            // The false keeps an existing file and appends to it.
            auto file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(logFilePath, false);
            state.logger->sinks().push_back(file);
        } catch (const spdlog::spdlog_ex& error) {
            // Goes straight to the logger because Write would lock the mutex held here again. The
            // capture therefore doesn't get this line.
            state.logger->error("cannot open log file {}: {}", logFilePath, error.what());
        }
    }
}

void Log::Write(LogLevel level, std::string_view message) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    EnsureLogger(state);
    state.all.emplace_back(message);
    switch (level) {
        // The message is passed as an argument, so braces in it are not read as format fields.
        case LogLevel::Debug: state.logger->debug("{}", message); break;
        case LogLevel::Info: state.logger->info("{}", message); break;
        case LogLevel::Warning: state.logger->warn("{}", message); break;
        case LogLevel::Error: state.logger->error("{}", message); break;
    }
}

std::vector<std::string> Log::TakeNewLines() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    std::vector<std::string> lines(state.all.begin() + static_cast<std::ptrdiff_t>(state.taken), state.all.end());
    // With 5 lines stored and 3 taken, the call returns the last 2 and sets this to 5.
    state.taken = state.all.size();
    return lines;
}

const std::vector<std::string>& Log::AllLines() { return State().all; }

void Log::ClearCapture() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.all.clear();
    state.taken = 0;
}

void Log::SetConsoleEnabled(bool enabled) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    // Remembered so that a later Init, which makes a new console sink, keeps the choice.
    state.consoleEnabled = enabled;
    EnsureLogger(state);
    state.console->set_level(enabled ? spdlog::level::debug : spdlog::level::off);
}

}  // namespace engine
