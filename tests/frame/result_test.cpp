/*
 * Checks that a result holds either a value or an error message, and that a status does the same
 * with no value to carry.
 */
#include "frame/result.hpp"

#include <memory>

#include <gtest/gtest.h>

namespace {

jox::Result<int> parse_digit(char c) {
    if (c < '0' || c > '9') return jox::make_error("not a digit");
    return c - '0';
}

TEST(FrameResult, CarriesValueOrError) {
    auto good = parse_digit('7');
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 7);
    auto bad = parse_digit('x');
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.message(), "not a digit");
}

TEST(FrameResult, MovesOnlyValuesOut) {
    jox::Result<std::unique_ptr<int>> r(std::make_unique<int>(3));
    // A unique_ptr cannot be copied, so this compiles only if value() on an expiring result lets
    // it be moved out.
    auto owned = std::move(r).value();
    EXPECT_EQ(*owned, 3);
}

TEST(FrameResult, StatusWithoutValue) {
    jox::Status fine;
    EXPECT_TRUE(fine.ok());
    jox::Status failed = jox::make_error("boom");
    EXPECT_EQ(failed.message(), "boom");
}

}  // namespace
