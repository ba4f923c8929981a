// Pure helpers of the chain client: amounts, times, query escaping, lenient reads, node errors, traces.
#include <gtest/gtest.h>

#include "chain/asset.hpp"
#include "chain/bill_trace.hpp"
#include "chain/chain_time.hpp"
#include "chain/graphql_query.hpp"
#include "chain/json_read.hpp"
#include "chain/node_error.hpp"
#include "chain/number_text.hpp"
#include "chain_fixture.hpp"
#include "frame/json.hpp"

namespace jox::chain {
namespace {

using testing::fixed_time;

// QUV has four decimals and PST none, so "12.5" is padded to "12.5000 QUV" but refused as PST
// instead of being rounded. The limit is the signed 64-bit range counted in smallest units:
// 922337203685477.5807 QUV is 9223372036854775807 units and passes, while one unit more is
// refused. Blanks around the amount are dropped, but two blanks before the symbol are not
// accepted.
TEST(ChainAsset, ConvertsCallersAmounts) {
    struct Case {
        const char* amount;
        Token token;
        const char* want;  // nullptr: refused
    } cases[] = {
        {"12.5", kQuv, "12.5000 QUV"},
        {"7", kPst, "7 PST"},
        {"5 PST", kPst, "5 PST"},
        {" 3 ", kQuv, "3.0000 QUV"},
        {"0.0001", kQuv, "0.0001 QUV"},
        {"007", kPst, "7 PST"},
        {"1.2345 QUV", kQuv, "1.2345 QUV"},
        {"922337203685477.5807", kQuv, "922337203685477.5807 QUV"},
        {"12.5", kPst, nullptr},
        {"1.23456", kQuv, nullptr},
        {"5 QUV", kPst, nullptr},
        {"922337203685477.5808", kQuv, nullptr},
        {"", kQuv, nullptr},
        {"abc", kQuv, nullptr},
        {"-5", kPst, nullptr},
        {"1.", kQuv, nullptr},
        {".5", kQuv, nullptr},
        {"5  PST", kPst, nullptr},
        {"1e3", kPst, nullptr},
    };
    for (const auto& c : cases) {
        auto got = asset_text(c.amount, c.token);
        if (c.want) {
            // An ASSERT because the next line reads the value; an unexpected refusal therefore
            // ends the whole table, not just this row.
            ASSERT_TRUE(got.ok()) << c.amount << ": " << got.message();
            EXPECT_EQ(*got, c.want) << c.amount;
        } else {
            EXPECT_FALSE(got.ok()) << c.amount << " gave " << (got.ok() ? *got : "");
        }
    }
}

TEST(ChainAsset, ExtendedAssetNamesTheIssuer) {
    auto asset = extended_asset("12.5", kQuv);
    ASSERT_TRUE(asset.ok());
    // Compared as text, so key order counts: quantity stands before contract, which is not
    // alphabetical order.
    EXPECT_EQ(asset->dump(), R"({"quantity":"12.5000 QUV","contract":"lorvessa"})");
}

TEST(ChainTime, WritesChainAndIndexerForms) {
    EXPECT_EQ(chain_time_text(fixed_time(2024, 1, 1, 7, 8, 9)).value(), "2024-01-01T07:08:09");
    // 2024 is a leap year, so 1 June is day 152 counted from 1 January as day 0, and day 168 is 17
    // June.
    EXPECT_EQ(indexer_time_text(fixed_time(2024, 1, 1) + std::chrono::days(168)).value(), "2024-06-17T00:00:00Z");
    // One day past the end of 9999 needs a five-digit year, which the text form refuses instead of
    // writing a longer text.
    EXPECT_FALSE(chain_time_text(fixed_time(9999, 12, 31) + std::chrono::days(1)).ok());
}

TEST(ChainTime, RecognisesRfc3339) {
    // Fractions of a second are optional, and the zone may be Z or an offset.
    for (const char* good : {"2024-01-01T00:00:00Z", "2024-01-01T00:00:00.123Z", "2024-01-01T00:00:00+02:00",
                             "2024-02-29T23:59:59.123456789Z"})
        EXPECT_TRUE(is_rfc3339(good)) << good;
    // Rejected in turn for a missing zone, a blank in place of the T, a day that does not exist in
    // 2023, and texts that are no time at all.
    for (const char* bad : {"2024-01-01T00:00:00", "2024-01-01 00:00:00Z", "2023-02-29T00:00:00Z", "yesterday", ""})
        EXPECT_FALSE(is_rfc3339(bad)) << bad;
}

TEST(ChainGraphql, EscapesStringLiterals) {
    EXPECT_EQ(graphql::quoted("plain"), "\"plain\"");
    EXPECT_EQ(graphql::quoted("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(graphql::quoted("x\ny\t\x01"), R"("x\ny\t\u0001")");
}

TEST(ChainJsonRead, IntegersAsNumbersOrTexts) {
    // Field b holds 2^64 - 1, which fits uint64 but not int64, so the same field serves a passing
    // and a throwing read below.
    auto row = SortedJson::parse(R"({"a": 5, "b": "18446744073709551615", "c": "-7", "d": 1.5, "e": "x", "f": null})");
    EXPECT_EQ(read_int64(row, "a", IntForm::number_only), 5);
    EXPECT_EQ(read_uint64(row, "b", IntForm::number_or_text), 18446744073709551615ull);
    EXPECT_EQ(read_int64(row, "c", IntForm::number_or_text), -7);
    // Null and a missing key both read as 0 without throwing, so a caller cannot tell them from a
    // real zero.
    EXPECT_EQ(read_int64(row, "f", IntForm::number_only), 0);
    EXPECT_EQ(read_int64(row, "missing", IntForm::number_only), 0);
    // The same "-7" was accepted above; number_only refuses a text even when it holds a valid
    // integer.
    EXPECT_THROW(read_int64(row, "c", IntForm::number_only), DecodeError);
    // A fraction is an error and is not cut down to 1.
    EXPECT_THROW(read_int64(row, "d", IntForm::number_or_text), DecodeError);
    EXPECT_THROW(read_int64(row, "e", IntForm::number_or_text), DecodeError);
    EXPECT_THROW(read_int64(row, "b", IntForm::number_or_text), DecodeError);  // past int64
    EXPECT_THROW(read_text(row, "a"), DecodeError);
}

TEST(ChainNumberText, NonNumbersReadAsZero) {
    EXPECT_DOUBLE_EQ(number_or_zero("0.0150"), 0.015);
    EXPECT_DOUBLE_EQ(number_or_zero("10.0000"), 10);
    // The whole text has to be a finite number: "1.5x" gives 0, not 1.5, and "inf" and "nan" give
    // 0 so that they cannot spoil a sum.
    for (const char* bad : {"", "abc", "inf", "nan", "1.5x"}) EXPECT_EQ(number_or_zero(bad), 0) << bad;
}

TEST(ChainNodeError, CarriesMessageWhatAndDetails) {
    auto text = node_error_text("push_transaction", 500,
                                R"({"code":500,"message":"Internal Service Error","error":{"code":3050003,)"
                                R"("what":"eosio_assert_message assertion failure","details":[{"message":)"
                                R"("assertion failure with message: no such record"}]}})");
    // The parts are joined from the general to the specific: message, then what, then the message
    // of the detail entry.
    EXPECT_EQ(text,
              "push_transaction answered status 500: Internal Service Error: eosio_assert_message assertion failure: "
              "assertion failure with message: no such record");
    // A body that is not JSON adds nothing, so none of the proxy's HTML gets into the error text.
    EXPECT_EQ(node_error_text("get_info", 502, "<html>bad gateway</html>"), "get_info answered status 502");
}

TEST(ChainBillTrace, ReadsBillIdLeniently) {
    // Wraps the inline traces in a single outer action trace, the level at which the reader starts
    // its search.
    auto trace = [](SortedJson inline_traces) {
        return SortedJson{{"action_traces", {{{"receiver", "quv.token"}, {"inline_traces", inline_traces}}}}};
    };
    auto bill = [](SortedJson id) {
        return SortedJson{{"act", {{"data", {{"bill_info", {{"owner", "p"}, {"bill_id", id}, {"state", 0}}}}}}}};
    };
    EXPECT_EQ(bill_id_from_trace(trace({bill(42)})), 42);
    // This id is 2^53 + 1, which a double cannot hold; passing through floating point would change
    // the last digit.
    EXPECT_EQ(bill_id_from_trace(trace({bill("9007199254740993")})), 9007199254740993);
    // The first inline trace has data but no bill_info; the search must go on to the second
    // instead of giving up with 0.
    EXPECT_EQ(bill_id_from_trace(trace({{{"act", {{"data", {{"from", "p"}}}}}}, bill(7)})), 7);
    EXPECT_EQ(bill_id_from_trace(trace(SortedJson::array())), 0);
    EXPECT_EQ(bill_id_from_trace(trace({{{"act", {{"data", "0a0b0c"}}}}})), 0);  // data left as hex
    // Unlike read_int64, which throws on such a text, this reader answers 0 for an id that it
    // cannot read.
    EXPECT_EQ(bill_id_from_trace(trace({bill("not a number")})), 0);
    EXPECT_EQ(bill_id_from_trace({{"action_traces", SortedJson::array()}}), 0);
    EXPECT_EQ(bill_id_from_trace(SortedJson::object()), 0);
}

}  // namespace
}  // namespace jox::chain
