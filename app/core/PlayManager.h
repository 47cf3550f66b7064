#pragma once
// The one manager that lives across scenes: the popup flag, the direct-play request
// handed from the camera scene to the video scene, the catalogue, scene loading,
// the loading overlay and analytics events.
#include <optional>
#include <string>
#include <string_view>

#include "app/catalogue/VideoData.h"
#include "app/core/Singleton.h"

namespace quillet {

class PlayManager : public Singleton<PlayManager> {
public:
    static constexpr const char* kClassName = "PlayManager";
    std::string TypeName() const override { return kClassName; }

    bool isLoadScene = false;
    bool popupOn = false;
    bool isDirectPlay = false;
    std::string directName;
    std::string directGrade;
    std::string taggingName;
    std::string dataDirectory;
    engine::Ref<engine::GameObject> canvsLoading;
    bool fistPlay = false;
    VideoClassDatas videoDatas;
    bool isDataLoad = false;

    // Shows or hides the loading overlay (made on first use, kept under the manager).
    void Loading(bool value);
    // Replaces the current scene in the background; ignored while a load is under way.
    void LoadScene(const std::string& sceneName, bool isRefresh);
    // Reads the built-in catalogue once per run. False with *error when it cannot be read.
    bool GetData(std::string* error = nullptr);
    // The no-network popup, unless a popup is open.
    void ShowPopup_Network();
    void GAEvent(const std::string& gaEvent);
    // A colour from "rrggbb" / "rrggbbaa" text ("#" and "0x" removed wherever they stand).
    static std::optional<engine::Color> HexToColor(std::string_view hex, std::string* error = nullptr);
    void InItializedAnalytics();

protected:
    void OnCreated() override;

private:
    engine::Task LoadSceneCo(std::string sceneName);
};

// Registers the loading overlay resource "Popup/Canvas_Loading".
void RegisterLoadingOverlay();

}  // namespace quillet
