#pragma once
// The two loggers of the process: the structured logger (logs/info.log, logs/error.log, JSON lines on
// standard output) and the levelled start-up file logger. Never pass a secret to either.
#include <concepts>
#include <initializer_list>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "frame/log_format.hpp"
#include "frame/log_sink.hpp"
#include "frame/result.hpp"

namespace jox::log {

// A text field of a structured entry: key and value.
using Field = std::pair<std::string_view, std::string>;
using Fields = std::initializer_list<Field>;

void debug(std::string_view msg, Fields fields = {}, std::source_location where = std::source_location::current());
void info(std::string_view msg, Fields fields = {}, std::source_location where = std::source_location::current());
void warn(std::string_view msg, Fields fields = {}, std::source_location where = std::source_location::current());
void error(std::string_view msg, Fields fields = {}, std::source_location where = std::source_location::current());

// An info entry that must survive a crash of the process (a chain push about to be sent): written like
// info(), then waited for until logs/info.log holds it on stable storage. Never dropped: the caller waits
// for room and for the disk, so never call it on a network thread. False when the file could not take it
// (the entry still went wherever it could); true when no log file is set up (tests).
bool durable_info(std::string_view msg, Fields fields = {},
                  std::source_location where = std::source_location::current());

// Levelled file logger (start-up log): one line with prefix, date and time, the text, a newline.
void file_println(std::string_view text);

// ---- Structured logger ----

// Fans each entry out: debug and info to `info_file`, warn and above to `error_file` (console form),
// every level to `console` (JSON lines). A missing sink is skipped.
class StructuredLogger {
public:
    StructuredLogger(std::shared_ptr<LineSink> info_file, std::shared_ptr<LineSink> error_file,
                     std::shared_ptr<LineSink> console, frame::WallClock clock = system_clock());

    void log(Level level, std::string_view msg, Fields fields, const std::source_location& where);
    // Logs at info level, then waits until the info file holds the entry on stable storage.
    bool log_durable(std::string_view msg, Fields fields, const std::source_location& where);
    void flush();

private:
    // Encodes the entry for each output and hands it on; a durable entry waits for room in the info file
    // and for no other output.
    void hand_out(Level level, std::string_view msg, Fields fields, const std::source_location& where, bool durable);

    std::shared_ptr<LineSink> info_file_;
    std::shared_ptr<LineSink> error_file_;
    std::shared_ptr<LineSink> console_;
    frame::WallClock clock_;
};

// Builds the process-wide structured logger over "<working_dir>/logs/info.log" and ".../error.log"
// (24-hour files, 30-day retention; the logs folder is created when missing) and standard output.
// When a file writer cannot be built: "The log service is abnormally started" on standard error and
// the writer's error. Until this has run, entries go to standard output only.
Status init_structured_logger(const std::string& working_dir, frame::WallClock clock = system_clock());
// The same under the process's working directory (relative "logs/..." when it cannot be determined).
Status init_structured_logger();
// Replaces the process-wide structured logger (start-up and tests).
void install_structured_logger(std::shared_ptr<StructuredLogger> logger);
StructuredLogger& structured_logger();

// ---- Levelled file logger ----

// One value of a println/fatal call: numbers in their shortest form, texts as they are; `is_text` marks texts
// (blanks go only between two values that are not both texts).
struct LogValue {
    std::string text;
    bool is_text = false;

    LogValue(const char* value) : text(value ? value : ""), is_text(true) {}
    LogValue(std::string_view value) : text(value), is_text(true) {}
    LogValue(const std::string& value) : text(value), is_text(true) {}
    LogValue(bool value) : text(value ? "true" : "false") {}
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) LogValue(T value) : text(std::to_string(value)) {}
    template <std::floating_point T>
    LogValue(T value) : text(format_float(static_cast<double>(value))) {}

    static std::string format_float(double value);
};

// Values joined by single blanks (Println).
std::string join_spaced(std::initializer_list<LogValue> values);
// Values run together, a blank only between two neighbours of which neither is text (Print).
std::string join_print(std::initializer_list<LogValue> values);

class FileLogger {
public:
    // Lines are "<prefix>YYYY/MM/DD HH:MM:SS <text>\n" in local time; a call of level n writes only when
    // threshold >= n.
    FileLogger(std::shared_ptr<LineSink> sink, std::string prefix = "jox_manage ", int threshold = 5,
               frame::WallClock clock = system_clock());

    template <class... V>
    void println(int level, const V&... values) {
        if (enabled(level)) write_line(join_spaced({LogValue(values)...}));
    }
    // Writes like Print, then ends the process with status 1 (written or not).
    template <class... V>
    [[noreturn]] void fatal(int level, const V&... values) {
        if (enabled(level)) write_line(join_print({LogValue(values)...}));
        exit_process();
    }
    // Writes like Println and returns: the callers go on after it.
    template <class... V>
    void fatalln(int level, const V&... values) {
        println(level, values...);
    }

    bool enabled(int level) const { return threshold_ >= level; }
    void write_line(std::string_view text);

private:
    [[noreturn]] void exit_process();

    std::shared_ptr<LineSink> sink_;
    std::string prefix_;
    int threshold_;
    frame::WallClock clock_;
};

// The start-up log file: $JOX_MANAGE_ROOT/logs/info.log.
std::string startup_log_path();
// Opens `path` for appending (created with mode 0644) and makes it the process-wide file logger
// (prefix "jox_manage ", threshold 5). Until then the file logger writes to standard output.
Status init_file_logger(const std::string& path);
void install_file_logger(std::shared_ptr<FileLogger> logger);
FileLogger& file_logger();

}  // namespace jox::log
