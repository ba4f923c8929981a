/*
 * Checks JSON string quoting in its browser and log forms against one table, and the measuring of
 * UTF-8 sequences.
 */
#include "frame/json_text.hpp"

#include <gtest/gtest.h>

namespace jox {
namespace {

std::string quoted(std::string_view text, const JsonQuoting& how) {
    std::string out;
    append_json_quoted(out, text, how);
    return out;
}

struct QuoteCase {
    std::string text;
    std::string browser;
    std::string log;
};

TEST(JsonText, BothFormsTable) {
    // The browser form alone escapes <, >, & and U+2028/U+2029; the log form alone escapes DEL. An
    // invalid byte becomes U+FFFD in both, as an escape in one and as raw bytes in the other.
    const QuoteCase cases[] = {
        {"plain", R"("plain")", R"("plain")"},
        {"<a>&", R"("\u003ca\u003e\u0026")", R"("<a>&")"},
        {"q\"b\\", R"("q\"b\\")", R"("q\"b\\")"},
        {"l\nr\rt\t", R"("l\nr\rt\t")", R"("l\nr\rt\t")"},
        {std::string("n\0\x1f", 3), R"("n\u0000\u001f")", R"("n\u0000\u001f")"},
        {"del\x7f", "\"del\x7f\"", R"("del\u007f")"},
        {"sep\xE2\x80\xA8\xE2\x80\xA9", R"("sep\u2028\u2029")", "\"sep\xE2\x80\xA8\xE2\x80\xA9\""},
        {"bad\xFF", R"("bad\ufffd")", "\"bad\xEF\xBF\xBD\""},
        {"\xE4\xBD\xA0", "\"\xE4\xBD\xA0\"", "\"\xE4\xBD\xA0\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoted(c.text, kBrowserJson), c.browser) << c.text;
        EXPECT_EQ(quoted(c.text, kLogJson), c.log) << c.text;
    }
}

// Length 0 marks a malformed sequence: C0 80 is overlong, ED A0 80 a surrogate, F4 90 80 80 above
// U+10FFFF, E4 BD cut short and 80 a lone continuation byte.
TEST(JsonText, Utf8SequenceLengths) {
    struct Case {
        std::string text;
        std::size_t length;
    } cases[] = {{"a", 1},        {"\xC3\xA9", 2},     {"\xE4\xBD\xA0", 3},     {"\xF0\x9F\x98\x80", 4},
                 {"\xC0\x80", 0}, {"\xED\xA0\x80", 0}, {"\xF4\x90\x80\x80", 0}, {"\xE4\xBD", 0},
                 {"\x80", 0}};
    for (const auto& c : cases) EXPECT_EQ(utf8_sequence_length(c.text, 0), c.length) << c.text;
}

}  // namespace
}  // namespace jox
