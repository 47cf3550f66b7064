#pragma once
// The camera scene's recognition component when pages are recognised by the recognition
// service instead of tracker data on the device. It reacts to the same kinds of pages as
// ARListener, with these differences:
//   - names carry a grade-and-semester prefix ("1a_" ... "3b_"), removed before the name is
//     looked at; a two-choice page is then exactly a key of kCloudTwoChoices;
//   - only the first page of a frame is examined, no analytics event is sent, the content of a
//     page is not shown (no track success);
//   - before it moves to the video scene it checks the kind of network (CheckWiFi).
// There is no listening flag: it reacts from its first frame on.
//
// The prefix's digit is the only grade information in a cloud name: it decides the grade that
// is unlocked and becomes the direct play's grade, so that the video scene finds the video.
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/camera/ARListener.h"
#include "engine/Engine.h"
#include "engine/ar/Tracking.h"

namespace quillet {

class PopupVideoTwoSelect;

// The cloud two-choice pages (after the prefix is removed) and their titles.
extern const std::array<TwoChoice, 5> kCloudTwoChoices;
// The grade-and-semester prefixes of textbook pages, in the order they are removed.
extern const std::array<std::string_view, 6> kCloudPrefixes;

// `name` with every occurrence of each prefix removed, prefix by prefix.
std::string RemoveCloudPrefixes(std::string name);
// The grade digit of the prefix `name` starts with ('1' to '3'), or 0 when it starts with none.
char CloudPrefixDigit(std::string_view name);

class CloudTrackerListener : public engine::ARBehaviour {
public:
    static constexpr const char* kClassName = "CloudTrackerListener";

    // The listener of the open scene (found again when the cached one is gone).
    static CloudTrackerListener* instance();

    std::map<std::string, std::vector<engine::Ref<engine::CloudTrackableBehaviour>>> cloudTrackablesMap;
    engine::Ref<engine::CameraBackgroundBehaviour> cameraBackground;
    std::string trackingName;
    std::string id1, id2;
    std::string info1, info2;
    engine::Ref<PopupVideoTwoSelect> m_PopupVideoTwoSelect;
    // The credentials passed to the tracker manager on the first frame.
    std::string secretId;
    std::string secretKey;

    // Applies the naming scheme to one recognised cloud name.
    void Examine(const std::string& cloudName);
    // Fills and opens the two-choice popup, unless it is open already.
    void ShowPoupTwo(const std::string& textid1, const std::string& textid2, const std::string& textinfo1,
                     const std::string& textinfo2, const std::string& grade);
    // By the network's kind: the network popup, the video scene, or the mobile-data warning.
    void CheckWiFi();
    std::string TypeName() const override { return kClassName; }

protected:
    void OnCreated() override;
    void OnFirstFrame() override;
    void OnUpdate() override;
    void OnPause(bool paused) override;
    void OnDestroyed() override;

private:
    void DisableAllTrackables();
    // The direct play of a video: the app manager's request, then the network check.
    void DirectPlay(const std::string& videoId, const std::string& grade);
};

}  // namespace quillet
