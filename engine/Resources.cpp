/*
 * Builds object trees and loads content by name, with its tables, texture cache and serial counter
 * kept in the current engine state. Instantiate runs the builder registered for a path and tags
 * the resulting root; LiveInstances finds those tags again by walking the current world. Text is
 * looked up among the registered texts before the disk, pictures in the cache before the disk.
 */
#include "engine/Resources.h"

#include <algorithm>
#include <filesystem>

#include "engine/EngineState.h"
#include "engine/Log.h"
#include "engine/World.h"
#include "platform/Files.h"
#include "platform/render/Renderer.h"

namespace engine {
namespace {

ResourceState& State() { return CurrentState().resources; }

}  // namespace

void Resources::Register(const std::string& path, ResourceBuilder builder) { State().builders[path] = std::move(builder); }

bool Resources::Has(const std::string& path) { return State().builders.count(path) > 0; }

GameObject* Resources::Instantiate(const std::string& path, GameObject* parent) {
    auto found = State().builders.find(path);
    if (found == State().builders.end() || !found->second) {
        Log::Error("Resource not found: " + path);
        return nullptr;
    }
    // The copy also keeps the running function intact if the builder registers a new one for its
    // own path.
    ResourceBuilder builder = found->second;  // a builder may register more resources
    GameObject* object = builder(parent);
    // A root that is already tagged, as when the builder returns the result of another
    // Instantiate, keeps its first path and serial. Resources built inside the builder are tagged
    // before the outer one, so their serials are lower.
    if (object && !object->GetComponent<ResourceInstance>()) {
        auto* tag = object->AddComponent<ResourceInstance>();
        tag->path = path;
        tag->serial = ++State().instances;
    }
    return object;
}

std::vector<std::string> Resources::LiveInstances() {
    std::vector<const ResourceInstance*> live;
    if (World* world = World::Current())
        world->ForEachObject([&](GameObject* object) {
            if (object->pendingDestroy()) return;
            if (auto* tag = object->GetComponent<ResourceInstance>()) live.push_back(tag);
        });
    std::sort(live.begin(), live.end(), [](auto* a, auto* b) { return a->serial < b->serial; });
    std::vector<std::string> paths;
    for (const ResourceInstance* tag : live) paths.push_back(tag->path);
    return paths;
}

void Resources::SetContentRoot(const std::string& folder) { State().contentRoot = folder; }

const std::string& Resources::ContentRoot() { return State().contentRoot; }

void Resources::RegisterText(const std::string& name, std::string text) { State().texts[name] = std::move(text); }

std::optional<std::string> Resources::LoadText(const std::string& name) {
    auto& state = State();
    if (auto found = state.texts.find(name); found != state.texts.end()) return found->second;
    const std::filesystem::path base = std::filesystem::path(state.contentRoot) / name;
    // The bare name goes first: "notes" is tried as "notes", "notes.json", then "notes.txt". If
    // reading a file yields nothing, the next extension is tried.
    for (const char* extension : {"", ".json", ".txt"}) {
        std::filesystem::path candidate = base;
        candidate += extension;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error))
            if (auto text = platform::ReadFile(candidate)) return text;
    }
    return std::nullopt;
}

std::shared_ptr<Texture> Resources::LoadTexture(const std::string& path) {
    auto& state = State();
    if (auto found = state.textures.find(path); found != state.textures.end()) return found->second;
    const std::filesystem::path base = std::filesystem::path(state.contentRoot) / path;
    for (const char* extension : {"", ".png", ".jpg"}) {
        std::filesystem::path candidate = base;
        candidate += extension;
        std::error_code error;
        if (!std::filesystem::is_regular_file(candidate, error)) continue;
        platform::Image image;
        std::string message;
        if (!platform::LoadImageFile(candidate.string(), &image, &message)) {
            Log::Error("cannot read picture " + candidate.string() + ": " + message);
            // Unlike in LoadText, a file that exists but cannot be loaded ends the search. The
            // failure is not cached, so the next call tries again.
            return nullptr;
        }
        auto texture = std::make_shared<Texture>(std::move(image));
        // The key is the path as requested, so "a" and "a.png" get separate entries.
        state.textures[path] = texture;
        return texture;
    }
    Log::Error("picture not found: " + path);
    return nullptr;
}

// Textures still held elsewhere survive through their shared pointers. SetContentRoot leaves this
// cache alone, so pictures from the former folder are returned until this runs.
void Resources::ClearCaches() { State().textures.clear(); }

}  // namespace engine
