/*
 * Implements the object tree: rectangle layout and its matrices, component life cycle, and
 * ownership of children by their parents. Layout turns anchors, offsets and pivot into a world
 * matrix, which the corner, bounds and hit tests then read. Activity flows down the tree through
 * RefreshActive, while setEnabled and AttachComponent handle single components; all three use the
 * same flags, so creation runs once and enable and disable calls alternate. Destruction is only
 * marked and scheduled here, and the current World is asked to carry it out.
 */
#include "engine/Object.h"

#include <algorithm>
#include <numbers>

#include "engine/Log.h"
#include "engine/World.h"

namespace engine {

// --- Matrix2D ------------------------------------------------------------------

Matrix2D Matrix2D::Inverse() const {
    const float det = a * d - b * c;
    // A collapsed matrix, such as one with a zero scale, has no inverse. The all-zero result maps
    // every point to the origin, so callers that care must test the determinant themselves, as
    // ScreenToLocal does.
    if (std::fabs(det) < 1e-12f) return {0, 0, 0, 0, 0, 0};
    const float inv = 1.f / det;
    Matrix2D m;
    m.a = d * inv;
    m.b = -b * inv;
    m.c = -c * inv;
    m.d = a * inv;
    // Uses the already inverted a to d, so it must come after them. For scale 2 and tx 10, m.a is
    // 0.5 and m.tx is -5, which takes 12 back to 1.
    m.tx = -(m.a * tx + m.c * ty);
    m.ty = -(m.b * tx + m.d * ty);
    return m;
}

Matrix2D Matrix2D::Rotate(float degrees) {
    if (degrees == 0.f) return {};
    const float radians = degrees * std::numbers::pi_v<float> / 180.f;
    const float cosine = std::cos(radians);
    const float sine = std::sin(radians);
    // 90 degrees sends (1, 0) to (0, 1), which is clockwise on screen because y grows downward.
    return {cosine, sine, -sine, cosine, 0, 0};
}

// --- RectTransform ------------------------------------------------------------

void RectTransform::setOffsetMin(Vec2 value) {
    // Read before the fields change, since the far edge has to stay where it is. With the pivot at
    // 0.5, a maximum of 100 and a new minimum of 20 give a sizeDelta of 80 and an anchoredPosition
    // of 60.
    const Vec2 maxOffset = offsetMax();
    sizeDelta = maxOffset - value;
    anchoredPosition = value + Vec2{sizeDelta.x * pivot.x, sizeDelta.y * pivot.y};
}

void RectTransform::setOffsetMax(Vec2 value) {
    const Vec2 minOffset = offsetMin();
    sizeDelta = value - minOffset;
    anchoredPosition = minOffset + Vec2{sizeDelta.x * pivot.x, sizeDelta.y * pivot.y};
}

// Takes insets from the parent's edges, positive inward, hence the negated right and bottom. In a
// parent 400 wide, left 10 and right 30 give a sizeDelta of -40, so the width is 360.
void RectTransform::Stretch(float left, float top, float right, float bottom) {
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    setOffsetMin({left, top});
    setOffsetMax({-right, -bottom});
}

void RectTransform::Place(Vec2 anchor, Vec2 position, Vec2 size, Vec2 pivotPoint) {
    anchorMin = anchorMax = anchor;
    pivot = pivotPoint;
    sizeDelta = size;
    anchoredPosition = position;
}

// Needs the parent's finished size and matrix, so parents must be laid out before their children.
// Continuing the example of Stretch, with both pivots at 0.5: span is 400, size 360, the reference
// lands at 0 and anchoredPosition is -10. The left edge is then at -190, which is 10 inside the
// parent's edge at -200.
void RectTransform::Layout(Vec2 parentSize, Vec2 parentPivot, const Matrix2D& parentWorld) {
    const Vec2 span{parentSize.x * (anchorMax.x - anchorMin.x), parentSize.y * (anchorMax.y - anchorMin.y)};
    size_ = span + sizeDelta;
    // The anchor reference point, in the parent's local frame (origin at the parent's pivot).
    const Vec2 parentTopLeft{-parentSize.x * parentPivot.x, -parentSize.y * parentPivot.y};
    const Vec2 reference{parentTopLeft.x + parentSize.x * anchorMin.x + span.x * pivot.x,
                         parentTopLeft.y + parentSize.y * anchorMin.y + span.y * pivot.y};
    const Vec2 pivotInParent = reference + anchoredPosition;
    // Scale applies first, then rotation, then translation, so both turn and scale happen around
    // the pivot. Changing the order would make the object swing away from its place.
    Matrix2D local = Matrix2D::Translate(pivotInParent);
    if (rotation != 0.f) local = local * Matrix2D::Rotate(rotation);
    if (scale.x != 1.f || scale.y != 1.f) local = local * Matrix2D::Scale(scale);
    world_ = parentWorld * local;
}

// Corners run top left, top right, bottom right, bottom left in local terms; rotation may put them
// elsewhere on screen.
void RectTransform::WorldCorners(Vec2 out[4]) const {
    const RectF r = localRect();
    out[0] = world_.Apply({r.x, r.y});
    out[1] = world_.Apply({r.x + r.w, r.y});
    out[2] = world_.Apply({r.x + r.w, r.y + r.h});
    out[3] = world_.Apply({r.x, r.y + r.h});
}

// Gives the upright box around the four corners, which is larger than the rectangle when it is
// rotated: a square of side 100 turned by 45 degrees gets a box about 141 wide.
RectF RectTransform::WorldBounds() const {
    Vec2 corners[4];
    WorldCorners(corners);
    float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const Vec2& corner : corners) {
        minX = std::min(minX, corner.x);
        maxX = std::max(maxX, corner.x);
        minY = std::min(minY, corner.y);
        maxY = std::max(maxY, corner.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

bool RectTransform::ScreenToLocal(Vec2 screen, Vec2* local) const {
    const float det = world_.a * world_.d - world_.b * world_.c;
    // Without this test, the zero matrix from Inverse would turn every screen point into the
    // pivot, and a collapsed object would seem to be hit everywhere. The output is left untouched
    // on failure.
    if (std::fabs(det) < 1e-12f) return false;
    *local = world_.Inverse().Apply(screen);
    return true;
}

bool RectTransform::ContainsScreenPoint(Vec2 screen) const {
    Vec2 local;
    if (!ScreenToLocal(screen, &local)) return false;
    const RectF r = localRect();
    // Compared in local space, so rotated and scaled rectangles are tested exactly. Points on the
    // edges count as inside.
    return local.x >= r.x && local.x <= r.x + r.w && local.y >= r.y && local.y <= r.y + r.h;
}

// --- Component ----------------------------------------------------------------

Component::~Component() = default;

RectTransform& Component::rect() const { return owner_->rect(); }

const std::string& Component::name() const { return owner_->name(); }

// Reached when a subclass doesn't override OnUpdate, or when its override calls the base; either
// way the mark is set.
void Component::OnUpdate() { updateUnused_ = true; }

bool Component::isActiveAndEnabled() const {
    return enabled_ && !destroyed_ && owner_ && owner_->activeInHierarchy();
}

void Component::setEnabled(bool value) {
    if (enabled_ == value) return;
    enabled_ = value;
    // On an inactive object only the flag is stored; RefreshActive acts on it when the object
    // becomes active.
    if (!owner_ || !owner_->activeInHierarchy() || destroyed_ || dying_) return;
    World* world = World::Current();
    World::HookScope hooks(world);
    if (value) {
        if (!created_) {
            created_ = true;
            OnCreated();
        }
        // Everything is tested again because OnCreated may have disabled the component,
        // deactivated its object or already led to OnEnabled.
        if (!enabledCalled_ && enabled_ && !dying_ && owner_->activeInHierarchy()) {
            // Set before the hook, so that a nested call from inside it can't enable a second
            // time.
            enabledCalled_ = true;
            OnEnabled();
            if (world) world->ScheduleFirstFrame(this);
        }
    } else if (enabledCalled_) {
        enabledCalled_ = false;
        OnDisabled();
        if (world) world->OnComponentDisabled(this);
    }
}

CoroutineHandle Component::StartCoroutine(Task task, std::string debugName) {
    World* world = World::Current();
    // Without a current world the task is dropped and the caller gets an empty handle.
    if (!world) return {};
    return world->coroutines().Start(this, std::move(task), std::move(debugName));
}

void Component::StopCoroutine(CoroutineHandle& handle) {
    if (World* world = World::Current()) world->coroutines().Stop(handle);
    // Cleared even when there is no world, so the caller isn't left holding a stale handle.
    handle = {};
}

void Component::StopAllCoroutines() {
    if (World* world = World::Current()) world->coroutines().StopAll(this);
}

bool Component::IsRunning(CoroutineHandle handle) const {
    World* world = World::Current();
    return world && handle && world->coroutines().IsRunning(handle);
}

// --- GameObject ---------------------------------------------------------------

GameObject::~GameObject() = default;

// The parent owns the new object and the returned pointer is only borrowed. Without a parent it
// goes under a scene root, and the result is null when there is no world to supply one.
GameObject* GameObject::Create(std::string name, GameObject* parent) {
    World* world = World::Current();
    if (!parent) {
        if (!world || !world->sceneForNewObjects()) {
            // No scene loaded yet: objects go to the persistent scene.
            parent = world ? world->persistentScene()->root() : nullptr;
        } else {
            parent = world->sceneForNewObjects()->root();
        }
    }
    if (!parent) return nullptr;
    auto object = std::unique_ptr<GameObject>(new GameObject(std::move(name)));
    GameObject* raw = object.get();
    raw->parent_ = parent;
    raw->scene_ = parent->scene_;
    parent->children_.push_back(std::move(object));
    // Set directly, with no RefreshActive, because a new object has no components whose hooks
    // could run.
    raw->activeInHierarchy_ = parent->activeInHierarchy_ && raw->activeSelf_;
    return raw;
}

void GameObject::Destroy(GameObject* object) {
    if (!object) return;
    if (!object->parent_) {
        Log::Warning("Destroy refused: " + object->name_ + " is a scene's root");
        return;
    }
    if (object->pendingDestroy_) {
        Log::Warning("Destroy refused: " + object->ToString() + " is already being destroyed");
        return;
    }
    // The object stays in the tree for now, but FindChild and FindDeep skip it from here on.
    object->pendingDestroy_ = true;
    if (World* world = World::Current()) world->ScheduleDestroy(object);
}

void GameObject::DestroyComponent(Component* component) {
    if (!component) return;
    if (component->destroyed_ || component->dying_ || component->destroyQueued_) {
        Log::Warning("Destroy refused: " + component->TypeName() + " on " +
                     (component->owner_ ? component->owner_->name_ : std::string("nothing")) +
                     " is already being destroyed");
        return;
    }
    component->destroyQueued_ = true;
    if (World* world = World::Current()) world->ScheduleDestroy(component);
}

void GameObject::DontDestroyOnLoad(GameObject* object) {
    World* world = World::Current();
    if (!object || !world) return;
    // Climbs to the ancestor just below the scene root, since the whole branch has to move: for
    // root/A/B, passing B moves A.
    GameObject* top = object;
    while (top->parent_ && top->parent_->parent_) top = top->parent_;
    top->SetParent(world->persistentScene()->root());
}

void GameObject::AttachComponent(std::unique_ptr<Component> component) {
    Component* raw = component.get();
    // Owner and list entry are in place before the hooks run, so OnCreated can already use rect or
    // name.
    raw->owner_ = this;
    components_.push_back(std::move(component));
    // Added to an object that is being torn down, it goes with it without hooks.
    if (!activeInHierarchy_ || dying_) return;
    World::HookScope hooks(World::Current());
    raw->created_ = true;
    raw->OnCreated();
    // If OnCreated switches the component off and on again, setEnabled has already called
    // OnEnabled, and enabledCalled_ stops a second call here.
    if (raw->enabled_ && !raw->destroyed_ && !raw->dying_ && activeInHierarchy_ && !raw->enabledCalled_) {
        raw->enabledCalled_ = true;
        raw->OnEnabled();
        if (World* world = World::Current()) world->ScheduleFirstFrame(raw);
    }
}

void GameObject::SetActive(bool value) {
    if (activeSelf_ == value) return;
    activeSelf_ = value;
    // An object without a parent is treated as if it had an active one.
    RefreshActive(parent_ ? parent_->activeInHierarchy_ : true);
}

void GameObject::RefreshActive(bool parentActive) {
    const bool nowActive = parentActive && activeSelf_ && !pendingDestroy_ && !dying_;
    // An unchanged state ends the walk here, so toggling an object under an inactive parent runs
    // no hooks and leaves its subtree alone.
    if (nowActive == activeInHierarchy_) return;
    // Changed before any hook runs, so hooks see the new state and the loops below can notice if a
    // nested call reverses it.
    activeInHierarchy_ = nowActive;
    World* world = World::Current();
    World::HookScope hooks(world);
    // Over snapshots: hooks may add, move or destroy components and children. What they add
    // gets its hooks as it is added; what they move away is refreshed by the move.
    std::vector<Ref<Component>> components;
    components.reserve(components_.size());
    for (auto& component : components_) components.emplace_back(component.get());
    for (const Ref<Component>& ref : components) {
        // A hook turned this object back: that call has done the rest.
        if (activeInHierarchy_ != nowActive) return;
        Component* component = ref.Get();
        // An earlier hook may have destroyed this component or handed it to another owner since
        // the snapshot.
        if (!component || component->owner_ != this || component->destroyed_ || component->dying_) continue;
        if (nowActive) {
            if (!component->created_) {
                component->created_ = true;
                component->OnCreated();
            }
            if (component->enabled_ && !component->enabledCalled_ && activeInHierarchy_ && !component->dying_) {
                component->enabledCalled_ = true;
                component->OnEnabled();
                if (world) world->ScheduleFirstFrame(component);
            }
        } else if (component->enabledCalled_) {
            component->enabledCalled_ = false;
            component->OnDisabled();
            if (world) world->OnComponentDisabled(component);
        }
    }
    // Children follow after the object's own components, both when activating and when
    // deactivating.
    if (children_.empty()) return;
    std::vector<Ref<GameObject>> children;
    children.reserve(children_.size());
    for (auto& child : children_) children.emplace_back(child.get());
    for (const Ref<GameObject>& ref : children) {
        if (activeInHierarchy_ != nowActive) return;
        if (GameObject* child = ref.Get(); child && child->parent_ == this) child->RefreshActive(activeInHierarchy_);
    }
}

void GameObject::SetParent(GameObject* newParent) {
    World* world = World::Current();
    if (!newParent) newParent = (world && world->activeScene()) ? world->activeScene()->root() : nullptr;
    // Scene roots have no parent and can't be moved.
    if (!newParent || newParent == parent_ || !parent_) return;
    if (dying_ || newParent->dying_) {
        Log::Warning("SetParent refused: " + name_ + " or " + newParent->name_ + " is being torn down");
        return;
    }
    // Going under its own descendant would cut the branch off from the tree and make it own
    // itself.
    if (IsAncestorOrSelf(this, newParent)) {
        Log::Warning("SetParent refused: " + name_ + " cannot go under " +
                     (newParent == this ? std::string("itself") : "its own child " + newParent->name_));
        return;
    }
    auto& siblings = parent_->children_;
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& child) { return child.get() == this; });
    if (it == siblings.end()) return;
    // Ownership is taken out first; erasing the entry while it still held the object would delete
    // it.
    std::unique_ptr<GameObject> self = std::move(*it);
    siblings.erase(it);
    parent_ = newParent;
    newParent->children_.push_back(std::move(self));
    std::function<void(GameObject*)> setScene = [&](GameObject* object) {
        object->scene_ = newParent->scene_;
        for (auto& child : object->children_) setScene(child.get());
    };
    // The whole branch gets its new scene before RefreshActive, so hooks that run there see the
    // right one.
    setScene(this);
    RefreshActive(newParent->activeInHierarchy_);
}

int GameObject::SiblingIndex() const {
    if (!parent_) return 0;
    auto& siblings = parent_->children_;
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == this) return static_cast<int>(i);
    return 0;
}

