// One pass of the bill task over 10,000 of the pool's bills and one pass of the selling-order task over
// 100,000 orders on those bills, read from a loopback history indexer, on SQLite. Goal: both passes
// together under 10 s. Prints the time of each pass to standard error (standard output carries the
// service's log lines).
//   bench_chain_sync [bills] [orders] [index]
// With "index", quv_bill gets an index on bill_id and quv_selling_orders on order_id and bill_id (the
// columns every sync statement filters on); without, the tables have only their primary keys.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "chain/sync/bill_sync.hpp"
#include "chain/sync/selling_order_sync.hpp"
#include "chain/sync/sync_rig.hpp"
#include "db/query.hpp"
#include "doubles/http_double/http_double.hpp"
#include "frame/json.hpp"
#include "models/chain_tables.hpp"

using namespace jox;
using namespace jox::chain::sync;
namespace rigs = jox::chain::sync::testing;

namespace {

// The indexer for the bench: the bill list and the order list are served once built; the incentive
// query of each bill answers with no records.
class BenchIndexer {
public:
    BenchIndexer(std::string bills, std::string orders)
        : bills_(std::move(bills)), orders_(std::move(orders)), server_([this](const test::HttpExchange& e) {
              if (e.body.find("incentiverec") != std::string::npos)
                  return test::HttpReply{200, "application/json", R"({"data":{"find_bill":[]}})", {}};
              if (e.body.find("find_order") != std::string::npos)
                  return test::HttpReply{200, "application/json", orders_, {}};
              return test::HttpReply{200, "application/json", bills_, {}};
          }) {}
    std::string url() const { return server_.base_url() + "/graphql"; }

private:
    std::string bills_;
    std::string orders_;
    test::HttpDouble server_;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int bill_count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int order_count = argc > 2 ? std::atoi(argv[2]) : 100000;
    const bool indexed = argc > 3 && std::string(argv[3]) == "index";

    rigs::SyncRig rig;
    rig.register_pool();
    if (indexed) {
        for (const char* sql : {"CREATE INDEX bench_bill_id ON quv_bill (bill_id)",
                                "CREATE INDEX bench_order_id ON quv_selling_orders (order_id)",
                                "CREATE INDEX bench_order_bill ON quv_selling_orders (bill_id)"}) {
            if (auto made = rig.db().exec(sql); !made) std::fprintf(stderr, "%s: %s\n", sql, made.message().c_str());
        }
    }
    SortedJson bills = SortedJson::array();
    for (int i = 0; i < bill_count; ++i) {
        const std::string id = std::to_string(100000 + i);
        rig.add_bill(id);
        bills.push_back(rigs::indexer_bill(id, "600", "400", 1234));
    }
    SortedJson orders = SortedJson::array();
    for (int i = 0; i < order_count; ++i) {
        SortedJson order{{"id", std::to_string(5000000 + i)},
                         {"epoch", 3},
                         {"state", 1},
                         {"price_amount", "0.0120 QUV"},
                         {"user", {{"id", "buyer1"}}},
                         {"bill", {{"id", std::to_string(100000 + i % bill_count)}}},
                         {"miner", {{"id", rigs::kPoolAccount}}},
                         {"createdAt", "2024-01-01T00:00:00Z"}};
        orders.push_back(std::move(order));
    }
    BenchIndexer indexer(SortedJson{{"data", {{"find_bill", bills}}}}.dump(),
                         SortedJson{{"data", {{"find_order", orders}}}}.dump());

    // The pool's account object pointed at the bench indexer.
    auto base = rig.account();
    proto::ZConfig config;
    config.mutable_httpcliconfig()->set_timeout(60);
    auto http = std::make_shared<outbound::Client>(config);
    chain::AccountInfo account(base->account_name, base->api,
                               chain::ServerLink{chain::outbound_post(http), chain::GatewayClient{indexer.url(), ""}},
                               "10.1.2.3");
    auto deps = rig.deps();

    auto start = std::chrono::steady_clock::now();
    update_selling_order(deps, account);
    const double orders_pass = seconds_since(start);
    start = std::chrono::steady_clock::now();
    update_bill_db(deps, account);
    const double bills_pass = seconds_since(start);

    auto stored_orders = db::Query<models::FindSellingOrder>(rig.db()).count();
    auto filled_bills = db::Query<models::BillEntity>(rig.db()).where_eq("asset", "1000").count();
    std::fprintf(stderr, "selling orders: %d in %.2f s (%lld stored)\n", order_count, orders_pass,
                 static_cast<long long>(stored_orders ? *stored_orders : -1));
    std::fprintf(stderr, "bills: %d in %.2f s (%lld refreshed)\n", bill_count, bills_pass,
                 static_cast<long long>(filled_bills ? *filled_bills : -1));
    std::fprintf(stderr, "total %.2f s (goal under 10 s)\n", orders_pass + bills_pass);
    return 0;
}
