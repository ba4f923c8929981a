// Profit reads and one sync pass on SQLite (or the engine of JOX_BENCH_ENGINE). Goals: month grouping under 50 ms and
// the first income page under 10 ms (median) over 100,000 incomes and payouts, each beside the same figure over 10
// times the rows (the two databases timed in turns in one sitting, medians of 5); a sync pass over 200 records under
// 100 ms.
//   profit_bench [rows]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench_engine.hpp"
#include "db/engine_fixture.hpp"
#include "db/migrate.hpp"
#include "db/query.hpp"
#include "doubles/indexer/indexer_double.hpp"
#include "frame/json.hpp"
#include "median_time.hpp"
#include "models/chain_tables.hpp"
#include "models/setup.hpp"
#include "profit/income_service.hpp"
#include "profit/pipeline.hpp"
#include "profit/store.hpp"
#include "profit/store_setup.hpp"

using namespace jox;

namespace {

using bench::median_ms;

// A time equal to the goal still passes. Going over only adds a mark to the line; the exit status
// does not change.
void report(const char* what, double ms, double goal) {
    std::printf("%-44s %9.3f ms   goal %6.1f ms %s\n", what, ms, goal, ms <= goal ? "" : "(over)");
}

// Incomes spread over the last two years before 2023-03-08, payouts over 1,000 miners.
void fill(db::Database& db, int rows) {
    const int batch = 400;
    // Incomes lie ten minutes apart from this date, so 100,000 rows reach the end of January 2023.
    // Ten times the rows extend the span to about 19 years instead of packing more into the same
    // months.
    const auto start = std::chrono::sys_days(std::chrono::year{2021} / 3 / 8);
    for (int done = 0; done < rows; done += batch) {
        std::vector<profit::Income> incomes;
        std::vector<profit::Payout> payouts;
        for (int i = done; i < std::min(rows, done + batch); ++i) {
            profit::Income in;
            // Ten consecutive incomes share an order, while the bills cycle through 1 to 100: row
            // 25 gets order 3 and bill 26.
            in.order_id = i / 10 + 1;
            in.bill_id = i % 100 + 1;
            in.asset_record_id = "rec" + std::to_string(i);
            const auto at = start + std::chrono::minutes(i * 10);
            in.block_time = db::Timestamp(db::Micros(at)).to_rfc3339();
            // The fraction is padded to four digits, so row 7 gives 7.0007 and row 12345 gives
            // 345.2345.
            in.quantity = Decimal::parse(fmt::format("{}.{:04}", i % 1000, i % 10000)).value();
            in.quantity_type = "QUV";
            in.i_type = "OrderIncome";
            incomes.push_back(std::move(in));
            profit::Payout p;
            // Unlike the incomes, each payout has an order of its own. Row 1234 gets order 1235,
            // bill 35 and user 235.
            p.order_id = i + 1;
            p.bill_id = i % 100 + 1;
            p.user_id = i % 1000 + 1;
            p.ratio_id = i + 1;
            p.ratio = Decimal(1);
            p.quantity = Decimal::parse(fmt::format("{}.5", i % 100)).value();
            p.quantity_type = "QUV";
            payouts.push_back(std::move(p));
        }
        // Both tables are written batch by batch, and a failure in either ends the process, so no
        // figure is printed over a partly filled database.
        if (!db::create_many(db, incomes) || !db::create_many(db, payouts)) {
            std::fprintf(stderr, "fill failed\n");
            std::exit(1);
        }
    }
}

// Takes the list by value, so sorting leaves the caller's order alone. The list must not be empty;
// five times give index 2, and an even count gives the upper of the middle two.
double median_of(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// `body` on each database in turns (after one warm-up each): the two medians.
std::pair<double, double> in_turns(const std::function<void(db::Database&)>& body, db::Database& one, db::Database& ten,
                                   int runs = 5) {
    using Clock = std::chrono::steady_clock;
    // The times of `one` go to a and those of `ten` to b. The two calls below are the warm-ups and
    // are not recorded.
    std::vector<double> a, b;
    body(one);
    body(ten);
    for (int i = 0; i < runs; ++i) {
        // Alternating within each round spreads a slow spell of the machine over both sides, which
        // keeps their ratio meaningful. The address of the list tells which database to use.
        for (auto* side : {&a, &b}) {
            db::Database& db = side == &a ? one : ten;
            const auto start = Clock::now();
            body(db);
            side->push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    return {median_of(a), median_of(b)};
}

// The goal is held against the smaller database only; the larger one contributes its time and the
// ratio. For example, 4 ms beside 10 ms prints a ratio of 2.50.
void report_beside(const char* what, std::pair<double, double> ms, double goal) {
    std::printf("%-28s %9.3f ms  x10 rows %9.3f ms  ratio %5.2f   goal %5.1f ms %s\n", what, ms.first, ms.second,
                ms.second / ms.first, goal, ms.first <= goal ? "" : "(over)");
}

// The order matters: the migration makes the tables that fill writes, and the analysis comes last
// so that it sees the rows. The caller owns the result and must keep it for as long as it uses its
// db().
std::unique_ptr<jox::testing::TempDatabase> filled(int rows) {
    std::string why;
    auto temp = jox::testing::TempDatabase::create(bench::bench_engine(), why);
    if (!temp) {
        std::fprintf(stderr, "no database: %s\n", why.c_str());
        std::exit(1);
    }
    auto steps = models::pool_and_chain_steps();
    for (auto& step : profit::profit_migration_steps()) steps.push_back(std::move(step));
    if (!db::migrate_all(temp->db(), steps)) std::exit(1);
    fill(temp->db(), rows);
    bench::analyze_after_fill(temp->db());
    return temp;
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    auto temp = filled(rows);
    // BENCH_HOLD=<seconds> keeps the filled base database that long, for a look at it from outside.
    if (const char* hold = getenv("BENCH_HOLD")) std::this_thread::sleep_for(std::chrono::seconds(std::atoi(hold)));
    // Built only after the hold above, so the wait covers the base database alone.
    auto tenfold = filled(rows * 10);
    db::Database& db = temp->db();

    // A fixed moment rather than the current time, so the month grouping asks the same question on
    // whatever day the benchmark runs.
    const auto stamp = profit::parse_zoned_time("2023-03-08T15:00:00Z").value();
    std::printf("on %s, %d incomes and payouts beside %d:\n", bench::engine_name(bench::bench_engine()), rows,
                rows * 10);
    // The service is constructed inside the body, so its construction counts towards the time, as
    // it does for the two lists below.
    report_beside(
        "income sumgroup month",
        in_turns([&](db::Database& on) { (void)profit::IncomeService(on).sum_income_group({}, stamp, "month"); }, db,
                 tenfold->db()),
        50);
    report_beside("income list page 1",
                  in_turns([&](db::Database& on) { (void)profit::IncomeService(on).list_income({}, {}, {}, 0, 20); },
                           db, tenfold->db()),
                  10);
    report_beside(
        "payout list page 1",
        in_turns([&](db::Database& on) { (void)profit::new_payouts_store(on)->list_payout({}, {}, {}, 0, 20); }, db,
                 tenfold->db()),
        10);

    test::IndexerDouble indexer;
    std::vector<SortedJson> records;
    // Outside the orders that fill makes in the base database at the default size: incomes use 1
    // to 10,000 and payouts 1 to 100,000.
    const int64_t order = 900000;
    for (int i = 0; i < 200; ++i)
        records.push_back({{"order_id", std::to_string(order)},
                           {"id", std::to_string(i)},
                           {"change_amount", "1.5"},
                           {"rec_type", "4"},
                           {"create_time", fmt::format("2023-03-01T08:{:02}:{:02}Z", i / 60, i % 60)}});
    indexer.set_order_assets(records);
    profit::OrderContributionRatio ratio;
    ratio.order_id = order;
    ratio.bill_id = 1;
    ratio.user_id = 1;
    ratio.ratio = Decimal(1);
    (void)profit::new_order_contribution_ratio_store(db)->create_order_contribution_ratio(ratio);
    frame::WorkQueues queues;
    // Holds plain pointers to the database and the queues, which therefore have to outlive the
    // sync passes below.
    service::Services services;
    services.database = &db;
    services.chain_account = [] { return std::make_shared<const chain::AccountInfo>(); };
    services.queues = &queues;
    // The empty callback takes the place of a real sleep, so any pause asked for through it adds
    // nothing to the measured time.
    profit::IndexerLink link{indexer.url(), profit::outbound_graphql_post(), [](std::chrono::milliseconds) {}};
    models::FindSellingOrder selling;
    selling.order_id = std::to_string(order);
    (void)db::create(db, selling);
    profit::OrderAssetSource source(indexer.url(), profit::outbound_graphql_post(), [](std::chrono::milliseconds) {});
    // Times the fetch by itself, so that the sync figure after it can be split into fetching and
    // the rest.
    report("  of which: fetching 21 pages", median_ms([&] { (void)source.all(order, 1); }), 100);
    // Nothing is reset between runs: the timed passes work on the database as the warm-up pass
    // left it.
    report("sync pass, 200 records", median_ms([&] {
               (void)profit::sync_order_assets_record(services, order, link);
               // Empties the queue after each pass so that entries do not pile up from run to run.
               // The draining is part of the measured time.
               while (queues.order_ids_to_update_miner_profits.try_pop()) {}
           }),
           100);
    return 0;
}
