// The pool dashboard over large tables (SQLite, or the engine of JOX_BENCH_ENGINE): the median time of one record and
// the number of SQL statements it runs, which stays the same whatever the table sizes; then the same figure with 10
// times the bills, the two databases timed in turns in one sitting. Goals: under 100 ms median, and under twice that
// with 10 times the bills.
//   bench_pool_dashboard [scale] [runs]  (1: 1,000 miners, 10,000 bills, 100,000 selling orders, 100,000
//                                         incomes, 100,000 payouts, 200,000 challenge answers; runs: 5)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/pool/pool_dashboard.hpp"
#include "bench_engine.hpp"
#include "db/engine_fixture.hpp"
#include "db/migrate.hpp"
#include "db/query.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"
#include "models/setup.hpp"
#include "profit/store_setup.hpp"
#include "profit/store_tables.hpp"

using namespace jox;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr size_t kBatch = 300;

// Counts the statements that pass through to the database.
class CountingExecutor final : public db::Executor {
public:
    explicit CountingExecutor(db::Database& db) : db_(db) {}
    const db::Dialect& dialect() const override { return db_.dialect(); }
    Result<db::Rows> query(std::string_view sql, const db::Values& args) override {
        ++statements;
        auto start = SteadyClock::now();
        auto rows = db_.query(sql, args);
        const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
        if (getenv("BENCH_TRACE")) std::fprintf(stderr, "%8.2f ms  %.160s\n", ms, std::string(sql).c_str());
        if (getenv("BENCH_PLAN") && ms > 5) print_plan(sql, args);
        return rows;
    }
    Result<int64_t> exec(std::string_view sql, const db::Values& args) override {
        ++statements;
        return db_.exec(sql, args);
    }
    Result<int64_t> insert(std::string_view sql, const db::Values& args, std::string_view table,
                           bool returning_id) override {
        ++statements;
        return db_.insert(sql, args, table, returning_id);
    }
    std::atomic<int> statements{0};

private:
    // The engine's plan of a slower statement, each row's cells on one line; on PostgreSQL with the times
    // of each step (the statement runs again).
    void print_plan(std::string_view sql, const db::Values& args) {
        const db::Engine engine = db_.dialect().engine();
        const char* explain = engine == db::Engine::sqlite     ? "EXPLAIN QUERY PLAN "
                              : engine == db::Engine::postgres ? "EXPLAIN ANALYZE "
                                                               : "EXPLAIN ";
        auto plan = db_.query(explain + std::string(sql), args);
        if (!plan) std::fprintf(stderr, "           no plan: %s\n", plan.message().c_str());
        for (const auto& row : plan ? *plan : db::Rows{}) {
            std::string line;
            for (const auto& cell : row) line += (line.empty() ? "" : " | ") + db::value_as_text(cell);
            std::fprintf(stderr, "           plan: %s\n", line.c_str());
        }
    }

    db::Database& db_;
};

// Inserts `count` rows made by `make(i)` in batches.
template <class Row>
void fill(db::Database& db, size_t count, const std::function<Row(size_t)>& make) {
    for (size_t done = 0; done < count; done += kBatch) {
        std::vector<Row> rows;
        for (size_t i = done; i < std::min(count, done + kBatch); ++i) rows.push_back(make(i));
        auto st = db::create_many(db, rows);
        if (!st) {
            std::fprintf(stderr, "fill failed: %s\n", st.message().c_str());
            std::exit(1);
        }
    }
}

std::string decimal_text(size_t i) { return std::to_string(i % 997) + "." + std::to_string(i % 10000); }

