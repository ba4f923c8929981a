#pragma once
// The bill answer of the bill lists and searches, the search request and the counters of challenge
// answers shared with the order views.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/time.hpp"
#include "frame/decimal.hpp"
#include "models/chain_tables.hpp"
#include "web/bind.hpp"
#include "web/json.hpp"

namespace jox::api::provider {

// Body of the two bill searches; every field may be absent.
struct GetBillSearchItem {
    std::string bill_id;
    std::string start_time;  // "YYYY-MM-DD"
    std::string end_time;    // "YYYY-MM-DD"
    std::string provide;     // "no": bills without orders; anything else: bills with orders

    static auto binding() {
        return web::fields(web::field("bill_id", &GetBillSearchItem::bill_id),
                           web::field("start_time", &GetBillSearchItem::start_time),
                           web::field("end_time", &GetBillSearchItem::end_time),
                           web::field("provide", &GetBillSearchItem::provide));
    }
};

// The user counters of "challengeInfo"; the pool and chain counters are always 0.
struct ChallengeCounters {
    int64_t user_challenge_count = 0;
    int64_t user_challenge_failed_count = 0;
    int64_t user_challenge_success_count = 0;
};

// The nine counters, keys sorted.
web::Json challenge_info_json(const ChallengeCounters& counters);

struct OrderDetail {
    db::Timestamp order_created_at;
    std::string order_id;
    std::string used_id;  // the buyer's chain account
};

// A bill row with its figures; written in this field order.
struct GetBillItem {
    std::string asset;
    double price = 0;
    std::string symbol;
    double precision = 0;
    std::string expire_on;
    int64_t expire_on_week = 0;
    double deposit_ratio = 0;
    std::string owner;
    std::string transaction_id;
    std::string bill_id;
    int64_t bill_state = 0;
    std::string state;
    std::string current_price;
    std::string unmatched_amount;
    std::string matched_amount;
    int64_t benchmark_stake_rate = 0;
    db::Timestamp order_created_at;
    std::string un_bill_transaction_id;
    int64_t order_count = 0;
    Decimal bill_dividend;
    double delivery_dividend = 0;
    double dividend = 0;
    int64_t file_count = 0;
    int64_t file_total = 0;
    int64_t miner_count = 0;
    std::optional<ChallengeCounters> challenge_info;  // null when not worked out
    db::Timestamp last_challenge_time;
    std::optional<std::vector<OrderDetail>> order_detail;  // null when not worked out or no orders
};

// The row's own columns (the stored order count, dividend and file figures included); figures stay zero.
GetBillItem bill_item_from_row(const models::BillEntity& row);

web::Json to_json(const GetBillItem& item);

// The bill columns the lists read: `asset` to `un_bill_transaction_id`.
const std::vector<std::string_view>& bill_list_columns();

}  // namespace jox::api::provider
