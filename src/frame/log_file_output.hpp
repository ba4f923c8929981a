#pragma once
// The writing end of a log output (a file, standard output or error). A write that fails (disk full,
// file too large, file gone) loses its lines, but not silently: they are counted, and the count goes to
// standard error with the first error's text at the first failure and then at most once a minute while
// failures go on, and once more when writing works again; lines that an output's writer dropped are
// reported alike (LogWriter). A line cut short by a failure is ended before the next lines are written,
// so that writing resumes on a whole line.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "frame/log_sink.hpp"

namespace jox::log {

// How often losses that go on are reported.
inline constexpr auto kLossReportInterval = std::chrono::minutes(1);

// The lines of a text: its line ends, and a last line without one.
std::uint64_t count_lines(std::string_view text);

using LossReport = std::function<void(std::string_view text)>;
// Reports of lost lines to standard error through its writer, never waiting for it (it may be the
// output that stalls). Builds that writer now, so that no writer thread builds it later.
LossReport standard_error_report();

class LogFileOutput {
public:
    using Report = LossReport;

    // `name` names the file in reports; `report` receives them (standard_error_report() when not given).
    explicit LogFileOutput(std::string name, frame::WallClock clock = system_clock(), Report report = {});

    // Writes a batch of whole lines to `fd`. Not for concurrent use: one writer per output.
    void write(int fd, std::string_view batch);
    // A batch that could not be written at all (no file could be opened); `error` is the errno.
    void lose(std::string_view batch, int error);

    std::uint64_t lost_lines() const { return lost_total_; }
    // The last write failed (its lines were lost) and none has worked since.
    bool failing() const { return !first_error_.empty(); }

private:
    void failed(std::size_t lines, int error);
    void resumed();
    void report(std::string_view what);

    std::string name_;
    frame::WallClock clock_;
    Report report_;
    bool torn_ = false;  // the file ends inside a line
    std::uint64_t lost_total_ = 0;
    std::uint64_t lost_unreported_ = 0;
    std::string first_error_;  // of the failures going on; empty while writing works
    TimePoint last_report_{};
};

}  // namespace jox::log
