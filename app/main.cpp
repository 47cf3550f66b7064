// Quillet: start-up, options, and the choice between the window and the headless
// automation mode.
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/camera/CameraScene.h"
#include "app/App.h"
#include "app/core/AppServices.h"
#include "app/core/InstallLayout.h"
#include "app/demo/DemoScene.h"
#include "engine/Engine.h"
#include "engine/ar/Tracking.h"
#include "engine/automation/Automation.h"

namespace {

// An empty string means the option was not given, so an explicitly empty value, as in --scene "",
// counts as leaving it out.
struct Options {
    bool headless = false;
    std::string script;
    std::string dataDir;
    std::string cacheDir;
    std::string config;
    std::string scene;
    std::string camera;
    bool help = false;
};

// Goes to standard output for --help and to standard error after a bad command line. A new option
// has to be added both here and in ParseOptions.
constexpr const char* kUsage =
    "usage: quillet [--headless --script FILE] [--data-dir DIR] [--cache-dir DIR] [--config FILE]\n"
    "  --headless        run without a window, driven by a script (no display needed)\n"
    "  --script FILE     automation script, one command a line\n"
    "  --data-dir DIR    folder for settings, downloads and logs\n"
    "  --cache-dir DIR   folder for temporary files\n"
    "  --config FILE     JSON configuration\n"
    "  --scene NAME      start in another scene (\"Demo\" shows the engine's demo screen)\n"
    "  --camera FILE     what the camera looks at: a picture, a video file or a device such as\n"
    "                    /dev/video0 (the window's default: a webcam when one is there, else the\n"
    "                    virtual desk, a book page on a desk moved with the mouse)\n";

// Makes one pass over the arguments; a repeated option keeps its last value. On nullopt the reason
// is in *error, which is written without a null check, so callers must pass a string.
std::optional<Options> ParseOptions(int argc, char** argv, std::string* error) {
    Options options;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the following argument and moves i onto it, so the loop's own ++i then steps past
        // it. The argument is taken whatever it looks like: "--config --headless" stores
        // "--headless" as the file name.
        auto value = [&](std::string* into) {
            if (i + 1 >= args.size()) {
                *error = arg + " needs a value";
                return false;
            }
            *into = args[++i];
            return true;
        };
        if (arg == "--headless") options.headless = true;
        else if (arg == "--help" || arg == "-h") options.help = true;
        else if (arg == "--script") { if (!value(&options.script)) return std::nullopt; }
        else if (arg == "--data-dir") { if (!value(&options.dataDir)) return std::nullopt; }
        else if (arg == "--cache-dir") { if (!value(&options.cacheDir)) return std::nullopt; }
        else if (arg == "--config") { if (!value(&options.config)) return std::nullopt; }
        else if (arg == "--scene") { if (!value(&options.scene)) return std::nullopt; }
        else if (arg == "--camera") { if (!value(&options.camera)) return std::nullopt; }
        else {
            *error = "unknown option " + arg;
            return std::nullopt;
        }
    }
    // The two options are checked against each other only after the loop, so their order on the
    // command line does not matter. Past these checks a script is present exactly when headless is
    // set.
    if (options.headless && options.script.empty()) {
        *error = "--headless needs --script FILE";
        return std::nullopt;
    }
    if (!options.headless && !options.script.empty()) {
        *error = "--script works only with --headless";
        return std::nullopt;
    }
    return options;
}

// The configuration: defaults, the --config file, then the folders given on the command line.
bool LoadConfig(const Options& options, quillet::AppConfig* config, std::string* error) {
    // The file is read first so that the folders from the command line win over it. ResolveFolders
    // comes after both because it has to see the final choice.
    if (!options.config.empty() && !config->LoadFile(options.config, error)) return false;
    if (!options.dataDir.empty()) config->data_dir = options.dataDir;
    if (!options.cacheDir.empty()) config->cache_dir = options.cacheDir;
    config->ResolveFolders();
    // What the app ships lies beside the program, wherever it was built, installed or moved to.
    const auto layout = quillet::FindInstallLayoutOfThisProgram(error);
    // Without the layout there is no content folder to point the app at, so this ends the
    // start-up.
    if (!layout) return false;
    config->content_dir = layout->content.string();
    // The bundled content server's certificate, when it was shipped.
    if (config->ca_file.empty()) config->ca_file = layout->certificate.string();
    return true;
}

// Settings store and analytics; then the app's scenes and resources.
bool StartApp(const quillet::AppConfig& config, quillet::DeviceMode mode, std::string* error) {
    // The log file lies in the data folder, so LoadConfig must have run. It is opened before the
    // services so that their start can already be logged.
    engine::Log::Init(config.data_dir + "/quillet.log");
    if (!quillet::AppServices::Start(config, error)) return false;
    engine::Log::Info("configuration: " + quillet::AppServices::config().Describe());
    quillet::ConfigureDevice(config, mode);
    quillet::ConfigureCloudRecognition(config);
    engine::Log::Info("content from " + config.content_dir);
    // Must be set before Launch loads the first scene, since scenes fetch their resources while
    // they are built.
    engine::Resources::SetContentRoot(config.content_dir);
    quillet::RegisterApp();
    quillet::demo::RegisterDemoScene();
    return true;
}

// Used for the check, the error text and the load in Launch, so all three speak of the same scene.
std::string StartScene(const Options& options) {
    return options.scene.empty() ? quillet::FirstScene() : options.scene;
}

