/*
 * Pins down the exact text the JSON writer produces, since clients see these bytes. Values go
 * through dump, format_double or replace_invalid_utf8 and are compared with literal text, so a
 * change in escaping, number form or key order fails here. The envelope test then joins those
 * rules in a whole answer body. The tests share no state and can run in any order.
 */
#include "web/json.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "web/response.hpp"

namespace jox::web {
namespace {

TEST(WebJson, TextsAreEscapedForHtmlAndJavaScript) {
    struct Case {
        std::string text;
        std::string written;
    };
    const std::vector<Case> cases{
        {"<a>&", R"("\u003ca\u003e\u0026")"},
        {"quote \" and \\", R"("quote \" and \\")"},
        {"line\nfeed\ttab\r", R"("line\nfeed\ttab\r")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"\x01\x1f", R"("\u0001\u001f")"},
        {"sep\xE2\x80\xA8par\xE2\x80\xA9", R"("sep\u2028par\u2029")"},
        {"bad\xFFutf8", R"("bad\ufffdutf8")"},
        {"cut\xE4\xBD", R"("cut\ufffd\ufffd")"},
        {"\xE4\xBD\xA0\xE5\xA5\xBD", "\"\xE4\xBD\xA0\xE5\xA5\xBD\""},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        {"/slash", R"("/slash")"},
    };
    for (const auto& c : cases) EXPECT_EQ(dump(Json(c.text)), c.written) << c.text;
}

TEST(WebJson, NumbersTakeTheirShortestForm) {
    struct Case {
        double value;
        std::string written;
    };
    // Plain digits are kept from 1e-6 up to below 1e21, and the exponent form starts outside that
    // range: 0.000001 stays as it is, while 1e-7 does not.
    const std::vector<Case> cases{
        {4.0, "4"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {1e-7, "1e-7"},
        {0.000001, "0.000001"},
        {1.5e-7, "1.5e-7"},
        {1.2345e-10, "1.2345e-10"},
        {123456.789, "123456.789"},
        {0.0, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(dump(Json(c.value)), c.written) << c.value;
    // 64-bit integers must not pass through a double, which is exact only up to 2^53 and would
    // change the last digits.
    EXPECT_EQ(dump(Json(std::numeric_limits<std::int64_t>::max())), "9223372036854775807");
    EXPECT_EQ(dump(Json(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
    EXPECT_EQ(dump(Json(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
    EXPECT_EQ(format_double(std::nan("")), "null");
}

TEST(WebJson, RecordsKeepFieldOrderAndMapsAreSorted) {
    Json record = Json::object();
    record["zeta"] = 1;
    record["alpha"] = "a";
    record["mid"] = Json::array({true, false, nullptr});
    EXPECT_EQ(dump(record), R"({"zeta":1,"alpha":"a","mid":[true,false,null]})");

    Json map = sorted_map({{"token_type", "bearer"}, {"id", 7}, {"username", "root"}, {"token", "t"}});
    EXPECT_EQ(dump(map), R"({"id":7,"token":"t","token_type":"bearer","username":"root"})");

    // Sorting reaches nested objects too: y, x inside b comes out as x, y.
    Json nested = sort_keys(Json{{"b", Json{{"y", 1}, {"x", 2}}}, {"a", 0}});
    EXPECT_EQ(dump(nested), R"({"a":0,"b":{"y":1,"x":2}})");
    EXPECT_EQ(dump(Json::object()), "{}");
    EXPECT_EQ(dump(Json::array()), "[]");
}

TEST(WebJson, InvalidUtf8IsReplaced) {
    EXPECT_EQ(replace_invalid_utf8("ok"), "ok");
    // Neither 0xFF nor a lone lead byte 0xC3 forms a character, so each becomes its own EF BF BD.
    EXPECT_EQ(replace_invalid_utf8("a\xFF\xC3"), "a\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(replace_invalid_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
    EXPECT_EQ(replace_invalid_utf8("\xC3\xA9"), "\xC3\xA9");
}

TEST(WebJson, KeysAreEscapedToo) {
    Json record = Json::object();
    record["<k>"] = "v";
    EXPECT_EQ(dump(record), R"({"\u003ck\u003e":"v"})");
}

TEST(WebJson, EnvelopeKeepsCodeMessageResultOrder) {
    EXPECT_EQ(envelope_body(200, "Response success", "pong success"),
              R"({"code":200,"message":"Response success","result":"pong success"})");
    // A null result is still written as a key, not left out.
    EXPECT_EQ(envelope_body(400, "a < b", nullptr), R"({"code":400,"message":"a \u003c b","result":null})");
    Json result = Json::object();
    result["data"] = Json::array();
    result["total"] = 0;
    EXPECT_EQ(envelope_body(200, "Response success", result),
              R"({"code":200,"message":"Response success","result":{"data":[],"total":0}})");
}

}  // namespace
}  // namespace jox::web
