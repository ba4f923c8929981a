#pragma once
// A pool's tables filled for the view benchmarks: miners and their shares, bills, selling orders, incomes,
// payouts and challenge answers, tied together as the chain mirror ties them. Every even bill is sold: the
// selling orders are dealt to the even bills in turn, and each bill's order_count is its number of orders;
// the shares, incomes and answers of an order name the order's bill. Bill states cycle through active (0),
// withdrawn (1) and 2.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_engine.hpp"
#include "db/engine_fixture.hpp"
#include "db/migrate.hpp"
#include "db/query.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"
#include "models/setup.hpp"
#include "profit/store_setup.hpp"
#include "profit/store_tables.hpp"

namespace jox::bench {

// How many rows of each table (the shares are ten per miner).
struct PoolRows {
    size_t miners = 1000;
    size_t bills = 10000;
    size_t selling_orders = 100000;
    size_t incomes = 100000;
    size_t payouts = 100000;
    size_t answers = 200000;
};

// Inserts `count` rows made by `make(i)` in batches, created and updated within the day before `now`
// (Unix seconds), so that the same fill gives the same answers.
template <class Row>
void fill_rows(db::Database& db, size_t count, int64_t now, const std::function<Row(size_t)>& make) {
    constexpr size_t kBatch = 300;
    for (size_t done = 0; done < count; done += kBatch) {
        std::vector<Row> rows;
        for (size_t i = done; i < std::min(count, done + kBatch); ++i) {
            Row& row = rows.emplace_back(make(i));
            row.created_at = row.updated_at = db::Timestamp::from_unix_seconds(now - static_cast<int64_t>(i % 86400));
        }
        auto st = db::create_many(db, rows);
        if (!st) {
            std::fprintf(stderr, "fill failed: %s\n", st.message().c_str());
            std::exit(1);
        }
    }
}

inline std::string amount_text(size_t i) { return std::to_string(i % 997) + "." + std::to_string(i % 10000); }

// A transaction id's 64 hexadecimal digits.
inline std::string transaction_text(size_t i) { return fmt::format("{:064x}", i * 2654435761u + 1); }

// Which bills hold which orders: order i belongs to the even bill 2 * (i mod half the bills).
class BillOfOrder {
public:
    explicit BillOfOrder(const PoolRows& rows)
        : sold_(std::max<size_t>(1, rows.bills / 2)), orders_(rows.selling_orders) {}

