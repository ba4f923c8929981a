#include "net/worker_pool.hpp"

#include <algorithm>
#include <exception>

#include "frame/log.hpp"
#include "frame/text_clip.hpp"

namespace jox::net {

WorkerPool::WorkerPool(unsigned threads, std::size_t max_queued) : max_queued_(max_queued) {
    threads_.reserve(std::max(1u, threads));
    for (unsigned i = 0; i < std::max(1u, threads); ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    stop();
    join();
}

void WorkerPool::post(Job job) {
    std::lock_guard lock(mutex_);
    enqueue(job, kUnbounded);
}

bool WorkerPool::try_post(Job job) {
    bool queued;
    {
        std::lock_guard lock(mutex_);
        queued = enqueue(job, max_queued_);
    }
    return queued;  // a refused job's captures are released here, outside the lock
}

bool WorkerPool::enqueue(Job& job, std::size_t limit) {
    if (stopping_ || jobs_.size() >= limit) return false;
    jobs_.push_back(std::move(job));
    wake_one_if_needed();
    return true;
}

std::size_t WorkerPool::queued() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

void WorkerPool::wake_one_if_needed() {
    if (wakes_pending_ > 0 || sleeping_ == 0) return;
    ++wakes_pending_;
    wake_.notify_one();
}

void WorkerPool::stop() {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(jobs_);
    }
    wake_.notify_all();
    // `dropped` goes out of scope here, outside the lock: a job's captures may take locks of their own.
}

void WorkerPool::join() {
    for (auto& thread : threads_) {
        if (!thread.joinable()) continue;
        if (thread.get_id() == std::this_thread::get_id()) thread.detach();  // stopped from one of its own jobs
        else thread.join();
    }
}

// A job that throws must not end its worker (nor, through std::terminate, the process).
void WorkerPool::run_guarded(Job& job) {
    try {
        job();
    } catch (const std::exception& fault) {
        log::error("worker job failed: " + frame::clip_text(fault.what()));
    } catch (...) {
        log::error("worker job failed with an unknown fault");
    }
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (jobs_.empty() && !stopping_) {
            ++sleeping_;
            wake_.wait(lock);
            --sleeping_;
            if (wakes_pending_ > 0) --wakes_pending_;
        }
        if (stopping_) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        if (!jobs_.empty()) wake_one_if_needed();
        lock.unlock();
        run_guarded(job);
        job = nullptr;  // captures released before the lock is taken again
        lock.lock();
    }
}

}  // namespace jox::net
