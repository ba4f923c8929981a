#pragma once
// Where log lines go: a file, standard output, or a test's memory. Each line is written whole.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "frame/clock.hpp"

namespace jox::log {

class LogFileOutput;
using TimePoint = std::chrono::system_clock::time_point;
// The time source of the loggers; tests inject a fixed or stepping clock.
frame::WallClock system_clock();

class LineSink {
public:
    virtual ~LineSink() = default;
    // Writes one complete entry (the text carries its own newline). Failures are dropped: logging never
    // stops the caller.
    virtual void write(std::string_view line) = 0;
    // The same for a line that must not wait for the next batch (error level); the caller still does
    // not wait for the disk.
    virtual void write_urgent(std::string_view line) { write(line); }
    // Returns once every line handed in so far has been written.
    virtual void flush() {}
    // Returns once every line handed in so far is written and on stable storage (a file's data synced);
    // false when that cannot be promised.
    virtual bool sync() {
        flush();
        return true;
    }
};

// One destination of the process's log writer (LogWriter::process()): what is handed in is written on
// the writer thread, in order, a batch at a time. close() (or destruction) writes what is left first.
class WriterChannel {
public:
    explicit WriterChannel(std::function<void(std::string_view batch)> output);
    ~WriterChannel() { close(); }
    WriterChannel(const WriterChannel&) = delete;
    WriterChannel& operator=(const WriterChannel&) = delete;

    void append(std::string_view lines, bool urgent);
    void flush();
    void close();

private:
    std::uint64_t id_ = 0;  // 0 once closed
};

// A C stream (standard output by default); every batch of entries is flushed as soon as it is written.
class StreamSink : public LineSink {
public:
    explicit StreamSink(std::FILE* stream = stdout);
    void write(std::string_view line) override { channel_.append(line, false); }
    void write_urgent(std::string_view line) override { channel_.append(line, true); }
    void flush() override;

private:
    std::FILE* stream_;
    WriterChannel channel_;
};

// A file descriptor the sink owns, opened for appending; entries go out whole, several to a write(2)
// when they arrive together.
class FdSink : public LineSink {
public:
    // `name` names the file when its writes fail.
    explicit FdSink(int fd, std::string name = "file");
    ~FdSink() override;
    FdSink(const FdSink&) = delete;
    FdSink& operator=(const FdSink&) = delete;
    void write(std::string_view line) override { channel_.append(line, false); }
    void write_urgent(std::string_view line) override { channel_.append(line, true); }
    void flush() override { channel_.flush(); }

private:
    int fd_;
    std::unique_ptr<LogFileOutput> output_;  // used on the writer thread only
    WriterChannel channel_;
};

// The process's one sink over standard output, shared by every writer of log lines there so that their
// entries are combined into few writes.
std::shared_ptr<LineSink> standard_output_sink();

// Writes all of `data` to `fd`, retrying short writes; false on error.
bool write_all(int fd, std::string_view data);

}  // namespace jox::log
