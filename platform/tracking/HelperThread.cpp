#include "platform/tracking/HelperThread.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <signal.h>

namespace platform {

namespace {

// One task at a time: the owner hands a task over, does its own half and waits for the task.
class Helper {
public:
    // The helper takes no signals: it outlives the call that started it, and a process that
    // waits for its signals on one thread (SIGTERM to stop, say) must not have them taken here.
    Helper() {
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        try {
            thread_ = std::thread([this] { Loop(); });
        } catch (...) {
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            throw;
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    ~Helper() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    void Start(const std::function<void()>* task) {
        {
            std::lock_guard lock(mutex_);
            task_ = task;
            done_ = false;
            failure_ = nullptr;
        }
        wake_.notify_one();
    }
    // Waits for the task handed over last; its exception, if it threw one.
    std::exception_ptr Finish() {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return done_; });
        return failure_;
    }

private:
    void Loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || task_ != nullptr; });
            if (task_ == nullptr) return;  // stopping, nothing left to do
            const std::function<void()>* task = task_;
            task_ = nullptr;
            lock.unlock();
            std::exception_ptr failure;
            try {
                (*task)();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            failure_ = failure;
            done_ = true;
            finished_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    const std::function<void()>* task_ = nullptr;
    bool done_ = true;
    bool stop_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace

void SplitInTwo(const std::function<void()>& there, const std::function<void()>& here) {
    thread_local Helper helper;
    helper.Start(&there);
    std::exception_ptr mine;
    try {
        here();
    } catch (...) {
        mine = std::current_exception();
    }
    const std::exception_ptr theirs = helper.Finish();
    if (mine) std::rethrow_exception(mine);
    if (theirs) std::rethrow_exception(theirs);
}

}  // namespace platform
