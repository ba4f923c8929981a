#include "frame/log_writer.hpp"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "frame/log_file_output.hpp"
#include "frame/thread_role.hpp"

namespace jox::log {
namespace {

// A burst may leave large buffers behind; once the writer is idle they shrink to this.
constexpr std::size_t kKeptCapacity = 64 * 1024;

thread_local bool on_a_writer_thread = false;
thread_local int no_wait_scopes = 0;

// A caller that holds up others while it waits never waits for room.
bool caller_may_wait() { return !on_a_writer_thread && no_wait_scopes == 0 && !frame::on_network_thread(); }

}  // namespace

// Every writer of the process, for flush_logs(), the exit handler and the fork handlers; never
// destroyed, since threads may log until the process ends. Its mutex comes before any writer's.
struct LogWriter::Registry {
    std::mutex mutex;
    std::vector<LogWriter*> writers;

    void add(LogWriter* writer) {
        std::lock_guard lock(mutex);
        writers.push_back(writer);
    }
    void remove(LogWriter* writer) {
        std::lock_guard lock(mutex);
        writers.erase(std::remove(writers.begin(), writers.end(), writer), writers.end());
    }
    void flush_all() {
        std::lock_guard lock(mutex);
        for (LogWriter* writer : writers) writer->flush();
    }

    // Around fork(): no writer's state is halfway changed in the child, which restarts every writer
    // without the parent's pending lines (the parent writes those).
    static void before_fork() {
        auto& self = registry();
        self.mutex.lock();
        for (LogWriter* writer : self.writers) writer->mutex_.lock();
    }
    static void after_fork_in_parent() {
        auto& self = registry();
        for (LogWriter* writer : self.writers) writer->mutex_.unlock();
        self.mutex.unlock();
    }
    static void after_fork_in_child() {
        auto& self = registry();
        for (LogWriter* writer : self.writers) {
            writer->restart_after_fork();
            writer->mutex_.unlock();
        }
        self.mutex.unlock();
    }
};

LogWriter::Registry& LogWriter::registry() {
    static Registry* registry = [] {
        auto* created = new Registry();
        ::pthread_atfork(Registry::before_fork, Registry::after_fork_in_parent, Registry::after_fork_in_child);
        std::atexit(flush_logs);
        return created;
    }();
    return *registry;
}

LogWriter::LogWriter(Output output, Options options) : output_(std::move(output)), options_(std::move(options)) {
    {
        std::lock_guard lock(mutex_);
        start_thread();
    }
    registry().add(this);
}

LogWriter::~LogWriter() {
    registry().remove(this);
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

bool LogWriter::stalled_at(Clock::time_point now) const {
    return writing_now_ && now - writing_since_ >= options_.stall_limit;
}

bool LogWriter::stalled() const {
    std::lock_guard lock(mutex_);
    return stalled_at(Clock::now());
}

std::uint64_t LogWriter::dropped_lines() const {
    std::lock_guard lock(mutex_);
    return dropped_total_;
}

std::size_t LogWriter::waiting_callers() const {
    std::lock_guard lock(mutex_);
    return waiting_callers_;
}

template <class Done>
bool LogWriter::wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, Patience patience,
                         Done done) {
    if (done()) return true;
    if (patience == Patience::none || on_writer_thread()) return false;
    while (!done()) {
        if (patience == Patience::unbounded || !writing_now_) {
            // Before a write begins, only the writer thread's turn is awaited (both wake this).
            changed.wait(lock);
            continue;
        }
        if (stalled_at(Clock::now())) return false;
        changed.wait_until(lock, writing_since_ + options_.stall_limit);
    }
    return true;
}

bool LogWriter::append(std::string_view lines, bool urgent) {
    return hand_in(lines, urgent, caller_may_wait() ? Patience::while_flowing : Patience::none);
}

void LogWriter::append_durable(std::string_view lines) { hand_in(lines, false, Patience::unbounded); }

bool LogWriter::hand_in(std::string_view lines, bool urgent, Patience patience) {
    std::unique_lock lock(mutex_);
    ensure_thread();
    auto has_room = [&] { return pending_.empty() || pending_.size() + lines.size() <= options_.capacity; };
    if (!has_room() && patience != Patience::none) {
        ++waiting_callers_;
        urgent_ = true;  // make room as soon as possible
        wake_.notify_one();
        wait_for(lock, room_, patience, has_room);
        --waiting_callers_;
    }
    if (!has_room()) {
        std::string report = note_dropped(lines);
        lock.unlock();
        if (!report.empty()) options_.report(report);
        return false;
    }
    const bool was_empty = pending_.empty();
    if (was_empty) first_pending_ = Clock::now();
    if (dropped_untold_ > 0) add_gap_line(pending_);  // the dropped lines' place: before this one
    pending_.append(lines);
    ++appended_;
    if (urgent) urgent_ = true;
    const bool wake = was_empty || urgent || pending_.size() >= options_.capacity / 2;
    lock.unlock();
    if (wake) wake_.notify_one();
    return true;
}

void LogWriter::add_gap_line(std::string& to) {
    to += "log " + options_.name + ": " + std::to_string(dropped_untold_) +
          " lines dropped here (the output did not keep up)\n";
    dropped_untold_ = 0;
}

// Counts dropped lines; the report to give now, if any.
std::string LogWriter::note_dropped(std::string_view lines) {
    const std::uint64_t count = count_lines(lines);
    dropped_total_ += count;
    dropped_untold_ += count;
    if (!options_.report) return {};
    dropped_unreported_ += count;
    const auto now = Clock::now();
    if (last_report_ && now - *last_report_ < kLossReportInterval) return {};
    last_report_ = now;
    std::string report = "log " + options_.name + ": " + std::to_string(dropped_unreported_) +
                         " lines dropped (the output did not keep up)\n";
    dropped_unreported_ = 0;
    return report;
}

bool LogWriter::flush() {
    std::unique_lock lock(mutex_);
    ensure_thread();
    const std::uint64_t target = appended_;
    if (written_count_ >= target) return true;
    urgent_ = true;
    wake_.notify_one();
    return wait_for(lock, written_, Patience::while_flowing, [&] { return written_count_ >= target; });
}

bool LogWriter::sync() {
    std::unique_lock lock(mutex_);
    ensure_thread();
    const std::uint64_t target = appended_;
    if (synced_ >= target) return sync_result_;
    sync_wanted_ = std::max(sync_wanted_, target);
    wake_.notify_one();
    if (!wait_for(lock, written_, Patience::unbounded, [&] { return synced_ >= target; })) return false;
    return sync_result_;
}

void LogWriter::run() {
    on_a_writer_thread = true;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !pending_.empty() || sync_wanted_ > synced_; });
        if (pending_.empty() && sync_wanted_ <= synced_) return;  // stopping, nothing left
        auto batch_due = [&] {
            return urgent_ || stopping_ || sync_wanted_ > synced_ || pending_.size() >= options_.capacity / 2;
        };
        if (!batch_due()) wake_.wait_until(lock, first_pending_ + options_.interval, batch_due);
        write_batch(lock);
    }
}

