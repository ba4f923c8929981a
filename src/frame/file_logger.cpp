// The levelled file logger of the start-up log.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "frame/files.hpp"
#include "frame/log.hpp"
#include "frame/log_writer.hpp"
#include "frame/text_clip.hpp"

namespace jox::log {

std::string LogValue::format_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string join_spaced(std::initializer_list<LogValue> values) {
    std::string out;
    bool first = true;
    for (const auto& value : values) {
        if (!first) out += ' ';
        first = false;
        out += value.text;
    }
    return out;
}

std::string join_print(std::initializer_list<LogValue> values) {
    std::string out;
    const LogValue* previous = nullptr;
    for (const auto& value : values) {
        if (previous && !previous->is_text && !value.is_text) out += ' ';
        out += value.text;
        previous = &value;
    }
    return out;
}

FileLogger::FileLogger(std::shared_ptr<LineSink> sink, std::string prefix, int threshold, frame::WallClock clock)
    : sink_(std::move(sink)), prefix_(std::move(prefix)), threshold_(threshold), clock_(std::move(clock)) {}

void FileLogger::write_line(std::string_view text) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(clock_());
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
    // One call, one line: a text's own line breaks and other controls (request texts) are escaped.
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    std::string line = prefix_ + stamp + frame::escape_controls(text) + '\n';
    // Start-up steps and faults: few, and read by people waiting for them.
    sink_->write_urgent(line);
}

void FileLogger::exit_process() {
    sink_->flush();
    flush_logs();  // entries another thread is still writing, on every output
    // No static destructors: other threads may still be running.
    std::_Exit(1);
}

namespace {

// Every file logger ever published stays owned here until the process ends (see the structured logger).
FileLogger* keep_forever(std::shared_ptr<FileLogger> logger) {
    static std::mutex* mutex = new std::mutex();
    static auto* owners = new std::vector<std::shared_ptr<FileLogger>>();
    std::lock_guard lock(*mutex);
    owners->push_back(std::move(logger));
    return owners->back().get();
}

std::atomic<FileLogger*>& current_file_logger() {
    static std::atomic<FileLogger*> logger{keep_forever(std::make_shared<FileLogger>(standard_output_sink()))};
    return logger;
}

}  // namespace

FileLogger& file_logger() { return *current_file_logger().load(std::memory_order_acquire); }

void install_file_logger(std::shared_ptr<FileLogger> logger) {
    current_file_logger().store(keep_forever(std::move(logger)), std::memory_order_release);
}

std::string startup_log_path() { return frame::root_dir() + "/logs/info.log"; }

Status init_file_logger(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return make_error("Failed to open log file: " + path + ": " + std::strerror(errno));
    install_file_logger(std::make_shared<FileLogger>(std::make_shared<FdSink>(fd, path)));
    return {};
}

void file_println(std::string_view text) { file_logger().println(5, text); }

}  // namespace jox::log
