#pragma once
// A job that fires at second 0 of every wall-clock minute, the first time at the first whole minute after
// the start. Each firing runs on a thread of its own; a firing that comes while the previous one still
// runs is skipped and logged (the next firing does the whole work again), so firings never pile up.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace jox::jobs {

using WallTime = std::chrono::system_clock::time_point;

struct WallClock {
    std::function<WallTime()> now = [] { return std::chrono::system_clock::now(); };
    // How long the scheduler sleeps at most before looking at `now` again; only a clock that is moved by
    // hand or runs faster than real time needs a short one.
    std::chrono::milliseconds recheck{std::chrono::hours(1)};
};

// The first whole minute strictly after `t`.
WallTime next_whole_minute(WallTime t);

class MinuteCron {
public:
    // `task` gets the firing's scheduled time and a token that tells it the job is stopping.
    using Task = std::function<void(WallTime, std::stop_token)>;
    MinuteCron(std::string name, Task task, WallClock clock = {});
    ~MinuteCron();
    MinuteCron(const MinuteCron&) = delete;
    MinuteCron& operator=(const MinuteCron&) = delete;

    void start();
    // Fires no more; waits for the firing under way (if any) and joins every thread.
    void stop();

    uint64_t fired() const;     // firings that ran their task
    uint64_t skipped() const;   // firings skipped because the previous one still ran
    uint64_t finished() const;  // firings whose task has returned

private:
    void schedule();
    void fire(WallTime at);
    bool wait_until(WallTime due);

    std::string name_;
    Task task_;
    WallClock clock_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool busy_ = false;
    uint64_t fired_ = 0;
    uint64_t skipped_ = 0;
    uint64_t finished_ = 0;
    std::stop_source stop_source_;
    std::thread scheduler_;
    std::thread firing_;
};

}  // namespace jox::jobs
