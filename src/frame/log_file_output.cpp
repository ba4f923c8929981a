/*
 * Pushes batches of log text to a descriptor and keeps the account of what did not get through. A
 * batch goes through a retrying write loop; its result leads either to the failure path, which
 * counts and reports losses, or to the recovery path, which closes the episode. The stored first
 * error text doubles as the flag that failures are going on. No lock guards this state.
 */
#include "frame/log_file_output.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "frame/log_writer.hpp"

namespace jox::log {
namespace {

// Writes what it can of `text`; the bytes written, and the errno when it stopped short.
std::size_t write_some(int fd, std::string_view text, int& error) {
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 counts as EIO, since retrying it could loop forever.
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    return written;
}

}  // namespace

std::uint64_t count_lines(std::string_view text) {
    auto ends = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    return ends + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

LossReport standard_error_report() {
    // The sink is fetched when the callback is built, not at the first loss.
    return [sink = standard_error_sink()](std::string_view text) {
        NoWaitScope no_waiting;
        sink->write(text);
    };
}

LogFileOutput::LogFileOutput(std::string name, frame::WallClock clock, Report report)
    : name_(std::move(name)), clock_(std::move(clock)), report_(std::move(report)) {
    if (!report_) report_ = standard_error_report();
}

void LogFileOutput::write(int fd, std::string_view batch) {
    int error = 0;
    // If even this newline fails, the file still ends inside a line, so the flag stays set and the
    // whole batch is lost.
    if (torn_) {
        if (write_some(fd, "\n", error) != 1) return failed(count_lines(batch), error);
        torn_ = false;
    }
    std::size_t written = write_some(fd, batch, error);
    if (written == batch.size()) return resumed();
    // With "ab\ncd\n" cut after 4 bytes, the file ends in "c": torn_ is set and the rest, "d\n",
    // counts as one lost line.
    if (written > 0) torn_ = batch[written - 1] != '\n';
    failed(count_lines(batch.substr(written)), error);
}

void LogFileOutput::lose(std::string_view batch, int error) { failed(count_lines(batch), error); }

void LogFileOutput::failed(std::size_t lines, int error) {
    lost_total_ += lines;
    lost_unreported_ += lines;
    bool first = first_error_.empty();
    if (first) first_error_ = std::strerror(error);
    auto now = clock_();
    // Losses inside the interval stay in lost_unreported_ for the next report or for resumed().
    if (!first && now - last_report_ < kLossReportInterval) return;
    last_report_ = now;
    report(std::to_string(lost_unreported_) + " lines could not be written (first error: " + first_error_ + ")");
    lost_unreported_ = 0;
}

void LogFileOutput::resumed() {
    if (first_error_.empty()) return;
    report("writing again; " + std::to_string(lost_unreported_) +
           " more lines could not be written (first error: " + first_error_ + ")");
    first_error_.clear();
    lost_unreported_ = 0;
}

void LogFileOutput::report(std::string_view what) { report_("log " + name_ + ": " + std::string(what) + "\n"); }

}  // namespace jox::log
