#pragma once
// The retry rule of the bill and selling-order tasks: a chain read is tried up to three times; after
// each failure a line "5 <text>" goes to standard output and the task pauses 100 milliseconds.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "chain/sync/task_deps.hpp"
#include "frame/print_line.hpp"
#include "frame/result.hpp"
#include "frame/retry.hpp"

namespace jox::chain::sync {

inline constexpr int kReadTries = 3;
inline constexpr std::chrono::milliseconds kRetryPause{100};

// `retry_text` is a format with three places: the subject (account or bill), the error, the try's index.
template <class Read>
auto read_with_retries(Read&& read, std::string_view retry_text, std::string_view subject, const frame::Pause& pause)
    -> decltype(read()) {
    auto report = [&](const auto& result, int attempt) {
        log::print_line(fmt::format("5 {}", fmt::format(fmt::runtime(retry_text), subject, result.message(), attempt)));
    };
    return frame::with_retries({kReadTries, kRetryPause}, pause, std::forward<Read>(read), report);
}

}  // namespace jox::chain::sync
