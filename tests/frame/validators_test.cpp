/*
 * Checks the field validators through their lookup by tag, as a table of values with the expected
 * verdict. The rows cover calendar rules, matches inside longer text, length limits and very long
 * input. A last test pins the contents and order of the registration table.
 */
#include "frame/validators.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* tag;
    std::string value;
    bool valid;
};

// Some values have 100000 characters or more, so only the first 24 go into the test's description.
void PrintTo(const Case& c, std::ostream* os) { *os << c.tag << " [" << c.value.substr(0, 24) << "]"; }

class FrameValidators : public ::testing::TestWithParam<Case> {};

TEST_P(FrameValidators, Table) {
    const Case& c = GetParam();
    // An unknown tag gives a null validator, so the row must end here before the call.
    auto validator = jox::frame::find_validator(c.tag);
    ASSERT_NE(validator, nullptr) << c.tag;
    EXPECT_EQ(validator(c.value), c.valid) << c.tag << " [" << c.value << "]";
}

std::string repeat(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// Dates may stand anywhere in the text, and a bad one does not end the search:
// "12024-02-30x2024-03-01" passes through its second date. 1900 is no leap year but 2000 is. In an
// e-mail address the last label takes 2 to 6 letters, so "abcdef" passes and "abcdefg" fails.
// Names take 3 to 12 characters, not bytes: twelve three-byte characters, 36 bytes, still pass.
// One whole character plus two stray bytes passes too, which fits counting each stray byte as one.
INSTANTIATE_TEST_SUITE_P(
    Frame, FrameValidators,
    ::testing::Values(
        Case{"date", "2024-02-29", true}, Case{"date", "2000-02-29", true}, Case{"date", "2023-02-29", false},
        Case{"date", "1900-02-29", false}, Case{"date", "0000-02-29", false}, Case{"date", "2023-02-28", true},
        Case{"date", "2024-04-31", false}, Case{"date", "2024-04-30", true}, Case{"date", "2024-12-31", true},
        Case{"date", "2024-13-01", false}, Case{"date", "2024-00-10", false}, Case{"date", "2024-01-00", false},
        Case{"date", "from 2024-01-15 on", true}, Case{"date", "x2024-1-15", false}, Case{"date", "", false},
        Case{"date", "12024-02-30x2024-03-01", true}, Case{"dateTime", "2024-01-01 23:59:59", true},
        Case{"dateTime", "2024-01-01 24:00:00", false}, Case{"dateTime", "2024-01-01 12:60:00", false},
        Case{"dateTime", "2024-01-01 12:00:60", false}, Case{"dateTime", "at 2024-02-29 00:00:00 UTC", true},
        Case{"dateTime", "2023-02-29 00:00:00", false}, Case{"dateTime", "2024-01-01T10:00:00", false},
        Case{"dateTime", "2024-01-01", false}, Case{"myEmail", "a.b_c-d@mail.example.com", true},
        Case{"myEmail", "user@example.com", true}, Case{"myEmail", "user@example", false},
        Case{"myEmail", "user@example.abcdefg", false}, Case{"myEmail", "user@example.abcdef", true},
        Case{"myEmail", "user@example.c", false}, Case{"myEmail", "@example.com", false},
        Case{"myEmail", "us er@example.com", false}, Case{"myEmail", "user@@example.com", false},
        Case{"myEmail", "user@ex..com", false}, Case{"myEmail", "user@example.co-m", false},
        Case{"myEmail", "user@my-host.io", true}, Case{"myEmail", " user@example.com", false},
        Case{"myEmail", "user@example.com\n", false},
        Case{"myEmail", repeat("a", 100000) + "@" + repeat("b.", 50000) + "com", true},
        Case{"myEmail", repeat("a", 100000) + "@" + repeat("b.", 50000), false}, Case{"checkName", "ab", false},
        Case{"checkName", "abc", true}, Case{"checkName", "abcdefghijkl", true},
        Case{"checkName", "abcdefghijklm", false}, Case{"checkName", repeat("\xE7\x8E\x8B", 12), true},
        Case{"checkName", repeat("\xE7\x8E\x8B", 13), false}, Case{"checkName", "\xE7\x8E\x8B\xE7\x8E", true},
        Case{"checkName", "", false}, Case{"date", repeat("9", 100000), false}));

// Size and positions are both fixed here, so adding or moving a validator means changing this test
// as well.
TEST(FrameValidatorTable, RegisteredInOrder) {
    const auto& table = jox::frame::validators();
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[0].first, "myEmail");
    EXPECT_EQ(table[1].first, "date");
    EXPECT_EQ(table[2].first, "dateTime");
    EXPECT_EQ(table[3].first, "checkName");
    // An unknown tag is answered with null, not with a validator that accepts everything.
    EXPECT_EQ(jox::frame::find_validator("nope"), nullptr);
}

}  // namespace
