// The account routes over real HTTP: a loopback listener, the router, the login check and a fresh
// database per test on each engine.
#include "api/account/account_routes.hpp"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "api/support/known_account_gateway.hpp"
#include "api/support/route_rig.hpp"
#include "auth/auth_middleware.hpp"
#include "auth/token.hpp"
#include "db/engine_fixture.hpp"
#include "db/migrate.hpp"
#include "db/query.hpp"
#include "frame/json.hpp"
#include "models/pool_tables.hpp"
#include "net/server.hpp"
#include "web/router.hpp"

namespace jox::api::account {
namespace {

using testing::expect_envelope;
using testing::HttpAnswer;

// One request; the bearer token is sent as "Authorization: <authorization>" when given.
HttpAnswer request(const std::string& method, const std::string& url, const std::string& body = "",
                   const std::string& authorization = "", bool http2 = false) {
    return testing::http_call(method, url, body, {.authorization = authorization, .http2 = http2});
}

// Sends the password twice, so the confirmation matches; tests that need a mismatch or a missing
// field write their JSON by hand.
std::string registration(const std::string& user, const std::string& password) {
    return SortedJson{{"username", user}, {"password", password}, {"confirmPassword", password}}.dump();
}
std::string credentials(const std::string& user, const std::string& password) {
    return SortedJson{{"username", user}, {"password", password}}.dump();
}

// Runs the account routes on the rig's server with two services replaced: the chain lookup and the
// pause between its tries. A test can so count lookups and pauses without a chain and without real
// waiting. The rig supplies the database, the clock `now_` and the server's origin.
class AccountRoutes : public testing::RouteRig {
protected:
    // The lambdas capture `this` and read members of the fixture when a request calls them, so the
    // fixture has to outlive the requests it serves.
    void adjust_services(service::Services& services) override {
        services.chain_account = [this] { return pool_; };
        // Records the wanted delay and returns at once, which keeps the retry test fast and lets
        // it compare the exact delays.
        services.pause = [this](std::chrono::milliseconds how_long) {
            // Requests may be handled at the same time, so the list is locked while it grows.
            std::lock_guard lock(pauses_mutex_);
            pauses_.push_back(how_long);
        };
    }

    Status register_routes(web::Router& router, const service::Services& services) override {
        web::RouterGroup api = router.group("/api/v1");
        account::register_routes(api, services);
        base_ = "/api/v1/account";
        // Hands a registration error, such as a route registered twice, back to the rig instead of
        // leaving it unnoticed.
        return router.status();
    }

    void SetUp() override {
        RouteRig::SetUp();
        // Has to follow the rig's own SetUp, because `origin_` is read here to build the full
        // address.
        base_ = origin_ + "/api/v1/account";
    }

    // Registers and logs in; answers the login result.
    SortedJson register_and_login(const std::string& user = "admin", const std::string& password = "secret1") {
        // The checks in this helper are EXPECT, not ASSERT: GoogleTest's ASSERT macros return
        // without a value and so do not compile in a function that returns one.
        auto reg = request("POST", base_ + "/register", registration(user, password));
        EXPECT_EQ(reg.status, 200) << reg.body;
        auto login = request("POST", base_ + "/login", credentials(user, password));
        EXPECT_EQ(login.status, 200) << login.body;
        // A map answer: keys in sorted order.
        EXPECT_EQ(login.result_keys(), (std::vector<std::string>{"id", "token", "token_type", "username"}));
        return login.envelope()["result"];
    }

    std::string bearer(const SortedJson& login) { return "Bearer " + login["token"].get<std::string>(); }

