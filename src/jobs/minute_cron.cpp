/*
 * Fires a task once per whole minute from a scheduler thread, with each firing on a thread of its
 * own. The scheduler waits for the due time, calls fire() and works out the next minute; busy_
 * tells it whether the last firing has ended. mutex_ guards the flags and counters, while firing_
 * is touched by the scheduler alone until stop() has joined it. A job that has been stopped cannot
 * be started again.
 */
#include "jobs/minute_cron.hpp"

#include <algorithm>
#include <exception>

#include "frame/log.hpp"

namespace jox::jobs {

// Half past 10:04 gives 10:05:00, and exactly 10:05:00 gives 10:06:00, so a due time never yields
// itself.
WallTime next_whole_minute(WallTime t) { return std::chrono::floor<std::chrono::minutes>(t) + std::chrono::minutes(1); }

MinuteCron::MinuteCron(std::string name, Task task, WallClock clock)
    : name_(std::move(name)), task_(std::move(task)), clock_(std::move(clock)) {}

MinuteCron::~MinuteCron() { stop(); }

void MinuteCron::start() {
    std::lock_guard lock(mutex_);
    if (scheduler_.joinable() || stopping_) return;
    scheduler_ = std::thread([this] { schedule(); });
}

void MinuteCron::stop() {
    {
        // Set under the mutex so that wait_until cannot check the flag, miss the notification and
        // then fall asleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Reaches a task under way through its token; a task that ignores the token holds up the join
    // below until it returns.
    stop_source_.request_stop();
    wake_.notify_all();
    if (scheduler_.joinable()) scheduler_.join();
    // The scheduler has ended: no one starts a firing any more.
    if (firing_.joinable()) firing_.join();
}

uint64_t MinuteCron::fired() const {
    std::lock_guard lock(mutex_);
    return fired_;
}

uint64_t MinuteCron::skipped() const {
    std::lock_guard lock(mutex_);
    return skipped_;
}

uint64_t MinuteCron::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

// Returns true once the clock has reached `due` and false when the job is stopping.
bool MinuteCron::wait_until(WallTime due) {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = clock_.now();
        if (now >= due) return true;
        // The cast drops fractions: with 0.4 ms left it gives 0, and the added millisecond makes
        // this a 1 ms sleep instead of a busy loop.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - now) +
                          std::chrono::milliseconds(1);
        // Waking early, by recheck or spuriously, does no harm, as the loop reads the clock again.
        wake_.wait_for(lock, std::min(left, clock_.recheck));
    }
    return false;
}

// If due is 10:05 and the clock reads 10:09:20 after the firing, the next is 10:10. If the clock
// was set back to 10:04:50, the max keeps 10:05 as the base, so the next is 10:06 and 10:05 does
// not fire twice.
void MinuteCron::schedule() {
    WallTime due = next_whole_minute(clock_.now());
    while (wait_until(due)) {
        fire(due);
        // A clock that jumped ahead fires once for the minute it lands in, not once per missed minute.
        due = next_whole_minute(std::max(due, clock_.now()));
    }
}

void MinuteCron::fire(WallTime at) {
    std::unique_lock lock(mutex_);
    if (busy_) {
        ++skipped_;
        // Released before logging, so that the counters and stop() do not wait on the log.
        lock.unlock();
        log::warn("previous firing still running, firing skipped", {{"job", name_}});
        return;
    }
    // Set before the thread exists; set inside the thread, it could come too late for the next
    // call to see.
    busy_ = true;
    ++fired_;
    lock.unlock();
    // The previous firing has ended (busy_ was false): its thread only needs joining.
    if (firing_.joinable()) firing_.join();
    firing_ = std::thread([this, at] {
        try {
            task_(at, stop_source_.get_token());
        } catch (const std::exception& e) {
            log::error("job firing failed", {{"job", name_}, {"error", e.what()}});
        } catch (...) {
            log::error("job firing failed", {{"job", name_}, {"error", "unknown fault"}});
        }
        // Reached after a task that threw as well, so such a firing counts as finished and the
        // next one is not skipped.
        std::lock_guard done(mutex_);
        busy_ = false;
        ++finished_;
    });
}

}  // namespace jox::jobs
