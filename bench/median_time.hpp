#pragma once
// Medians of timed runs: of a list of times, and the median wall time of a benchmark body after one
// warm-up run.
#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

namespace jox::bench {

inline double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

inline double median_ms(const std::function<void()>& body, int runs = 9) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> times;
    body();  // warm-up
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        body();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median(std::move(times));
}

}  // namespace jox::bench
