#pragma once
// Objects and components: a tree of named objects, each with a rect transform,
// carrying components with lifecycle hooks.
//
// Hook order for every component, kept by the engine:
//   OnCreated   when the component is added to an object that is active in the
//               hierarchy, or when its object first becomes active
//   OnEnabled   after OnCreated, and whenever it becomes enabled and active again
//   OnFirstFrame once, at the start of the first frame update after it was enabled
//   OnUpdate    every frame while enabled and active (only if overridden)
//   OnDisabled  when it or its object is disabled, and before destruction
//   OnDestroyed once, at the end of the frame in which it or its object was destroyed
// Application hooks OnFocus / OnPause reach every live component.
//
// Destruction is deferred to the end of the frame; tree edits made from hooks are
// safe because updates run over a list, not over the tree, and teardown runs over a
// snapshot (World::TearDown says what hooks may do while it runs).
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/Coroutine.h"
#include "platform/Types.h"

namespace engine {

using platform::Color;
using platform::RectF;
using platform::Vec2;

class Component;
class GameObject;
class Scene;

// Something that can be destroyed; weak references see that through a shared token.
class EngineObject {
public:
    EngineObject() = default;
    EngineObject(const EngineObject&) = delete;
    EngineObject& operator=(const EngineObject&) = delete;
    virtual ~EngineObject() = default;
    std::weak_ptr<const void> LifeToken() const { return life_; }
    bool IsAlive() const { return static_cast<bool>(life_); }
protected:
    void EndLife() { life_.reset(); }
private:
    std::shared_ptr<const void> life_ = std::make_shared<int>(0);
};

// A weak reference to a component or object: reads as null once the target is gone.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) : target_(target), token_(target ? target->LifeToken() : std::weak_ptr<const void>{}) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : Ref(other.Get()) {}
    T* Get() const { return token_.expired() ? nullptr : target_; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool operator==(const Ref& other) const { return Get() == other.Get(); }
    bool operator==(const T* other) const { return Get() == other; }
private:
    T* target_ = nullptr;
    std::weak_ptr<const void> token_;
};

// 2D affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct Matrix2D {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    Vec2 Apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Matrix2D operator*(const Matrix2D& o) const {
        return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d, b * o.c + d * o.d,
                a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
    }
    Matrix2D Inverse() const;
    static Matrix2D Translate(Vec2 t) { return {1, 0, 0, 1, t.x, t.y}; }
    static Matrix2D Scale(Vec2 s) { return {s.x, 0, 0, s.y, 0, 0}; }
    static Matrix2D Rotate(float degrees);
};

// Rectangle layout relative to the parent rectangle. Screen convention: x to the
// right, y downwards, anchors (0,0) = parent's top-left, (1,1) = bottom-right.
// anchoredPosition is the pivot's offset from the anchor reference point; sizeDelta
// is the size beyond the anchors' span. rotation is in degrees, clockwise on screen.
class RectTransform {
public:
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 anchoredPosition{0.f, 0.f};
    Vec2 sizeDelta{100.f, 100.f};
    Vec2 pivot{0.5f, 0.5f};
    float rotation = 0.f;
    Vec2 scale{1.f, 1.f};

    // Offsets of the rectangle's top-left and bottom-right corners from their anchors.
    Vec2 offsetMin() const { return anchoredPosition - Vec2{sizeDelta.x * pivot.x, sizeDelta.y * pivot.y}; }
    Vec2 offsetMax() const {
        return anchoredPosition + Vec2{sizeDelta.x * (1.f - pivot.x), sizeDelta.y * (1.f - pivot.y)};
    }
    void setOffsetMin(Vec2 value);
    void setOffsetMax(Vec2 value);
    // Stretch over the whole parent with the given insets.
    void Stretch(float left = 0, float top = 0, float right = 0, float bottom = 0);
    // A fixed-size rectangle at a point anchor.
    void Place(Vec2 anchor, Vec2 position, Vec2 size, Vec2 pivotPoint = {0.5f, 0.5f});

    // --- results of the last layout pass ---
    // Size of the rectangle in its own (unscaled) units.
    Vec2 size() const { return size_; }
    // Local frame (origin at the pivot) to screen pixels.
    const Matrix2D& worldMatrix() const { return world_; }
    // The rectangle in its local frame: top-left at (-w*px, -h*py).
    RectF localRect() const { return {-size_.x * pivot.x, -size_.y * pivot.y, size_.x, size_.y}; }
    // Four screen corners (top-left, top-right, bottom-right, bottom-left).
    void WorldCorners(Vec2 out[4]) const;
    // Axis-aligned bounds of the corners on screen.
    RectF WorldBounds() const;
    // Screen point to the local frame; false when the transform cannot be inverted.
    bool ScreenToLocal(Vec2 screen, Vec2* local) const;
    bool ContainsScreenPoint(Vec2 screen) const;
    // World scale factor along x (for converting screen distances to local units).
    float WorldScaleX() const { return std::sqrt(world_.a * world_.a + world_.b * world_.b); }
    float WorldScaleY() const { return std::sqrt(world_.c * world_.c + world_.d * world_.d); }

    // Computes size and world matrix from the parent's results.
    void Layout(Vec2 parentSize, Vec2 parentPivot, const Matrix2D& parentWorld);

private:
    Vec2 size_{100.f, 100.f};
    Matrix2D world_{};
};

