// The account routes over real HTTP: a loopback listener, the router, the login check and a fresh
// database per test on each engine.
#include "api/account/account_routes.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <vector>

#include "auth/auth_middleware.hpp"
#include "auth/token.hpp"
#include "db/engine_fixture.hpp"
#include "db/migrate.hpp"
#include "db/query.hpp"
#include "models/pool_tables.hpp"
#include "net/server.hpp"
#include "web/router.hpp"

namespace jox::api::account {
namespace {

using nlohmann::json;

struct HttpAnswer {
    long status = 0;
    long http_version = 0;
    std::string body;
    json envelope() const { return json::parse(body, nullptr, false); }
    // Keys of the envelope's result object in the order they were written.
    std::vector<std::string> result_keys() const {
        auto e = nlohmann::ordered_json::parse(body, nullptr, false);
        std::vector<std::string> keys;
        if (e.is_object() && e["result"].is_object())
            for (auto it = e["result"].begin(); it != e["result"].end(); ++it) keys.push_back(it.key());
        return keys;
    }
};

size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// One request with libcurl; the bearer token is sent as "Authorization: Bearer <token>" when given.
HttpAnswer call(const std::string& method, const std::string& url, const std::string& body = "",
                const std::string& authorization = "", bool http2 = false) {
    HttpAnswer answer;
    CURL* curl = curl_easy_init();
    if (http2) curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    if (!authorization.empty()) headers = curl_slist_append(headers, ("Authorization: " + authorization).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (method != "GET") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
        curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &answer.http_version);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

std::string registration(const std::string& user, const std::string& password) {
    return json{{"username", user}, {"password", password}, {"confirmPassword", password}}.dump();
}
std::string credentials(const std::string& user, const std::string& password) {
    return json{{"username", user}, {"password", password}}.dump();
}

class AccountRoutes : public testing::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        frame::ServerConfig config;
        config.salt = "route-test-salt";
        config.token_secret = "account-route-test-key-0123456789abcdef";
        frame::set_server_config(config);
        ASSERT_TRUE(db::migrate_table(db(), db::schema_of<models::AccountEntity>()).ok());

        AccountOptions options;
        options.clock = [this] { return now_.load(); };
        options.lookup_pause = std::chrono::milliseconds(100);
        options.lookup = [this](const std::string& name) -> Status {
            ++lookups_;
            if (name == "poolminer12") return {};
            return make_error("unknown account");
        };
        web::RouterGroup api = router_.group("/api/v1");
        account_router(api, db(), options, auth::auth_middleware(db(), [this] { return now_.load(); }));
        ASSERT_TRUE(router_.status().ok()) << router_.status().message();

        net::ServerOptions server_options;
        server_options.host = "127.0.0.1";
        server_options.port = 0;
        server_options.io_threads = 1;
        server_options.worker_threads = 8;
        server_ = std::make_unique<net::Server>(server_options, router_.handler());
        auto port = server_->listen();
        ASSERT_TRUE(port.ok()) << port.message();
        base_ = "http://127.0.0.1:" + std::to_string(*port) + "/api/v1/account";
        server_->start();
    }

    void TearDown() override {
        if (server_) server_->stop();
        server_.reset();
        EngineTest::TearDown();
    }

    // Registers and logs in; answers the login result.
    json register_and_login(const std::string& user = "admin", const std::string& password = "secret1") {
        auto reg = call("POST", base_ + "/register", registration(user, password));
        EXPECT_EQ(reg.status, 200) << reg.body;
        auto login = call("POST", base_ + "/login", credentials(user, password));
        EXPECT_EQ(login.status, 200) << login.body;
        // A map answer: keys in sorted order.
        EXPECT_EQ(login.result_keys(), (std::vector<std::string>{"id", "token", "token_type", "username"}));
        return login.envelope()["result"];
    }

    std::string bearer(const json& login) { return "Bearer " + login["token"].get<std::string>(); }

