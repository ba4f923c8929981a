/*
 * Follows log entries from the call to their outputs: memory sinks, rotating files on disk and
 * captured standard output. Tests either call a logger object directly or install one, which the
 * free functions such as info and durable_info then use. Lines for standard output pass through a
 * writer thread, so a test calls flush_logs before it reads what was captured. Fixed clocks,
 * together with use_zone where local time matters, make time stamps and file names predictable.
 */
#include "frame/log.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "frame/gated_output.hpp"
#include "frame/json.hpp"
#include "frame/log_writer.hpp"
#include "frame/memory_sink.hpp"
#include "frame/print_line.hpp"
#include "frame/rotating_file.hpp"
#include "frame/temp_dir.hpp"

namespace {

using namespace std::chrono;
using jox::log::Level;
using jox::testing::MemorySink;
using jox::testing::read_file;
using jox::testing::TempDir;

// Local time zone for the whole test process: each test case runs in a process of its own.
void use_zone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
}

// 2024-01-01 08:00:00 in Asia/Shanghai (UTC+8) is the start of a 24-hour period from the epoch.
const system_clock::time_point kPeriodStart = sys_days{year{2024} / 1 / 1};

// The sinks are shared with the logger so that a test can read back what it wrote. They must be
// declared before the logger, whose initializer copies them. The clock stands still 5 seconds into
// the period, which is 08:00:05 in Shanghai.
struct Fanout {
    std::shared_ptr<MemorySink> info = std::make_shared<MemorySink>();
    std::shared_ptr<MemorySink> error = std::make_shared<MemorySink>();
    std::shared_ptr<MemorySink> console = std::make_shared<MemorySink>();
    jox::log::StructuredLogger logger{info, error, console, [] { return kPeriodStart + 5s; }};
};

struct LevelCase {
    Level level;
    bool to_info_file;
    bool to_error_file;
};

// Found by GoogleTest through argument lookup, so a failing case shows its level name instead of
// raw bytes.
void PrintTo(const LevelCase& c, std::ostream* os) { *os << jox::log::level_name(c.level); }

class FrameStructuredLevels : public ::testing::TestWithParam<LevelCase> {};

// Debug and info reach the info sink only, warn and error the error sink only, and the console
// takes all four.
TEST_P(FrameStructuredLevels, ReachTheRightOutputs) {
    const LevelCase& c = GetParam();
    Fanout out;
    out.logger.log(c.level, "hello", {}, std::source_location::current());
    EXPECT_EQ(out.info->lines().size(), c.to_info_file ? 1u : 0u);
    EXPECT_EQ(out.error->lines().size(), c.to_error_file ? 1u : 0u);
    EXPECT_EQ(out.console->lines().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Frame, FrameStructuredLevels,
                         ::testing::Values(LevelCase{Level::debug, true, false}, LevelCase{Level::info, true, false},
                                           LevelCase{Level::warn, false, true}, LevelCase{Level::error, false, true}));

TEST(FrameStructuredLogger, JsonLineKeyOrderAndConsoleForm) {
    use_zone("Asia/Shanghai");
    Fanout out;
    const auto call_site = std::source_location::current();
    const int line = static_cast<int>(call_site.line());
    out.logger.log(Level::info, "request", {{"http", "GET /api/v1/ping"}, {"q", "a\"b"}}, call_site);
    ASSERT_EQ(out.console->lines().size(), 1u);
    std::string json = out.console->lines()[0];
    // The site is expected as the last folder and the file name, without the path in front of
    // them.
    std::string site = "frame/log_test.cpp:" + std::to_string(line);
    EXPECT_EQ(json, R"({"level":"INFO","ts":"2024-01-01 08:00:05","file":")" + site +
                        R"(","msg":"request","http":"GET /api/v1/ping","q":"a\"b"})" + "\n");
    // The key comparison below holds only if Json keeps the order of the text; a type that sorts
    // its keys would put "file" first.
    auto parsed = jox::Json::parse(json);
    std::vector<std::string> keys;
    for (auto& item : parsed.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"level", "ts", "file", "msg", "http", "q"}));

    ASSERT_EQ(out.info->lines().size(), 1u);
    // The file form separates its columns with tabs and ends with the extra fields as one JSON
    // object, here with a blank after each colon and comma.
    EXPECT_EQ(out.info->lines()[0], "2024-01-01 08:00:05\tINFO\t" + site +
                                        "\trequest\t{\"http\": \"GET /api/v1/ping\", \"q\": \"a\\\"b\"}\n");
}