    // Declared before `pool_`, whose initializer calls it; members are initialized in the order of
    // declaration, so swapping the two would use the gateway before it exists.
    testing::KnownAccountGateway gateway_{"poolminer12"};
    std::shared_ptr<const chain::AccountInfo> pool_ = gateway_.pool_account();
    std::mutex pauses_mutex_;
    // Delays asked of the pause service, in order; a successful first lookup leaves this empty.
    std::vector<std::chrono::milliseconds> pauses_;
    std::string base_;
};

TEST_P(AccountRoutes, RegisterOnceLoginAndReadOwnAccount) {
    // The database starts without an account, so the open check answers false here and true once
    // the registration below has gone through.
    expect_envelope(request("GET", base_ + "/check_user"), 200, "Response success", SortedJson{{"exist_user", false}});
    auto login = register_and_login();
    EXPECT_EQ(login["token_type"], "bearer");
    EXPECT_EQ(login["username"], "admin");
    const int64_t id = login["id"];
    // Parses the token with the server's own secret and the rig's clock, to show that the id
    // inside it is the id the login reported.
    auto claims = auth::parse_token(login["token"].get<std::string>(), services_.settings.token_secret, now_.load());
    ASSERT_TRUE(claims.ok()) << claims.message();
    EXPECT_EQ(claims->user_id, id);

    // Name and password both differ from the first account's, so the refusal comes from the limit
    // of one account, not from a duplicate name.
    expect_envelope(request("POST", base_ + "/register", registration("second", "secret2")), 400,
                    "The mining pool account already exists, please login with the existing account");
    expect_envelope(request("GET", base_ + "/check_user"), 200, "Response success", SortedJson{{"exist_user", true}});

    auto info = request("GET", base_ + "/info", "", bearer(login));
    expect_envelope(info, 200, "Response success");
    EXPECT_EQ(info.result_keys(), (std::vector<std::string>{"id", "created_at", "updated_at", "username"}));
    auto user = info.envelope()["result"];
    // This answer carries the id as a string, while the answer by id further down carries it as a
    // number; clients see both forms.
    EXPECT_EQ(user["id"], std::to_string(id));
    EXPECT_EQ(user["username"], "admin");
    EXPECT_TRUE(user["created_at"].is_number_integer());

    auto one_answer = request("GET", base_ + "/" + std::to_string(id), "", bearer(login));
    // A record answer: fields in the record's order.
    EXPECT_EQ(one_answer.result_keys(),
              (std::vector<std::string>{"id", "createdAt", "updatedAt", "username", "status"}));
    auto one = one_answer.envelope()["result"];
    EXPECT_EQ(one["id"], id);
    EXPECT_EQ(one["username"], "admin");
    EXPECT_EQ(one["status"], 1);
    // The record answer is written from the account's fields, so the password must be shown to be
    // left out.
    EXPECT_FALSE(one.contains("password"));

    // An unknown id yields a blank record in the result rather than null, and its two times are a
    // large negative number, not 0.
    auto missing = request("GET", base_ + "/999999", "", bearer(login)).envelope()["result"];
    EXPECT_EQ(
        missing,
        (SortedJson{
            {"id", 0}, {"createdAt", -62135596800}, {"updatedAt", -62135596800}, {"username", ""}, {"status", 0}}));
}

// Tries every listed route with four bad credentials and then logs in again, to prove that the
// refused calls left the account as it was.
TEST_P(AccountRoutes, ProtectedRoutesNeedAValidToken) {
    auto login = register_and_login();
    const std::string id = std::to_string(login["id"].get<int64_t>());
    // Id, name and time are all right and only the signing key differs, so a refusal can come from
    // the signature alone.
    const std::string other_key_token = "Bearer " + *auth::generate_token(login["id"], "admin",
                                                                          "some-other-key-0123456789abcdefghij",
                                                                          now_.load());
    // The list mixes reads with calls that would delete, disable or change the password, which is
    // what gives the final login its meaning. An empty path is the paged list at the base address.
    struct Route {
        const char* method;
        std::string path;
        std::string body;
    } routes[] = {
        {"DELETE", "/" + id, ""},
        {"PUT", "/" + id, R"({"password":"newpass1","confirmPassword":"newpass1"})"},
        {"PUT", "/modifyPassword", R"({"password":"newpass1","confirmPassword":"newpass1"})"},
        {"PATCH", "/" + id, ""},
        {"GET", "/" + id, ""},
        {"GET", "", ""},
        {"GET", "/info", ""},
    };
    for (const auto& r : routes) {
        SCOPED_TRACE(std::string(r.method) + " " + r.path);
        expect_envelope(request(r.method, base_ + r.path, r.body), 400, "token must exist");
        // A genuine token without the "Bearer " prefix counts as no token at all, hence the same
        // message as a missing header.
        expect_envelope(request(r.method, base_ + r.path, r.body, login["token"]), 400, "token must exist");
        // Here the prefix is right, so the check gets as far as parsing and answers with the other
        // message.
        expect_envelope(request(r.method, base_ + r.path, r.body, "Bearer not.a.token"), 400, "token parsing error");
        expect_envelope(request(r.method, base_ + r.path, r.body, other_key_token), 400, "token parsing error");
    }
    // The open routes answer without a token.
    expect_envelope(request("GET", base_ + "/check_user"), 200, "Response success");
    // Nothing above changed the account.
    auto again = request("POST", base_ + "/login", credentials("admin", "secret1"));
    // Succeeds only if the account still exists, is still enabled and still has its first
    // password, which covers the DELETE, PATCH and PUT calls above.
    expect_envelope(again, 200, "Response success");
}

TEST_P(AccountRoutes, TokenValidForSevenDaysThenRefused) {
    auto login = register_and_login();
    // Taken as the time of issue, which holds only while nothing moves the clock between the login
    // and this read.
    const int64_t issued = now_.load();
    // Seven days are 7 * 24 * 3600 = 604800 seconds. The limit is inclusive: a token exactly that
    // old still works, and one second more is refused.
    now_ = issued + 604800;
    expect_envelope(request("GET", base_ + "/info", "", bearer(login)), 200, "Response success");
    now_ = issued + 604801;
    expect_envelope(request("GET", base_ + "/info", "", bearer(login)), 400, "token parsing error");
}

// Walks one account through disabled, enabled, disabled, enabled and deleted. The steps build on
// each other: each protected call needs the account in the state the previous step left, so they
// can't be reordered freely.
TEST_P(AccountRoutes, StatusToggleLoginRefusalAndDeletion) {
    auto login = register_and_login();
    const std::string id = std::to_string(login["id"].get<int64_t>());
    const std::string token = bearer(login);

    expect_envelope(request("PATCH", base_ + "/" + id, "", token), 200, "Response success", "update completed");
    // The PATCH answer is only a fixed text, so the new status, flipped from 1 to 0, is read from
    // the table.
    EXPECT_EQ(*db::Query<models::AccountEntity>(db()).where_eq("id", login["id"].get<int64_t>()).first()->status, 0);
    expect_envelope(request("POST", base_ + "/login", credentials("admin", "secret1")), 400,
                    "The current account is not allowed to log in, please contact the administrator");
    // A disabled account's token no longer opens protected routes.
    expect_envelope(request("GET", base_ + "/info", "", token), 400,
                    "The current account is not allowed to log in, please contact the administrator");
    // The toggle back needs a working token: flip it directly, as another administrator tool would.
    ASSERT_TRUE(db::Query<models::AccountEntity>(db())
                    .where_eq("id", login["id"].get<int64_t>())
                    .update_column("status", int64_t{1})
                    .ok());
    // The same token works again once the status is back to 1, so disabling blocks a token without
    // using it up. This call flips the status to 0 once more, which is why the next statement
    // restores it.
    expect_envelope(request("PATCH", base_ + "/" + id, "", token), 200, "Response success");
    ASSERT_TRUE(db::Query<models::AccountEntity>(db())
                    .where_eq("id", login["id"].get<int64_t>())
                    .update_column("status", int64_t{1})
                    .ok());
    // The account has to be enabled for this call: otherwise the login check would answer first
    // and the unknown id would never be looked at.
    expect_envelope(request("PATCH", base_ + "/999999", "", token), 400, "fail to edit");

    expect_envelope(request("DELETE", base_ + "/" + id, "", token), 200, "Response success", "successfully deleted");
    // The token's signature and age are still good, but its account is gone, so the message
    // differs from that for an unreadable token.
    expect_envelope(request("GET", base_ + "/info", "", token), 400, "The current token is illegal");
    expect_envelope(request("POST", base_ + "/login", credentials("admin", "secret1")), 400,
                    "Incorrect username or password");
    // After the administrator is gone a new one may register.
    register_and_login("newadmin", "secret9");
}

// A wrong password, an unknown name and a name in the wrong case get the same answer, so the
// message does not tell which names exist. The last case also fixes that login names are
// case-sensitive on every engine, unlike the filter of the paged list.
TEST_P(AccountRoutes, LoginFailuresShareOneMessage) {
    register_and_login();
    struct Case {
        std::string body;
    } cases[] = {
        {credentials("admin", "wrongpw1")}, {credentials("nobody", "secret1")}, {credentials("ADMIN", "secret1")}};
    for (const auto& c : cases)
        expect_envelope(request("POST", base_ + "/login", c.body), 400, "Incorrect username or password");
}

// Covers bodies refused before any account is touched: names of 2 and 11 characters, passwords of
// 5 and 17, missing fields, a number in place of a string, an array, cut-off JSON, plain text and
// an empty body.
TEST_P(AccountRoutes, BodiesThatFailToBindAnswer400) {
    struct Case {
        const char* path;
        std::string body;
    } cases[] = {
        {"/register", registration("ab", "secret1")},
        {"/register", registration("abcdefghijk", "secret1")},
        {"/register", registration("admin", "12345")},
        {"/register", registration("admin", "12345678901234567")},
        {"/register", R"({"username":"admin","password":"secret1"})"},
        {"/register", R"({"username":"admin","password":"secret1","confirmPassword":"secret1")"},
        {"/register", R"({"username":5,"password":"secret1","confirmPassword":"secret1"})"},
        {"/register", ""},
        {"/login", R"({"username":"admin"})"},
        {"/login", "[]"},
        {"/check_quv_account", "not json"},
    };
    for (const auto& c : cases) {
        auto a = request("POST", base_ + c.path, c.body);
        EXPECT_EQ(a.status, 400) << c.path << " " << c.body;
        auto e = a.envelope();
        // Stops the test here if the body is no object, since the lines below look up its keys.
        ASSERT_TRUE(e.is_object()) << a.body;
        EXPECT_EQ(e["code"], 400);
        // Only asks for some text, because the wording depends on which field or syntax rule
        // failed.
        EXPECT_FALSE(e["message"].get<std::string>().empty());
        EXPECT_TRUE(e["result"].is_null());
    }
    // This body binds, and only the comparison of the two passwords fails, so it has a fixed
    // message. The registration after it succeeds, which also proves that none of the refused
    // bodies created an account, as only one may exist.
    expect_envelope(request("POST", base_ + "/register",
                            R"({"username":"admin","password":"secret1","confirmPassword":"secret2"})"),
                    400, "password not match");
    // Lengths count characters, not bytes: three two-byte letters make a valid name.
    expect_envelope(request("POST", base_ + "/register", registration("\xc3\xa4\xc3\xb6\xc3\xbc", "secret1")), 200,
                    "Response success", "created successfully");
    expect_envelope(request("GET", base_ + "/check_user"), 200, "Response success", SortedJson{{"exist_user", true}});
}

// Follows one password through secret1, newpass1 and newpass3, logging in after the changes
// because the answers alone would not prove what was stored.
TEST_P(AccountRoutes, PasswordChangesByIdAndForTheCurrentAccount) {
    auto login = register_and_login();
    const std::string id = std::to_string(login["id"].get<int64_t>());
    const std::string token = bearer(login);
    expect_envelope(request("PUT", base_ + "/" + id, R"({"password":"newpass1","confirmPassword":"newpass2"})", token),
                    400, "The two passwords do not match");
    expect_envelope(request("PUT", base_ + "/" + id, R"({"password":"newpass1","confirmPassword":"newpass1"})", token),
                    200, "Response success", "password has been updated");
    // Checks the old password as well as the new one: a change that left both working would pass
    // the second login alone.
    expect_envelope(request("POST", base_ + "/login", credentials("admin", "secret1")), 400,
                    "Incorrect username or password");
    expect_envelope(request("POST", base_ + "/login", credentials("admin", "newpass1")), 200, "Response success");

    // Uses the token issued before the first change: a new password does not end a login that is
    // already open. No id is sent, so the account is taken from that token.
    expect_envelope(
        request("PUT", base_ + "/modifyPassword", R"({"password":"newpass3","confirmPassword":"newpass3"})", token),
        200, "Response success", "password has been updated");
    expect_envelope(request("POST", base_ + "/login", credentials("admin", "newpass3")), 200, "Response success");
    // No such account: nothing changes, and the answer says so. "info" is no id here (PUT has no fixed route).
    expect_envelope(request("PUT", base_ + "/999999", R"({"password":"newpass4","confirmPassword":"newpass4"})", token),
                    400, "Failed to change password");
    expect_envelope(request("PUT", base_ + "/info", R"({"password":"newpass4","confirmPassword":"newpass4"})", token),
                    400, "Failed to change password");
    // Neither refused change may have reached the caller's own account, so newpass3 still has to
    // work and not newpass4.
    expect_envelope(request("POST", base_ + "/login", credentials("admin", "newpass3")), 200, "Response success");
}

TEST_P(AccountRoutes, PageFiltersByNameAndCountsAllMatches) {
    auto login = register_and_login("admin", "secret1");
    const std::string token = bearer(login);
    // "DMI" finds "admin": the filter matches inside the name and ignores case, on every engine.
    auto first_answer = request("GET", base_ + "?username=DMI", "", token);
    EXPECT_EQ(first_answer.result_keys(), (std::vector<std::string>{"data", "pageNumber", "pageSize", "total"}));
    auto first = first_answer.envelope()["result"];
    EXPECT_EQ(first["total"], 1);
    // Page number and size come back as strings, with "1" and "10" standing in when the query
    // leaves them out.
    EXPECT_EQ(first["pageNumber"], "1");
    EXPECT_EQ(first["pageSize"], "10");
    // ASSERT, because the next line reads element 0 and must not run on an empty list.
    ASSERT_EQ(first["data"].size(), 1u);
    EXPECT_EQ(first["data"][0]["username"], "admin");

    // One account matches, so page 2 is empty while the total stays 1: it counts matches, not rows
    // on the page. The size "abc" is no number, yet the request is answered and the text is echoed
    // as sent.
    auto second = request("GET", base_ + "?username=adm&pageNumber=2&pageSize=abc", "", token).envelope()["result"];
    EXPECT_EQ(second["total"], 1);
    EXPECT_EQ(second["data"], SortedJson::array());
    EXPECT_EQ(second["pageNumber"], "2");
    EXPECT_EQ(second["pageSize"], "abc");

    auto none = request("GET", base_ + "?username=zzz", "", token).envelope()["result"];
    EXPECT_EQ(none["total"], 0);
    // No match gives an empty array, not null, so a client can loop over it without a special
    // case.
    EXPECT_EQ(none["data"], SortedJson::array());
}

// Sends eight registrations at once with eight different names. A unique name in the table could
// not stop the extra ones, so this tests the rule of one account itself under a race.
TEST_P(AccountRoutes, ConcurrentRegistrationsCreateOneAccount) {
    constexpr int n = 8;
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock.
    std::vector<HttpAnswer> answers(n);
    std::vector<std::thread> threads;
    // `i` is captured by value; by reference, a thread could see the loop's later values and write
    // to another thread's element.
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            answers[i] = request("POST", base_ + "/register", registration("admin" + std::to_string(i), "secret1"));
        });
    // All threads have to finish before the answers are read below.
    for (auto& t : threads) t.join();
    int created = 0;
    for (const auto& a : answers) {
        if (a.status == 200) {
            ++created;
            continue;
        }
        // A losing request must get the ordinary refusal, not a database error that surfaced from
        // the race.
        EXPECT_EQ(a.envelope()["message"],
                  "The mining pool account already exists, please login with the existing account")
            << a.body;
    }
    EXPECT_EQ(created, 1);
    // The table is counted too, since a second row could exist even if only one request had
    // answered 200.
    EXPECT_EQ(*db::Query<models::AccountEntity>(db()).count(), 1);
}

