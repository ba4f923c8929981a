#pragma once
// Clocks moved by hand, and a wait for a condition that other threads make true.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace jox::testing {

template <class Clock>
class ManualClock {
public:
    explicit ManualClock(typename Clock::time_point start) : now_(start) {}
    typename Clock::time_point now() {
        std::lock_guard lock(mutex_);
        readers_.insert(std::this_thread::get_id());
        ++reads_;
        return now_;
    }
    void advance(typename Clock::duration by) {
        std::lock_guard lock(mutex_);
        now_ += by;
    }
    void set(typename Clock::time_point to) {
        std::lock_guard lock(mutex_);
        now_ = to;
    }
    // Waits until the clock has been read `more` more times: whoever watches it has looked again.
    void wait_reads(int more = 3) {
        const uint64_t target = reads_ + more;
        while (reads_ < target) std::this_thread::yield();
    }
    // Waits until `count` different threads have read the clock: each has taken its starting time.
    void wait_readers(std::size_t count) {
        while (true) {
            {
                std::lock_guard lock(mutex_);
                if (readers_.size() >= count) return;
            }
            std::this_thread::yield();
        }
    }
    std::function<typename Clock::time_point()> source() {
        return [this] { return now(); };
    }

private:
    std::mutex mutex_;
    typename Clock::time_point now_;
    std::atomic<uint64_t> reads_{0};
    std::set<std::thread::id> readers_;
};

// Waits until `condition` holds; false only when it never does (a broken schedule), so that the test
// fails instead of hanging.
inline bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 200000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return condition();
}

}  // namespace jox::testing
