#pragma once
// Calls a control's event callback; a callback that throws is logged, never passed on
// into the frame loop.
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "engine/Log.h"

namespace engine {

template <class Callback, class... Args>
void Notify(const Callback& callback, std::string_view kind, std::string_view objectName, const char* what,
            Args&&... args) {
    if (!callback) return;
    const auto failed = [&](const char* detail) {
        Log::Error(std::string(kind) + " " + std::string(objectName) + " " + what + " handler failed" + detail);
    };
    try {
        callback(std::forward<Args>(args)...);
    } catch (const std::exception& error) {
        failed((std::string(": ") + error.what()).c_str());
    } catch (...) {
        failed("");
    }
}

}  // namespace engine
