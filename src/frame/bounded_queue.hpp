#pragma once
// A bounded first-in first-out queue shared by threads: senders wait while it is full, receivers while
// it is empty. Never closed.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace jox::frame {

template <class T>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Waits while the queue is full.
    void push(T value) {
        std::unique_lock lock(mutex_);
        not_full_.wait(lock, [&] { return items_.size() < capacity_; });
        items_.push_back(std::move(value));
        lock.unlock();
        not_empty_.notify_one();
    }

    // Never waits: false (value dropped) when the queue is full.
    bool try_push(T value) {
        std::unique_lock lock(mutex_);
        if (items_.size() >= capacity_) return false;
        items_.push_back(std::move(value));
        lock.unlock();
        not_empty_.notify_one();
        return true;
    }

    // Waits while the queue is empty.
    T pop() {
        std::unique_lock lock(mutex_);
        not_empty_.wait(lock, [&] { return !items_.empty(); });
        return take(lock);
    }

    // Waits at most `limit` while the queue is empty: nothing when it stayed empty (lets a receiver look
    // at its stop flag now and then).
    std::optional<T> pop_for(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        if (!not_empty_.wait_for(lock, limit, [&] { return !items_.empty(); })) return std::nullopt;
        return take(lock);
    }

    // Never waits: nothing when the queue is empty.
    std::optional<T> try_pop() {
        std::unique_lock lock(mutex_);
        if (items_.empty()) return std::nullopt;
        return take(lock);
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }
    std::size_t capacity() const { return capacity_; }

private:
    T take(std::unique_lock<std::mutex>& lock) {
        T value = std::move(items_.front());
        items_.pop_front();
        lock.unlock();
        not_full_.notify_one();
        return value;
    }

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable not_full_;
    std::condition_variable not_empty_;
    std::deque<T> items_;
};

}  // namespace jox::frame
