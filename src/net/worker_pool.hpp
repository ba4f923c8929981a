#pragma once
// The threads that run request handlers. A job posted while a wake-up is already on its way, or while
// a worker is about to look for its next job, wakes nobody new: under load a few awake workers take
// jobs one after another instead of every job waking a sleeping thread. A worker that takes a job and
// leaves others queued wakes one more, so a handler that blocks never holds up the jobs behind it for
// longer than a thread takes to wake.
//
// The queue may be bounded: try_post() refuses a job while `max_queued` jobs already wait, so that a
// flood of requests is answered "busy" at once instead of piling up behind the ones in work.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace jox::net {

class WorkerPool {
public:
    using Job = std::function<void()>;

    static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

    explicit WorkerPool(unsigned threads, std::size_t max_queued = kUnbounded);
    ~WorkerPool();  // stops and joins
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(Job job);  // queues whatever the bound
    // Queues the job unless `max_queued` jobs already wait (or the pool stops); false when refused.
    bool try_post(Job job);
    std::size_t queued() const;
    // Jobs still queued are dropped; jobs already running finish. join() waits for the threads.
    void stop();
    void join();

private:
    void work();
    static void run_guarded(Job& job);
    void wake_one_if_needed();  // with mutex_ held

    bool enqueue(Job& job, std::size_t limit);  // with mutex_ held

    const std::size_t max_queued_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    unsigned sleeping_ = 0;       // workers waiting for a job
    unsigned wakes_pending_ = 0;  // woken workers that have not yet looked at the queue
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace jox::net