TEST(FrameStructuredLogger, GlobalCallsCarryTheCallersSite) {
    auto console = std::make_shared<MemorySink>();
    // The info and error sinks are null: a logger may be built with some outputs absent.
    jox::log::install_structured_logger(
        std::make_shared<jox::log::StructuredLogger>(nullptr, nullptr, console, jox::log::system_clock()));
    // The + 1 names the line of the warn call, so the two lines must stay next to each other.
    int line = __LINE__ + 1;
    jox::log::warn("careful");
    ASSERT_EQ(console->lines().size(), 1u);
    auto parsed = jox::SortedJson::parse(console->lines()[0]);
    EXPECT_EQ(parsed["level"], "WARN");
    EXPECT_EQ(parsed["file"], "frame/log_test.cpp:" + std::to_string(line));
    EXPECT_EQ(parsed["msg"], "careful");
}

// Nothing is installed here, which holds because each test case has its own process; the entry
// still reaches standard output as JSON.
TEST(FrameStructuredLogger, WorksBeforeItIsBuilt) {
    testing::internal::CaptureStdout();
    jox::log::info("early", {{"k", "v"}});
    jox::log::flush_logs();  // lines are written by the writer thread
    std::string out = testing::internal::GetCapturedStdout();
    auto parsed = jox::SortedJson::parse(out);
    EXPECT_EQ(parsed["msg"], "early");
    EXPECT_EQ(parsed["k"], "v");
}

TEST(FrameStructuredLogger, ConcurrentEntriesStayWhole) {
    Fanout out;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                out.logger.log(Level::info, "m", {{"t", std::to_string(t)}}, std::source_location::current());
        });
    for (auto& thread : threads) thread.join();
    auto lines = out.console->lines();
    ASSERT_EQ(lines.size(), 1600u);
    // 8 threads with 200 entries each give the 1600 lines; two entries mixed into one line would
    // not parse as JSON.
    for (const auto& line : lines) EXPECT_TRUE(jox::SortedJson::accept(line)) << line;
}

// Standard output's lines of every kind keep the order they were handed in.
TEST(FrameStructuredLogger, PrintedLinesKeepTheirPlaceAmongTheOtherStandardOutputLines) {
    testing::internal::CaptureStdout();
    jox::log::info("first");
    // The inner newline is printed as a backslash and an n, so one call gives one line. The sink
    // below is written to directly and gets its own newline.
    jox::log::print_line("second\nstill second");
    jox::log::standard_output_sink()->write("third\n");
    jox::log::flush_logs();
    std::string out = testing::internal::GetCapturedStdout();
    auto first_end = out.find('\n');
    ASSERT_NE(first_end, std::string::npos) << out;
    // The first line carries the current time and its call site, so it is parsed and only its
    // message compared; the rest is fixed text.
    EXPECT_EQ(jox::SortedJson::parse(out.substr(0, first_end))["msg"], "first");
    EXPECT_EQ(out.substr(first_end + 1), "second\\nstill second\nthird\n");
}

// An output that takes nothing until its gate opens, through a writer of its own whose stall limit is
// far away: a caller that may wait would wait for it.
class GatedSink : public jox::log::LineSink {
public:
    // The writer is declared last and so is destroyed first, while the gate and the recorder its
    // output uses still exist.
    GatedSink() : writer_(gate.in_front_of(lines_.output()), {.capacity = 1024, .stall_limit = 1h}) {}
    void write(std::string_view line) override { writer_.append(line); }
    void flush() override { writer_.flush(); }
    std::uint64_t dropped_lines() const { return writer_.dropped_lines(); }

    jox::testing::Gate gate;

private:
    jox::testing::Recorder lines_;
    jox::log::LogWriter writer_;
};

