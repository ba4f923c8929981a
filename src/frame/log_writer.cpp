#include "frame/log_writer.hpp"

#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace jox::log {
namespace {

// A burst may leave large batch buffers behind; once the writer is idle they shrink to this.
constexpr std::size_t kKeptCapacity = 64 * 1024;

LogWriter* process_writer = nullptr;  // set once, by LogWriter::process()

}  // namespace

LogWriter::LogWriter(Options options) : options_(options) {
    std::lock_guard lock(mutex_);
    start_thread();
}

LogWriter::~LogWriter() {
    std::thread* thread = nullptr;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        thread = thread_;
        thread_ = nullptr;
    }
    wake_.notify_all();
    if (thread && thread->joinable()) thread->join();
    delete thread;
}

void LogWriter::start_thread() {
    thread_ = new std::thread([this] { run(); });
    thread_id_ = thread_->get_id();
    needs_thread_ = false;
}

void LogWriter::ensure_thread() {
    if (needs_thread_) start_thread();
}

bool LogWriter::on_writer_thread() const { return std::this_thread::get_id() == thread_id_; }

LogWriter::ChannelId LogWriter::add_channel(Output output) {
    std::lock_guard lock(mutex_);
    ChannelId id = next_channel_++;
    channels_[id].output = std::move(output);
    return id;
}

void LogWriter::remove_channel(ChannelId channel) {
    flush();
    std::lock_guard lock(mutex_);
    channels_.erase(channel);
}

void LogWriter::append(ChannelId channel, std::string_view lines, bool urgent) {
    std::unique_lock lock(mutex_);
    ensure_thread();
    auto has_room = [&] { return pending_bytes_ == 0 || pending_bytes_ + lines.size() <= options_.capacity; };
    if (!has_room() && !on_writer_thread()) {
        ++waiting_callers_;
        urgent_ = true;  // make room as soon as possible
        wake_.notify_one();
        room_.wait(lock, has_room);
        --waiting_callers_;
    }
    auto found = channels_.find(channel);
    if (found == channels_.end()) return;
    const bool was_empty = pending_bytes_ == 0;
    if (was_empty) first_pending_ = std::chrono::steady_clock::now();
    found->second.pending.append(lines);
    pending_bytes_ += lines.size();
    ++appended_;
    if (urgent) urgent_ = true;
    const bool wake = was_empty || urgent || pending_bytes_ >= options_.capacity / 2;
    lock.unlock();
    if (wake) wake_.notify_one();
}

void LogWriter::flush() {
    std::unique_lock lock(mutex_);
    ensure_thread();
    if (on_writer_thread()) return;  // an output that logs must not wait for itself
    const std::uint64_t target = appended_;
    if (written_count_ >= target) return;
    urgent_ = true;
    wake_.notify_one();
    written_.wait(lock, [&] { return written_count_ >= target; });
}

std::size_t LogWriter::waiting_callers() const {
    std::lock_guard lock(mutex_);
    return waiting_callers_;
}

void LogWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || pending_bytes_ > 0; });
        if (pending_bytes_ == 0) return;  // stopping, nothing left
        auto batch_due = [&] { return urgent_ || stopping_ || pending_bytes_ >= options_.capacity / 2; };
        if (!batch_due()) wake_.wait_until(lock, first_pending_ + options_.interval, batch_due);
        write_batches(lock);
    }
}

void LogWriter::write_batches(std::unique_lock<std::mutex>& lock) {
    urgent_ = false;
    std::vector<Channel*> batch;
    batch.reserve(channels_.size());
    for (auto& [id, channel] : channels_) {
        if (channel.pending.empty()) continue;
        channel.writing.swap(channel.pending);
        batch.push_back(&channel);
    }
    const std::uint64_t taken = appended_;
    pending_bytes_ = 0;
    lock.unlock();
    room_.notify_all();
    // Channels are only removed after a flush, so none of these goes away while it is written.
    for (Channel* channel : batch) {
        channel->output(channel->writing);
        channel->writing.clear();
    }
    lock.lock();
    written_count_ = taken;
    written_.notify_all();
    if (pending_bytes_ > 0) return;
    for (auto& [id, channel] : channels_) {
        if (channel.writing.capacity() > kKeptCapacity) std::string().swap(channel.writing);
        if (channel.pending.capacity() > kKeptCapacity) std::string().swap(channel.pending);
    }
}

void LogWriter::restart_after_fork() {
    // Only the forking thread exists here, and it holds mutex_ (taken before the fork). The parent's
    // writer thread is gone and the parent writes its own pending lines.
    for (auto& [id, channel] : channels_) {
        channel.pending.clear();
        channel.writing.clear();
    }
    pending_bytes_ = 0;
    written_count_ = appended_;
    urgent_ = false;
    waiting_callers_ = 0;
    new (&wake_) std::condition_variable();
    new (&room_) std::condition_variable();
    new (&written_) std::condition_variable();
    thread_ = nullptr;  // the parent's thread object: nothing to join here
    thread_id_ = {};
    needs_thread_ = true;
}

LogWriter& LogWriter::process() {
    static LogWriter* writer = [] {
        auto* created = new LogWriter();  // never destroyed: threads may log until the process ends
        process_writer = created;
        ::pthread_atfork([] { process_writer->mutex_.lock(); }, [] { process_writer->mutex_.unlock(); },
                         [] {
                             process_writer->restart_after_fork();
                             process_writer->mutex_.unlock();
                         });
        std::atexit([] { process_writer->flush(); });
        return created;
    }();
    return *writer;
}

void flush_logs() {
    LogWriter::process().flush();
    std::fflush(stdout);
}

void flush_logs_on_termination_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // Blocked here, before any other thread exists, so every later thread inherits the mask and only
    // the waiting thread below receives them.
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        int received = 0;
        if (::sigwait(&signals, &received) != 0) return;
        flush_logs();
        std::signal(received, SIG_DFL);
        ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        ::raise(received);
        std::_Exit(128 + received);
    }).detach();
}

}  // namespace jox::log