// Base of every component. See the hook order at the top of this file.
class Component : public EngineObject {
public:
    ~Component() override;
    GameObject* gameObject() const { return owner_; }
    RectTransform& rect() const;
    const std::string& name() const;

    bool enabled() const { return enabled_; }
    void setEnabled(bool value);
    // Enabled and its object active in the hierarchy.
    bool isActiveAndEnabled() const;

    // Short type name for logs and dumps.
    virtual std::string TypeName() const { return "Component"; }

    // Finds a component on the same object.
    template <class T> T* GetComponent() const;

    // Sequences owned by this component: they end when it or its object is destroyed or
    // its object is deactivated; disabling only the component lets them go on.
    CoroutineHandle StartCoroutine(Task task, std::string debugName = "sequence");
    void StopCoroutine(CoroutineHandle& handle);
    void StopAllCoroutines();
    bool IsRunning(CoroutineHandle handle) const;

protected:
    Component() = default;
    virtual void OnCreated() {}
    virtual void OnEnabled() {}
    virtual void OnFirstFrame() {}
    virtual void OnUpdate();
    virtual void OnDisabled() {}
    virtual void OnDestroyed() {}
public:
    // Application hooks.
    virtual void OnFocus(bool /*hasFocus*/) {}
    virtual void OnPause(bool /*paused*/) {}

private:
    friend class GameObject;
    friend class World;
    GameObject* owner_ = nullptr;
    bool enabled_ = true;
    bool created_ = false;
    bool enabledCalled_ = false;   // OnEnabled has run and OnDisabled not yet
    bool started_ = false;
    bool destroyed_ = false;
    bool dying_ = false;           // being torn down: no hook brings it back
    bool destroyQueued_ = false;
    bool updateUnused_ = false;    // set by the base OnUpdate: not overridden, stop ticking
    bool inUpdateList_ = false;
    bool inStartList_ = false;
};

// A named node of the scene tree.
class GameObject : public EngineObject {
public:
    ~GameObject() override;

    // Creates an object under `parent`; with no parent it becomes a root of the active scene.
    static GameObject* Create(std::string name, GameObject* parent = nullptr);
    // Marks for destruction at the end of this frame (children included). Asking again, or
    // for a scene's own root, is refused with a log line.
    static void Destroy(GameObject* object);
    // A root object (or a root's descendant, whose root is moved) survives scene loads.
    static void DontDestroyOnLoad(GameObject* object);

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    RectTransform& rect() { return rect_; }
    const RectTransform& rect() const { return rect_; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool value);

    GameObject* parent() const { return parent_; }
    // Moves under another parent (or the scene root when null), keeping the rect transform values.
    // Refused with a log line when it would put the object under itself or its own child, or
    // while either is being torn down.
    void SetParent(GameObject* newParent);
    const std::vector<std::unique_ptr<GameObject>>& children() const { return children_; }
    int SiblingIndex() const;
    void SetAsLastSibling();
    void SetSiblingIndex(int index);
    Scene* scene() const { return scene_; }
    bool pendingDestroy() const { return pendingDestroy_; }

    // Adds a component; OnCreated (and OnEnabled) run now when the object is active.
    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = component.get();
        AttachComponent(std::move(component));
        return raw;
    }
    template <class T> T* GetComponent() const {
        for (auto& component : components_)
            if (auto* found = dynamic_cast<T*>(component.get()); found && !found->destroyed_) return found;
        return nullptr;
    }
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T> T* GetComponentInParent() const {
        for (const GameObject* at = this; at; at = at->parent_)
            if (auto* found = at->GetComponent<T>()) return found;
        return nullptr;
    }
    template <class T> void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    // Removes one component at the end of the frame.
    static void DestroyComponent(Component* component);

    // Child by name, direct children only; and by path "a/b/c".
    GameObject* FindChild(std::string_view childName) const;
    GameObject* Find(std::string_view path) const;
    // Depth-first search of the whole subtree by name.
    GameObject* FindDeep(std::string_view objectName, bool includeInactive = true) const;

    // Text form for logs: name and type.
    std::string ToString() const { return name_ + " (GameObject)"; }

private:
    friend class World;
    friend class Scene;
    friend class Component;
    explicit GameObject(std::string name) : name_(std::move(name)) {}
    void AttachComponent(std::unique_ptr<Component> component);
    void RefreshActive(bool parentActive);

    std::string name_;
    RectTransform rect_;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    bool pendingDestroy_ = false;
    bool dying_ = false;           // being torn down right now
    GameObject* parent_ = nullptr;
    Scene* scene_ = nullptr;
    std::vector<std::unique_ptr<GameObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

// Whether `object` is `ancestor` or lies below it.
inline bool IsAncestorOrSelf(const GameObject* ancestor, const GameObject* object) {
    for (const GameObject* at = object; at; at = at->parent())
        if (at == ancestor) return true;
    return false;
}

template <class T> T* Component::GetComponent() const { return owner_ ? owner_->GetComponent<T>() : nullptr; }

template <class T> T* GameObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (auto* found = GetComponent<T>()) return found;
    for (auto& child : children_)
        if (auto* found = child->GetComponentInChildren<T>(includeInactive)) return found;
    return nullptr;
}

template <class T> void GameObject::GetComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) return;
    for (auto& component : components_)
        if (auto* found = dynamic_cast<T*>(component.get()); found && !component->destroyed_) out.push_back(found);
    for (auto& child : children_) child->GetComponentsInChildren<T>(out, includeInactive);
}

}  // namespace engine