    std::atomic<int64_t> now_{1'800'000'000};
    std::atomic<int> lookups_{0};
    web::Router router_;
    std::unique_ptr<net::Server> server_;
    std::string base_;
};

void expect_envelope(const HttpAnswer& a, long status, const std::string& message, const json& result = nullptr) {
    EXPECT_EQ(a.status, status) << a.body;
    auto e = a.envelope();
    ASSERT_TRUE(e.is_object()) << a.body;
    EXPECT_EQ(e["code"], status);
    EXPECT_EQ(e["message"], message) << a.body;
    if (!result.is_null()) EXPECT_EQ(e["result"], result) << a.body;
}

TEST_P(AccountRoutes, RegisterOnceLoginAndReadOwnAccount) {
    expect_envelope(call("GET", base_ + "/check_user"), 200, "Response success", json{{"exist_user", false}});
    auto login = register_and_login();
    EXPECT_EQ(login["token_type"], "bearer");
    EXPECT_EQ(login["username"], "admin");
    const int64_t id = login["id"];
    auto claims = auth::parse_token(login["token"].get<std::string>(), [this] { return now_.load(); });
    ASSERT_TRUE(claims.ok()) << claims.message();
    EXPECT_EQ(claims->user_id, id);

    expect_envelope(call("POST", base_ + "/register", registration("second", "secret2")), 400,
                    "The mining pool account already exists, please login with the existing account");
    expect_envelope(call("GET", base_ + "/check_user"), 200, "Response success", json{{"exist_user", true}});

    auto info = call("GET", base_ + "/info", "", bearer(login));
    expect_envelope(info, 200, "Response success");
    EXPECT_EQ(info.result_keys(), (std::vector<std::string>{"id", "created_at", "updated_at", "username"}));
    auto user = info.envelope()["result"];
    EXPECT_EQ(user["id"], std::to_string(id));
    EXPECT_EQ(user["username"], "admin");
    EXPECT_TRUE(user["created_at"].is_number_integer());

    auto one_answer = call("GET", base_ + "/" + std::to_string(id), "", bearer(login));
    // A record answer: fields in the record's order.
    EXPECT_EQ(one_answer.result_keys(), (std::vector<std::string>{"id", "createdAt", "updatedAt", "username", "status"}));
    auto one = one_answer.envelope()["result"];
    EXPECT_EQ(one["id"], id);
    EXPECT_EQ(one["username"], "admin");
    EXPECT_EQ(one["status"], 1);
    EXPECT_FALSE(one.contains("password"));

    auto missing = call("GET", base_ + "/999999", "", bearer(login)).envelope()["result"];
    EXPECT_EQ(missing, (json{{"id", 0}, {"createdAt", -62135596800}, {"updatedAt", -62135596800}, {"username", ""},
                             {"status", 0}}));
}

TEST_P(AccountRoutes, ProtectedRoutesNeedAValidToken) {
    auto login = register_and_login();
    const std::string id = std::to_string(login["id"].get<int64_t>());
    const std::string other_key_token =
        "Bearer " + *auth::generate_token(login["id"], "admin", "some-other-key-0123456789abcdefghij", now_.load());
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
        expect_envelope(call(r.method, base_ + r.path, r.body), 400, "token must exist");
        expect_envelope(call(r.method, base_ + r.path, r.body, login["token"]), 400, "token must exist");
        expect_envelope(call(r.method, base_ + r.path, r.body, "Bearer not.a.token"), 400, "token parsing error");
        expect_envelope(call(r.method, base_ + r.path, r.body, other_key_token), 400, "token parsing error");
    }
    // The open routes answer without a token.
    expect_envelope(call("GET", base_ + "/check_user"), 200, "Response success");
    // Nothing above changed the account.
    auto again = call("POST", base_ + "/login", credentials("admin", "secret1"));
    expect_envelope(again, 200, "Response success");
}

TEST_P(AccountRoutes, TokenValidForSevenDaysThenRefused) {
    auto login = register_and_login();
    const int64_t issued = now_.load();
    now_ = issued + 604800;
    expect_envelope(call("GET", base_ + "/info", "", bearer(login)), 200, "Response success");
    now_ = issued + 604801;
    expect_envelope(call("GET", base_ + "/info", "", bearer(login)), 400, "token parsing error");
}

TEST_P(AccountRoutes, StatusToggleLoginRefusalAndDeletion) {
    auto login = register_and_login();
    const std::string id = std::to_string(login["id"].get<int64_t>());
    const std::string token = bearer(login);

    expect_envelope(call("PATCH", base_ + "/" + id, "", token), 200, "Response success", "update completed");
    EXPECT_EQ(*db::Query<models::AccountEntity>(db()).where_eq("id", login["id"].get<int64_t>()).first()->status, 0);
    expect_envelope(call("POST", base_ + "/login", credentials("admin", "secret1")), 400,
                    "The current account is not allowed to log in, please contact the administrator");
    // A disabled account's token no longer opens protected routes.
    expect_envelope(call("GET", base_ + "/info", "", token), 400,
                    "The current account is not allowed to log in, please contact the administrator");
    // The toggle back needs a working token: flip it directly, as another administrator tool would.
    ASSERT_TRUE(db::Query<models::AccountEntity>(db()).where_eq("id", login["id"].get<int64_t>())
                    .update_column("status", int64_t{1}).ok());
    expect_envelope(call("PATCH", base_ + "/" + id, "", token), 200, "Response success");
    ASSERT_TRUE(db::Query<models::AccountEntity>(db()).where_eq("id", login["id"].get<int64_t>())
                    .update_column("status", int64_t{1}).ok());
    expect_envelope(call("PATCH", base_ + "/999999", "", token), 400, "fail to edit");

    expect_envelope(call("DELETE", base_ + "/" + id, "", token), 200, "Response success", "successfully deleted");
    expect_envelope(call("GET", base_ + "/info", "", token), 400, "The current token is illegal");
    expect_envelope(call("POST", base_ + "/login", credentials("admin", "secret1")), 400,
                    "Incorrect username or password");
    // After the administrator is gone a new one may register.
    register_and_login("newadmin", "secret9");
}

TEST_P(AccountRoutes, LoginFailuresShareOneMessage) {
    register_and_login();
    struct Case {
        std::string body;
    } cases[] = {{credentials("admin", "wrongpw1")}, {credentials("nobody", "secret1")}, {credentials("ADMIN", "secret1")}};
    for (const auto& c : cases)
        expect_envelope(call("POST", base_ + "/login", c.body), 400, "Incorrect username or password");
}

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
        auto a = call("POST", base_ + c.path, c.body);
        EXPECT_EQ(a.status, 400) << c.path << " " << c.body;
        auto e = a.envelope();
        ASSERT_TRUE(e.is_object()) << a.body;
        EXPECT_EQ(e["code"], 400);
        EXPECT_FALSE(e["message"].get<std::string>().empty());
        EXPECT_TRUE(e["result"].is_null());
    }
    expect_envelope(call("POST", base_ + "/register", R"({"username":"admin","password":"secret1","confirmPassword":"secret2"})"),
                    400, "password not match");
    // Lengths count characters, not bytes: three two-byte letters make a valid name.
    expect_envelope(call("POST", base_ + "/register", registration("\xc3\xa4\xc3\xb6\xc3\xbc", "secret1")), 200,
                    "Response success", "created successfully");
    expect_envelope(call("GET", base_ + "/check_user"), 200, "Response success", json{{"exist_user", true}});
}

