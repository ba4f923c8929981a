/*
 * Checks how JSON bodies, query strings and forms are bound onto plain structs, down to the exact
 * wording of each refusal. A struct names its fields and their rules in binding(), and the bind
 * functions fill the struct from that list or return a status with the reasons. Most tests run a
 * table of inputs straight through those functions. The last one sends requests through a Router,
 * where the same reasons come back inside a 400 answer.
 */
#include "web/bind.hpp"

#include <gtest/gtest.h>

#include "web/answer.hpp"
#include "web/response.hpp"
#include "web/router.hpp"
#include "web_support.hpp"

namespace jox::web {
namespace {

// A type of the caller's own: a time written "YYYY-MM-DDTHH:MM:SSZ".
struct Stamp {
    // Empty means that no time was given; is_zero below relies on it.
    std::string text;
};

}  // namespace

// A specialization has to stand in a namespace that encloses its primary template, so the unnamed
// namespace is closed above and opened again below.
template <>
struct FieldCodec<Stamp> : FieldCodecDefaults<Stamp> {
    // Completes the refusal text: a bad value for timeFrom reads "timeFrom must be a UTC time".
    static constexpr std::string_view kind = "a UTC time";
    static bool from_text(std::string_view text, Stamp& out) {
        // The length is tested first, which keeps text[10] inside the text: "2023-03-01" has only
        // 10 characters and is refused before the index is used.
        if (text.size() != 20 || text[10] != 'T' || text.back() != 'Z') return false;
        out.text = std::string(text);
        return true;
    }
    static bool from_json(const Json& value, Stamp& out) {
        // The type test has to come first, because get_ref throws on a JSON value that is not a
        // string.
        return value.is_string() && from_text(value.get_ref<const std::string&>(), out);
    }
    // Tells the required rule that nothing was given: the body {} leaves the text empty and yields
    // "timeFrom is required".
    static bool is_zero(const Stamp& value) { return value.text.empty(); }
};

namespace {

struct TimeFilter {
    Stamp from;
    static auto binding() { return fields(field("timeFrom", &TimeFilter::from).required()); }
};

TEST(WebBind, TypesOfOnesOwnBindThroughTheirCodec) {
    TimeFilter filter;
    EXPECT_TRUE(bind_form_values(parse_form_values("timeFrom=2023-03-01T10:00:00Z"), filter).ok());
    EXPECT_EQ(filter.from.text, "2023-03-01T10:00:00Z");
    auto refused = bind_form_values(parse_form_values("timeFrom=2023-03-01"), filter);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "timeFrom must be a UTC time");
    // A new filter, so that the time bound above cannot satisfy the required rule.
    TimeFilter empty;
    auto missing = bind_json_text("{}", empty);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.message(), "timeFrom is required");
}

TEST(WebBind, HostileJsonBodiesAreRefusedWithShortMessages) {
    TimeFilter filter;
    // Deep nesting, a number of a million digits and a broken number just as long. None may bind,
    // and a message that quoted the input in full would itself grow to a megabyte.
    for (const std::string& body : {std::string(60000, '['), "{\"timeFrom\": 1" + std::string(1000000, '0') + "}",
                                    "{\"timeFrom\": " + std::string(1000000, '7') + "x}"}) {
        auto refused = bind_json_text(body, filter);
        ASSERT_FALSE(refused.ok());
        EXPECT_LT(refused.message().size(), 200u) << refused.message().substr(0, 300);
    }
}

struct CreateAccount {
    std::string username;
    std::string password;
    // Held to the same length rule as the password but not compared with it; a body with two
    // different passwords still binds.
    std::string confirm_password;
    static auto binding() {
        return fields(field("username", &CreateAccount::username).required().length(3, 10),
                      field("password", &CreateAccount::password).required().length(6, 16),
                      field("confirmPassword", &CreateAccount::confirm_password).required().length(6, 16));
    }
};

struct Filter {
    std::int64_t bill_id = 0;
    int page = 0;
    std::uint32_t size = 0;
    double ratio = 0;
    bool active = false;
    std::string name;
    std::vector<std::int64_t> ids;
    Json extra;
    // On a number, min and max limit the value; on ids, max limits how many items there are, so
    // [1,2,3,4] is refused however small its numbers.
    static auto binding() {
        return fields(field("billId", &Filter::bill_id), field("page", &Filter::page).min(0).max(1000),
                      field("size", &Filter::size), field("ratio", &Filter::ratio), field("active", &Filter::active),
                      field("name", &Filter::name), field("ids", &Filter::ids).max(3), field("extra", &Filter::extra));
    }
};

