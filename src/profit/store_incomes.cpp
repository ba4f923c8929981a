// incomes: ordering and range on the block time text, written the same way on every engine.
#include <fmt/format.h>

#include "db/migrate.hpp"
#include "db/query.hpp"
#include "profit/store.hpp"
#include "profit/store_page.hpp"
#include "profit/store_time.hpp"

namespace jox::profit {

namespace {

// MariaDB indexes no expression: its incomes table carries the ordering key as a column computed from the
// row when read (virtual, so it costs no storage and no writer sets it), and that column is indexed.
constexpr const char* kNewestKeyColumn = "newest_key";

// What the income pages order by, newest first: the key itself, or MariaDB's column of it.
std::string newest_key(const db::Dialect& d) {
    return d.indexes_expressions() ? income_order_key(d) : d.quote(kNewestKeyColumn);
}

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

    static std::string newest_first(db::Query<Income>& q) { return newest_key(q.parts().dialect()) + " DESC"; }

    db::Database& db_;
};

}  // namespace

std::string income_order_key(const db::Dialect& d) {
    return fmt::format("COALESCE({}, {}){}", d.quote("block_time"), d.seconds_text(d.quote("created_at")),
                       d.binary_collation());
}

// Every engine gets the covering indexes of the dashboard's sums per type and per order (their texts are
// keyed, so MariaDB holds them too). SQLite and PostgreSQL index the ordering and range keys as expressions;
// MariaDB, which indexes no expression, gets the ordering key as an indexed column of its own.
Status create_income_indexes(db::Executor& ex) {
    const db::Dialect& d = ex.dialect();
    const db::QueryParts parts(d);
    const std::string covering_tail = ", " + d.quote("quantity") + ", " + d.quote("deleted_at");
    std::vector<std::pair<std::string, std::string>> indexes = {
        // name, indexed expressions
        {"idx_incomes_newest", d.index_expression(newest_key(d)) + ", " + d.quote("id")},
        {"idx_incomes_type_quantity", d.quote("i_type") + covering_tail},
        {"idx_incomes_order_quantity", d.quote("order_id") + covering_tail}};
    if (!d.indexes_expressions()) {
        if (auto added = db::add_virtual_key_column(ex, Income::table_name(), kNewestKeyColumn, income_order_key(d));
            !added)
            return added;
        return db::create_indexes(ex, Income::table_name(), indexes);
    }
    const std::string block_key = d.index_expression(block_time_key(parts));
    indexes.emplace_back("idx_incomes_block_key", block_key);
    // The grouped sums per time bucket read their range from the index alone: the block time itself is
    // indexed too, as the engines take an expression index as covering only when it holds the columns the
    // expression reads.
    indexes.emplace_back("idx_incomes_block_quantity", block_key + covering_tail + ", " + d.quote("block_time"));
    return db::create_indexes(ex, Income::table_name(), indexes);
}

std::unique_ptr<IncomesStore> new_incomes_store(db::Database& db) { return std::make_unique<SqlIncomesStore>(db); }

}  // namespace jox::profit
