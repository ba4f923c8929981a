/*
 * Drives a Router in process, without sockets: a request built by make_request goes to handle, and
 * the returned response and the two captured logs are compared with exact text. Most cases share
 * one fixture whose routes have overlapping paths, so matching, redirects and the default steps
 * are tried on one table. Tests that need other steps, or registrations that clash, build their
 * own Router. In either case steps and routes are registered first and requests sent afterwards,
 * and the last test does this from several threads at once.
 */
#include "web/router.hpp"

#include <algorithm>
#include <atomic>
#include <regex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "api/ping/ping_routes.hpp"
#include "frame/json.hpp"
#include "web/middleware.hpp"
#include "web/paging.hpp"
#include "web/response.hpp"
#include "web_support.hpp"

namespace jox::web {
namespace {

using testing::CapturedLog;
using testing::make_request;

// A handler that answers which route ran and with which :id.
HandlerFunc named(std::string name) {
    // The name is captured by value, as the handler outlives this call. A route without an :id
    // parameter reports an empty id, which the matching test relies on.
    return [name](Context& ctx) {
        Json result = Json::object();
        result["handler"] = name;
        result["id"] = ctx.param("id");
        respond(ctx, 200, kResponseSuccess, result);
    };
}

// A fresh router, log capture and request log for each test, so counts of log entries start at
// zero. The constructor registers the routes, send runs one request through the whole chain, and
// expect_cors checks the cross-origin headers that the steps add whether or not a route matched.
class RouterTest : public ::testing::Test {
protected:
    RouterTest() : request_log_(std::make_shared<jox::testing::MemorySink>()), router_(RouterOptions{request_log_}) {
        // Steps go in before the routes. For groups, a step reaches only routes registered after
        // it, as GroupUseAppliesToRoutesRegisteredAfterIt shows.
        use_default_middleware(router_);
        RouterGroup v1 = router_.group("/api/v1");
        api::ping::register_routes(v1);
        RouterGroup account = v1.group("account");
        account.POST("register", {named("Register")});
        account.DELETE(":id", {named("DeleteAccountById")});
        account.PUT(":id", {named("ModifyPasswordById")});
        account.PUT("modifyPassword", {named("UpdateCurrentAccountPassword")});
        account.PATCH(":id", {named("UpdateStatusById")});
        // Registered ahead of the fixed GET paths info and check_user on purpose useful order:
        // those must still win, so matching cannot depend on which route came first.
        account.GET(":id", {named("GetAccountById")});
        // An empty path means the group's own path, /api/v1/account with no slash at the end.
        account.GET("", {named("GetAccountPage")});
        account.GET("info", {named("GetAccountInfo")});
        account.GET("check_user", {named("CheckUser")});
        v1.GET("get_bill/:id/detail", {named("BillDetail")});
        v1.GET("get_bill/latest/detail", {named("LatestDetail")});
        v1.POST("items", {named("PostItems")});
        // The slash belongs to the route, so a request for /api/v1/dir is redirected to the longer
        // form.
        v1.GET("dir/", {named("Dir")});
        // The text holds <, > and &, so the answer also shows that fault texts are escaped.
        v1.GET("fault", {[](Context&) -> void { throw std::runtime_error("broken <pipe> & more"); }});
        v1.GET("page", {[](Context& ctx) {
                   respond(ctx, 200, kResponseSuccess,
                           Json{{"pageNumber", page_number(ctx)}, {"pageSize", page_size(ctx)}});
               }});
    }

    net::Response send(std::string method, std::string target,
                       std::vector<std::pair<std::string, std::string>> headers = {}) {
        auto request = make_request(std::move(method), std::move(target), {}, std::move(headers));
        return router_.handle(request);
    }

    static void expect_cors(const net::Response& response) {
        // An absent header reads as "<missing>", which makes the comparison fail and print the
        // header's name.
        for (const auto& [name, value] : testing::cors_headers())
            EXPECT_EQ(response.headers.value_or(name, "<missing>"), value) << name;
    }

