#pragma once
// Sequences: C++20 coroutines that a component runs over several frames.
//
//   Task FadeInCo() {
//       co_await WaitSeconds(0.2f);        // scaled time
//       co_await WaitRealSeconds(1.f);     // unscaled time
//       co_await NextFrame();
//       co_await EndOfFrame();
//       co_await WaitUntil([&] { return ready; });   // no wait if already true
//       co_await WaitWhile([&] { return busy; });
//       co_await OtherCo();                // nested sequence, resumes when it ends
//   }
//   auto handle = StartCoroutine(FadeInCo(), "FadeInCo");
//
// A Task is move-only; destroying it destroys the coroutine frame (and the frames of
// nested sequences it awaits), running the destructors of their locals. The runner
// ends a sequence when it is stopped by handle, when its owner component is destroyed,
// or when the owner's object is deactivated. Merely disabling the component does not
// end its sequences: they go on while the object is active.
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

class Component;

// When in the frame a waiting sequence is looked at.
enum class WaitPhase { Update, EndOfFrame };

class [[nodiscard]] Task {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle finished) noexcept;
        void await_resume() noexcept {}
    };

    struct promise_type {
        // The current wait: resume when it returns true (checked in `phase`).
        std::function<bool()> ready;
        WaitPhase phase = WaitPhase::Update;
        Handle child;                           // nested sequence being awaited
        std::coroutine_handle<> continuation;   // the sequence awaiting this one
        bool finished = false;
        std::exception_ptr error;

        Task get_return_object() { return Task(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };

    Task() = default;
    explicit Task(Handle handle) : handle_(handle) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { Reset(); }

    bool Valid() const { return static_cast<bool>(handle_); }
    bool Done() const { return !handle_ || handle_.promise().finished; }
    Handle handle() const { return handle_; }

    friend struct NestedAwaiter;
    struct NestedAwaiter;
    friend NestedAwaiter operator co_await(Task&& task);

private:
    void Reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    Handle handle_;
};

// Awaiting a task runs it as a nested sequence.
struct Task::NestedAwaiter {
    Task task;
    bool await_ready() const noexcept { return !task.handle_ || task.handle_.promise().finished; }
    std::coroutine_handle<> await_suspend(Handle parent) noexcept {
        parent.promise().child = task.handle_;
        task.handle_.promise().continuation = parent;
        return task.handle_;  // start the nested sequence right away
    }
    void await_resume() const {
        if (task.handle_ && task.handle_.promise().error) std::rethrow_exception(task.handle_.promise().error);
    }
};
inline Task::NestedAwaiter operator co_await(Task&& task) { return Task::NestedAwaiter{std::move(task)}; }

namespace detail {
// A wait that suspends until `ready` holds, looked at from the next frame's `phase` on.
struct WaitAwaiter {
    std::function<bool()> ready;
    WaitPhase phase = WaitPhase::Update;
    bool skipIfReady = false;  // resume at once when already satisfied
    bool await_ready() const { return skipIfReady && ready && ready(); }
    void await_suspend(Task::Handle handle) {
        handle.promise().ready = std::move(ready);
        handle.promise().phase = phase;
    }
    void await_resume() const noexcept {}
};
}  // namespace detail

// Waits `seconds` of scaled game time (never ends while the time scale is 0).
detail::WaitAwaiter WaitSeconds(float seconds);
// Waits `seconds` of unscaled time.
detail::WaitAwaiter WaitRealSeconds(float seconds);
// Resumes in the next frame's update.
detail::WaitAwaiter NextFrame();
// Resumes at the end of the current frame, after drawing.
detail::WaitAwaiter EndOfFrame();
namespace detail {
detail::WaitAwaiter WaitUntilFunction(std::function<bool()> predicate);
detail::WaitAwaiter WaitWhileFunction(std::function<bool()> predicate);
// g++ 12 destroys a lambda written inside a co_await expression twice. Harmless for a
// lambda that captures only pointers, references and numbers; one that owns something
// (a Ref, a shared_ptr, a string) would free it twice. Such a predicate is named first:
//   auto loaded = [request] { return request->isDone(); };
//   co_await WaitUntil(loaded);
template <class Predicate>
constexpr bool kSafeInCoAwait =
    std::is_lvalue_reference_v<Predicate> || std::is_trivially_destructible_v<std::remove_cvref_t<Predicate>>;
}  // namespace detail

// Waits until the predicate holds, checked once a frame; no wait if it already holds.
template <class Predicate>
detail::WaitAwaiter WaitUntil(Predicate&& predicate) {
    static_assert(detail::kSafeInCoAwait<Predicate>,
                  "a predicate that owns something must be named before co_await (see detail::kSafeInCoAwait)");
    return detail::WaitUntilFunction(std::function<bool()>(std::forward<Predicate>(predicate)));
}
// Waits while the predicate holds; no wait if it already does not.
template <class Predicate>
detail::WaitAwaiter WaitWhile(Predicate&& predicate) {
    static_assert(detail::kSafeInCoAwait<Predicate>,
                  "a predicate that owns something must be named before co_await (see detail::kSafeInCoAwait)");
    return detail::WaitWhileFunction(std::function<bool()>(std::forward<Predicate>(predicate)));
}

// Identifies a running sequence so that it can be stopped.
struct CoroutineHandle {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const CoroutineHandle&) const = default;
};

// Runs every sequence of the world. Owned by the world; components reach it through
// Component::StartCoroutine and friends (engine/Object.h).
class CoroutineRunner {
public:
    CoroutineRunner();
    ~CoroutineRunner();
    // Runs the task until its first wait; returns a handle, or an empty one when it finished at once.
    CoroutineHandle Start(Component* owner, Task task, std::string debugName);
    void Stop(CoroutineHandle handle);
    void StopAll(const Component* owner);
    bool IsRunning(CoroutineHandle handle) const;
    // Resumes every sequence whose wait in this phase is over.
    void Tick(WaitPhase phase);
    void Clear();
    size_t Count() const;
    // The debug names of the running sequences, in start order (diagnostics).
    std::vector<std::string> Describe() const;
    // True while the sequences waiting for the end of the frame are being resumed.
    bool tickingEndOfFrame() const { return tickingEndOfFrame_; }

private:
    struct Entry;
    void Resume(Entry& entry);
    void Sweep();
    std::vector<std::unique_ptr<Entry>> entries_;
    uint64_t nextId_ = 1;
    int ticking_ = 0;
    bool tickingEndOfFrame_ = false;
};

}  // namespace engine
