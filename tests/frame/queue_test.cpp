/*
 * Checks a bounded queue and the shared set of work queues: the order of items, the refusal when
 * full, and the waits at both ends. The waiting cases run real threads without sleeps, so a lost
 * wake-up shows as a test that hangs. Values are pushed by one thread and popped by another, and
 * the popped values are what the tests judge.
 */
#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "frame/queues.hpp"

namespace {

using jox::frame::BoundedQueue;

TEST(FrameBoundedQueue, TryPushDropsWhenFull) {
    BoundedQueue<int> queue(3);
    EXPECT_TRUE(queue.try_push(1));
    EXPECT_TRUE(queue.try_push(2));
    EXPECT_TRUE(queue.try_push(3));
    // A refused value leaves no trace: 4 never comes out, and 5 follows 3.
    EXPECT_FALSE(queue.try_push(4));
    EXPECT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue.pop(), 1);
    EXPECT_TRUE(queue.try_push(5));
    EXPECT_EQ(queue.pop(), 2);
    EXPECT_EQ(queue.pop(), 3);
    EXPECT_EQ(queue.pop(), 5);
    EXPECT_FALSE(queue.try_pop().has_value());
}

TEST(FrameBoundedQueue, PushWaitsUntilARoomFrees) {
    BoundedQueue<int> queue(1);
    queue.push(1);
    std::atomic<bool> pushed{false};
    std::promise<void> started;
    std::thread sender([&] {
        started.set_value();
        queue.push(2);
        pushed = true;
    });
    // This only proves that the thread runs, not that it has reached push(); the size check below
    // holds in both cases.
    started.get_future().wait();
    // The sender cannot finish while the queue is full: nothing but our pop can let it through.
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.pop(), 1);
    EXPECT_EQ(queue.pop(), 2);  // waits for the sender
    // The second pop can return before the sender has set the flag, so the flag is read only after
    // the join.
    sender.join();
    EXPECT_TRUE(pushed);
}

TEST(FrameBoundedQueue, PopWaitsForASender) {
    BoundedQueue<std::string> queue(4);
    auto receiver = std::async(std::launch::async, [&] { return queue.pop(); });
    queue.push("42");
    EXPECT_EQ(receiver.get(), "42");
}

TEST(FrameBoundedQueue, ManySendersAndReceiversLoseNothing) {
    BoundedQueue<int64_t> queue(8);
    std::atomic<int64_t> sum{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < 3; ++r)
        threads.emplace_back([&] {
            // Receivers take 3 * 1000 items and senders supply 3 * 1000; with unequal counts a
            // thread would wait forever and the joins would hang.
            for (int i = 0; i < 1000; ++i) sum += queue.pop();
        });
    for (int s = 0; s < 3; ++s)
        threads.emplace_back([&] {
            for (int64_t i = 1; i <= 1000; ++i) queue.push(i);
        });
    for (auto& thread : threads) thread.join();
    // One sender's numbers add up to 1000 * 1001 / 2 = 500500.
    EXPECT_EQ(sum.load(), 3 * 500500);
}

TEST(FrameWorkQueues, FourQueuesOfCapacity1024) {
    auto& q = jox::frame::queues();
    EXPECT_EQ(&q, &jox::frame::queues());
    EXPECT_EQ(q.orders_to_sync_assets_record.capacity(), 1024u);
    EXPECT_EQ(q.order_ids_to_update_miner_profits.capacity(), 1024u);
    EXPECT_EQ(q.sync_challenge_record.capacity(), 1024u);
    EXPECT_EQ(q.miner_ids_profit_updated.capacity(), 1024u);
    // All 1024 pushes succeed only if this shared queue is empty when the test begins.
    for (int i = 0; i < 1024; ++i) ASSERT_TRUE(q.miner_ids_profit_updated.try_push({i, jox::Decimal(i)}));
    EXPECT_FALSE(q.miner_ids_profit_updated.try_push({9999, jox::Decimal(1)}));
    auto first = q.miner_ids_profit_updated.pop();
    EXPECT_EQ(first.miner_id, 0);
    q.sync_challenge_record.push("17");
    EXPECT_EQ(q.sync_challenge_record.pop(), "17");
}

}  // namespace
