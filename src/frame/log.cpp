// The structured logger and its process-wide instance.
#include "frame/log.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <vector>

#include "frame/log_file_output.hpp"
#include "frame/log_writer.hpp"
#include "frame/rotating_file.hpp"

namespace jox::log {

frame::WallClock system_clock() {
    return [] { return std::chrono::system_clock::now(); };
}

WriterSink::WriterSink() = default;
// A derived sink whose output uses its own members must stop the writer in its own destructor,
// because those members are gone by the time this one runs.
WriterSink::~WriterSink() { stop_writer(); }

// Must run before the first line is written: the write, flush and sync methods use writer_ without
// a null test. An empty report is replaced by the standard error one.
void WriterSink::start_writer(const std::string& name, Output output, std::function<bool()> sync, Report report) {
    LogWriter::Options options;
    options.name = name;
    options.sync = std::move(sync);
    options.report = report ? std::move(report) : standard_error_report();
    writer_ = std::make_unique<LogWriter>(std::move(output), std::move(options));
}

void WriterSink::stop_writer() { writer_.reset(); }

void WriterSink::write(std::string_view line) { writer_->append(line); }
void WriterSink::write_urgent(std::string_view line) { writer_->append(line, true); }
void WriterSink::write_durable(std::string_view line) { writer_->append_durable(line); }
void WriterSink::flush() { writer_->flush(); }
bool WriterSink::sync() { return writer_->sync(); }

// The callbacks capture this and use output_ and fd_, so output_ is created before the writer
// starts. The report is copied into output_ first and moved to the writer last. A sync succeeds
// only if the output is not failing and fdatasync succeeds.
FdSink::FdSink(int fd, std::string name, Ownership ownership, Report report)
    : fd_(fd), ownership_(ownership), output_(std::make_unique<LogFileOutput>(name, system_clock(), report)) {
    start_writer(
        name, [this](std::string_view batch) { output_->write(fd_, batch); },
        [this] { return !output_->failing() && ::fdatasync(fd_) == 0; }, std::move(report));
}

FdSink::~FdSink() {
    // The writer goes first, while the descriptor and output_ that its callbacks use still exist.
    stop_writer();
    if (fd_ >= 0 && ownership_ == Ownership::closed_with_sink) ::close(fd_);
}

// Every caller shares this one sink, so all lines for standard output pass through the same
// writer.
std::shared_ptr<LineSink> standard_output_sink() {
    static auto* sink = new std::shared_ptr<LineSink>(
        std::make_shared<FdSink>(STDOUT_FILENO, "standard output", FdSink::Ownership::left_open));  // never destroyed
    return *sink;
}

// The report is a function that does nothing rather than an empty one, since start_writer would
// replace an empty one.
std::shared_ptr<LineSink> standard_error_sink() {
    // Its losses have nowhere else to go: told by the line at their place once it takes lines again.
    static auto* sink = new std::shared_ptr<LineSink>(std::make_shared<FdSink>(
        STDERR_FILENO, "standard error", FdSink::Ownership::left_open, [](std::string_view) {}));  // never destroyed
    return *sink;
}

// Each sink may be null, and a null sink is skipped when entries are written or flushed.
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

    // Swapping with a fresh object gives the memory back, whereas clear() would keep the capacity.
    void trim() {
        for (auto* text : {&site, &line})
            if (text->capacity() > kKeptCapacity) std::string().swap(*text);
        if (fields.capacity() > 64) std::vector<FieldView>().swap(fields);
    }
};

}  // namespace

void StructuredLogger::log(Level level, std::string_view msg, Fields fields, const std::source_location& where) {
    hand_out(level, msg, fields, where, false);
}

bool StructuredLogger::log_durable(std::string_view msg, Fields fields, const std::source_location& where) {
    hand_out(Level::info, msg, fields, where, true);
    // Without an info file there is nothing to sync, and the result is true.
    return !info_file_ || info_file_->sync();
}

