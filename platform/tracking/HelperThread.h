#pragma once
// A second thread for work split in two halves, kept from one split to the next: starting a
// thread for every split (std::async) costs tens of microseconds each time, and a search of a
// camera picture splits its work a dozen times. Every calling thread gets a helper of its own,
// so callers on several threads never wait for each other.
//
//   platform::SplitInTwo([&] { Match(n / 2, n); }, [&] { Match(0, n / 2); });
#include <functional>

namespace platform {

// Runs `there` on the calling thread's helper thread while `here` runs on the calling thread;
// returns once both have finished. An exception from either is thrown again here (that of
// `here` first), after both have finished. Not to be called again from within `here`.
void SplitInTwo(const std::function<void()>& there, const std::function<void()>& here);

}  // namespace platform
