#pragma once
// Scenes: named builders of object trees, loaded at once or in the background.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Object.h"

namespace engine {

// A loaded scene. Its objects hang under a hidden root object.
class Scene {
public:
    const std::string& name() const { return name_; }
    GameObject* root() const { return root_.get(); }
    // Root objects, in order.
    const std::vector<std::unique_ptr<GameObject>>& rootObjects() const { return root_->children(); }
    bool isPersistent() const { return persistent_; }
    ~Scene();

private:
    friend class World;
    Scene(std::string name, bool persistent);
    std::string name_;
    bool persistent_ = false;
    std::unique_ptr<GameObject> root_;
};

using SceneBuilder = std::function<void(Scene&)>;

enum class LoadSceneMode { Single, Additive };

// A background load. Progress climbs to 0.9 while loading and stays there until
// allowSceneActivation is set; the switch then happens at the end of a frame and
// progress becomes 1 with isDone set.
class AsyncLoad {
public:
    const std::string& sceneName() const { return sceneName_; }
    float progress() const { return progress_; }
    bool isDone() const { return isDone_; }
    bool allowSceneActivation = true;

private:
    friend class World;
    std::string sceneName_;
    LoadSceneMode mode_ = LoadSceneMode::Single;
    int framesLoaded_ = 0;
    int framesNeeded_ = 3;
    float progress_ = 0.f;
    bool isDone_ = false;
};

class SceneManager {
public:
    // Registers (or replaces) a scene builder. `loadFrames` is how many frames a
    // background load of it takes before it is ready to switch.
    static void Register(const std::string& name, SceneBuilder builder, int loadFrames = 3);
    static bool IsRegistered(const std::string& name);
    // Replaces (Single) or joins (Additive) the loaded scenes at the end of this frame.
    // Returns false and logs an error for an unknown name.
    static bool LoadScene(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single);
    // Starts a background load; null (with an error logged) for an unknown name.
    static std::shared_ptr<AsyncLoad> LoadSceneAsync(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single);
    static Scene* ActiveScene();
    static std::string ActiveSceneName();
    static std::vector<Scene*> LoadedScenes();   // persistent scene not included

    struct Registration {
        SceneBuilder builder;
        int loadFrames = 3;
    };
    static std::map<std::string, Registration>& Registry();
};

}  // namespace engine
