/*
 * Turns an environment variable into the speed factor of the schedule, with real time as the
 * answer to whatever cannot be used.
 */
#include "frame/schedule_clock.hpp"

#include <cstdlib>

namespace jox::frame {

double schedule_speed() {
    const char* text = std::getenv("JOX_TEST_CLOCK_SPEED");
    if (!text) return 1;
    char* end = nullptr;
    const double speed = std::strtod(text, &end);
    // A text without a number leaves end at its start and "60x" leaves it at the x; both give 1,
    // and so does NaN, which fails the comparison.
    return end != text && *end == '\0' && speed > 1 ? speed : 1;
}

}  // namespace jox::frame