    CapturedLog log_;
    // Must stay declared before router_: members are initialised in the order of declaration, and
    // router_ is built from this pointer.
    std::shared_ptr<jox::testing::MemorySink> request_log_;
    Router router_;
};

TEST_F(RouterTest, PingAnswersPongWithCrossOriginHeaders) {
    auto response = send("GET", "/api/v1/ping");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"code":200,"message":"Response success","result":"pong success"})");
    EXPECT_EQ(response.headers.value_or("Content-Type", ""), "application/json; charset=utf-8");
    expect_cors(response);
    // ASSERT, not EXPECT, because the next line indexes the entry and must not run on an empty
    // list.
    ASSERT_EQ(log_.request_entries().size(), 1u);
    EXPECT_EQ(log_.request_entries()[0], "status_code:200,client_ip:10.1.2.3,req_method:GET,req_uri:/api/v1/ping");
    ASSERT_EQ(request_log_->lines().size(), 1u);
    EXPECT_NE(request_log_->lines()[0].find("| 200 |"), std::string::npos);
    EXPECT_NE(request_log_->lines()[0].find("\"/api/v1/ping\""), std::string::npos);
    EXPECT_TRUE(router_.status().ok());
}

// The request line's fields in their columns: status 3, latency 12 and address 15 right-aligned, method 7
// left-aligned; "µ" takes one column.
void expect_request_line_columns(const std::string& line, std::string_view method, std::string_view target) {
    // The raw string needs its own delimiter "re", as the pattern contains a parenthesis followed
    // by a quote, which would end a plain one. The whole line must match, including the newline at
    // the end.
    static const std::regex kLine(
        R"re(\[HTTP\] \d{4}/\d\d/\d\d - \d\d:\d\d:\d\d \| ([^|]*) \| ([^|]*) \| ([^|]*) \| (.*) "(.*)"\n)re");
    std::smatch parts;
    // A failed ASSERT leaves only this helper, and the calling test goes on with its next method.
    // The matched parts point into line, so line has to outlive them.
    ASSERT_TRUE(std::regex_match(line, parts, kLine)) << line;
    // Counts characters, not bytes, by skipping UTF-8 continuation bytes, those of the form
    // 10xxxxxx. "µ" is C2 B5: C2 counts and B5 does not, so a latency of 12 columns with a "µ" is
    // 13 bytes long.
    auto columns = [](const std::string& text) {
        return std::count_if(text.begin(), text.end(),
                             [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    };
    EXPECT_EQ(parts[1].str(), "404");
    EXPECT_EQ(columns(parts[2].str()), 12) << line;
    // Latency is either whole microseconds or milliseconds with three decimals, for example 250µs
    // or 1.250ms, with the padding in front.
    EXPECT_TRUE(std::regex_match(parts[2].str(), std::regex(R"( *(\d+µs|\d+\.\d{3}ms))"))) << line;
    EXPECT_EQ(parts[3].str(), "       10.1.2.3");
    // Pads by columns up to 7. "GÉT" is four bytes but three columns and gets four spaces;
    // "PROPFIND" has eight and must appear uncut, without padding.
    std::string padded(method);
    while (columns(padded) < 7) padded += ' ';
    EXPECT_EQ(parts[4].str(), padded);
    EXPECT_EQ(parts[5].str(), target);
}

TEST_F(RouterTest, RequestLineKeepsItsColumns) {
    // No route matches, so each request gives the 404 that the helper expects. The methods cover a
    // normal one, one wider than its column, one with a two-byte letter and one of a single
    // letter.
    for (std::string method : {"GET", "PROPFIND", "GÉT", "X"}) {
        send(method, "/nowhere?a=1");
        ASSERT_FALSE(request_log_->lines().empty());
        expect_request_line_columns(request_log_->lines().back(), method, "/nowhere?a=1");
    }
}

TEST_F(RouterTest, OptionsOnAnyPathEndsWithEmptyOk) {
    // The list includes a path with no route and the route that throws: 200 for both shows that
    // the answer is given before any handler runs.
    for (std::string target : {"/api/v1/ping", "/nowhere/at/all", "/api/v1/account/7", "/api/v1/fault"}) {
        auto response = send("OPTIONS", target);
        EXPECT_EQ(response.status, 200) << target;
        EXPECT_TRUE(response.body.empty()) << target;
        expect_cors(response);
    }
    // The request log step comes after the cross-origin step, so OPTIONS leaves no entry.
    EXPECT_TRUE(log_.request_entries().empty());
}

TEST_F(RouterTest, UnknownPathAndUnknownMethodAnswerPlain404) {
    struct Case {
        std::string method, target, logged;
    };
    // A known path with the wrong method answers 404 too, not 405. The logged target keeps its
    // query.
    const std::vector<Case> cases{
        {"GET", "/nowhere?x=1", "status_code:404,client_ip:10.1.2.3,req_method:GET,req_uri:/nowhere?x=1"},
        {"POST", "/api/v1/ping", "status_code:404,client_ip:10.1.2.3,req_method:POST,req_uri:/api/v1/ping"},
        {"GET", "/api/v1/get_quv_asset",
         "status_code:404,client_ip:10.1.2.3,req_method:GET,req_uri:/api/v1/get_quv_asset"},
        {"GET", "/", "status_code:404,client_ip:10.1.2.3,req_method:GET,req_uri:/"},
    };
    for (const auto& c : cases) {
        auto response = send(c.method, c.target);
        EXPECT_EQ(response.status, 404) << c.target;
        EXPECT_EQ(response.body, "404 page not found");
        EXPECT_EQ(response.headers.value_or("Content-Type", ""), "text/plain");
        expect_cors(response);
    }
    // Entries are compared by position, so each request must log exactly once and in the order
    // sent.
    auto logged = log_.request_entries();
    ASSERT_EQ(logged.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(logged[i], cases[i].logged);
}

// A path that differs from a route of the same method only by its last slash is redirected, with
// the query carried over unchanged. GET gets 301; POST gets 307, which tells the client to repeat
// the same method and body.
TEST_F(RouterTest, TrailingSlashRedirectsToTheRoute) {
    struct Case {
        std::string method, target;
        int status;
        std::string location;
    };
    const std::vector<Case> cases{
        {"GET", "/api/v1/ping/", 301, "/api/v1/ping"},
        {"GET", "/api/v1/ping/?a=1&b=%3C", 301, "/api/v1/ping?a=1&b=%3C"},
        {"POST", "/api/v1/items/", 307, "/api/v1/items"},
        {"GET", "/api/v1/dir", 301, "/api/v1/dir/"},
        {"GET", "/api/v1/account/info/", 301, "/api/v1/account/info"},
        {"GET", "/api/v1/account/", 301, "/api/v1/account"},
        {"POST", "/api/v1/ping/", 404, ""},  // no POST route on that path at all
    };
    for (const auto& c : cases) {
        auto response = send(c.method, c.target);
        EXPECT_EQ(response.status, c.status) << c.method << " " << c.target;
        // A missing Location reads as empty, so the 404 row also checks that no redirect target
        // was sent.
        EXPECT_EQ(response.headers.value_or("Location", ""), c.location) << c.target;
    }
}

// The exception's text becomes the envelope's message with status 400. The cross-origin headers
// survive, and the log entry carries 400, not 200, so it is written with the status that recovery
// has set.
TEST_F(RouterTest, HandlerFaultAnswers400WithTheFaultText) {
    auto response = send("GET", "/api/v1/fault");
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.body, R"({"code":400,"message":"broken \u003cpipe\u003e \u0026 more","result":null})");
    expect_cors(response);
    auto logged = log_.request_entries();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "status_code:400,client_ip:10.1.2.3,req_method:GET,req_uri:/api/v1/fault");
    // The recovery step itself logs nothing.
    EXPECT_EQ(log_.entries().size(), 1u);
}

TEST_F(RouterTest, FixedSegmentsWinOverParameters) {
    struct Case {
        std::string method, target, handler, id;
    };
    // Matching is by whole segment, so "infos" is an id although "info" is a fixed path. Each
    // method has its own routes: PATCH has no fixed "info", so there the same word is taken as the
    // id.
    const std::vector<Case> cases{
        {"GET", "/api/v1/account/info", "GetAccountInfo", ""},
        {"GET", "/api/v1/account/check_user", "CheckUser", ""},
        {"GET", "/api/v1/account/42", "GetAccountById", "42"},
        {"GET", "/api/v1/account/infos", "GetAccountById", "infos"},
        {"GET", "/api/v1/account", "GetAccountPage", ""},
        {"PUT", "/api/v1/account/modifyPassword", "UpdateCurrentAccountPassword", ""},
        {"PUT", "/api/v1/account/9", "ModifyPasswordById", "9"},
        {"PATCH", "/api/v1/account/info", "UpdateStatusById", "info"},
        {"DELETE", "/api/v1/account/3", "DeleteAccountById", "3"},
        {"POST", "/api/v1/account/register", "Register", ""},
        // A fixed segment that leads nowhere falls back to the parameter.
        {"GET", "/api/v1/get_bill/latest/detail", "LatestDetail", ""},
        {"GET", "/api/v1/get_bill/17/detail", "BillDetail", "17"},
    };
    for (const auto& c : cases) {
        auto response = send(c.method, c.target);
        // Stops before parsing, since a 404 body is plain text and not JSON.
        ASSERT_EQ(response.status, 200) << c.method << " " << c.target;
        auto body = SortedJson::parse(response.body);
        EXPECT_EQ(body["result"]["handler"], c.handler) << c.target;
        EXPECT_EQ(body["result"]["id"], c.id) << c.target;
    }
}

TEST_F(RouterTest, PathParametersAreUnescaped) {
    struct Case {
        std::string target;
        int status;
        std::string id;
    };
    // "+" stays a plus sign, as it means a space only in form data and queries. A broken escape
    // such as %zz is answered 400, while a slash that splits the id leaves no matching route and
    // gives 404. For a full URL the scheme and host are dropped before matching.
    const std::vector<Case> cases{
        {"/api/v1/account/a%20b", 200, "a b"},
        {"/api/v1/account/%E4%BD%A0%E5%A5%BD", 200, "\xE4\xBD\xA0\xE5\xA5\xBD"},
        {"/api/v1/account/a+b", 200, "a+b"},
        {"/api/v1/account/%3Cx%3E?q=1", 200, "<x>"},
        {"/api/v1/account/a%2Fb", 404, ""},  // an escaped slash still separates segments
        {"/api/v1/account/%zz", 400, ""},
        {"http://pool.example/api/v1/account/7?x=1", 200, "7"},  // absolute-form target
    };
    for (const auto& c : cases) {
        auto response = send("GET", c.target);
        ASSERT_EQ(response.status, c.status) << c.target;
        // Only a 200 answer names an id; for the other rows the status is the whole check.
        if (c.status == 200) {
            EXPECT_EQ(SortedJson::parse(response.body)["result"]["id"], c.id) << c.target;
        }
    }
}

TEST_F(RouterTest, ClientAddressComesFromForwardingHeadersThenTheConnection) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        std::string ip;
    };
    const std::vector<Case> cases{
        {{}, "10.1.2.3"},
        {{{"X-Forwarded-For", "203.0.113.9"}}, "203.0.113.9"},
        {{{"X-Forwarded-For", "203.0.113.9, 198.51.100.1,10.0.0.1"}}, "203.0.113.9"},
        {{{"X-Forwarded-For", " 2001:db8::1 , 10.0.0.1"}}, "2001:db8::1"},
        {{{"X-Real-IP", "198.51.100.7"}}, "198.51.100.7"},
        {{{"X-Forwarded-For", "203.0.113.9"}, {"X-Real-IP", "198.51.100.7"}}, "203.0.113.9"},
        {{{"X-Forwarded-For", "not-an-ip, 10.0.0.1"}, {"X-Real-IP", "198.51.100.7"}}, "198.51.100.7"},
        {{{"X-Forwarded-For", "203.0.113.9, junk"}}, "10.1.2.3"},
        {{{"X-Forwarded-For", ""}}, "10.1.2.3"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        auto response = send("GET", "/api/v1/ping", c.headers);
        EXPECT_EQ(response.status, 200);
        expected.push_back("status_code:200,client_ip:" + c.ip + ",req_method:GET,req_uri:/api/v1/ping");
    }
    EXPECT_EQ(log_.request_entries(), expected);
}

