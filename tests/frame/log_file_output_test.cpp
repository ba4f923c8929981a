// Log writes that fail: lost lines are counted and reported on standard error (at once, then once a
// minute while failures go on, and when writing works again), and writing resumes on a whole line.
#include "frame/log_file_output.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using jox::log::LogFileOutput;
using jox::log::TimePoint;

// A clock the test moves, and the reports the output gives.
struct Watch {
    TimePoint now = TimePoint(std::chrono::hours(1000));
    std::vector<std::string> reports;
    // Both callbacks hold this, so the Watch must stay in place for as long as the output is used.
    LogFileOutput output(const std::string& name) {
        return LogFileOutput(
            name, [this] { return now; }, [this](std::string_view text) { reports.emplace_back(text); });
    }
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LogFileOutput, DiskFullLinesAreCountedAndReportedOnceAMinute) {
    Watch watch;
    auto output = watch.output("info.log");
    // Every write to this device fails with ENOSPC, which stands for a full disk without filling
    // one.
    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    output.write(full, "a\nb\n");
    ASSERT_EQ(watch.reports.size(), 1u);
    EXPECT_EQ(watch.reports[0], "log info.log: 2 lines could not be written (first error: No space left on device)\n");
    watch.now += 30s;
    output.write(full, "c\n");
    EXPECT_EQ(watch.reports.size(), 1u);  // within the minute: counted, not told yet
    watch.now += 31s;
    // 61 seconds have passed since the first report, so this failure is told together with the
    // line held back before: c, d and e make 3.
    output.write(full, "d\ne\n");
    ASSERT_EQ(watch.reports.size(), 2u);
    EXPECT_EQ(watch.reports[1], "log info.log: 3 lines could not be written (first error: No space left on device)\n");
    // The total runs on across reports: 2 + 1 + 2.
    EXPECT_EQ(output.lost_lines(), 5u);
    ::close(full);

    jox::testing::TempDir dir;
    int file = ::open(dir.file("info.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // The descriptor is passed with each call, so the same output, with its counts, now meets a
    // file that works.
    output.write(file, "f\n");
    ::close(file);
    ASSERT_EQ(watch.reports.size(), 3u);
    // Nothing was lost since the last report, hence 0 more, yet the first error is still named.
    EXPECT_EQ(
        watch.reports[2],
        "log info.log: writing again; 0 more lines could not be written (first error: No space left on device)\n");
    EXPECT_EQ(read_file(dir.file("info.log")), "f\n");
}

TEST(LogFileOutput, LineCutShortIsEndedBeforeWritingResumes) {
    jox::testing::TempDir dir;
    Watch watch;
    auto output = watch.output("error.log");
    const std::string path = dir.file("error.log");
    int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    // Three lines of 60 bytes each, so a limit of 100 falls 40 bytes into the second.
    const std::string batch = std::string(59, '1') + "\n" + std::string(59, '2') + "\n" + std::string(59, '3') + "\n";

    // The file may grow to 100 bytes only: the write stops inside the second line.
    auto previous_signal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered; the hard limit stays, so the process may raise it again
    // without privileges.
    small.rlim_cur = 100;
    ::setrlimit(RLIMIT_FSIZE, &small);
    output.write(file, batch);
    output.write(file, "lost\n");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Put back only after the limit is lifted, because the default action of SIGXFSZ ends the
    // process.
    std::signal(SIGXFSZ, previous_signal);

    output.write(file, "after\n");
    ::close(file);
    // The added newline closes the 40-byte fragment of the second line, so "after" starts on a
    // line of its own.
    EXPECT_EQ(read_file(path), batch.substr(0, 100) + "\nafter\n");
    // The second line counts as lost although part of it is in the file; with the third and "lost"
    // that makes 3. The first report told two of them, the last one waits for the report on
    // recovery.
    EXPECT_EQ(output.lost_lines(), 3u);
    ASSERT_EQ(watch.reports.size(), 2u);
    EXPECT_EQ(watch.reports[0], "log error.log: 2 lines could not be written (first error: File too large)\n");
    EXPECT_EQ(watch.reports[1],
              "log error.log: writing again; 1 more lines could not be written (first error: File too large)\n");
}

TEST(LogFileOutput, BatchWithNoFileToWriteIsCounted) {
    Watch watch;
    auto output = watch.output("info.log");
    // Counts the lines of a batch for which there is no descriptor to try; the errno value passed
    // in supplies the reason in the report.
    output.lose("a\nb\nc\n", ENOENT);
    EXPECT_EQ(output.lost_lines(), 3u);
    ASSERT_EQ(watch.reports.size(), 1u);
    EXPECT_EQ(watch.reports[0],
              "log info.log: 3 lines could not be written (first error: No such file or directory)\n");
}

}  // namespace
