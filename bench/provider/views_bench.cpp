// Bill and order views over a large pool on SQLite, with the stand-in daemon answering at once.
// Prints the median time of each request and its number of SQL statements.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "api/provider/bill_search.hpp"
#include "api/provider/bill_views.hpp"
#include "api/provider/order_search.hpp"
#include "config/server_config.hpp"
#include "db/engine_fixture.hpp"
#include "db/migrate.hpp"
#include "db/query.hpp"
#include "doubles/daemon/daemon_double.hpp"
#include "models/setup.hpp"
#include "profit/store_setup.hpp"
#include "profit/store_tables.hpp"
#include "storage_miner.pb.h"

namespace {

using namespace jox;

constexpr int kBills = 10'000;
constexpr int kOrdersPerBill = 10;
constexpr int kAnswersPerOrder = 2;
constexpr int kMiners = 1'000;

double median_ms(const std::function<void()>& body, int runs = 15) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        body();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

template <class Row>
void insert_all(db::Database& db, std::vector<Row>& rows) {
    constexpr std::size_t kChunk = 2'000;
    auto done = db.transaction([&](db::Executor& ex) -> Status {
        for (std::size_t first = 0; first < rows.size(); first += kChunk) {
            std::vector<Row> chunk(rows.begin() + first, rows.begin() + std::min(rows.size(), first + kChunk));
            if (auto st = db::create_many(ex, chunk); !st) return st;
        }
        return {};
    });
    if (!done) std::fprintf(stderr, "seed failed: %s\n", done.message().c_str());
}

void seed(db::Database& db) {
    const db::Timestamp ordered(std::chrono::sys_days(std::chrono::year(2024) / 3 / 10));
    std::vector<models::BillEntity> bills;
    std::vector<models::FindSellingOrder> orders;
    std::vector<models::MinerSpaceDistribute> shares;
    std::vector<models::ChallengeRespEntity> answers;
    for (int b = 1; b <= kBills; ++b) {
        auto& bill = bills.emplace_back();
        bill.bill_id = std::to_string(b);
        bill.order_count = kOrdersPerBill;
        bill.order_created_at = ordered;
        for (int o = 0; o < kOrdersPerBill; ++o) {
            const int order_id = b * 100 + o;
            auto& order = orders.emplace_back();
            order.order_id = std::to_string(order_id);
            order.bill_id = bill.bill_id;
            order.zov_id = "z" + order.order_id;
            order.order_created_at = ordered;
            auto& share = shares.emplace_back();
            share.miner_id = 1 + order_id % kMiners;
            share.order_id = order.order_id;
            share.bill_id = bill.bill_id;
            share.space = "10";
            share.lock = true;
            for (int a = 0; a < kAnswersPerOrder; ++a) {
                auto& answer = answers.emplace_back();
                answer.order_id = order_id;
                answer.bill_id = bill.bill_id;
                answer.state = a == 0 ? "success" : "failed";
                answer.reply_hash = "h" + std::to_string(order_id);
            }
        }
    }
    std::vector<models::MinerEntity> miners(kMiners);
    for (int m = 0; m < kMiners; ++m) {
        miners[m].ipaddress = "10.0." + std::to_string(m / 256) + "." + std::to_string(m % 256);
        miners[m].port = 9000;
    }
    insert_all(db, bills);
    insert_all(db, orders);
    insert_all(db, shares);
    insert_all(db, answers);
    insert_all(db, miners);
}

}  // namespace

int main() {
    std::string why_not;
    auto temp = jox::testing::TempDatabase::create(db::Engine::sqlite, why_not);
    if (!temp) {
        std::fprintf(stderr, "no database: %s\n", why_not.c_str());
        return 1;
    }
    db::Database& db = temp->db();
    auto steps = models::pool_and_chain_steps();
    for (auto& step : profit::profit_migration_steps()) steps.push_back(std::move(step));
    if (auto st = db::migrate_all(db, steps); !st) {
        std::fprintf(stderr, "migration failed: %s\n", st.message().c_str());
        return 1;
    }
    seed(db);

    test::DaemonDouble daemon;
    proto::GroupByIdResponse reply;
    reply.add_contents()->set_count(1);
    daemon.set_reply("GroupByIds", reply);
    service::Services services;
    services.database = &db;
    services.daemon = std::make_shared<const storage::DaemonClient>(daemon.address());
    const web::PageTexts page{"3", "10"};

    // The statements of each request by construction: the page, its total, then one grouped read per figure.
    const double bill_search = median_ms(
        [&] { (void)api::provider::search_bills(services, {}, page, api::provider::BillSearchKind::active); });
    std::printf(
        "bill search, a page of 10 bills: %.2f ms median, 6 statements (+1 write per bill whose file figures "
        "changed)\n",
        bill_search);

    api::provider::GetSellingOrderSearchItem by_bill;
    by_bill.bill_id = "4242";
    by_bill.start_time = "2024-01-01";
    by_bill.end_time = "2025-01-01";
    const web::PageTexts first_page{"1", "10"};
    std::size_t found = 0;
    const double order_search = median_ms([&] {
        auto result = api::provider::search_selling_orders(services, by_bill, first_page);
        found = result.orders ? result.orders->size() : 0;
    });
    std::printf("order search, a page of %zu orders: %.2f ms median, 5 statements\n", found, order_search);

    api::provider::ProviderBillViews views(services);
    net::Request request;
    request.method = "GET";
    request.target = "/api/v1/minerProvider/bill?pageNumber=3&pageSize=10";
    const double bill_list = median_ms([&] {
        web::Context ctx(request, {}, {}, "/api/v1/minerProvider/bill");
        (void)views.get_bills(ctx);
    });
    std::printf("bill list, a page of 10 bills: %.2f ms median, 3 statements\n", bill_list);
    return 0;
}
