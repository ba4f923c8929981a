// The loop timing on a clock moved by hand: first run one period after the start, missed ticks
// collapse into one, triggers run at once, a failing task does not end the loop.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "chain/sync/ticker_loop.hpp"

namespace jox::chain::sync {
namespace {

using namespace std::chrono_literals;

class ManualClock {
public:
    SteadyTime now() const {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void advance(std::chrono::milliseconds by) {
        std::lock_guard lock(mutex_);
        now_ += by;
    }
    LoopClock loop_clock() {
        return LoopClock{[this] { return now(); }, 2ms};
    }

private:
    mutable std::mutex mutex_;
    SteadyTime now_{};
};

// Waits (without a time limit on the outcome) until the loop has run `n` times.
void wait_runs(const TickerLoop& loop, uint64_t n) {
    for (int i = 0; i < 5000 && loop.runs() < n; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_GE(loop.runs(), n);
}

// Gives the loop time to notice a clock change it should not act on.
void settle() { std::this_thread::sleep_for(30ms); }

TEST(TickerLoop, FirstRunOnePeriodAfterStart) {
    ManualClock clock;
    std::atomic<int> runs{0};
    TickerLoop loop("maker", "start to cron update maker....", 60s, [&] { ++runs; }, clock.loop_clock());
    loop.start();
    settle();
    clock.advance(59s);
    settle();
    EXPECT_EQ(runs, 0);
    clock.advance(1s);
    wait_runs(loop, 1);
    clock.advance(30s);
    settle();
    EXPECT_EQ(runs, 1);
    clock.advance(30s);
    wait_runs(loop, 2);
    loop.stop();
}

TEST(TickerLoop, TicksMissedDuringATaskRunOnceAfterIt) {
    ManualClock clock;
    std::atomic<bool> release{false};
    std::atomic<int> runs{0};
    TickerLoop loop("bill", "start to cron update bill....", 60s, [&] {
        if (++runs == 1) {
            clock.advance(200s);  // three more ticks fall due while this run lasts
            while (!release) std::this_thread::sleep_for(1ms);
        }
    }, clock.loop_clock());
    loop.start();
    settle();
    clock.advance(60s);
    for (int i = 0; i < 5000 && runs == 0; ++i) std::this_thread::sleep_for(1ms);
    release = true;
    wait_runs(loop, 2);
    settle();
    EXPECT_EQ(runs, 2);  // one catch-up run, the rest dropped
    clock.advance(40s);  // the grid: 60, 120, 180, 240, 300: the clock now stands at 300
    wait_runs(loop, 3);
    loop.stop();
}

TEST(TickerLoop, TriggerRunsAtOnceAndFailuresDoNotEndTheLoop) {
    ManualClock clock;
    std::atomic<int> runs{0};
    TickerLoop loop("challenge", "start to cron update order Challenge...", 60s, [&] {
        ++runs;
        throw std::runtime_error("task failed");
    }, clock.loop_clock());
    loop.start();
    EXPECT_TRUE(loop.trigger());
    wait_runs(loop, 1);
    EXPECT_TRUE(loop.trigger());
    wait_runs(loop, 2);
    EXPECT_TRUE(loop.running());
    loop.stop();
    EXPECT_FALSE(loop.running());
}

TEST(TickerLoop, TriggerQueueHoldsTen) {
    ManualClock clock;
    TickerLoop loop("chain info", "start to cron update chain info...", 600s, [] {}, clock.loop_clock());
    for (int i = 0; i < TickerLoop::kTriggerCapacity; ++i) EXPECT_TRUE(loop.trigger());
    EXPECT_FALSE(loop.trigger());
}

}  // namespace
}  // namespace jox::chain::sync