void GameObject::SetSiblingIndex(int index) {
    if (!parent_) return;
    auto& siblings = parent_->children_;
    const int current = SiblingIndex();
    // Out-of-range values land on the nearest end. The list holds at least this object, so the
    // upper bound is never below 0.
    index = std::clamp(index, 0, static_cast<int>(siblings.size()) - 1);
    if (current == index) return;
    std::unique_ptr<GameObject> self = std::move(siblings[static_cast<size_t>(current)]);
    siblings.erase(siblings.begin() + current);
    // The index is the final position, counted after removal: moving A to 2 in A, B, C, D leaves
    // B, C, D and then gives B, C, A, D.
    siblings.insert(siblings.begin() + index, std::move(self));
}

void GameObject::SetAsLastSibling() {
    if (parent_) SetSiblingIndex(static_cast<int>(parent_->children_.size()) - 1);
}

// Looks at direct children only, inactive ones included; the first in sibling order wins when
// names repeat.
GameObject* GameObject::FindChild(std::string_view childName) const {
    for (auto& child : children_)
        if (child->name_ == childName && !child->pendingDestroy_) return child.get();
    return nullptr;
}

// Follows names separated by slashes, one level each. An empty path returns this object, and a
// missing step returns null.
GameObject* GameObject::Find(std::string_view path) const {
    const GameObject* at = this;
    while (!path.empty() && at) {
        const size_t slash = path.find('/');
        at = at->FindChild(path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return const_cast<GameObject*>(at);
}

// Searches depth first, so a match inside an earlier child wins over a later direct child of the
// same name.
GameObject* GameObject::FindDeep(std::string_view objectName, bool includeInactive) const {
    for (auto& child : children_) {
        // Skipping a child skips its whole subtree as well.
        if (child->pendingDestroy_ || (!includeInactive && !child->activeInHierarchy_)) continue;
        if (child->name_ == objectName) return child.get();
        if (auto* found = child->FindDeep(objectName, includeInactive)) return found;
    }
    return nullptr;
}

}  // namespace engine
