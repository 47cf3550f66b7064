#pragma once
// The camera scene's recognition component: brings the image tracker up with the pages of
// the studied grade and the advert pages, polls it once a frame, and turns each recognised
// page into what its name says (the naming scheme below): a guide, the advert list, a
// choice of two videos, or the direct start of one video in the video scene.
//
// Naming scheme, tested in this order; the first rule that matches decides:
//   "icon_quillet"       guide icon: "Popup/Popup_CamerGuide_A" unless a popup is open
//   "qr_quillet"         guide QR page: "Popup/Popup_CamerGuide_B" unless a popup is open
//   contains "ad_"       advert page: "Popup/Popup_VideoList", or without network the
//                        no-network popup, unless a popup is open
//   contains "_"         textbook page "<grade part>_<video id>[_<video id>...]": unlocks the
//                        grades whose digit the grade part holds, then opens the two-choice
//                        popup when the name holds a two-choice key, else plays part 2 directly
//   anything else        nothing
#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Engine.h"
#include "engine/ar/Tracking.h"

namespace quillet {

class PopupVideoTwoSelect;

// One set of pages.
struct TrackDtats {
    std::vector<engine::Ref<engine::ImageTrackableBehaviour>> trackList;
};

// A two-choice page: the key its name holds and the titles of its two videos.
struct TwoChoice {
    std::string_view key;
    std::string_view titleOne;
    std::string_view titleTwo;
};
// The two-choice keys, in the order they are tested.
extern const std::array<TwoChoice, 5> kTwoChoices;

// The name split at every "_", empty pieces kept ("a__b" gives "a", "", "b").
std::vector<std::string> SplitName(std::string_view name);

// Both listeners' ShowPoupTwo: fills the scene's two-choice popup with the two titles and opens
// it, unless it is open already; a press of a choice hands its video identifier to `chosen`.
// `popup` remembers the scene's popup; `owner` names the listener in the log.
void OpenTwoChoicePopup(engine::Ref<PopupVideoTwoSelect>& popup, std::string_view owner, const std::string& textid1,
                        const std::string& textid2, const std::string& textinfo1, const std::string& textinfo2,
                        std::function<void(const std::string& videoId)> chosen);

class ARListener : public engine::ARBehaviour {
public:
    static constexpr const char* kClassName = "ARListener";
    static constexpr float kSetUpDelaySeconds = 1.f;

    // The listener of the open scene (found again when the cached one is gone).
    static ARListener* instance();

    std::map<std::string, engine::Ref<engine::ImageTrackableBehaviour>> imageTrackablesMap;
    engine::Ref<engine::CameraBackgroundBehaviour> cameraBackground;
    std::array<TrackDtats, 3> trackDatas;   // by grade index 0 to 2
    TrackDtats adDatas;                     // registered whatever the grade
    bool isListener = false;
    std::string trackingName;
    engine::Ref<PopupVideoTwoSelect> m_PopupVideoTwoSelect;

    void SetNormalMode();
    void SetExtendedMode();
    void SetMultiMode();

    // Names of the registered trackables, in the order they were registered.
    const std::vector<std::string>& registrationOrder() const { return registered_; }

    // Applies the naming scheme to one recognised name. False when the examination of this
    // frame's results ends here (a two-choice page was found).
    bool Examine(const std::string& name);
    // Fills and opens the two-choice popup, unless it is open already.
    void ShowPoupTwo(const std::string& textid1, const std::string& textid2, const std::string& textinfo1,
                     const std::string& textinfo2, const std::string& grade);
    std::string TypeName() const override { return kClassName; }

protected:
    void OnCreated() override;
    void OnFirstFrame() override;
    void OnUpdate() override;
    void OnPause(bool paused) override;
    void OnDestroyed() override;

private:
    engine::Task SetUpCo();
    engine::Task CheckCo();
    void AddTrackerData();
    void DisableAllTrackables();
    void Register(engine::ImageTrackableBehaviour* trackable);
    static void DirectPlay(const std::string& videoId, const std::string& grade);
    static std::string VideoOfPage(const std::string& name, const std::vector<std::string>& parts);

    std::vector<std::string> registered_;
};

}  // namespace quillet
