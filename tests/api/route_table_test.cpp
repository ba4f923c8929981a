// Every route of every group over real HTTP: each one answers (no router 404), the login routes refuse a
// request without a valid token before their operation runs (nothing pushed to the chain node, no row
// written), and the same request with the administrator's token reaches the operation.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/account/account_routes.hpp"
#include "api/consumer/consumer_routes.hpp"
#include "api/manage/manage_routes.hpp"
#include "api/miner/miner_routes.hpp"
#include "api/pool/pool_routes.hpp"
#include "api/profit/profit_routes.hpp"
#include "api/provider/provider_routes.hpp"
#include "api/support/market_rig.hpp"
#include "auth/login_check.hpp"
#include "db/query.hpp"
#include "frame/json.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"
#include "profit/store_tables.hpp"

namespace jox::api {
namespace {

struct RouteLine {
    std::string method;
    std::string url;  // under /api/v1, path parameters filled in
    web::Access access;
};

// A path parameter names a row that does not exist, so that no route changes the administrator's account.
std::string filled(std::string_view path) {
    std::string out(path);
    if (auto colon = out.find(':'); colon != std::string::npos) {
        auto end = out.find('/', colon);
        out.replace(colon, end == std::string::npos ? std::string::npos : end - colon, "999");
    }
    return out;
}

template <class H>
void add_group(std::vector<RouteLine>& out, const std::string& group, const std::vector<web::RouteRow<H>>& rows) {
    for (const auto& row : rows) {
        std::string path = filled(row.path);
        if (!path.empty() && path.front() != '/') path.insert(0, "/");
        out.push_back({std::string(row.method), "/api/v1/" + group + path, row.access});
    }
}

std::vector<RouteLine> all_routes() {
    std::vector<RouteLine> out;
    add_group(out, "minerProvider", provider::provider_routes());
    add_group(out, "minerConsumer", consumer::consumer_routes());
    add_group(out, "miner", miner::miner_routes());
    add_group(out, "minerManage", manage::manage_routes());
    add_group(out, "minerPool", pool::pool_routes());
    add_group(out, "profit/income", profit::income_routes());
    add_group(out, "profit/payout", profit::payout_routes());
    add_group(out, "account", account::account_routes());  // last: its routes act on accounts
    return out;
}

bool router_not_found(const jox::testing::HttpAnswer& a) { return a.status == 404 && !a.envelope().is_object(); }

class RouteTable : public jox::testing::MarketRig {
protected:
    void SetUp() override {
        // Routes that write the configuration or key files write them here.
        root_ = std::filesystem::temp_directory_path() / ("jox_route_table_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root_);
        ::setenv("JOX_MANAGE_ROOT", root_.c_str(), 1);
        MarketRig::SetUp();
    }
    void TearDown() override {
        MarketRig::TearDown();
        ::unsetenv("JOX_MANAGE_ROOT");
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    template <class Row>
    int64_t rows_of() {
        auto n = db::Query<Row>(db()).count();
        EXPECT_TRUE(n.ok()) << n.message();
        return n.ok() ? *n : -1;
    }
    // Rows of the tables that the login routes write.
    int64_t written_rows() {
        return rows_of<models::BillEntity>() + rows_of<models::StakeEntity>() + rows_of<models::MintEntity>() +
               rows_of<models::BurnEntity>() + rows_of<models::OrderEntity>() + rows_of<models::StakeMarkerEntity>() +
               rows_of<models::MinerEntity>() + rows_of<jox::profit::Income>() + rows_of<jox::profit::Payout>();
    }

    std::filesystem::path root_;
};

TEST_P(RouteTable, GroupsHoldTheirRoutes) {
    EXPECT_EQ(miner::miner_routes().size(), 11u);
    EXPECT_EQ(consumer::consumer_routes().size(), 1u);
    EXPECT_EQ(provider::provider_routes().size(), 30u);
}

TEST_P(RouteTable, EveryRouteAnswers) {
    const auto bearer = admin();
    for (const auto& route : all_routes()) {
        auto a = call(route.method, route.url, "{}", bearer);
        EXPECT_FALSE(router_not_found(a)) << route.method << " " << route.url;
        EXPECT_TRUE(a.envelope().is_object()) << route.method << " " << route.url << ": " << a.body;
    }
}

TEST_P(RouteTable, LoginRoutesRefuseRequestsWithoutAValidTokenBeforeTheirOperation) {
    const auto bearer = admin();
    const auto rows_before = written_rows();
    for (const auto& route : all_routes()) {
        if (route.access != web::Access::login) continue;
        for (const char* authorization : {"", "Bearer not-a-token"}) {
            auto refused = call(route.method, route.url, R"({"asset":"1","bill_id":"1","pst":1})", {authorization});
            EXPECT_EQ(refused.status, 400) << route.method << " " << route.url;
            EXPECT_NE(refused.envelope().value("message", ""), "Response success") << route.method << " " << route.url;
        }
        auto missing = call(route.method, route.url, "{}");
        expect_envelope(missing, 400, auth::kTokenMustExist);
    }
    EXPECT_TRUE(chain.node.pushed().empty());
    EXPECT_EQ(written_rows(), rows_before);

    for (const auto& route : all_routes()) {
        if (route.access != web::Access::login) continue;
        auto reached = call(route.method, route.url, "{}", bearer);
        EXPECT_NE(reached.envelope().value("message", ""), auth::kTokenMustExist) << route.method << " " << route.url;
        EXPECT_FALSE(router_not_found(reached)) << route.method << " " << route.url;
    }
}

TEST_P(RouteTable, BillListUnderBothPathsAnswersTheSame) {
    for (const char* id : {"1", "2", "3"}) {
        models::BillEntity bill;
        bill.bill_id = id;
        bill.asset = "10";
        ASSERT_TRUE(db::create(db(), bill).ok());
    }
    for (const char* query : {"", "?pageSize=2", "?pageSize=abc&pageNumber=2"}) {
        auto bill = call("GET", std::string("/api/v1/minerProvider/bill") + query);
        auto get_bill = call("GET", std::string("/api/v1/minerProvider/get_bill") + query);
        EXPECT_EQ(bill.status, get_bill.status) << query;
        EXPECT_EQ(bill.body, get_bill.body) << query;
    }
}

// The rows of a list answer: the result itself when it is a list, else its "data" or "payouts".
std::size_t listed_rows(const SortedJson& result) {
    if (result.is_array()) return result.size();
    if (!result.is_object()) return 0;
    for (const char* key : {"data", "payouts"})
        if (result.contains(key) && result[key].is_array()) return result[key].size();
    return 0;
}

// Every list route serves at most 1,000 rows whatever page size it is asked for: each route of the
// tables is called with pageSize=100000 over tables holding more rows than that cap.
TEST_P(RouteTable, EveryListServesAtMostAThousandRows) {
    constexpr int kRows = 1001;
    const auto bearer = admin();  // the administrator's account comes first
    auto seeded = db().transaction([&](db::Executor& tx) -> Status {
        for (int i = 0; i < kRows; ++i) {
            const std::string n = std::to_string(i);
            for (int64_t state : {0, 1}) {
                models::BillEntity bill;
                bill.bill_id = "999";  // the bill the open routes ask for, and the filled path parameter
                bill.bill_state = state;
                bill.order_count = 1;
                if (auto st = db::create(tx, bill); !st) return st;
            }
            for (const char* type : {"stake", "claim"}) {
                models::StakeEntity stake;
                stake.tr_type = type;
                if (auto st = db::create(tx, stake); !st) return st;
            }
            models::MintEntity mint;
            models::BurnEntity burn;
            models::StakeMarkerEntity maker;
            models::MerkleEntity merkle;
            merkle.order_id = 999;
            models::ArbitrationEntity arbitration;
            arbitration.order_id = 999;
            models::ChallengeRespEntity answer;
            answer.order_id = 999;
            answer.bill_id = "999";
            answer.state = "failed";
            models::MinerEntity miner;
            miner.status = "active";
            models::AccountEntity account;
            account.username = "lister" + n;
            jox::profit::Payout payout;  // of miner 0: the reward of a request without a peer id
            payout.order_id = i + 1;
            jox::profit::Income income;
            income.bill_id = 999;
            income.asset_record_id = "r" + n;
            for (Status st : {db::create(tx, mint), db::create(tx, burn), db::create(tx, maker), db::create(tx, merkle),
                              db::create(tx, arbitration), db::create(tx, answer), db::create(tx, miner),
                              db::create(tx, account), db::create(tx, payout), db::create(tx, income)})
                if (!st) return st;
        }
        return {};
    });
    ASSERT_TRUE(seeded.ok()) << seeded.message();

    std::vector<std::string> full_pages;
    for (const auto& route : all_routes()) {
        const std::string body = route.access == web::Access::open ? R"({"bill_id":"999"})" : "{}";
        auto a = call(route.method, route.url + "?pageSize=100000", body, bearer);
        const SortedJson result = a.result();
        const std::size_t rows = listed_rows(result);
        EXPECT_LE(rows, 1000u) << route.method << " " << route.url;
        if (rows == 1000) full_pages.push_back(route.method + " " + route.url);
        // Page routes echo the page size as the request gave it; the profit routes echo their own cap.
        if (result.is_object() && result.contains("pageSize") && result["pageSize"].is_string()) {
            EXPECT_EQ(result["pageSize"], "100000") << route.method << " " << route.url;
        }
    }
    // bill and get_bill, get_bill_search, get_unbill, stake, claim, mint, burn, stake_maker, get_merkle,
    // get_challenge, get_arbitration, get_bill_user_challenge_failed, miner, get_miner_reward,
    // get_incentive_detail and the account list: each would have served all 1,001 rows.
    EXPECT_EQ(full_pages.size(), 17u) << ::testing::PrintToString(full_pages);
}

TEST_P(RouteTable, MethodsAPathDoesNotServeFindNoRoute) {
    EXPECT_TRUE(router_not_found(call("POST", "/api/v1/miner/get_quv_asset")));
    EXPECT_TRUE(router_not_found(call("GET", "/api/v1/minerConsumer/order")));
}

INSTANTIATE_TEST_SUITE_P(Engines, RouteTable, ::testing::ValuesIn(jox::testing::kEngines), jox::testing::engine_label);

}  // namespace
}  // namespace jox::api
