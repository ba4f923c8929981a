// The background schedule on clocks moved by hand: the order job at second 0 of every minute and the
// skipped overlapping firing, the 60 s and 600 s loops, and workers that outlive a failing task.
#include <latch>
#include <mutex>
#include <vector>

#include <date/date.h>
#include <gtest/gtest.h>

#include "jobs/minute_cron.hpp"
#include "jobs/queue_workers.hpp"
#include "manual_clock.hpp"

namespace jox::testing {
namespace {

using namespace std::chrono_literals;
using jobs::WallTime;

WallTime at(int hour, int minute, int second, int millis = 0) {
    return date::sys_days{date::year{2026} / 12 / 17} + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           std::chrono::seconds(second) + std::chrono::milliseconds(millis);
}

TEST(NextWholeMinute, IsTheFollowingSecondZero) {
    struct Case {
        WallTime from, expected;
    } cases[] = {
        {at(10, 0, 30), at(10, 1, 0)},
        {at(10, 0, 0), at(10, 1, 0)},  // exactly on a minute: the next one
        {at(10, 0, 59, 999), at(10, 1, 0)},
        {at(23, 59, 1), at(24, 0, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(jobs::next_whole_minute(c.from), c.expected);
}

class MinuteCronTest : public ::testing::Test {
protected:
    ManualClock<std::chrono::system_clock> clock{at(10, 0, 30)};
    std::mutex mutex;
    std::vector<WallTime> firings;
    jobs::WallClock wall() { return jobs::WallClock{clock.source(), 1ms}; }
    std::vector<WallTime> fired() {
        std::lock_guard lock(mutex);
        return firings;
    }
};

TEST_F(MinuteCronTest, FiresAtSecondZeroOfEveryMinute) {
    jobs::MinuteCron cron(
        "test",
        [this](WallTime t, std::stop_token) {
            std::lock_guard lock(mutex);
            firings.push_back(t);
        },
        wall());
    cron.start();
    clock.wait_reads();
    clock.set(at(10, 0, 59, 999));
    clock.wait_reads();
    EXPECT_TRUE(fired().empty());  // nothing before the first whole minute

    clock.set(at(10, 1, 0));
    ASSERT_TRUE(eventually([&] { return cron.finished() == 1; }));
    clock.wait_reads();
    clock.set(at(10, 1, 59));
    clock.wait_reads();
    EXPECT_EQ(cron.fired(), 1u);
    clock.set(at(10, 2, 0, 500));
    ASSERT_TRUE(eventually([&] { return cron.finished() == 2; }));
    clock.wait_reads();
    // A clock that jumps five minutes ahead fires once, not once per missed minute.
    clock.set(at(10, 7, 10));
    ASSERT_TRUE(eventually([&] { return cron.finished() == 3; }));
    clock.wait_reads();
    cron.stop();
    EXPECT_EQ(fired(), (std::vector<WallTime>{at(10, 1, 0), at(10, 2, 0), at(10, 3, 0)}));
    EXPECT_EQ(cron.skipped(), 0u);
}

TEST_F(MinuteCronTest, FiringWhileThePreviousRunsIsSkipped) {
    std::latch release(1);
    // Lets the blocked firing end whatever the outcome, so that the job can be stopped.
    struct Release {
        std::latch& latch;
        ~Release() {
            if (!latch.try_wait()) latch.count_down();
        }
    };
    jobs::MinuteCron cron(
        "test",
        [&](WallTime t, std::stop_token) {
            {
                std::lock_guard lock(mutex);
                firings.push_back(t);
            }
            if (t == at(10, 1, 0)) release.wait();  // the first firing outlasts the next minute
        },
        wall());
    Release released{release};
    cron.start();
    clock.wait_readers(1);
    clock.set(at(10, 1, 0));
    ASSERT_TRUE(eventually([&] { return fired().size() == 1; }));
    // The scheduler plans 10:02 from the clock it reads after starting the firing; moved before that
    // read, the clock would make it plan 10:03 and the skip would never come.
    clock.wait_reads();
    clock.set(at(10, 2, 0));
    ASSERT_TRUE(eventually([&] { return cron.skipped() == 1; }));
    clock.wait_reads();
    clock.set(at(10, 3, 0));
    ASSERT_TRUE(eventually([&] { return cron.skipped() == 2; }));
    release.count_down();
    ASSERT_TRUE(eventually([&] { return cron.finished() == 1; }));
    clock.wait_reads();
    clock.set(at(10, 4, 0));
    ASSERT_TRUE(eventually([&] { return cron.finished() == 2; }));
    cron.stop();
    EXPECT_EQ(fired(), (std::vector<WallTime>{at(10, 1, 0), at(10, 4, 0)}));
    EXPECT_EQ(cron.fired(), 2u);
}

TEST_F(MinuteCronTest, StopEndsAFiringThatWaitsOnItsToken) {
    std::atomic<bool> saw_stop{false};
    jobs::MinuteCron cron(
        "test",
        [&](WallTime, std::stop_token stop) {
            while (!stop.stop_requested()) std::this_thread::yield();
            saw_stop = true;
        },
        wall());
    cron.start();
    clock.wait_readers(1);
    clock.set(at(10, 1, 0));
    ASSERT_TRUE(eventually([&] { return cron.fired() == 1; }));
    cron.stop();
    EXPECT_TRUE(saw_stop);
    EXPECT_EQ(cron.finished(), 1u);
}

TEST(QueueWorkers, GoOnAfterAFailingTaskAndStopCleanly) {
    frame::BoundedQueue<int64_t> queue(16);
    std::mutex mutex;
    std::vector<int64_t> done;
    jobs::QueueWorkers<int64_t> workers("test", queue, 3, [&](const int64_t& id) {
        if (id == 2) throw std::runtime_error("fault");
        std::lock_guard lock(mutex);
        done.push_back(id);
    });
    workers.start();
    for (int64_t id = 1; id <= 6; ++id) queue.push(id);
    ASSERT_TRUE(eventually([&] { return workers.handled() == 6; }));
    workers.stop();
    std::sort(done.begin(), done.end());
    EXPECT_EQ(done, (std::vector<int64_t>{1, 3, 4, 5, 6}));
    EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
}  // namespace jox::testing
