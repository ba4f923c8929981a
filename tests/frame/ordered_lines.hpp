#pragma once
// Lines written by many threads, "thread <t> line <i> end": each must arrive whole, and each thread's
// lines in the order it wrote them. A writer may have dropped lines: then a line at their place says how
// many, and those count towards the total.
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace jox::testing {

inline std::string numbered_line(int thread, int number) {
    return "thread " + std::to_string(thread) + " line " + std::to_string(number) + " end\n";
}

// The count of "log <name>: <count> lines dropped here (the output did not keep up)"; -1 for another line.
inline int dropped_here(const std::string& line) {
    const std::string tail = " lines dropped here (the output did not keep up)";
    if (line.rfind("log ", 0) != 0 || line.size() < tail.size() || line.substr(line.size() - tail.size()) != tail)
        return -1;
    auto count_at = line.rfind(": ", line.size() - tail.size());
    return count_at == std::string::npos ? -1 : std::stoi(line.substr(count_at + 2));
}

inline void expect_whole_lines_in_order(const std::string& text, int expected_lines) {
    std::istringstream in(text);
    std::map<int, int> next_line;
    int total = 0;
    for (std::string line; std::getline(in, line);) {
        if (int dropped = dropped_here(line); dropped >= 0) {
            total += dropped;
            continue;
        }
        int thread = -1, number = -1;
        char end[4] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %3s", &thread, &number, end), 3) << line;
        ASSERT_STREQ(end, "end") << line;
        ASSERT_GE(number, next_line[thread]) << "thread " << thread << " out of order";
        next_line[thread] = number + 1;
        ++total;
    }
    EXPECT_EQ(total, expected_lines);
}

}  // namespace jox::testing