TEST_P(AccountRoutes, PasswordChangesByIdAndForTheCurrentAccount) {
    auto login = register_and_login();
    const std::string id = std::to_string(login["id"].get<int64_t>());
    const std::string token = bearer(login);
    expect_envelope(call("PUT", base_ + "/" + id, R"({"password":"newpass1","confirmPassword":"newpass2"})", token), 400,
                    "The two passwords do not match");
    expect_envelope(call("PUT", base_ + "/" + id, R"({"password":"newpass1","confirmPassword":"newpass1"})", token), 200,
                    "Response success", "password has been updated");
    expect_envelope(call("POST", base_ + "/login", credentials("admin", "secret1")), 400, "Incorrect username or password");
    expect_envelope(call("POST", base_ + "/login", credentials("admin", "newpass1")), 200, "Response success");

    expect_envelope(call("PUT", base_ + "/modifyPassword", R"({"password":"newpass3","confirmPassword":"newpass3"})", token),
                    200, "Response success", "password has been updated");
    expect_envelope(call("POST", base_ + "/login", credentials("admin", "newpass3")), 200, "Response success");
    // No such account: nothing changes, and the answer says so. "info" is no id here (PUT has no fixed route).
    expect_envelope(call("PUT", base_ + "/999999", R"({"password":"newpass4","confirmPassword":"newpass4"})", token), 400,
                    "Failed to change password");
    expect_envelope(call("PUT", base_ + "/info", R"({"password":"newpass4","confirmPassword":"newpass4"})", token), 400,
                    "Failed to change password");
    expect_envelope(call("POST", base_ + "/login", credentials("admin", "newpass3")), 200, "Response success");
}

