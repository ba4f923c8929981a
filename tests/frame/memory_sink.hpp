#pragma once
// A log sink that keeps what it is given, for assertions.
#include <mutex>
#include <string>
#include <vector>

#include "frame/log_sink.hpp"

namespace jox::testing {

class MemorySink : public jox::log::LineSink {
public:
    void write(std::string_view line) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace jox::testing
