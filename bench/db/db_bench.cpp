// Database layer against hand-written SQL on the raw driver: 100,000 rows in quv_bill and incomes per engine,
// then a paged list at the first and a deep page, a filtered count and an exact sum. Goal: within 1.5x.
//   db_bench [rows]      (SQLite always; PostgreSQL/MariaDB when JOX_TEST_POSTGRES / JOX_TEST_MYSQL are set)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "db/connect.hpp"
#include "db/engine_fixture.hpp"
#include "db/migrate.hpp"
#include "db/paginate.hpp"
#include "db/query.hpp"
#include "median_time.hpp"
#include "models/chain_tables.hpp"
#include "profit/store.hpp"
#include "profit/store_setup.hpp"

using namespace jox;
using Clock = std::chrono::steady_clock;

namespace {

using bench::median_ms;

// Every reading pairs two routes to the same temporary database: the db layer, and Raw's
// statements on a separate soci session. For each engine, main opens both and hands them to
// run_engine, which migrates, fills the tables and then times the reads. The fill has to come
// first, and both sides of a pair must ask for the same rows, or the ratio says nothing. An engine
// that can't be set up is passed over and the next one is tried.
void report(const char* engine, const char* what, double layer, double raw) {
    // The verdict is text only and leaves the exit status alone. The limit itself passes: 3 ms
    // against 2 ms is 1.50 and is not flagged.
    std::printf("%-9s %-34s layer %9.3f ms   raw %9.3f ms   ratio %5.2f %s\n", engine, what, layer, raw, layer / raw,
                layer / raw <= 1.5 ? "" : "(over 1.5x)");
}

// Writes as many bills as incomes, with values derived from the row number so that the filters
// used later match known shares of the rows.
void fill(db::Database& db, int rows) {
    // The fixed seed repeats the same number sequence on each call, so engines and runs work on
    // comparable quantities.
    std::mt19937 gen(42);
    const int batch = 400;
    for (int done = 0; done < rows; done += batch) {
        std::vector<profit::Income> incomes;
        std::vector<models::BillEntity> bills;
        // The min cuts the last batch short: 1000 rows go in as 400, 400 and 200.
        for (int i = done; i < std::min(rows, done + batch); ++i) {
            profit::Income in;
            // Ten neighbouring incomes share an order, while bill ids cycle through 1 to 100. Row
            // 141 gets order 15 and bill 42.
            in.order_id = i / 10 + 1;
            in.bill_id = i % 100 + 1;
            in.asset_record_id = "rec" + std::to_string(i);
            in.block_time = "2023-03-01T08:00:00Z";
            // Index 15 is the last digit of the minutes, so times run from 08:00 to 08:05 and
            // repeat heavily; the id in the sort order is what settles the ties.
            in.block_time[15] = char('0' + i % 6);
            in.quantity = Decimal::parse(std::to_string(gen() % 100000) + "." + std::to_string(gen() % 10000)).value();
            in.quantity_type = "QUV";
            in.i_type = "OrderIncome";
            incomes.push_back(std::move(in));
            models::BillEntity bill;
            bill.bill_id = std::to_string(i);
            bill.owner = "pool";
            // Rows 0, 3, 6 and so on are closed, leaving about two thirds active. The deep bills
            // page below is computed from that share.
            bill.state = i % 3 ? "active" : "closed";
            bill.asset = "1.0000 QUV";
            bill.bill_dividend = Decimal::parse("0.1").value();
            bills.push_back(std::move(bill));
        }
        // Both inserts of a batch share one transaction, and an error from the first returns
        // before the second is tried.
        Status st = db.transaction([&](db::Executor& tx) -> Status {
            if (auto s = db::create_many(tx, incomes); !s) return s;
            return db::create_many(tx, bills);
        });
        if (!st) {
            std::fprintf(stderr, "fill failed: %s\n", st.message().c_str());
            // Ends the whole program, so no later engine is measured after a failed fill.
            std::exit(1);
        }
    }
}

// The same statements written by hand, run through the driver directly.
struct Raw {
    // Borrowed from main, which owns the session and must keep it open for as long as this object
    // is used.
    soci::session& s;
    db::Engine engine;

