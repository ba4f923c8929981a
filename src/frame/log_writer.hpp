#pragma once
// One thread that writes the log lines of every sink, so that a request's thread only formats its line
// and appends it to a buffer. Lines reach their output whole and in the order they were handed in; the
// writer writes what has gathered in one batch per output at least every `interval`, at once after an
// urgent line (error level), on flush() and when the buffer is half full. When the buffer is full the
// caller waits: no line is ever dropped.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace jox::log {

class LogWriter {
public:
    using Output = std::function<void(std::string_view batch)>;
    using ChannelId = std::uint64_t;

    struct Options {
        std::size_t capacity = 256 * 1024;  // bytes waiting to be written, over all outputs
        std::chrono::milliseconds interval{50};
    };

    explicit LogWriter(Options options);
    LogWriter() : LogWriter(Options{}) {}
    ~LogWriter();  // writes what is pending, then stops the thread
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // A destination; `output` runs on the writer thread only, one batch of whole lines at a time.
    ChannelId add_channel(Output output);
    // Writes what the channel still holds, then forgets it; nothing may be appended to it afterwards.
    void remove_channel(ChannelId channel);

    // Hands one line (or several whole lines) to the writer; waits while the buffer is full. An urgent
    // line is written without waiting for the interval (the caller does not wait for it).
    void append(ChannelId channel, std::string_view lines, bool urgent = false);
    // Returns once every line handed in before the call has been written.
    void flush();

    // Callers waiting for room in the buffer right now (tests).
    std::size_t waiting_callers() const;

    // The process's writer, never destroyed; its pending lines are written at normal exit, and a
    // forked child starts a writer thread of its own.
    static LogWriter& process();

private:
    struct Channel {
        Output output;
        std::string pending;
        std::string writing;  // the batch being written; its capacity is reused for the next one
    };

    void run();
    void start_thread();   // with mutex_ held
    void ensure_thread();  // with mutex_ held: a forked child has no writer thread until it logs
    bool on_writer_thread() const;
    void write_batches(std::unique_lock<std::mutex>& lock);
    void restart_after_fork();  // in a forked child, with mutex_ held

    const Options options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;     // the writer: lines arrived, urgent work, or stop
    std::condition_variable room_;     // callers: the buffer has room again
    std::condition_variable written_;  // flush(): a batch was written
    std::map<ChannelId, Channel> channels_;
    ChannelId next_channel_ = 1;
    std::size_t pending_bytes_ = 0;
    std::uint64_t appended_ = 0;       // lines handed in
    std::uint64_t written_count_ = 0;  // lines written
    std::chrono::steady_clock::time_point first_pending_{};
    bool urgent_ = false;
    bool stopping_ = false;
    std::size_t waiting_callers_ = 0;
    std::thread* thread_ = nullptr;  // left alone in a forked child, where it does not run
    std::thread::id thread_id_{};
    bool needs_thread_ = false;
};

// Writes every line handed to the process's log sinks so far (start-up, exit paths, tests).
void flush_logs();

// Makes SIGTERM and SIGINT write the pending log lines before the process ends by the signal as it would
// have without this. Call first thing in main, before any thread starts.
void flush_logs_on_termination_signals();

}  // namespace jox::log
