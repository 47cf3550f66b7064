#pragma once
// The app's view of its process: quitting, focus and pause, its folders and version.
#include <string>

namespace engine {

enum class NetworkReachability { NotReachable, ReachableViaCarrierDataNetwork, ReachableViaLocalAreaNetwork };

class Application {
public:
    // Asks the app to end after this frame.
    static void Quit();
    static bool quitRequested();
    static bool isFocused();
    static bool isPaused();

    // The app's private folder that survives restarts, and its temporary cache folder.
    static const std::string& persistentDataPath();
    static const std::string& temporaryCachePath();
    static void SetPaths(std::string persistentData, std::string temporaryCache);
    // Whether and how the internet can be reached now.
    static NetworkReachability internetReachability();
    // The installed version text (from the build).
    static std::string version();

    // --- driven by the engine ---
    static void SetFocused(bool focused);
    static void SetPaused(bool paused);
};

}  // namespace engine
