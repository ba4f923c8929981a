// The schedule's speed comes from JOX_TEST_CLOCK_SPEED only when that is a plain number above 1.
#include "frame/schedule_clock.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace jox::frame {
namespace {

struct SpeedCase {
    std::optional<std::string> value;  // nothing: the variable is unset
    double speed;
};

TEST(ScheduleSpeed, ReadsOnlyAPlainFactorAboveOne) {
    const SpeedCase cases[] = {
        {std::nullopt, 1}, {"60", 60}, {"2.5", 2.5}, {"1", 1},   {"0.5", 1},
        {"-60", 1},        {"", 1},    {"fast", 1},  {"60x", 1}, {" 60 ", 1},
    };
    for (const auto& c : cases) {
        if (c.value) ::setenv("JOX_TEST_CLOCK_SPEED", c.value->c_str(), 1);
        else ::unsetenv("JOX_TEST_CLOCK_SPEED");
        EXPECT_EQ(schedule_speed(), c.speed) << c.value.value_or("(unset)");
    }
    ::unsetenv("JOX_TEST_CLOCK_SPEED");
}

}  // namespace
}  // namespace jox::frame
