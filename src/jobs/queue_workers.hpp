#pragma once
// A fixed set of worker threads draining one work queue: each takes an item and runs the task on it; a
// task that throws is logged and the worker goes on. Stopping ends every worker after its task under way.
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "frame/bounded_queue.hpp"
#include "frame/log.hpp"

namespace jox::jobs {

template <class T>
class QueueWorkers {
public:
    using Task = std::function<void(const T&)>;
    // How often an idle worker looks at its stop flag.
    static constexpr std::chrono::milliseconds kStopCheck{50};

    QueueWorkers(std::string name, frame::BoundedQueue<T>& queue, int count, Task task)
        : name_(std::move(name)), queue_(queue), count_(count < 1 ? 1 : count), task_(std::move(task)) {}
    ~QueueWorkers() { stop(); }
    QueueWorkers(const QueueWorkers&) = delete;
    QueueWorkers& operator=(const QueueWorkers&) = delete;

    void start() {
        if (!threads_.empty()) return;
        for (int i = 0; i < count_; ++i) threads_.emplace_back([this] { work(); });
    }

    void stop() {
        stopping_ = true;
        for (auto& thread : threads_) thread.join();
        threads_.clear();
    }

    uint64_t handled() const { return handled_; }

private:
    void work() {
        while (!stopping_) {
            auto item = queue_.pop_for(kStopCheck);
            if (!item) continue;
            try {
                task_(*item);
            } catch (const std::exception& e) {
                log::error("queue worker task failed", {{"worker", name_}, {"error", e.what()}});
            } catch (...) {
                log::error("queue worker task failed", {{"worker", name_}, {"error", "unknown fault"}});
            }
            ++handled_;
        }
    }

    std::string name_;
    frame::BoundedQueue<T>& queue_;
    int count_;
    Task task_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> handled_{0};
    std::vector<std::thread> threads_;
};

}  // namespace jox::jobs