TEST_P(AccountRoutes, PageFiltersByNameAndCountsAllMatches) {
    auto login = register_and_login("admin", "secret1");
    const std::string token = bearer(login);
    auto first_answer = call("GET", base_ + "?username=DMI", "", token);
    EXPECT_EQ(first_answer.result_keys(), (std::vector<std::string>{"data", "pageNumber", "pageSize", "total"}));
    auto first = first_answer.envelope()["result"];
    EXPECT_EQ(first["total"], 1);
    EXPECT_EQ(first["pageNumber"], "1");
    EXPECT_EQ(first["pageSize"], "10");
    ASSERT_EQ(first["data"].size(), 1u);
    EXPECT_EQ(first["data"][0]["username"], "admin");

    auto second = call("GET", base_ + "?username=adm&pageNumber=2&pageSize=abc", "", token).envelope()["result"];
    EXPECT_EQ(second["total"], 1);
    EXPECT_EQ(second["data"], json::array());
    EXPECT_EQ(second["pageNumber"], "2");
    EXPECT_EQ(second["pageSize"], "abc");

    auto none = call("GET", base_ + "?username=zzz", "", token).envelope()["result"];
    EXPECT_EQ(none["total"], 0);
    EXPECT_EQ(none["data"], json::array());
}

TEST_P(AccountRoutes, ConcurrentRegistrationsCreateOneAccount) {
    constexpr int n = 8;
    std::vector<HttpAnswer> answers(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            answers[i] = call("POST", base_ + "/register", registration("admin" + std::to_string(i), "secret1"));
        });
    for (auto& t : threads) t.join();
    int created = 0;
    for (const auto& a : answers) {
        if (a.status == 200) {
            ++created;
            continue;
        }
        EXPECT_EQ(a.envelope()["message"],
                  "The mining pool account already exists, please login with the existing account")
            << a.body;
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(*db::Query<models::AccountEntity>(db()).count(), 1);
}

TEST_P(AccountRoutes, ChainAccountCheckTriesThreeTimes) {
    expect_envelope(call("POST", base_ + "/check_quv_account", R"({"quv_account":"poolminer12"})"), 200,
                    "Response success", "quv account is correct");
    EXPECT_EQ(lookups_.load(), 1);
    lookups_ = 0;
    expect_envelope(call("POST", base_ + "/check_quv_account", R"({"quv_account":"unknown"})"), 400,
                    "Incorrect quv account");
    EXPECT_EQ(lookups_.load(), 3);
}

TEST_P(AccountRoutes, AnswersTheSameOverHttp2) {
    ASSERT_EQ(call("POST", base_ + "/register", registration("admin", "secret1"), "", true).status, 200);
    auto login = call("POST", base_ + "/login", credentials("admin", "secret1"), "", true);
    expect_envelope(login, 200, "Response success");
    EXPECT_EQ(login.http_version, CURL_HTTP_VERSION_2_0);
    auto token = "Bearer " + login.envelope()["result"]["token"].get<std::string>();
    expect_envelope(call("GET", base_ + "/info", "", token, true), 200, "Response success");
    expect_envelope(call("GET", base_ + "/info", "", "", true), 400, "token must exist");
}

INSTANTIATE_TEST_SUITE_P(Engines, AccountRoutes, ::testing::ValuesIn(testing::kEngines), testing::engine_label);

}  // namespace
}  // namespace jox::api::account