void fill_tables(db::Database& db, double scale, double bill_factor, int64_t now) {
    auto n = [scale](size_t full) { return std::max<size_t>(1, static_cast<size_t>(full * scale)); };
    const size_t miners = n(1000);
    fill<models::MinerEntity>(db, miners, [](size_t i) {
        models::MinerEntity m;
        m.quv_account = "miner" + std::to_string(i);
        m.space = std::to_string(1000 + i);
        m.status = i % 3 ? "active" : "inactive";
        m.ipaddress = "10.0.0." + std::to_string(i % 250);
        m.port = 9000;
        return m;
    });
    fill<models::MinerSpaceDistribute>(db, miners * 10, [miners](size_t i) {
        models::MinerSpaceDistribute s;
        s.miner_id = static_cast<int64_t>(i % miners + 1);
        s.order_id = std::to_string(i);
        s.bill_id = std::to_string(i % 10000);
        s.space = std::to_string(i % 500);
        s.lock = i % 2;
        return s;
    });
    fill<models::BillEntity>(db, n(static_cast<size_t>(10000 * bill_factor)), [now](size_t i) {
        models::BillEntity b;
        b.bill_id = std::to_string(i);
        b.bill_state = static_cast<int64_t>(i % 3);
        b.matched_amount = std::to_string(i % 7);
        b.unmatched_amount = std::to_string(i % 11);
        b.expire_on = db::Timestamp::from_unix_seconds(now + static_cast<int64_t>(i % 400) * 86400).to_rfc3339();
        b.bill_dividend = Decimal::parse(decimal_text(i)).value();
        return b;
    });
    fill<models::FindSellingOrder>(db, n(100000), [now](size_t i) {
        models::FindSellingOrder o;
        o.order_id = std::to_string(i);
        o.state = static_cast<int64_t>(i % 7);
        o.order_created_at = db::Timestamp::from_unix_seconds(now - static_cast<int64_t>(i % 30) * 86400);
        return o;
    });
    fill<profit::Income>(db, n(100000), [](size_t i) {
        profit::Income in;
        in.order_id = static_cast<int64_t>(i);
        in.asset_record_id = "record" + std::to_string(i);
        in.quantity = Decimal::parse(decimal_text(i)).value();
        in.i_type = i % 2 ? "OrderIncome" : "OrderDividend";
        return in;
    });
    fill<profit::Payout>(db, n(100000), [miners](size_t i) {
        profit::Payout p;
        p.user_id = static_cast<int64_t>(i % miners + 1);
        p.order_id = static_cast<int64_t>(i);
        p.quantity = Decimal::parse(decimal_text(i)).value();
        p.award_type = "order";
        return p;
    });
    fill<models::ChallengeRespEntity>(db, n(200000), [](size_t i) {
        models::ChallengeRespEntity r;
        r.order_id = static_cast<int64_t>(i % 100000);
        r.state = i % 5 ? "success" : "failed";
        return r;
    });
}

struct Sitting {
    std::unique_ptr<jox::testing::TempDatabase> temp;
    std::unique_ptr<CountingExecutor> counted;
    std::vector<double> times;
    int statements = 0;
};

std::unique_ptr<Sitting> filled(double scale, double bill_factor, std::chrono::system_clock::time_point now) {
    auto sitting = std::make_unique<Sitting>();
    std::string why_not;
    sitting->temp = jox::testing::TempDatabase::create(bench::bench_engine(), why_not);
    if (!sitting->temp) {
        std::fprintf(stderr, "no database: %s\n", why_not.c_str());
        std::exit(1);
    }
    auto steps = models::pool_and_chain_steps();
    for (auto& step : profit::profit_migration_steps()) steps.push_back(std::move(step));
    if (auto st = db::migrate_all(sitting->temp->db(), steps); !st) {
        std::fprintf(stderr, "migration failed: %s\n", st.message().c_str());
        std::exit(1);
    }
    fill_tables(sitting->temp->db(), scale, bill_factor,
                std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
    bench::analyze_after_fill(sitting->temp->db());
    sitting->temp->db().set_pool_limits(models::service_pool_limits());  // sessions kept as the service keeps them
    sitting->counted = std::make_unique<CountingExecutor>(sitting->temp->db());
    return sitting;
}

// One record; false when it failed.
bool time_one(Sitting& sitting, std::chrono::system_clock::time_point now, const api::pool::ConfigSource& config,
              bool keep) {
    sitting.counted->statements = 0;
    auto start = SteadyClock::now();
    auto record = api::pool::pool_dashboard(*sitting.counted, now, config);
    const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
    if (!record) {
        std::fprintf(stderr, "dashboard failed: %s\n", record.message().c_str());
        return false;
    }
    if (keep) sitting.times.push_back(ms);
    sitting.statements = sitting.counted->statements;
    return true;
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const auto now = std::chrono::system_clock::now();
    auto base = filled(scale, 1, now);
    auto tenfold = filled(scale, 10, now);

    proto::ZConfig config;
    config.mutable_minerpool()->set_rpc("pool.example.com");
    api::pool::ConfigSource read_config = [config] { return Result<proto::ZConfig>(config); };
    // The first run of each warms the caches; then the two take turns.
    for (int run = 0; run <= runs; ++run) {
        if (!time_one(*base, now, read_config, run > 0) || !time_one(*tenfold, now, read_config, run > 0)) return 1;
    }
    // BENCH_HOLD=<seconds> keeps the filled databases that long, for a look at them from outside.
    if (const char* hold = getenv("BENCH_HOLD")) std::this_thread::sleep_for(std::chrono::seconds(std::atoi(hold)));
    const double one = median(base->times);
    const double ten = median(tenfold->times);
    std::printf("miner_pool_info on %s, median of %d (scale %.2f):\n", bench::engine_name(bench::bench_engine()), runs,
                scale);
    std::printf("  %7.0f bills  %8.1f ms   goal < 100 ms %s  (%d SQL statements per request)\n", 10000 * scale, one,
                one < 100 ? "" : "(over)", base->statements);
    std::printf("  %7.0f bills  %8.1f ms   ratio %.2f   goal < 2 %s  (%d SQL statements per request)\n", 100000 * scale,
                ten, ten / one, ten < 2 * one ? "" : "(over)", tenfold->statements);
    return 0;
}
