#include "app/core/SceneNavigation.h"

namespace quillet {

SceneStackManager& SceneStackManager::Instance() {
    static SceneStackManager instance;
    return instance;
}

void SceneStackManager::LoadScene(const std::string& previousName, const std::string& nextName) {
    sceneStack.push(previousName);
    engine::SceneManager::LoadScene(nextName);
}

void SceneStackManager::LoadPrevious() {
    if (sceneStack.empty()) {
        engine::Log::Info("Last scene");
        return;
    }
    const std::string previous = sceneStack.top();
    sceneStack.pop();
    engine::SceneManager::LoadScene(previous);
}

void BackKeyHandler::OnUpdate() {
    if (engine::Input::GetBackKeyDown()) SceneStackManager::Instance().LoadPrevious();
}

void AndroidExit::OnEnabled() {
    // The press that showed the notice must not count as the second one.
    shownInFrame_ = engine::Time::frameCount();
    co = StartCoroutine(HideLaterCo(), "AndroidExit.HideLater");
}

void AndroidExit::OnDisabled() { StopCoroutine(co); }

void AndroidExit::OnUpdate() {
    if (!gameObject()->activeSelf() || engine::Time::frameCount() <= shownInFrame_) return;
    if (engine::Input::GetBackKeyDown()) {
        engine::Application::Quit();
        engine::Log::Info("ccc");
    }
}

engine::Task AndroidExit::HideLaterCo() {
    co_await engine::WaitSeconds(kNoticeSeconds);
    gameObject()->SetActive(false);
}

}  // namespace quillet
