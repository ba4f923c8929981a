// The writer of a log output: lines whole and in order, written by time, by an urgent line, on flush
// and at exit; an output that takes no lines holds up no caller that must not wait, and no other
// output: its lines are dropped, counted and told once it flows again, while durable lines wait.
#include "frame/log_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/gated_output.hpp"
#include "frame/log_sink.hpp"
#include "frame/ordered_lines.hpp"
#include "frame/temp_dir.hpp"
#include "frame/thread_role.hpp"

namespace {

using namespace std::chrono_literals;
using jox::log::LogWriter;
using jox::testing::full_pipe;
using jox::testing::Gate;
using jox::testing::Recorder;

// Polls until `condition` holds; the writer's stall is a matter of time, so there is no event to wait on.
void wait_until(const std::function<bool()>& condition) {
    while (!condition()) std::this_thread::sleep_for(2ms);
}

std::string numbered(int i) {
    char line[32];
    std::snprintf(line, sizeof line, "line %03d\n", i);
    return line;
}

TEST(FrameLogWriter, LinesFromSixteenThreadsStayWholeAndInOrder) {
    constexpr int kThreads = 16;
    constexpr int kLines = 5000;
    Recorder recorder;
    // Small: callers wait for room often.
    LogWriter writer(recorder.output(), LogWriter::Options{.capacity = 8 * 1024, .interval = 5ms});
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) writer.append(jox::testing::numbered_line(t, i), i % 997 == 0);
        });
    for (auto& thread : threads) thread.join();
    writer.flush();

    std::string text = recorder.text();
    EXPECT_EQ(text.back(), '\n') << "a partial line at the end";
    jox::testing::expect_whole_lines_in_order(text, kThreads * kLines);
    for (const auto& batch : recorder.batches()) EXPECT_EQ(batch.back(), '\n') << "a batch split a line";
}

TEST(FrameLogWriter, WritesByTimeWithoutAFlush) {
    Recorder recorder;
    LogWriter writer(recorder.output(), LogWriter::Options{.interval = 10ms});
    writer.append("quiet line\n");
    EXPECT_EQ(recorder.wait_for_bytes(11), "quiet line\n");
}

TEST(FrameLogWriter, AnUrgentLineTakesTheWaitingLinesWithIt) {
    Recorder recorder;
    LogWriter writer(recorder.output(), LogWriter::Options{.interval = std::chrono::hours(1)});
    writer.append("info 1\n");
    writer.append("info 2\n");
    writer.append("error 3\n", true);
    EXPECT_EQ(recorder.wait_for_bytes(22), "info 1\ninfo 2\nerror 3\n");
    // The info lines waited for the interval: all three went out as one batch.
    EXPECT_EQ(recorder.batches(), std::vector<std::string>{"info 1\ninfo 2\nerror 3\n"});
}

TEST(FrameLogWriter, FlushAndDestructionWriteWhatIsPending) {
    Recorder recorder;
    {
        LogWriter writer(recorder.output(), LogWriter::Options{.interval = std::chrono::hours(1)});
        writer.append("flushed\n");
        EXPECT_TRUE(writer.flush());
        EXPECT_EQ(recorder.text(), "flushed\n");
        writer.append("last\n");
    }
    EXPECT_EQ(recorder.text(), "flushed\nlast\n");
}