TEST_F(RouterTest, PagingTextsAreEchoedAsReceived) {
    struct Case {
        std::string query, number, size;
    };
    // The defaults 1 and 10 stand in only for an absent key: an empty value stays empty and "abc"
    // is passed on unchecked. When a key is repeated, its first value counts.
    const std::vector<Case> cases{
        {"", "1", "10"},
        {"?pageNumber=3&pageSize=20", "3", "20"},
        {"?pageSize=abc", "1", "abc"},
        {"?pageNumber=&pageSize=", "", ""},
        {"?pageNumber=2&pageNumber=5", "2", "10"},
    };
    for (const auto& c : cases) {
        auto response = send("GET", "/api/v1/page" + c.query);
        auto result = SortedJson::parse(response.body)["result"];
        EXPECT_EQ(result["pageNumber"], c.number) << c.query;
        EXPECT_EQ(result["pageSize"], c.size) << c.query;
    }
}

TEST(RouterGroups, GroupMiddlewareRunsBeforeItsRoutesAndCanStopThem) {
    CapturedLog log;
    Router router(RouterOptions{std::make_shared<jox::testing::MemorySink>()});
    use_default_middleware(router);
    auto v1 = router.group("/api/v1");
    auto login_check = [](Context& ctx) {
        // A missing header is an empty optional and compares unequal, so it is refused like a
        // wrong value without being read.
        if (ctx.header("Authorization") != std::optional<std::string_view>("Bearer good")) {
            respond(ctx, 400, "token must exist");
            // Returning is not enough to stop the chain: in the "open" route below, the first step
            // never calls next and the handler still runs. Without abort the guarded handler would
            // run after the refusal.
            ctx.abort();
            return;
        }
        // Stored as std::string, the same type the route asks for with get_as; a lookup that finds
        // nothing gives null, which the route handles.
        ctx.set("userName", std::string("root"));
        ctx.next();
    };
    auto guarded = v1.group("account", {login_check});
    guarded.GET("info", {[](Context& ctx) {
                    const auto* name = ctx.get_as<std::string>("userName");
                    respond(ctx, 200, kResponseSuccess, Json{{"username", name ? *name : ""}});
                }});
    // A step of its own on one route only.
    v1.GET("open", {[](Context& ctx) { ctx.set("step", 1); },
                    [](Context& ctx) { respond(ctx, 200, kResponseSuccess, *ctx.get_as<int>("step")); }});

    auto refused = make_request("GET", "/api/v1/account/info");
    auto answer = router.handle(refused);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, R"({"code":400,"message":"token must exist","result":null})");

    auto allowed = make_request("GET", "/api/v1/account/info", {}, {{"Authorization", "Bearer good"}});
    answer = router.handle(allowed);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"code":200,"message":"Response success","result":{"username":"root"}})");

    auto open = make_request("GET", "/api/v1/open");
    EXPECT_EQ(router.handle(open).body, R"({"code":200,"message":"Response success","result":1})");
    // Three requests, three entries: the refused one is logged as well.
    EXPECT_EQ(log.request_entries().size(), 3u);
}

