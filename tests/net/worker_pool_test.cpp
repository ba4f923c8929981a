// The worker pool runs blocking handlers: a blocked job must not hold up the jobs behind it, and every
// posted job runs exactly once.
#include "net/worker_pool.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

namespace {
using namespace std::chrono_literals;

TEST(WorkerPool, BlockedJobsDoNotHoldUpALaterJob) {
    jox::net::WorkerPool pool(4);
    std::mutex mutex;
    std::condition_variable release;
    bool released = false;
    for (int i = 0; i < 3; ++i)
        pool.post([&] {
            std::unique_lock lock(mutex);
            release.wait(lock, [&] { return released; });
        });
    std::promise<void> ran;
    pool.post([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    release.notify_all();
}

TEST(WorkerPool, RunsEveryPostedJobOnce) {
    std::atomic<int> count{0};
    constexpr int kJobs = 100000;
    std::promise<void> done;
    {
        jox::net::WorkerPool pool(4);
        for (int i = 0; i < kJobs; ++i)
            pool.post([&] {
                if (count.fetch_add(1) + 1 == kJobs) done.set_value();
            });
        ASSERT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
    }
    EXPECT_EQ(count.load(), kJobs);
}

TEST(WorkerPool, BoundedQueueRefusesWhileFull) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    jox::net::WorkerPool pool(1, 2);
    ASSERT_TRUE(pool.try_post([&] {
        started.set_value();
        released.wait();
    }));
    started.get_future().wait();  // the only worker is busy; the queue is empty
    std::atomic<int> ran{0};
    EXPECT_TRUE(pool.try_post([&] { ++ran; }));
    EXPECT_TRUE(pool.try_post([&] { ++ran; }));
    EXPECT_FALSE(pool.try_post([&] { ++ran; }));
    EXPECT_EQ(pool.queued(), 2u);
    std::promise<void> last;
    release.set_value();
    pool.post([&] { last.set_value(); });  // post() queues whatever the bound
    last.get_future().wait();
    EXPECT_EQ(ran.load(), 2);
}

}  // namespace
