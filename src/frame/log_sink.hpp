#pragma once
// Where log lines go: a file, standard output, or a test's memory. Each line is written whole.
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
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

// A C stream (standard output by default), written under a lock and flushed after each entry.
class StreamSink : public LineSink {
public:
    explicit StreamSink(std::FILE* stream = stdout) : stream_(stream) {}
    void write(std::string_view line) override;
    void flush() override;

private:
    std::FILE* stream_;
    std::mutex mutex_;
};

// A file descriptor the sink owns, opened for appending; one write(2) per entry.
class FdSink : public LineSink {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    ~FdSink() override;
    FdSink(const FdSink&) = delete;
    FdSink& operator=(const FdSink&) = delete;
    void write(std::string_view line) override;

private:
    int fd_;
    std::mutex mutex_;
};

// Writes all of `data` to `fd`, retrying short writes; false on error.
bool write_all(int fd, std::string_view data);

}  // namespace jox::log
