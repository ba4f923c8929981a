// The pool dashboard over large tables (SQLite, or the engine of JOX_BENCH_ENGINE): the median time of one record and
// the number of SQL statements it runs, which stays the same whatever the table sizes; then the same figure with 10
// times the bills, the two databases timed in turns in one sitting. Goals: at most 80 ms median (under 100 ms
// with a margin), and under twice that with 10 times the bills.
//   bench_pool_dashboard [scale] [runs]  (1: 1,000 miners, 10,000 bills, 100,000 selling orders, 100,000
//                                         incomes, 100,000 payouts, 200,000 challenge answers; runs: 5)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "api/pool/pool_dashboard.hpp"
#include "median_time.hpp"
#include "pool_fill.hpp"

using namespace jox;
using SteadyClock = std::chrono::steady_clock;

namespace {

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

struct Sitting {
    std::unique_ptr<jox::testing::TempDatabase> temp;
    std::unique_ptr<CountingExecutor> counted;
    std::vector<double> times;
    int statements = 0;
};

std::unique_ptr<Sitting> filled(double scale, double bill_factor, std::chrono::system_clock::time_point now) {
    auto n = [scale](double full) { return std::max<size_t>(1, static_cast<size_t>(full * scale)); };
    bench::PoolRows rows;
    rows.miners = n(1000);
    rows.bills = n(10000 * bill_factor);
    rows.selling_orders = rows.incomes = rows.payouts = n(100000);
    rows.answers = n(200000);
    auto sitting = std::make_unique<Sitting>();
    sitting->temp = bench::filled_pool(
        rows, std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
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
    bench::hold_when_asked({base->temp.get(), tenfold->temp.get()});
    const double one = bench::median(base->times);
    const double ten = bench::median(tenfold->times);
    std::printf("miner_pool_info on %s, median of %d (scale %.2f):\n", bench::engine_name(bench::bench_engine()), runs,
                scale);
    std::printf("  %7.0f bills  %8.1f ms   goal <= 80 ms %s  (%d SQL statements per request)\n", 10000 * scale, one,
                one <= 80 ? "" : "(over)", base->statements);
    std::printf("  %7.0f bills  %8.1f ms   ratio %.2f   goal < 2 %s  (%d SQL statements per request)\n", 100000 * scale,
                ten, ten / one, ten < 2 * one ? "" : "(over)", tenfold->statements);
    return 0;
}
