#pragma once
// A log file that starts afresh every period: "<path>.<YYYYMMDDHH>" (period start, local time), periods
// counted from the Unix epoch, a symbolic link under the plain path to the current file, and files of
// the same pattern older than the retention removed whenever a new period's file is opened.
#include <chrono>
#include <memory>
#include <string>

#include "frame/log_file_output.hpp"
#include "frame/log_sink.hpp"
#include "frame/result.hpp"

namespace jox::log {

struct RotationOptions {
    std::string path;  // plain path, for instance "<dir>/logs/info.log"
    frame::WallClock clock = system_clock();
    std::chrono::seconds period = std::chrono::hours(24);
    std::chrono::seconds retention = std::chrono::hours(24 * 30);
};

class RotatingFile : public WriterSink {
public:
    // Fails when the path is empty or its directory does not exist.
    static Result<std::unique_ptr<RotatingFile>> create(RotationOptions options);
    ~RotatingFile() override;

    // Name of the file for the period that holds `time`.
    std::string file_name_for(TimePoint time) const;

private:
    explicit RotatingFile(RotationOptions options);
    // On the writer thread, as every use of the file below after create().
    void write_batch(std::string_view batch);
    bool sync_file();
    TimePoint period_start(TimePoint time) const;
    bool open_period(TimePoint start);
    void point_link_at(const std::string& target) const;
    void remove_expired(TimePoint now, const std::string& current) const;

    RotationOptions options_;
    int fd_ = -1;
    TimePoint current_start_{};
    LogFileOutput output_;
};

}  // namespace jox::log
