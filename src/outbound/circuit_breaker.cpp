/*
 * Decides whether a request may run, from the outcomes of earlier ones. A caller takes a permit
 * from acquire(), does its work without the lock, and reports through release(), which feeds the
 * rolling window while closed and the trial counters while open. mutex_ guards all the changing
 * state; the private helpers expect it to be held and get the time passed in, so one call works
 * with one instant.
 */
#include "outbound/circuit_breaker.hpp"

#include <utility>

namespace jox::outbound {

using std::chrono::steady_clock;

CircuitBreaker::CircuitBreaker(BreakerSettings settings, Clock clock)
    : settings_(std::move(settings)), clock_(std::move(clock)) {
    // rolling_window is divided by this count, so zero must not get through.
    if (settings_.bucket_count < 1) settings_.bucket_count = 1;
    // With no trials allowed, an open breaker could never close again.
    if (settings_.half_open_attempts < 1) settings_.half_open_attempts = 1;
    if (settings_.required_closing_count < 1) settings_.required_closing_count = 1;
}

steady_clock::time_point CircuitBreaker::now() const { return clock_ ? clock_() : steady_clock::now(); }

CircuitBreaker::State CircuitBreaker::state() const {
    std::lock_guard lock(mutex_);
    return state_locked(now());
}

// Half-open is not stored but follows from the time since opening: with a 5000 ms sleep window the
// answer is open at 4999 ms and half-open from 5000 ms on.
CircuitBreaker::State CircuitBreaker::state_locked(steady_clock::time_point now) const {
    if (!open_) return State::closed;
    return now - opened_at_ >= settings_.sleep_window ? State::half_open : State::open;
}

Result<CircuitBreaker::Permit> CircuitBreaker::acquire() {
    std::lock_guard lock(mutex_);
    auto t = now();
    State s = state_locked(t);
    if (s == State::open) return make_error("circuit " + settings_.name + " is open");
    // Tested before the trial budget, so a run refused for concurrency does not use up a trial.
    if (running_ >= settings_.max_concurrent)
        return make_error("circuit " + settings_.name + " refused: too many concurrent requests");
    Permit permit;
    if (s == State::half_open) {
        if (trials_started_ >= settings_.half_open_attempts)
            return make_error("circuit " + settings_.name + " is open");
        ++trials_started_;
        permit.trial = true;
    }
    ++running_;
    return permit;
}

void CircuitBreaker::release(const Permit& permit, bool success) {
    std::lock_guard lock(mutex_);
    auto t = now();
    --running_;
    if (open_) {
        // Outcomes of runs admitted before the breaker opened say nothing about the trial.
        if (!permit.trial) return;
        if (!success) {
            open(t);
            return;
        }
        ++trial_successes_;
        // With one attempt and a required count of 3, the first two successes each free the slot
        // for the next trial, and the third closes the breaker.
        if (trial_successes_ >= settings_.required_closing_count) {
            close();
        } else {
            // The next trial may start at once: successes must come in a row, not one per window.
            --trials_started_;
        }
        return;
    }
    Bucket& bucket = current_bucket(t);
    if (success) {
        ++bucket.successes;
    } else {
        ++bucket.failures;
        // Only a failure can open the breaker. With the defaults, 19 failures and then a success
        // reach the volume of 20 without opening it; the next failure does.
        if (should_open(t)) open(t);
    }
}

CircuitBreaker::Bucket& CircuitBreaker::current_bucket(steady_clock::time_point now) {
    drop_old_buckets(now);
    auto width = settings_.rolling_window / settings_.bucket_count;
    // Whole milliseconds are divided, so a window shorter than its bucket count gives 0, and every
    // outcome would start its own bucket.
    if (width.count() <= 0) width = std::chrono::milliseconds(1);
    if (buckets_.empty() || now - buckets_.back().start >= width) buckets_.push_back(Bucket{now});
    return buckets_.back();
}

// Buckets go as a whole, by their start time: with a 10 s window and 1 s buckets, an outcome may
// drop out when it is just over 9 s old.
void CircuitBreaker::drop_old_buckets(steady_clock::time_point now) {
    while (!buckets_.empty() && now - buckets_.front().start >= settings_.rolling_window) buckets_.pop_front();
}

bool CircuitBreaker::should_open(steady_clock::time_point now) {
    drop_old_buckets(now);
    int64_t total = 0, failures = 0;
    for (const auto& b : buckets_) {
        total += b.successes + b.failures;
        failures += b.failures;
    }
    if (total < settings_.volume_threshold || total == 0) return false;
    // Multiplied out to avoid rounding: at 50 percent, 10 failures of 20 open the breaker (1000 >=
    // 1000), 10 of 21 do not (1000 < 1050).
    return failures * 100 >= static_cast<int64_t>(settings_.error_percent) * total;
}

void CircuitBreaker::open(steady_clock::time_point now) {
    open_ = true;
    opened_at_ = now;
    trials_started_ = 0;
    trial_successes_ = 0;
}

void CircuitBreaker::close() {
    open_ = false;
    trials_started_ = 0;
    trial_successes_ = 0;
    // Failures from before the opening must not count again, or the first new failure could reopen
    // the breaker.
    buckets_.clear();
}

const char* to_string(CircuitBreaker::State state) {
    switch (state) {
        case CircuitBreaker::State::closed: return "closed";
        case CircuitBreaker::State::open: return "open";
        case CircuitBreaker::State::half_open: return "half-open";
    }
    return "unknown";
}

}  // namespace jox::outbound
