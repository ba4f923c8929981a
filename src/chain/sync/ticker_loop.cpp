/*
 * Runs one task on its own thread, periodically or on request. `run` alternates between
 * `wait_for_turn`, which decides under `mutex_`, and the task, which runs without that lock so
 * that `trigger` stays usable meanwhile. A loop starts at most once, since `started_` stays set
 * after `stop`.
 */
#include "chain/sync/ticker_loop.hpp"

#include <algorithm>
#include <exception>

#include "frame/log.hpp"

namespace jox::chain::sync {

// A period below 1 ms is raised to 1 ms: with zero or less, the catch-up loop in `wait_for_turn`
// could not move `next_tick` past the current time.
TickerLoop::TickerLoop(std::string name, std::string start_message, std::chrono::milliseconds period,
                       std::function<void()> task, LoopClock clock)
    : name_(std::move(name)),
      start_message_(std::move(start_message)),
      period_(std::max(period, std::chrono::milliseconds(1))),
      task_(std::move(task)),
      clock_(std::move(clock)) {}

TickerLoop::~TickerLoop() { stop(); }

void TickerLoop::start() {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
    thread_ = std::thread([this] { run(); });
}

void TickerLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // A task may call this from the loop's own thread, which cannot join itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool TickerLoop::trigger() {
    {
        std::lock_guard lock(mutex_);
        if (triggers_ >= kTriggerCapacity) return false;
        ++triggers_;
    }
    wake_.notify_all();
    return true;
}

uint64_t TickerLoop::runs() const {
    std::lock_guard lock(mutex_);
    return runs_;
}

bool TickerLoop::running() const {
    std::lock_guard lock(mutex_);
    return started_ && !stopping_;
}

bool TickerLoop::wait_for_turn(SteadyTime& next_tick) {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // A trigger leaves `next_tick` alone, so the periodic run still comes at its time.
        if (triggers_ > 0) {
            --triggers_;
            return true;
        }
        const SteadyTime now = clock_.now();
        // With a 60 s period, a tick due at 60 s and a clock at 190 s, `next_tick` becomes 240 s
        // and the task runs once.
        if (now >= next_tick) {
            // One run for every tick that fell due meanwhile; the next tick stays on the period's grid.
            while (next_tick <= now) next_tick += period_;
            return true;
        }
        auto sleep = std::min<std::chrono::steady_clock::duration>(next_tick - now, clock_.recheck);
        wake_.wait_for(lock, sleep);
    }
    return false;
}

void TickerLoop::run() {
    log::info(start_message_);
    SteadyTime next_tick = clock_.now() + period_;
    while (wait_for_turn(next_tick)) {
        try {
            task_();
        } catch (const std::exception& e) {
            log::error("sync loop task failed", {{"loop", name_}, {"error", e.what()}});
        } catch (...) {
            log::error("sync loop task failed", {{"loop", name_}, {"error", "unknown fault"}});
        }
        std::lock_guard lock(mutex_);
        ++runs_;
    }
}

}  // namespace jox::chain::sync