    std::string q(const char* id) const {
        return engine == db::Engine::mysql ? std::string("`") + id + "`" : std::string("\"") + id + "\"";
    }

    // Sorts on block_time, or on created_at rendered as text where that is null. PostgreSQL and
    // MariaDB get an explicit binary collation, which matches SQLite's default bytewise comparison
    // of text.
    size_t list_incomes(long long offset, long long limit) {
        std::string order = engine == db::Engine::sqlite
                                ? "COALESCE(block_time, strftime('%Y-%m-%d %H:%M:%S', created_at)) DESC, id DESC"
                            : engine == db::Engine::postgres
                                ? "COALESCE(block_time, to_char(created_at AT TIME ZONE 'UTC', 'YYYY-MM-DD "
                                  "HH24:MI:SS')) COLLATE \"C\" DESC, id DESC"
                                : "COALESCE(block_time, DATE_FORMAT(created_at, '%Y-%m-%d %H:%i:%s')) COLLATE "
                                  "utf8mb4_bin DESC, id DESC";
        // MySQL's short form puts the offset first: offset 40 with limit 20 is "LIMIT 40, 20"
        // there and "LIMIT 20 OFFSET 40" elsewhere.
        std::string paging = engine == db::Engine::mysql
                                 ? " LIMIT " + std::to_string(offset) + ", " + std::to_string(limit)
                                 : " LIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(offset);
        soci::rowset<soci::row> rs = s.prepare
                                     << "SELECT * FROM incomes WHERE deleted_at IS NULL ORDER BY " + order + paging;
        size_t n = 0;
        // Stepping through the rowset makes the driver fetch each row, so that cost is part of the
        // raw time.
        for (auto it = rs.begin(); it != rs.end(); ++it) ++n;
        return n;
    }

    size_t list_bills(long long offset, long long limit) {
        std::string paging = engine == db::Engine::mysql
                                 ? " LIMIT " + std::to_string(offset) + ", " + std::to_string(limit)
                                 : " LIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(offset);
        soci::rowset<soci::row> rs =
            s.prepare << "SELECT * FROM quv_bill WHERE deleted_at IS NULL AND state = 'active' ORDER BY id DESC" +
                             paging;
        size_t n = 0;
        for (auto it = rs.begin(); it != rs.end(); ++it) ++n;
        return n;
    }

    long long count_all_incomes() {
        long long n = 0;
        s << "SELECT COUNT(*) FROM incomes WHERE deleted_at IS NULL", soci::into(n);
        return n;
    }

    long long count_incomes(long long bill) {
        long long n = 0;
        s << "SELECT COUNT(*) FROM incomes WHERE deleted_at IS NULL AND bill_id = :b", soci::use(bill), soci::into(n);
        return n;
    }

