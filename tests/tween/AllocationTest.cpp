// Counts heap allocations made while a flag is up, by replacing the global operator new
// for this test binary.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "engine/tween/Tween.h"

namespace {
std::atomic<bool> countingAllocations{false};
std::atomic<int> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (countingAllocations.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace engine {
namespace {

TEST(TweenAllocation, SteadyStateUpdateDoesNotAllocate) {
    TweenManager tweens;
    std::vector<TweenValues> values(64);
    for (size_t i = 0; i < values.size(); ++i) {
        TweenValues* value = &values[i];
        auto tween = tweens.To(value, 4, [value] { return *value; }, [value](const TweenValues& next) { *value = next; },
                               {1.f, 2.f, 3.f, 4.f}, 0.5f + 0.01f * static_cast<float>(i));
        tween->SetLoops(-1, i % 2 ? LoopType::Yoyo : LoopType::Restart).SetEase(Ease::OutBack);
        if (i % 4 == 0) tween->SetAngular();
    }
    // A few tweens that finish after the first frames, so that sweeping is exercised too.
    for (int i = 0; i < 8; ++i)
        tweens.To(&values[0], 1, [] { return TweenValues{}; }, [](const TweenValues&) {}, {1.f}, 0.02f * i);
    for (int frame = 0; frame < 10; ++frame) tweens.Update(0.016f, 0.016f);

    allocations = 0;
    countingAllocations = true;
    for (int frame = 0; frame < 600; ++frame) tweens.Update(0.016f, 0.016f);
    countingAllocations = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(tweens.ActiveCount(), values.size());
}

}  // namespace
}  // namespace engine
