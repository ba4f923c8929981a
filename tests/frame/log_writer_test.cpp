// The log writer thread: lines whole and in order, written by time, by an urgent line, on flush and at
// exit, and a full buffer that holds its callers back instead of dropping lines.
#include "frame/log_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/log_sink.hpp"
#include "frame/ordered_lines.hpp"
#include "frame/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using jox::log::LogWriter;

// Keeps every batch the writer hands over; tests wait for a number of bytes without a time limit of
// their own (ctest's time-out ends a writer that never writes).
class Recorder {
public:
    LogWriter::Output output() {
        return [this](std::string_view batch) {
            std::lock_guard lock(mutex_);
            batches_.emplace_back(batch);
            text_ += batch;
            changed_.notify_all();
        };
    }
    std::string wait_for_bytes(std::size_t size) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return text_.size() >= size; });
        return text_;
    }
    std::string text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    std::vector<std::string> batches() const {
        std::lock_guard lock(mutex_);
        return batches_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    std::vector<std::string> batches_;
};

TEST(FrameLogWriter, LinesFromSixteenThreadsStayWholeAndInOrder) {
    constexpr int kThreads = 16;
    constexpr int kLines = 5000;
    Recorder recorder;
    LogWriter writer(LogWriter::Options{.capacity = 8 * 1024, .interval = 5ms});  // small: callers wait often
    auto channel = writer.add_channel(recorder.output());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) writer.append(channel, jox::testing::numbered_line(t, i), i % 997 == 0);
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
    LogWriter writer(LogWriter::Options{.interval = 10ms});
    auto channel = writer.add_channel(recorder.output());
    writer.append(channel, "quiet line\n");
    EXPECT_EQ(recorder.wait_for_bytes(11), "quiet line\n");
}

TEST(FrameLogWriter, AnUrgentLineTakesTheWaitingLinesWithIt) {
    Recorder recorder;
    LogWriter writer(LogWriter::Options{.interval = std::chrono::hours(1)});
    auto channel = writer.add_channel(recorder.output());
    writer.append(channel, "info 1\n");
    writer.append(channel, "info 2\n");
    writer.append(channel, "error 3\n", true);
    EXPECT_EQ(recorder.wait_for_bytes(22), "info 1\ninfo 2\nerror 3\n");
    // The info lines waited for the interval: all three went out as one batch.
    EXPECT_EQ(recorder.batches(), std::vector<std::string>{"info 1\ninfo 2\nerror 3\n"});
}

TEST(FrameLogWriter, FlushAndDestructionWriteWhatIsPending) {
    Recorder first, second;
    {
        LogWriter writer(LogWriter::Options{.interval = std::chrono::hours(1)});
        auto a = writer.add_channel(first.output());
        auto b = writer.add_channel(second.output());
        writer.append(a, "to a\n");
        writer.flush();
        EXPECT_EQ(first.text(), "to a\n");
        writer.append(b, "to b\n");
        writer.remove_channel(b);  // writes first
        EXPECT_EQ(second.text(), "to b\n");
        writer.append(a, "last\n");
    }
    EXPECT_EQ(first.text(), "to a\nlast\n");
}

TEST(FrameLogWriter, AFullBufferHoldsTheCallerBackAndDropsNothing) {
    constexpr int kLines = 100;
    std::mutex gate_mutex;
    std::condition_variable gate_changed;
    bool gate_open = false;
    Recorder recorder;
    auto record = recorder.output();
    LogWriter writer(LogWriter::Options{.capacity = 64, .interval = 0ms});
    auto channel = writer.add_channel([&](std::string_view batch) {
        std::unique_lock lock(gate_mutex);
        gate_changed.wait(lock, [&] { return gate_open; });
        record(batch);
    });
    std::atomic<int> appended{0};
    std::thread caller([&] {
        for (int i = 0; i < kLines; ++i) {
            char line[16];
            std::snprintf(line, sizeof line, "line %03d\n", i);
            writer.append(channel, line);
            ++appended;
        }
    });
    while (writer.waiting_callers() == 0) std::this_thread::yield();
    EXPECT_LT(appended.load(), kLines) << "the caller went on past a full buffer";
    EXPECT_TRUE(recorder.text().empty());
    {
        std::lock_guard lock(gate_mutex);
        gate_open = true;
    }
    gate_changed.notify_all();
    caller.join();
    writer.flush();
    std::string expected;
    for (int i = 0; i < kLines; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "line %03d\n", i);
        expected += line;
    }
    EXPECT_EQ(recorder.text(), expected);
}

// The process's writer at a normal exit, in a child process (which also starts a writer of its own).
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

}  // namespace
