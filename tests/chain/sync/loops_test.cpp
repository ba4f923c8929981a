// The loop timing on a clock moved by hand: first run one period after the start, missed ticks
// collapse into one, triggers run at once, a failing task does not end the loop.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "chain/sync/ticker_loop.hpp"
#include "jobs/manual_clock.hpp"

namespace jox::chain::sync {
namespace {

using namespace std::chrono_literals;

using Clock = jox::testing::ManualClock<std::chrono::steady_clock>;

LoopClock loop_clock(Clock& clock) { return LoopClock{clock.source(), 2ms}; }

// Waits until the loop has run `n` times; fails (instead of hanging) only when it never does.
void wait_runs(const TickerLoop& loop, uint64_t n) {
    ASSERT_TRUE(jox::testing::eventually([&] { return loop.runs() >= n; })) << loop.runs() << " runs";
}

TEST(TickerLoop, FirstRunOnePeriodAfterStart) {
    Clock clock{SteadyTime{}};
    std::atomic<int> runs{0};
    TickerLoop loop(
        "maker", "start to cron update maker....", 60s, [&] { ++runs; }, loop_clock(clock));
    loop.start();
    clock.wait_readers(1);  // the loop has taken its start time
    clock.advance(59s);
    clock.wait_reads();  // and has looked at the moved clock
    EXPECT_EQ(runs, 0);
    clock.advance(1s);
    wait_runs(loop, 1);
    clock.advance(30s);
    clock.wait_reads();
    EXPECT_EQ(runs, 1);
    clock.advance(30s);
    wait_runs(loop, 2);
    loop.stop();
}

TEST(TickerLoop, TicksMissedDuringATaskRunOnceAfterIt) {
    Clock clock{SteadyTime{}};
    std::atomic<bool> release{false};
    std::atomic<int> runs{0};
    TickerLoop loop(
        "bill", "start to cron update bill....", 60s,
        [&] {
            if (++runs == 1) {
                clock.advance(200s);  // three more ticks fall due while this run lasts
                while (!release) std::this_thread::sleep_for(1ms);
            }
        },
        loop_clock(clock));
    loop.start();
    clock.wait_readers(1);
    clock.advance(60s);
    ASSERT_TRUE(jox::testing::eventually([&] { return runs > 0; }));
    release = true;
    wait_runs(loop, 2);
    clock.wait_reads();  // the loop waits for its next tick and does not run again
    EXPECT_EQ(runs, 2);  // one catch-up run, the rest dropped
    clock.advance(40s);  // the grid: 60, 120, 180, 240, 300: the clock now stands at 300
    wait_runs(loop, 3);
    loop.stop();
}

TEST(TickerLoop, TriggerRunsAtOnceAndFailuresDoNotEndTheLoop) {
    Clock clock{SteadyTime{}};
    std::atomic<int> runs{0};
    TickerLoop loop(
        "challenge", "start to cron update order Challenge...", 60s,
        [&] {
            ++runs;
            throw std::runtime_error("task failed");
        },
        loop_clock(clock));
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
    Clock clock{SteadyTime{}};
    TickerLoop loop(
        "chain info", "start to cron update chain info...", 600s, [] {}, loop_clock(clock));
    for (int i = 0; i < TickerLoop::kTriggerCapacity; ++i) EXPECT_TRUE(loop.trigger());
    EXPECT_FALSE(loop.trigger());
}

}  // namespace
}  // namespace jox::chain::sync