TEST(RouterFaults, FaultBeforeTheRecoveryStepAnswers500WithNoBody) {
    Router router(RouterOptions{std::make_shared<jox::testing::MemorySink>()});
    router.use(cors_middleware());
    // Placed outside the recovery step on purpose, so the exception passes it by and the router
    // itself has to answer. The header set by the earlier cross-origin step is still in that
    // answer.
    router.use([](Context&) { throw std::runtime_error("middleware broke"); });
    router.use(recover_middleware());
    router.GET("/x", {[](Context& ctx) { respond(ctx, 200, kResponseSuccess); }});
    auto request = make_request("GET", "/x");
    auto response = router.handle(request);
    EXPECT_EQ(response.status, 500);
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(response.headers.value_or("Access-Control-Allow-Origin", ""), "*");
}

// An answer is not final until the chain has ended: the 200 and its "partial" body are dropped,
// and the client sees only the fault's envelope.
TEST(RouterFaults, FaultAfterAnAnswerReplacesItWith400) {
    CapturedLog log;
    Router router(RouterOptions{std::make_shared<jox::testing::MemorySink>()});
    use_default_middleware(router);
    router.GET("/half", {[](Context& ctx) {
                   respond(ctx, 200, kResponseSuccess, "partial");
                   throw std::logic_error("late fault");
               }});
    auto request = make_request("GET", "/half");
    auto response = router.handle(request);
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.body, R"({"code":400,"message":"late fault","result":null})");
}

