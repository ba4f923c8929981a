/*
 * Builds and runs the statements on bills, stored selling orders and the rows that hang on an
 * order. Small builders turn a filter into a query with its conditions; a page method adds order
 * and paging to it, and the matching count method runs it bare, so that total and page follow the
 * same conditions. Page and count are separate statements, so rows written between them can make
 * the two differ. The store keeps no state besides the database reference, and database errors
 * come back in the Result or Status.
 */
#include "api/provider/provider_store.hpp"

#include "api/market/filter_dates.hpp"
#include "db/paginate.hpp"
#include "db/query.hpp"

namespace jox::api::provider {
namespace {

using models::BillEntity;

// Values of bill_state. withdraw_bill moves a bill to kWithdrawn, after which active_bill_page and
// count_active_bills no longer select it.
constexpr int64_t kActive = 0;
constexpr int64_t kWithdrawn = 1;

// "<column> DESC", compared byte by byte on every engine (9 before 10).
template <class Row>
std::string text_descending(db::Query<Row>& q, std::string_view column) {
    // The collation must stand between the column and DESC. Without it the engine's default
    // collation would decide, and one that ignores case would order the ids differently from
    // another engine.
    return q.col(column) + q.parts().dialect().binary_collation() + " DESC";
}

// The conditions are joined with AND, and the optional ones are added only when the filter asks
// for them. The state always applies, even next to a bill id: with the default bill_state 0, a
// search for a withdrawn bill's id finds nothing.
db::Query<BillEntity> matching_bills(db::Database& db, const BillFilter& filter) {
    db::Query<BillEntity> q(db);
    if (filter.by_dates) q.scope(market::strictly_between("order_created_at", filter.after, filter.before));
    if (filter.bill_id) q.where_eq("bill_id", *filter.bill_id);
    q.where_eq("bill_state", filter.bill_state);
    // Splits the bills in two: of two bills with order_count 0 and 3, without_orders selects the
    // first and its opposite the second. A NULL order_count would match neither comparison.
    if (filter.without_orders) q.where_eq("order_count", int64_t{0});
    else q.where_cmp("order_count", ">", int64_t{0});
    return q;
}

// Bill ids descending byte by byte, along the bills' search index.
std::string bill_ids_descending(const db::Database& db) { return models::bill_id_order_key(db.dialect()) + " DESC"; }

// Adds columns and order to the conditions that count_bills uses bare. It sets no bound on the
// rows, so a caller has to add a page or a limit before find.
db::Query<BillEntity> sorted_bills(db::Database& db, const BillFilter& filter,
                                   const std::vector<std::string_view>& columns) {
    auto q = matching_bills(db, filter);
    q.select(columns).order(bill_ids_descending(db));
    return q;
}

// Unlike the bill filter, this one has no switch for the dates: both bounds apply on every call,
// also when an order id is given, so the caller has to fill them.
db::Query<models::FindSellingOrder> matching_orders(db::Database& db, const SellingOrderFilter& filter) {
    db::Query<models::FindSellingOrder> q(db);
    if (filter.order_id) q.where_eq("order_id", *filter.order_id);
    q.where_eq("bill_id", filter.bill_id);
    q.scope(market::strictly_between("order_created_at", filter.after, filter.before));
    return q;
}

// Selects answer rows, not distinct replies: two failed rows with the same reply hash are listed
// and counted twice here, whereas AnswerFigures::failed_replies counts them once.
db::Query<models::ChallengeRespEntity> failed_answers(db::Database& db, const std::string& bill_id) {
    db::Query<models::ChallengeRespEntity> q(db);
    q.where_eq("bill_id", bill_id).where_eq("state", std::string("failed"));
    return q;
}

}  // namespace

Result<std::vector<BillEntity>> ProviderStore::active_bill_page(const std::vector<std::string_view>& columns,
                                                                std::string_view page_number,
                                                                std::string_view page_size) {
    return db::Query<BillEntity>(db_)
        .select(columns)
        .where_eq("bill_state", kActive)
        .order(bill_ids_descending(db_))
        .scope(db::paginate(page_number, page_size))
        .find();
}

// The total for active_bill_page. The state condition is written out in both methods, so a change
// to one has to be made in the other.
Result<int64_t> ProviderStore::count_active_bills() {
    return db::Query<BillEntity>(db_).where_eq("bill_state", kActive).count();
}

// Has no condition on the state, so a withdrawn bill is found as well.
Result<BillEntity> ProviderStore::bill_by_id(const std::string& bill_id) {
    return db::Query<BillEntity>(db_).where_eq("bill_id", bill_id).first();
}

Result<std::vector<BillEntity>> ProviderStore::bill_search_page(const BillFilter& filter,
                                                                const std::vector<std::string_view>& columns,
                                                                std::string_view page_number,
                                                                std::string_view page_size) {
    return sorted_bills(db_, filter, columns).scope(db::paginate(page_number, page_size)).find();
}

// Relies on the caller to have set filter.bill_id; this is not checked. Without it, the result is
// the first db::kMaxPageSize bills that match the rest of the filter.
Result<std::vector<BillEntity>> ProviderStore::bills_of_one_id(const BillFilter& filter,
                                                               const std::vector<std::string_view>& columns) {
    // One bill id is not paged, yet its rows are bounded too.
    return sorted_bills(db_, filter, columns).limit(db::kMaxPageSize).find();
}

Result<int64_t> ProviderStore::count_bills(const BillFilter& filter) { return matching_bills(db_, filter).count(); }

Status ProviderStore::create_bill(BillEntity& row) { return db::create(db_, row); }

Status ProviderStore::withdraw_bill(const std::string& bill_id, const std::string& transaction_id) {
    // State and transaction id change in one UPDATE, so no reader sees a withdrawn bill without
    // its transaction. The bill's current state is not tested: a second call replaces the
    // transaction id of the first.
    auto n = db::Query<BillEntity>(db_)
                 .where_eq("bill_id", bill_id)
                 .update_columns({{"bill_state", kWithdrawn}, {"un_bill_transaction_id", transaction_id}});
    if (!n) return n.error();
    // The update's count is dropped: success means that the statement ran, not that a bill had
    // this id.
    return {};
}

Result<models::StakeMarkerEntity> ProviderStore::stake_maker(const std::string& eigenvalues) {
    return db::Query<models::StakeMarkerEntity>(db_).where_eq("eigenvalues", eigenvalues).first();
}

Result<models::MPDetail> ProviderStore::first_pool_detail() { return db::Query<models::MPDetail>(db_).first(); }

// Passes the update's count on to the caller, where withdraw_bill drops it.
Result<int64_t> ProviderStore::set_pool_peer_id(int64_t detail_id, const std::string& peer_id) {
    return db::Query<models::MPDetail>(db_).where_eq("id", detail_id).update_column("p2p", peer_id);
}

Result<std::vector<models::ChallengeRespEntity>> ProviderStore::failed_answer_page(const std::string& bill_id,
                                                                                   std::string_view page_number,
                                                                                   std::string_view page_size) {
    // Pages follow the rows' id order, so that no answer repeats or goes missing between pages.
    return failed_answers(db_, bill_id).order_by("id").scope(db::paginate(page_number, page_size)).find();
}

Result<int64_t> ProviderStore::count_failed_answers(const std::string& bill_id) {
    return failed_answers(db_, bill_id).count();
}

// `Row` must be a table with the columns order_id and id. The id order gives the pages a fixed
// sequence; without it the database could return rows in a different order for each page. The
// order id is an integer here, while the selling orders below are found by a text.
template <class Row>
Result<std::vector<Row>> ProviderStore::order_row_page(int64_t order_id, std::string_view page_number,
                                                       std::string_view page_size) {
    return db::Query<Row>(db_)
        .where_eq("order_id", order_id)
        .order_by("id")
        .scope(db::paginate(page_number, page_size))
        .find();
}

template <class Row>
Result<int64_t> ProviderStore::count_order_rows(int64_t order_id) {
    return db::Query<Row>(db_).where_eq("order_id", order_id).count();
}

// The header only declares the two templates, so other source files can link only against the
// instances listed here. A new row type needs two lines: one for order_row_page and one for
// count_order_rows.
template Result<std::vector<models::MerkleEntity>> ProviderStore::order_row_page<models::MerkleEntity>(
    int64_t, std::string_view, std::string_view);
template Result<std::vector<models::ChallengeRespEntity>> ProviderStore::order_row_page<models::ChallengeRespEntity>(
    int64_t, std::string_view, std::string_view);
template Result<std::vector<models::ArbitrationEntity>> ProviderStore::order_row_page<models::ArbitrationEntity>(
    int64_t, std::string_view, std::string_view);
template Result<int64_t> ProviderStore::count_order_rows<models::MerkleEntity>(int64_t);
template Result<int64_t> ProviderStore::count_order_rows<models::ChallengeRespEntity>(int64_t);
template Result<int64_t> ProviderStore::count_order_rows<models::ArbitrationEntity>(int64_t);

Result<models::FindSellingOrder> ProviderStore::selling_order(const std::string& order_id) {
    return db::Query<models::FindSellingOrder>(db_).where_eq("order_id", order_id).first();
}

Result<int64_t> ProviderStore::count_selling_orders(const std::string& order_id) {
    return db::Query<models::FindSellingOrder>(db_).where_eq("order_id", order_id).count();
}

// The row's own order_id is the key, so this call cannot give an order another order_id.
Result<int64_t> ProviderStore::update_selling_order(const models::FindSellingOrder& row) {
    return db::Query<models::FindSellingOrder>(db_).where_eq("order_id", row.order_id).update(row);
}

Status ProviderStore::create_selling_order(models::FindSellingOrder& row) { return db::create(db_, row); }

Result<std::vector<models::FindSellingOrder>> ProviderStore::selling_order_page(const SellingOrderFilter& filter,
                                                                                std::string_view page_number,
                                                                                std::string_view page_size) {
    // The query is kept in a variable because text_descending needs it to render the column and to
    // ask for the dialect's collation before the order is added.
    auto q = matching_orders(db_, filter);
    return q.order(text_descending(q, "order_id")).scope(db::paginate(page_number, page_size)).find();
}

// Uses the same builder as selling_order_page, so a condition added there reaches both the page
// and its total.
Result<int64_t> ProviderStore::count_selling_orders(const SellingOrderFilter& filter) {
    return matching_orders(db_, filter).count();
}

}  // namespace jox::api::provider
