#pragma once
// The provider group's statements: the bills (quv_bill), the selling orders (quv_selling_orders) and the
// rows of an order (merkle, challenge answer and arbitration rows), the figures of a page of bills or
// orders, the token rows (quv_stake, quv_mint, quv_burn, quv_stake_marker), the pool's detail row, and
// the space figures behind the PST the pool can still offer. The definitions are in three files:
// provider_store.cpp (bills and orders), provider_store_figures.cpp, provider_store_tokens.cpp.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "db/time.hpp"
#include "frame/decimal.hpp"
#include "frame/result.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"

namespace jox::api::provider {

// The bills a search selects.
struct BillFilter {
    bool by_dates = false;        // order_created_at strictly between `after` and `before`
    db::Timestamp after, before;  // read only when by_dates
    std::optional<std::string> bill_id;
    int64_t bill_state = 0;
    bool without_orders = false;  // order_count 0; else order_count above 0
};

// The selling orders a search selects: those of a bill, or one order of it, created strictly between
// `after` and `before`.
struct SellingOrderFilter {
    std::string bill_id;
    std::optional<std::string> order_id;
    db::Timestamp after, before;
};

// Challenge answers of one bill or one order.
struct AnswerFigures {
    int64_t all = 0;             // every answer
    int64_t success = 0;         // state "success"
    int64_t failed = 0;          // state "failed", every answer
    int64_t failed_replies = 0;  // state "failed", distinct reply hashes
    db::Timestamp newest;        // the newest answer's creation time
};

// quv_stake.tr_type of a stake and of a claim.
inline constexpr std::string_view kStakeTypeStake = "stake";
inline constexpr std::string_view kStakeTypeClaim = "claim";

// One page of a table in the database's order and the count of all its rows.
template <class Row>
struct TablePage {
    Result<int64_t> total = int64_t{0};
    Result<std::vector<Row>> rows = std::vector<Row>{};
};

// The figures of the PST the pool's free miner space still allows, each summed exactly.
struct SpaceFigures {
    Decimal total_space;  // space of the live miners (is_delete 0)
    Decimal matched;      // matched_amount over every bill
    Decimal unmatched;    // unmatched_amount over the active bills (bill_state 0)
};

class ProviderStore {
public:
    explicit ProviderStore(db::Database& db) : db_(db) {}

    // A page of the active bills (bill_state 0) with `columns`, bill ids descending byte by byte, and
    // the number of active bills.
    Result<std::vector<models::BillEntity>> active_bill_page(const std::vector<std::string_view>& columns,
                                                             std::string_view page_number, std::string_view page_size);
    Result<int64_t> count_active_bills();
    Result<models::BillEntity> bill_by_id(const std::string& bill_id);

    // The bills the filter selects with `columns`, bill ids descending byte by byte: one page, or (for a
    // filter naming one bill id) at most db::kMaxPageSize rows; and their number.
    Result<std::vector<models::BillEntity>> bill_search_page(const BillFilter& filter,
                                                             const std::vector<std::string_view>& columns,
                                                             std::string_view page_number, std::string_view page_size);
    Result<std::vector<models::BillEntity>> bills_of_one_id(const BillFilter& filter,
                                                            const std::vector<std::string_view>& columns);
    Result<int64_t> count_bills(const BillFilter& filter);

    Status create_bill(models::BillEntity& row);
    // Marks the bill withdrawn (bill_state 1) by the transaction.
    Status withdraw_bill(const std::string& bill_id, const std::string& transaction_id);

    // The stake-maker row with the eigenvalues.
    Result<models::StakeMarkerEntity> stake_maker(const std::string& eigenvalues);

    // The first miner_pool_detail row, and the write of its daemon peer id.
    Result<models::MPDetail> first_pool_detail();
    Result<int64_t> set_pool_peer_id(int64_t detail_id, const std::string& peer_id);

    // A page of a bill's failed challenge answers in id order, and their number.
    Result<std::vector<models::ChallengeRespEntity>> failed_answer_page(const std::string& bill_id,
                                                                        std::string_view page_number,
                                                                        std::string_view page_size);
    Result<int64_t> count_failed_answers(const std::string& bill_id);

