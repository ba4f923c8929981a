#pragma once
// Log outputs for tests: one that keeps what it is given, a gate that holds writes in front of an
// output as a pipe that nobody reads does, and such a pipe.
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "frame/log_writer.hpp"

namespace jox::testing {

// Keeps every batch the writer hands over; tests wait for a number of bytes without a time limit of
// their own (ctest's time-out ends a writer that never writes).
class Recorder {
public:
    log::LogWriter::Output output() {
        return [this](std::string_view batch) {
            std::lock_guard lock(mutex_);
            batches_.emplace_back(batch);
            text_ += batch;
            changed_.notify_all();
        };
    }
    std::string wait_for_bytes(std::size_t size) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return text_.size() >= size; });
        return text_;
    }
    std::string text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    std::vector<std::string> batches() const {
        std::lock_guard lock(mutex_);
        return batches_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    std::vector<std::string> batches_;
};

// Holds every write in front of an output until opened.
class Gate {
public:
    log::LogWriter::Output in_front_of(log::LogWriter::Output output) {
        return [this, output = std::move(output)](std::string_view batch) {
            {
                std::unique_lock lock(mutex_);
                ++entered_;
                changed_.notify_all();
                changed_.wait(lock, [&] { return open_; });
            }
            output(batch);
        };
    }
    // Returns once a write waits in front of the output.
    void wait_for_a_write() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_ > 0; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool open_ = false;
};

// A pipe that nobody reads, filled to the brim: its writer's next write never returns.
inline int full_pipe(int& reader) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
    reader = ends[0];
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    const std::string chunk(4096, 'x');
    while (::write(ends[1], chunk.data(), chunk.size()) > 0) {}
    ::fcntl(ends[1], F_SETFL, 0);
    return ends[1];
}

}  // namespace jox::testing