// Encodes one entry for each output that is present: console form for the file chosen by level,
// JSON for the console.
void StructuredLogger::hand_out(Level level, std::string_view msg, Fields fields, const std::source_location& where,
                                bool durable) {
    // Per-thread buffers need no lock, but entry and the encoded lines point into them, so they
    // must stay untouched until the sinks have taken the text.
    thread_local EncodeBuffers buffers;
    buffers.site.clear();
    append_call_site(buffers.site, where);
    buffers.fields.clear();
    for (const auto& [key, value] : fields) buffers.fields.push_back({key, value});
    // The clock is read once, so the file and the console show the same time for an entry.
    EntryView entry{level, clock_(), buffers.site, msg, buffers.fields.data(), buffers.fields.size()};
    const bool urgent = level >= Level::error;
    auto encode_for = [&](void (*encode)(std::string&, const EntryView&)) -> std::string_view {
        // Both encodings share this buffer. The view returned for the file is overwritten by the
        // console encoding, so the file must be served first.
        buffers.line.clear();
        encode(buffers.line, entry);
        return buffers.line;
    };
    auto hand_to = [&](LineSink& sink, std::string_view line) {
        if (urgent) sink.write_urgent(line);
        else sink.write(line);
    };
    // Levels up to info go to the info file, higher ones to the error file. Durable entries have
    // level info, which is why log_durable syncs info_file_.
    const auto& file = level <= Level::info ? info_file_ : error_file_;
    if (file) {
        auto line = encode_for(append_console);
        if (durable) file->write_durable(line);
        else hand_to(*file, line);
    }
    if (console_) {
        // A durable entry waits for its file only.
        std::optional<NoWaitScope> no_waiting;
        if (durable) no_waiting.emplace();
        hand_to(*console_, encode_for(append_json));
    }
    buffers.trim();
}

void StructuredLogger::flush() {
    for (const auto* sink : {&info_file_, &error_file_, &console_})
        if (*sink) (*sink)->flush();
}

namespace {

// Every logger ever published stays owned here until the process ends: a thread may still hold a
// reference to a replaced one, and no destructor runs while threads log.
std::atomic<StructuredLogger*>& current_structured();

// The mutex and the list are allocated and never freed, so they outlive static destruction. The
// returned pointer refers to the logger itself, not to a list slot, and stays valid when the
// vector grows.
StructuredLogger* keep_forever(std::shared_ptr<StructuredLogger> logger) {
    static std::mutex* mutex = new std::mutex();
    static auto* owners = new std::vector<std::shared_ptr<StructuredLogger>>();
    std::lock_guard lock(*mutex);
    owners->push_back(std::move(logger));
    return owners->back().get();
}

// The first use builds a logger that writes to standard output alone, so entries can be logged
// before any initialisation.
std::atomic<StructuredLogger*>& current_structured() {
    static std::atomic<StructuredLogger*> logger{
        keep_forever(std::make_shared<StructuredLogger>(nullptr, nullptr, standard_output_sink()))};
    return logger;
}

// The current logger is looked up for each entry, so a newly installed one takes effect from the
// next call.
void emit(Level level, std::string_view msg, Fields fields, const std::source_location& where) {
    structured_logger().log(level, msg, fields, where);
}

}  // namespace

StructuredLogger& structured_logger() { return *current_structured().load(std::memory_order_acquire); }

void install_structured_logger(std::shared_ptr<StructuredLogger> logger) {
    // Ownership is secured before the pointer is published, and the release store pairs with the
    // acquire load in structured_logger, so a reader sees a fully built logger. The logger must
    // not be null, because readers dereference it.
    current_structured().store(keep_forever(std::move(logger)), std::memory_order_release);
}

Status init_structured_logger(const std::string& working_dir, frame::WallClock clock) {
    standard_output_sink()->write("Start initializing the logging module\n");
    std::string base = working_dir.empty() ? std::string("logs") : working_dir + "/logs";
    // A folder that already exists is fine. mkdir creates just the last path component, so
    // working_dir itself must exist.
    if (::mkdir(base.c_str(), 0755) != 0 && errno != EEXIST) {
        std::cerr << "The log service is abnormally started" << std::endl;
        return make_error("create " + base + ": " + std::strerror(errno));
    }
    // The clock is copied into both files here and moved only into the logger below, its last
    // user.
    auto info_file = RotatingFile::create({.path = base + "/info.log", .clock = clock});
    auto error_file = RotatingFile::create({.path = base + "/error.log", .clock = clock});
    // Returning here leaves the previously installed logger in place; if both files failed, the
    // info file's error is the one returned.
    if (!info_file || !error_file) {
        std::cerr << "The log service is abnormally started" << std::endl;
        return !info_file ? info_file.error() : error_file.error();
    }
    auto logger = std::make_shared<StructuredLogger>(std::shared_ptr<LineSink>(std::move(*info_file)),
                                                     std::shared_ptr<LineSink>(std::move(*error_file)),
                                                     standard_output_sink(), std::move(clock));
    // Also flushes the shared standard output sink that took the start line above. It has to
    // precede the install, which moves the pointer away.
    logger->flush();
    install_structured_logger(std::move(logger));
    return {};
}

Status init_structured_logger() {
    char buffer[4096];
    const char* cwd = ::getcwd(buffer, sizeof buffer);
    // If the working directory cannot be read, the empty string selects the relative folder
    // "logs".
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
