#include "app/core/SceneNavigation.h"

namespace quillet {

SceneStackManager& SceneStackManager::Instance() {
    // One stack per run of the app: it lives in the world.
    if (engine::World* world = engine::World::Current()) return world->Slot<SceneStackManager>();
    static SceneStackManager detached;  // no world: nothing can be loaded anyway
    return detached;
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
