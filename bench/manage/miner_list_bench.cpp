// The miner list (GET `miner`, page of 10) over a large registry on SQLite: median time per page and the
// statements one page runs.
//   bench_miner_list MINERS SHARES PAYOUTS ROUNDS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/manage/miner_list.hpp"
#include "api/manage/miner_store.hpp"
#include "db/engine_fixture.hpp"
#include "db/migrate.hpp"
#include "db/query.hpp"
#include "models/setup.hpp"
#include "profit/store_setup.hpp"

namespace {

using namespace jox;

// Rows passed to one create_many call. For 1,200 rows insert_all makes three calls, of 500, 500
// and 200.
constexpr std::size_t kChunk = 500;

template <class Row>
void insert_all(db::Database& db, std::vector<Row>& rows) {
    // An empty list makes no call at all. The std::min below keeps the last slice from running
    // past the end of the vector.
    for (std::size_t at = 0; at < rows.size(); at += kChunk) {
        std::vector<Row> chunk(rows.begin() + at, rows.begin() + std::min(rows.size(), at + kChunk));
        if (auto st = db::create_many(db, chunk); !st) {
            std::fprintf(stderr, "insert: %s\n", st.message().c_str());
            std::exit(1);
        }
    }
}

// Links rows by computed numbers rather than by ids read back, so it relies on a fresh database
// whose miner ids count up from 1 in insertion order.
void fill(db::Database& db, int miners, int shares, int payouts) {
    std::vector<models::MinerEntity> m(miners);
    for (int i = 0; i < miners; ++i) {
        m[i].space = "1000";
        m[i].status = "active";
        m[i].address = "http://10.0.0." + std::to_string(i % 250) + ":9000";
        m[i].bucket = "bucket" + std::to_string(i);
    }
    insert_all(db, m);
    std::vector<models::MinerSpaceDistribute> s(shares);
    for (int i = 0; i < shares; ++i) {
        s[i].miner_id = 1 + i % miners;
        // Four consecutive shares form an order and forty a bill: share 45 gets order 12 and bill
        // 2.
        s[i].order_id = std::to_string(1 + i / 4);
        s[i].bill_id = std::to_string(1 + i / 40);
        s[i].space = "2";
        // One share in ten (0, 10, 20 and so on) stays unlocked.
        s[i].lock = i % 10 != 0;
    }
    insert_all(db, s);
    // Order ids run from 1 to shares / 4, matching the ids given to the shares. When shares is not
    // a multiple of 4, the last few name an order without a row: with 10 shares, numbers 8 and 9
    // name order 3.
    std::vector<models::FindSellingOrder> o(shares / 4);
    for (std::size_t i = 0; i < o.size(); ++i) {
        o[i].order_id = std::to_string(1 + i);
        o[i].state = 1;
    }
    insert_all(db, o);
    std::vector<profit::Payout> p(payouts);
    for (int i = 0; i < payouts; ++i) {
        p[i].user_id = 1 + i % miners;
        p[i].order_id = 1 + i / 4;
        p[i].bill_id = 1 + i / 40;
        p[i].quantity = *Decimal::parse("0.125");
        p[i].award_type = "order";
    }
    insert_all(db, p);
}

}  // namespace

int main(int argc, char** argv) {
    const int miners = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int shares = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int payouts = argc > 3 ? std::atoi(argv[3]) : 100000;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 200;

    std::string why_not;
    auto temp = jox::testing::TempDatabase::create(db::Engine::sqlite, why_not);
    if (!temp) {
        std::fprintf(stderr, "database: %s\n", why_not.c_str());
        return 1;
    }
    auto steps = models::pool_and_chain_steps();
    // Both step lists go into one migration because fill writes profit payouts as well as the pool
    // and chain tables.
    for (auto& step : profit::profit_migration_steps()) steps.push_back(std::move(step));
    if (auto st = db::migrate_all(temp->db(), steps); !st) {
        std::fprintf(stderr, "migrate: %s\n", st.message().c_str());
        return 1;
    }
    fill(temp->db(), miners, shares, payouts);

    std::vector<double> times;
    int64_t statements = 0;
    std::size_t listed = 0;
    for (int r = 0; r < rounds; ++r) {
        // A new store each round, so that the statement count read below belongs to this page
        // alone.
        api::manage::MinerStore store(temp->db());
        // Walks the pages in a cycle: 1,000 miners give pages 1 to 100, which 200 rounds visit
        // twice.
        const std::string page = std::to_string(1 + r % (miners / 10));
        const auto start = std::chrono::steady_clock::now();
        auto answer = api::manage::miner_list_page(store, page, "10");
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // Keeps the highest count of any round, while listed holds only the last round's page
        // size.
        statements = std::max(statements, store.list_statements());
        listed = answer["data"].size();
    }
    // The figures are read by position in the sorted times: with 200 rounds, index 100 is the
    // median and index 180 the p90.
    std::sort(times.begin(), times.end());
    std::printf(
        "miners %d, shares %d, payouts %d: page of %zu, median %.2f ms, p90 %.2f ms, %lld statements per page\n",
        miners, shares, payouts, listed, times[times.size() / 2], times[times.size() * 9 / 10],
        static_cast<long long>(statements));
    return 0;
}