// A durable entry waits for the info file and its disk only, never for standard output.
TEST(FrameDurableInfo, WaitsForTheInfoFileOnlyAndIsWrittenWholeEveryTime) {
    TempDir dir;
    auto console = std::make_shared<GatedSink>();
    auto info = jox::log::RotatingFile::create({.path = dir.file("info.log")});
    ASSERT_TRUE(info.ok()) << info.message();
    jox::log::install_structured_logger(std::make_shared<jox::log::StructuredLogger>(
        std::shared_ptr<jox::log::LineSink>(std::move(*info)), nullptr, console));
    // With this payload the 20 entries come to more than 8000 bytes, far beyond the console's
    // 1024-byte buffer.
    const std::string payload(400, 'p');
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(jox::log::durable_info("push", {{"n", std::to_string(i)}, {"payload", payload}})) << i;
    // Drops on the console show that the calls did not wait for room there, although its stall
    // limit is an hour away.
    EXPECT_GT(console->dropped_lines(), 0u);
    const std::string text = read_file(dir.file("info.log"));
    // The closing quote after the number keeps entry 1 from being found in entry 10.
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(text.find("\tpush\t{\"n\": \"" + std::to_string(i) + "\", "), std::string::npos) << i;
    // The console's writer may still be blocked in the gate, and it has to get past it before the
    // sink can be torn down.
    console->gate.open();
}

// A file that cannot take the entry answers false; once it can again, true.
TEST(FrameDurableInfo, AnswersFalseWhenTheFileCannotTakeTheEntry) {
    TempDir dir;
    auto info = jox::log::RotatingFile::create({.path = dir.file("info.log")});
    ASSERT_TRUE(info.ok()) << info.message();
    jox::log::install_structured_logger(std::make_shared<jox::log::StructuredLogger>(
        std::shared_ptr<jox::log::LineSink>(std::move(*info)), nullptr, nullptr));
    // With the signal ignored, a write beyond the size limit fails with an error instead of ending
    // the process.
    auto previous_signal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 10;  // the file may not grow past 10 bytes
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The answer is kept and checked only after the limit is restored, since the limit covers the
    // whole process, including test output that goes to a file.
    const bool too_large = jox::log::durable_info("push");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous_signal);
    EXPECT_FALSE(too_large);
    // The same logger and file are used again, so a failed entry must not leave the output
    // refusing later ones.
    EXPECT_TRUE(jox::log::durable_info("push again"));
    EXPECT_NE(read_file(dir.file("info.log")).find("\tpush again"), std::string::npos);
}

TEST(FrameInitStructuredLogger, WritesInfoAndErrorFilesUnderLogs) {
    use_zone("UTC");
    TempDir dir;
    auto status = jox::log::init_structured_logger(dir.path(), [] { return kPeriodStart + 1h; });
    ASSERT_TRUE(status.ok()) << status.message();
    testing::internal::CaptureStdout();
    jox::log::info("to info");
    jox::log::error("to error");
    jox::log::flush_logs();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("to info"), std::string::npos);
    EXPECT_NE(out.find("to error"), std::string::npos);
    std::string info = read_file(dir.file("logs/info.log"));
    std::string error = read_file(dir.file("logs/error.log"));
    EXPECT_NE(info.find("\tINFO\t"), std::string::npos);
    EXPECT_EQ(info.find("to error"), std::string::npos);
    EXPECT_NE(error.find("\tERROR\t"), std::string::npos);
    EXPECT_EQ(error.find("to info"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("logs/info.log")));
    // The stamp is the start of the 24-hour period, not the time of writing: the clock says 01:00
    // UTC, the name ends in hour 00.
    EXPECT_TRUE(std::filesystem::exists(dir.file("logs/info.log.2024010100")));
}

TEST(FrameInitStructuredLogger, ReportsAWriterThatCannotBeBuilt) {
    TempDir dir;
    // A regular file takes the name of the log folder, so the folder cannot be made.
    dir.write("logs", "a file where the folder should be");
    testing::internal::CaptureStderr();
    auto status = jox::log::init_structured_logger(dir.path());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(status.ok());
    // Compared as a whole: standard error gets this one line and nothing else, and the failure
    // itself is in the status.
    EXPECT_EQ(err, "The log service is abnormally started\n");
}

