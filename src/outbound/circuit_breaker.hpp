#pragma once
// A circuit breaker: while the peer keeps failing it stops sending requests for a while, then lets a
// few trial requests through and closes again once enough of them succeed in a row.
//
//   closed    -> every request runs; outcomes go into a rolling window of buckets. When the window holds
//                at least `volume_threshold` requests and the failure share reaches `error_percent`, open.
//   open      -> requests fail at once. After `sleep_window` the breaker is half-open.
//   half-open -> up to `half_open_attempts` trial requests per sleep window run; a trial failure opens
//                the breaker again (a new sleep window starts), `required_closing_count` trial successes
//                in a row close it (with an empty window).
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "frame/clock.hpp"
#include "frame/result.hpp"

namespace jox::outbound {

struct BreakerSettings {
    std::string name;
    std::chrono::milliseconds sleep_window{5000};
    int64_t required_closing_count = 1;
    int64_t volume_threshold = 20;
    int error_percent = 50;
    std::chrono::milliseconds rolling_window{10000};
    int bucket_count = 10;
    int64_t half_open_attempts = 1;
    int64_t max_concurrent = 1000;
};

class CircuitBreaker {
public:
    using Clock = frame::SteadyClock;
    enum class State { closed, open, half_open };

    // A ticket for one admitted run; hand it back with the run's outcome.
    struct Permit {
        bool trial = false;
    };

    explicit CircuitBreaker(BreakerSettings settings, Clock clock = nullptr);

    // Admits a run, or answers why not (open breaker, trial budget spent, too many runs at once).
    Result<Permit> acquire();
    // Records the outcome of an admitted run; every acquired permit must be released exactly once.
    void release(const Permit& permit, bool success);

    State state() const;
    const BreakerSettings& settings() const { return settings_; }

private:
    struct Bucket {
        std::chrono::steady_clock::time_point start;
        int64_t successes = 0;
        int64_t failures = 0;
    };

    std::chrono::steady_clock::time_point now() const;
    State state_locked(std::chrono::steady_clock::time_point now) const;
    Bucket& current_bucket(std::chrono::steady_clock::time_point now);
    void drop_old_buckets(std::chrono::steady_clock::time_point now);
    bool should_open(std::chrono::steady_clock::time_point now);
    void open(std::chrono::steady_clock::time_point now);
    void close();

    BreakerSettings settings_;
    Clock clock_;
    mutable std::mutex mutex_;
    bool open_ = false;
    std::chrono::steady_clock::time_point opened_at_{};
    int64_t trials_started_ = 0;   // trials admitted in the current sleep window
    int64_t trial_successes_ = 0;  // trial successes in a row
    int64_t running_ = 0;
    std::deque<Bucket> buckets_;
};

const char* to_string(CircuitBreaker::State state);

}  // namespace jox::outbound