    size_t bill_of(size_t order) const { return 2 * (order % sold_); }
    int64_t orders_of(size_t bill) const {
        if (bill % 2 != 0 || bill / 2 >= sold_ || orders_ <= bill / 2) return 0;
        return static_cast<int64_t>((orders_ - 1 - bill / 2) / sold_ + 1);
    }

private:
    size_t sold_;
    size_t orders_;
};

inline void fill_pool(db::Database& db, const PoolRows& rows, int64_t now) {
    const BillOfOrder link(rows);
    const size_t miners = std::max<size_t>(1, rows.miners);
    const size_t orders = std::max<size_t>(1, rows.selling_orders);
    fill_rows<models::MinerEntity>(db, miners, now, [](size_t i) {
        models::MinerEntity m;
        m.quv_account = "miner" + std::to_string(i);
        m.space = std::to_string(1000 + i);
        m.status = i % 3 ? "active" : "inactive";
        m.ipaddress = "10.0.0." + std::to_string(i % 250);
        m.port = 9000;
        return m;
    });
    fill_rows<models::MinerSpaceDistribute>(db, miners * 10, now, [&](size_t i) {
        models::MinerSpaceDistribute s;
        s.miner_id = static_cast<int64_t>(i % miners + 1);
        s.order_id = std::to_string(i % orders);
        s.bill_id = std::to_string(link.bill_of(i % orders));
        s.space = std::to_string(i % 500);
        s.lock = i % 2;
        return s;
    });
    fill_rows<models::BillEntity>(db, rows.bills, now, [&](size_t i) {
        models::BillEntity b;
        b.asset = std::to_string(100 + i % 900) + ".0000 QUV";
        b.price = 0.5;
        b.symbol = "4,QUV";
        b.precision = 4;
        b.expire_on = db::Timestamp::from_unix_seconds(now + static_cast<int64_t>(i % 400) * 86400).to_rfc3339();
        b.deposit_ratio = 0.2;
        b.owner = "poolaccount1";
        b.transaction_id = transaction_text(i);
        b.bill_id = std::to_string(i);
        b.bill_state = static_cast<int64_t>(i % 3);
        b.state = b.bill_state == 0 ? "active" : "withdrawn";
        b.current_price = "0.5000 QUV";
        b.matched_amount = std::to_string(i % 7);
        b.unmatched_amount = std::to_string(i % 11);
        b.order_created_at = db::Timestamp::from_unix_seconds(now - static_cast<int64_t>(i % 30) * 86400);
        if (b.bill_state == 1) b.un_bill_transaction_id = transaction_text(i + 1);
        b.order_count = link.orders_of(i);
        b.bill_dividend = Decimal::parse(amount_text(i)).value();
        return b;
    });
    fill_rows<models::FindSellingOrder>(db, rows.selling_orders, now, [&](size_t i) {
        models::FindSellingOrder o;
        o.order_id = std::to_string(i);
        o.bill_id = std::to_string(link.bill_of(i));
        o.user_id = "buyer" + std::to_string(i % 50);
        o.zov_id = "zov" + std::to_string(i);
        o.state = static_cast<int64_t>(i % 7);
        o.order_created_at = db::Timestamp::from_unix_seconds(now - static_cast<int64_t>(i % 30) * 86400);
        return o;
    });
    fill_rows<profit::Income>(db, rows.incomes, now, [&](size_t i) {
        profit::Income in;
        in.order_id = static_cast<int64_t>(i);
        in.bill_id = static_cast<int64_t>(link.bill_of(i));
        in.asset_record_id = "record" + std::to_string(i);
        in.quantity = Decimal::parse(amount_text(i)).value();
        in.i_type = i % 2 ? "OrderIncome" : "OrderDividend";
        return in;
    });
    fill_rows<profit::Payout>(db, rows.payouts, now, [&](size_t i) {
        profit::Payout p;
        p.user_id = static_cast<int64_t>(i % miners + 1);
        p.order_id = static_cast<int64_t>(i);
        p.quantity = Decimal::parse(amount_text(i)).value();
        p.award_type = "order";
        return p;
    });
    fill_rows<models::ChallengeRespEntity>(db, rows.answers, now, [&](size_t i) {
        models::ChallengeRespEntity r;
        r.order_id = static_cast<int64_t>(i % orders);
        r.bill_id = std::to_string(link.bill_of(i % orders));
        r.reply_hash = "reply" + std::to_string(i % 1000);
        r.state = i % 5 ? "success" : "failed";
        return r;
    });
}

// A new database on the engine of JOX_BENCH_ENGINE with the service's tables and indexes, filled with
// `rows` and analysed, its sessions kept as the service keeps them. Ends the process when that fails.
inline std::unique_ptr<jox::testing::TempDatabase> filled_pool(const PoolRows& rows, int64_t now) {
    std::string why_not;
    auto temp = jox::testing::TempDatabase::create(bench_engine(), why_not);
    if (!temp) {
        std::fprintf(stderr, "no database: %s\n", why_not.c_str());
        std::exit(1);
    }
    auto steps = models::pool_and_chain_steps();
    for (auto& step : profit::profit_migration_steps()) steps.push_back(std::move(step));
    if (auto st = db::migrate_all(temp->db(), steps); !st) {
        std::fprintf(stderr, "migration failed: %s\n", st.message().c_str());
        std::exit(1);
    }
    fill_pool(temp->db(), rows, now);
    analyze_after_fill(temp->db());
    temp->db().set_pool_limits(models::service_pool_limits());
    return temp;
}

// BENCH_HOLD=<seconds> keeps the filled databases that long, for a look at them from outside (each named by
// its SQLite file or its name on the server).
inline void hold_when_asked(std::initializer_list<const jox::testing::TempDatabase*> databases) {
    const char* hold = std::getenv("BENCH_HOLD");
    if (!hold) return;
    for (const auto* temp : databases)
        std::printf("holding %s\n", temp->engine() == db::Engine::sqlite ? temp->sqlite_path().c_str()
                                                                         : temp->source().database.c_str());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(hold)));
}

}  // namespace jox::bench
