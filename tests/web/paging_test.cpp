/*
 * Checks how ids are read from path text and how the two kinds of paged answer are laid out.
 * decimal_id turns text into a number or into nothing, depending on the sign rule. paged_answer
 * echoes the page texts as strings, while numbered_page_answer writes numbers and takes the name
 * of the rows key from its caller.
 */
#include "web/paging.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "web/path_id.hpp"

namespace jox::web {
namespace {

using frame::SignRule;

TEST(WebPathId, SignRuleDecidesWhatReads) {
    struct Case {
        std::string text;
        SignRule signs;
        std::optional<int64_t> id;
    };
    // Text must be a whole decimal number: a lone sign, an empty text or a trailing letter gives
    // no id. 9223372036854775808 is one above the int64_t maximum and is refused, not wrapped.
    const std::vector<Case> cases{
        {"5", SignRule::plus_then_minus, 5},
        {"+5", SignRule::plus_then_minus, 5},
        {"-5", SignRule::plus_then_minus, -5},
        {"+-5", SignRule::plus_then_minus, -5},
        {"5", SignRule::minus_only, 5},
        {"-5", SignRule::minus_only, -5},
        {"+5", SignRule::minus_only, std::nullopt},  // the manage routes take "+5" as no id
        {"", SignRule::minus_only, std::nullopt},
        {"", SignRule::plus_then_minus, std::nullopt},
        {"+", SignRule::plus_then_minus, std::nullopt},
        {"5x", SignRule::minus_only, std::nullopt},
        {"9223372036854775808", SignRule::plus_then_minus, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decimal_id(c.text, c.signs), c.id) << c.text;
}

TEST(WebPaging, KeyOrderAndRows) {
    struct Case {
        const char* name;
        PageKeys keys;
        Json rows;
        std::string written;
    };
    // Null rows differ by key order: sorted turns them into an empty array, total_first keeps
    // null. A client may tell these apart, so both are fixed here.
    const std::vector<Case> cases{
        {"sorted", PageKeys::sorted, Json::array({1}), R"({"data":[1],"pageNumber":"2","pageSize":"10","total":7})"},
        {"sorted, null rows", PageKeys::sorted, nullptr, R"({"data":[],"pageNumber":"2","pageSize":"10","total":7})"},
        {"total first", PageKeys::total_first, Json::array({1}),
         R"({"total":7,"pageSize":"10","pageNumber":"2","data":[1]})"},
        {"total first, null rows", PageKeys::total_first, nullptr,
         R"({"total":7,"pageSize":"10","pageNumber":"2","data":null})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dump(paged_answer(7, PageTexts{"2", "10"}, c.rows, c.keys)), c.written) << c.name;
}

TEST(WebPaging, NumberedPageKeepsNumbersAndRowsKey) {
    EXPECT_EQ(dump(numbered_page_answer(1, 20, 3, "payouts", Json::array())),
              R"({"pageNumber":1,"pageSize":20,"total":3,"payouts":[]})");
    // Null rows stay null here, as with total_first.
    EXPECT_EQ(dump(numbered_page_answer(2, 100, 0, "data", nullptr)),
              R"({"pageNumber":2,"pageSize":100,"total":0,"data":null})");
}

}  // namespace
}  // namespace jox::web