void LogWriter::write_batch(std::unique_lock<std::mutex>& lock) {
    urgent_ = false;
    writing_.swap(pending_);
    if (dropped_untold_ > 0) add_gap_line(writing_);  // dropped after the last line taken
    const std::uint64_t taken = appended_;
    const bool run_sync = sync_wanted_ > synced_;
    writing_now_ = true;
    writing_since_ = Clock::now();
    lock.unlock();
    room_.notify_all();
    written_.notify_all();  // waiters time the write from here
    if (!writing_.empty()) output_(writing_);
    const bool synced = run_sync && (!options_.sync || options_.sync());
    writing_.clear();
    lock.lock();
    writing_now_ = false;
    written_count_ = taken;
    if (run_sync) {
        synced_ = taken;
        sync_result_ = synced;
    }
    written_.notify_all();
    if (!pending_.empty()) return;
    if (writing_.capacity() > kKeptCapacity) std::string().swap(writing_);
    if (pending_.capacity() > kKeptCapacity) std::string().swap(pending_);
}

void LogWriter::restart_after_fork() {
    // Only the forking thread exists here, and it holds mutex_ (taken before the fork). The parent's
    // writer thread is gone, maybe in the middle of a write, and the parent writes its own pending lines.
    pending_.clear();
    writing_.clear();
    written_count_ = appended_;
    synced_ = sync_wanted_ = appended_;
    writing_now_ = false;
    urgent_ = false;
    waiting_callers_ = 0;
    new (&wake_) std::condition_variable();
    new (&room_) std::condition_variable();
    new (&written_) std::condition_variable();
    parent_thread_ = thread_;  // nothing to join or end here: kept, not destroyed
    thread_ = nullptr;
    thread_id_ = {};
    needs_thread_ = true;
}

NoWaitScope::NoWaitScope() { ++no_wait_scopes; }
NoWaitScope::~NoWaitScope() { --no_wait_scopes; }

void flush_logs() {
    LogWriter::registry().flush_all();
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
