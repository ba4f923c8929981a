// Log entries from many threads reach the file whole and, per thread, in order, however the writes
// were combined.
#include "frame/log_sink.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.hpp"

namespace {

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
                for (int i = 0; i < kLines; ++i)
                    sink.write("thread " + std::to_string(t) + " line " + std::to_string(i) + " end\n");
            });
        for (auto& w : writers) w.join();
        sink.flush();
    }
    std::ifstream in(path);
    std::map<int, int> next_line;
    int total = 0;
    for (std::string line; std::getline(in, line); ++total) {
        int thread = -1, number = -1;
        char end[4] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %3s", &thread, &number, end), 3) << line;
        ASSERT_STREQ(end, "end") << line;
        ASSERT_EQ(number, next_line[thread]) << "thread " << thread << " out of order";
        next_line[thread] = number + 1;
    }
    EXPECT_EQ(total, kThreads * kLines);
}

}  // namespace
