#pragma once
// Lines written by many threads, "thread <t> line <i> end": each must arrive whole, and each thread's
// lines in the order it wrote them.
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace jox::testing {

inline std::string numbered_line(int thread, int number) {
    return "thread " + std::to_string(thread) + " line " + std::to_string(number) + " end\n";
}

inline void expect_whole_lines_in_order(const std::string& text, int expected_lines) {
    std::istringstream in(text);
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
    EXPECT_EQ(total, expected_lines);
}

}  // namespace jox::testing