    // A page of an order's rows of `Row` (MerkleEntity, ChallengeRespEntity, ArbitrationEntity) in id
    // order, and their number.
    template <class Row>
    Result<std::vector<Row>> order_row_page(int64_t order_id, std::string_view page_number, std::string_view page_size);
    template <class Row>
    Result<int64_t> count_order_rows(int64_t order_id);

    // Stored selling orders by order id.
    Result<models::FindSellingOrder> selling_order(const std::string& order_id);
    Result<int64_t> count_selling_orders(const std::string& order_id);
    Result<int64_t> update_selling_order(const models::FindSellingOrder& row);
    Status create_selling_order(models::FindSellingOrder& row);

    // A page of the selling orders the filter selects, order ids descending byte by byte, and their number.
    Result<std::vector<models::FindSellingOrder>> selling_order_page(const SellingOrderFilter& filter,
                                                                     std::string_view page_number,
                                                                     std::string_view page_size);
    Result<int64_t> count_selling_orders(const SellingOrderFilter& filter);

    // The figures of a page of bills or orders, each read with one grouped query over the whole page.

    // Per bill id: the number of its quv_selling_orders rows (absent: none).
    Result<std::map<std::string, int64_t>> order_counts_by_bill(const std::vector<std::string>& bill_ids);
    // Per bill id: the number of distinct miners holding a share in force.
    Result<std::map<std::string, int64_t>> miner_counts_by_bill(const std::vector<std::string>& bill_ids);
    // Per bill id: the exact sum of its order incomes and order dividends. Bill ids that are not decimal
    // integers match no income.
    Result<std::map<std::string, Decimal>> delivery_dividends_by_bill(const std::vector<std::string>& bill_ids);
    // The orders of the bills (id, bill_id, order_id, order_created_at, user_id, zov_id), in id order.
    Result<std::vector<models::FindSellingOrder>> orders_of_bills(const std::vector<std::string>& bill_ids);
    // Challenge answers per bill id, and per order id.
    Result<std::map<std::string, AnswerFigures>> answer_figures_by_bill(const std::vector<std::string>& bill_ids);
    Result<std::map<int64_t, AnswerFigures>> answer_figures_by_order(const std::vector<int64_t>& order_ids);
    // The shares in force of the orders (order_id, miner_id), in id order.
    Result<std::vector<models::MinerSpaceDistribute>> locked_shares_of_orders(
        const std::vector<std::string>& order_ids);
    // Live miners by id (id, ipaddress, port, address).
    Result<std::map<int64_t, models::MinerEntity>> miners_by_id(const std::vector<int64_t>& ids);
    // Writes the file figures into every row of the bill.
    Status store_bill_file_figures(const std::string& bill_id, int64_t file_count, int64_t file_total);

    // The token rows.

    Status add_stake_row(std::string asset, std::string transaction_id, std::string_view tr_type);
    Status add_mint_row(std::string asset, std::string transaction_id);
    Status add_burn_row(std::string asset, std::string transaction_id);
    // The first kMaxPageSize rows by id (these lists take no page).
    Result<std::vector<models::StakeEntity>> stake_rows_of_type(std::string_view tr_type);
    Result<std::vector<models::StakeMarkerEntity>> stake_maker_rows();
    TablePage<models::MintEntity> mint_page(std::string_view page_number, std::string_view page_size);
    TablePage<models::BurnEntity> burn_page(std::string_view page_number, std::string_view page_size);
    // The pool's own stake-maker row (eigenvalues "206401"); a not_found error when it is missing.
    Result<models::StakeMarkerEntity> pool_stake_maker();
    // Sets the pool's stake rate and its transaction on the pool's row, created when missing; `at` is the
    // moment of the change (the row's updated_at).
    Status save_pool_stake_rate(int64_t rate, const std::string& transaction_id, db::Timestamp at);
    Result<SpaceFigures> space_figures();

private:
    db::Database& db_;
};

}  // namespace jox::api::provider
