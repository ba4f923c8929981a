#pragma once
// The speed of the process's background schedule. Tests of the whole process set JOX_TEST_CLOCK_SPEED
// to a factor above 1 so that minutes of periodic work pass in seconds; every periodic task of the
// process reads its time through a clock scaled by that factor.
#include <chrono>
#include <functional>

namespace jox::frame {

// The value of JOX_TEST_CLOCK_SPEED when it is a number above 1, else 1 (real time).
double schedule_speed();

// A clock that starts at the real time of this call and then runs `speed` times as fast.
template <class Clock>
std::function<typename Clock::time_point()> scaled_clock(double speed) {
    const auto real_start = Clock::now();
    return [real_start, speed] {
        const auto passed = std::chrono::duration<double>(Clock::now() - real_start) * speed;
        return real_start + std::chrono::duration_cast<typename Clock::duration>(passed);
    };
}

// How often a loop on a scaled clock looks at it again.
inline constexpr std::chrono::milliseconds kScaledClockRecheck{5};

}  // namespace jox::frame