TEST(FrameLogWriter, AStalledOutputDropsAndCountsItsLinesAndTellsThemWhenItFlowsAgain) {
    Recorder recorder;
    Gate gate;
    std::vector<std::string> reports;
    LogWriter writer(gate.in_front_of(recorder.output()),
                     LogWriter::Options{.name = "test output",
                                        .capacity = 36,
                                        .interval = 0ms,
                                        .stall_limit = 50ms,
                                        .report = [&](std::string_view text) { reports.emplace_back(text); }});
    writer.append("first\n");
    gate.wait_for_a_write();  // the writer's thread is stuck in its write

    // Four lines fit; this thread may wait, so it waits for the fifth until the output counts as stalled,
    // and drops the rest at once.
    std::vector<bool> taken;
    for (int i = 0; i < 20; ++i) taken.push_back(writer.append(numbered(i)));
    EXPECT_EQ(taken, std::vector<bool>({true,  true,  true,  true,  false, false, false, false, false, false,
                                        false, false, false, false, false, false, false, false, false, false}));
    EXPECT_TRUE(writer.stalled());
    EXPECT_EQ(writer.dropped_lines(), 16u);
    // Told at the first drop; the others within the minute wait for the next report.
    EXPECT_EQ(reports, std::vector<std::string>{"log test output: 1 lines dropped (the output did not keep up)\n"});

    gate.open();
    wait_until([&] { return !writer.stalled(); });  // its write returned
    writer.append("after\n");
    EXPECT_TRUE(writer.flush());
    EXPECT_EQ(recorder.text(), "first\n" + numbered(0) + numbered(1) + numbered(2) + numbered(3) +
                                   "log test output: 16 lines dropped here (the output did not keep up)\nafter\n");
}

// Callers that others wait on never wait for room, even while the output still takes lines (its stall
// limit is far away here).
struct NeverWaiting {
    const char* name;
    std::function<void(const std::function<void()>&)> run_as;
    friend void PrintTo(const NeverWaiting& c, std::ostream* os) { *os << c.name; }
};

class FrameLogWriterCallers : public ::testing::TestWithParam<NeverWaiting> {};

TEST_P(FrameLogWriterCallers, DropAtOnceWhenTheBufferIsFull) {
    Recorder recorder;
    Gate gate;
    LogWriter writer(gate.in_front_of(recorder.output()),
                     LogWriter::Options{.name = "slow", .capacity = 18, .interval = 0ms, .stall_limit = 1h});
    writer.append("first\n");
    gate.wait_for_a_write();
    std::vector<bool> taken;
    GetParam().run_as([&] {
        for (int i = 0; i < 5; ++i) taken.push_back(writer.append(numbered(i)));
    });
    EXPECT_EQ(taken, std::vector<bool>({true, true, false, false, false}));
    EXPECT_FALSE(writer.stalled());
    EXPECT_EQ(writer.waiting_callers(), 0u);

    gate.open();
    EXPECT_TRUE(writer.flush());
    EXPECT_EQ(recorder.text(),
              "first\n" + numbered(0) + numbered(1) + "log slow: 3 lines dropped here (the output did not keep up)\n");
}

