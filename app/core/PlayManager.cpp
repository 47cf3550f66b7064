/*
 * Runs app-wide jobs: the loading overlay, scene changes, the video catalogue, analytics events
 * and colour parsing. OnCreated sets up the canvas and loads the catalogue, after which isDataLoad
 * makes further GetData calls return at once. The services should therefore be started before this
 * object is created, or the catalogue keeps the addresses it was written with. LoadScene and its
 * coroutine share isLoadScene, which the coroutine has to clear on each way out.
 */
#include "app/core/PlayManager.h"

#include "app/core/AppServices.h"
#include "engine/Tweens.h"
#include "engine/ui/Build.h"

namespace quillet {

void PlayManager::OnCreated() {
    // The manager's object is a canvas of its own, drawn above the scenes, so that the
    // overlay it carries covers every screen.
    auto* canvas = gameObject()->AddComponent<engine::Canvas>();
    canvas->sortingOrder = 1000;
    gameObject()->AddComponent<engine::CanvasScaler>();
    dataDirectory = engine::Application::persistentDataPath() + "/Json";
    GetData();
}

// The overlay is built on the first call, even for false, and then only switched on or off. If it
// cannot be built, canvsLoading stays null and the next call tries again.
void PlayManager::Loading(bool value) {
    if (!canvsLoading) {
        canvsLoading = engine::Resources::Instantiate("Popup/Canvas_Loading", gameObject());
        if (!canvsLoading) return;
    }
    canvsLoading->SetActive(value);
}

// A request made while a load is running is dropped, not queued. The flag is set before the
// coroutine starts, so a second call in the same frame is turned away too.
void PlayManager::LoadScene(const std::string& sceneName, bool /*isRefresh*/) {
    if (isLoadScene) return;
    isLoadScene = true;
    engine::Time::setTimeScale(1.f);
    StartCoroutine(LoadSceneCo(sceneName), "PlayManager.LoadSceneCo");
}

// The name is taken by value because the coroutine can outlive the caller's string.
engine::Task PlayManager::LoadSceneCo(std::string sceneName) {
    auto load = engine::SceneManager::LoadSceneAsync(sceneName, engine::LoadSceneMode::Single);
    if (!load) {
        isLoadScene = false;  // unknown scene: logged by the scene manager
        co_return;
    }
    load->allowSceneActivation = false;
    while (true) {
        if (load->isDone()) {
            isLoadScene = false;
            engine::Time::setTimeScale(1.f);
            co_return;
        }
        // Activation is held back until progress reaches 0.9. At 0.5 the loop waits a frame and
        // looks again; at 0.9 it waits one frame, allows activation, waits another and returns to
        // the isDone test, the loop's only way out.
        if (load->progress() < 0.9f) {
            load->allowSceneActivation = false;
            co_await engine::NextFrame();
        } else {
            co_await engine::NextFrame();
            load->allowSceneActivation = true;
            co_await engine::NextFrame();
        }
    }
}

// Parsing fills a local, and videoDatas is replaced only on success, so a failed call changes
// neither it nor isDataLoad and a later call can try again. The reason is logged even when error
// is null.
bool PlayManager::GetData(std::string* error) {
    if (isDataLoad) return true;
    std::string reason;
    const auto text = engine::Resources::LoadText("VideoData");
    VideoClassDatas loaded;
    if (!text) {
        reason = "the built-in catalogue VideoData is missing";
    } else if (!ParseVideoClassDatas(*text, &loaded, &reason)) {
        reason = "the built-in catalogue VideoData cannot be read: " + reason;
    } else {
        // The catalogue names the bundled server's default address; the videos come from the
        // content server this run is configured with.
        if (AppServices::Started()) RebaseVideoUrls(loaded, kCatalogueOrigin, AppServices::config().content_http);
        videoDatas = std::move(loaded);
        isDataLoad = true;
        return true;
    }
    engine::Log::Error(reason);
    if (error) *error = reason;
    return false;
}

void PlayManager::ShowPopup_Network() {
    if (!popupOn) engine::Resources::Instantiate("Popup/Popup_Network");
}

void PlayManager::GAEvent(const std::string& gaEvent) {
    if (AppServices::Started()) AppServices::analytics().LogEvent(gaEvent);
}

// "#FF8000" loses its marker and gives 255, 128 and 0, so red 1, green about 0.502 and blue 0.
// Alpha is read only when exactly 8 characters remain; otherwise the colour is opaque.
std::optional<engine::Color> PlayManager::HexToColor(std::string_view hex, std::string* error) {
    std::string text(hex);
    // Each search starts again from the front, so a marker formed by an erasure goes too: "00xx"
    // becomes "0x", then empty.
    for (const std::string marker : {"0x", "#"}) {
        for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker)) text.erase(at, marker.size());
    }
    auto fail = [&](const std::string& reason) -> std::optional<engine::Color> {
        if (error) *error = reason;
        return std::nullopt;
    };
    // Needed before the reads below, as byte does not check its index against the length.
    if (text.size() < 6) return fail("colour text \"" + std::string(hex) + "\" is too short");
    auto byte = [&](size_t at, int* value) {
        int result = 0;
        for (size_t i = at; i < at + 2; ++i) {
            const char c = text[i];
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else return false;
            result = result * 16 + digit;
        }
        *value = result;
        return true;
    };
    int red, green, blue, alpha = 255;
    if (!byte(0, &red) || !byte(2, &green) || !byte(4, &blue) || (text.size() == 8 && !byte(6, &alpha)))
        return fail("colour text \"" + std::string(hex) + "\" is not hexadecimal");
    return engine::Color{red / 255.f, green / 255.f, blue / 255.f, alpha / 255.f};
}

void PlayManager::InItializedAnalytics() {
    if (!AppServices::Started()) return;
    AppServices::analytics().CheckAndFixDependencies([](const std::string& status) {
        if (status != "available")
            engine::Log::Error("Could not resolve all analytics dependencies: " + status);
    });
}

// Has to run before Loading can build the overlay, and under the same name. The builder itself
// runs at Instantiate, with the manager's object as parent.
void RegisterLoadingOverlay() {
    engine::Resources::Register("Popup/Canvas_Loading", [](engine::GameObject* parent) {
        using namespace engine::ui;
        engine::GameObject* root = engine::GameObject::Create("Canvas_Loading", parent);
        root->rect().Stretch();
        auto* shade = root->AddComponent<engine::Image>();
        shade->color = Rgb(0x000000, 0.55f);  // also takes every press while loading
        engine::Image* spinner = ImageAt(root, "imgLoading", Rgb(0xffffff), {0.5f, 0.5f}, {0, -40}, {90, 90});
        spinner->sprite = engine::Resources::LoadTexture("images/loading_ring");
        // One turn a second at even speed, repeated without end. A full turn finishes where it
        // began, so the restart shows no jump.
        engine::RotateTo(&spinner->rect(), 360.f, 1.f, engine::RotateMode::Exact)->SetLoops(-1, engine::LoopType::Restart).SetEase(engine::Ease::Linear);
        Label(root, "textLoading", "불러오는 중...", 30, Rgb(0xffffff), {0.5f, 0.5f}, {0, 60}, {400, 50});
        return root;
    });
}

}  // namespace quillet
