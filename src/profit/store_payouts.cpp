// payouts: what each miner earned.
#include "db/migrate.hpp"
#include "db/query.hpp"
#include "db/time_range.hpp"
#include "profit/store.hpp"
#include "profit/store_page.hpp"

namespace jox::profit {

namespace {

// True when `db::field_is_zero` holds for each mapped column of the filter, which
// `update_payout_quantity` takes to mean that no condition was given.
bool all_zero(const Payout& filter) {
    // Walks the table's own column list, so a column added to `Payout::table()` counts here
    // without a change.
    for (const auto& c : Payout::table().columns)
        if (!db::field_is_zero(filter, c)) return false;
    return true;
}

class SqlPayoutsStore final : public PayoutsStore {
public:
    explicit SqlPayoutsStore(db::Database& db) : db_(db) {}

    Status insert_payout(Payout& payout) override { return db::create(db_, payout); }

    // The result is true when this call added the row and false when it was there already.
    Result<bool> insert_payout_if_absent(Payout& payout) override { return db::create_if_absent(db_, payout); }

    Result<Payout> get_payout(const Payout& filter) override {
        return db::Query<Payout>(db_).where_example(filter).first();
    }

    Status update_payout_quantity(const Payout& filter, const Decimal& quantity) override {
        // Checked before a query is built: an example with nothing set names no payout, and the
        // update must not reach rows the caller did not pick.
        if (all_zero(filter)) return make_error("payout quantity update without a filter refused");
        // The quantity is written as its decimal text. The value inside `done` is dropped, so the
        // caller learns only of success or the error.
        auto done = db::Query<Payout>(db_).where_example(filter).update_column("quantity", quantity.to_string());
        if (!done) return done.error();
        return {};
    }

    Result<Page<Payout>> list_payout(const Payout& filter, db::Timestamp from, db::Timestamp to, int64_t offset,
                                     int64_t limit) override {
        // `find_page` calls the first lambda twice, for the rows and for the count, before it
        // returns, so capturing by reference is enough. With offset 20 and limit 10 the page holds
        // rows 21 to 30, newest first, while the total still counts every match.
        return find_page<Payout>(
            db_, [&](db::Query<Payout>& q) { narrow(q, filter, from, to); },
            [](db::Query<Payout>& q) { return q.col("created_at") + " DESC"; }, offset, limit);
    }

    Result<Decimal> sum_payout_quantity(const Payout& filter, db::Timestamp from, db::Timestamp to) override {
        db::Query<Payout> q(db_);
        // Uses the conditions of `list_payout`, so for equal arguments the sum covers all its
        // pages.
        narrow(q, filter, from, to);
        return q.sum_decimal("quantity");
    }

private:
    static void narrow(db::Query<Payout>& q, const Payout& filter, db::Timestamp from, db::Timestamp to) {
        q.where_example(filter).scope(db::time_range_setter("created_at", from, to));
    }

    db::Database& db_;
};

}  // namespace

// The miners' payout sums read the index alone (the quantity is a keyed text, which MariaDB indexes too).
Status create_payout_indexes(db::Executor& ex) {
    const db::Dialect& d = ex.dialect();
    return db::create_indexes(ex, Payout::table_name(),
                              {{"idx_payouts_user_quantity",
                                d.quote("user_id") + ", " + d.quote("quantity") + ", " + d.quote("deleted_at")}});
}

std::unique_ptr<PayoutsStore> new_payouts_store(db::Database& db) { return std::make_unique<SqlPayoutsStore>(db); }

}  // namespace jox::profit