INSTANTIATE_TEST_SUITE_P(Frame, FrameLogWriterCallers,
                         ::testing::Values(NeverWaiting{"NetworkThread",
                                                        [](const std::function<void()>& work) {
                                                            jox::frame::NetworkThreadScope network_thread;
                                                            work();
                                                        }},
                                           NeverWaiting{"NoWaitScope",
                                                        [](const std::function<void()>& work) {
                                                            jox::log::NoWaitScope no_waiting;
                                                            work();
                                                        }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameLogWriter, DurableLinesWaitForRoomPastAStallAndAreSyncedAfterTheyAreWritten) {
    constexpr int kLines = 20;
    Recorder recorder;
    Gate gate;
    std::string seen_by_sync;
    LogWriter writer(gate.in_front_of(recorder.output()),
                     LogWriter::Options{.capacity = 36, .interval = 0ms, .stall_limit = 20ms, .sync = [&] {
                                            seen_by_sync = recorder.text();
                                            return true;
                                        }});
    std::atomic<int> appended{0};
    std::thread caller([&] {
        for (int i = 0; i < kLines; ++i) {
            writer.append_durable(numbered(i));
            ++appended;
        }
    });
    gate.wait_for_a_write();
    wait_until([&] { return writer.stalled() && writer.waiting_callers() == 1; });
    EXPECT_LT(appended.load(), kLines) << "a durable line went on past a full buffer";
    EXPECT_EQ(writer.dropped_lines(), 0u);

    gate.open();
    caller.join();
    EXPECT_TRUE(writer.sync());
    std::string expected;
    for (int i = 0; i < kLines; ++i) expected += numbered(i);
    EXPECT_EQ(recorder.text(), expected);
    EXPECT_EQ(seen_by_sync, expected);
}

TEST(FrameLogWriter, SyncAnswersWhatTheOutputPromised) {
    Recorder recorder;
    bool durable = false;
    LogWriter writer(recorder.output(), LogWriter::Options{.sync = [&] { return durable; }});
    writer.append("not on disk\n");
    EXPECT_FALSE(writer.sync());
    durable = true;
    writer.append("on disk\n");
    EXPECT_TRUE(writer.sync());
    EXPECT_TRUE(writer.sync()) << "nothing new since the last sync";
}

TEST(FrameLogWriter, AStalledOutputHoldsUpNoOtherOutputAndFlushGivesUpOnIt) {
    Recorder stuck_lines, flowing_lines;
    Gate gate;
    LogWriter stuck(gate.in_front_of(stuck_lines.output()),
                    LogWriter::Options{.interval = std::chrono::hours(1), .stall_limit = 50ms});
    LogWriter flowing(flowing_lines.output(), LogWriter::Options{.interval = std::chrono::hours(1)});
    stuck.append("held\n");
    flowing.append("one\n");
    jox::log::flush_logs();  // returns although one output takes nothing
    EXPECT_EQ(flowing_lines.text(), "one\n");
    EXPECT_TRUE(stuck.stalled());
    EXPECT_FALSE(stuck.flush());

    for (int i = 0; i < 100; ++i) flowing.append(numbered(i), i % 10 == 0);
    EXPECT_TRUE(flowing.flush());
    EXPECT_EQ(flowing_lines.text().size(), 4 + 100 * numbered(0).size());
    EXPECT_EQ(stuck_lines.text(), "");
    gate.open();
    wait_until([&] { return !stuck.stalled(); });
    EXPECT_TRUE(stuck.flush());
    EXPECT_EQ(stuck_lines.text(), "held\n");
}

// The process's writers at a normal exit, in a child process (which starts a writer thread of its own).
TEST(FrameLogWriterDeathTest, PendingLinesAreWrittenAtExit) {
    jox::testing::TempDir dir;
    std::string path = dir.file("exit.log");
    EXPECT_EXIT(
        {
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (fd < 0) std::_Exit(3);
            auto* sink = new jox::log::FdSink(fd);  // left open, as the process's sinks are
            sink->write("written at exit\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(jox::testing::read_file(path), "written at exit\n");
}

// An exit writes what the other outputs hold and does not wait for ever on the stalled one.
TEST(FrameLogWriterDeathTest, ExitDoesNotWaitForAnOutputThatTakesNothing) {
    jox::testing::TempDir dir;
    std::string path = dir.file("exit.log");
    EXPECT_EXIT(
        {
            int reader = -1;
            int pipe_end = full_pipe(reader);
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (pipe_end < 0 || fd < 0) std::_Exit(3);
            auto* stalled = new jox::log::FdSink(pipe_end, "pipe");
            stalled->write("never read\n");
            auto* file = new jox::log::FdSink(fd);
            file->write("written at exit\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(jox::testing::read_file(path), "written at exit\n");
}

// A child forked while an output of the parent is stuck in a write logs and exits as any process does.
TEST(FrameLogWriterDeathTest, AForkedChildLogsWhileAnOutputOfTheParentIsStuck) {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer refuses a thread started after a multi-threaded process forked.
    GTEST_SKIP() << "a forked child may not start threads under the thread sanitizer";
#endif
    Recorder recorder;
    Gate gate;
    LogWriter stuck(gate.in_front_of(recorder.output()), LogWriter::Options{.interval = 0ms});
    stuck.append("held\n");
    gate.wait_for_a_write();
    jox::testing::TempDir dir;
    std::string path = dir.file("child.log");
    EXPECT_EXIT(
        {
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (fd < 0) std::_Exit(3);
            auto* sink = new jox::log::FdSink(fd);
            sink->write("from the child\n");
            sink->flush();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(jox::testing::read_file(path), "from the child\n");
    gate.open();
    wait_until([&] { return !stuck.stalled(); });
    EXPECT_TRUE(stuck.flush());
    EXPECT_EQ(recorder.text(), "held\n");
}

}  // namespace
