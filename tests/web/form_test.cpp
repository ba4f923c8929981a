/*
 * Feeds literal strings to the form decoders, with no server involved: query strings, percent
 * escapes, multipart bodies and header parameters. A decoder or lookup that finds nothing usable
 * answers with nullopt or a null file pointer, while parse_multipart returns a result that must be
 * ok() before its values and files are read. One shared body serves the multipart success case,
 * and a table of small bodies serves the failures.
 */
#include <gtest/gtest.h>

#include "web/multipart.hpp"
#include "web/url_values.hpp"

namespace jox::web {
namespace {

TEST(WebForm, QueryStringsDecode) {
    // A bad escape (%zz) or a raw semicolon (1;2) drops that pair alone; parsing goes on, so the
    // final =v still lands under the empty key.
    auto values = parse_form_values("a=1&b=x+y&a=2&c=%3C%3E&empty=&flag&bad=%zz&semi=1;2&=v");
    EXPECT_EQ(values["a"], (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(values["b"], (std::vector<std::string>{"x y"}));
    EXPECT_EQ(values["c"], (std::vector<std::string>{"<>"}));
    EXPECT_EQ(values["empty"], (std::vector<std::string>{""}));
    EXPECT_EQ(values["flag"], (std::vector<std::string>{""}));
    EXPECT_EQ(values.count("bad"), 0u);
    EXPECT_EQ(values.count("semi"), 0u);
    EXPECT_EQ(values[""], (std::vector<std::string>{"v"}));
    EXPECT_EQ(first_value(values, "a"), "1");
    EXPECT_EQ(first_value(values, "missing"), std::nullopt);
}

TEST(WebForm, PercentDecoding) {
    EXPECT_EQ(percent_decode("a%20b+c", false), "a b+c");
    // The second argument decides whether + becomes a space; %20 is decoded either way.
    EXPECT_EQ(percent_decode("a%20b+c", true), "a b c");
    EXPECT_EQ(percent_decode("%E4%bd%A0", false), "\xE4\xBD\xA0");
    // An escape needs two hex digits, and a broken one voids the whole result instead of leaving
    // partial text.
    EXPECT_EQ(percent_decode("%", false), std::nullopt);
    EXPECT_EQ(percent_decode("%4", false), std::nullopt);
    EXPECT_EQ(percent_decode("%g0", false), std::nullopt);
}

using namespace std::string_literals;

// A preamble, a text field, a file whose body contains a near-boundary line, a file with a NUL byte
// and a Windows path as its name, and an epilogue.
const std::string kBody =
    "preamble\r\n"
    "--b0undary\r\n"
    "Content-Disposition: form-data; name=\"rpc\"\r\n"
    "\r\n"
    "203.0.113.5\r\n"
    "--b0undary\r\n"
    "Content-Disposition: form-data; name=\"keyfile\"; filename=\"../../etc/key\\\"s.json\"\r\n"
    "Content-Type: application/json\r\n"
    "\r\n"
    "{\"crypto\":{}}\r\n--not-the-boundary\r\n--b0undaryX\r\n"
    "--b0undary\r\n"
    "Content-Disposition: form-data; name=\"passwd\"; filename=\"C:\\\\dir\\\\pw.txt\"\r\n"
    "\r\n"
    "\0\x01secret\r\n"
    "--b0undary--\r\n"
    "epilogue"s;

TEST(WebForm, MultipartKeepsValuesAndFiles) {
    const std::string& body = kBody;
    auto form = parse_multipart("multipart/form-data; boundary=\"b0undary\"", body);
    ASSERT_TRUE(form.ok()) << form.message();
    EXPECT_EQ(first_value(form->values, "rpc"), "203.0.113.5");
    const FormFile* key = form->file("keyfile");
    ASSERT_NE(key, nullptr);
    // The \" escape is undone and the directories are cut off, leaving the last path component.
    EXPECT_EQ(key->filename, "key\"s.json");
    EXPECT_EQ(key->content_type, "application/json");
    // The line break before the real delimiter is not data, and --b0undaryX stays in because more
    // text follows the boundary.
    EXPECT_EQ(key->data, "{\"crypto\":{}}\r\n--not-the-boundary\r\n--b0undaryX");
    const FormFile* passwd = form->file("passwd");
    ASSERT_NE(passwd, nullptr);
    EXPECT_EQ(passwd->filename, "pw.txt");
    // The explicit length 8 (two control bytes and six letters) keeps the leading NUL from ending
    // the string.
    EXPECT_EQ(passwd->data, std::string("\0\x01secret", 8));
    EXPECT_EQ(form->file("missing"), nullptr);
}

TEST(WebForm, BrokenMultipartBodiesAreErrors) {
    struct Case {
        std::string content_type, body;
    };
    // In order: wrong media type, no boundary parameter, boundary absent from the body, part
    // without a closing delimiter, header line without a colon.
    const std::vector<Case> cases{
        {"application/json", "{}"},
        {"multipart/form-data", "--x\r\n\r\n--x--"},
        {"multipart/form-data; boundary=x", "no boundary here"},
        {"multipart/form-data; boundary=x", "--x\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nunterminated"},
        {"multipart/form-data; boundary=x", "--x\r\nbroken header line\r\n\r\nv\r\n--x--"},
    };
    for (const auto& c : cases) EXPECT_FALSE(parse_multipart(c.content_type, c.body).ok()) << c.body;
    EXPECT_FALSE(parse_multipart("multipart/form-data; boundary=x", std::string(40, 'a'), 10).ok());
}

TEST(WebForm, HeaderParameters) {
    EXPECT_EQ(header_parameter("form-data; name=\"a b\"; filename=c.txt", "filename"), "c.txt");
    // Parameter names match in either case, and a semicolon inside quotes does not end the value.
    EXPECT_EQ(header_parameter("form-data; NAME=\"a;b\"", "name"), "a;b");
    EXPECT_EQ(header_parameter("form-data", "name"), std::nullopt);
    EXPECT_EQ(media_type(" Multipart/Form-Data ; boundary=x"), "multipart/form-data");
}

}  // namespace
}  // namespace jox::web