TEST(FrameRotatingFile, StampSymlinkAndThirtyDayRemoval) {
    use_zone("Asia/Shanghai");
    TempDir dir;
    // Shared with the clock's lambda, so the test can move time after the file has been created.
    auto now = std::make_shared<system_clock::time_point>(kPeriodStart + 3h);
    auto file = jox::log::RotatingFile::create({.path = dir.file("info.log"), .clock = [now] { return *now; }});
    ASSERT_TRUE(file.ok()) << file.message();

    // Older files of the same pattern, one past the retention and one within it, and a stranger.
    auto age = [&](const std::string& name, hours old) {
        std::string path = dir.write(name, "old\n");
        // Ages count back from the start of the second period, when removal is expected. The
        // modification time is set apart from the stamp in the name: 31 days back is 2023-12-02,
        // while that file's name says 2023-11-30.
        time_t when = system_clock::to_time_t(kPeriodStart + 24h - old);
        utimbuf times{when, when};
        ::utime(path.c_str(), &times);
    };
    age("info.log.2023113008", hours(24 * 31));
    age("info.log.2023120308", hours(24 * 29));
    // Older than the retention, but its suffix is not a time stamp, so it has to survive.
    age("info.log.old", hours(24 * 40));

    (*file)->write("first\n");
    (*file)->flush();
    // The clock stands at 11:00 in Shanghai, yet the name carries hour 08, where the period began.
    EXPECT_EQ(read_file(dir.file("info.log.2024010108")), "first\n");
    EXPECT_EQ(std::filesystem::read_symlink(dir.file("info.log")).string(), dir.file("info.log.2024010108"));

    *now = kPeriodStart + 24h + 1s;  // the next period opens
    (*file)->write("second\n");
    (*file)->flush();
    EXPECT_EQ(read_file(dir.file("info.log.2024010208")), "second\n");
    // Read through the link, which must now lead to the new period's file.
    EXPECT_EQ(read_file(dir.file("info.log")), "second\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("info.log.2023113008")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("info.log.2023120308")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("info.log.old")));
    EXPECT_EQ(read_file(dir.file("info.log.2024010108")), "first\n");
}

TEST(FrameRotatingFile, MissingDirectoryIsAnError) {
    TempDir dir;
    // The missing parent folder is not created on the way; an empty path is refused as well.
    EXPECT_FALSE(jox::log::RotatingFile::create({.path = dir.file("nope/info.log")}).ok());
    EXPECT_FALSE(jox::log::RotatingFile::create({.path = ""}).ok());
}

TEST(FrameFileLogger, PrintlnAndFatallnSpacing) {
    use_zone("UTC");
    auto sink = std::make_shared<MemorySink>();
    // The threshold is 5: entries of level 5 are written, the one of level 6 is not, so four calls
    // leave three lines. The clock's 3661 seconds are 1 hour, 1 minute and 1 second.
    jox::log::FileLogger logger(sink, "jox_manage ", 5, [] { return kPeriodStart + 3661s; });
    logger.println(5, "port", 8080);
    // Unlike fatal, this returns to its caller, and the next line is still logged.
    logger.fatalln(5, "still", "here", 1.5);
    logger.println(5, 1, 2, "x", 3, 4);
    logger.println(6, "above the threshold");
    auto lines = sink->lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "jox_manage 2024/01/01 01:01:01 port 8080\n");
    EXPECT_EQ(lines[1], "jox_manage 2024/01/01 01:01:01 still here 1.5\n");
    EXPECT_EQ(lines[2], "jox_manage 2024/01/01 01:01:01 1 2 x 3 4\n");
}

TEST(FrameFileLogger, PrintJoinPutsBlanksOnlyBetweenNonTexts) {
    EXPECT_EQ(jox::log::join_print({"port", 8080}), "port8080");
    // A blank goes between two neighbours only when neither is a text: 1 and 2 are parted, while
    // "x" touches both 2 and 3. join_spaced puts one between all operands.
    EXPECT_EQ(jox::log::join_print({1, 2, "x", 3, 4}), "1 2x3 4");
    EXPECT_EQ(jox::log::join_print({"a", "b"}), "ab");
    EXPECT_EQ(jox::log::join_spaced({"a", "b", 3}), "a b 3");
}

TEST(FrameFileLoggerDeathTest, FatalWritesWithoutBlankAndExitsOne) {
    TempDir dir;
    std::string path = dir.file("startup.log");
    // fatal ends the process, so it runs in a child and the parent reads the file afterwards. Exit
    // code 3 tells a failed set-up from the expected 1.
    EXPECT_EXIT(
        {
            auto status = jox::log::init_file_logger(path);
            if (!status) std::_Exit(3);
            jox::log::file_logger().fatal(5, "port", 8080);
        },
        ::testing::ExitedWithCode(1), "");
    std::string content = read_file(path);
    // Only the prefix and the last 10 bytes are compared, because the time between them comes from
    // the real clock.
    EXPECT_EQ(content.substr(0, 11), "jox_manage ");
    EXPECT_EQ(content.substr(content.size() - 10), " port8080\n");
}

TEST(FrameFileLogger, InitFailsOnAMissingFolder) {
    TempDir dir;
    EXPECT_FALSE(jox::log::init_file_logger(dir.file("missing/info.log")).ok());
}

}  // namespace
