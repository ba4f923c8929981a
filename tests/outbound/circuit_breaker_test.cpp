/*
 * Drives a circuit breaker through its closed, open and half-open states on a clock moved by hand,
 * so no test has to sleep. A run takes a permit from acquire() and reports its outcome through
 * release(). Enough failures open the breaker, permits are then refused until the sleep window is
 * over, and the outcome of trial runs closes or reopens it.
 */
#include "outbound/circuit_breaker.hpp"

#include <gtest/gtest.h>

#include "outbound/client.hpp"

namespace jox::outbound {
namespace {

using std::chrono::milliseconds;
using State = CircuitBreaker::State;

// The breaker's clock captures this and reads now_ms on each call, so a Harness must stay where it
// was built. now_ms is declared first and thus has its value before the breaker is constructed.
struct Harness {
    int64_t now_ms = 0;
    CircuitBreaker breaker;
    explicit Harness(BreakerSettings s)
        : breaker(std::move(s), [this] { return std::chrono::steady_clock::time_point(milliseconds(now_ms)); }) {}
    // Returns whether the breaker admitted the run, not whether the run succeeded: run(false)
    // gives true for an admitted failure.
    bool run(bool success) {
        auto permit = breaker.acquire();
        if (!permit) return false;
        breaker.release(*permit, success);
        return true;
    }
};

BreakerSettings small(int64_t volume) {
    BreakerSettings s;
    s.name = "t";
    s.volume_threshold = volume;
    s.sleep_window = milliseconds(1000);
    return s;
}

TEST(CircuitBreaker, StaysClosedBelowTheVolumeThreshold) {
    Harness h(small(5));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(h.run(false));
    EXPECT_EQ(h.breaker.state(), State::closed);
    EXPECT_TRUE(h.run(false));
    EXPECT_EQ(h.breaker.state(), State::open);
}

// The fourth run reaches the volume of 4, but 1 of 4 is 25 % and then 2 of 5 is 40 %. Reaching 50
// % exactly is enough to open.
TEST(CircuitBreaker, StaysClosedBelowTheErrorPercentage) {
    Harness h(small(4));
    struct Step {
        bool success;
        State after;
    } steps[] = {{true, State::closed}, {true, State::closed},  {false, State::closed},
                 {true, State::closed}, {false, State::closed}, {false, State::open}};  // 3 of 6 failed: 50 %
    for (const auto& s : steps) {
        ASSERT_TRUE(h.run(s.success));
        EXPECT_EQ(h.breaker.state(), s.after);
    }
}

TEST(CircuitBreaker, OldOutcomesLeaveTheRollingWindow) {
    Harness h(small(3));
    EXPECT_TRUE(h.run(false));
    EXPECT_TRUE(h.run(false));
    // Both failures have now left the window, so the next one counts as 1 of the 3 needed.
    h.now_ms += 10000;
    EXPECT_TRUE(h.run(false));
    EXPECT_EQ(h.breaker.state(), State::closed);
}

TEST(CircuitBreaker, HalfOpenAdmitsOneTrialAtATime) {
    Harness h(small(1));
    EXPECT_TRUE(h.run(false));
    EXPECT_EQ(h.breaker.state(), State::open);
    EXPECT_FALSE(h.breaker.acquire().ok());
    h.now_ms += 999;
    EXPECT_FALSE(h.breaker.acquire().ok());
    h.now_ms += 1;
    // state() reports half-open as soon as 1000 ms have passed, without an acquire() in between.
    EXPECT_EQ(h.breaker.state(), State::half_open);
    auto trial = h.breaker.acquire();
    ASSERT_TRUE(trial.ok());
    EXPECT_FALSE(h.breaker.acquire().ok());
    h.breaker.release(*trial, true);
    EXPECT_EQ(h.breaker.state(), State::closed);
}

// The failed trial at 1000 ms starts the window again: 1500 ms is refused and 2000 ms is
// half-open.
TEST(CircuitBreaker, FailedTrialStartsANewSleepWindow) {
    Harness h(small(1));
    EXPECT_TRUE(h.run(false));
    h.now_ms += 1000;
    EXPECT_TRUE(h.run(false));
    EXPECT_EQ(h.breaker.state(), State::open);
    h.now_ms += 500;
    EXPECT_FALSE(h.breaker.acquire().ok());
    h.now_ms += 500;
    EXPECT_EQ(h.breaker.state(), State::half_open);
}

TEST(CircuitBreaker, RequiredSuccessesMustComeInARow) {
    auto s = small(1);
    s.required_closing_count = 3;
    Harness h(s);
    EXPECT_TRUE(h.run(false));
    h.now_ms += 1000;
    EXPECT_TRUE(h.run(true));
    EXPECT_TRUE(h.run(true));
    EXPECT_EQ(h.breaker.state(), State::half_open);
    EXPECT_TRUE(h.run(false));
    EXPECT_EQ(h.breaker.state(), State::open);
    h.now_ms += 1000;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(h.run(true));
    EXPECT_EQ(h.breaker.state(), State::closed);
}

TEST(CircuitBreaker, RefusesRunsBeyondTheConcurrencyLimit) {
    auto s = small(100);
    s.max_concurrent = 2;
    Harness h(s);
    auto a = h.breaker.acquire();
    auto b = h.breaker.acquire();
    ASSERT_TRUE(a.ok() && b.ok());
    auto c = h.breaker.acquire();
    ASSERT_FALSE(c.ok());
    EXPECT_NE(c.message().find("too many concurrent"), std::string::npos);
    h.breaker.release(*a, true);
    EXPECT_TRUE(h.breaker.acquire().ok());
}

TEST(CircuitBreaker, SettingsFromConfigurationKeepDefaultsForZeros) {
    proto::CircuitConfig config;
    auto d = breaker_settings_from(config);
    EXPECT_EQ(d.volume_threshold, 20);
    EXPECT_EQ(d.required_closing_count, 1);
    EXPECT_EQ(d.error_percent, 50);
    EXPECT_EQ(d.rolling_window, milliseconds(10000));
    EXPECT_EQ(d.max_concurrent, 1000);
    config.set_circuitclosesleepwindows(7);
    config.set_circuitcloserequiredcount(4);
    config.set_circuitopenthreshold(9);
    config.set_circuitexecmaxconcurrent(5);
    config.set_breakername("chain");
    auto s = breaker_settings_from(config);
    // The configuration gives seconds: 7 becomes 7000 ms.
    EXPECT_EQ(s.sleep_window, milliseconds(7000));
    EXPECT_EQ(s.required_closing_count, 4);
    EXPECT_EQ(s.volume_threshold, 9);
    EXPECT_EQ(s.max_concurrent, 1000);
    EXPECT_EQ(s.name, "chain");
}

}  // namespace
}  // namespace jox::outbound
