// The token rows and the space figures.
#include "api/provider/provider_store.hpp"
#include "chain/sync/maker_sync.hpp"
#include "db/paginate.hpp"
#include "db/query.hpp"
#include "models/pool_tables.hpp"

namespace jox::api::provider {
namespace {

using models::BillEntity;
using models::BurnEntity;
using models::MinerEntity;
using models::MintEntity;
using models::StakeEntity;
using models::StakeMarkerEntity;

// Digits kept after the point, stored with each row: 4 for QUV and 0 for PST. kQuvAmount and
// kPstAmount in the token arithmetic carry the same numbers for checking amounts, so a change to
// one side needs the other.
constexpr double kQuvPrecision = 4;
constexpr double kPstPrecision = 0;

template <class Row>
TablePage<Row> table_page(db::Executor& ex, std::string_view page_number, std::string_view page_size) {
    // The total counts the whole table while the rows hold one page: 45 stored rows read 20 at a
    // time still give a total of 45.
    TablePage<Row> page;
    page.total = db::Query<Row>(ex).count();
    page.rows = db::Query<Row>(ex).scope(db::paginate(page_number, page_size)).find();
    return page;
}

// A mint or burn row: an amount of PST and its transaction.
template <class Row>
Status add_pst_row(db::Executor& ex, std::string asset, std::string transaction_id) {
    // Mint and burn rows share this shape, so Row can be any entity with these four fields; the
    // callers choose the table through the template argument.
    Row row;
    row.asset = std::move(asset);
    row.symbol = "PST";
    row.precision = kPstPrecision;
    row.transaction_id = std::move(transaction_id);
    return db::create(ex, row);
}

}  // namespace

// Stakes and claims share this table and differ in tr_type, which stake_rows_of_type filters on.
// The amount is stored as the text it came in, unchecked here, so callers check it and push first.
Status ProviderStore::add_stake_row(std::string asset, std::string transaction_id, std::string_view tr_type) {
    StakeEntity row;
    row.asset = std::move(asset);
    row.symbol = "QUV";
    row.precision = kQuvPrecision;
    row.transaction_id = std::move(transaction_id);
    row.tr_type = std::string(tr_type);
    return db::create(db_, row);
}

Status ProviderStore::add_mint_row(std::string asset, std::string transaction_id) {
    return add_pst_row<MintEntity>(db_, std::move(asset), std::move(transaction_id));
}

Status ProviderStore::add_burn_row(std::string asset, std::string transaction_id) {
    return add_pst_row<BurnEntity>(db_, std::move(asset), std::move(transaction_id));
}

Result<std::vector<StakeEntity>> ProviderStore::stake_rows_of_type(std::string_view tr_type) {
    return db::Query<StakeEntity>(db_)
        .where_eq("tr_type", std::string(tr_type))
        .order_by("id")
        .limit(db::kMaxPageSize)
        .find();
}

Result<std::vector<StakeMarkerEntity>> ProviderStore::stake_maker_rows() {
    return db::Query<StakeMarkerEntity>(db_).order_by("id").limit(db::kMaxPageSize).find();
}

TablePage<MintEntity> ProviderStore::mint_page(std::string_view page_number, std::string_view page_size) {
    return table_page<MintEntity>(db_, page_number, page_size);
}

TablePage<BurnEntity> ProviderStore::burn_page(std::string_view page_number, std::string_view page_size) {
    return table_page<BurnEntity>(db_, page_number, page_size);
}

Result<StakeMarkerEntity> ProviderStore::pool_stake_maker() {
    return db::Query<StakeMarkerEntity>(db_)
        .where_eq("eigenvalues", std::string(chain::sync::kPoolEigenvalues))
        .first();
}

Status ProviderStore::save_pool_stake_rate(int64_t rate, const std::string& transaction_id, db::Timestamp at) {
    // Updates the pool's row or creates it on the first change. Reading and writing are separate
    // steps with no lock here; set_stake_maker holds its lock around the call.
    auto stored = pool_stake_maker();
    if (!stored) {
        // Only a missing row leads to a create. Any other read error stops here, or a failed query
        // could add a second row for the pool.
        if (!db::is_not_found(stored.error())) return stored.error();
        StakeMarkerEntity row;
        row.eigenvalues = std::string(chain::sync::kPoolEigenvalues);
        row.benchmark_stake_rate = rate;
        row.transaction_id = transaction_id;
        row.created_at = at;
        row.updated_at = at;
        return db::create(db_, row);
    }
    // Updating by id touches these three columns, so created_at keeps the time of the first
    // change. updated_at must move each time because the interval between rate changes is measured
    // from it.
    auto updated = db::Query<StakeMarkerEntity>(db_)
                       .where_eq("id", stored->id)
                       .update_columns({{"benchmark_stake_rate", rate},
                                        {"transaction_id", transaction_id},
                                        {"updated_at", at.to_sql()}});
    if (!updated) return updated.error();
    return {};
}

Result<SpaceFigures> ProviderStore::space_figures() {
    SpaceFigures figures;
    auto space = db::Query<MinerEntity>(db_).where_eq("is_delete", int64_t{0}).sum_decimal("space");
    if (!space) return space.error();
    // Matched amounts are summed over every bill, unmatched ones only where bill_state is 0. Bills
    // of state 0 (matched 3, unmatched 7) and state 1 (matched 10, unmatched 2) give 13 and 7.
    auto matched = db::Query<BillEntity>(db_).sum_decimal("matched_amount");
    if (!matched) return matched.error();
    auto unmatched = db::Query<BillEntity>(db_).where_eq("bill_state", int64_t{0}).sum_decimal("unmatched_amount");
    if (!unmatched) return unmatched.error();
    return SpaceFigures{*space, *matched, *unmatched};
}

}  // namespace jox::api::provider
