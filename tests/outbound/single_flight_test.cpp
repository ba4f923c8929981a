/*
 * Checks that overlapping calls with the same key collapse into one run whose outcome every caller
 * receives, while different keys and later calls get runs of their own. The threaded tests hold
 * runs inside the function with a Gate, poll until the expected callers have arrived, then open
 * it, so the overlap does not depend on guessed sleeps.
 */
#include "outbound/single_flight.hpp"

#include <atomic>
#include <condition_variable>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace jox::outbound {
namespace {

// Holds runs inside the function until the test opens it.
class Gate {
public:
    void wait() {
        std::unique_lock lock(m_);
        // The predicate lets a late caller pass at once if the gate is already open, and ignores
        // spurious wake-ups.
        cv_.wait(lock, [&] { return open_; });
    }
    void open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Polls until the condition holds.
template <class Pred>
void spin_until(Pred pred) {
    while (!pred()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(SingleFlight, ConcurrentCallersShareOneRunAndItsResult) {
    struct Case {
        bool fails;
    } cases[] = {{false}, {true}};
    for (const auto& c : cases) {
        SingleFlight<int> group;
        Gate gate;
        std::atomic<int> runs{0};
        auto fn = [&]() -> Result<int> {
            ++runs;
            gate.wait();
            if (c.fails) return make_error("probe failed");
            return 42;
        };
        constexpr int n = 8;
        // Seeded with an error whose text matches neither outcome, so a result that was never
        // stored fails the checks. Each thread writes only its own slot, so no lock is needed.
        std::vector<Result<int>> results(n, make_error("unset"));
        std::vector<std::thread> threads;
        threads.emplace_back([&] { results[0] = group.run("s3_a", fn); });
        // Makes thread 0 the runner before the others start.
        spin_until([&] { return runs.load() == 1; });
        for (int i = 1; i < n; ++i) threads.emplace_back([&, i] { results[i] = group.run("s3_a", fn); });
        // Opening earlier could let the run finish before some callers had joined; those would
        // start another run and the count would exceed 1.
        spin_until([&] { return group.joined("s3_a") == n - 1; });
        gate.open();
        for (auto& t : threads) t.join();
        EXPECT_EQ(runs.load(), 1);
        for (const auto& r : results) {
            ASSERT_EQ(r.ok(), !c.fails);
            if (c.fails) EXPECT_EQ(r.message(), "probe failed");
            else EXPECT_EQ(*r, 42);
        }
        EXPECT_EQ(group.in_flight(), 0u);
    }
}

TEST(SingleFlight, DifferentKeysRunConcurrently) {
    SingleFlight<std::string> group;
    std::atomic<int> inside{0};
    Gate gate;
    auto make = [&](std::string v) {
        // v is copied because make's parameter is gone by the time the function runs.
        return [&, v]() -> Result<std::string> {
            ++inside;
            gate.wait();
            return v;
        };
    };
    std::thread a([&] { EXPECT_EQ(*group.run("s3_a", make("a")), "a"); });
    std::thread b([&] { EXPECT_EQ(*group.run("s3_b", make("b")), "b"); });
    // If one key blocked another, inside would stay at 1 and this wait would hang.
    spin_until([&] { return inside.load() == 2; });  // both runs are in flight at once
    gate.open();
    a.join();
    b.join();
}

TEST(SingleFlight, FinishedKeyRunsAgain) {
    SingleFlight<int> group;
    int runs = 0;
    auto fn = [&]() -> Result<int> { return ++runs; };
    EXPECT_EQ(*group.run("k", fn), 1);
    // A second run gives 2, so a finished result is not kept.
    EXPECT_EQ(*group.run("k", fn), 2);
}

TEST(SingleFlight, ThrowingRunReleasesWaitersAndTheKey) {
    SingleFlight<int> group;
    Gate gate;
    std::atomic<int> runs{0};
    auto thrower = [&]() -> Result<int> {
        ++runs;
        gate.wait();
        throw std::runtime_error("boom");
    };
    Result<int> first = make_error("unset"), second = make_error("unset");
    std::thread a([&] { first = group.run("k", thrower); });
    spin_until([&] { return runs.load() == 1; });
    std::thread b([&] { second = group.run("k", thrower); });
    spin_until([&] { return group.joined("k") == 1; });
    gate.open();
    a.join();
    b.join();
    ASSERT_FALSE(first.ok());
    // The exception does not leave run; its text becomes the error message.
    EXPECT_EQ(first.message(), "call failed: boom");
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(group.in_flight(), 0u);
    // The key must be usable again after the throw.
    EXPECT_EQ(*group.run("k", []() -> Result<int> { return 7; }), 7);
}

}  // namespace
}  // namespace jox::outbound