// Sits exactly on the username limit of 10, so it must still bind.
const std::string kName10 = "abcdefghij";
// Ten characters of three bytes each: 30 bytes, 10 code points.
const std::string kWide10 =
    "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xBD\xA0"
    "\xE5\xA5\xBD\xE4\xBD\xA0\xE5\xA5\xBD";

// Key names match in any letter case. The same key twice is refused as a duplicate, but "username"
// followed by "USERNAME" passes the parser and the later value counts, which is why "ro" is found
// too short. A missing key, null and an empty string all count as not given, and a body of null is
// treated like an empty object. Several failures are joined with "; " in the order of binding().
TEST(WebBind, AccountBodyTable) {
    struct Case {
        std::string body;
        std::string error;  // empty: binds
    };
    // Lengths count code points, so kWide10 with its 30 bytes fits the limit of 10 and one more
    // letter breaks it. Error positions count from 1: the cut-off body is 40 bytes long, so its
    // error is at byte 41, just past the end.
    const std::vector<Case> cases{
        {R"({"username":"root","password":"secret1","confirmPassword":"secret1"})", ""},
        {R"({"username":"ab","password":"secret1","confirmPassword":"secret1"})",
         "username must be at least 3 characters long"},
        {R"({"username":"abcdefghijk","password":"secret1","confirmPassword":"secret1"})",
         "username must be at most 10 characters long"},
        {R"({"username":")" + kName10 + R"(","password":"secret1","confirmPassword":"secret1"})", ""},
        {R"({"username":")" + kWide10 + R"(","password":"secret1","confirmPassword":"secret1"})", ""},
        {R"({"username":")" + kWide10 + R"(x","password":"secret1","confirmPassword":"secret1"})",
         "username must be at most 10 characters long"},
        {R"({"username":"root","password":"12345678901234567","confirmPassword":"secret1"})",
         "password must be at most 16 characters long"},
        {R"({"username":"root","confirmPassword":"secret1"})", "password is required"},
        {R"({"username":"","password":"","confirmPassword":"secret1"})", "username is required; password is required"},
        {R"({"username":"root","password":null,"confirmPassword":"secret1"})", "password is required"},
        {R"({"username":123,"password":"secret1","confirmPassword":"secret1"})", "username must be a string"},
        {R"({"UserName":"root","PASSWORD":"secret1","confirmpassword":"secret1"})", ""},
        {R"({"username":"root","password":"secret1","confirmPassword":"secret1","other":[1,2]})", ""},
        {R"({"username":"root","password":"secret1",)", "request body is not valid JSON (at byte 41)"},
        {"", "request body is empty"},
        {"  \n", "request body is empty"},
        {R"(["root"])", "request body must be a JSON object"},
        {"null", "username is required; password is required; confirmPassword is required"},
        {R"({"username":"ro","username":"root","password":"secret1","confirmPassword":"secret1"})",
         "request body: duplicated key \"username\" in JSON object"},
        {R"({"username":"root","USERNAME":"ro","password":"secret1","confirmPassword":"secret1"})",
         "username must be at least 3 characters long"},
    };
    for (const auto& c : cases) {
        CreateAccount account;
        Status status = bind_json_text(c.body, account);
        if (c.error.empty()) {
            EXPECT_TRUE(status.ok()) << c.body << " -> " << (status ? "" : status.message());
        } else {
            ASSERT_FALSE(status.ok()) << c.body;
            EXPECT_EQ(status.message(), c.error) << c.body;
        }
    }
}

