/*
 * Runs sequences by keeping each one's root task in a list and resuming the innermost nested task
 * when its wait is over. The wait functions build a condition and a phase, which the awaiter
 * stores in the promise; Tick then tests them once per phase. Start runs a task up to its first
 * wait. Stopping or finishing only marks an entry, and Sweep destroys marked entries once no
 * sequence is being resumed, so a sequence can stop itself or others while it runs.
 */
#include "engine/Coroutine.h"

#include <algorithm>

#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Time.h"
#include "engine/World.h"

namespace engine {

// Ends a sequence by handing control straight to the one awaiting it, whose await_resume rethrows
// any stored error. A root has no continuation, so the no-op handle returns control to whoever
// called resume.
std::coroutine_handle<> Task::FinalAwaiter::await_suspend(Handle finished) noexcept {
    auto& promise = finished.promise();
    promise.finished = true;
    if (auto parent = Handle::from_address(promise.continuation ? promise.continuation.address() : nullptr)) {
        // Unlinked before the parent goes on, because the parent then destroys the nested frame
        // and Leaf would otherwise follow a dead handle.
        parent.promise().child = {};
        return parent;
    }
    return std::noop_coroutine();
}

// The frame test makes even a wait of 0 seconds last until a later frame. The small tolerance
// keeps rounding in the summed time from costing an extra frame.
detail::WaitAwaiter WaitSeconds(float seconds) {
    const long startFrame = Time::frameCount();
    const double until = Time::timeAsDouble() + seconds;
    return {[=] { return Time::frameCount() > startFrame && Time::timeAsDouble() >= until - 1e-9; },
            WaitPhase::Update, false};
}

// Same as WaitSeconds but on unscaled time, so it also ends while the time scale is 0.
detail::WaitAwaiter WaitRealSeconds(float seconds) {
    const long startFrame = Time::frameCount();
    const double until = Time::unscaledTimeAsDouble() + seconds;
    return {[=] { return Time::frameCount() > startFrame && Time::unscaledTimeAsDouble() >= until - 1e-9; },
            WaitPhase::Update, false};
}

detail::WaitAwaiter NextFrame() {
    const long startFrame = Time::frameCount();
    return {[=] { return Time::frameCount() > startFrame; }, WaitPhase::Update, false};
}

detail::WaitAwaiter EndOfFrame() {
    const long startFrame = Time::frameCount();
    // Awaited while the end of a frame is being ticked, it means the end of the next one.
    World* world = World::Current();
    const bool fromEndOfFrame = world && world->coroutines().tickingEndOfFrame();
    // A wait begun in the update of frame 7 ends at the end of frame 7; one begun while that end
    // is being ticked needs frame 8.
    return {[=] { return !fromEndOfFrame || Time::frameCount() > startFrame; }, WaitPhase::EndOfFrame, false};
}

// The final true lets the awaiter test the predicate at once and carry on without suspending if it
// holds.
detail::WaitAwaiter detail::WaitUntilFunction(std::function<bool()> predicate) {
    return {std::move(predicate), WaitPhase::Update, true};
}

detail::WaitAwaiter detail::WaitWhileFunction(std::function<bool()> predicate) {
    return {[predicate = std::move(predicate)] { return !predicate(); }, WaitPhase::Update, true};
}

// Entries live behind unique_ptr, so a reference to one stays good when the list grows because a
// running sequence starts another.
struct CoroutineRunner::Entry {
    uint64_t id = 0;
    Ref<Component> owner;
    // Tells a sequence that never had an owner from one whose owner has been destroyed, since the
    // reference is null in both cases.
    bool hasOwner = false;
    Task task;
    std::string name;
    bool cancelled = false;
};

CoroutineRunner::CoroutineRunner() = default;
CoroutineRunner::~CoroutineRunner() { Clear(); }

namespace {
// Only the innermost task is suspended on a real wait; the tasks above it are waiting for their
// child.
Task::Handle Leaf(Task::Handle handle) {
    while (handle && handle.promise().child) handle = handle.promise().child;
    return handle;
}
}  // namespace

void CoroutineRunner::Resume(Entry& entry) {
    auto leaf = Leaf(entry.task.handle());
    if (!leaf || leaf.promise().finished) return;
    // Cleared before resuming, since the code that runs may store its next wait in this same
    // promise.
    leaf.promise().ready = nullptr;
    // While this is above zero, Stop and StopAll only mark entries, so a frame is not destroyed
    // while its own code is running.
    ++ticking_;
    leaf.resume();
    --ticking_;
    // The root is checked, not the leaf: a leaf that ends continues into its parents, and the
    // whole chain may finish in one resume.
    auto root = entry.task.handle();
    if (root.promise().finished) {
        if (root.promise().error) {
            try {
                std::rethrow_exception(root.promise().error);
            } catch (const std::exception& error) {
                Log::Error("sequence " + entry.name + " failed: " + error.what());
            } catch (...) {
                Log::Error("sequence " + entry.name + " failed");
            }
        }
        entry.cancelled = true;
    }
}

CoroutineHandle CoroutineRunner::Start(Component* owner, Task task, std::string debugName) {
    if (!task.Valid()) return {};
    if (owner && (!owner->IsAlive() || !owner->gameObject() || !owner->gameObject()->activeInHierarchy())) {
        Log::Error("cannot start sequence " + debugName + ": its object is inactive");
        return {};
    }
    auto entry = std::make_unique<Entry>();
    entry->id = nextId_++;
    entry->owner = owner;
    entry->hasOwner = owner != nullptr;
    entry->task = std::move(task);
    entry->name = std::move(debugName);
    Entry* raw = entry.get();
    entries_.push_back(std::move(entry));
    Resume(*raw);
    CoroutineHandle handle{raw->id};
    // The task finished or was stopped during its first run, so there is nothing left to stop.
    if (raw->cancelled) handle = {};
    if (ticking_ == 0) Sweep();
    return handle;
}

void CoroutineRunner::Stop(CoroutineHandle handle) {
    if (!handle) return;
    for (auto& entry : entries_)
        if (entry->id == handle.id) entry->cancelled = true;
    if (ticking_ == 0) Sweep();
}

void CoroutineRunner::StopAll(const Component* owner) {
    for (auto& entry : entries_)
        if (entry->hasOwner && entry->owner.Get() == owner) entry->cancelled = true;
    // An owner that is already gone reads as null: catch those too.
    for (auto& entry : entries_)
        if (entry->hasOwner && !entry->owner) entry->cancelled = true;
    if (ticking_ == 0) Sweep();
}

bool CoroutineRunner::IsRunning(CoroutineHandle handle) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const auto& entry) { return entry->id == handle.id && !entry->cancelled; });
}

