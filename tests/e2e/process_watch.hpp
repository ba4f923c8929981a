#pragma once
// Watching the real process from outside, as the end-to-end runs do: a sped-up schedule, conditions
// polled until they hold, lines counted in its output, and its SQLite database after a first life.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/service_process.hpp"
#include "db/connect.hpp"

namespace jox::testing {

// One minute of the schedule in a tenth of a second.
inline const std::vector<std::string> kFastClock{"JOX_TEST_CLOCK_SPEED=600"};

// Polls `condition` for up to 30 seconds.
inline bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 600; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

inline size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Starts the process once so that it creates its SQLite database, stops it, and opens that database
// for the test to put its rows in before the next start.
inline void open_after_first_life(test::ServiceRoot& service, unsigned short port,
                                  std::shared_ptr<db::Database>& database) {
    service.start();
    ASSERT_FALSE(test::wait_for_ping(port, "--http1.1").empty()) << service.output();
    service.stop();
    auto opened = db::open_database(db::sqlite_file_spec((service.root() / "database/jox.db").string()));
    ASSERT_TRUE(opened.ok()) << opened.message();
    database = *opened;
}

}  // namespace jox::testing
