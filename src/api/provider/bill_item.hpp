#pragma once
// The bill answer of the bill lists and searches, the search request and the counters of challenge
// answers shared with the order views.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/time.hpp"
#include "frame/json.hpp"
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
Json challenge_info_json(const ChallengeCounters& counters);

struct OrderDetail {
    db::Timestamp order_created_at;
    std::string order_id;
    std::string used_id;  // the buyer's chain account
};

// A bill row (its columns `asset` to `un_bill_transaction_id`, `order_count`, `bill_dividend`, `file_count`
// and `file_total` are answered) with its figures.
struct GetBillItem {
    models::BillEntity row;
    double delivery_dividend = 0;
    double dividend = 0;
    int64_t miner_count = 0;
    std::optional<ChallengeCounters> challenge_info;  // null when not worked out
    db::Timestamp last_challenge_time;
    std::optional<std::vector<OrderDetail>> order_detail;  // null when not worked out or no orders
};

// Fields in this order: the row's columns from `asset` to `un_bill_transaction_id`, `order_count`,
// `bill_dividend`, the dividends, the file figures, `miner_count`, "challengeInfo", `last_challenge_time`
// and `order_detail`.
Json to_json(const GetBillItem& item);

// The bill columns the lists read: `asset` to `un_bill_transaction_id`.
const std::vector<std::string_view>& bill_list_columns();

}  // namespace jox::api::provider