// A route takes the group's steps as they are when it is registered. "before" therefore finds no
// mark and answers false, and adding the step later does not change it.
TEST(RouterGroups, GroupUseAppliesToRoutesRegisteredAfterIt) {
    Router router(RouterOptions{std::make_shared<jox::testing::MemorySink>()});
    auto group = router.group("/g");
    group.GET("before", {[](Context& ctx) { respond(ctx, 200, kResponseSuccess, ctx.get("mark") != nullptr); }});
    group.use([](Context& ctx) { ctx.set("mark", true); });
    group.GET("after", {[](Context& ctx) { respond(ctx, 200, kResponseSuccess, ctx.get("mark") != nullptr); }});
    auto before = make_request("GET", "/g/before");
    auto after = make_request("GET", "/g/after");
    EXPECT_EQ(router.handle(before).body, R"({"code":200,"message":"Response success","result":false})");
    EXPECT_EQ(router.handle(after).body, R"({"code":200,"message":"Response success","result":true})");
}

// A bad registration does not throw; it shows in status(), which has to be checked before serving.
// Clashes are the same method and path twice, and two parameter names in one position, even when
// the paths go on differently. The same path under two methods, or a fixed segment beside a
// parameter, is fine.
TEST(RouterFaults, ConflictingRegistrationsAreReported) {
    Router twice(RouterOptions{std::make_shared<jox::testing::MemorySink>()});
    twice.GET("/a", {[](Context&) {}});
    twice.GET("/a", {[](Context&) {}});
    EXPECT_FALSE(twice.status().ok());

    Router params(RouterOptions{std::make_shared<jox::testing::MemorySink>()});
    params.GET("/a/:id", {[](Context&) {}});
    params.GET("/a/:name/x", {[](Context&) {}});
    EXPECT_FALSE(params.status().ok());

    Router fine(RouterOptions{std::make_shared<jox::testing::MemorySink>()});
    fine.GET("/a/:id", {[](Context&) {}});
    fine.PUT("/a/:id", {[](Context&) {}});
    fine.GET("/a/info", {[](Context&) {}});
    EXPECT_TRUE(fine.status().ok());
}

