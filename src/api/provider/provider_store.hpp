#pragma once
// The statements of the bill and order routes over quv_bill, quv_selling_orders, the rows of an order
// (merkle, challenge answer and arbitration rows), the pool's stake-maker row and its detail row.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "db/time.hpp"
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

private:
    db::Database& db_;
};

}  // namespace jox::api::provider
