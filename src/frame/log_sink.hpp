#pragma once
// Where log lines go: a file, standard output, or a test's memory. Each line is written whole.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace jox::log {

using TimePoint = std::chrono::system_clock::time_point;
// The time source of the loggers; tests inject a fixed or stepping clock.
using Clock = std::function<TimePoint()>;
Clock system_clock();

class LineSink {
public:
    virtual ~LineSink() = default;
    // Writes one complete entry (the text carries its own newline). Failures are dropped: logging never
    // stops the caller.
    virtual void write(std::string_view line) = 0;
    virtual void flush() {}
};

// Serialises the writes of one sink without making callers queue behind each other. The first caller
// writes; entries handed in while it writes are appended to a memory buffer, and the writing caller
// writes that buffer too before it returns. Entries stay whole and in order, a burst from many threads
// costs a few system calls instead of one each, and when write() returns the entry is either written
// or in the hands of a thread that is writing it now. Nothing is ever left waiting for a later entry.
class WriteCombiner {
public:
    using Output = std::function<void(std::string_view batch)>;
    explicit WriteCombiner(Output output) : output_(std::move(output)) {}

    void write(std::string_view entry);
    // Returns once every entry handed in so far has been written.
    void wait_written();

private:
    Output output_;
    std::mutex mutex_;
    std::condition_variable idle_;  // signalled when the writer finishes or takes a batch
    std::string pending_;
    std::string writing_;
    bool busy_ = false;
};

// A C stream (standard output by default); every batch of entries is flushed as soon as it is written.
class StreamSink : public LineSink {
public:
    explicit StreamSink(std::FILE* stream = stdout);
    void write(std::string_view line) override { combiner_.write(line); }
    void flush() override;

private:
    std::FILE* stream_;
    WriteCombiner combiner_;
};

// A file descriptor the sink owns, opened for appending; entries go out whole, several to a write(2)
// when they arrive together.
class FdSink : public LineSink {
public:
    explicit FdSink(int fd);
    ~FdSink() override;
    FdSink(const FdSink&) = delete;
    FdSink& operator=(const FdSink&) = delete;
    void write(std::string_view line) override { combiner_.write(line); }
    void flush() override { combiner_.wait_written(); }

private:
    int fd_;
    WriteCombiner combiner_;
};

// The process's one sink over standard output, shared by every writer of log lines there so that their
// entries are combined into few writes.
std::shared_ptr<LineSink> standard_output_sink();

// Writes all of `data` to `fd`, retrying short writes; false on error.
bool write_all(int fd, std::string_view data);

}  // namespace jox::log