    std::string sum_incomes(long long bill) {
        std::string quantity;
        // The statement stays bound to this one string, and each fetch overwrites it with the next
        // row's quantity.
        soci::statement st = (s.prepare << "SELECT quantity FROM incomes WHERE deleted_at IS NULL AND bill_id = :b",
                              soci::use(bill), soci::into(quantity));
        st.execute();
        // Adding up in Decimal on the client keeps the sum exact; SQLite's own SUM would go
        // through floating point for fractional values.
        Decimal total;
        while (st.fetch()) total = total + Decimal::parse(quantity).value();
        return total.to_string();
    }
};

void run_engine(const char* label, std::shared_ptr<db::Database> db, soci::session& raw_session, db::Engine engine,
                int rows) {
    if (auto st = db::migrate_all(*db, profit::profit_migration_steps()); !st) {
        std::fprintf(stderr, "%s\n", st.message().c_str());
        return;
    }
    if (auto st = db::migrate_table(*db, db::schema_of<models::BillEntity>()); !st) return;
    auto start = Clock::now();
    fill(*db, rows);
    std::printf("%-9s filled %d incomes and %d bills in %.1f s\n", label, rows, rows,
                std::chrono::duration<double>(Clock::now() - start).count());

    auto store = profit::new_incomes_store(*db);
    Raw raw{raw_session, engine};
    // Offset of the last 20 rows, 99980 for 100000 rows, so the engine has to pass over nearly the
    // whole ordering.
    const long long deep = rows - 20;
    profit::Income none;
    profit::Income by_bill;
    // Matches each row whose number ends in 41, which is 1000 of 100000. The raw calls below
    // repeat the 42 as a literal, so change them together.
    by_bill.bill_id = 42;

    // The layer's call yields a page and a total, hence two raw statements on the other side. C++
    // leaves open which of the two medians is taken first.
    report(label, "incomes page 1 (20 rows + total)", median_ms([&] { (void)store->list_income(none, {}, {}, 0, 20); }),
           median_ms([&] {
               raw.list_incomes(0, 20);
               raw.count_all_incomes();
           }));
    report(label, "incomes deep page (20 rows + total)",
           median_ms([&] { (void)store->list_income(none, {}, {}, deep, 20); }), median_ms([&] {
               raw.list_incomes(deep, 20);
               raw.count_all_incomes();
           }));
    report(label, "bills page 1 (20 rows)", median_ms([&] {
               (void)db::Query<models::BillEntity>(*db)
                   .where_eq("state", "active")
                   .order("id DESC")
                   .scope(db::paginate("1", "20"))
                   .find();
           }),
           median_ms([&] { raw.list_bills(0, 20); }));
    // With two thirds of the rows active and 20 to a page, there are about rows / 30 pages. For
    // 100000 rows that is page 3333, which the raw side reaches with offset 3332 * 20 = 66640 out
    // of 66666 active bills.
    report(label, "bills deep page (20 rows)", median_ms([&] {
               (void)db::Query<models::BillEntity>(*db)
                   .where_eq("state", "active")
                   .order("id DESC")
                   .scope(db::paginate(std::to_string(rows / 30), "20"))
                   .find();
           }),
           median_ms([&] { raw.list_bills((rows / 30 - 1) * 20LL, 20); }));
    report(label, "incomes filtered count",
           median_ms([&] { (void)db::Query<profit::Income>(*db).where_example(by_bill).count(); }),
           median_ms([&] { raw.count_incomes(42); }));
    // Declared outside the lambdas so that the last result of each side survives the timing and
    // can be compared.
    std::string layer_sum, raw_sum;
    report(label, "incomes exact sum (1% of rows)",
           median_ms([&] { layer_sum = store->sum_income_quantity(by_bill, {}, {})->to_string(); }),
           median_ms([&] { raw_sum = raw.sum_incomes(42); }));
    // Compares text, so the two sides must agree in formatting as well as in value.
    if (layer_sum != raw_sum) std::printf("%-9s SUM MISMATCH %s vs %s\n", label, layer_sum.c_str(), raw_sum.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    for (db::Engine engine : jox::testing::kEngines) {
        const char* label = engine == db::Engine::sqlite     ? "sqlite3"
                            : engine == db::Engine::postgres ? "postgres"
                                                             : "mysql";
        std::string why_not;
        auto temp = jox::testing::TempDatabase::create(engine, why_not);
        // An engine that is not available is reported with its reason and does not make the run
        // fail.
        if (!temp) {
            std::printf("%-9s skipped: %s\n", label, why_not.c_str());
            continue;
        }
        auto spec = temp->connect_spec();
        // A failed spec passes its error into the same Result type, so the single test below
        // covers both that and a failed connection.
        auto raw = spec ? db::open_session(*spec) : Result<std::unique_ptr<soci::session>>(spec.error());
        if (raw) run_engine(label, temp->shared(), **raw, engine, rows);
    }
    return 0;
}