// The known account takes one lookup and no pause. The unknown one takes three more, 1 + 3 = 4 in
// all, with a pause of 100 ms for each failed lookup, the last included. The counts run on across
// both requests, so their order matters.
TEST_P(AccountRoutes, ChainAccountCheckTriesThreeTimes) {
    expect_envelope(request("POST", base_ + "/check_quv_account", R"({"quv_account":"poolminer12"})"), 200,
                    "Response success", "quv account is correct");
    EXPECT_EQ(gateway_.lookups(), 1u);
    EXPECT_TRUE(pauses_.empty());
    expect_envelope(request("POST", base_ + "/check_quv_account", R"({"quv_account":"unknown"})"), 400,
                    "Incorrect quv account");
    EXPECT_EQ(gateway_.lookups(), 4u);
    EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(100)));
}

// Repeats the main path, registration, login and a protected read, with the client asking for
// HTTP/2.
TEST_P(AccountRoutes, AnswersTheSameOverHttp2) {
    ASSERT_EQ(request("POST", base_ + "/register", registration("admin", "secret1"), "", true).status, 200);
    auto login = request("POST", base_ + "/login", credentials("admin", "secret1"), "", true);
    expect_envelope(login, 200, "Response success");
    // Without this check a connection that fell back to HTTP/1.1 would pass the rest of the test
    // unnoticed.
    EXPECT_EQ(login.http_version, CURL_HTTP_VERSION_2_0);
    auto token = "Bearer " + login.envelope()["result"]["token"].get<std::string>();
    expect_envelope(request("GET", base_ + "/info", "", token, true), 200, "Response success");
    // The empty authorization stands for a request without a token, so the refusal is compared
    // over HTTP/2 as well.
    expect_envelope(request("GET", base_ + "/info", "", "", true), 400, "token must exist");
}

// Runs every TEST_P above once for each entry of `kEngines`, so an engine added there gets the
// whole set, and the label shows which engine a failure belongs to.
INSTANTIATE_TEST_SUITE_P(Engines, AccountRoutes, ::testing::ValuesIn(testing::kEngines), testing::engine_label);

}  // namespace
}  // namespace jox::api::account
