// The structured logger and its process-wide instance.
#include "frame/log.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>
#include <vector>

#include "frame/log_file_output.hpp"
#include "frame/log_writer.hpp"
#include "frame/rotating_file.hpp"

namespace jox::log {

frame::WallClock system_clock() {
    return [] { return std::chrono::system_clock::now(); };
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

WriterChannel::WriterChannel(std::function<void(std::string_view batch)> output)
    : id_(LogWriter::process().add_channel(std::move(output))) {}

void WriterChannel::append(std::string_view lines, bool urgent) { LogWriter::process().append(id_, lines, urgent); }

void WriterChannel::flush() { LogWriter::process().flush(); }

void WriterChannel::close() {
    if (id_ == 0) return;
    LogWriter::process().remove_channel(id_);
    id_ = 0;
}

StreamSink::StreamSink(std::FILE* stream)
    : stream_(stream), channel_([stream](std::string_view batch) {
          std::fwrite(batch.data(), 1, batch.size(), stream);
          std::fflush(stream);
      }) {}

void StreamSink::flush() {
    channel_.flush();
    std::fflush(stream_);
}

FdSink::FdSink(int fd, std::string name)
    : fd_(fd),
      output_(std::make_unique<LogFileOutput>(std::move(name))),
      channel_([this](std::string_view batch) { output_->write(fd_, batch); }) {}

FdSink::~FdSink() {
    channel_.close();
    if (fd_ >= 0) ::close(fd_);
}

std::shared_ptr<LineSink> standard_output_sink() {
    static auto* sink = new std::shared_ptr<LineSink>(std::make_shared<StreamSink>(stdout));  // never destroyed
    return *sink;
}

StructuredLogger::StructuredLogger(std::shared_ptr<LineSink> info_file, std::shared_ptr<LineSink> error_file,
                                   std::shared_ptr<LineSink> console, frame::WallClock clock)
    : info_file_(std::move(info_file)),
      error_file_(std::move(error_file)),
      console_(std::move(console)),
      clock_(std::move(clock)) {}

namespace {

// A thread's encoding buffers, reused from entry to entry; one that grew for a huge entry is let go.
struct EncodeBuffers {
    static constexpr std::size_t kKeptCapacity = 16 * 1024;
    std::string site;
    std::string line;
    std::vector<FieldView> fields;

    void trim() {
        for (auto* text : {&site, &line})
            if (text->capacity() > kKeptCapacity) std::string().swap(*text);
        if (fields.capacity() > 64) std::vector<FieldView>().swap(fields);
    }
};

}  // namespace

void StructuredLogger::log(Level level, std::string_view msg, Fields fields, const std::source_location& where) {
    thread_local EncodeBuffers buffers;
    buffers.site.clear();
    append_call_site(buffers.site, where);
    buffers.fields.clear();
    for (const auto& [key, value] : fields) buffers.fields.push_back({key, value});
    EntryView entry{level, clock_(), buffers.site, msg, buffers.fields.data(), buffers.fields.size()};
    const bool urgent = level >= Level::error;
    auto hand_to = [&](LineSink& sink, void (*encode)(std::string&, const EntryView&)) {
        buffers.line.clear();
        encode(buffers.line, entry);
        if (urgent) sink.write_urgent(buffers.line);
        else sink.write(buffers.line);
    };
    const auto& file = level <= Level::info ? info_file_ : error_file_;
    if (file) hand_to(*file, append_console);
    if (console_) hand_to(*console_, append_json);
    buffers.trim();
}

bool StructuredLogger::log_durable(std::string_view msg, Fields fields, const std::source_location& where) {
    log(Level::info, msg, fields, where);
    return !info_file_ || info_file_->sync();
}

void StructuredLogger::flush() {
    for (const auto* sink : {&info_file_, &error_file_, &console_})
        if (*sink) (*sink)->flush();
}

namespace {

// Every logger ever published stays owned here until the process ends: a thread may still hold a
// reference to a replaced one, and no destructor runs while threads log.
std::atomic<StructuredLogger*>& current_structured();

StructuredLogger* keep_forever(std::shared_ptr<StructuredLogger> logger) {
    static std::mutex* mutex = new std::mutex();
    static auto* owners = new std::vector<std::shared_ptr<StructuredLogger>>();
    std::lock_guard lock(*mutex);
    owners->push_back(std::move(logger));
    return owners->back().get();
}

std::atomic<StructuredLogger*>& current_structured() {
    static std::atomic<StructuredLogger*> logger{
        keep_forever(std::make_shared<StructuredLogger>(nullptr, nullptr, standard_output_sink()))};
    return logger;
}

void emit(Level level, std::string_view msg, Fields fields, const std::source_location& where) {
    structured_logger().log(level, msg, fields, where);
}

}  // namespace

StructuredLogger& structured_logger() { return *current_structured().load(std::memory_order_acquire); }

void install_structured_logger(std::shared_ptr<StructuredLogger> logger) {
    current_structured().store(keep_forever(std::move(logger)), std::memory_order_release);
}

Status init_structured_logger(const std::string& working_dir, frame::WallClock clock) {
    standard_output_sink()->write("Start initializing the logging module\n");
    std::string base = working_dir.empty() ? std::string("logs") : working_dir + "/logs";
    if (::mkdir(base.c_str(), 0755) != 0 && errno != EEXIST) {
        std::cerr << "The log service is abnormally started" << std::endl;
        return make_error("create " + base + ": " + std::strerror(errno));
    }
    auto info_file = RotatingFile::create({.path = base + "/info.log", .clock = clock});
    auto error_file = RotatingFile::create({.path = base + "/error.log", .clock = clock});
    if (!info_file || !error_file) {
        std::cerr << "The log service is abnormally started" << std::endl;
        return !info_file ? info_file.error() : error_file.error();
    }
    auto logger = std::make_shared<StructuredLogger>(std::shared_ptr<LineSink>(std::move(*info_file)),
                                                     std::shared_ptr<LineSink>(std::move(*error_file)),
                                                     standard_output_sink(), std::move(clock));
    logger->flush();
    install_structured_logger(std::move(logger));
    return {};
}

Status init_structured_logger() {
    char buffer[4096];
    const char* cwd = ::getcwd(buffer, sizeof buffer);
    return init_structured_logger(cwd ? std::string(cwd) : std::string(), system_clock());
}

void debug(std::string_view msg, Fields fields, std::source_location where) { emit(Level::debug, msg, fields, where); }
void info(std::string_view msg, Fields fields, std::source_location where) { emit(Level::info, msg, fields, where); }
void warn(std::string_view msg, Fields fields, std::source_location where) { emit(Level::warn, msg, fields, where); }
void error(std::string_view msg, Fields fields, std::source_location where) { emit(Level::error, msg, fields, where); }

bool durable_info(std::string_view msg, Fields fields, std::source_location where) {
    return structured_logger().log_durable(msg, fields, where);
}

}  // namespace jox::log
