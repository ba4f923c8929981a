#pragma once
// One synchronisation loop: runs its task one period after the start and then every period, or at once
// when triggered. A tick that falls due while the task runs is taken once afterwards; further missed
// ticks are dropped. The task body never ends the loop: whatever it throws is caught and logged.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace jox::chain::sync {

using SteadyTime = std::chrono::steady_clock::time_point;
using SteadyNow = std::function<SteadyTime()>;

struct LoopClock {
    SteadyNow now = [] { return std::chrono::steady_clock::now(); };
    // How long the loop sleeps at most before looking at `now` again; only a clock that is moved by
    // hand (tests) needs a short one.
    std::chrono::milliseconds recheck{std::chrono::hours(1)};
};

class TickerLoop {
public:
    TickerLoop(std::string name, std::string start_message, std::chrono::milliseconds period,
               std::function<void()> task, LoopClock clock = {});
    ~TickerLoop();
    TickerLoop(const TickerLoop&) = delete;
    TickerLoop& operator=(const TickerLoop&) = delete;

    void start();
    // Ends the loop after the task under way (if any) and joins it.
    void stop();
    // The loop's trigger queue (capacity 10): false when it is full.
    bool trigger();

    const std::string& name() const { return name_; }
    uint64_t runs() const;
    bool running() const;

    static constexpr int kTriggerCapacity = 10;

private:
    void run();
    // Waits for the next tick or trigger; false when the loop is stopping.
    bool wait_for_turn(SteadyTime& next_tick);

    std::string name_;
    std::string start_message_;
    std::chrono::milliseconds period_;
    std::function<void()> task_;
    LoopClock clock_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool started_ = false;
    int triggers_ = 0;
    uint64_t runs_ = 0;
    std::thread thread_;
};

}  // namespace jox::chain::sync
