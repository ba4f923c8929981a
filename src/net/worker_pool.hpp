#pragma once
// The threads that run request handlers. A job posted while a wake-up is already on its way, or while
// a worker is about to look for its next job, wakes nobody new: under load a few awake workers take
// jobs one after another instead of every job waking a sleeping thread. A worker that takes a job and
// leaves others queued wakes one more, so a handler that blocks never holds up the jobs behind it for
// longer than a thread takes to wake.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace jox::net {

class WorkerPool {
public:
    using Job = std::function<void()>;

    explicit WorkerPool(unsigned threads);
    ~WorkerPool();  // stops and joins
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(Job job);
    // Jobs still queued are dropped; jobs already running finish. join() waits for the threads.
    void stop();
    void join();

private:
    void work();
    void wake_one_if_needed();  // with mutex_ held

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    unsigned sleeping_ = 0;      // workers waiting for a job
    unsigned wakes_pending_ = 0; // woken workers that have not yet looked at the queue
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace jox::net
