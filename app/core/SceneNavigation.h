#pragma once
// Scene navigation helpers: a stack of visited scenes, a back-key handler that goes
// back through it, and the "press back again to exit" notice.
#include <stack>
#include <string>

#include "app/core/Singleton.h"

namespace quillet {

class SceneStackManager {
public:
    static SceneStackManager& Instance();
    // Pushes `previousName` and replaces the current scene with `nextName` at once.
    void LoadScene(const std::string& previousName, const std::string& nextName);
    // Back to the scene on top of the stack; "Last scene" in the log when it is empty.
    void LoadPrevious();
    size_t Depth() const { return sceneStack.size(); }

private:
    friend class engine::World;
    SceneStackManager() = default;
    std::stack<std::string> sceneStack;
};

class BackKeyHandler : public Singleton<BackKeyHandler> {
public:
    static constexpr const char* kClassName = "BackKeyHandler";
    std::string TypeName() const override { return kClassName; }
protected:
    void OnUpdate() override;
};

// On a notice object: a second back-key press while the notice shows ends the app;
// the notice hides itself after 2 seconds.
class AndroidExit : public engine::Component {
public:
    static constexpr float kNoticeSeconds = 2.f;
    std::string TypeName() const override { return "AndroidExit"; }
protected:
    void OnEnabled() override;
    void OnDisabled() override;
    void OnUpdate() override;
private:
    engine::Task HideLaterCo();
    engine::CoroutineHandle co;
    long shownInFrame_ = -1;
};

}  // namespace quillet