// Exactly one slash joins the parts, whether or not the second begins with one. An empty second
// part adds nothing, and a slash at the end is kept because it makes a different route.
TEST(RouterPaths, JoinKeepsTrailingSlashAndCleans) {
    EXPECT_EQ(join_paths("/", "/api/v1"), "/api/v1");
    EXPECT_EQ(join_paths("/api/v1", "ping"), "/api/v1/ping");
    EXPECT_EQ(join_paths("/api/v1", "/ping"), "/api/v1/ping");
    EXPECT_EQ(join_paths("/api/v1/account", ""), "/api/v1/account");
    EXPECT_EQ(join_paths("/api/v1", "dir/"), "/api/v1/dir/");
    EXPECT_EQ(join_paths("/api/v1", "get_bill/:id"), "/api/v1/get_bill/:id");
}

// Eight threads share one router, and each answer must hold the id of its own request. A context
// or response shared between requests would show up as a wrong id.
TEST(RouterConcurrency, ConcurrentRequestsGetTheirOwnAnswers) {
    CapturedLog log;
    Router router(RouterOptions{std::make_shared<jox::testing::MemorySink>()});
    use_default_middleware(router);
    router.GET("/echo/:id", {[](Context& ctx) { respond(ctx, 200, kResponseSuccess, ctx.param("id")); }});
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value, because the loop changes it while threads run. The rest is by
        // reference, which holds since all threads are joined before these locals go away.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Ids never repeat: i stays below 200 and threads are 1000 apart, so thread 3 at i
                // = 15 asks for 3015.
                std::string id = std::to_string(t * 1000 + i);
                auto request = make_request("GET", "/echo/" + id);
                auto response = router.handle(request);
                if (response.body != R"({"code":200,"message":"Response success","result":")" + id + R"("})") ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // 8 threads times 200 requests: no entry may be lost or doubled.
    EXPECT_EQ(log.request_entries().size(), 1600u);
}

}  // namespace
}  // namespace jox::web