TEST(WebBind, BoundValuesLandInTheirFields) {
    CreateAccount account;
    ASSERT_TRUE(
        bind_json_text(R"({"username":"r\u00f6ot","password":"secret1","confirmPassword":"secret2"})", account).ok());
    EXPECT_EQ(account.username, "r\xC3\xB6ot");
    EXPECT_EQ(account.confirm_password, "secret2");

    ASSERT_TRUE(
        bind_json_text("{\"username\":\"ro\xFFt\",\"password\":\"secret1\",\"confirmPassword\":\"secret1\"}", account)
            .ok());
    // A byte that is not valid UTF-8 does not refuse the body; it is replaced by U+FFFD, three
    // bytes in UTF-8.
    EXPECT_EQ(account.username, "ro\xEF\xBF\xBDt");

    Filter filter;
    ASSERT_TRUE(bind_json_text(R"({"billId":9007199254740993,"page":3,"size":7,"ratio":0.25,"active":true,)"
                               R"("name":"n","ids":[1,2],"extra":{"k":[1]}})",
                               filter)
                    .ok());
    // This is 2^53 + 1, which a double cannot hold. Reading it by way of floating point would end
    // in 992.
    EXPECT_EQ(filter.bill_id, 9007199254740993);
    EXPECT_EQ(filter.page, 3);
    EXPECT_EQ(filter.size, 7u);
    EXPECT_DOUBLE_EQ(filter.ratio, 0.25);
    EXPECT_TRUE(filter.active);
    EXPECT_EQ(filter.ids, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(dump(filter.extra), R"({"k":[1]})");
}

TEST(WebBind, WrongTypesDoNotBind) {
    struct Case {
        std::string body, error;
    };
    // Integers must be written as integers: 1e2 is refused although its value is whole. A value
    // outside the type fails first with "in range", as 2147483648 does for an int, while 1001 and
    // -1 fit an int and so reach the max and min rules of page.
    const std::vector<Case> cases{
        {R"({"billId":"5"})", "billId must be an integer in range"},
        {R"({"billId":1.5})", "billId must be an integer in range"},
        {R"({"billId":1e2})", "billId must be an integer in range"},
        {R"({"billId":18446744073709551615})", "billId must be an integer in range"},
        {R"({"size":-1})", "size must be an integer in range"},
        {R"({"page":2147483648})", "page must be an integer in range"},
        {R"({"ratio":"0.5"})", "ratio must be a number"},
        {R"({"active":1})", "active must be true or false"},
        {R"({"ids":[1,"2"]})", "ids must be an array"},
        {R"({"ids":5})", "ids must be an array"},
        {R"({"ids":[1,2,3,4]})", "ids must hold at most 3 items"},
        {R"({"page":1001})", "page must be 1000 or less"},
        {R"({"page":-1})", "page must be 0 or greater"},
    };
    for (const auto& c : cases) {
        // A new filter for each row, so no value is left over from the row before.
        Filter filter;
        Status status = bind_json_text(c.body, filter);
        ASSERT_FALSE(status.ok()) << c.body;
        EXPECT_EQ(status.message(), c.error) << c.body;
    }
}

TEST(WebBind, QueryValuesBindByTheirTexts) {
    struct Case {
        std::string query, error;
    };
    // An empty text is not a malformed number, so "billId=&page=" binds. Repeated keys build up
    // the list, and one bad item refuses the whole list.
    const std::vector<Case> cases{
        {"billId=12&page=2&size=3&ratio=1.5&active=true&name=a+b&ids=1&ids=2", ""},
        {"billId=&page=", ""},
        {"billId=abc", "billId must be an integer in range"},
        {"billId=1.0", "billId must be an integer in range"},
        {"size=-3", "size must be an integer in range"},
        {"active=yes", "active must be true or false"},
        {"ids=1&ids=x", "ids must be an array"},
        {"page=5000", "page must be 1000 or less"},
    };
    for (const auto& c : cases) {
        Filter filter;
        Status status = bind_form_values(parse_form_values(c.query), filter);
        if (c.error.empty()) {
            EXPECT_TRUE(status.ok()) << c.query << " -> " << (status ? "" : status.message());
        } else {
            ASSERT_FALSE(status.ok()) << c.query;
            EXPECT_EQ(status.message(), c.error) << c.query;
        }
    }
    Filter filter;
    // %2B decodes to a plus sign, and "+12" is accepted as 12, while a bare + stands for a space,
    // as in the name. As text, 1 counts as true, although the JSON number 1 is refused for the
    // same field.
    ASSERT_TRUE(bind_form_values(parse_form_values("billId=%2B12&active=1&name=a+b%21&ids=4&ids=5"), filter).ok());
    EXPECT_EQ(filter.bill_id, 12);
    EXPECT_TRUE(filter.active);
    EXPECT_EQ(filter.name, "a b!");
    EXPECT_EQ(filter.ids, (std::vector<std::int64_t>{4, 5}));
}

// The length rules depend on this count, so it has to give a result for broken UTF-8 too.
TEST(WebBind, CodePointsAreCountedLikeCharacters) {
    EXPECT_EQ(code_point_count(""), 0u);
    EXPECT_EQ(code_point_count("abc"), 3u);
    EXPECT_EQ(code_point_count(kWide10), 10u);
    // One four-byte sequence counts once, where counting UTF-16 units would give two.
    EXPECT_EQ(code_point_count("\xF0\x9F\x98\x80"), 1u);
    EXPECT_EQ(code_point_count("a\xFF\xFE"), 3u);  // each stray byte counts once
    EXPECT_EQ(code_point_count("\xE4\xBD"), 2u);   // a cut sequence: two stray bytes
}

// Through the router: a body that does not bind answers 400 with the envelope and the reason.
TEST(WebBind, HandlersAnswer400WhenTheBodyDoesNotBind) {
    testing::CapturedLog log;
    Router router(RouterOptions{std::make_shared<jox::testing::MemorySink>()});
    bool reached = false;
    router.POST("/register", {[&](Context& ctx) {
                    auto body = bind_json_body<CreateAccount>(ctx);
                    // Returns after answering, so a refused body never reaches the success answer
                    // below.
                    if (!body) return respond(ctx, fail(body.message()));
                    reached = true;
                    respond(ctx, 200, kResponseSuccess, body->username);
                }});
    router.POST("/any", {[&](Context& ctx) {
                    auto body = bind_body<Filter>(ctx);
                    if (!body) return respond(ctx, fail(body.message()));
                    respond(ctx, 200, kResponseSuccess, Json{{"billId", body->bill_id}, {"name", body->name}});
                }});
    struct Case {
        std::string target, content_type, body;
        int status;
        std::string answer;
    };
    // For /any the Content-Type decides where values come from. A JSON body ignores the query, so
    // name stays empty although the target carries one; a form value wins over the query value of
    // the same name; with no type and no body, the query alone is read.
    const std::vector<Case> cases{
        {"/register", "application/json", R"({"username":"ab","password":"secret1","confirmPassword":"secret1"})", 400,
         R"({"code":400,"message":"username must be at least 3 characters long","result":null})"},
        {"/register", "application/json", "{bad", 400,
         R"j({"code":400,"message":"request body is not valid JSON (at byte 2)","result":null})j"},
        {"/register", "application/json", R"({"username":"root","password":"secret1","confirmPassword":"secret1"})",
         200, R"({"code":200,"message":"Response success","result":"root"})"},
        {"/any?name=fromquery", "application/json; charset=utf-8", R"({"billId":5})", 200,
         R"({"code":200,"message":"Response success","result":{"billId":5,"name":""}})"},
        {"/any?name=fromquery", "application/x-www-form-urlencoded", "billId=6&name=frombody", 200,
         R"({"code":200,"message":"Response success","result":{"billId":6,"name":"frombody"}})"},
        {"/any?name=fromquery&billId=7", "", "", 200,
         R"({"code":200,"message":"Response success","result":{"billId":7,"name":"fromquery"}})"},
        {"/any", "multipart/form-data; boundary=XyZ",
         "--XyZ\r\nContent-Disposition: form-data; name=\"billId\"\r\n\r\n8\r\n--XyZ--\r\n", 200,
         R"({"code":200,"message":"Response success","result":{"billId":8,"name":""}})"},
        {"/any", "application/json", R"({"billId":"x"})", 400,
         R"({"code":400,"message":"billId must be an integer in range","result":null})"},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> headers;
        // An empty type means that the header is left out altogether, not sent with an empty
        // value.
        if (!c.content_type.empty()) headers.emplace_back("Content-Type", c.content_type);
        auto request = testing::make_request("POST", c.target, c.body, headers);
        // Handed straight to the router, so no listener or socket is needed.
        auto response = router.handle(request);
        EXPECT_EQ(response.status, c.status) << c.body;
        EXPECT_EQ(response.body, c.answer) << c.body;
    }
    // Set only after a successful bind, so it shows that the valid /register row got through to
    // the handler's own work.
    EXPECT_TRUE(reached);
}

}  // namespace
}  // namespace jox::web
