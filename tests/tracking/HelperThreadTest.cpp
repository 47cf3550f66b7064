/*
 * SplitInTwo is observed from outside, through thread ids, flags and signal masks. The tests rely
 * on the first callable running on a helper thread, the second running alongside it, and the call
 * returning or throwing only when both are over. Many captured locals are plain variables written
 * on the helper and read after the call, so that wait is also what makes these reads free of
 * races.
 */
#include "platform/tracking/HelperThread.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using platform::SplitInTwo;

TEST(HelperThread, BothHalvesRunAtOnceOnTwoThreadsAndTheHelperIsKept) {
    std::vector<std::thread::id> helpers;
    for (int round = 0; round < 3; ++round) {
        // Each half waits (a while at most) for the other to have started: both see the other
        // only when they run at once.
        std::atomic<int> started{0}, met{0};
        std::thread::id there;
        const auto meet = [&] {
            ++started;
            // The time limit turns a one-after-the-other run into a failure instead of a hang: the
            // first half would give up with started at 1 and not count itself, the second would
            // see 2, and met would end at 1.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (started.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            if (started.load() == 2) ++met;
        };
        SplitInTwo(
            [&] {
                there = std::this_thread::get_id();
                meet();
            },
            meet);
        EXPECT_EQ(met.load(), 2);
        EXPECT_NE(there, std::this_thread::get_id());
        helpers.push_back(there);
    }
    EXPECT_EQ(helpers[0], helpers[1]);
    EXPECT_EQ(helpers[1], helpers[2]);
}

TEST(HelperThread, CallersOnOtherThreadsHaveHelpersOfTheirOwn) {
    std::thread::id mine, theirs, theirCaller;
    SplitInTwo([&] { mine = std::this_thread::get_id(); }, [] {});
    std::thread other([&] {
        theirCaller = std::this_thread::get_id();
        SplitInTwo([&] { theirs = std::this_thread::get_id(); }, [] {});
    });
    other.join();
    // The first helper belongs to a thread that is still running, so its id cannot have been
    // handed on to the later thread's helper.
    EXPECT_NE(mine, theirs);
    EXPECT_NE(theirs, theirCaller);
}

TEST(HelperThread, AnExceptionOfEitherHalfComesBackAfterBothFinished) {
    std::atomic<bool> hereDone{false}, thereDone{false};
    EXPECT_THROW(SplitInTwo([&] { throw std::runtime_error("there"); }, [&] { hereDone = true; }), std::runtime_error);
    EXPECT_TRUE(hereDone);
    try {
        SplitInTwo(
            [&] {
                // The sleep lets the caller's half throw first. A split that passed that exception
                // on without waiting would reach the catch with thereDone still false.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                thereDone = true;
                // A logic_error is no runtime_error, so if this one were rethrown instead, the
                // catch below would not take it and the test would fail.
                throw std::logic_error("there");
            },
            [] { throw std::runtime_error("here"); });
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "here");  // ours first, and only once theirs is over
        EXPECT_TRUE(thereDone);
    }
    // The helper is still there for the next split.
    int sum = 0;
    SplitInTwo([&] { sum += 1; }, [] {});
    EXPECT_EQ(sum, 1);
}

TEST(HelperThread, TheHelperTakesNoSignals) {
    bool termBlocked = false, intBlocked = false;
    std::thread fresh([&] {  // a caller whose helper is started here, with every signal open
        sigset_t none;
        sigemptyset(&none);
        // A new thread inherits its creator's mask. With nothing blocked here, a signal found
        // blocked on the helper was blocked on purpose.
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        SplitInTwo(
            [&] {
                sigset_t now;
                pthread_sigmask(SIG_SETMASK, nullptr, &now);
                termBlocked = sigismember(&now, SIGTERM) == 1;
                intBlocked = sigismember(&now, SIGINT) == 1;
            },
            [] {});
        sigset_t after;
        pthread_sigmask(SIG_SETMASK, nullptr, &after);
        EXPECT_EQ(sigismember(&after, SIGTERM), 0) << "the caller's own mask is left as it was";
    });
    fresh.join();
    EXPECT_TRUE(termBlocked);
    EXPECT_TRUE(intBlocked);
}

}  // namespace
