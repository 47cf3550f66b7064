#pragma once
// Resources built by path: popups and other prefabricated trees have a builder
// registered beside their controller; text and pictures come from the content folder.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Graphics.h"
#include "engine/Object.h"

namespace engine {

using ResourceBuilder = std::function<GameObject*(GameObject* parent)>;

// Marks the root of an instantiated resource with its path (dumps list popups by it).
class ResourceInstance : public Component {
public:
    std::string path;
    uint64_t serial = 0;   // creation order
    std::string TypeName() const override { return "ResourceInstance"; }
};

class Resources {
public:
    // Registers (or replaces) the builder for a path such as "Popup/Popup_WiFi".
    static void Register(const std::string& path, ResourceBuilder builder);
    static bool Has(const std::string& path);
    // Builds the resource under `parent` (the active scene when null); null with an error logged if unknown.
    static GameObject* Instantiate(const std::string& path, GameObject* parent = nullptr);
    // Paths of the built resources that are alive and not marked for destruction, oldest first.
    static std::vector<std::string> LiveInstances();

    // Folder that holds the shipped content (text resources, pictures).
    static void SetContentRoot(const std::string& folder);
    static const std::string& ContentRoot();
    // A built-in text resource: registered text first, else content/<name> with .json or .txt.
    static void RegisterText(const std::string& name, std::string text);
    static std::optional<std::string> LoadText(const std::string& name);
    // A picture from content/<path> (.png or .jpg added when missing); cached; null when unreadable.
    static std::shared_ptr<Texture> LoadTexture(const std::string& path);
    static void ClearCaches();
};

}  // namespace engine