void CoroutineRunner::Tick(WaitPhase phase) {
    tickingEndOfFrame_ = phase == WaitPhase::EndOfFrame;
    ++ticking_;
    // Sequences started during this tick have already had their first run and are not looked at
    // until a later tick.
    const size_t count = entries_.size();
    for (size_t i = 0; i < count && i < entries_.size(); ++i) {
        Entry& entry = *entries_[i];
        if (entry.cancelled) continue;
        // Checked before the phase and the wait, so an inactive owner ends its sequences whatever
        // they are waiting for.
        if (entry.hasOwner) {
            Component* owner = entry.owner.Get();
            if (!owner || !owner->gameObject() || !owner->gameObject()->activeInHierarchy()) {
                entry.cancelled = true;
                continue;
            }
        }
        auto leaf = Leaf(entry.task.handle());
        if (!leaf) {
            entry.cancelled = true;
            continue;
        }
        auto& promise = leaf.promise();
        if (promise.phase != phase) continue;
        if (promise.ready && !promise.ready()) continue;
        Resume(entry);
    }
    --ticking_;
    tickingEndOfFrame_ = false;
    if (ticking_ == 0) Sweep();
}

void CoroutineRunner::Sweep() {
    // Destroying a frame can run code that stops other sequences; loop until stable.
    while (true) {
        auto it = std::find_if(entries_.begin(), entries_.end(), [](const auto& entry) { return entry->cancelled; });
        if (it == entries_.end()) return;
        // Taken out of the list before it is destroyed, so destructors that call back into the
        // runner find the list in order. The raised counter keeps them from starting a Sweep
        // inside this one; what they mark is found on the next round.
        std::unique_ptr<Entry> doomed = std::move(*it);
        entries_.erase(it);
        ++ticking_;
        doomed.reset();
        --ticking_;
    }
}

void CoroutineRunner::Clear() {
    for (auto& entry : entries_) entry->cancelled = true;
    Sweep();
}

size_t CoroutineRunner::Count() const {
    return static_cast<size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const auto& entry) { return !entry->cancelled; }));
}

std::vector<std::string> CoroutineRunner::Describe() const {
    std::vector<std::string> lines;
    for (auto& entry : entries_)
        if (!entry->cancelled) lines.push_back(entry->name);
    return lines;
}

}  // namespace engine
