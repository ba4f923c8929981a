// incomes: ordering and range on the block time text, written the same way on every engine.
#include <fmt/format.h>

#include "db/query.hpp"
#include "profit/store.hpp"
#include "profit/store_page.hpp"
#include "profit/store_time.hpp"

namespace jox::profit {

namespace {

class SqlIncomesStore final : public IncomesStore {
public:
    explicit SqlIncomesStore(db::Database& db) : db_(db) {}

    Status create_income(Income& income) override { return db::create(db_, income); }

    Result<bool> create_income_if_absent(Income& income) override { return db::create_if_absent(db_, income); }

    Status create_incomes(std::vector<Income>& incomes) override { return db::create_many(db_, incomes); }

    Result<Income> get_income(const Income& filter) override {
        return db::Query<Income>(db_).where_example(filter).first();
    }

    Result<Page<Income>> list_income(const Income& filter, db::Timestamp from, db::Timestamp to, int64_t offset,
                                    int64_t limit) override {
        return find_page<Income>(
            db_, [&](db::Query<Income>& q) { narrow(q, filter, from, to); }, newest_first, offset, limit);
    }

    Result<Decimal> sum_income_quantity(const Income& filter, db::Timestamp from, db::Timestamp to) override {
        db::Query<Income> q(db_);
        narrow(q, filter, from, to);
        return q.sum_decimal("quantity");
    }

private:
    static void narrow(db::Query<Income>& q, const Income& filter, db::Timestamp from, db::Timestamp to) {
        q.where_example(filter).scope(block_time_range(from, to));
    }

    // The block time, or for a row without one its creation time as "YYYY-MM-DD HH:MM:SS", compared byte-wise.
    static std::string newest_first(db::Query<Income>& q) {
        const db::Dialect& d = db_dialect(q);
        return fmt::format("COALESCE({}, {}){} DESC", q.col("block_time"), d.seconds_text(q.col("created_at")),
                           d.binary_collation());
    }

    static const db::Dialect& db_dialect(db::Query<Income>& q) { return q.parts().dialect(); }

    db::Database& db_;
};

}  // namespace

std::unique_ptr<IncomesStore> new_incomes_store(db::Database& db) { return std::make_unique<SqlIncomesStore>(db); }

}  // namespace jox::profit
