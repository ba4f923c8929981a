// order_contribution_ratio: each miner's share of an order.
#include "db/query.hpp"
#include "profit/store.hpp"

namespace jox::profit {

namespace {

class SqlOrderContributionRatioStore final : public OrderContributionRatioStore {
public:
    explicit SqlOrderContributionRatioStore(db::Database& db) : db_(db) {}

    Status create_order_contribution_ratio(OrderContributionRatio& row) override { return db::create(db_, row); }

    Result<int64_t> create_order_contribution_ratios_if_absent(std::vector<OrderContributionRatio>& rows) override {
        // Lives outside the lambda because the transaction body can hand back only a Status.
        int64_t inserted = 0;
        Status done = db_.transaction([&](db::Executor& tx) -> Status {
            // Each run of the body counts from zero, so a repeated run would not add to the count
            // of an abandoned one.
            inserted = 0;
            for (auto& row : rows) {
                auto added = db::create_if_absent(tx, row);
                // The first failing row ends the body with its error, and the rows after it are
                // not tried.
                if (!added) return added.error();
                // A row that is present already is no error: three rows of which one is stored
                // give 2, and an empty vector gives 0.
                inserted += *added ? 1 : 0;
            }
            return {};
        });
        if (!done) return done.error();
        return inserted;
    }

    Result<OrderContributionRatio> get_order_contribution_ratio(const OrderContributionRatio& filter) override {
        return db::Query<OrderContributionRatio>(db_).where_example(filter).first();
    }

    Result<std::vector<OrderContributionRatio>> list_order_contribution_ratio(
        const OrderContributionRatio& filter) override {
        return db::Query<OrderContributionRatio>(db_).where_example(filter).find();
    }

private:
    // Held by reference, not owned: the database must outlive the store.
    db::Database& db_;
};

}  // namespace

std::unique_ptr<OrderContributionRatioStore> new_order_contribution_ratio_store(db::Database& db) {
    return std::make_unique<SqlOrderContributionRatioStore>(db);
}

}  // namespace jox::profit
