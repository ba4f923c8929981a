// Log entries from many threads reach the file whole and, per thread, in order, however the writes
// were combined.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/log_sink.hpp"
#include "frame/ordered_lines.hpp"
#include "temp_dir.hpp"

namespace {

// Eight threads share one sink over an append-mode file and each write 20000 numbered lines. The
// file is then read back and must hold 8 * 20000 = 160000 lines, none torn and each thread's in
// rising order; lines of different threads may mix freely.
TEST(FrameWriteCombiner, EntriesFromManyThreadsStayWholeAndInOrder) {
    jox::testing::TempDir dir;
    const std::string path = dir.file("combined.log");
    constexpr int kThreads = 8;
    constexpr int kLines = 20000;
    {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        jox::log::FdSink sink(fd);
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t)
            writers.emplace_back([&sink, t] {
                for (int i = 0; i < kLines; ++i) sink.write(jox::testing::numbered_line(t, i));
            });
        // Joining before the flush means no thread can still add an entry after it.
        for (auto& w : writers) w.join();
        sink.flush();
    }
    jox::testing::expect_whole_lines_in_order(jox::testing::read_file(path), kThreads * kLines);
}

}  // namespace
