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
    // Hands one complete entry (the text carries its own newline) to the output. Logging never stops
    // the caller: an entry that the output cannot take (write failures, no room while the output stalls)
    // is dropped and counted.
    virtual void write(std::string_view line) = 0;
    // The same for a line that must not wait for the next batch (error level); the caller still does
    // not wait for the disk.
    virtual void write_urgent(std::string_view line) { write(line); }
    // The same for an entry that must not be dropped: the caller waits for room however long the output
    // takes (so never on a network thread).
    virtual void write_durable(std::string_view line) { write(line); }
    // Returns once every line handed in so far has been written, or the output has stopped taking lines.
    virtual void flush() {}
    // Returns once every line handed in so far is written and on stable storage (a file's data synced),
    // however long that takes; false when that cannot be promised.
    virtual bool sync() {
        flush();
        return true;
    }
};

class LogWriter;

// A sink whose lines a writer thread of its own writes (LogWriter): an output that takes no lines holds
// up no other sink.
class WriterSink : public LineSink {
public:
    ~WriterSink() override;
    void write(std::string_view line) override;
    void write_urgent(std::string_view line) override;
    void write_durable(std::string_view line) override;
    void flush() override;
    bool sync() override;

protected:
    using Output = std::function<void(std::string_view batch)>;
    using Report = std::function<void(std::string_view text)>;
    WriterSink();
    // Called last by the derived sink's constructor: `output` and `sync` (stable storage for what was
    // written) run on the writer thread and use the derived sink's members. `name` names the output in
    // the lines about lost lines, which `report` hears of (standard error when not given).
    void start_writer(const std::string& name, Output output, std::function<bool()> sync, Report report = {});
    // Called first by the derived sink's destructor: writes what is pending and stops the thread.
    void stop_writer();

private:
    std::unique_ptr<LogWriter> writer_;
};

// A file descriptor opened for appending; entries go out whole, several to a write(2) when they arrive
// together.
class FdSink : public WriterSink {
public:
    enum class Ownership { closed_with_sink, left_open };

    // `name` names the file in reports of lost lines, which go to `report` (standard error when not
    // given).
    explicit FdSink(int fd, std::string name = "file", Ownership ownership = Ownership::closed_with_sink,
                    Report report = {});
    ~FdSink() override;
    FdSink(const FdSink&) = delete;
    FdSink& operator=(const FdSink&) = delete;

private:
    int fd_;
    Ownership ownership_;
    std::unique_ptr<LogFileOutput> output_;  // used on the writer thread only
};

// The process's one sink over standard output, shared by every writer of lines there (the structured
// logger, the request lines, log::print_line), so that their lines keep their order and are combined
// into few writes.
std::shared_ptr<LineSink> standard_output_sink();
// The same over standard error; its own lost lines are told only in it.
std::shared_ptr<LineSink> standard_error_sink();

}  // namespace jox::log
