#pragma once
// The writer of one log output. A thread of its own writes what callers hand in, so that a caller only
// formats its line and appends it to a buffer, and an output that cannot take lines (a pipe nobody
// reads, a disk that hangs) holds up nothing but that thread. Lines reach the output whole and in the
// order they were handed in: what has gathered goes out in one batch at least every `interval`, at once
// after an urgent line (error level), on flush() and when the buffer is half full.
//
// A line that finds the buffer full is dropped and counted. Only a caller that may wait waits for room
// instead, and only while the output takes lines: never a network thread, a log writer or a thread
// inside a NoWaitScope, and nobody once the output is stalled (a write to it has not returned within
// `stall_limit`). Dropped lines are told by one line at their place in the output when it takes lines
// again, and to `report` at the first drop and then at most once a minute. A durable line is never
// dropped: its caller waits for room however long the output takes.
//
// Every writer of the process is flushed by flush_logs() and at normal exit; a forked child starts a
// thread of its own for each writer it uses, without the parent's pending lines.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace jox::log {

class LogWriter {
public:
    using Output = std::function<void(std::string_view batch)>;
    using Sync = std::function<bool()>;
    using Report = std::function<void(std::string_view text)>;

    struct Options {
        std::string name = "output";         // names the output in the lines about dropped lines
        std::size_t capacity = 1024 * 1024;  // bytes waiting to be written
        std::chrono::milliseconds interval{50};
        std::chrono::milliseconds stall_limit{1000};
        Sync sync{};      // on the writer thread, once what a sync() covers is written; none: nothing to do
        Report report{};  // hears of dropped lines; none: they are told in the output only
    };

    // `output` runs on the writer thread only, one batch of whole lines at a time.
    LogWriter(Output output, Options options);
    explicit LogWriter(Output output) : LogWriter(std::move(output), Options{}) {}
    // Writes what is pending, however long the output takes, then stops the thread.
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Hands one line (or several whole lines) to the writer; false when they were dropped. An urgent
    // line is written without waiting for the interval (the caller does not wait for it).
    bool append(std::string_view lines, bool urgent = false);
    // The same for lines that must not be lost: waits for room however long the output takes.
    void append_durable(std::string_view lines);
    // Returns once every line handed in before the call has been written (true), or the output is
    // stalled (false).
    bool flush();
    // Returns once every line handed in before the call has been written and `sync` has run after
    // them, however long that takes; the result of `sync`.
    bool sync();

    std::uint64_t dropped_lines() const;
    // A write to the output has not returned within the stall limit.
    bool stalled() const;
    // Callers waiting for room right now (tests).
    std::size_t waiting_callers() const;

private:
    friend void flush_logs();
    struct Registry;
    using Clock = std::chrono::steady_clock;
    enum class Patience { none, while_flowing, unbounded };

    static Registry& registry();
    void start_thread();   // with mutex_ held
    void ensure_thread();  // with mutex_ held: a forked child has no writer thread until it logs
    bool on_writer_thread() const;
    bool stalled_at(Clock::time_point now) const;  // with mutex_ held
    // Waits on `changed` for as long as `patience` allows and `done` does not hold; with mutex_ held.
    template <class Done>
    bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, Patience patience, Done done);
    bool hand_in(std::string_view lines, bool urgent, Patience patience);
    void add_gap_line(std::string& to);  // with mutex_ held
    std::string note_dropped(std::string_view lines);
    void run();
    void write_batch(std::unique_lock<std::mutex>& lock);
    void restart_after_fork();  // in a forked child, with mutex_ held

    const Output output_;
    const Options options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;     // the writer: lines arrived, urgent work, a sync, or stop
    std::condition_variable room_;     // callers: the buffer was taken, or a write began
    std::condition_variable written_;  // flush() and sync(): a batch was written, or a write began
    std::string pending_;
    std::string writing_;              // the batch being written; its capacity is reused for the next one
    std::uint64_t appended_ = 0;       // hand-ins taken
    std::uint64_t written_count_ = 0;  // hand-ins written
    std::uint64_t sync_wanted_ = 0;    // hand-ins that a sync() waits to see synced
    std::uint64_t synced_ = 0;         // hand-ins written before the last run of `sync`
    bool sync_result_ = true;
    Clock::time_point first_pending_{};
    Clock::time_point writing_since_{};
    bool writing_now_ = false;  // the output is being called
    bool urgent_ = false;
    bool stopping_ = false;
    std::uint64_t dropped_total_ = 0;
    std::uint64_t dropped_untold_ = 0;      // since the last line in the output that told of drops
    std::uint64_t dropped_unreported_ = 0;  // since the last report
    std::optional<Clock::time_point> last_report_;
    std::size_t waiting_callers_ = 0;
    std::thread* thread_ = nullptr;
    std::thread* parent_thread_ = nullptr;  // in a forked child: the parent's, which does not run here
    std::thread::id thread_id_{};
    bool needs_thread_ = false;
};

// While one lives, lines handed in on this thread are dropped rather than wait for room (the copies of
// a durable entry that go to other outputs than its file, reports of lost lines).
class NoWaitScope {
public:
    NoWaitScope();
    ~NoWaitScope();
    NoWaitScope(const NoWaitScope&) = delete;
    NoWaitScope& operator=(const NoWaitScope&) = delete;
};

// Writes every line handed to the process's log writers so far, giving up on an output that is stalled
// (start-up, exit paths, tests).
void flush_logs();

// Makes SIGTERM and SIGINT write the pending log lines before the process ends by the signal as it would
// have without this. Call first thing in main, before any thread starts.
void flush_logs_on_termination_signals();

}  // namespace jox::log
