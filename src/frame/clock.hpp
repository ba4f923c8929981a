#pragma once
// Clocks handed in as callables, so that tests can set the time.
#include <chrono>
#include <functional>

namespace jox::frame {

// Wall-clock time: log stamps, stored times, the times in answers.
using WallClock = std::function<std::chrono::system_clock::time_point()>;
// Monotonic time: waits and windows.
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

}  // namespace jox::frame
