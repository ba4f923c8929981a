/*
 * Checks the text forms of a UTC time in both directions against one sample moment. The forms
 * differ in the separator and the closing Z, and each parser takes its own form.
 */
#include "frame/time_util.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;
using namespace jox::frame;

// A leap day, with one-digit parts that must be padded with zeros.
const UtcTime kSample = sys_days{year{2024} / 2 / 29} + 3h + 4min + 5s;

TEST(FrameTimeUtil, FormatsInUtc) {
    EXPECT_EQ(format_utc(kSample), "2024-02-29 03:04:05");
    EXPECT_EQ(format_chain_time(kSample), "2024-02-29T03:04:05");
    EXPECT_EQ(format_utc_z(kSample), "2024-02-29T03:04:05Z");
}

TEST(FrameTimeUtil, ParsesEachForm) {
    EXPECT_EQ(*parse_utc("2024-02-29 03:04:05"), kSample);
    EXPECT_EQ(*parse_chain_time("2024-02-29T03:04:05"), kSample);
    EXPECT_EQ(*parse_utc_z("2024-02-29T03:04:05Z"), kSample);
    // The fraction is dropped, leaving the whole second.
    EXPECT_EQ(*parse_utc_z("2024-02-29T03:04:05.500Z"), kSample);
    EXPECT_EQ(*parse_utc_date("2024-02-29"), UtcTime(sys_days{year{2024} / 2 / 29}));
    // Missing parts and trailing characters are both errors; nothing is filled in or skipped.
    for (const char* bad : {"", "2024-02-29", "2024-02-29 03:04", "2024-02-29 03:04:05x", "nonsense"})
        EXPECT_FALSE(parse_utc(bad).ok()) << bad;
    EXPECT_FALSE(parse_utc_z("2024-02-29T03:04:05").ok());
    EXPECT_FALSE(parse_utc_date("2024-02-29 00:00:00").ok());
}

}  // namespace