// Loads the configuration, starts the engine and the app, enters the first scene and
// hands over to `run` (the automation script or the window's frame loop).
int Launch(const Options& options, engine::DisplayMode display, engine::Clock& clock,
           const std::function<int(engine::Engine&)>& run) {
    // Exit codes here: 2 for something the user supplied or configured (configuration, camera,
    // scene name), 1 when the engine or the app cannot start, otherwise whatever run returns.
    quillet::AppConfig config;
    std::string error;
    if (!LoadConfig(options, &config, &error)) {
        std::cerr << "quillet: " << error << std::endl;
        return 2;
    }
    // The engine lives exactly as long as this call. The clock belongs to the caller, which
    // declares it before calling, so it outlasts the engine.
    engine::Engine engine(clock);
    engine::EngineOptions engineOptions;
    engineOptions.display = display;
    engineOptions.caFile = config.ca_file;
    engineOptions.regularFont = config.font_regular;
    engineOptions.boldFont = config.font_bold;
    if (!engine.Init(engineOptions, &error)) {
        std::cerr << "quillet: cannot start: " << error;
        if (display == engine::DisplayMode::Window) std::cerr << "\nTry the headless mode: quillet --headless --script FILE";
        std::cerr << std::endl;
        return 1;
    }
    const auto mode = display == engine::DisplayMode::Window ? quillet::DeviceMode::Window : quillet::DeviceMode::Headless;
    // Has to come before the scene check below, because this is what registers the scenes.
    if (!StartApp(config, mode, &error)) {
        std::cerr << "quillet: " << error << std::endl;
        return 1;
    }
    // What the camera looks at, before any scene starts it.
    if (!options.camera.empty()) {
        // A camera the user named must open, or the start fails. A missing webcam is only logged
        // below, as nobody asked for it by name. Headless without --camera opens nothing.
        if (!engine::CameraDevice::Open(options.camera, &error)) {
            std::cerr << "quillet: --camera: " << error << std::endl;
            return 2;
        }
    } else if (display == engine::DisplayMode::Window) {
        if (!engine::CameraDevice::OpenWebcam(&error)) {
            engine::Log::Info("camera: " + error + "; showing the virtual desk");
            engine::CameraDevice::ShowDesk();
        }
    }
    // Whatever it looks at, the camera's pages are found in its picture.
    if (!options.camera.empty() || display == engine::DisplayMode::Window) quillet::UseCameraRecognizer();
    // The name may come from the command line, so it is checked here, where a typo can still end
    // with a clear message and code 2.
    if (!engine::SceneManager::IsRegistered(StartScene(options))) {
        std::cerr << "quillet: no scene named " << StartScene(options) << std::endl;
        return 2;
    }
    engine.world().LoadNow(StartScene(options), engine::LoadSceneMode::Single);
    return run(engine);
}

// The script is parsed before the engine starts, so a mistake in it is reported with its place and
// code 2 without any start-up work.
int RunHeadless(const Options& options) {
    auto parsed = engine::LoadScriptFile(options.script, engine::Automation::Grammar(quillet::AutomationCommands()));
    if (auto* failure = std::get_if<engine::ScriptError>(&parsed)) {
        std::cerr << engine::FormatError(options.script, *failure) << std::endl;
        return 2;
    }
    const auto commands = std::get<std::vector<engine::ScriptCommand>>(std::move(parsed));
    // The engine and the automation share this one clock, so a script's waits and the engine's
    // frames run on the same time.
    engine::ManualClock clock;
    return Launch(options, engine::DisplayMode::Headless, clock, [&](engine::Engine& engine) {
        engine::Automation automation(engine, clock, std::cout);
        quillet::InstallAutomation(automation);
        // One frame runs before the first command, so the script meets a first scene that has
        // already been through a frame.
        engine.RunFrame();
        return automation.Run(commands, options.script);
    });
}

int RunWindow(const Options& options) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // A variable that is set but empty counts as unset, and any one of the three is enough: with
    // only SDL_VIDEODRIVER set, the start goes on and the engine decides whether it can open a
    // window.
    if ((!display || !*display) && (!wayland || !*wayland) && (!driver || !*driver)) {
        std::cerr << "quillet: no display found (DISPLAY and WAYLAND_DISPLAY are empty).\n"
                     "Run it on a desktop, under xvfb-run, or headless: quillet --headless --script FILE"
                  << std::endl;
        return 1;
    }
    engine::RealClock clock;
    return Launch(options, engine::DisplayMode::Window, clock, [](engine::Engine& engine) { return engine.RunWindowLoop(); });
}

}  // namespace

int main(int argc, char** argv) {
    // Network writes to a peer that went away must fail as errors, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::string error;
    auto options = ParseOptions(argc, argv, &error);
    if (!options) {
        std::cerr << "quillet: " << error << "\n" << kUsage;
        return 2;
    }
    if (options->help) {
        std::cout << kUsage;
        return 0;
    }
    // An exception unwinds through Launch first, so the engine is already destroyed when the
    // message is printed. The process then ends with code 1 instead of being aborted.
    try {
        return options->headless ? RunHeadless(*options) : RunWindow(*options);
    } catch (const std::exception& exception) {
        std::cerr << "quillet: fatal: " << exception.what() << std::endl;
        return 1;
    }
}
