// Limits on what outside input can make the process hold or print: clipped texts, JSON depth and
// size, and files read at start-up.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "frame/files.hpp"
#include "frame/strict_json.hpp"
#include "frame/text_clip.hpp"

namespace jox::frame {
namespace {

TEST(ClipText, KeepsShortTextsAndMarksCutOnes) {
    EXPECT_EQ(clip_text("short", 8), "short");
    EXPECT_EQ(clip_text("12345678", 8), "12345678");
    // Nine bytes against a limit of 8: the first 8 stay and the mark counts the one removed, so
    // the result is longer than the limit.
    EXPECT_EQ(clip_text("123456789", 8), "12345678...[1 bytes cut]");
    // "é" is two bytes: a cut never leaves half of it.
    EXPECT_EQ(clip_text("abc\xc3\xa9xyz", 4), "abc...[5 bytes cut]");
    // With no limit passed, kLogTextLimit applies: of 1048576 bytes 1046528 are cut, which leaves
    // 2048.
    EXPECT_EQ(clip_text(std::string(1 << 20, 'u')).size(),
              kLogTextLimit + std::string("...[1046528 bytes cut]").size());
}

TEST(EscapeControls, OneLineWithNoTerminalControls) {
    struct Case {
        std::string text;
        std::string printed;
    } cases[] = {
        {"plain text, é and \\ stay", "plain text, é and \\ stay"},
        {"7\n[HTTP] FORGED", "7\\n[HTTP] FORGED"},
        {"a\r\tb", "a\\r\\tb"},
        {"\x1b[2J\x07", "\\x1b[2J\\x07"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7f"},
        {"c1 \xc2\x9b"
         "1m and \xc2\xa0 nbsp",
         "c1 \\u009b1m and \xc2\xa0 nbsp"},
        {"cut \xc2", "cut \xc2"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_controls(c.text), c.printed) << c.printed;
}

struct JsonCase {
    const char* name;
    std::string text;
    bool accepted;
};

class JsonLimits : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonLimits, RefuseDeepOrLongTextsBeforeParsing) {
    const auto& c = GetParam();
    EXPECT_EQ(check_json_limits(c.text).ok(), c.accepted);
    // The strict check (of files already read within their own size limit) refuses the same depths.
    auto strict = check_strict_json(c.text);
    // A text refused for its size alone is left out here, since it may be well-formed JSON that
    // the strict check takes.
    if (!c.accepted && c.text.size() <= kMaxJsonBytes) {
        EXPECT_FALSE(strict.ok());
        EXPECT_LT(strict.message().size(), 200u);
    }
}

// The million brackets are fewer than 1048576 bytes, so it is their depth that counts. Brackets
// inside a string add no depth, and the escaped quote there must not be taken for the string's
// end.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonLimits,
    ::testing::Values(JsonCase{"Depth64", std::string(64, '[') + std::string(64, ']'), true},
                      JsonCase{"Depth65", std::string(65, '[') + std::string(65, ']'), false},
                      JsonCase{"MillionOpenBrackets", std::string(1000000, '['), false},
                      JsonCase{"BracketsInsideAText", "[\"" + std::string(100, '[') + "\\\"[\"]", true},
                      JsonCase{"LongerThanOneMebibyte", "\"" + std::string(1u << 20, 'a') + "\"", false},
                      JsonCase{"ObjectsCountToo", std::string(65, '{'), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonLimits, ParserErrorsNeverQuoteTheInput) {
    // The digits run into an x, so parsing fails on a token of a million bytes; a message that
    // repeated it would break the 200-byte bound.
    std::string huge_number = "[" + std::string(1000000, '9') + "x]";
    auto refused = check_strict_json(huge_number);
    ASSERT_FALSE(refused.ok());
    EXPECT_LT(refused.message().size(), 200u) << refused.message().substr(0, 300);
    // A 1 with 400 zeros is valid JSON grammar but beyond the range of a double, so this reaches
    // the overflow error instead of a syntax error.
    auto overflow = check_strict_json("[1" + std::string(400, '0') + "]");
    ASSERT_FALSE(overflow.ok());
    EXPECT_LT(overflow.message().size(), 200u);
}

TEST(ReadWholeFile, RefusesWhatIsNotASmallRegularFile) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run side by side out of each other's folder.
    fs::path dir = fs::path(::testing::TempDir()) / ("read-shapes-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "small") << "hello";
    std::ofstream(dir / "large") << std::string(2048, 'x');
    ::mkfifo((dir / "pipe").c_str(), 0600);

    EXPECT_EQ(*read_whole_file((dir / "small").string()), "hello");
    EXPECT_NE(read_whole_file((dir / "sub").string()).message().find("is a directory"), std::string::npos);
    // This device never reaches an end, so reading it until end of file would not return.
    EXPECT_NE(read_whole_file("/dev/zero").message().find("is a device"), std::string::npos);
    // Nobody writes to this pipe, so an ordinary blocking open for reading would hang the test.
    EXPECT_NE(read_whole_file((dir / "pipe").string()).message().find("is a pipe"), std::string::npos);
    EXPECT_NE(read_whole_file((dir / "large").string(), 1024).message().find("larger than 1024"), std::string::npos);
    EXPECT_FALSE(read_whole_file((dir / "missing").string()).ok());
    fs::remove_all(dir);
}

}  // namespace
}  // namespace jox::frame
